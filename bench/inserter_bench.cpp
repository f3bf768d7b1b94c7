// Inserters in one run, each figure the best of a few runs next to its
// baseline, printed as ratios:
//   the shipped CSS file: loadArray and filling its toolbar   vs QXmlStreamReader
//     collecting the same attributes and building the same menu tree
//   View > CSS to the toolbar's first paint
//   an update(0x2) pass with all five toolbars built          (allocations counted)
//   enclosing a three-line selection near the end of a 50 MB document with a
//   per-line item                                              vs beginUndoAction,
//     the same inserts and endUndoAction; and the same edit on a 20 KB document
//   a Scintilla message through the program's own SendScintilla
//     (app/edit/KySciCounts.h)                                 vs the library's
//     definition called directly
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QXmlStreamReader>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "app/InserterClass.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/edit/KySciCounts.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "base/strings/ErrorStore2.h"
#include "editor/inserters/InserterToolbars.h"
#include "editor/inserters/KyInsertHTMLText.h"
#include "editor/inserters/KyInserterHost.h"

// Every allocation of the process is counted, so that a pass can show it makes none.
static std::atomic<uint64_t> gAllocations{0};
// Replaces the global allocator for the whole program, Qt and the inserters linked into it
// included. Relaxed order is enough because the counter guards no other data: toolbars() only
// takes the difference of two readings.
void *operator new(size_t n)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be mistaken here for running out of memory, so a
    // zero-sized request asks for one byte.
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Both forms must hand back to free() what the operator above took from malloc(); the sized form
// is there because compilers may call it instead of the plain one.
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }

namespace {

using Sci = QsciScintillaBase;
constexpr int kRuns = 5;
// Our edit takes well under a millisecond, where a loaded machine's noise is
// as large as the figure: the best of many runs.
constexpr int kEditRuns = 51;
constexpr size_t kBigSize = 50u * 1024 * 1024;
constexpr size_t kSmallSize = 20u * 1024;

// Every goal line starts with its verdict; scripts/bench collects the missed ones.
const char *missed(bool yes) { return yes ? "MISSED: " : "MET: "; }

// Milliseconds of the fastest run. The minimum is kept because load on the machine only ever adds
// time, so an average would carry the noise along. The starting 1e18 is larger than any real time
// and is what comes back if runs is 0.
double bestMs(const std::function<void()> &f, int runs = kRuns)
{
    double best = 1e18;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
    }
    return best;
}

// What the inserter code sees of the program while it is benchmarked, reached through
// gInserterHost. The two pointers are borrowed: main() fills them in before it publishes the host,
// and this class deletes neither.
class BenchHost : public KyInserterHost {
public:
    QMainWindow *window() override { return win; }
    KyEditView *activeEditView() override { return view; }
    // Reports that there is a tab control but no current document; callers may pass null when they
    // do not want the flag.
    fileinfoclass *currentDocument(bool *hasTabControl) override
    {
        if (hasTabControl) *hasTabControl = true;
        return nullptr;
    }
    // Answers 0 at once without showing anything, so no message box can halt an unattended run.
    int displayMessage(const char16_t *, const char16_t *, unsigned, const char16_t *) override { return 0; }
    void setStatusBarText(const char16_t *, unsigned) override {}
    QMainWindow *win = nullptr;
    KyEditView *view = nullptr;
};

QString cssFile() { return QStringLiteral(QV_SOURCE_DATA_DIR "/inserters/cssinsertercfg.txt"); }

// The baseline: the same attributes read by QXmlStreamReader into the same
// tree of tool buttons, menus and actions.
struct PlainItem {
    QString menu, submenu, caption, inserttext, endtext, hint, shifttext;
    int flags = 0;
};

