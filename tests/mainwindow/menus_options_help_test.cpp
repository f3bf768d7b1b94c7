// The Tools, Options and Help menus of the main window over the built engine:
// toggles show the engine's state at every popup, offline mode, the tidy
// profile menus, the log file's deletion, the configuration menu's advanced
// items, and the help topics in the program's help viewer.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QSet>
#include <QStandardPaths>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextDocumentFragment>
#include <QUrl>

#include <iterator>
#include <memory>

#include "../app/scoped_answers.h"
#include "../support/qv_engine_dialogs.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/fileinfoclass.h"
#include "app/help/KyHelpViewer.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "app/settings/KySettingsIO.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/editor_MainForm.h"
#include "qv_test_env.h"

namespace {

// Builds the application on first use and keeps it for the whole process. The arguments are static
// because QApplication goes on referring to them after its constructor.
QApplication &app()
{
    static int argc = 1;
    static char name[] = "menus_options_help_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return *a;
}

// Records the pages the desktop is asked to open.
class PageRecorder : public QObject {
    Q_OBJECT
public:
    // Qt calls the handler by the name given here, so "open" must stay a slot of a Q_OBJECT class;
    // that is also why the file includes its own moc output at the end.
    PageRecorder()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
    }
    // Qt keeps a pointer to the handler object, so both schemes must be released before the
    // recorder goes, or a later openUrl would call a dead object.
    ~PageRecorder() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }
    // In the order asked for, with repeats kept, so that a test can compare both the count and the
    // last page.
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

// Builds a program, engine and window for each test and keeps the engine's configuration handle.
// The helpers act on menu items by object name and read the result from the engine, not just from
// the item.
class Menus : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        ASSERT_TRUE(dir.isValid());
        program = std::make_unique<prgclass>(prg);
        ASSERT_TRUE(ReadRegistryInfo());
        ASSERT_EQ(program->vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0), 0);
        window = std::make_unique<TQVLMWForm>();
        // Each reading is 10000 further on: 10000, 20000, 30000. To the window, a long time has
        // passed since the last status text, whatever the real speed of the test.
        window->tickSource = [this] { return tick += 10000; }; // no status text is held over the next
        window->resize(1000, 700);
        window->show();
        window->ApplicationEvents1Idle();
        QApplication::processEvents();
        // The handle is used by each engine call below, so a negative one stops the test here.
        cfg = prg->cfghandle();
        ASSERT_GE(cfg, 0);
    }
    void TearDown() override
    {
        // The viewer is one shared instance and is null until something has opened help. Hiding it
        // keeps one test's open viewer from satisfying another's isVisible check.
        if (KyHelpViewer::instance()) KyHelpViewer::instance()->hide();
        window.reset();
        program.reset();
    }
    QAction *item(const char *name) const { return window->action(name); }
    // Gives null for an unknown name, and popup() uses the result unchecked, so the name must be
    // one that the form has.
    QMenu *menu(const char *name) const { return window->findChild<QMenu *>(QLatin1String(name)); }
    // Only sends the signal on which a menu refreshes its items. No menu is shown, so nothing has
    // to close it again.
    void popup(const char *name) { emit menu(name)->aboutToShow(); }
    // Zero and negative results both read as off, so a failed call does not pass for a set flag.
    bool engineFlag(int32_t group, uint32_t bit) const { return KyEngine::PMQGetFlag(cfg, group, bit) > 0; }
    // The label holds HTML, so the markup is taken off before texts are compared.
    QString status() const { return QTextDocumentFragment::fromHtml(window->StatusBar_MainText->text()).toPlainText(); }
    // Writes the text into the test's directory and returns the full path. The file is closed when
    // f goes out of scope, so the whole text is on disk before the caller uses it. EXPECT is used
    // because ASSERT cannot stand in a function that returns a value.
    QString file(const QString &name, const QByteArray &text)
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    }
    // Returns the active document, which after a successful open is the new one. A failed open is
    // reported, but the call still returns whatever is active, possibly null, so callers check it.
    fileinfoclass *open(const QString &path)
    {
        EXPECT_EQ(window->addNewFileTab(StrStore(path.toStdU16String().c_str())), KyDocumentsController::OPEN_OK);
        return window->getActiveFileInfoClassPtr();
    }

    // Declared first and so removed last, after the window and program that may have its files
    // open.
    QTemporaryDir dir;
    ScopedAnswers boxes;
    std::unique_ptr<prgclass> program;
    std::unique_ptr<TQVLMWForm> window;
    // Stays at -1, an invalid handle, until SetUp has a real one.
    int64_t cfg = -1;
    int64_t tick = 0;
};

