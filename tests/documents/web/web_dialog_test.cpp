// The Open From the Web dialog and the list editor, driven offscreen by
// objectName, with every box answered by the scripted answerer.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "../../app/scoped_answers.h"
#include "../documents_test_support.h"
#include "app/GlobalConfigClass.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "base/text/TextBridge.h"
#include "documents/fileinfoextraclass.h"
#include "documents/web/TKyListEditorForm.h"
#include "documents/web/TOpenFromWebForm.h"
#include "platform/KySecretStore.h"

namespace {

class WebDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        documentsTestSetUp();
        KySecretStore::instance().setKeyringEnabled(false);
        program = std::make_unique<prgclass>(prg);
        for (StringArrayStore *l :
             {&iface().openFromWebUrls, &iface().openFromWebAgents, &iface().openFromWebAcceptLanguages,
              &iface().openFromWebUsernames, &iface().openFromWebPasswords, &iface().openFromWebPOSTData}) {
            l->clear();
            l->version = 0;
        }
        clearStoredLists();
    }
    void TearDown() override { program.reset(); }
    interfaceclass &iface() { return *program->iface; }
    void clearStoredLists()
    {
        for (const char16_t *k : {u"OpenFromWeb", u"OpenFromWebAgents", u"OpenFromWebAcceptLanguages",
                                  u"OpenFromWebUsernames", u"OpenFromWebPasswords", u"OpenFromWebPOSTData"}) {
            StringArrayStore empty(30);
            empty.writeToRegistry(program->registry(), KyReg::Root::CurrentUser, TOpenFromWebForm::listKey(k), -1,
                                  StringArrayStore::REG_SECRET);
            program->registry()->DeleteKey(TOpenFromWebForm::listKey(k));
        }
    }
    // Shows the dialog in a mode, sets the URL box and presses OK.
    std::unique_ptr<fileinfoextraclass> ok(TOpenFromWebForm &form, const QString &url, bool *accepted = nullptr)
    {
        form.show();
        form.URLCombo->setEditText(url);
        form.OKBtn->click();
        if (accepted) *accepted = form.result() == QDialog::Accepted;
        return std::unique_ptr<fileinfoextraclass>(form.getFileInfoExtraClass());
    }

    std::unique_ptr<prgclass> program;
    ScopedAnswers boxes;
};


TEST_F(WebDialog, FirstUseSeedsTheLists)
{
    TOpenFromWebForm form(nullptr);
    form.mode = TOpenFromWebForm::MODE_OPEN;
    form.show();
    const StringArrayStore &agents = iface().openFromWebAgents;
    ASSERT_EQ(agents.size(), 29u);
    StrStore own;
    GlobalConfigClass::getDefaultAgent(own, 0x3);
    EXPECT_EQ(toQString(*agents.at(uint64_t(0))), toQString(own));
    EXPECT_TRUE(toQString(*agents.at(uint64_t(1))).endsWith("Edge/12.10240"));
    EXPECT_EQ(toQString(*agents.at(uint64_t(2))), "(not specified)");
    EXPECT_TRUE(toQString(*agents.at(uint64_t(28))).startsWith("Mozilla/5.0 (iPhone; CPU iPhone OS 14_4"));
    EXPECT_EQ(agents.version, TOpenFromWebForm::kAgentsVersion);
    EXPECT_EQ(form.LangCombo->itemText(0), "(not specified)");
    EXPECT_EQ(form.LangCombo->count(), 11);
    EXPECT_EQ(form.PostDataCombo->currentText(), "(none)");
    EXPECT_EQ(form.windowTitle(), "Open From the Web");
    // The triangle of the Options caption leaves its Alt+N in place.
    EXPECT_EQ(QKeySequence::mnemonic(form.OptionsButton->text()), QKeySequence(Qt::ALT | Qt::Key_N));
    EXPECT_EQ(form.OptionsButton->text().remove(QLatin1Char('&')), QString::fromUtf16(u"Options \u25BC"));
}

TEST_F(WebDialog, AgentListUpgrade)
{
    StringArrayStore agents(30), languages(30), post(30);
    for (int i = 0; i < 30; ++i)
        agents.addStringToEnd(StrStore(QString("Agent %1").arg(i)));
    agents.version = 189907;
    EXPECT_TRUE(TOpenFromWebForm::seedAndUpgradeLists(agents, languages, post));
    ASSERT_EQ(agents.size(), 30u);
    EXPECT_EQ(toQString(*agents.at(uint64_t(22))), "Agent 22");
    EXPECT_EQ(toQString(*agents.at(uint64_t(23))),
              "Mozilla/5.0 (Windows NT 10.0; WOW64; Trident/7.0; rv:11.0) like Gecko");
    EXPECT_EQ(agents.version, 210006);

    StringArrayStore current(30);
    current.addStringToEnd(u"Mine/1");
    current.version = 210006;
    EXPECT_FALSE(TOpenFromWebForm::seedAndUpgradeLists(current, languages, post));
    EXPECT_EQ(current.size(), 1u);
}

