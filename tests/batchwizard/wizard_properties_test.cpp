// The target properties dialog, offscreen by objectName, with every question
// answered by the scripted answerer: pages by kind, the "limit to" question,
// storing only what changed, and credentials compared exactly.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <memory>

#include "../app/scoped_answers.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "base/text/TextBridge.h"
#include "batchwizard/wiz_BatchWizTargetClass.h"
#include "batchwizard/wiz_WizardPropertiesForm.h"
#include "documents/fileinfoextraclass.h"
#include "documents/web/TKyListEditorForm.h"
#include "platform/KySecretStore.h"

namespace {

using T = BatchWizTargetClass;
using Form = TWizardPropertiesForm;


class Properties : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so these
        // must be static and not locals of this function.
        static int argc = 1;
        static char name[] = "wizard_properties_test";
        static char *argv[] = {name, nullptr};
        // Made once and never deleted: widgets need an application object, and a process can have
        // just one at a time.
        static QApplication *app = new QApplication(argc, argv);
        (void)app;
        // Keeps the tests from reading or changing the keyring of whoever runs them.
        KySecretStore::instance().setKeyringEnabled(false);
        program = new prgclass(prg);
    }
    static void TearDownTestSuite()
    {
        delete program;
        program = nullptr;
    }
    // The credentials test sets this bit in the shared program object. Cleared before each test,
    // it cannot change how a later one sees the password field.
    void SetUp() override { program->iface->Flags3 &= ~interfaceclass::Flags3Bits::DELETE_WEB_PASSWORDS_AT_EXIT; }

    static std::unique_ptr<T> make(const char16_t *text, unsigned kind)
    {
        return std::unique_ptr<T>(T::getNewTarget(nullptr, text, nullptr, kind));
    }
    // Shows the dialog on a target; the caller edits and presses a button.
    void open(T &t, uint32_t showMode = 0)
    {
        // Target and mode are read when the form is shown, so both must be set before show(). The
        // form keeps a bare pointer: t has to live until the dialog is closed.
        form.target = &t;
        form.showMode = showMode;
        form.show();
    }
    QStringList visiblePages() const
    {
        QStringList pages;
        // count() includes hidden tabs, so each one is asked whether it is visible. The names come
        // out in tab order, which the expected lists rely on.
        for (int i = 0; i < form.PageControl->count(); ++i)
            if (form.PageControl->isTabVisible(i)) pages << form.PageControl->widget(i)->objectName();
        return pages;
    }

    static prgclass *program;
    // Each test gets a new form, but within a test the same one is opened again and again, so
    // showing it must replace whatever the previous target left in the fields.
    Form form{nullptr};
    // Takes the place of message boxes for the length of the test; the questions asked can be read
    // from answers->seen.
    ScopedAnswers boxes;
};
prgclass *Properties::program = nullptr;

TEST_F(Properties, PagesFollowTheKindOfTarget)
{
    // FileSpecificSheet is in none of the lists, not even that of a file. A folder alone gets the
    // age page, and a URL alone the one for requests.
    struct Row {
        const char16_t *text;
        unsigned kind;
        QStringList pages;
    } rows[] = {
        {u"/site/a.html", T::NEW_FILE, {"GeneralSheet", "FollowLinksSheet"}},
        {u"/site", T::NEW_FOLDER, {"GeneralSheet", "FolderSpecificSheet", "FollowLinksSheet", "LimitToAgeSheet"}},
        {u"http://example.com/d/p.html", T::NEW_URL, {"GeneralSheet", "URLSpecificSheet", "FollowLinksSheet"}},
    };
    for (const Row &r : rows) {
        auto t = make(r.text, r.kind);
        open(*t);
        EXPECT_EQ(visiblePages(), r.pages) << toQString(t->Target).toStdString();
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Target Properties for ") + QString::fromUtf16(r.text));
        // The form was left by an earlier round, yet it must open on the general page when no mode
        // asks for another.
        EXPECT_EQ(form.PageControl->currentWidget(), form.GeneralSheet);
        // OK without an edit changes nothing.
        form.OKBtn->click();
        EXPECT_EQ(form.result(), QDialog::Accepted);
        EXPECT_FALSE(form.targetChanged) << toQString(t->Target).toStdString();
    }
    EXPECT_TRUE(boxes.answers->seen.empty());
}