TEST_F(Menus, QuoteAndPrettyPrintChangeTheDocumentAndTheEditorItemNeedsAnEditor)
{
    // The environment belongs to the whole process, so the old value is kept and put back as soon
    // as the popup has looked for the editor.
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", dir.path().toLocal8Bit()); // no outside editor here
    fileinfoclass *doc = open(file("tools.html", "<!DOCTYPE html>\n<html><head><title>t</title></head>"
                                                 "<body><p class=a id=b>x</p></body></html>\n"));
    ASSERT_NE(doc, nullptr);
    popup("Tools1");
    qputenv("PATH", savedPath);
    EXPECT_FALSE(item("EditWithUltraEdit")->isVisible());
    // The Validate button's validate-with item follows whether the document has text.
    QAction *withWizard = window->findChild<QAction *>(QStringLiteral("validateWithBatchWizardItem"));
    ASSERT_NE(withWizard, nullptr);
    EXPECT_TRUE(withWizard->isEnabled());
    // Empties the editor to show that the state is worked out again at the popup and not fixed
    // when the file was opened.
    window->LMDEdit1->setText(QString());
    popup("Tools1");
    EXPECT_FALSE(withWizard->isEnabled());
    window->LMDEdit1->setText(QStringLiteral("<!DOCTYPE html>\n<html><head><title>t</title></head>"
                                             "<body><p class=a id=b>x</p></body></html>\n"));
    popup("Tools1");
    EXPECT_TRUE(withWizard->isEnabled());
    ASSERT_TRUE(item("ToolsQuote")->isEnabled());
    item("ToolsQuote")->trigger();
    // Each tool's output is a new version of the document in the same tab.
    const QString quoted = window->getActiveFileInfoClassPtr()->editDocument->text();
    // The source has class=a and id=b without quotes, so quotes round both can only come from the
    // tool.
    EXPECT_TRUE(quoted.contains("class=\"a\"") && quoted.contains("id=\"b\"")) << quoted.toStdString();
    EXPECT_TRUE(window->windowTitle().contains("**"));
    ASSERT_TRUE(item("ToolsTidyNoDialog")->isEnabled());
    item("ToolsTidyNoDialog")->trigger();
    // The document is fetched afresh after each tool instead of using doc, since a tool's output
    // is a new version.
    const QString tidied = window->getActiveFileInfoClassPtr()->editDocument->text();
    EXPECT_NE(tidied, quoted);
    EXPECT_TRUE(tidied.contains("class=\"a\"")) << tidied.toStdString();
}

TEST_F(Menus, TogglesShowTheEnginesStateAtEveryPopup)
{
    size_t n = 0;
    const KyOptionsController::EngineToggle *toggles = KyOptionsController::engineToggles(&n);
    // Fixes the size of the table, so that a toggle added or dropped is noticed here and the loop
    // cannot pass by running over too few.
    ASSERT_EQ(n, 12u);
    for (size_t i = 0; i < n; ++i) {
        const auto &t = toggles[i];
        SCOPED_TRACE(t.item);
        QAction *a = item(t.item);
        ASSERT_NE(a, nullptr);
        // The popup brings the item up to date; before it, the check mark may still show an older
        // state.
        popup("OptionsValidatorEngineOptions");
        const bool before = engineFlag(t.group, t.bit);
        EXPECT_EQ(a->isChecked(), before);
        // Three cases: checker missing, item hidden, and item usable. Only the last triggers the
        // item, since a disabled action does nothing when triggered.
        if (!KyOptionsController::checkerInstalled(t)) {
            // Its checker not installed: disabled with what to install, but the engine's value still shows.
            EXPECT_FALSE(a->isEnabled());
            EXPECT_EQ(a->toolTip(), QString::fromUtf8(t.missingNote));
        } else if (!a->isVisible()) {
            // Hidden in the form: the item keeps the engine's state only.
            EXPECT_STREQ(t.item, "OptionsEnableJavaScript");
            EXPECT_EQ(a->text(), QStringLiteral("Enable Ja&vaScript Lint Messages"));
        } else {
            EXPECT_TRUE(a->isEnabled());
            a->trigger();
            // Compared with the engine and not with the item, which would change its own mark even
            // if nothing had been passed on.
            EXPECT_EQ(engineFlag(t.group, t.bit), !before);
        }
        // A change made elsewhere shows the next time the menu opens.
        KyEngine::PMQSetFlag(cfg, t.group, t.bit, before ? 1 : 0);
        // The flag was put back behind the menu's back, so after a trigger the item still shows
        // the opposite until this popup. Putting it back also leaves the engine as it was for the
        // next toggle.
        popup("OptionsValidatorEngineOptions");
        EXPECT_EQ(a->isChecked(), before);
    }
}

