/*
 * Runs the program's document and results-window code against a loaded engine, normally the stub.
 * SetUp loads the engine and looks up the stub's test hooks; load puts text in the document and
 * rows in the stub, then has the document read the messages back; buildPanel makes the widgets and
 * attaches the window to them. The window reaches the document, the edit view and the time through
 * hooks, while calls meant for the main window come back through gMainForm and the forwarder.
 * SetUp has to come first, since load and buildPanel both use the document it makes.
 */
#pragma once
// What the results tests share: the results stub engine (or the built
// engine) loaded into a program object, a document whose text and messages a test sets, and a
// results panel with the views named as the main window names them.
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include <dlfcn.h>
#include <memory>
#include <vector>

#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/editor_neighbours.h"
#include "app/engine/KyEngineBinding.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "documents/KyDocuments.h"
#include "documents/msginfoclass.h"
#include "documents_test_support.h"
#include "results/KyResultsWindow.h"
#include "scoped_answers.h"

// Rows cross into the stub library as a plain array, so the fields, their types and their order
// must match the StubRow declared there. The defaults let a test leave out the ID and the flag
// numbers. The text pointers need to last only until setRows returns, as the stub copies the
// strings.
struct StubRow {
    int32_t type;
    int64_t line;
    int32_t column;
    int32_t length;
    uint32_t flags;
    const char16_t *text;
    const char16_t *category;
    int32_t messageId = 0;
    int32_t flag1 = 0, flag2 = 0;
};

// The main window's part in the tests: marks, line colours and the views'
// reset go to the attached results window, as the main window wires them.
class ResultsForwarder : public KyMainWindowServices {
public:
    // Null until buildPanel runs; until then the calls below are dropped, so a document can be
    // loaded with no panel.
    KyResultsWindow *window = nullptr;
    void setStatusBarText(const char16_t *, unsigned) override {}
    void selectTab(QTabBar *, fileinfoclass *, unsigned, unsigned *) override {}
    void selectTabWithIndex(QTabBar *, int64_t, unsigned, unsigned *) override {}
    void clearResultsViews(fileinfoclass *d) override
    {
        if (window) window->clearViews(d);
    }
    void updateLineHighlighting(fileinfoclass *d) override
    {
        if (window) window->updateLineHighlighting(d);
    }
    void updateMessageBookmarks(fileinfoclass *d) override
    {
        if (window) window->updateMessageBookmarks(d);
    }
};

class ResultsFixture : public ::testing::Test {
protected:
    using SetRows = void (*)(const StubRow *, int64_t);
    using SetLines = void (*)(int, const char16_t *const *, int64_t);
    using Reset = void (*)();
    using Log = const char *(*)();