TEST_F(Properties, EveryControlIsFoundByItsName)
{
    // findChild searches all levels below the form, so controls on hidden pages are found too. The
    // form is not opened here: the controls must exist once it is constructed.
    for (const char *name : {"PageControl",
                             "GeneralSheet",
                             "FileSpecificSheet",
                             "FolderSpecificSheet",
                             "URLSpecificSheet",
                             "FollowLinksSheet",
                             "LimitToAgeSheet",
                             "OKBtn",
                             "CancelBtn",
                             "HelpBtn",
                             "TargetEdit",
                             "ProcessTargetCheckBox",
                             "NeverValidateCheckBox",
                             "IncludeSubdirectoriesCheckBox",
                             "ExcludeUnderscoreDirsCheckBox",
                             "AgentEdit",
                             "PostDataEdit",
                             "PostDataEditButton",
                             "LangEdit",
                             "UsernameEdit",
                             "PasswordEdit",
                             "UseUPCheckBox",
                             "FollowLinksCheckBox",
                             "LimitToEdit",
                             "ExtensionsEdit",
                             "Extensions_NoFollowEdit",
                             "MIMETypesEdit",
                             "MIMETypesEditButton",
                             "DepthEdit",
                             "DaysLimitEdit"})
        EXPECT_TRUE(form.findChild<QWidget *>(QString::fromLatin1(name))) << name;
}

TEST_F(Properties, ANewUrlTargetOpensOnFollowLinksWithTheDefaultLimit)
{
    auto t = make(u"http://example.com/docs/index.html", T::NEW_URL);
    // The two modes together open the follow links page with the box already ticked, though the
    // target itself does not follow links yet.
    open(*t, Form::SHOW_NEW_TARGET | Form::SHOW_FOLLOW_LINKS);
    EXPECT_EQ(form.PageControl->currentWidget(), form.FollowLinksSheet);
    EXPECT_TRUE(form.FollowLinksCheckBox->isChecked());
    EXPECT_TRUE(form.DepthEdit->isEnabled());
    // The default limit is the folder of the URL with any scheme: index.html is cut off and http
    // becomes a wildcard, which gives *://example.com/docs/.
    EXPECT_EQ(form.LimitToEdit->text(), QStringLiteral("*://example.com/docs/"));
    EXPECT_EQ(form.ExtensionsEdit->text(), QStringLiteral("(default)"));
    EXPECT_EQ(form.ExtensionsEdit->toolTip(), QStringLiteral("Extensions to follow (comma separated list)"));
    EXPECT_TRUE(form.MIMETypesEdit->statusTip().startsWith(QStringLiteral("Use \"(default)\" for \"text/html,")));
    // The mode serves for one showing and is then cleared, so it cannot leak into the next.
    EXPECT_EQ(form.showMode, 0u);
    form.OKBtn->click();
    // Nothing was typed, but the ticked box and its limit differ from what the target holds, and
    // that counts as a change.
    EXPECT_TRUE(form.targetChanged);
    EXPECT_TRUE(t->TargetFlags & T::FLAG_FOLLOW_LINKS);
    EXPECT_EQ(toQString(*t->FLLimitTo), QStringLiteral("*://example.com/docs/"));

    // Unchecking disables the page; checking again keeps a limit already there.
    open(*t);
    EXPECT_EQ(form.PageControl->currentWidget(), form.GeneralSheet);
    form.FollowLinksCheckBox->click();
    EXPECT_FALSE(form.LimitToEdit->isEnabled());
    EXPECT_FALSE(form.MIMETypesEditButton->isEnabled());
    // The text is set while the field is disabled, which Qt allows from code. Ticking the box
    // again must then find a limit and leave it alone; the default is filled in for an empty
    // field.
    form.LimitToEdit->setText(QStringLiteral("http://example.com/"));
    form.FollowLinksCheckBox->click();
    EXPECT_EQ(form.LimitToEdit->text(), QStringLiteral("http://example.com/"));
    form.CancelBtn->click();
}