// Parses everything into items first and builds the buttons and menus afterwards. The bar must
// come in empty, since menus already on it are looked up by title and reused.
void plainLoadAndFill(QToolBar *bar, const QByteArray &bytes)
{
    std::vector<PlainItem> items;
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        // A parse error also makes atEnd() true, so a damaged file ends the loop and the items
        // read up to there are still built.
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("tag")) continue;
        const QXmlStreamAttributes a = xml.attributes();
        PlainItem it;
        it.menu = a.value(QLatin1String("menu")).toString();
        it.submenu = a.value(QLatin1String("submenu")).toString();
        it.caption = a.value(QLatin1String("caption")).toString();
        it.inserttext = a.value(QLatin1String("inserttext")).toString();
        it.endtext = a.value(QLatin1String("endtext")).toString();
        it.hint = a.value(QLatin1String("hint")).toString();
        it.shifttext = a.value(QLatin1String("shifttext")).toString();
        it.flags = a.value(QLatin1String("flags")).toInt();
        items.push_back(std::move(it));
    }
    QMenu *previous = nullptr;
    QString prevMenu, prevSubmenu;
    for (const PlainItem &it : items) {
        QMenu *container = nullptr;
        // Neighbouring items of the same menu and submenu go straight into the previous container.
        // An item without a submenu takes the lookup below each time, even when its menu is
        // unchanged.
        if (previous && !it.submenu.isEmpty() && it.menu == prevMenu && it.submenu == prevSubmenu) {
            container = previous;
        } else {
            // At most one button matches, as a new one is made only when no title is equal; that
            // is why the loop needs no break.
            for (QToolButton *b : bar->findChildren<QToolButton *>(QString(), Qt::FindDirectChildrenOnly))
                if (b->menu() && b->menu()->title() == it.menu) container = b->menu();
            if (!container) {
                container = new QMenu(it.menu, bar);
                auto *button = new QToolButton(bar);
                button->setText(it.menu);
                button->setMenu(container);
                button->setPopupMode(QToolButton::InstantPopup);
                button->setMinimumWidth(17);
                bar->addWidget(button);
            }
            if (!it.submenu.isEmpty()) {
                QMenu *sub = nullptr;
                // Submenus are matched by their text within this one menu, so the same submenu
                // name under two different menus gives two separate submenus.
                for (QAction *a : container->actions())
                    if (a->menu() && a->text() == it.submenu) sub = a->menu();
                if (!sub) sub = container->addMenu(it.submenu);
                container = sub;
            }
        }
        previous = container;
        prevMenu = it.menu;
        prevSubmenu = it.submenu;
        // Qt reads a single & in an action's text as a mnemonic mark, so it is doubled to show as
        // itself: "B&I" becomes "B&&I".
        auto *a = new QAction(QString(it.caption).replace(QLatin1Char('&'), QLatin1String("&&")), container);
        // The slot does nothing; it only adds the cost of one connection per item to the timed
        // work.
        QObject::connect(a, &QAction::triggered, a, [] {});
        container->addAction(a);
    }
}

// Each run has to begin with a bare bar: plainLoadAndFill() would otherwise find the buttons of
// the run before and skip the creation that is being timed.
void emptyBar(QToolBar *bar)
{
    bar->clear();
    qDeleteAll(bar->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    qDeleteAll(bar->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly));
}

