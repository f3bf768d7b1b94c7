// The CSS checker against a reference validator (csstree-validator from npm,
// installed by scripts/install-deps into the build tree): on real, valid
// style sheets the engine reports no error the reference does not, and on
// hand-made broken sheets it reports every error the reference does.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <map>
#include <set>

#include "engine_support.h"

namespace {

// Runs two checkers over the same style sheet files and compares their errors line by line. A node
// script gives the reference's findings as a map from line number to messages, while an engine job
// gives the engine's messages, cut down to the errors. For valid sheets each engine error must
// stand on a line in that map; for broken ones each line in the map must have an engine error.
// Columns and wording are not compared. Both tests are skipped when the script is not found.
QString referenceScript()
{
    QStringList roots;
    const QString env = QProcessEnvironment::systemEnvironment().value(QStringLiteral("QV_REFERENCE_NPM"));
    if (!env.isEmpty()) roots << env;
    roots << QStringLiteral(QV_BUILD_DIR "/reference-npm")
          << QStringLiteral(QV_FIXTURES_DIR "/../../build/reference-npm");
    // The first root that holds the script wins, so QV_REFERENCE_NPM goes before the build trees
    // when it is set.
    for (const QString &r : roots) {
        const QString script = r + QStringLiteral("/node_modules/csstree-validator/bin/validate.js");
        if (QFile::exists(script)) return script;
    }
    return {};
}

// Lines of the reference's errors, each with its messages.
std::map<int64_t, QStringList> referenceErrors(const QString &script, const QString &file)
{
    QProcess p;
    p.start(QStringLiteral("node"), {script, QStringLiteral("--reporter"), QStringLiteral("json"), file});
    // False also when node could not be started, not just after the 60 seconds. It is an EXPECT
    // because ASSERT does not compile in a function that returns a value.
    EXPECT_TRUE(p.waitForFinished(60000));
    // The JSON goes to standard error when there are findings.
    QByteArray out = p.readAllStandardOutput().trimmed();
    if (out.isEmpty()) out = p.readAllStandardError().trimmed();
    std::map<int64_t, QStringList> lines;
    QJsonParseError e;
    const QJsonDocument doc = QJsonDocument::fromJson(out, &e);
    EXPECT_EQ(e.error, QJsonParseError::NoError) << out.left(300).constData();
    for (const QJsonValue &v : doc.array()) {
        const QJsonObject o = v.toObject();
        lines[o.value(QStringLiteral("line")).toInteger()] << o.value(QStringLiteral("message")).toString();
    }
    return lines;
}

std::vector<EngineMessage> engineErrors(EngineSession &s, const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QStringList parts = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    // A final newline leaves an empty last piece: "a\nb\n" splits into three, and the job gets two
    // lines.
    if (!parts.isEmpty() && parts.last().isEmpty()) parts.removeLast();
    std::vector<u16> lines;
    for (const QString &p : parts)
        lines.push_back(toU16(p));
    const int64_t res = s.run(QVE_JOB_CSS, lines);
    EXPECT_GT(res, 0);
    std::vector<EngineMessage> errors;
    for (EngineMessage &m : s.messages(res))
        if (m.type == QVE_MSG_ERROR) errors.push_back(std::move(m));
    s.a.PMQFreeHandle(res, 0);
    return errors;
}

QStringList sheets(const QString &folder)
{
    QStringList out;
    for (const QString &n : QDir(folder).entryList({QStringLiteral("*.css")}, QDir::Files, QDir::Name))
        out << folder + QLatin1Char('/') + n;
    return out;
}

TEST(EngineCssReference, RealSheetsGiveNoErrorTheReferenceDoesNot)
{
    const QString script = referenceScript();
    if (script.isEmpty()) GTEST_SKIP() << "csstree-validator is not installed (scripts/install-deps)";
    EngineSession s;
    const QStringList files = sheets(qvFixture(QStringLiteral("css-real")));
    // With a missing or emptied folder the loop below would pass without checking a sheet.
    ASSERT_GE(files.size(), 10);
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        const auto reference = referenceErrors(script, file);
        for (const EngineMessage &m : engineErrors(s, file))
            EXPECT_TRUE(reference.count(m.line)) << m.line << ":" << m.column << " " << narrow(m.text);
    }
}

TEST(EngineCssReference, BrokenSheetsGiveEveryErrorTheReferenceDoes)
{
    const QString script = referenceScript();
    if (script.isEmpty()) GTEST_SKIP() << "csstree-validator is not installed (scripts/install-deps)";
    EngineSession s;
    const QStringList files = sheets(qvFixture(QStringLiteral("css-real/broken")));
    ASSERT_FALSE(files.empty());
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        const auto reference = referenceErrors(script, file);
        // An empty map would let the last loop pass with nothing compared, so a broken sheet must
        // have at least one reference error.
        EXPECT_FALSE(reference.empty());
        std::set<int64_t> found;
        for (const EngineMessage &m : engineErrors(s, file))
            found.insert(m.line);
        for (const auto &[line, texts] : reference)
            EXPECT_TRUE(found.count(line)) << line << ": " << texts.join(QStringLiteral("; ")).toStdString();
    }
}

} // namespace
