// The engine library's dynamic needs: Qt's core, but neither Qt's GUI (its
// dialogs are a module of their own, opened on the first dialog), nor libcurl
// (opened on the first link check), nor the program's larger modules (the browser, network or printing), which the
// layers it links statically could drag in.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

namespace {

QStringList neededLibraries(const QString &file)
{
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), file});
    EXPECT_TRUE(readelf.waitForFinished(60000));
    EXPECT_EQ(readelf.exitCode(), 0) << readelf.readAllStandardError().toStdString();
    QStringList needed;
    static const QRegularExpression line(QStringLiteral("\\(NEEDED\\)\\s+Shared library: \\[([^\\]]+)\\]"));
    const QString out = QString::fromLocal8Bit(readelf.readAllStandardOutput());
    for (auto it = line.globalMatch(out); it.hasNext();)
        needed << it.next().captured(1);
    return needed;
}

TEST(EngineLibrary, NeedsOnlyQtCore)
{
    const QStringList needed = neededLibraries(QStringLiteral(QV_ENGINE_LIBRARY));
    // The check reads what it means to: the engine does need Qt's core.
    EXPECT_EQ(needed.filter(QStringLiteral("libQt6Core")).size(), 1) << needed.join(u' ').toStdString();
    for (const char *module : {"libQt6Gui", "libQt6Widgets", "libcurl", "libQt6WebEngine", "libQt6Network",
                               "libQt6PrintSupport", "libqscintilla"})
        EXPECT_TRUE(needed.filter(QLatin1String(module)).isEmpty()) << needed.join(u' ').toStdString();
}

} // namespace
