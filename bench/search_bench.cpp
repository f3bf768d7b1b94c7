// The search engine in one run, each figure the best of a few runs next to
// its baseline on the same QsciScintilla, printed as ratios:
//   find-all of a word in a 50 MB HTML file   vs a SCI_SEARCHINTARGET loop
//     (also case-insensitive and \b\w+ing\b; and against rg --count-matches
//     on the same file when ripgrep is installed)
//   replace-all of 100,000 matches           vs SEARCHINTARGET + REPLACETARGET
//     inside one undo action, both in a quiet-changes scope (one undo
//     restores the text: checked)
//   Find Matching Tag across a 10 MB file    vs one SCI_SEARCHINTARGET pass
//     (from the start tag, and backwards from the end tag)
#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "bench_memory.h"
#include "editor/edittools/KyQuietChanges.h"
#include "editor/search/KyMatchingTag.h"
#include "editor/search/KySearchEngine.h"
#include "editor/search/KySearchOps.h"

namespace {

using Sci = QsciScintillaBase;
constexpr size_t kBigSize = 50u * 1024 * 1024;
constexpr size_t kTagSize = 10u * 1024 * 1024;
constexpr int kRuns = 3;
constexpr int kReplacements = 100000;

// Markup, mostly ASCII, with an accented word or a CJK pair now and then.
std::string makeHtml(size_t size)
{
    static const char *words[] = {"<p>",    "the ",  "running ", "brown ",   "fox ",
                                  "jumps ", "over ", "lazy ",    "dog ",     "and ",
                                  "</p>\n", "<td>",  "</td>\n",  "walking ", "<a href=\"#top\">x</a> "};
    std::string s = "<!DOCTYPE html>\n<html><body>\n";
    s.reserve(size + 64);
    unsigned x = 12345;
    while (s.size() < size) {
        x = x * 1103515245 + 12345;
        s += words[(x >> 16) % 15];
        if ((x >> 8) % 40 == 0) s += "caf\xC3\xA9 ";
        if ((x >> 8) % 40 == 1) s += "\xE6\xBC\xA2\xE5\xAD\x97 ";
    }
    s += "</body></html>\n";
    return s;
}

double bestMs(const std::function<void()> &f)
{
    double best = 1e18;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
    }
    return best;
}

void load(KyEditDocument &doc, const std::string &text) { doc.setUtf8Text(text.data(), text.size(), false); }

// Every match of a SCI_SEARCHINTARGET loop (flags as Scintilla takes them).
int64_t sciFindAll(KyEditView &view, const char *what, int flags)
{
    const int64_t length = view.SendScintilla(Sci::SCI_GETLENGTH);
    view.SendScintilla(Sci::SCI_SETSEARCHFLAGS, uintptr_t(flags));
    int64_t from = 0, count = 0;
    const size_t n = strlen(what);
    for (;;) {
        view.SendScintilla(Sci::SCI_SETTARGETRANGE, uintptr_t(from), intptr_t(length));
        const int64_t at = view.SendScintilla(Sci::SCI_SEARCHINTARGET, uintptr_t(n), what);
        if (at < 0) break;
        ++count;
        const int64_t end = view.SendScintilla(Sci::SCI_GETTARGETEND);
        from = end > at ? end : at + 1;
    }
    return count;
}

int64_t ourFindAll(KyEditView &view, const QString &search, unsigned options)
{
    KySearch::KySearchPattern p;
    if (!p.compile(search, options)) return -1;
    const auto length = size_t(view.SendScintilla(Sci::SCI_GETLENGTH));
    const char *text = reinterpret_cast<const char *>(view.SendScintilla(Sci::SCI_GETCHARACTERPOINTER));
    int64_t count = 0;
    p.forEach(text, length, 0, length, [&](const KySearch::Span &) {
        ++count;
        return true;
    });
    return count;
}

void findAll(KyEditView &view, const QString &file)
{
    std::printf("find-all in %zu MB\n", kBigSize >> 20);
    struct Case {
        const char *label;
        QString ours;
        unsigned options;
        const char *sci;
        int sciFlags;
        const char *rg;
    };
    const Case cases[] = {
        {"word, case-sensitive", QStringLiteral("walking"), KySearch::SO_CASE_SENSITIVE, "walking",
         Sci::SCFIND_MATCHCASE, "walking"},
        {"word, case-insensitive", QStringLiteral("walking"), 0, "walking", 0, "(?i)walking"},
        {"\\b\\w+ing\\b", QStringLiteral("\\b\\w+ing\\b"), KySearch::SO_REGEXP | KySearch::SO_CASE_SENSITIVE,
         "\\<[a-zA-Z0-9_]+ing\\>", Sci::SCFIND_REGEXP | Sci::SCFIND_MATCHCASE, "\\b\\w+ing\\b"},
    };
    const QString rg = QStandardPaths::findExecutable(QStringLiteral("rg"));
    for (const Case &c : cases) {
        int64_t ours = 0, sci = 0;
        const double o = bestMs([&] { ours = ourFindAll(view, c.ours, c.options); });
        const double s = bestMs([&] { sci = sciFindAll(view, c.sci, c.sciFlags); });
        std::printf("  %-24s ours %8.1f ms (%lld)  SCI_SEARCHINTARGET %8.1f ms (%lld)  ratio %.2f", c.label, o,
                    (long long)ours, s, (long long)sci, o / s);
        if (!rg.isEmpty()) {
            const double r = bestMs([&] {
                QProcess p;
                p.start(rg, {QStringLiteral("--count-matches"), QString::fromUtf8(c.rg), file});
                p.waitForFinished(-1);
            });
            std::printf("  rg %8.1f ms  ours/rg %.2f", r, o / r);
        }
        std::printf("\n");
    }
}

