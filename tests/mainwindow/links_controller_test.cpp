// The links controller over a fake host, with no main window and no engine:
// when a check starts and what stops it first, the check buttons, Stop,
// opening the selected link in the editor or a browser by its kind, copying
// the selected links, the popup's openable link and the column options.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QTreeView>

#include <memory>

#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/settings/KySettingsIO.h"
#include "controller_fixture.h"
#include "documents/fileinfoextraclass.h"
#include "documents/links/EditorLinkStore.h"
#include "mainwindow/controllers/KyLinksController.h"

// Calls the controller's commands and checks what reaches its host. FakeLinksHost answers the
// controller's questions from plain fields that a test sets beforehand, and keeps the requests it
// gets in counters and lists. Tests that need links call showLinks first, which builds the
// records, attaches the list and fills the model; select then picks the row the next command works
// on. PrintTo stands outside the unnamed namespace because googletest finds it by the argument's
// own namespace, which for QString is the global one; failures then show readable text.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using Controller = KyLinksController;

class FakeLinksHost : public FakeWindowHost<KyLinksHost> {
public:
    struct Opened {
        QString name;
        unsigned flags;
        std::unique_ptr<fileinfoextraclass> request;
    };
    // The starting state has a tab control but no engine and no document, so a test has to switch
    // on what its command needs.
    bool tabControl = true, engine = false, cacheCleared = false, jobStarts = true;
    int64_t running = 0;
    fileinfoclass *document = nullptr;
    int tabForward = 0, stops = 0, jobs = 0, views = 0;
    std::vector<unsigned> views2;
    std::vector<std::pair<bool, bool>> buttons;
    std::vector<Opened> opened;
    QStringList browsed, external;
    std::map<std::string, std::unique_ptr<QAction>> items;

    bool selectCurrentTab() override { return tabControl; }
    fileinfoclass *activeDocument() override { return document; }
    KyEditView *documentEditView() override { return nullptr; }
    void focusEditor() override {}
    void bringLinksTabForward() override { ++tabForward; }
    QAction *item(const char *name) override
    {
        // Made on first request and kept under its name, so a later call returns the same action
        // and a test can read the check mark the controller set on it.
        auto &a = items[name];
        if (!a) {
            a = std::make_unique<QAction>();
            a->setCheckable(true);
        }
        return a.get();
    }
    void setCheckButtons(bool canStart, bool canStop) override { buttons.emplace_back(canStart, canStop); }
    void updateView(unsigned) override { ++views; }
    void updateView2(unsigned bits) override { views2.push_back(bits); }
    void refreshLinkResults() override {}
    bool engineReady() override { return engine; }
    int64_t linkChecksRunning() override { return running; }
    bool startLinkCheckJob() override
    {
        // Counted before the answer is given, so an attempt shows in jobs even when jobStarts is
        // false.
        ++jobs;
        return jobStarts;
    }
    bool linkCacheCleared() override { return cacheCleared; }
    void setLinkCacheCleared(bool on) override { cacheCleared = on; }
    void requestStop() override { ++stops; }
    void resetLinkCache() override {}
    bool autoCheckIncludesBad() override { return false; }
    void showLinkCheckOptions() override {}
    void showHelp(const char16_t *) override {}
    void openDocument(const StrStore &name, unsigned tabFlags, fileinfoextraclass *request) override
    {
        // Takes ownership of the raw request, which is freed together with the opened list. The
        // pointer may be null, as it is for a local file.
        opened.push_back({QString::fromUtf16(name.c_str(), qsizetype(name.length())), tabFlags,
                          std::unique_ptr<fileinfoextraclass>(request)});
    }
    fileinfoclass *newDocument() override { return nullptr; }
    void browseInPanel(const QString &address) override { browsed << address; }
    void openExternally(const QString &address) override { external << address; }
    void caretToStart() override {}
};

QString qs(const StrStore &s) { return QString::fromUtf16(s.c_str(), qsizetype(s.length())); }

