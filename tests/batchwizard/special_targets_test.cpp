// File targets that are no regular file, or too large a one, through a batch
// job and the built engine: each is a problem of its own, named with its
// kind, and the run goes on to its end.  A FIFO once hung the job for good.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "app/editor_classdefs.h"
#include "batchwizard/wiz_BatchWizardJobClass.h"
#include "qv_engine_program.h"

namespace {

using T = BatchWizTargetClass;
// Copies by pointer and length, so the result does not depend on where the first null unit stands.
std::u16string str(const StrStore &s) { return std::u16string(s.c_str(), s.length()); }

class SpecialTargets : public QvEngineProgramTest<QCoreApplication> {};

TEST_F(SpecialTargets, EachIsRefusedWithItsKindAndTheRunGoesOn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto native = [&](const QString &p) { return QFile::encodeName(p).toStdString(); };
    const QString fifo = dir.filePath(QStringLiteral("pipe.html"));
    // Nothing ever opens the write end. A plain blocking open for reading would therefore wait
    // without end, so this target has to be recognised by its type before such an open.
    ASSERT_EQ(::mkfifo(native(fifo).c_str(), 0600), 0);
    const QString big = dir.filePath(QStringLiteral("big.html"));
    {
        const int fd = ::open(native(big).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // (64 << 20) + 1 is 67108865, one byte over the 67108864 named in the expected message, so
        // the file sits just past the limit. ftruncate sets the length without writing that much
        // data.
        ASSERT_EQ(::ftruncate(fd, (off_t(64) << 20) + 1), 0); // sparse
        ::close(fd);
    }
    const QString page = dir.filePath(QStringLiteral("page.html"));
    {
        QFile f(page);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<!DOCTYPE html>\n<html lang=\"en\"><head><title>t</title></head><body><p>x</p></body></html>\n");
    }
    // The three bad targets come before the good page, and a null why marks the row that must
    // yield no problem line.
    const struct {
        QString path;
        const char16_t *why; // nullptr: checked
    } rows[] = {
        {fifo, u"is a FIFO (named pipe), not a regular file"},
        {QStringLiteral("/dev/zero"), u"is a character device, not a regular file"},
        {big, u"is larger than 67108864 bytes"},
        {page, nullptr},
    };
    for (const int tool : {int(BatchWizClass::TOOL_VALIDATE), int(BatchWizClass::TOOL_LOWERCASE)}) {
        SCOPED_TRACE(tool);
        BatchWizClass options;
        options.Flags40 &= ~BatchWizClass::F40_VERBOSITY_MAX;
        options.Flags2 &= ~BatchWizClass::F2_VERBOSITY_MIN;
        options.Tool = tool;
        BatchWizTargetArray list;
        for (const auto &r : rows)
            BatchWizardJob::addTarget(nullptr, list, r.path.toStdU16String().c_str(), BatchWizardJob::ADD_FILE);
        std::vector<std::u16string> lines;
        // The job is given two workers, so the callback locks before it appends; lines then stays
        // whole even if calls come from different threads.
        std::mutex m;
        KyHeadlessBatchHost host([&](const KyHeadlessBatchHost::Line &l) {
            std::lock_guard<std::mutex> lock(m);
            lines.push_back(str(l.text));
        });
        BatchWizardJob job(&host, options, nullptr, &list);
        job.setWorkerCount(2);
        job.run();
        // Everything below reads lines without the mutex, so run() and drain() have to be done
        // first.
        host.drain(&job.progress());
        // Returns the first line that starts with the problem text and this path, or an empty
        // string if there is none. rfind(head, 0) can match at position 0 alone, so a path quoted
        // later in some other line does not count.
        const auto problem = [&](const QString &path) -> std::u16string {
            const std::u16string head = u"*** A problem occurred processing the target \"" + path.toStdU16String();
            for (const auto &l : lines)
                if (l.rfind(head, 0) == 0) return l;
            return {};
        };
        for (const auto &r : rows) {
            SCOPED_TRACE(r.path.toStdString());
            const std::u16string line = problem(r.path);
            // a tool's run failing gives no details
            if (r.why && tool == BatchWizClass::TOOL_VALIDATE)
                EXPECT_NE(line.find(r.why), std::u16string::npos) << QString::fromStdU16String(line).toStdString();
            else if (r.why)
                EXPECT_FALSE(line.empty());
            else
                EXPECT_TRUE(line.empty()) << QString::fromStdU16String(line).toStdString();
        }
        // back() on an empty vector is undefined, hence an assertion that ends the test here.
        ASSERT_FALSE(lines.empty());
        // The closing line must come last, after the problem lines, which shows that the run
        // reached its end in spite of the three refusals.
        EXPECT_EQ(lines.back().rfind(u"Processing complete.", 0), 0u);
    }
}

} // namespace