void replaceAll(KyEditDocument &doc, KyEditView &view)
{
    std::string text = makeHtml(kTagSize);
    // Exactly kReplacements tokens spread over the text.
    const size_t step = text.size() / (kReplacements + 1);
    std::string marked;
    marked.reserve(text.size() + kReplacements * 4);
    for (int i = 0; i < kReplacements; ++i) {
        marked.append(text, size_t(i) * step, step);
        marked += "QZX ";
    }
    marked.append(text, size_t(kReplacements) * step, std::string::npos);
    const QByteArray before = QCryptographicHash::hash(QByteArray::fromStdString(marked), QCryptographicHash::Sha256);
    double ours = 1e18, sci = 1e18;
    int64_t peakBefore = 0, peakOurs = 0;
    bool oneStep = true;
    for (int i = 0; i < kRuns; ++i) {
        load(doc, marked);
        peakBefore = benchStatusKb("VmHWM");
        QElapsedTimer t;
        t.start();
        const KySearch::Report r = KySearch::replaceAll(
            &view, {QStringLiteral("QZX"), QStringLiteral("done"), KySearch::SO_CASE_SENSITIVE, 0, 1}, 0);
        ours = std::min(ours, double(t.nsecsElapsed()) / 1e6);
        peakOurs = benchStatusKb("VmHWM");
        if (r.count != kReplacements) std::printf("  replace-all count %lld!\n", (long long)r.count);
        {
            const KyQuietChanges quiet(&view); // as the window's undo does
            view.undo();
        }
        oneStep = oneStep && QCryptographicHash::hash(doc.utf8Text(), QCryptographicHash::Sha256) == before &&
                  !view.isUndoAvailable();
    }
    for (int i = 0; i < kRuns; ++i) {
        load(doc, marked);
        QElapsedTimer t;
        t.start();
        const int64_t length = view.SendScintilla(Sci::SCI_GETLENGTH);
        view.SendScintilla(Sci::SCI_SETSEARCHFLAGS, uintptr_t(Sci::SCFIND_MATCHCASE));
        // Told of the changes as ours is: the widget layer's count from the
        // start of the text for each change it hears of would otherwise
        // make the loop quadratic.
        const KyQuietChanges quiet(&view);
        view.beginUndoAction();
        int64_t from = 0, end = length;
        for (;;) {
            view.SendScintilla(Sci::SCI_SETTARGETRANGE, uintptr_t(from), intptr_t(end));
            if (view.SendScintilla(Sci::SCI_SEARCHINTARGET, 3UL, "QZX") < 0) break;
            view.SendScintilla(Sci::SCI_REPLACETARGET, 4UL, "done");
            from = view.SendScintilla(Sci::SCI_GETTARGETEND);
            end += 1;
        }
        view.endUndoAction();
        sci = std::min(sci, double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("replace-all of %d matches: ours %.1f ms  loop %.1f ms  ratio %.2f  one undo step %s  "
                "peak memory added %lld KiB\n",
                kReplacements, ours, sci, ours / sci, oneStep ? "yes" : "NO",
                static_cast<long long>(peakOurs - peakBefore));
}

void matchingTag(KyEditDocument &doc, KyEditView &view)
{
    std::string text = "<div>\n";
    text.reserve(kTagSize + 64);
    int n = 0;
    while (text.size() < kTagSize) {
        text += "<section><p class=\"a>b\">caf\xC3\xA9 text <b>bold</b></p><div>inner</div></section>\n";
        ++n;
    }
    text += "</div>\n";
    load(doc, text);
    KyMatchingTag::Result r;
    const double ours = bestMs([&] { r = KyMatchingTag::find(&doc, 0, 2); });
    const double sci = bestMs([&] {
        view.SendScintilla(Sci::SCI_SETSEARCHFLAGS, 0UL);
        view.SendScintilla(Sci::SCI_SETTARGETRANGE, 0UL, intptr_t(view.SendScintilla(Sci::SCI_GETLENGTH)));
        view.SendScintilla(Sci::SCI_SEARCHINTARGET, 6UL, "</zzz>");
    });
    std::printf("matching tag over %zu MB (%d elements): ours %.2f ms  one SEARCHINTARGET pass %.2f ms  ratio %.2f"
                "  (%s)\n",
                kTagSize >> 20, n * 5, ours, sci, ours / sci, r.status.toStdString().c_str());
    // The same walk backwards, from the end tag on the last line.
    const int64_t lastLine = view.SendScintilla(Sci::SCI_GETLINECOUNT) - 2;
    const double back = bestMs([&] { r = KyMatchingTag::find(&doc, lastLine, 2); });
    std::printf("matching start tag, backwards: ours %.2f ms  ratio %.2f  (%s)\n", back, back / sci,
                r.status.toStdString().c_str());
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    KyEditDocument doc;
    KyEditView view;
    view.setEditDocument(&doc);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("big.html"));
    {
        const std::string big = makeHtml(kBigSize);
        QFile f(file);
        if (f.open(QIODevice::WriteOnly)) f.write(big.data(), qint64(big.size()));
        load(doc, big);
    }
    // --tag runs only the matching-tag part.
    if (!QApplication::arguments().contains(QStringLiteral("--tag"))) {
        findAll(view, file);
        replaceAll(doc, view);
    }
    matchingTag(doc, view);
    return 0;
}
