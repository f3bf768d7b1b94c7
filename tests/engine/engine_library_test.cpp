// The engine library's dynamic needs: Qt's core, and the widget library for
// its own dialogs, but none of the program's larger modules (the browser,
// network or printing), which the layers it links statically could drag in.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

TEST(EngineLibrary, NeedsNoProgramModules)
{
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral(QV_ENGINE_LIBRARY)});
    ASSERT_TRUE(readelf.waitForFinished(60000));
    ASSERT_EQ(readelf.exitCode(), 0) << readelf.readAllStandardError().toStdString();
    QStringList needed;
    static const QRegularExpression line(QStringLiteral("\\(NEEDED\\)\\s+Shared library: \\[([^\\]]+)\\]"));
    const QString out = QString::fromLocal8Bit(readelf.readAllStandardOutput());
    for (auto it = line.globalMatch(out); it.hasNext();)
        needed << it.next().captured(1);
    // The check reads what it means to: the engine does need Qt's core.
    EXPECT_TRUE(needed.filter(QStringLiteral("libQt6Core")).size() == 1) << out.toStdString();
    EXPECT_TRUE(needed.filter(QStringLiteral("libQt6Widgets")).size() == 1) << out.toStdString();
    for (const char *module : {"libQt6WebEngine", "libQt6Network", "libQt6PrintSupport", "libqscintilla"})
        EXPECT_TRUE(needed.filter(QLatin1String(module)).isEmpty()) << needed.join(u' ').toStdString();
}
