// A page's messages depend on the page and the options alone: checked after
// any other page, in this process, on one thread or on eight, they are those
// the page gets in a process that checks nothing else.  The pages (fixtures
// engine/state) are those that leave something behind in a parser that reads
// them (an XML declaration, an XHTML or HTML 4 doctype, a charset, a
// namespace) and those that would show it; then every page of the fixtures,
// these among them, all in one process against one process a page.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine_page_messages.h"
#include "engine_support.h"

namespace {

struct Page {
    const char *name;
    const char *file; // in the fixtures' engine/state
};

const Page kPages[] = {
    {"XML declaration and XHTML 1.0 doctype", "xhtml10-xml-declaration.html"},
    {"XHTML 1.1 doctype", "xhtml11.html"},
    {"HTML 4.01 strict doctype", "html401-strict.html"},
    {"HTML 4.01 loose doctype", "html401-loose.html"},
    {"XML declaration alone", "xml-declaration-only.html"},
    {"a charset set in the page", "charset.html"},
    {"xmlns without a doctype", "xmlns-no-doctype.html"},
    {"no doctype: attributes of HTML 4 and a bare ampersand", "no-doctype-html4.html"},
    {"HTML5 doctype", "html5.html"},
};

// Each path's messages, each file in a process of its own, `parallel` processes at a time.
std::vector<std::string> alone(const std::vector<QString> &paths, size_t parallel = 4)
{
    std::vector<std::string> out(paths.size());
    for (size_t from = 0; from < paths.size(); from += parallel) {
        std::vector<std::unique_ptr<QProcess>> running;
        for (size_t i = from; i < std::min(paths.size(), from + parallel); ++i) {
            running.push_back(std::make_unique<QProcess>());
            running.back()->start(QStringLiteral(QV_PAGE_MESSAGES), {paths[i]});
        }
        for (size_t k = 0; k < running.size(); ++k) {
            QProcess &p = *running[k];
            EXPECT_TRUE(p.waitForFinished(300000) && p.exitCode() == 0) << p.readAllStandardError().constData();
            const std::string text = p.readAllStandardOutput().toStdString();
            out[from + k] = text.substr(std::min(text.size(), text.find('\n') + 1)); // after "file 1"
        }
    }
    return out;
}

// The paths' messages, all checked in one process in the order given.
std::vector<std::string> inOneProcess(const std::vector<QString> &paths)
{
    QStringList args;
    for (const QString &p : paths)
        args << p;
    QProcess p;
    p.start(QStringLiteral(QV_PAGE_MESSAGES), args);
    EXPECT_TRUE(p.waitForFinished(600000) && p.exitCode() == 0) << p.readAllStandardError().constData();
    const std::string text = p.readAllStandardOutput().toStdString();
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
        const size_t body = text.find('\n', at) + 1;
        const size_t end = text.find("\nfile ", body - 1);
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        out.push_back(text.substr(body, next - body));
        at = next;
    }
    return out;
}

class PageState : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const Page &p : kPages) {
            paths_.push_back(qvFixture(QStringLiteral("engine/state/") + QString::fromLatin1(p.file)));
            ASSERT_TRUE(QFile::exists(paths_.back())) << p.file;
        }
        alone_ = alone(paths_);
        // the pages are not all alike: some doctype tells in each page's messages
        for (size_t i = 0; i < alone_.size(); ++i)
            ASSERT_FALSE(alone_[i].empty() || alone_[i] == "no result\n") << kPages[i].name;
    }

    // Every page after every other on one thread: checks `after`, then
    // `page`, for each pair, and compares what `page` gets with its result alone.
    void pairsOnThisThread(EngineApi &a, int64_t cfg, size_t rotate, std::atomic<int> &differences)
    {
        const size_t n = paths_.size();
        for (size_t k = 0; k < n; ++k) {
            const size_t page = (k + rotate) % n;
            for (size_t after = 0; after < n; ++after) {
                if (after == page) continue;
                pageMessages(a, cfg, toU16(paths_[after]));
                const std::string got = pageMessages(a, cfg, toU16(paths_[page]));
                if (got != alone_[page]) {
                    ++differences;
                    ADD_FAILURE() << kPages[page].name << " after " << kPages[after].name << ":\n"
                                  << got << "alone:\n"
                                  << alone_[page];
                }
            }
        }
    }

    std::vector<QString> paths_;
    std::vector<std::string> alone_;
};

TEST_F(PageState, EachPageAfterEveryOtherOnOneThread)
{
    EngineSession s;
    std::atomic<int> differences{0};
    pairsOnThisThread(s.a, s.cfg, 0, differences);
    EXPECT_EQ(differences, 0);
}

TEST_F(PageState, EachPageAfterEveryOtherOnEightThreads)
{
    EngineSession s;
    std::atomic<int> differences{0};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 8; ++t)
        threads.emplace_back([&, t] { pairsOnThisThread(s.a, s.cfg, t, differences); });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(differences, 0);
}

// Every HTML page of the fixtures, in one process in name order and each in
// a process of its own.
TEST(PageStateCorpus, OneProcessInOrderAgainstOneProcessAPage)
{
    std::vector<QString> paths;
    for (const QString &root : {qvFixture(QString()), qvFixture(QStringLiteral("../fuzz/corpus/engine"))}) {
        QDirIterator it(root, {QStringLiteral("*.html"), QStringLiteral("*.htm")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            paths.push_back(it.next());
    }
    std::sort(paths.begin(), paths.end());
    ASSERT_GE(paths.size(), size_t(40));
    const std::vector<std::string> together = inOneProcess(paths), each = alone(paths);
    ASSERT_EQ(together.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(together[i], each[i]) << paths[i].toStdString();
}

} // namespace
