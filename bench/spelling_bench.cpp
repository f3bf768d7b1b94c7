// Spelling speed, printed as ratios in one run (each figure the best of a
// few runs):
//   smart-mode checking of a 1 MB page with no misspellings through the
//   dialog check's word iteration (no dialog)  vs  hunspell's spell() on the
//   same words, extracted beforehand (words per second; floor 0.7x);
//   a keystroke with its idle pass in a 50 MB page, live spelling on vs off
//   (ceiling 1.1x), and the time until the screen's marks are current after
//   a jump into the page (reported; under 20 ms is the aim).
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <hunspell/hunspell.hxx>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/settings/KySettingsIO.h"
#include "editor/spelling/KySpellRun.h"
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
    KySpellWordParser parser;
    parser.setText(QString::fromUtf8(page.data(), qsizetype(page.size())).toStdU16String());
    std::u16string w;
    while (parser.nextWord(w))
        words.push_back(QString::fromStdU16String(w).toStdString());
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
    std::printf("  ours %.0f words/s, hunspell spell() %.0f words/s: %.2fx (floor 0.70x)\n", oursRate, baseRate,
                oursRate / baseRate);
}

void liveSpelling()
{
    QTemporaryDir home;
    for (const char *v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        qputenv(v, home.path().toLocal8Bit());
    prgclass program(prg);
    ReadRegistryInfo();
    program.vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0);
    program.iface->TipFlags = 0;
    program.iface->TipFlags2 = 0;
    program.iface->Flags3 &= ~interfaceclass::Flags3Bits::LIVE_SPELLING;
    program.iface->Flags40 &= ~interfaceclass::Flags40Bits::WORD_WRAP; // wrapping lays out every line
    const QString path = home.filePath(QStringLiteral("big.html"));
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        const std::string page = makePage(50u * 1024 * 1024);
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
    view->setFirstVisibleLine(int(middle));
    view->SendScintilla(QsciScintillaBase::SCI_GOTOLINE, (unsigned long)(middle + 5));
    QApplication::processEvents();

    auto keystrokes = [&] {
        for (int i = 0; i < kKeystrokes; ++i) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QApplication::sendEvent(view, &press);
            QApplication::processEvents(); // the idle pass: the live-spelling timer runs here
            window.liveSpellNow();
        }
    };
    const qint64 off = bestNs(keystrokes);
    program.iface->Flags3 |= interfaceclass::Flags3Bits::LIVE_SPELLING;
    window.updateView2Int(TQVLMWForm::V2_LIVE_SPELLING);
    window.liveSpellNow();
    const qint64 on = bestNs(keystrokes);
    std::printf("live spelling, 50 MB page: keystroke with its idle pass %.1f us on, %.1f us off: %.2fx (ceiling "
                "1.10x)\n",
                double(on) / kKeystrokes / 1e3, double(off) / kKeystrokes / 1e3, double(on) / double(off));

    // A jump into the page: the screen's marks are current after one pass.
    int64_t line = middle / 3;
    const qint64 jump = bestNs([&] {
        line += 997;
        view->setFirstVisibleLine(int(line));
        QApplication::processEvents();
        window.liveSpellNow();
    });
    QElapsedTimer t;
    t.start();
    view->setFirstVisibleLine(int(line + 5000));
    QApplication::processEvents();
    const qint64 paintNs = t.nsecsElapsed();
    t.restart();
    window.liveSpellNow();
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
    wordIteration();
    liveSpelling();
    return 0;
}