TEST_F(WebDialog, UrlsAndNeutralChoices)
{
    struct Case {
        QString typed, url;
    } cases[] = {{"example.com", "http://example.com"}, {"   ", "http://"}, {"HTTPS://x", "HTTPS://x"}};
    for (const Case &c : cases) {
        TOpenFromWebForm form(nullptr);
        form.mode = TOpenFromWebForm::MODE_OPEN;
        bool accepted = false;
        form.show();
        form.AgentCombo->setEditText("(not specified)");
        form.PostDataCombo->setEditText("(none)");
        form.LangCombo->setEditText("(NOT specified)");
        auto r = ok(form, c.typed, &accepted);
        EXPECT_TRUE(accepted) << c.typed.toStdString();
        EXPECT_EQ(toQString(r->url), c.url);
        EXPECT_TRUE(r->agent->isEmpty());
        EXPECT_EQ(r->postData, nullptr);
        EXPECT_TRUE(r->acceptLanguage.isEmpty());
    }
    TOpenFromWebForm empty(nullptr);
    bool accepted = true;
    ok(empty, "", &accepted);
    EXPECT_FALSE(accepted);
    ASSERT_FALSE(boxes.answers->seen.empty());
    EXPECT_EQ(boxes.answers->seen.back().instruction, "URL needed.");
    EXPECT_EQ(toQString(*iface().openFromWebUrls.at(uint64_t(0))), "HTTPS://x");
}

TEST_F(WebDialog, PasswordsStayOutOfTheRegistryDatabase)
{
    iface().Flags3 &= ~interfaceclass::Flags3Bits::DELETE_WEB_PASSWORDS_AT_EXIT;
    TOpenFromWebForm form(nullptr);
    form.mode = TOpenFromWebForm::MODE_OPEN;
    form.UseUPCheckBox->setChecked(true);
    form.show();
    form.UsernameCombo->setEditText("typed-user-77");
    form.PasswordCombo->setEditText("typed-pw-123");
    auto r = ok(form, "http://bob:url-pw-9@example.com/");
    EXPECT_EQ(toQString(r->getPassword()), "typed-pw-123");
    EXPECT_TRUE(r->flags & fileinfoextraclass::FLAG_SEND_CREDENTIALS);
    ASSERT_EQ(iface().openFromWebPasswords.size(), 1u);
    EXPECT_EQ(toQString(*iface().openFromWebPasswords.at(uint64_t(0))), "typed-pw-123");
    EXPECT_EQ(toQString(*iface().openFromWebUrls.at(uint64_t(0))), "http://bob@example.com/");
    program->registry()->done();

    const QString folder = qEnvironmentVariable("XDG_CONFIG_HOME") + "/Trinavel/Pelmorin v4";
    QByteArray bytes;
    for (const QString &name : QDir(folder).entryList(QDir::Files))
        bytes += readBytes(folder + '/' + name);
    ASSERT_FALSE(bytes.isEmpty());
    for (const char *secret : {"typed-pw-123", "typed-user-77", "url-pw-9"}) {
        const QString s = QString::fromLatin1(secret);
        EXPECT_FALSE(bytes.contains(s.toUtf8())) << secret;
        EXPECT_FALSE(bytes.contains(QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2))) << secret;
    }

    // "Delete Passwords from Registry" empties both lists everywhere.
    boxes.replace(std::make_shared<KyScriptedAnswers>(std::vector<int>{IDYES}));
    form.OpenFromWebDelFromRegistry->trigger();
    EXPECT_EQ(iface().openFromWebPasswords.size(), 0u);
    EXPECT_EQ(iface().openFromWebUsernames.size(), 0u);
    EXPECT_EQ(form.PasswordCombo->count(), 0);
    // The user is told how the deletion went.
    ASSERT_FALSE(boxes.answers->seen.empty());
    EXPECT_EQ(boxes.answers->seen.back().caption, "Quorvale: Success");
    EXPECT_EQ(boxes.answers->seen.back().text,
              "The username and password registry keys have been deleted successfully.");
    form.registryOperation(1);
    EXPECT_EQ(iface().openFromWebPasswords.size(), 0u);
    EXPECT_EQ(iface().openFromWebUsernames.size(), 0u);
}