// Runs the same popup twice, first with a PATH that has no programs and then with the real one, to
// show that the search is repeated each time the menu opens.
TEST_F(Menus, OutsideCheckerTogglesFollowWhetherTheEngineFindsTheirCheckers)
{
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir empty;
    qputenv("PATH", empty.path().toLocal8Bit()); // no onsgmls, no node
    popup("OptionsValidatorEngineOptions");
    for (const char *name : {"OptionsEnableNsgmls", "OptionsEnableJSLint", "OptionsEnableJSHint"}) {
        EXPECT_FALSE(item(name)->isEnabled()) << name;
        EXPECT_TRUE(item(name)->toolTip().contains(QStringLiteral("Debian package"))) << name;
    }
    qputenv("PATH", path);
    popup("OptionsValidatorEngineOptions");
    size_t n = 0;
    const KyOptionsController::EngineToggle *toggles = KyOptionsController::engineToggles(&n);
    for (size_t i = 0; i < n; ++i) {
        // A toggle without a note depends on no outside program, so there is nothing to compare.
        if (!toggles[i].missingNote) continue;
        const bool found = KyEngine::PMQGetFlag(cfg, toggles[i].group, QVE_OUTSIDE_CHECKER_FOUND) > 0;
        // Ties three things together: found by the engine, enabled, and no install note in the
        // tip. A checker that is missing must give the reverse of all three.
        EXPECT_EQ(item(toggles[i].item)->isEnabled(), found) << toggles[i].item;
        EXPECT_EQ(!item(toggles[i].item)->toolTip().contains(QStringLiteral("Debian package")), found)
            << toggles[i].item;
    }
    // onsgmls is a Debian package the build machines install: its toggle is offered there.
    if (!QStandardPaths::findExecutable(QStringLiteral("onsgmls")).isEmpty() &&
        QFileInfo::exists(QStringLiteral("/usr/share/xml/w3c-sgml-lib/schema/dtd/REC-html401-19991224/strict.dtd"))) {
        // Reached only where both the program and the HTML 4.01 Strict DTD are installed;
        // elsewhere the loop above has already covered the toggle.
        EXPECT_TRUE(item("OptionsEnableNsgmls")->isEnabled());
    }
}

TEST_F(Menus, LoggingAndOfflineFollowTheEngine)
{
    const bool logging = engineFlag(QVE_CFG_FLAGS_1006, 0x8);
    item("OptionsLoggingEnable")->trigger();
    // The expected value comes from the state read before the click, so the test works whether
    // logging starts on or off.
    EXPECT_EQ(engineFlag(QVE_CFG_FLAGS_1006, 0x8), !logging);
    // Goes straight to the engine, so the item learns of it only at the popup that follows.
    KyEngine::PMQSetFlag(cfg, QVE_CFG_FLAGS_1006, QVE_CFG1006_LOGGING, logging ? 1 : 0);
    popup("OptionsLogging");
    EXPECT_EQ(item("OptionsLoggingEnable")->isChecked(), logging);

    KyEngine::PMQSetFlag(cfg, QVE_CFG_FLAGS_1004, QVE_CFG1004_OFFLINE, 1);
    popup("Options");
    EXPECT_TRUE(item("OptionsOfflineMode")->isChecked());
}

