// Spelling speed, printed as ratios in one run (each figure the best of a
// few runs):
//   smart-mode checking of a 1 MB page with no misspellings through the
//   dialog check's word iteration (no dialog)  vs  hunspell's spell() on the
//   same words, extracted beforehand (words per second; floor 0.7x);
//   a keystroke with its idle pass in a 50 MB page (--live-mb N for another
//   size), live spelling on vs off (ceiling 1.1x), on the first screen and in
//   the middle of the page, also as the main thread's CPU time (steadier on
//   a loaded machine), and the time until the screen's marks are current
//   after a jump into the page (reported; under 20 ms is the aim).  Every
//   run types dictionary words the checker has not seen yet, one in eight
//   misspelled, so no answer comes from its verdict cache.
// --words or --live runs one part.  Under valgrind --tool=callgrind
// --collect-atstart=no each typing run is collected alone and dumped with its
// place and on/off in the dump's name: instruction counts, steady on a loaded
// machine.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <hunspell/hunspell.hxx>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define QV_BENCH_CALLGRIND 1
#endif

#include "app/dialogs/KyMessageService.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/settings/KySettingsIO.h"
#include "bench_goal.h"
#include "editor/spelling/KySpellRun.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/controllers/KySpellController.h"
#include "mainwindow/editor_MainForm.h"
#include "platform/KySpellComponent.h"