void loadAndFill(QMainWindow &win)
{
    QFile f(cssFile());
    // Without the file the comparison is dropped before a toolbar is made, and main() goes on with
    // the other measurements.
    if (!f.open(QIODevice::ReadOnly)) {
        std::printf("no CSS inserter file at %s\n", cssFile().toLocal8Bit().constData());
        return;
    }
    // The baseline parses these bytes from memory, read once outside the timing, while loadArray()
    // is given just the path, so any file access it makes counts towards our time.
    const QByteArray bytes = f.readAll();
    const StrStore path(cssFile());
    auto *bar = new QToolBar(&win);
    win.addToolBar(bar);
    int entries = 0;
    // The two sides take turns, so that a change in the machine's load
    // reaches both bests alike (a few milliseconds each: many runs).
    constexpr int kLoadRuns = 25;
    double ours = 1e18, plain = 1e18;
    const auto oursRun = [&] {
        // The array belongs to this lambda, which deletes it on each run. If none comes back the
        // count is 0 and the delete does nothing. Emptying the bar is inside the time here and in
        // the baseline alike.
        ticlass::Array *items = nullptr;
        ErrorStore2 error;
        ticlass::loadArray(&items, path.c_str(), &error);
        KyInserters::ConstructMenu2(bar, items);
        entries = int(items ? items->size() : 0);
        emptyBar(bar);
        delete items;
    };
    const auto plainRun = [&] {
        plainLoadAndFill(bar, bytes);
        emptyBar(bar);
    };
    for (int run = 0; run < kLoadRuns; ++run) {
        // One run per call, so that the turns alternate; the best over all turns is kept out here
        // instead of inside bestMs().
        ours = std::min(ours, bestMs(oursRun, 1));
        plain = std::min(plain, bestMs(plainRun, 1));
    }
    // The test is strict: 3.00 ms against 2.00 ms gives exactly 1.50 and is still MET.
    std::printf("%sCSS file (%d items, %lld bytes): loadArray + toolbar %.2f ms  QXmlStreamReader + QMenu %.2f ms  "
                "ratio %.2f  (goal <= 1.5)\n",
                missed(ours / plain > 1.5), entries, (long long)bytes.size(), ours, plain, ours / plain);
    delete bar;
}

// Notes that a paint event has reached the watched widget. Returning false passes the event on, so
// the widget still paints itself; the flag is up before that happens, but the waiting loop looks
// at it only once processEvents() has returned, so the painting is part of the time.
class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint) painted = true;
        return false;
    }
};

// Works on the global prg, so the prgclass object must exist, and on gInserterHost being set. The
// bars and config paths are assigned to all the inserters first, then the CSS one is timed alone,
// and last the repeated update with every kind switched on.
void toolbars(QMainWindow &win)
{
    // The five toolbars, empty and hidden, as the window makes them.
    InserterClass::List &list = prg->vol.inserters;
    for (uint64_t i = 0; i < list.size(); ++i) {
        InserterClass *ins = list.at(i);
        auto *bar = new QToolBar(&win);
        bar->setObjectName(QString::fromUtf16(ins->toolbarName.c_str()));
        win.addToolBar(bar);
        bar->hide();
        ins->toolbar = bar;
        ins->configFile = StrStore(QStringLiteral(QV_SOURCE_DATA_DIR "/inserters/") +
                                   QString::fromUtf16(ins->defaultFileName()));
    }
    InserterClass *css = InserterClass::at(&list, InserterClass::KIND_CSS, InserterClass::AT_BY_KIND);
    prg->iface->TextInserterFlags = 0;
    double firstPaint = 1e18;
    for (int run = 0; run < kRuns; ++run) {
        PaintWatch watch;
        css->toolbar->installEventFilter(&watch);
        QElapsedTimer t;
        t.start();
        KyInserters::setVisibility(InserterClass::KIND_CSS, true); // View > CSS
        // Gives up after 5 s if no paint arrives, which leaves a figure of about 5000 ms for that
        // run. It shows in the output only when no other run was faster.
        while (!watch.painted && t.elapsed() < 5000)
            QApplication::processEvents();
        firstPaint = std::min(firstPaint, double(t.nsecsElapsed()) / 1e6);
        css->toolbar->removeEventFilter(&watch);
        // The clock has been read by now, so hiding the bar and the DESTROY update that prepares
        // the next run are not in the figure.
        KyInserters::setVisibility(InserterClass::KIND_CSS, false);
        KyInserters::update2(*css, InserterClass::DESTROY);
    }
    std::printf("View > CSS to first paint: %.2f ms\n", firstPaint);

    prg->iface->TextInserterFlags = InserterClass::KIND_ALL;
    KyInserters::update(&list, InserterClass::UPDATE_SHOW);
    QApplication::processEvents();
    constexpr int kPasses = 10000;
    // One more pass after the events have been handled and before the counter is read, so work
    // left over from showing the bars is not charged to the measured passes.
    KyInserters::update(&list, InserterClass::UPDATE_SHOW);
    const uint64_t before = gAllocations.load();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kPasses; ++i)
        KyInserters::update(&list, InserterClass::UPDATE_SHOW);
    // Nanoseconds to microseconds, then per pass: 30 ms for the 10000 passes is 3 us each.
    const double perPassUs = double(t.nsecsElapsed()) / 1e3 / kPasses;
    const uint64_t allocations = gAllocations.load() - before;
    // The verdict uses the total, not the rounded figure: a single allocation in 10000 passes
    // prints as 0.00 a pass and is still MISSED.
    std::printf("%supdate(0x2) with all five built: %.3f us a pass, %.2f allocations a pass  (goal: none, < 5 us)\n",
                missed(allocations != 0 || perPassUs >= 5), perPassUs, double(allocations) / kPasses);
}