    void SetUp() override
    {
        documentsTestSetUp();
        program = std::make_unique<prgclass>(prg);
        doc = std::make_unique<fileinfoclass>();
        gMainForm = &forwarder;
        // With the built engine there are no stub hooks to look up. setRows, setLines and log stay
        // null, so load and stubLog must not be used then.
        if (realEngine) {
            ASSERT_EQ(program->vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0), 0);
            return;
        }
        const std::u16string dir = QStringLiteral(QV_STUB_ENGINES_DIR "/results").toStdU16String();
        ASSERT_EQ(program->vol.loadDLLFrom(dir, nullptr, 0), 0);
        void *module = program->vol.engineModule;
        setRows = reinterpret_cast<SetRows>(dlsym(module, "QVResultsStubSetRows"));
        setLines = reinterpret_cast<SetLines>(dlsym(module, "QVResultsStubSetLines"));
        log = reinterpret_cast<Log>(dlsym(module, "QVResultsStubLog"));
        // The stub's tables are globals of the library and can outlast one fixture if it stays
        // loaded, so each test starts by emptying them.
        reinterpret_cast<Reset>(dlsym(module, "QVResultsStubReset"))();
    }
    void TearDown() override
    {
        // Cut off first, so that nothing destroyed below can reach the forwarder through it. The
        // panel and the edit view go before the document they work on, and the program object goes
        // last.
        gMainForm = nullptr;
        window = nullptr;
        panel.reset();
        editView.reset();
        doc.reset();
        program.reset();
    }

    // The document's text (UTF-8, line ends kept) and messages, read by the document's own reader.
    void load(const QByteArray &text, const std::vector<StubRow> &rows)
    {
        doc->editDocument->setUtf8Text(text.constData(), size_t(text.size()), false);
        // The rows must be in the stub before update_msginfoarray reads the messages. The stub
        // gives out a new handle each time and answers from the same table for all of them.
        setRows(rows.data(), int64_t(rows.size()));
        doc->setHandle_ValResults(KyEngine::PMQGetNewHandle(2), 0);
        KyDocuments::update_msginfoarray(*doc);
    }

    // A results panel as the main window builds it, and the window attached to it.
    void buildPanel()
    {
        panel = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(panel.get());
        auto *pages = new QTabWidget(panel.get());
        pages->setObjectName(QStringLiteral("ResultsPageControl"));
        layout->addWidget(pages);
        auto addPage = [&](const char *sheet, const char *caption, const char *viewName) {
            auto *page = new QWidget();
            page->setObjectName(QString::fromLatin1(sheet));
            auto *l = new QVBoxLayout(page);
            if (viewName) {
                auto *v = new QTreeView(page);
                v->setObjectName(QString::fromLatin1(viewName));
                l->addWidget(v);
            }
            // addTab hands the page, made without a parent, to the tab widget, so it is deleted
            // along with the panel.
            pages->addTab(page, QString::fromLatin1(caption));
            return page;
        };
        QWidget *main = addPage("MessagesSheet", "Main ()", "ResultsListView");
        auto *placeholder = new QLabel(main);
        placeholder->setObjectName(QStringLiteral("MessagesPanel"));
        addPage("ErrorsSheet", "Errors ()", "ResultsErrorsListView");
        addPage("WarningsSheet", "Warnings ()", "ResultsWarningsListView");
        addPage("LineSheet", "Line", "ResultsLineListView");
        addPage("GroupedSheet", "Grouped ()", "ResultsTreeViewNew");
        addPage("AccessibilitySheet", "Access ()", "AccessibilityTreeView");
        addPage("StylesSheet", "CSS ()", "StyleMessagesTreeView");
        addPage("StructureSheet", "Structure", "TagCountListView");
        auto *memo = new QPlainTextEdit(panel.get());
        memo->setObjectName(QStringLiteral("ResultsMessageEdit"));
        layout->addWidget(memo);
        editView = std::make_unique<KyEditView>();
        editView->setEditDocument(doc->editDocument);
        KyResultsWindow::Hooks hooks;
        // These lambdas read the fixture's members at each call, so a test that moves tick on is
        // seen the next time the window asks.
        hooks.currentDocument = [this] { return doc.get(); };
        hooks.currentEditView = [this] { return editView.get(); };
        hooks.tick = [this] { return tick; };
        window = KyResultsWindow::attach(panel.get(), nullptr, hooks);
        forwarder.window = window;
    }
    QTreeView *view(const char *name) { return window->view(name); }
    QString memoText()
    {
        return panel->findChild<QPlainTextEdit *>(QStringLiteral("ResultsMessageEdit"))->toPlainText();
    }
    QString stubLog() { return QString::fromLatin1(log()); }

    bool realEngine = false; // the built engine in place of the results stub (set before SetUp)
    ScopedAnswers boxes;
    ResultsForwarder forwarder;
    std::unique_ptr<prgclass> program;
    std::unique_ptr<fileinfoclass> doc;
    std::unique_ptr<QWidget> panel;
    std::unique_ptr<KyEditView> editView;
    KyResultsWindow *window = nullptr;
    uint64_t tick = 100000;
    SetRows setRows = nullptr;
    SetLines setLines = nullptr;
    Log log = nullptr;
};
