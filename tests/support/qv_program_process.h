// The built program run as a process: private XDG folders under one
// temporary home, message boxes answered through QUORVALE_TEST_ANSWERS (each
// box writes its caption to standard error), every started process killed at
// the end of the test.  Under a sanitizer each program writes its reports to
// files in the home folder, and a test whose program reported fails with the
// report in its message (the exit status alone, 66 or 1, names no cause).
// The programs get no session bus (the developer's own is not theirs to
// use), and each one runs in a process group of its own, which the end of
// the test kills whole: nothing a program forked outlives the test.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <unistd.h>
#include <vector>

// A sanitizer build starts and ends the program several times slower (its
// leak check at exit scans the whole heap): a limit a plain build must meet
// is multiplied by this there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int kQvSlowBuild = 4;
#else
inline constexpr int kQvSlowBuild = 1;
#endif

class QvProgramProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        for (const char *d : {"cfg", "data", "run", "state"})
            QDir(home.path()).mkpath(QString::fromLatin1(d));
        QFile::setPermissions(home.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void TearDown() override
    {
        for (const qint64 group : groups)
            ::kill(-pid_t(group), SIGKILL);
        for (QProcess *p : started) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
            delete p;
        }
        reportSanitizerFindings();
    }

    // Fails the test with each report a started program's sanitizer wrote
    // (a file holding only the suppressions' use counts is no report).
    void reportSanitizerFindings() const
    {
        const QDir dir(home.path());
        for (const QString &name : dir.entryList({QStringLiteral("sanitizer.*")}, QDir::Files)) {
            QFile f(dir.filePath(name));
            if (!f.open(QIODevice::ReadOnly)) continue;
            const QByteArray report = f.readAll();
            if (report.contains("ERROR: ") || report.contains("WARNING: ThreadSanitizer") ||
                report.contains("runtime error:"))
                ADD_FAILURE() << "the program's sanitizer reported (" << name.toStdString() << "):\n"
                              << report.toStdString();
        }
    }

    // Starts the process as the leader of a new process group.
    static void startInOwnGroup(QProcess *p, const QString &program, const QStringList &args)
    {
        p->setChildProcessModifier([] { ::setpgid(0, 0); });
        p->start(program, args);
    }

    QProcessEnvironment environment(const QString &answers) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("cfg")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QUORVALE_TEST_ANSWERS"), answers);
        const QString log = QStringLiteral(" log_path=") + home.filePath(QStringLiteral("sanitizer"));
        for (const char *name : {"ASAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"}) {
            const QString var = QString::fromLatin1(name);
            env.insert(var, env.value(var) + log);
        }
        return env;
    }

    QProcess *startProcess(const QString &program, const QStringList &args, const QProcessEnvironment &env,
                           const QString &folder)
    {
        auto *p = new QProcess;
        started.push_back(p);
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(folder);
        startInOwnGroup(p, program, args);
        EXPECT_TRUE(p->waitForStarted(10000));
        if (p->processId() > 0) groups.push_back(p->processId());
        return p;
    }

    // Waits until a running instance listens for hand-overs.
    bool waitForInstance(int tries = 600)
    {
        const QDir run(home.filePath(QStringLiteral("run/quorvale")));
        for (int i = 0; i < tries; ++i) {
            for (const QString &s : run.entryList({QStringLiteral("handover-*")}, QDir::System))
                if (!s.endsWith(QLatin1String(".lock"))) return true;
            QThread::msleep(50);
        }
        return false;
    }

    QTemporaryDir home;
    std::vector<QProcess *> started;
    std::vector<qint64> groups; // the process group of each started process
};
