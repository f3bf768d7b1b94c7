#pragma once
// The fixture of a controller test: the application, a program record read
// from the test's registry, a fake host made after it and the controller over
// that host.  A test sets the program up in configure() and finishes in
// ready(); the controller goes before the host, the host before the program.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

#include "app/editor_classdefs.h"
#include "app/settings/KySettingsIO.h"
#include "documents/KyDocuments.h"
#include "fake_window_host.h"

template <class Host, class Controller>
class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        controllerTestApp();
        program = std::make_unique<prgclass>(prg);
        ASSERT_TRUE(ReadRegistryInfo());
        configure();
        if (HasFatalFailure()) return;
        host = std::make_unique<Host>();
        controller = std::make_unique<Controller>(*host);
        ready();
    }
    void TearDown() override
    {
        controller.reset();
        host.reset();
        program.reset();
    }
    // Before the host is made: the program's settings the test wants.
    virtual void configure() {}
    // Once the controller is made.
    virtual void ready() {}

    std::unique_ptr<prgclass> program;
    std::unique_ptr<Host> host;
    std::unique_ptr<Controller> controller;
};

// A document record read from a file written with that text; not yet among
// the open documents.
inline std::unique_ptr<fileinfoclass> documentOfFile(const QString &file, const QByteArray &text)
{
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    auto doc = std::make_unique<fileinfoclass>(&prg->vol.openDocuments);
    KyDocuments::setFileName(*doc, StrStore(file));
    fileinfoclass::LoadArgsClass args;
    const std::u16string p = file.toStdU16String();
    args.path = p.c_str();
    EXPECT_GE(KyDocuments::load(*doc, args), 0) << file.toStdString();
    return doc;
}