TEST_F(Menus, GoingBackOnlineStartsTheAutomaticLinkCheck)
{
    // Names under .invalid are reserved and do not resolve, so the link leads to no real site.
    fileinfoclass *doc = open(
        file(QStringLiteral("links.html"), "<p><a href=\"https://example.invalid/\">x</a></p>\n"));
    ASSERT_NE(doc, nullptr);
    prg->iface->Flags2V45 |= interfaceclass::Flags2V45Bits::AUTO_LINK_CHECK; // automatic link checking
    struct Case {
        bool offlineBefore;
        bool checkStarts;
    } cases[] = {{false, false}, {true, true}};
    // The click flips the mode. Starting online it goes offline and no check may start; starting
    // offline it goes online and the check starts.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offlineBefore);
        KyEngine::PMQSetFlag(cfg, QVE_CFG_FLAGS_1004, QVE_CFG1004_OFFLINE, c.offlineBefore ? 1 : 0);
        // Cleared each time, so that a mark seen below comes from this click and not from opening
        // the file or from the case before.
        doc->linkCheckMark = false;
        item("OptionsOfflineMode")->trigger();
        EXPECT_EQ(engineFlag(QVE_CFG_FLAGS_1004, 0x20000), !c.offlineBefore);
        EXPECT_EQ(doc->linkCheckMark, c.checkStarts);
    }
    // Without automatic link checking, going online starts nothing.
    prg->iface->Flags2V45 &= ~interfaceclass::Flags2V45Bits::AUTO_LINK_CHECK;
    KyEngine::PMQSetFlag(cfg, QVE_CFG_FLAGS_1004, QVE_CFG1004_OFFLINE, 1);
    doc->linkCheckMark = false;
    item("OptionsOfflineMode")->trigger();
    // The same step from offline to online as in the second case, so the only difference is the
    // cleared setting.
    EXPECT_FALSE(doc->linkCheckMark);
}

TEST_F(Menus, TidyProfileMenusAreRebuiltOnlyWhenTheNamesDiffer)
{
    // Only the profiles are checkable, so this leaves out the separator, Reload Profiles and the
    // button's own items.
    auto profileItems = [](QMenu *m) {
        QStringList out;
        for (QAction *a : m->actions())
            if (a->isCheckable()) out << a->text();
        return out;
    };
    QStringList engineNames;
    // The engine's list has no count: the index runs from 0 until a null pointer marks the end.
    for (int64_t i = 0; const char16_t *name = KyEngine::PMQGetString2W(cfg, QVE_CFG_TIDY_PROFILE_NAME, i); ++i)
        engineNames << QString::fromUtf16(name);
    ASSERT_FALSE(engineNames.isEmpty());

    popup("ToolsTidyProfilesSubmenu");
    QMenu *sub = menu("ToolsTidyProfilesSubmenu");
    QMenu *button = window->controllers().options().tidyButtonMenu();
    EXPECT_EQ(profileItems(sub), engineNames);
    EXPECT_EQ(profileItems(button), engineNames);
    // Keeps the action pointers, so that the comparison after the next popup shows that the
    // actions are the same objects and not new ones with equal texts.
    const QList<QAction *> first = button->actions();
    // The hint is the engine's; the current profile is the one checked.
    EXPECT_TRUE(sub->actions().first()->toolTip().startsWith(QLatin1String("Profile hint: ")));
    EXPECT_TRUE(sub->actions().first()->isChecked());

    // Same names: only the marks change.
    KyEngine::PMQSetStringW(cfg, QVE_CFG_TIDY_PROFILE, engineNames.last().toStdU16String().c_str());
    // Only the button's menu is told to open, yet the marks of the submenu are checked next: one
    // refresh serves both menus.
    emit button->aboutToShow();
    EXPECT_EQ(button->actions(), first);
    EXPECT_TRUE(sub->actions().at(engineNames.size() - 1)->isChecked());
    // Needs at least two profiles, as does the choice at the end; with one, the first and the last
    // would be the same item.
    EXPECT_FALSE(sub->actions().first()->isChecked());

    // Names that differ from the last popup's: both menus are made again, and
    // the button keeps exactly one set of profile, marker and Reload items.
    StringArrayStore *shown = window->controllers().options().tidyProfiles();
    ASSERT_NE(shown, nullptr);
    // Changes the list of names last shown, not the engine's own, so the next popup sees a
    // difference and must rebuild.
    shown->clear();
    shown->addStringEx2(StrStore(u"Old"), StringArrayStore::ADD_AT_END | StringArrayStore::ADD_NO_CUT);
    emit button->aboutToShow();
    EXPECT_EQ(profileItems(sub), engineNames);
    EXPECT_EQ(profileItems(button), engineNames);
    int markers = 0, reloads = 0;
    // The comparisons add 0 or 1 for each action. Counting over the whole menu would show
    // leftovers if a rebuild added new items without removing the old.
    for (QAction *a : button->actions()) {
        markers += a->data().toInt() == KyOptionsController::kTidyProfileMarker;
        reloads += a->text() == QLatin1String("Reload Profiles");
    }
    EXPECT_EQ(markers, 2); // the separator and Reload Profiles
    EXPECT_EQ(reloads, 1);
    // The separator of the button's own items stays last of the added ones.
    const qsizetype sep = button->actions().indexOf(window->action("TidyToolbarSeparator"));
    // With three profiles they take places 0 to 2, the two marked items 3 and 4, and this
    // separator 5, which is 3 + 2.
    EXPECT_EQ(sep, qsizetype(engineNames.size()) + 2);

    // Choosing a profile makes it the engine's current one.
    sub->actions().at(1)->trigger();
    EXPECT_EQ(QString::fromUtf16(KyEngine::PMQGetStringW(cfg, QVE_CFG_TIDY_PROFILE)), engineNames.at(1));
}

