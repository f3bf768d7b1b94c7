#pragma once
// A test suite whose tests run with the program's record and the built engine
// loaded from its folder (QV_ENGINE_DIR), under an application object made
// once for the process: QCoreApplication for headless suites, QApplication
// for those that build windows.
#include <gtest/gtest.h>

#include <QString>

#include "app/editor_classdefs.h"

template <class App>
class QvEngineProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "quorvale_test";
        static char *argv[] = {name, nullptr};
        static App *app = new App(argc, argv);
        (void)app;
        program = new prgclass(prg);
        ASSERT_EQ(program->vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0), 0);
    }
    static void TearDownTestSuite()
    {
        delete program;
        program = nullptr;
    }
    static inline prgclass *program = nullptr;
};