// The generator starts from a fixed seed and unsigned arithmetic wraps, so equal sizes give
// identical text. The result runs over size by less than 80 bytes, a last line of up to 51 and the
// 29 of the ending, which the reserved 256 cover. The ending must stay in step with
// selectThreeLines().
std::string makeHtml(size_t size)
{
    std::string s = "<!DOCTYPE html>\n<html><body>\n";
    s.reserve(size + 256);
    unsigned x = 12345;
    while (s.size() < size) {
        x = x * 1103515245 + 12345;
        s += (x >> 16) % 3 ? "<p>the quick brown fox jumps over the lazy dog</p>\n" : "<td>caf\xC3\xA9 cell</td>\n";
    }
    s += "one\ntwo\nthree\n</body></html>\n";
    return s;
}

// Selects the three lines "one", "two" and "three" near the end.
void selectThreeLines(KyEditView &view, size_t length)
{
    // Scintilla positions are bytes, so length must be the byte length of the text from
    // makeHtml(). The ending is 29 bytes and the selection 13: it runs from length - 29 to length
    // - 16 and leaves out the newline after "three".
    const long start = long(length) - long(std::strlen("one\ntwo\nthree\n</body></html>\n"));
    view.SendScintilla(Sci::SCI_SETSEL, (unsigned long)start, start + long(std::strlen("one\ntwo\nthree")));
}

struct EncloseFigures {
    double ours = 0, plain = 0;
    bool sameText = false;
};

// Times the same edit both ways on one loaded text. Each edit must be a single undo step, because
// one undo() has to bring back the exact text and length on which the next selection is computed.
EncloseFigures enclose(KyEditDocument &doc, KyEditView &view, size_t size)
{
    const std::string text = makeHtml(size);
    ticlass item;
    // extrasMade() comes first because the next line goes through item.extras directly.
    item.extrasMade().prependeachline = StrStore(u"<li>");
    item.extras->appendeachline = StrStore(u"</li>");
    // The tags carry \r where the baseline inserts \n, so the texts compare equal only if ours
    // reaches the document as \n.
    const QString start = QStringLiteral("<ul>\r"), end = QStringLiteral("\r</ul>");
    EncloseFigures f;
    QByteArray oursText, plainText;
    double oursEdit = 1e18, plainEdit = 1e18;
    // One load: each edit is undone (untimed), so the runs see the same text
    // and the line indexes Scintilla builds after a load are not timed.
    doc.setUtf8Text(text.data(), text.size(), false);
    selectThreeLines(view, text.size());
    view.selectedText(); // the line indexes, once
    for (int i = 0; i < kEditRuns; ++i) {
        selectThreeLines(view, text.size());
        QElapsedTimer t;
        t.start();
        KyInsertHTMLTextEx_View(&view, start, end, &item, 0);
        oursEdit = std::min(oursEdit, double(t.nsecsElapsed()) / 1e6);
        // Taken after the clock was read and before the undo. The enclosed block and the ending
        // make 67 bytes, so 80 cover the whole change and a little of the text before it.
        if (i == 0) oursText = doc.utf8Text().right(80);
        view.undo();
    }
    for (int i = 0; i < kEditRuns; ++i) {
        selectThreeLines(view, text.size());
        QElapsedTimer t;
        t.start();
        view.beginUndoAction();
        // Deletes the selection and leaves the caret at its start; each SCI_ADDTEXT then inserts
        // at the caret and moves it past the new text, so the pieces line up in order.
        view.SendScintilla(Sci::SCI_REPLACESEL, 0UL, "");
        static const char *pieces[] = {"<ul>",           "\n", "<li>one</li>", "\n", "<li>two</li>", "\n",
                                       "<li>three</li>", "\n", "</ul>"};
        for (const char *p : pieces)
            view.SendScintilla(Sci::SCI_ADDTEXT, (unsigned long)std::strlen(p), p);
        view.endUndoAction();
        plainEdit = std::min(plainEdit, double(t.nsecsElapsed()) / 1e6);
        if (i == 0) plainText = doc.utf8Text().right(80);
        view.undo();
    }
    f.ours = oursEdit;
    f.plain = plainEdit;
    f.sameText = oursText == plainText;
    return f;
}