class LinksController : public ControllerTest<FakeLinksHost, Controller> {
protected:
    void ready() override { list = std::make_unique<QTreeView>(); }
    void TearDown() override
    {
        // The controller was handed the list as a raw pointer by attach, so it goes first, while
        // the list is still alive.
        controller.reset();
        list.reset();
        ControllerTest::TearDown();
    }
    // The page over a list showing these links (absolute, written).
    KyLinksPage *showLinks(std::initializer_list<std::pair<const char16_t *, const char16_t *>> links)
    {
        // Each pair becomes one record wrapped in one location. The record points at the fixture's
        // support object, so it must not be used after the fixture is gone.
        for (auto [absolute, written] : links) {
            auto *m = new EditorLinkStore_Main;
            m->support = &support;
            m->link = absolute;
            m->actualLink = std::make_unique<StrStore>(written);
            array.addPointer(new EditorLinkStore_Loc(m));
        }
        KyLinksPage *page = controller->attach(list.get(), nullptr, nullptr, {});
        // Sorted ascending by SORT_ORDER, so that view rows follow the order of the arguments. The
        // tests rely on this: select counts rows in the view, while record counts entries in the
        // array.
        page->model()->fill(&array, array.size(), false, KyLinksModel::SORT_ORDER | KyLinksModel::SORT_ASCENDING);
        return page;
    }
    // In the view's default single selection mode, making a row current also selects it, which the
    // commands on the selected link need.
    void select(int row) { list->setCurrentIndex(list->model()->index(row, 0)); }
    EditorLinkStore_Main &record(int row) { return *array.at(uint32_t(row))->main; }

    EditorLinkStoreSupport support;
    EditorLinkLocArray array;
    std::unique_ptr<QTreeView> list;
};

TEST_F(LinksController, ACheckStartsOnlyWithATabADocumentAndTheEngine)
{
    // The document stays null in all four rows, so the last one shows that this alone stops a
    // check. The first row has a tab control and an engine, yet shutting down is what decides the
    // result, with a code of its own.
    struct Case {
        const char *name;
        bool shuttingDown, tabControl, engine;
        int want;
    } cases[] = {
        {"shutting down", true, true, true, Controller::CHECK_SHUTTING_DOWN},
        {"no tab control", false, false, true, Controller::CHECK_DONE},
        {"no engine", false, true, false, Controller::CHECK_DONE},
        {"no document", false, true, true, Controller::CHECK_DONE},
    };
    for (const Case &c : cases) {
        host->shuttingDown = c.shuttingDown;
        host->tabControl = c.tabControl;
        host->engine = c.engine;
        EXPECT_EQ(controller->LinksPlayBtnClickAux(Controller::CHECK_USER), c.want) << c.name;
        // A refused check leaves no trace: no job, no tab brought forward and no message, even
        // when it was asked for with CHECK_USER.
        EXPECT_EQ(host->jobs, 0) << c.name;
        EXPECT_EQ(host->tabForward, 0) << c.name;
        EXPECT_TRUE(host->status.empty()) << c.name;
    }
}

TEST_F(LinksController, TheButtonsFollowTheRunningChecks)
{
    controller->updateLinkCheckButtons();
    EXPECT_TRUE(host->buttons.empty()) << "no engine, no change";
    host->engine = true;
    controller->updateLinkCheckButtons();
    // A running check turns the second value, canStop, to true. The first stays false because the
    // document is still null.
    host->running = 1;
    controller->updateLinkCheckButtons();
    // Three calls but two entries, since the call without an engine returned before touching the
    // buttons.
    ASSERT_EQ(host->buttons.size(), 2u);
    EXPECT_EQ(host->buttons[0], std::make_pair(false, false)) << "nothing to check without a document";
    EXPECT_EQ(host->buttons[1], std::make_pair(false, true));
}

TEST_F(LinksController, StopAsksTheEngineAndSaysSo)
{
    controller->LinksStopBtnClick();
    EXPECT_EQ(host->stops, 0) << "no engine to ask";
    host->engine = true;
    controller->LinksStopBtnClick();
    EXPECT_EQ(host->stops, 1);
    // Both calls bring the tab forward and both leave a message, so these counts are 2 although
    // only the second call reached requestStop.
    EXPECT_EQ(host->tabForward, 2);
    ASSERT_EQ(host->status.size(), 2u);
    EXPECT_EQ(host->status[1], QStringLiteral("Stopping link check... please wait..."));
    EXPECT_EQ(host->statusKinds[1], 4u);
}

