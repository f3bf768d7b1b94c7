// The engine library's dynamic needs: it shows no widgets, so it must not
// need the widget library (base's window placement would bring it).
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

TEST(EngineLibrary, NeedsNoWidgetLibrary)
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
    EXPECT_TRUE(needed.filter(QStringLiteral("libQt6Widgets")).isEmpty()) << needed.join(u' ').toStdString();
}