TEST_F(Menus, DeletingTheOpenLogAsksTwiceAndClosesItsTab)
{
    const QString log = file(QStringLiteral("validation.txt"), "one line\n");
    // Makes the file opened next the engine's log, so that deleting the log concerns an open
    // document.
    ASSERT_EQ(KyEngine::PMQSetStringW(cfg, QVE_CFG_LOG_FILE, log.toStdU16String().c_str()), 0);
    ASSERT_NE(open(log), nullptr);
    // Asks by full path whether a document is open, since the tab's document may already be gone
    // and must not be used through an old pointer.
    auto isOpen = [this](const QString &path) {
        return window->controllers().documents().getFileInfoClassForFileName(StrStore(path.toStdU16String().c_str()),
                                                                             nullptr) != nullptr;
    };

    // Cancel at the second question keeps the file and its tab.
    boxes.replace(std::make_shared<KyScriptedAnswers>(std::vector<int>{IDYES, IDCANCEL}));
    window->controllers().options().OptionsLoggingDeleteClick();
    ASSERT_EQ(boxes.answers->seen.size(), 2u);
    EXPECT_EQ(boxes.answers->seen[0].caption, QStringLiteral("Quorvale: Delete Log File?"));
    EXPECT_EQ(boxes.answers->seen[1].caption, QStringLiteral("Quorvale: Log File Will Close"));
    EXPECT_TRUE(QFile::exists(log));
    EXPECT_TRUE(isOpen(log));

    // New answers start a new record, so the count below is again 2 and not 4.
    boxes.replace(std::make_shared<KyScriptedAnswers>(std::vector<int>{IDYES, IDOK}));
    window->controllers().options().OptionsLoggingDeleteClick();
    EXPECT_EQ(boxes.answers->seen.size(), 2u);
    EXPECT_FALSE(QFile::exists(log));
    EXPECT_FALSE(isOpen(log));

    // A log of another name (case differs) is not the open document.
    const QString upper = file(QStringLiteral("Validation.txt"), "x\n");
    // The first validation.txt was deleted above, so this makes it again beside Validation.txt.
    // The two are separate files only on a file system that tells case apart.
    const QString lower = file(QStringLiteral("validation.txt"), "y\n");
    ASSERT_NE(open(upper), nullptr);
    KyEngine::PMQSetStringW(cfg, QVE_CFG_LOG_FILE, lower.toStdU16String().c_str());
    // One answer is enough: the log is not open under its exact name, so the question about
    // closing its tab must not come.
    boxes.replace(std::make_shared<KyScriptedAnswers>(std::vector<int>{IDYES}));
    window->controllers().options().OptionsLoggingDeleteClick();
    EXPECT_EQ(boxes.answers->seen.size(), 1u);
    EXPECT_FALSE(QFile::exists(lower));
    EXPECT_TRUE(QFile::exists(upper));
    EXPECT_TRUE(isOpen(upper));
}

