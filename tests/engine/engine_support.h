// Small helpers for driving engine jobs through the exports.
#pragma once

#include <QFile>
#include <QString>

#include <string>
#include <vector>

#include "engine_loader.h"
#include "qv_test_env.h"

using u16 = std::u16string;

// Wraps the engine's handle-based exports so that a test can run a job in one call and read the
// result as plain vectors. EngineSession owns one configuration, and run and runFile build a job,
// run it under that configuration and return a result handle. The caller passes that handle to
// messages or output and then frees it. Text travels as UTF-16, with conversions to and from Qt
// strings.
inline u16 toU16(const QString &s) { return u16(reinterpret_cast<const char16_t *>(s.utf16()), size_t(s.size())); }
inline std::string narrow(const u16 &s)
{
    return QString(reinterpret_cast<const QChar *>(s.data()), qsizetype(s.size())).toStdString();
}

// Only one empty part at the end is dropped, so "a\nb\n" gives two lines and "a\n\n" gives "a" and
// an empty line. A carriage return stays on its line, and a file that cannot be opened gives an
// empty vector.
inline std::vector<u16> fixtureLines(const QString &name)
{
    QFile f(qvFixture(QStringLiteral("engine/") + name));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList parts = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!parts.isEmpty() && parts.last().isEmpty()) parts.removeLast();
    std::vector<u16> lines;
    for (const QString &p : parts)
        lines.push_back(toU16(p));
    return lines;
}

// The order of the fields matters: messages fills them by position.
struct EngineMessage {
    int64_t type, line, column, length, flags, id, repeats;
    u16 text;
};

// Copying is deleted because two sessions with the same cfg would both free it.
struct EngineSession {
    EngineApi &a = engineApi();
    int64_t cfg = -1;
    EngineSession() { cfg = a.PMQGetNewHandle(QVE_KIND_CONFIGURATION); }
    ~EngineSession() { a.PMQFreeHandle(cfg, 0); }
    EngineSession(const EngineSession &) = delete;
    EngineSession &operator=(const EngineSession &) = delete;

    // Runs a job over lines; the job handle is freed unless asked for.
    int64_t run(int type, const std::vector<u16> &lines, int64_t subtype = -1, uint32_t runFlags = 0,
                int64_t *keepJob = nullptr)
    {
        const int64_t job = a.PMQGetNewHandle(QVE_KIND_JOB);
        if (job < 0) return -1;
        a.PMQSetInteger(job, QVE_JOB_TYPE, type);
        // A negative subtype leaves the job's own setting untouched.
        if (subtype >= 0) a.PMQSetInteger(job, QVE_JOB_SUBTYPE, subtype);
        if (runFlags) a.PMQSetFlag(job, QVE_JOB_RUN_FLAGS, runFlags, 1);
        a.PMQSetInteger(job, QVE_JOB_INPUT_RESET, 0);
        for (const u16 &l : lines)
            a.PMQSetStringW(job, QVE_JOB_LINE, l.c_str());
        // The result is a handle of its own and is read after the job has been freed.
        const int64_t res = a.PMQRunJob(nullptr, cfg, job, 0);
        if (keepJob)
            *keepJob = job;
        else
            a.PMQFreeHandle(job, 0);
        return res;
    }

    // Runs a job over a file named by path, as the program's file mode does.
    int64_t runFile(int type, const QString &path, int64_t *keepJob = nullptr)
    {
        const int64_t job = a.PMQGetNewHandle(QVE_KIND_JOB);
        a.PMQSetInteger(job, QVE_JOB_TYPE, type);
        // In file mode the job gets no lines; its name holds the path, and the input flag tells
        // the engine to read from there.
        a.PMQSetStringW(job, QVE_JOB_NAME, toU16(path).c_str());
        a.PMQSetFlag(job, QVE_JOB_INPUT_FLAGS, QVE_IN_FILE_BY_PATH, 1);
        const int64_t res = a.PMQRunJob(nullptr, cfg, job, 0);
        if (keepJob)
            *keepJob = job;
        else
            a.PMQFreeHandle(job, 0);
        return res;
    }

    std::vector<EngineMessage> messages(int64_t res)
    {
        std::vector<EngineMessage> out;
        const int64_t n = a.PMQGetIntegerEZ(res, QVE_RES_MESSAGES);
        // Messages are numbered from 1 to n, whereas output lines run from 0 to n - 1.
        for (int64_t i = 1; i <= n; ++i) {
            out.push_back({a.PMQGetInteger2EZ(res, QVE_MSG_TYPE, i), a.PMQGetInteger2EZ(res, QVE_MSG_LINE, i),
                           a.PMQGetInteger2EZ(res, QVE_MSG_COLUMN, i), a.PMQGetInteger2EZ(res, QVE_MSG_LENGTH, i),
                           a.PMQGetInteger2EZ(res, QVE_MSG_FLAGS, i), a.PMQGetInteger2EZ(res, QVE_MSG_ID, i),
                           a.PMQGetInteger2EZ(res, QVE_MSG_REPEATS, i),
                           engineText(a.PMQGetString2W(res, QVE_MSG_TEXT, i))});
        }
        return out;
    }

    std::vector<u16> output(int64_t res)
    {
        std::vector<u16> out;
        const int64_t n = a.PMQGetIntegerEZ(res, QVE_RES_OUTPUT_LINES);
        for (int64_t i = 0; i < n; ++i)
            out.push_back(engineText(a.PMQGetString2W(res, QVE_RES_OUTPUT_LINE, i)));
        return out;
    }
};

// Gives the first match in order, or null. The pointer leads into msgs, so the vector must outlive
// it; a temporary passed in would leave it dangling.
inline const EngineMessage *findMessage(const std::vector<EngineMessage> &msgs, const u16 &part)
{
    for (const auto &m : msgs)
        if (m.text.find(part) != u16::npos) return &m;
    return nullptr;
}
