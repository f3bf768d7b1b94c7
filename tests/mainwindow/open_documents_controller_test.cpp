// The Open Documents list's commands over a fake host, with no main window:
// the row commands follow the selection, and a click, Close and Save reach
// the selected row's document in the tab control that holds it.
#include <gtest/gtest.h>

#include <QFile>
#include <QHeaderView>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTreeView>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/edit/KyEditDocument.h"
#include "app/editor_classdefs.h"
#include "app/settings/KySettingsIO.h"
#include "controller_fixture.h"
#include "documents/KyDocuments.h"
#include "fake_window_host.h"
#include "mainwindow/controllers/KyOpenDocumentsController.h"
#include "results/KyResultsSmallModels.h"

namespace {

// Stands in for the main window: it keeps a real list, model and two tab bars, and writes down
// what the controller asks for instead of doing it. A "closed" document therefore stays open and
// in its row.
class FakeOpenDocumentsHost : public KyOpenDocumentsHost {
public:
    using Call = std::pair<std::string, fileinfoclass *>;
    FakeOpenDocumentsHost() { list.setModel(&model); }
    QTreeView *openedList() override { return &list; }
    fileinfoclass *currentDocument() override { return current; }
    // Looks through both tab bars and gives null for a null document or one that neither holds.
    QTabBar *tabControlOf(fileinfoclass *doc) override
    {
        for (QTabBar *tabs : {&first, &second})
            if (doc && fileinfoclass::getFileInfoClassIndex(tabs, doc) >= 0) return tabs;
        return nullptr;
    }
    void selectFromList(QTabBar *tabs, fileinfoclass *doc) override { record("select", tabs, doc); }
    void closeDocument(QTabBar *tabs, fileinfoclass *doc) override { record("close", tabs, doc); }
    void saveDocument(QTabBar *tabs, fileinfoclass *doc) override { record("save", tabs, doc); }
    void copyPath(fileinfoclass *doc) override { calls.emplace_back("copy", doc); }
    void focusEditor() override { ++focused; }
    void setItemEnabled(const char *name, bool on) override { enabled[name] = on; }
    bool isShuttingDown() const override { return shuttingDown; }

    // Besides noting the call, checks at that moment that the tab bar passed is the one holding
    // the document, so each recorded command is tested for both.
    void record(const char *what, QTabBar *tabs, fileinfoclass *doc)
    {
        calls.emplace_back(what, doc);
        EXPECT_EQ(tabs, tabControlOf(doc)) << what;
    }

    // Declared before the list that shows it, so the view is destroyed first.
    KyOpenedDocsModel model;
    QTreeView list;
    QTabBar first, second;
    fileinfoclass *current = nullptr;
    std::vector<Call> calls;
    std::map<std::string, bool> enabled;
    int focused = 0;
    bool shuttingDown = false;
};

class OpenDocumentsController : public ControllerTest<FakeOpenDocumentsHost, KyOpenDocumentsController> {
protected:
    void configure() override
    {
        KyDocuments::install();
        ASSERT_TRUE(dir.isValid());
        prg->vol.firstIdle = true;
    }
    // A document of a file in one of the fake's tab controls.
    fileinfoclass *open(const char *name, QTabBar &tabs)
    {
        // Takes the file's name and one of the two tab bars. The raw pointer is kept because
        // release() below hands the document to openDocuments, which holds it from then on.
        auto doc = documentOfFile(dir.filePath(QLatin1String(name)), "<p>x</p>\n");
        fileinfoclass *d = doc.get();
        prg->vol.openDocuments.add(doc.release());
        // The new tab's index goes straight to setTabDocument; without that link tabControlOf
        // could not find the document.
        fileinfoclass::setTabDocument(&tabs, tabs.addTab(QString()), d);
        return d;
    }
    // Selects the list's row of doc (none with null).
    void selectRow(fileinfoclass *doc)
    {
        // Clearing the selection leaves the current index where it was, so both are reset before a
        // row is chosen.
        host->list.clearSelection();
        host->list.setCurrentIndex(QModelIndex());
        for (int r = 0; r < host->model.rowCount(); ++r)
            if (host->model.document(r) == doc) host->list.setCurrentIndex(host->model.index(r, 0));
    }

