#pragma once
// A test whose main window runs over the built engine (loaded from
// QV_ENGINE_DIR), offscreen: the application object is made once for the
// process; each test gets a fresh program record read from the test's
// registry, a window shown at 1000x700 after its first idle pass (unless
// the test clears firstIdlePass before SetUp), a
// temporary folder and a tick source it sets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <QTemporaryDir>

#include <memory>

#include "app/editor_classdefs.h"
#include "app/settings/KySettingsIO.h"
#include "mainwindow/editor_MainForm.h"

class QvMainWindowTest : public ::testing::Test {
protected:
    static QApplication &application()
    {
        static int argc = 1;
        static char name[] = "quorvale_test";
        static char *argv[] = {name, nullptr};
        static QApplication *a = new QApplication(argc, argv);
        return *a;
    }
    void SetUp() override
    {
        application();
        ASSERT_TRUE(dir.isValid());
        program = std::make_unique<prgclass>(prg);
        ASSERT_TRUE(ReadRegistryInfo());
        ASSERT_EQ(program->vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0), 0);
        beforeWindow();
        window = std::make_unique<TQVLMWForm>();
        window->tickSource = [this] { return tick; };
        window->resize(1000, 700);
        window->show();
        if (firstIdlePass) window->ApplicationEvents1Idle();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        window.reset();
        program.reset();
    }
    // Runs before the window is built (settings the constructor reads).
    virtual void beforeWindow() {}
    bool firstIdlePass = true; // cleared by tests that step the first pass themselves
    QString path(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    std::unique_ptr<prgclass> program;
    std::unique_ptr<TQVLMWForm> window;
    int64_t tick = 1000000;
};