void enclosing(KyEditDocument &doc, KyEditView &view)
{
    const EncloseFigures big = enclose(doc, view, kBigSize);
    const EncloseFigures small = enclose(doc, view, kSmallSize);
    // A different text is a miss however fast the edit was.
    std::printf("%senclosing three lines, 50 MB: ours %.3f ms  undo-action inserts %.3f ms  ratio %.2f  same text %s"
                "  (goal <= 1.5)\n",
                missed(big.ours / big.plain > 1.5 || !big.sameText), big.ours, big.plain, big.ours / big.plain,
                big.sameText ? "yes" : "NO");
    std::printf("enclosing three lines, 20 KB: ours %.3f ms  undo-action inserts %.3f ms  same text %s\n", small.ours,
                small.plain, small.sameText ? "yes" : "NO");
    // Compares our own edit at both sizes, to show whether its cost grows with the document: 0.11
    // ms against 0.10 ms is 1.10 and MET.
    std::printf("%s50 MB over 20 KB: %.2f  (goal <= 1.2)\n", missed(big.ours / small.ours > 1.2),
                big.ours / small.ours);
}

// Every message the program sends passes its own SendScintilla.
void forwarding(KyEditView &view)
{
    constexpr int kMessages = 2000000;
    double ours = 1e18, library = 1e18;
    // Collects the results of both loops and is used in the printf below, so the calls cannot be
    // dropped as unused; either outcome there prints nothing.
    long sink = 0;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < kMessages; ++i)
            sink += view.SendScintilla(Sci::SCI_GETCURRENTPOS);
        ours = std::min(ours, double(t.nsecsElapsed()) / kMessages);
        t.restart();
        for (int i = 0; i < kMessages; ++i)
            sink += KySciCounts::sendToLibrary(view, Sci::SCI_GETCURRENTPOS, 0, 0);
        library = std::min(library, double(t.nsecsElapsed()) / kMessages);
    }
    std::printf("a message through the program's SendScintilla: %.1f ns, the library's own %.1f ns (%+.1f ns)%s\n",
                ours, library, ours - library, sink == -1 ? "" : "");
}

} // namespace

int main(int argc, char **argv)
{
    // Must be set before QApplication is constructed, which is when Qt picks its platform; it
    // replaces any value from the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    prgclass program(prg);
    program.vol.configHandle = 1; // no engine: the load-failure box stays silent either way
    QMainWindow win;
    KyEditDocument doc;
    auto *view = new KyEditView(&win);
    view->setEditDocument(&doc);
    view->setAutoIndent(true);
    win.setCentralWidget(view);
    win.resize(800, 600);
    win.show();
    BenchHost host;
    host.win = &win;
    host.view = view;
    // The inserter code finds the window and view through this global. It is reset at the end
    // because host is a local of main().
    gInserterHost = &host;
    loadAndFill(win);
    toolbars(win);
    enclosing(doc, *view);
    forwarding(*view);
    gInserterHost = nullptr;
    return 0;
}
