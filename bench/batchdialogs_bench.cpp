// Mean time from construction to shown of the batch checker's options dialog
// (with the built engine's validation modes) and target properties dialog
// (a URL target, every page filled), against an empty dialog; also the time
// to show again the instance the batch window keeps.  Runs on the platform
// Qt picks (the offscreen one when there is no display) and says which.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "app/editor_classdefs.h"
#include "batchwizard/wiz_BatchOptionsForm.h"
#include "batchwizard/wiz_BatchWizTargetClass.h"
#include "batchwizard/wiz_WizardPropertiesForm.h"
#include "bench_dialogs.h"
#include "bench_goal.h"

namespace {

constexpr int kRuns = 50;
constexpr double kGoalMs = 50;

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The settings the run writes stay in a folder of its own.
    QTemporaryDir home;
    for (const char *v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        qputenv(v, home.path().toLocal8Bit());
    QApplication app(argc, argv);
    prgclass *global = nullptr;
    prgclass program(global);
    const bool engine = program.vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0) == 0;
    std::unique_ptr<BatchWizTargetClass> target(BatchWizTargetClass::getNewTarget(
        nullptr, u"https://example.com/docs/index.html", nullptr, BatchWizTargetClass::NEW_URL));
    target->setString(u"user", BatchWizTargetClass::SET_USERNAME);
    target->setString(u"*://example.com/docs/", BatchWizTargetClass::SET_LIMIT_TO);

    const double empty = benchDialogShowMs([] { return new QDialog; }, kRuns);
    const double options = benchDialogShowMs([] { return static_cast<QDialog *>(new TWizOptForm(nullptr)); }, kRuns);
    const double properties = benchDialogShowMs(
        [&] {
            auto *d = new TWizardPropertiesForm(nullptr);
            d->target = target.get();
            return static_cast<QDialog *>(d);
        },
        kRuns);
    TWizOptForm keptOptions(nullptr);
    TWizardPropertiesForm keptProperties(nullptr);
    keptProperties.target = target.get();
    const double optionsAgain = benchDialogReshowMs(keptOptions, kRuns);
    const double propertiesAgain = benchDialogReshowMs(keptProperties, kRuns);

    std::printf("platform: %s; engine modes: %s\n", qPrintable(QGuiApplication::platformName()),
                engine ? "from the built engine" : "engine not loaded");
    std::printf("mean time to shown over %d runs (ms)\n", kRuns);
    std::printf("  empty QDialog                     %8.3f\n", empty);
    bench::goalLine(options < kGoalMs,
                    "options dialog, made and shown    %8.3f  (%.1fx the empty dialog; goal under %.0f)\n", options,
                    options / empty, kGoalMs);
    std::printf("  options dialog, shown again       %8.3f\n", optionsAgain);
    bench::goalLine(properties < kGoalMs,
                    "properties dialog, made and shown %8.3f  (%.1fx the empty dialog; goal under %.0f)\n", properties,
                    properties / empty, kGoalMs);
    std::printf("  properties dialog, shown again    %8.3f\n", propertiesAgain);
    return 0;
}
