// Every test program starts here: the user folders point at a private
// temporary folder so that no test touches the real settings or data.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>

#include "qv_test_env.h"

namespace {
QTemporaryDir *gHome = nullptr;
}

QString qvTestHome() { return gHome ? gHome->path() : QString(); }

int main(int argc, char **argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/qvtest-XXXXXX"));
    gHome = &home;
    const QByteArray root = home.path().toLocal8Bit();
    for (const char *sub : {"config", "data", "runtime", "state", "cache"}) {
        QDir().mkpath(home.path() + QLatin1Char('/') + QLatin1String(sub));
    }
    QFile::setPermissions(home.path() + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").constData(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/runtime").constData(), 1);
    setenv("XDG_STATE_HOME", (root + "/state").constData(), 1);
    setenv("XDG_CACHE_HOME", (root + "/cache").constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    // The browser engine, once linked in, needs shared OpenGL contexts from the application's start.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    ::testing::InitGoogleMock(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    gHome = nullptr;
    return rc;
}