TEST_F(WebDialog, PasswordSecurityAndTargetMode)
{
    iface().Flags3 |= interfaceclass::Flags3Bits::DELETE_WEB_PASSWORDS_AT_EXIT;
    iface().Flags5 |= interfaceclass::Flags5Bits::COOKIES;
    iface().openFromWebPasswords.addStringToEnd(u"old-pw");
    TOpenFromWebForm form(nullptr);
    form.mode = TOpenFromWebForm::MODE_TARGET;
    form.UseUPCheckBox->setChecked(true);
    form.show();
    EXPECT_TRUE(form.PasswordEdit->isVisible());
    EXPECT_FALSE(form.PasswordCombo->isVisible());
    EXPECT_EQ(form.PasswordCombo->count(), 0);
    EXPECT_FALSE(form.OpenFromWebEnableCookies->isVisible());
    EXPECT_EQ(form.windowTitle(), "Enter URL Target to Add");
    EXPECT_EQ(form.OKBtn->text(), "Continue");
    form.PasswordEdit->setText("masked-pw");
    auto r = ok(form, "http://example.com/");
    EXPECT_EQ(toQString(r->getPassword()), "masked-pw");
    EXPECT_FALSE(r->flags & fileinfoextraclass::FLAG_NO_ENGINE_COOKIES);
    EXPECT_FALSE(iface().openFromWebPasswords.isStringInArrayCase(StrStore(u"masked-pw")));

    TOpenFromWebForm open(nullptr);
    open.mode = TOpenFromWebForm::MODE_OPEN;
    iface().Flags5 &= ~interfaceclass::Flags5Bits::COOKIES;
    EXPECT_TRUE(ok(open, "http://example.com/")->flags & fileinfoextraclass::FLAG_NO_ENGINE_COOKIES);
}

TEST_F(WebDialog, ListEditorPostData)
{
    struct Case {
        const char16_t *in;
        QString shown;  // the memo as shown
        QString edited; // the memo as the user leaves it; null: unchanged
        const char16_t *out;
        bool changed;
    } cases[] = {
        {u"a=1&b=x%20y", "a=1\nb=x y", "a=1\nb=x y\nc=d&e", u"a=1&b=x%20y&c=d%26e", true},
        {u"(none)", "", "", u"(none)", false},
        {u"q=1", "q=1", "  \n", u"(none)", true},
        {u"t=a%09b", "t=a\\tb", QString(), u"t=a%09b", false},
    };
    for (const Case &c : cases) {
        TKyListEditorForm *editor = nullptr;
        StrStore text(c.in);
        QString seen;
        QTimer::singleShot(0, [&] {
            auto *e = qobject_cast<TKyListEditorForm *>(QApplication::activeModalWidget());
            ASSERT_TRUE(e);
            seen = e->Memo->toPlainText();
            if (!c.edited.isNull()) e->Memo->setPlainText(c.edited);
            e->OKButton->click();
        });
        EXPECT_EQ(TKyListEditorForm::editList_PostData(nullptr, editor, text), c.changed)
            << QString::fromUtf16(c.in).toStdString();
        EXPECT_EQ(seen, c.shown);
        EXPECT_EQ(toQString(text), QString::fromUtf16(c.out));
        EXPECT_EQ(editor->mode, TKyListEditorForm::MODE_POST_DATA);
        delete editor;
    }
}

} // namespace

// The dialog comes back where the user left it: the size it had when OK
// closed it is kept.  A program on its way out keeps the placement it had.
TEST_F(WebDialog, PlacementKeptAfterTheDialogCloses)
{
    iface().OpenFromWebFormPosition.reset();
    {
        TOpenFromWebForm form(nullptr);
        form.mode = TOpenFromWebForm::MODE_OPEN;
        form.show();
        // The program's font, and a height the user cannot change.
        QWidget plain;
        prg->KyInitializeForm(&plain);
        EXPECT_EQ(form.font().family(), plain.font().family());
        EXPECT_EQ(form.minimumHeight(), form.maximumHeight());
        form.resize(777, form.height());
        ok(form, "http://example.com/");
        EXPECT_FALSE(form.isVisible());
    }
    IntStoreW kept;
    ASSERT_GE(iface().OpenFromWebFormPosition.setIntStoreFromString(kept), 4);
    EXPECT_EQ(kept[2], 777);

    const StrStore before(iface().OpenFromWebFormPosition);
    program->vol.shutdown = true;
    {
        TOpenFromWebForm form(nullptr);
        form.show();
        form.resize(650, form.height());
        form.CancelBtn->click();
    }
    program->vol.shutdown = false;
    EXPECT_EQ(toQString(iface().OpenFromWebFormPosition), toQString(before));

    // Never shown: nothing to keep.
    iface().OpenFromWebFormPosition.reset();
    {
        TOpenFromWebForm unseen(nullptr);
    }
    EXPECT_TRUE(iface().OpenFromWebFormPosition.isEmpty());
}
