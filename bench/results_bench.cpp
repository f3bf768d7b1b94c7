// The Results window's message list against a QStandardItemModel in the
// same QTreeView, on 100,000 messages served by the results stub engine and
// read by the document's own reader (untimed):
// - filling ResultsListView to its first paint;
// - sorting by Type, Line and Message, both directions, to the repaint;
// - the Grouped tree against a QStandardItemModel tree;
// - memory per message: the model's own bytes at rest, and the records';
// - placing marks and line colours for 100,000 messages, and one keystroke
//   in a document holding 10,001 marks.
// Medians of five; prints the ratios.  Runs on the platform Qt picks
// (QT_QPA_PLATFORM; offscreen when unset).
#include <QApplication>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <malloc.h>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/dialogs/KyMessageService.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/editor_neighbours.h"
#include "app/engine/KyEngineBinding.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "documents/KyDocuments.h"
#include "documents/msginfoclass.h"
#include "results/KyMessageListModel.h"
#include "results/KyResultsSort.h"
#include "results/KyResultsTreeModel.h"
#include "results/KyResultsWindow.h"

namespace {

// Handed to the stub engine as a raw array through a function found by name, so field order,
// widths and padding must match what the library expects; the compiler cannot check that. The text
// and category pointers are borrowed from strings that main keeps until it returns.
struct StubRow {
    int32_t type;
    int64_t line;
    int32_t column;
    int32_t length;
    uint32_t flags;
    const char16_t *text;
    const char16_t *category;
    int32_t messageId, flag1, flag2;
};

// The sizes (a smaller run: results_bench N).
int kMessages = 100000;
// Half of kMessages, a relation main keeps for a smaller run. Message lines are drawn from 1 to
// kLines and the document is built with that many lines, so every message points at a line that
// exists.
int kLines = 50000;
constexpr int kRuns = 5;

using Clock = std::chrono::steady_clock;
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// run returns its own milliseconds, which lets a lambda do its set-up before it starts the clock.
// What the fifth run leaves behind (a filled model, a tree, inserted text) is what the code after
// the call works on.
template <typename F>
double median(F &&run)
{
    std::vector<double> t;
    for (int i = 0; i < kRuns; ++i)
        t.push_back(run());
    std::sort(t.begin(), t.end());
    // kRuns is odd, so this is a measured value and not a mean: index 2 of the five sorted times.
    return t[kRuns / 2];
}

size_t heapInUse() { return mallinfo2().uordblks; }

// Ends a timed section. repaint() paints before it returns, where update() would merely queue the
// work; processEvents() then runs what the change had posted, so that it falls inside the
// measurement too.
void paint(QTreeView *v)
{
    v->viewport()->repaint();
    QCoreApplication::processEvents();
}

// The baseline: three items a row (texts, icon, a sort role holding the same keys).
QStandardItemModel *baselineList(fileinfoclass *doc)
{
    // Has no parent, and a view does not take ownership of its model, so the caller must delete
    // it.
    auto *m = new QStandardItemModel(0, 3);
    m->setHorizontalHeaderLabels({"Type", "Line", "Message"});
    // Sorting compares the keys stored under this role, not the displayed text.
    m->setSortRole(Qt::UserRole + 1);
    for (uint64_t i = 0; i < doc->messages->size(); ++i) {
        const msginfoclass *r = doc->messages->at(i);
        if (!r->onMainPage) continue;
        const QString type = QString::fromUtf16(r->typeName.c_str(), qsizetype(r->typeName.length()));
        const QString line = QString::fromUtf16(r->lineText.c_str(), qsizetype(r->lineText.length()));
        const QString text = QString::fromUtf16(r->text.c_str(), qsizetype(r->text.length()));
        auto *a = new QStandardItem(KyResultsIcons::severity(r->imageIndex), type);
        a->setData(KyResultsSort::typeRank(r->typeName.c_str(), r->typeName.length()), Qt::UserRole + 1);
        auto *b = new QStandardItem(line);
        b->setData(qlonglong(KyResultsSort::lineKey(r->lineText.c_str(), r->lineText.length())), Qt::UserRole + 1);
        auto *c = new QStandardItem(text);
        // Lower-cased once here, so the sort ignores case without converting both texts at every
        // comparison.
        c->setData(text.toLower(), Qt::UserRole + 1);
        m->appendRow({a, b, c});
    }
    return m;
}

// Works in two passes: a root row per category, entered in a map under its folded name, then each
// message hung under the root its own folded category finds. The caller owns the returned model.
QStandardItemModel *baselineTree(fileinfoclass *doc)
{
    auto *m = new QStandardItemModel();
    std::unordered_map<std::u16string, QStandardItem *> roots;
    for (uint64_t c = 0; c < doc->messageCategories->size(); ++c) {
        const auto *e = doc->messageCategories->at(c);
        auto *root = new QStandardItem(QString::fromUtf16(e->getStringOption_NoNull(0)));
        // Should two categories fold to the same key, both root rows stay, but the later one
        // receives the messages.
        roots[KyResultsSort::fold(e->c_str(), e->length())] = root;
        m->appendRow(root);
    }
    for (uint64_t i = 0; i < doc->messages->size(); ++i) {
        const msginfoclass *r = doc->messages->at(i);
        // Left out of the tree: messages without a category and those with either of the two
        // lowest flag bits. Flags 0x5 are skipped (0x5 & 3 is 1), 0x4 are kept.
        if (r->category.isEmpty() || (r->flags & 3)) continue;
        const auto it = roots.find(KyResultsSort::fold(r->category.c_str(), r->category.length()));
        if (it == roots.end()) continue;
        // Escaping turns "<p>" in a message into "&lt;p&gt;"; its cost is part of the timed build.
        it->second->appendRow(
            new QStandardItem(KyResultsTreeModel::square(r->imageIndex, false) +
                              QString::fromUtf16(r->text.c_str(), qsizetype(r->text.length())).toHtmlEscaped()));
    }
    return m;
}

struct Forwarder : KyMainWindowServices {
    KyResultsWindow *window = nullptr;
    void setStatusBarText(const char16_t *, unsigned) override {}
    void selectTab(QTabBar *, fileinfoclass *, unsigned, unsigned *) override {}
    void selectTabWithIndex(QTabBar *, int64_t, unsigned, unsigned *) override {}
};

} // namespace