    QTemporaryDir dir;
};

using C = KyOpenDocumentsController;

TEST_F(OpenDocumentsController, RowCommandsReachTheSelectedDocumentInItsTabControl)
{
    // The two documents sit in different tab bars, so a command that used the wrong one would be
    // caught in record().
    fileinfoclass *one = open("one.html", host->first);
    fileinfoclass *two = open("two.html", host->second);
    // Opening only adds to the program's documents; the list's rows are made by this refresh,
    // which also puts the focus back in the editor.
    controller->OpenedRefreshClick();
    ASSERT_EQ(host->model.rowCount(), 2);
    EXPECT_EQ(host->focused, 1);

    selectRow(two);
    EXPECT_EQ(controller->openedSelection(), two);
    // The order here is the order of the expected calls: select, save, copy, close.
    for (auto command : {&C::OpenedListViewClick, &C::OpenedSaveClick, &C::OpenedCopyPathClick, &C::OpenedCloseClick})
        (controller.get()->*command)();
    selectRow(one);
    controller->OpenedListViewClick();
    const std::vector<FakeOpenDocumentsHost::Call> expected = {
        {"select", two}, {"save", two}, {"copy", two}, {"close", two}, {"select", one}};
    EXPECT_EQ(host->calls, expected);

    // No row selected: the commands do nothing but copy (which reports it); nor a click while shutting down.
    host->calls.clear();
    selectRow(nullptr);
    for (auto command : {&C::OpenedListViewClick, &C::OpenedSaveClick, &C::OpenedCloseClick})
        (controller.get()->*command)();
    controller->OpenedCopyPathClick();
    selectRow(one);
    // A row is selected again first, so only the shutdown can be what stops the click.
    host->shuttingDown = true;
    controller->OpenedListViewClick();
    const std::vector<FakeOpenDocumentsHost::Call> copyOnly = {{"copy", nullptr}};
    EXPECT_EQ(host->calls, copyOnly);

    controller->OpenedAutoSizeClick();
    for (int c = 0; c < host->list.header()->count(); ++c)
        EXPECT_GT(host->list.columnWidth(c), 0) << c;
}

TEST_F(OpenDocumentsController, MenusFollowTheSelectionAndTheCurrentDocument)
{
    fileinfoclass *doc = open("page.html", host->first);
    controller->OpenedRefreshClick();
    struct Case {
        bool selected, readOnly;
        bool close, save;
    };
    // Without a selection everything is off. With one, Close and Copy Path are on, and Save as
    // well unless the document is read-only.
    const Case cases[] = {{false, false, false, false}, {true, false, true, true}, {true, true, true, false}};
    for (const Case &c : cases) {
        // Set before the popup, which is when the items are worked out.
        doc->editDocument->setReadOnly(c.readOnly);
        selectRow(c.selected ? doc : nullptr);
        controller->OpenDocsPopupPopup();
        EXPECT_EQ(host->enabled["OpenedClose"], c.close) << c.selected << c.readOnly;
        EXPECT_EQ(host->enabled["OpenedCopyPath"], c.close) << c.selected << c.readOnly;
        EXPECT_EQ(host->enabled["OpenedSave"], c.save) << c.selected << c.readOnly;
    }
    // Open File Location: only for a document with a location on disk.
    host->current = doc;
    controller->MainFileSubmenuPopup();
    EXPECT_TRUE(host->enabled["FileOpenFileLocation"]);
    // With no current document there is no location to open, so the item must go off again after
    // having been on.
    host->current = nullptr;
    controller->MainFileSubmenuPopup();
    EXPECT_FALSE(host->enabled["FileOpenFileLocation"]);
}

} // namespace