TEST_F(Properties, LimitToQuestion)
{
    // The limit has to be a beginning of the target for the dialog to stay quiet. A wildcard
    // scheme, an empty limit and the whole target plus one slash pass as well, but page.html/x
    // goes beyond the target and is asked about.
    struct Row {
        QString limit;
        bool asks;
    } rows[] = {
        {"*://elsewhere/", false},
        {"http://other.org/", true},
        {"HTTP://EXAMPLE.COM/DOCS", false},            // compared without case
        {"http://example.com/docs/page.html/", false}, // the whole target plus "/"
        {"http://example.com/docs/page.html/x", true},
        {"", false},
    };
    for (const Row &r : rows) {
        for (int answer : {IDNO, IDYES}) {
            auto t = make(u"http://example.com/docs/page.html", T::NEW_URL);
            // A new answerer for each round holds one answer and an empty record, so what is seen
            // below comes from this round alone.
            boxes.replace(std::make_shared<KyScriptedAnswers>(std::vector<int>{answer}));
            open(*t);
            form.LimitToEdit->setText(r.limit);
            form.OKBtn->click();
            const bool asked = !boxes.answers->seen.empty();
            EXPECT_EQ(asked, r.asks) << r.limit.toStdString();
            if (asked) {
                const KyMessageDescription &box = boxes.answers->seen.front();
                EXPECT_EQ(box.caption, QStringLiteral("Quorvale: Continue?"));
                EXPECT_TRUE(box.text.startsWith(QStringLiteral("The target does not begin with the 'limit to' text.")));
                EXPECT_TRUE(box.footer.startsWith(QStringLiteral("Any followed links from this target")));
                EXPECT_EQ(box.footerIcon, KyMessageDescription::Icon::Information);
            }
            // Answering No keeps the dialog open for another try; Yes, or no question at all, lets
            // OK go through.
            const bool stays = asked && answer == IDNO;
            EXPECT_EQ(form.isVisible(), stays) << r.limit.toStdString();
            if (stays) {
                EXPECT_EQ(form.PageControl->currentWidget(), form.FollowLinksSheet);
                // The question comes before anything is stored, so a No leaves the target without
                // a limit.
                EXPECT_EQ(t->FLLimitTo, nullptr); // nothing stored
                form.CancelBtn->click();
            } else if (!r.limit.isEmpty()) {
                EXPECT_EQ(toQString(*t->FLLimitTo), r.limit);
            }
        }
    }
    // A file target is never asked about.
    auto file = make(u"/site/a.html", T::NEW_FILE);
    // No answers are scripted, and the limit /elsewhere/ does not begin the path /site/a.html. For
    // a URL that would bring up the question.
    boxes.replace(std::make_shared<KyScriptedAnswers>());
    open(*file);
    form.LimitToEdit->setText(QStringLiteral("/elsewhere/"));
    form.OKBtn->click();
    EXPECT_TRUE(boxes.answers->seen.empty());
}