TEST_F(Menus, ShowAdvancedOptionsTextsAndItems)
{
    // Starts from a known state, whatever the settings read in SetUp say.
    prg->iface->Flags2V45 &= ~interfaceclass::Flags2V45Bits::ADVANCED_CONFIG;
    popup("OptionsHTMLConfigurationEditor");
    EXPECT_FALSE(item("OptionsHTMLConfigExportPrograms")->isVisible());
    item("OptionsConfigurationShowAdvanced")->trigger();
    EXPECT_EQ(status(), QStringLiteral("Advanced options enabled."));
    popup("OptionsHTMLConfigurationEditor");
    EXPECT_TRUE(item("OptionsConfigurationShowAdvanced")->isChecked());
    EXPECT_TRUE(item("OptionsHTMLConfigExportPrograms")->isVisible());
    EXPECT_TRUE(item("OptionsHTMLConfigImportPrograms")->isVisible());

    // Switching the option off sets no text of its own. A known text put there first shows this,
    // since the earlier "enabled" message could not be told from a new one.
    window->setStatusBarTextEx(u"before", 0);
    item("OptionsConfigurationShowAdvanced")->trigger();
    EXPECT_EQ(status(), QStringLiteral("before"));
    popup("OptionsHTMLConfigurationEditor");
    EXPECT_FALSE(item("OptionsHTMLConfigImportPrograms")->isVisible());

    // Arranged before the click, because the question comes up while the reset is running.
    qvAnswerNextEngineDialog(true); // the engine asks before it resets
    item("SettingsHTMLConfigReset1")->trigger();
    EXPECT_EQ(status(), QStringLiteral("The configuration has been reset."));
}

TEST_F(Menus, HelpTopicsOpenInTheHelpViewer)
{
    struct Case {
        const char *item;
        const char *topic;
    } cases[] = {{"HelpContents", "getting_started.htm"},
                 {"ToolsHelp", "tools.htm"},
                 {"EditorPopupHelp", "selected_text_processing.htm"},
                 {"TidyHelpBtn", "html_tidy_tool.htm"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        item(c.item)->trigger();
        // Asked for after the trigger, because the viewer may not exist until a topic has been
        // opened.
        KyHelpViewer *viewer = KyHelpViewer::instance();
        ASSERT_NE(viewer, nullptr);
        EXPECT_TRUE(viewer->isVisible());
        EXPECT_EQ(viewer->browser()->objectName(), QStringLiteral("HelpViewer"));
        EXPECT_EQ(viewer->currentTopic(), QLatin1String(c.topic));
    }
    // A topic the help lacks opens its contents.
    window->controllers().help().showHelpTopic(u"no_such_topic.htm");
    // The fallback is known by the plain name "contents", without the .htm that the other topics
    // carry.
    EXPECT_EQ(KyHelpViewer::instance()->currentTopic(), QStringLiteral("contents"));
}

TEST_F(Menus, WebPagesOpenThroughTheEngine)
{
    // Must exist before the first item is triggered, or the pages would go to the desktop's real
    // browser.
    PageRecorder pages;
    const char *maker[] = {
        "HelpOnline",   "LinksPMQHome", "LinksSupport", "LinksSupportForum", "LinksRecommendedResources",
        "LinksWhatsNew"};
    for (const char *name : maker)
        item(name)->trigger();
    // One page for each item. Were one missing or opened twice, the checks on the addresses below
    // would not say so clearly.
    ASSERT_EQ(pages.opened.size(), qsizetype(std::size(maker)));
    for (const QUrl &url : pages.opened) {
        EXPECT_EQ(url.scheme(), QStringLiteral("https"));
        EXPECT_EQ(url.host(), QStringLiteral("www.trinavel.example"));
    }
    // A set drops equal addresses, so the sizes agree only when no two items lead to the same
    // page.
    EXPECT_EQ(pages.opened.size(), QSet<QUrl>(pages.opened.begin(), pages.opened.end()).size());
    // Comes after the count and the comparison above, since it adds one more page to the list.
    window->controllers().help().LinksReferenceClick();
    EXPECT_EQ(pages.opened.last().query(), QStringLiteral("v=21.0400"));
}

} // namespace

#include "menus_options_help_test.moc"
