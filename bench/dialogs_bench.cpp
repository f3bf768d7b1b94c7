// Mean time from construction to shown, under the offscreen platform, of the
// encoding dialog (open and save mode, with the list filled each time), the
// tips window with the 42 start-up tips, the default-tool chooser, the editor
// options dialog (its very first show in the process, a new dialog's first
// show, and later shows of the kept dialog), and an empty dialog as the
// baseline.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "app/dialogs/FileEncodingDialog.h"
#include "app/dragdrop/DragDropToolForm.h"
#include "app/editor_classdefs.h"
#include "app/settings/KySettingsIO.h"
#include "app/tips/KyTipForm.h"
#include "app/tips/KyTips.h"
#include "bench_dialogs.h"
#include "mainwindow/editor_MainForm/TEditorOptionsForm.h"

namespace {

constexpr int kRuns = 50;

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The settings the run writes stay in a folder of its own.
    QTemporaryDir home;
    for (const char *v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        qputenv(v, home.path().toLocal8Bit());
    QApplication app(argc, argv);
    prgclass *global = nullptr;
    prgclass program(global);
    program.vol.firstIdle = true;
    KyStartupTips(); // the file is read once per run, not per window

    ReadRegistryInfo();
    // The very first show pays for what a process does once (style, fonts):
    // an empty dialog first, then the options dialog.
    QElapsedTimer cold;
    cold.start();
    {
        QDialog first;
        first.show();
        QCoreApplication::processEvents();
    }
    const double emptyCold = double(cold.nsecsElapsed()) / 1e6;
    // The desktop font's name reads the font database; the program's start
    // (its splash window) has done that before any dialog opens.
    cold.start();
    program.getGUIFontName();
    const double fontDatabase = double(cold.nsecsElapsed()) / 1e6;
    cold.start();
    auto options = std::make_unique<TEditorOptionsForm>();
    options->show();
    QCoreApplication::processEvents();
    const double optionsCold = double(cold.nsecsElapsed()) / 1e6;
    options->hide();
    const double empty = benchDialogShowMs([] { return new QDialog; }, kRuns);
    auto encoding = [](int mode) {
        return [mode] {
            auto *d = new TFileEncodingDlg;
            TFileEncodingDlg::lastFillMode = -1; // fill the list every time
            d->FormCreate(mode);
            d->FillEncodings();
            d->SelectCodePage(65001);
            return static_cast<QDialog *>(d);
        };
    };
    const double open = benchDialogShowMs(encoding(TFileEncodingDlg::MODE_OPEN), kRuns);
    const double save = benchDialogShowMs(encoding(TFileEncodingDlg::MODE_SAVE), kRuns);
    const double tips = benchDialogShowMs(
        [] {
            auto *f = new TKyTipForm(nullptr);
            f->tipList = &KyStartupTips();
            f->Initialize();
            return static_cast<QDialog *>(f);
        },
        kRuns);
    const double chooser = benchDialogShowMs([] { return static_cast<QDialog *>(new TDragDropToolForm); }, kRuns);
    const double optionsFirst = benchDialogShowMs([] { return static_cast<QDialog *>(new TEditorOptionsForm); }, kRuns);
    const double optionsLater = benchDialogReshowMs(*options, kRuns);
    std::printf("mean time to shown over %d runs (ms)\n", kRuns);
    std::printf("  empty QDialog            %8.3f\n", empty);
    std::printf("  encoding dialog, open    %8.3f\n", open);
    std::printf("  encoding dialog, save    %8.3f\n", save);
    std::printf("  tips window (42 tips)    %8.3f\n", tips);
    std::printf("  default-tool chooser     %8.3f\n", chooser);
    std::printf("  first show in the process: empty QDialog %8.3f; font database %8.3f; then editor options %8.3f\n",
                emptyCold, fontDatabase, optionsCold);
    std::printf("  editor options, first show  %8.3f  (%.1fx empty)\n", optionsFirst, optionsFirst / empty);
    std::printf("  editor options, later show  %8.3f  (%.1fx empty)\n", optionsLater, optionsLater / empty);
    return 0;
}