TEST_F(Properties, CredentialsCompareExactlyAndThePasswordCanBeMasked)
{
    auto t = make(u"https://example.com/private/", T::NEW_URL);
    t->setString(u"Alice", T::SET_USERNAME);
    t->setString(u"secret", T::SET_PASSWORD);
    t->setString(u"QuorvaleAgent", T::SET_AGENT);
    t->setString(u"en-GB", T::SET_LANGUAGE);
    open(*t);
    EXPECT_EQ(form.PasswordEdit->echoMode(), QLineEdit::Normal);
    // The target has a name and password, but storing them does not mean sending them. The box
    // shows whether they are sent, and it keeps the two fields disabled until it is ticked.
    EXPECT_FALSE(form.UseUPCheckBox->isChecked());
    EXPECT_FALSE(form.PasswordEdit->isEnabled());
    form.UseUPCheckBox->click();
    EXPECT_TRUE(form.PasswordEdit->isEnabled());
    // These differ from the stored values in letter case alone. Case matters in credentials, so
    // both must be stored, unlike the agent below.
    form.UsernameEdit->setText(QStringLiteral("alice"));
    form.PasswordEdit->setText(QStringLiteral("SECRET"));
    form.AgentEdit->setText(QStringLiteral("quorvaleagent")); // letter case alone: kept as it was
    form.LangEdit->setText(QStringLiteral("fr"));
    form.OKBtn->click();
    EXPECT_TRUE(form.targetChanged);
    EXPECT_EQ(toQString(t->Request->getUsername()), QStringLiteral("alice"));
    EXPECT_EQ(toQString(t->Request->getPassword()), QStringLiteral("SECRET"));
    StrStore out;
    EXPECT_EQ(toQString(t->getStringAux(out, T::STR_AGENT)), QStringLiteral("QuorvaleAgent"));
    EXPECT_EQ(toQString(t->Request->acceptLanguage), QStringLiteral("fr"));
    // Ticking the box is stored too: the target now sends what it holds.
    EXPECT_TRUE(t->sendsCredentials());

    // The bit is looked up when the dialog is shown, so the same form masks the password from the
    // next opening on.
    program->iface->Flags3 |= interfaceclass::Flags3Bits::DELETE_WEB_PASSWORDS_AT_EXIT;
    open(*t);
    EXPECT_EQ(form.PasswordEdit->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(form.UsernameEdit->isEnabled());
    // Masking changes the display and not the text: the field still returns SECRET, so OK finds no
    // difference and must not store dots in its place.
    form.OKBtn->click();
    EXPECT_FALSE(form.targetChanged);
}

TEST_F(Properties, ListsDepthDaysAndPostData)
{
    auto folder = make(u"/site", T::NEW_FOLDER);
    folder->DaysLimit = 0.042;
    open(*folder);
    EXPECT_EQ(form.DaysLimitEdit->text(), QStringLiteral("0.042"));
    // -1 is the depth of a new target, and it is shown as a number, not as a word.
    EXPECT_EQ(form.DepthEdit->text(), QStringLiteral("-1"));
    form.FollowLinksCheckBox->click();
    // An empty field and (default) mean different things. Empty gives the target a list of its own
    // with nothing in it, while (default) leaves the pointer null so that the global list applies.
    form.MIMETypesEdit->setText(QString());
    form.ExtensionsEdit->setText(QStringLiteral("htm,php"));
    form.DepthEdit->setText(QStringLiteral("3"));
    // Text that is no number sets the days to 0.0; it does not keep the old 0.042. The depth field
    // below acts differently.
    form.DaysLimitEdit->setText(QStringLiteral("not a number"));
    form.IncludeSubdirectoriesCheckBox->click();
    form.OKBtn->click();
    ASSERT_NE(folder->FLMimeTypes, nullptr); // an empty list, not the default one
    EXPECT_TRUE(folder->FLMimeTypes->isEmpty());
    EXPECT_EQ(toQString(*folder->FLExtensions), QStringLiteral("htm,php"));
    // This field was left at its default, so its pointer stays null even though other lists on the
    // page were changed.
    EXPECT_EQ(folder->FLExtNoFollow, nullptr);
    EXPECT_EQ(folder->DepthLimit, 3);
    EXPECT_EQ(folder->DaysLimit, 0.0);
    EXPECT_TRUE(folder->TargetFlags & T::FLAG_SUBFOLDERS);

    // The rows share one folder and build on each other: abc and the empty text keep the 3 stored
    // above, then -7 becomes -1, and 0 is taken as a limit in its own right.
    struct Depth {
        QString text;
        int64_t want;
    } depths[] = {{"abc", 3}, {"", 3}, {"-7", -1}, {"0", 0}};
    for (const Depth &d : depths) {
        open(*folder);
        form.MIMETypesEdit->setText(QStringLiteral("(default)"));
        form.DepthEdit->setText(d.text);
        form.OKBtn->click();
        EXPECT_EQ(folder->DepthLimit, d.want) << d.text.toStdString();
        EXPECT_EQ(folder->FLMimeTypes, nullptr); // the global list again
    }

    auto url = make(u"http://example.com/form", T::NEW_URL);
    open(*url);
    // (none) is a display text for missing post data. OK has to recognise it, or the target would
    // start to send that word.
    EXPECT_EQ(form.PostDataEdit->text(), QStringLiteral("(none)"));
    form.OKBtn->click();
    EXPECT_FALSE(form.targetChanged);
    EXPECT_EQ(url->Request->postData, nullptr);
    open(*url);
    form.PostDataEdit->setText(QStringLiteral("a=1"));
    form.OKBtn->click();
    ASSERT_NE(url->Request->postData, nullptr);
    EXPECT_EQ(toQString(*url->Request->postData), QStringLiteral("a=1"));

    // A URL target without a request: the fields show nothing and store nothing.
    auto bare = make(u"http://example.com/", T::NEW_URL);
    // Post data and password live in the request, so without one there is nowhere to put the typed
    // texts. The dialog must neither fail on the null pointer nor report a change.
    bare->Request.reset();
    open(*bare);
    form.PostDataEdit->setText(QStringLiteral("x=1"));
    form.PasswordEdit->setText(QStringLiteral("pw"));
    form.OKBtn->click();
    EXPECT_FALSE(form.targetChanged);
}

TEST_F(Properties, EditButtonsUseTheListEditor)
{
    auto t = make(u"http://example.com/form", T::NEW_URL);
    t->Request->setSendStream(QStringLiteral("a=1&b=x%20y"));
    t->FLMimeTypes = T::mflmimetypes.getOrAdd(u"text/html,text/css");
    open(*t);
    QString seen;
    // The click further down does not return until the modal editor closes, so the steps that work
    // the editor are queued first. The timer fires inside the editor's own event loop, where it is
    // the active modal widget.
    QTimer::singleShot(0, [&] {
        auto *e = qobject_cast<TKyListEditorForm *>(QApplication::activeModalWidget());
        ASSERT_TRUE(e);
        seen = e->Memo->toPlainText();
        // A line is one name and value in plain text. The added c=d&e has an ampersand in its
        // value, which must come back as %26, or it would split the line into two fields.
        e->Memo->setPlainText(seen + QStringLiteral("\nc=d&e"));
        e->OKButton->click();
    });
    form.PostDataEditButton->click();
    // The stored string is split at each ampersand and decoded for the editor, so b=x%20y is shown
    // with a real space.
    EXPECT_EQ(seen, QStringLiteral("a=1\nb=x y"));
    EXPECT_EQ(form.PostDataEdit->text(), QStringLiteral("a=1&b=x%20y&c=d%26e"));

    // The MIME types button is disabled while links are not followed, and click() does nothing on
    // a disabled button, so the box has to be ticked first.
    form.FollowLinksCheckBox->click();
    QTimer::singleShot(0, [&] {
        auto *e = qobject_cast<TKyListEditorForm *>(QApplication::activeModalWidget());
        ASSERT_TRUE(e);
        seen = e->Memo->toPlainText();
        // The spaces around an entry and the empty line are there to be dropped; what remains is
        // joined with commas.
        e->Memo->setPlainText(QStringLiteral(" text/html \n\napplication/json"));
        e->OKButton->click();
    });
    form.MIMETypesEditButton->click();
    EXPECT_EQ(seen, QStringLiteral("text/html\ntext/css"));
    EXPECT_EQ(form.MIMETypesEdit->text(), QStringLiteral("text/html,application/json"));
    form.OKBtn->click();
    // Until OK is pressed the editors have changed just the fields of the dialog. Now both texts
    // reach the target, the post data still in its encoded form.
    EXPECT_EQ(toQString(*t->Request->postData), QStringLiteral("a=1&b=x%20y&c=d%26e"));
    EXPECT_EQ(toQString(*t->FLMimeTypes), QStringLiteral("text/html,application/json"));
}

} // namespace