TEST_F(LinksController, OpeningInTheEditorGoesByTheLinkKind)
{
    showLinks({{u"http://example.test/a.html#part", u"a.html#part"},
               {u"/tmp/no%20such+file.html", u"no such+file.html"},
               {u"ftp://example.test/x", u"ftp://example.test/x"},
               {u"https://example.test/private", u"private"}});
    // Only the last link carries credentials. The flag and both strings are set, so that the
    // request built from it can be compared field by field.
    EditorLinkStore_Main &privateLink = record(3);
    privateLink.flags |= EditorLinkStore_Main::FLAG_CREDENTIALS;
    privateLink.userName = std::make_unique<StrStore>(u"ann");
    privateLink.password = std::make_unique<StrStore>(u"secret");

    for (int row : {0, 1, 2, 3}) {
        select(row);
        controller->ResultsPopupMenuOpenLinkClick();
    }
    // Four links but three openings: the ftp link in row 2 ends in a status message, so opened[2]
    // belongs to row 3.
    ASSERT_EQ(host->opened.size(), 3u);
    EXPECT_EQ(host->opened[0].name, QStringLiteral("http://example.test/a.html")) << "the fragment is cut";
    EXPECT_EQ(host->opened[0].flags, Controller::OPEN_FETCH_REQUEST);
    ASSERT_TRUE(host->opened[0].request);
    // The request keeps the full address with "#part", while the document name above has lost it.
    EXPECT_EQ(qs(host->opened[0].request->url), QStringLiteral("http://example.test/a.html#part"));
    EXPECT_FALSE(host->opened[0].request->flags & fileinfoextraclass::FLAG_SEND_CREDENTIALS);
    // No such file with a blank: the "+" stays.
    EXPECT_EQ(host->opened[1].name, QStringLiteral("/tmp/no such+file.html"));
    // The "%20" was decoded to a blank for the file name. A local file needs no fetching, so it
    // comes with other flags and a null request.
    EXPECT_EQ(host->opened[1].flags, Controller::OPEN_FROM_COMMAND);
    EXPECT_FALSE(host->opened[1].request);
    ASSERT_TRUE(host->opened[2].request);
    // Follows from FLAG_CREDENTIALS on the record; the link in row 0 lacks that flag, and its
    // request was checked above to lack this one.
    EXPECT_TRUE(host->opened[2].request->flags & fileinfoextraclass::FLAG_SEND_CREDENTIALS);
    ASSERT_TRUE(host->opened[2].request->credentials);
    EXPECT_EQ(qs(host->opened[2].request->credentials->username), QStringLiteral("ann"));
    EXPECT_EQ(qs(host->opened[2].request->credentials->password), QStringLiteral("secret"));
    ASSERT_EQ(host->status.size(), 1u);
    EXPECT_EQ(host->status[0], QStringLiteral("Links of the kind \"ftp:\" are not opened."));
}

TEST_F(LinksController, OpeningInABrowserPicksThePanelOrTheUsersProgram)
{
    showLinks({{u"http://example.test/", u"/"},
               {u"mailto:ann@example.test", u"mailto:ann@example.test"},
               {u"javascript:void(0)", u"javascript:void(0)"}});
    host->engine = true;
    for (int row : {0, 1, 2}) {
        select(row);
        controller->ResultsPopupMenuOpenLinkInBrowserClick();
    }
    // Without the integrated browser, web and mail addresses both go to the user's program. The
    // javascript link reaches neither list and leaves the message checked next.
    EXPECT_EQ(host->external,
              QStringList({QStringLiteral("http://example.test/"), QStringLiteral("mailto:ann@example.test")}));
    EXPECT_EQ(host->status.back(), QStringLiteral("Links of the kind \"javascript:\" are not opened."));

    // From here on the same http link goes to the panel. The mail link is refused with a message
    // instead of falling back to the user's program.
    prg->iface->Flags5 |= interfaceclass::Flags5Bits::WB_CONTROLS;
    // Cleared so that the count below covers the second loop alone.
    host->status.clear();
    for (int row : {0, 1}) {
        select(row);
        controller->ResultsPopupMenuOpenLinkInBrowserClick();
    }
    EXPECT_EQ(host->browsed, QStringList{QStringLiteral("http://example.test/")});
    ASSERT_EQ(host->status.size(), 1u) << "the panel shows no mail address";
    EXPECT_EQ(host->status[0], QStringLiteral("Only http, https and file links open in the integrated browser."));
}