int main(int argc, char **argv)
{
    // Must come before the QApplication, which chooses its platform plugin while it is
    // constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // An argument below 1000, or one that is no number (atoi gives 0), becomes 1000 messages and
    // 500 lines.
    if (argc > 1) kMessages = std::max(1000, atoi(argv[1])), kLines = kMessages / 2;
    // Unbuffered, so finished figures show at once even through a pipe; it has to precede the
    // first output.
    setvbuf(stdout, nullptr, _IONBF, 0);
    KyDocuments::install();
    // The once-per-run box about too many marks is answered, not shown.
    KyMessageService::setPresenter(std::make_shared<KyScriptedAnswers>());
    auto *program = new prgclass(prg);
    program->iface->Flags2V45 |= interfaceclass::Flags2V45Bits::GROUPED_ON_MAIN |
                                 interfaceclass::Flags2V45Bits::CSS_ON_MAIN |
                                 interfaceclass::Flags2V45Bits::ACCESSIBILITY_ON_MAIN; // every message on the Main page
    program->config->Flags40 |= prgconfigclass::Flags40Bits::LINE_HIGHLIGHTING |
                                prgconfigclass::Flags40Bits::HIGHLIGHT_ERROR_LINES |
                                prgconfigclass::Flags40Bits::HIGHLIGHT_WARNING_LINES |
                                prgconfigclass::Flags40Bits::HIGHLIGHT_MESSAGE_LINES;
    // Any result but 0 counts as failure. The lookup below needs the module handle this call
    // leaves in engineModule.
    if (program->vol.loadDLLFrom(QStringLiteral(QV_STUB_ENGINE_DIR).toStdU16String(), nullptr, 0) != 0) {
        std::fprintf(stderr, "results_bench: the stub engine did not load\n");
        return 1;
    }
    auto setRows = reinterpret_cast<void (*)(const StubRow *, int64_t)>(
        dlsym(program->vol.engineModule, "QVResultsStubSetRows"));

    // 100,000 messages: mixed types, lines 1-50,000, 40-160 characters with non-ASCII, 40 categories.
    std::mt19937 rng(42);
    // Sized once and not resized afterwards, because the rows store c_str() pointers into these
    // strings. The fixed seed above gives every run the same messages.
    std::vector<std::u16string> texts(kMessages), cats(40);
    // The digit keeps the 40 names distinct once the letters run out: 0 gives "Category A0", 25
    // "Category Z0", 26 "Category A1" and 39 "Category N1".
    for (int c = 0; c < 40; ++c)
        cats[size_t(c)] = u"Category " + std::u16string(1, char16_t(u'A' + c % 26)) + char16_t(u'0' + c / 26);
    std::vector<StubRow> rows(kMessages);
    for (int i = 0; i < kMessages; ++i) {
        std::u16string &t = texts[size_t(i)];
        const int len = 40 + int(rng() % 121);
        // A text of 40 characters gets its two-byte letter at 5, 22 and 39 and its three-byte one
        // at 7 and 30 (sizes in UTF-8); those positions draw nothing from rng.
        for (int k = 0; k < len; ++k)
            t += (k % 17 == 5) ? u'\u00e9' : (k % 23 == 7) ? u'\u4e2d' : char16_t(u'a' + rng() % 26);
        // About a quarter of the messages each: 0 has a category and no flags, 1 and 2 have a
        // category and flag 0x1 or 0x2, 3 has an empty category.
        const int kind = int(rng() % 4);
        // Elements of a braced list are evaluated left to right, so the random draws keep their
        // order whatever the compiler. Reordering the fields changes the generated data.
        rows[size_t(i)] = {1 + int(rng() % 4),
                           1 + int64_t(rng() % kLines),
                           1 + int(rng() % 20),
                           3,
                           kind == 1   ? 0x1u
                           : kind == 2 ? 0x2u
                                       : 0u,
                           t.c_str(),
                           kind == 3 ? u"" : cats[size_t(rng() % 40)].c_str(),
                           0,
                           0,
                           0};
    }
    setRows(rows.data(), kMessages);
    fileinfoclass doc;
    {
        // The block releases this source text before the heap is first read below.
        std::string text;
        for (int i = 0; i < kLines; ++i)
            text += "<p class=\"x\">some line of text with \xc3\xa9 and more</p>\n";
        doc.editDocument->setUtf8Text(text.data(), text.size(), false);
    }
    doc.setHandle_ValResults(KyEngine::PMQGetNewHandle(2), 0);
    // Read after the document and its results handle are in place, so that the difference counts
    // what reading the records adds.
    const size_t heapBeforeRecords = heapInUse();
    KyDocuments::update_msginfoarray(doc);
    const size_t recordBytes = heapInUse() - heapBeforeRecords;
    std::printf("read %llu records\n", (unsigned long long)doc.messages->size());

    QWidget panel;
    auto *layout = new QVBoxLayout(&panel);
    auto *pages = new QTabWidget(&panel);
    pages->setObjectName("ResultsPageControl");
    layout->addWidget(pages);
    auto *list = new QTreeView();
    // attach() receives the panel and no view, so the object names set here are what tells the
    // views apart; they must be set before that call.
    list->setObjectName("ResultsListView");
    auto *tree = new QTreeView();
    tree->setObjectName("ResultsTreeViewNew");
    pages->addTab(list, "Main ()");
    pages->addTab(tree, "Grouped ()");
    auto *base = new QTreeView(&panel);
    // Spares the view from measuring every row, which would otherwise weigh on the baseline's
    // time.
    base->setUniformRowHeights(true);
    base->setRootIsDecorated(false);
    layout->addWidget(base);
    panel.resize(1000, 700);
    panel.show();
    QCoreApplication::processEvents();
    KyResultsWindow::Hooks hooks;
    // Hands out the address of a local: doc is declared before panel and is therefore destroyed
    // after it.
    hooks.currentDocument = [&] { return &doc; };
    KyResultsWindow *window = KyResultsWindow::attach(&panel, nullptr, hooks);
    auto *model = qobject_cast<KyMessageListModel *>(list->model());

    // Fill to the first paint.
    const double oursFill = median([&] {
        // Untimed, so that each run fills an empty model.
        model->clear();
        const auto t0 = Clock::now();
        model->fill(&doc);
        paint(list);
        return ms(Clock::now() - t0);
    });
    // Capacity and not size, so reserved but unused room counts as well; a vector without spare
    // room comes to 4 bytes a row.
    const size_t modelBytes = model->rows().capacity() * sizeof(uint32_t);
    const size_t rowsShown = model->rows().size();
    size_t baselineBytes = 0;
    const double baseFill = median([&] {
        // Drops the model of the run before, untimed; in the first run this deletes a null
        // pointer, which does nothing. The heap is read afterwards, so the difference covers one
        // model and what the view keeps for it.
        delete base->model();
        base->setModel(nullptr);
        const size_t h0 = heapInUse();
        const auto t0 = Clock::now();
        QStandardItemModel *m = baselineList(&doc);
        base->setModel(m);
        paint(base);
        const double t = ms(Clock::now() - t0);
        baselineBytes = heapInUse() - h0;
        return t;
    });
    std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));
    std::printf("%zu rows shown of %d messages\n", rowsShown, kMessages);
    // The ratio is baseline over ours: 200 ms against 50 ms prints 4.0x, and a figure below 1
    // means ours is slower.
    std::printf("fill to first paint: ours %.1f ms, baseline %.1f ms, ratio %.1fx\n", oursFill, baseFill,
                baseFill / oursFill);

    auto *baseModel = qobject_cast<QStandardItemModel *>(base->model());
    // word is the order as sortBy() takes it, column and order the same sort for the baseline; the
    // two must agree in each entry. Within a pair the words differ in bit 0 alone, set for
    // ascending: 0x15 and 0x14.
    const struct {
        const char *name;
        int32_t word;
        int column;
        Qt::SortOrder order;
    } sorts[] = {{"Type asc", 0x7, 0, Qt::AscendingOrder},     {"Type desc", 0x6, 0, Qt::DescendingOrder},
                 {"Line asc", 0xD, 1, Qt::AscendingOrder},     {"Line desc", 0xC, 1, Qt::DescendingOrder},
                 {"Message asc", 0x15, 2, Qt::AscendingOrder}, {"Message desc", 0x14, 2, Qt::DescendingOrder}};
    for (const auto &s : sorts) {
        const double ours = median([&] {
            // Refilled outside the clock, so that the sort does not start from rows the previous
            // run has already sorted.
            model->fill(&doc);
            const auto t0 = Clock::now();
            model->sortBy(s.word);
            paint(list);
            return ms(Clock::now() - t0);
        });
        const double theirs = median([&] {
            // The next column round, so never the one about to be timed: Type (0) is preceded by
            // Line (1), Message (2) by Type (0).
            baseModel->sort((s.column + 1) % 3, Qt::AscendingOrder); // untimed: another order first
            const auto t0 = Clock::now();
            baseModel->sort(s.column, s.order);
            paint(base);
            return ms(Clock::now() - t0);
        });
        std::printf("sort %-12s: ours %.1f ms, baseline %.1f ms, ratio %.1fx\n", s.name, ours, theirs, theirs / ours);
    }
    std::printf("memory per row: model %.2f bytes (baseline %.1f bytes); records %.1f bytes per message\n",
                double(modelBytes) / double(rowsShown), double(baselineBytes) / double(rowsShown),
                double(recordBytes) / kMessages);

    // The Grouped tree.
    auto *treeModel = qobject_cast<KyResultsTreeModel *>(tree->model());
    // The tree has to be on the visible page before it is timed, since repaint() does nothing for
    // a hidden widget; the page change itself stays untimed.
    pages->setCurrentIndex(1);
    QCoreApplication::processEvents();
    const double oursTree = median([&] {
        treeModel->clear();
        const auto t0 = Clock::now();
        treeModel->fill(&doc, false);
        // Timed on both sides: opening the categories makes the view lay out the message rows, not
        // just the roots.
        tree->expandAll();
        paint(tree);
        return ms(Clock::now() - t0);
    });
    // Created after the list timings, so that it takes no part in the panel's layout while they
    // run.
    auto *baseTree = new QTreeView(&panel);
    layout->addWidget(baseTree);
    baseTree->show();
    const double theirTree = median([&] {
        delete baseTree->model();
        baseTree->setModel(nullptr);
        const auto t0 = Clock::now();
        baseTree->setModel(baselineTree(&doc));
        baseTree->expandAll();
        paint(baseTree);
        return ms(Clock::now() - t0);
    });
    std::printf("grouped tree to first paint: ours %.1f ms, baseline %.1f ms, ratio %.1fx\n", oursTree, theirTree,
                theirTree / oursTree);

    // Marks and line colours, then one keystroke among 10,001 marks.
    Forwarder forwarder;
    forwarder.window = window;
    // Nothing is reset between the runs, so the second to fifth start from what the run before
    // left in the document.
    const double marks = median([&] {
        const auto t0 = Clock::now();
        window->updateMessageBookmarks(&doc);
        return ms(Clock::now() - t0);
    });
    KyEditView &editor = doc.editDocument->editor();
    const double keystroke = median([&] {
        const auto t0 = Clock::now();
        // Byte 10 lies in the first line, on the x of class="x", so marks on later lines come
        // after the insertion. The five runs leave class="xxxxxx". This is a direct editor
        // message, not a key event, and no repaint is forced inside the clock.
        editor.SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, 10UL, "x");
        return ms(Clock::now() - t0);
    });
    std::printf("marks and line colours for %d messages: %.1f ms (%lld marks)\n", kMessages, marks,
                (long long)doc.editDocument->messageMarkCount());
    std::printf("one keystroke with %lld marks after it: %.3f ms\n", (long long)doc.editDocument->messageMarkCount(),
                keystroke);
    // The views let go of the document while it still exists. The two baseline models have no
    // parent, so they are deleted by hand; the views themselves go with the panel.
    window->clearViews(&doc);
    delete base->model();
    delete baseTree->model();
    return 0;
}