namespace {

constexpr int kRuns = 5;
constexpr int kKeystrokes = 200;

// Words of the en_US dictionary, in markup with attributes, references and addresses.
std::string makePage(size_t size)
{
    static const char *words[] = {"the",   "quick",   "brown",  "fox",    "jumps",   "over",     "lazy",  "dog",
                                  "and",   "a",       "page",   "with",   "several", "words",    "about", "nothing",
                                  "water", "morning", "window", "garden", "people",  "question", "house", "little"};
    static const char *markup[] = {"<p>",
                                   "</p>\n",
                                   "<a href=\"http://example.com/x\">",
                                   "</a> ",
                                   " &amp; ",
                                   "<td class=\"cell\">",
                                   "</td>\n",
                                   " see www.example.org "};
    std::string s = "<!DOCTYPE html>\n<html><head><title>A page</title></head><body>\n";
    unsigned x = 2024;
    while (s.size() < size) {
        x = x * 1103515245 + 12345;
        if ((x >> 16) % 6 == 0)
            s += markup[(x >> 8) % 8];
        else {
            s += words[(x >> 16) % 24];
            s += ' ';
        }
    }
    s += "</body></html>\n";
    return s;
}

// Words of the en_US dictionary the page does not use, each handed out once:
// every run types words the checker has not been asked about.
class FreshWords {
public:
    FreshWords()
    {
        QFile dic(QStringLiteral("/usr/share/hunspell/en_US.dic"));
        if (!dic.open(QIODevice::ReadOnly)) return;
        dic.readLine(); // the word count
        while (!dic.atEnd()) {
            const QByteArray line = dic.readLine().trimmed();
            const QByteArray word = line.left(line.indexOf('/'));
            if (word.size() < 3 || word.size() > 9) continue;
            if (std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
                m_words.push_back(QString::fromLatin1(word));
        }
        // Spread over the alphabet, the same order in every run of the benchmark.
        unsigned x = 7;
        for (size_t i = m_words.size(); i > 1; --i) {
            x = x * 1103515245 + 12345;
            std::swap(m_words[i - 1], m_words[(x >> 8) % i]);
        }
    }
    bool empty() const { return m_words.empty(); }
    // At least chars characters of words, each followed by a space; every
    // eighth word has two letters swapped.
    QString text(int chars)
    {
        QString out;
        while (out.size() < chars && m_next < m_words.size()) {
            QString word = m_words[m_next++];
            if (m_next % 8 == 0) std::swap(word[1], word[2]);
            out += word + u' ';
        }
        return out;
    }

private:
    std::vector<QString> m_words;
    size_t m_next = 0;
};

qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

template <class F>
qint64 bestNs(F run)
{
    qint64 best = -1;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer t;
        t.start();
        run();
        const qint64 ns = t.nsecsElapsed();
        if (best < 0 || ns < best) best = ns;
    }
    return best;
}

void wordIteration()
{
    const std::string page = makePage(1024 * 1024);
    KySpellComponent checker;
    checker.setOptions(KySpellOptions());
    KyEditDocument doc;
    doc.setUtf8Text(page.data(), page.size(), false);
    KyEditView view;
    view.setEditDocument(&doc);

    int64_t ours = 0;
    const qint64 oursNs = bestNs([&] {
        KySpellRun run(checker, view, false);
        KySpellHit hit;
        while (run.next(hit)) {}
        ours = run.wordsChecked();
    });

    // The same words, extracted beforehand, straight into hunspell.
    std::vector<std::string> words;
    const std::u16string text = QString::fromUtf8(page.data(), qsizetype(page.size())).toStdU16String();
    KySpellWordParser parser;
    parser.setText(text);
    std::u16string w;
    while (parser.nextWord(w))
        words.push_back(QString::fromStdU16String(w).toStdString());
    // The parser alone, for where the time goes.
    const qint64 parseNs = bestNs([&] {
        KySpellWordParser p;
        p.preCheck = [&checker](const std::u16string &word) { return checker.runPreCheckIgnore(word); };
        p.setText(text);
        while (p.nextWord(w)) {}
    });
    Hunspell hunspell("/usr/share/hunspell/en_US.aff", "/usr/share/hunspell/en_US.dic");
    int64_t accepted = 0;
    const qint64 baseNs = bestNs([&] {
        accepted = 0;
        for (const std::string &word : words)
            accepted += hunspell.spell(word) ? 1 : 0;
    });
    const double oursRate = double(ours) / (double(oursNs) / 1e9);
    const double baseRate = double(words.size()) / (double(baseNs) / 1e9);
    std::printf("word iteration: %lld words (%lld accepted by hunspell of %zu)\n", static_cast<long long>(ours),
                static_cast<long long>(accepted), words.size());
    bench::goalLine(oursRate >= 0.7 * baseRate,
                    "ours %.0f words/s, hunspell spell() %.0f words/s: %.2fx (floor 0.70x)\n", oursRate, baseRate,
                    oursRate / baseRate);
    std::printf("  of ours, the word parser alone: %.0f words/s\n", double(words.size()) / (double(parseNs) / 1e9));
}

void liveSpelling(size_t megabytes)
{
    QTemporaryDir home;
    for (const char *v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        qputenv(v, home.path().toLocal8Bit());
    prgclass program(prg);
    ReadRegistryInfo();
    program.vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0);
    program.iface->TipFlags = 0;
    program.iface->TipFlags2 = 0;
    program.iface->TextInserterFlags = 0; // no inserter toolbars: their files are not set up here
    // A box would wait for a click that never comes: shown on stderr and answered.
    KyMessageService::setPresenter(std::make_shared<KyScriptedAnswers>(std::vector<int>{}, true));
    program.iface->Flags3 &= ~interfaceclass::Flags3Bits::LIVE_SPELLING;
    program.iface->Flags40 &= ~interfaceclass::Flags40Bits::WORD_WRAP; // wrapping lays out every line
    const QString path = home.filePath(QStringLiteral("big.html"));
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        const std::string page = makePage(megabytes * 1024 * 1024);
        f.write(page.data(), qint64(page.size()));
    }
    TQVLMWForm window;
    window.resize(1200, 800);
    window.show();
    window.ApplicationEvents1Idle();
    AddNewFileTabArgsClass args;
    args.set_filename(StrStore(path.toStdU16String().c_str()));
    args.flags = AddNewFileTabArgsClass::FLAG_NO_VALIDATE;
    window.addNewFileTab(args);
    KyEditView *view = window.LMDEdit1;
    view->setFocus();
    const int64_t middle = view->SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT) / 2;
    auto setLive = [&](bool on) {
        if (on)
            program.iface->Flags3 |= interfaceclass::Flags3Bits::LIVE_SPELLING;
        else
            program.iface->Flags3 &= ~interfaceclass::Flags3Bits::LIVE_SPELLING;
        window.updateView2Int(TQVLMWForm::V2_LIVE_SPELLING);
        window.controllers().spell().liveSpellNow();
    };
    FreshWords fresh;
    if (fresh.empty()) {
        std::printf("live spelling: no en_US dictionary to take words from\n");
        return;
    }
    // Typing words at a line, live spelling off and on in turn, each the
    // best of a few runs; both type the same words, new ones in every run.
    // What a run typed is removed again, untimed, so every run types into
    // the same line.
    auto typeAt = [&](int64_t line, int count, const char *where) {
        view->setFirstVisibleLine(int(std::max<int64_t>(0, line - 5)));
        view->SendScintilla(QsciScintillaBase::SCI_GOTOLINE, (unsigned long)line);
        QApplication::processEvents();
        QString sentence;
        const long at = long(view->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
        auto keystrokes = [&](qint64 &cpu, bool live) {
            QElapsedTimer t;
            t.start();
            const qint64 cpuStart = threadCpuNs();
#ifdef QV_BENCH_CALLGRIND
            CALLGRIND_TOGGLE_COLLECT;
#endif
            for (int i = 0; i < count; ++i) {
                const QString ch = sentence.mid(i, 1);
                QKeyEvent press(QEvent::KeyPress, ch == QLatin1String(" ") ? Qt::Key_Space : Qt::Key_A, Qt::NoModifier,
                                ch);
                QApplication::sendEvent(view, &press);
                QApplication::processEvents(); // the idle pass: the live-spelling timer runs here
                window.controllers().spell().liveSpellNow();
            }
#ifdef QV_BENCH_CALLGRIND
            CALLGRIND_TOGGLE_COLLECT;
            CALLGRIND_DUMP_STATS_AT(QStringLiteral("%1 %2")
                                        .arg(QLatin1String(where), QLatin1String(live ? "on" : "off"))
                                        .toLatin1()
                                        .constData());
#else
            Q_UNUSED(live);
#endif
            const qint64 ns = t.nsecsElapsed();
            cpu = threadCpuNs() - cpuStart;
            view->SendScintilla(QsciScintillaBase::SCI_DELETERANGE, (unsigned long)at, long(count));
            view->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, (unsigned long)at);
            QApplication::processEvents();
            window.controllers().spell().liveSpellNow();
            return ns;
        };
        qint64 off = -1, on = -1, offCpu = -1, onCpu = -1;
        auto keep = [](qint64 &best, qint64 v) { best = best < 0 ? v : std::min(best, v); };
        for (int run = 0; run < kRuns; ++run) {
            qint64 cpu = 0;
            sentence = fresh.text(count);
            setLive(false);
            keep(off, keystrokes(cpu, false));
            keep(offCpu, cpu);
            setLive(true);
            keep(on, keystrokes(cpu, true));
            keep(onCpu, cpu);
        }
        bench::goalLine(double(on) <= 1.1 * double(off),
                        "%s: %.1f us on, %.1f us off: %.2fx (ceiling 1.10x); CPU time %.1f us on, %.1f us off: %.2fx\n",
                        where, double(on) / count / 1e3, double(off) / count / 1e3, double(on) / double(off),
                        double(onCpu) / count / 1e3, double(offCpu) / count / 1e3, double(onCpu) / double(offCpu));
    };
    std::printf("live spelling, %zu MB page, a keystroke with its idle pass, typing words not seen before\n",
                megabytes);
    typeAt(5, kKeystrokes, "on the first screen");
    // Nothing the live check does grows with the distance from the page's
    // start: the same run deep in the page shows it (a short run there was
    // too noisy to tell 1.1x from 1.2x).
    typeAt(middle, kKeystrokes, "in the middle of the page");

    // A jump into the page: the screen's marks are current after one pass.
    int64_t line = middle / 3;
    const qint64 jump = bestNs([&] {
        line += 997;
        view->setFirstVisibleLine(int(line));
        QApplication::processEvents();
        window.controllers().spell().liveSpellNow();
    });
    QElapsedTimer t;
    t.start();
    view->setFirstVisibleLine(int(line + 5000));
    QApplication::processEvents();
    const qint64 paintNs = t.nsecsElapsed();
    t.restart();
    window.controllers().spell().liveSpellNow();
    const qint64 marksNs = t.nsecsElapsed();
    std::printf("  marks current after a jump: %.2f ms with the repaint (best of %d), the check alone %.2f ms "
                "(repaint %.2f ms)\n",
                double(jump) / 1e6, kRuns, double(marksNs) / 1e6, double(paintNs) / 1e6);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // --words or --live runs one part; --live-mb N sizes the live page (50 by default).
    const QStringList args = QApplication::arguments();
    const qsizetype mb = args.indexOf(QStringLiteral("--live-mb"));
    const size_t megabytes = mb > 0 && mb + 1 < args.size() ? size_t(std::max(1, args[mb + 1].toInt())) : 50;
    const bool live = args.contains(QStringLiteral("--live")), words = args.contains(QStringLiteral("--words"));
    if (words || !live) wordIteration();
    if (live || !words) liveSpelling(megabytes);
    return 0;
}
