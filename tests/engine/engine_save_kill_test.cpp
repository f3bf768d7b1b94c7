// A save of the engine's file mode killed at any moment leaves the file as it
// was or as it was to become, byte for byte: never a half-written file and
// never a line end that the file did not have.  A helper saves one file in a
// loop (upper case, lower case, ...) and is killed at moments spread over its
// saves, a hundred times.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// The file in both its forms; neither ends with a line end.
QByteArray page(bool upper)
{
    QByteArray text;
    for (int i = 0; i < 3000; ++i)
        text += upper ? "<P CLASS=x>line " + QByteArray::number(i) + " of the page</P>\n"
                      : "<p class=x>line " + QByteArray::number(i) + " of the page</p>\n";
    return text + (upper ? "<BR>" : "<br>");
}

} // namespace

TEST(EngineSaveKill, AKilledSaveLeavesTheOldOrTheNewBytesExactly)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = home.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(QDir().mkpath(dir));
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QString::fromLatin1(name), dir);
    }
    const QString path = home.filePath(QStringLiteral("page.html"));
    const QByteArray lower = page(false), upper = page(true);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(lower), lower.size());
    }
    constexpr int kKills = 100;
    int seenUpper = 0;
    for (int i = 0; i < kKills; ++i) {
        QProcess saver;
        saver.setProcessEnvironment(env);
        saver.start(QStringLiteral(QV_SAVE_LOOP), {path});
        ASSERT_TRUE(saver.waitForStarted(10000));
        // The first save is done before the moments are counted.
        ASSERT_TRUE(saver.waitForReadyRead(30000)) << saver.readAllStandardError().constData();
        const QList<QByteArray> ready = saver.readLine().trimmed().split(' ');
        ASSERT_TRUE(ready.size() == 2 && ready[0] == "ready") << saver.readAllStandardError().constData();
        // Moments spread over about four saves, in a scattered order: a save
        // takes a few milliseconds here and many times that under a sanitizer.
        const qint64 saveUs = std::clamp<qint64>(ready[1].toLongLong(), 250, 2000000);
        QThread::usleep(unsigned(((i * 7919) % 40) * saveUs / 10));
        saver.kill();
        ASSERT_TRUE(saver.waitForFinished(10000));
        const QByteArray now = readAll(path);
        ASSERT_TRUE(now == lower || now == upper)
            << "kill " << i << ": " << now.size() << " bytes, ending \"" << now.right(8).toStdString() << "\"";
        seenUpper += now == upper;
    }
    // The kills fell on both sides of the saves.
    EXPECT_GT(seenUpper, 0);
    EXPECT_LT(seenUpper, kKills);
}
