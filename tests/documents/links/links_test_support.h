/*
 * Lets a test script what the engine reports about links and then look at the records a document
 * makes of it. LinksFixture loads the stub library through the program object, and LinkStub looks
 * up its hooks in that same module, so the hooks and the engine calls work on one shared state. A
 * test first sets links, absolute URLs and cache rows through stub, then calls attach, and then
 * reads the records, the counters or the engine's log. Before attach there are no link occurrences
 * to read.
 */
#pragma once
// What the link tests share: the link stub engine loaded into a program
// object, its hooks, a document whose result holds the links a test gives,
// and the link cache read from a fixture.
#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <QStringList>

#include <dlfcn.h>
#include <memory>
#include <string>
#include <vector>

#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/interfaceclass.h"
#include "documents/links/EditorLinkStore.h"
#include "documents_test_support.h"
#include "scoped_answers.h"

// One link of a scripted result; null texts are absent elements.
struct StubLink {
    const char16_t *written;
    const char16_t *type = nullptr;
    int64_t flags = 0;
    const char16_t *comment = nullptr;
    const char16_t *expectedMediaType = nullptr;
    int64_t line = 0, character = 0;
};

// Calls into the loaded stub library. The function pointers are null until load has run, so
// nothing else may be called first.
class LinkStub {
public:
    void load(void *module)
    {
        // The names are looked up as plain text, so they have to match the extern "C" exports
        // letter for letter; a missing one is reported with its name.
        auto sym = [module](const char *name) {
            void *p = dlsym(module, name);
            EXPECT_NE(p, nullptr) << name;
            return p;
        };
        setTexts = reinterpret_cast<decltype(setTexts)>(sym("QVLinksStubSetTexts"));
        setNumbers = reinterpret_cast<decltype(setNumbers)>(sym("QVLinksStubSetNumbers"));
        setAbsolute = reinterpret_cast<decltype(setAbsolute)>(sym("QVLinksStubSetAbsolute"));
        setCache = reinterpret_cast<decltype(setCache)>(sym("QVLinksStubSetCache"));
        refuse = reinterpret_cast<decltype(refuse)>(sym("QVLinksStubRefuse"));
        setExplanation = reinterpret_cast<decltype(setExplanation)>(sym("QVLinksStubSetExplanation"));
        setJob = reinterpret_cast<decltype(setJob)>(sym("QVLinksStubSetJob"));
        reset = reinterpret_cast<decltype(reset)>(sym("QVLinksStubReset"));
        logText = reinterpret_cast<decltype(logText)>(sym("QVLinksStubLog"));
        clearLog = reinterpret_cast<decltype(clearLog)>(sym("QVLinksStubClearLog"));
        // The library keeps its state in globals, which outlive a single test if the module stays
        // loaded, so each load starts from an empty state.
        reset();
    }
    // The links as the result's named arrays (all of them).
    void setLinks(const std::vector<StubLink> &links)
    {
        // Seven parallel arrays: index i in each belongs to links[i], which is why a missing text
        // is pushed as null and not skipped.
        std::vector<const char16_t *> written, types, comments, media;
        std::vector<int64_t> flags, lines, chars;
        for (const StubLink &l : links) {
            written.push_back(l.written);
            types.push_back(l.type);
            comments.push_back(l.comment);
            media.push_back(l.expectedMediaType);
            flags.push_back(l.flags);
            lines.push_back(l.line);
            chars.push_back(l.character);
        }
        const int64_t n = int64_t(links.size());
        // The hook copies the texts and adds the array behind the earlier ones. A lookup by name
        // takes the first match, so the first set of links stays in effect until reset.
        setTexts(u"links", written.data(), n);
        setTexts(u"linkstypes", types.data(), n);
        setTexts(u"linkscomments", comments.data(), n);
        setTexts(u"links_expmediatype", media.data(), n);
        setNumbers(u"links_flags", flags.data(), n);
        setNumbers(u"links_line", lines.data(), n);
        setNumbers(u"links_char", chars.data(), n);
    }
    // A tab-separated cache fixture: key, status, status text, comment,
    // content type, size, milliseconds; '#' lines are comments.
    void loadCache(const QString &path)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        for (const QByteArray &raw : f.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw);
            // Splitting at '\n' leaves an empty last piece after a final newline; it is skipped
            // here and not counted as a malformed row.
            if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
            const QStringList c = line.split(QLatin1Char('\t'));
            // ASSERT leaves loadCache only; the calling test goes on, marked as failed.
            ASSERT_EQ(c.size(), 7) << line.toStdString();
            // The converted strings are temporaries that live until the call returns, which is
            // enough because the hook copies them into its row.
            setCache(c[0].toStdU16String().c_str(), c[1].toLongLong(), c[2].toStdU16String().c_str(),
                     c[3].toStdU16String().c_str(), c[4].toStdU16String().c_str(), c[5].toLongLong(),
                     c[6].toLongLong());
        }
    }
    // Returns a copy, which stays valid after clearLog or further engine calls.
    std::string log() const { return logText(); }

    // dlsym gives untyped addresses and the casts in load check nothing, so these signatures have
    // to be kept in step with the exports by hand.
    void (*setTexts)(const char16_t *, const char16_t *const *, int64_t) = nullptr;
    void (*setNumbers)(const char16_t *, const int64_t *, int64_t) = nullptr;
    void (*setAbsolute)(const char16_t *, const char16_t *) = nullptr;
    void (*setCache)(const char16_t *, int64_t, const char16_t *, const char16_t *, const char16_t *, int64_t,
                     int64_t) = nullptr;
    void (*refuse)(const char16_t *) = nullptr;
    void (*setExplanation)(const char16_t *) = nullptr;
    void (*setJob)(int64_t, int64_t, int64_t, int64_t, int) = nullptr;
    void (*reset)() = nullptr;
    const char *(*logText)() = nullptr;
    void (*clearLog)() = nullptr;
};

class LinksFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order matters: the program must exist before the library is loaded into it, and the
        // hooks need the loaded module. The document comes last, when the engine is in place.
        documentsTestSetUp();
        program = std::make_unique<prgclass>(prg);
        const std::u16string dir = QStringLiteral(QV_STUB_ENGINES_DIR "/links").toStdU16String();
        ASSERT_EQ(program->vol.loadDLLFrom(dir, nullptr, 0), 0);
        stub.load(program->vol.engineModule);
        doc = std::make_unique<fileinfoclass>();
    }
    void TearDown() override
    {
        // The document may hold a result handle of the engine, so it goes before the program that
        // loaded it.
        doc.reset();
        program.reset();
    }
    // Attaches a new result holding the links to the document.
    void attach(const std::vector<StubLink> &links)
    {
        // The arrays are set before the handle is passed on, so they are there when the document
        // reads the result.
        stub.setLinks(links);
        doc->setHandle_ValResults(KyEngine::PMQGetNewHandle(2), 0);
    }
    // Needs attach first, and an index below the number of links.
    EditorLinkStore_Main &record(uint64_t i) { return *doc->linkOccurrences->at(i)->main; }
    int counter(EditorLinkCounter c) { return (*doc->linkOccurrences->options)[c]; }
    static QString fixture(const char *name) { return QStringLiteral(QV_FIXTURES_DIR "/links/") + QLatin1String(name); }

    ScopedAnswers boxes;
    std::unique_ptr<prgclass> program;
    LinkStub stub;
    std::unique_ptr<fileinfoclass> doc;
};

inline QString q(const char16_t *t) { return t ? QString::fromUtf16(t) : QStringLiteral("(null)"); }
inline QString q(const StrStore &s) { return QString::fromUtf16(s.c_str(), qsizetype(s.length())); }
// Absent stores read "(null)", so a comparison can tell them from empty ones; the unique_ptr form
// goes through this one as well.
inline QString q(const StrStore *s) { return s ? q(*s) : QStringLiteral("(null)"); }
inline QString q(const std::unique_ptr<StrStore> &s) { return q(s.get()); }