TEST_F(LinksController, CopyingPutsDecodedAddressesOnTheClipboard)
{
    // No list is attached yet, so there is nothing to copy and the command says so.
    controller->ResultsPopupCopyLinkToClipboardClick();
    ASSERT_EQ(host->status.size(), 1u);
    EXPECT_EQ(host->status[0], QStringLiteral("Couldn't copy any links."));
    EXPECT_EQ(host->statusKinds[0], 8u);

    showLinks({{u"http://example.test/a%20b+c", u"a"}, {u"http://example.test/&amp;d", u"d"}});
    // A tree view selects a single row by default, and selectAll would then not take both links.
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->selectAll();
    controller->ResultsPopupCopyLinkToClipboardClick();
    // Percent codes and HTML entities are decoded, "%20" to a blank and "&amp;" to "&", while "+"
    // stays as it is. The links are joined by a line break, with none after the last.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("http://example.test/a b+c\nhttp://example.test/&d"));
    // Still the one message from the failed copy: a successful copy adds none.
    EXPECT_EQ(host->status.size(), 1u);
}

TEST_F(LinksController, OnlyAnAbsoluteAddressIsOfferedInThePopup)
{
    EXPECT_EQ(controller->popupLink(), nullptr);
    // The second link has "[inline]" where an absolute address would be, so selecting it yields
    // null just as having no list does.
    showLinks({{u"http://example.test/", u"/"}, {u"[inline]", u"x"}});
    select(0);
    EXPECT_NE(controller->popupLink(), nullptr);
    select(1);
    EXPECT_EQ(controller->popupLink(), nullptr);
}

TEST_F(LinksController, ColumnOptionsAndTheInfoPanel)
{
    using B3 = interfaceclass::Flags3Bits;
    using B4 = interfaceclass::Flags4Bits;
    interfaceclass &i = *prg->iface;
    controller->setAllColumns(true);
    EXPECT_TRUE(i.Flags3 & B3::LINKS_CONTENT_TYPE_COLUMN);
    // The flag word is passed as a pointer to member, so one method can serve columns whose bits
    // lie in different words, such as Flags3 and Flags4.
    controller->toggleColumn(&interfaceclass::Flags4, B4::LINKS_BYTES_COLUMN);
    EXPECT_FALSE(i.Flags4 & B4::LINKS_BYTES_COLUMN);
    controller->setAllColumns(false);
    // Switching all columns off does not clear this bit. It even comes back after the toggle above
    // removed it, while the content type column goes.
    EXPECT_TRUE(i.Flags4 & B4::LINKS_BYTES_COLUMN);
    EXPECT_FALSE(i.Flags3 & B3::LINKS_CONTENT_TYPE_COLUMN);
    // One refresh for each of the three changes, and each asks for the link columns alone.
    EXPECT_EQ(host->views2, std::vector<unsigned>(3, Controller::V2_LINK_COLUMNS));
    // Copies the option bits to the check marks of the menu items: bytes is on and content type
    // off, as the last change left them.
    controller->LinksColumnsClick();
    EXPECT_TRUE(host->item("LinksColumnsBytes")->isChecked());
    EXPECT_FALSE(host->item("LinksColumnsContentType")->isChecked());

    // The starting state is read rather than assumed, so the test holds whichever way the panel is
    // set at first.
    const bool shown = i.Flags2V45 & interfaceclass::Flags2V45Bits::LINK_INFO_PANEL;
    controller->ViewLinkInfoPanelClick();
    EXPECT_EQ(host->checked["ViewLinkInfoPanel"], !shown);
    EXPECT_EQ(host->views, 1);
}

} // namespace
