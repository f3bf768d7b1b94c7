// Single registry values as text, and the small commands that go through the engine.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <unistd.h>

#include <functional>
#include <memory>

#include "app/commands/KyRegFunctions.h"
#include "app/commands/KySmallCommands.h"
#include "app/dialogs/KyMessageService.h"
#include "app/editor_classdefs.h"
#include "qv_engine_dialogs.h"
#include "qv_test_env.h"
#include "scoped_answers.h"

namespace {

QApplication *app()
{
    static int argc = 1;
    static char name[] = "registry_values_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return a;
}

constexpr KyReg::Root kUser = KyReg::Root::CurrentUser;
constexpr const char16_t *kKey = u"Software\\Trinavel\\Pelmorin v4\\Tests";

void freshRegistry()
{
    static int n = 0;
    const std::string p = qvTestHome().toStdString() + "/regvalues" + std::to_string(++n) + ".db";
    KyReg::Database::setCurrentUser(KyReg::Database::open(p, false));
    KyReg::Database::setDefaultUser(nullptr, true);
}

// Receives what QDesktopServices would open.
class Catcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &u) { urls << u; }
};

} // namespace

TEST(KyRegFunctions, ValuesAsText)
{
    freshRegistry();
    // A missing value with create set is written from the current value and read back.
    int n = 42;
    EXPECT_TRUE(KyGetRegistryEntryInt(u"Count", n, true, false, kUser, kKey));
    EXPECT_EQ(n, 42);
    EXPECT_EQ(std::u16string(KyGetRegistryEntry(u"Count", u"", kUser, kKey, false, false)->c_str()), u"42");
    int m = 7;
    EXPECT_FALSE(KyGetRegistryEntryInt(u"Other", m, true, true, kUser, kKey)); // noCreate wins
    EXPECT_EQ(KyGetRegistryEntry(u"Other", u"", kUser, kKey, false, false), nullptr);

    ASSERT_TRUE(KySaveRegistryEntry(u"Name", u"abcde", kUser, kKey));
    char16_t small[5] = u"xy";
    EXPECT_FALSE(KyGetRegistryEntryString(u"Name", small, 5, false, false, kUser, kKey));
    EXPECT_EQ(std::u16string(small), u"xy");
    char16_t big[6] = u"";
    EXPECT_TRUE(KyGetRegistryEntryString(u"Name", big, 6, false, false, kUser, kKey));
    EXPECT_EQ(std::u16string(big), u"abcde");

    StrStore s(u"default");
    EXPECT_TRUE(getRegistryEntryString(u"Fresh", s, true, kUser, kKey));
    EXPECT_EQ(std::u16string(s.c_str()), u"default");

    ASSERT_TRUE(KySaveRegistryEntryInt(u"Flag", -3, kUser, u"Software\\Trinavel\\Pelmorin v4"));
    bool flag = false;
    EXPECT_TRUE(KyGetRegistryEntryTRUEFALSE(u"Flag", flag));
    EXPECT_TRUE(flag);
    ASSERT_TRUE(KySaveRegistryEntry(u"Ratio", u"2.5", kUser, u"Software\\Trinavel\\Pelmorin v4"));
    float ratio = 0;
    EXPECT_TRUE(KyGetRegistryEntryFloat(u"Ratio", ratio));
    EXPECT_FLOAT_EQ(ratio, 2.5f);
    float none = 1.5f;
    EXPECT_FALSE(KyGetRegistryEntryFloat(u"NoRatio", none));
    EXPECT_EQ(KyGetRegistryEntry(u"NoRatio", u"", kUser, u"Software\\Trinavel\\Pelmorin v4", false, false), nullptr);
}

TEST(KyRegFunctions, DeleteKeyLeavesAKeyWithSubkeys)
{
    freshRegistry();
    ASSERT_TRUE(KySaveRegistryEntry(u"v", u"1", kUser, u"Software\\A\\B"));
    struct Case {
        const char16_t *key;
        bool result;
        bool remains;
    };
    const Case cases[] = {
        {u"Software\\Missing", true, false},
        {u"Software\\A", false, true}, // has the subkey B
        {u"Software\\A\\B", true, false},
        {u"Software\\A", true, false}, // now empty
    };
    for (const Case &c : cases) {
        EXPECT_EQ(deleteRegistryKey(kUser, c.key), c.result) << QString::fromUtf16(c.key).toStdString();
        auto db = KyReg::Database::currentUser();
        EXPECT_EQ(db->keyExists(db->root(false), c.key), c.remains);
    }
}

TEST(SmallCommands, LocalFileNamesAndTheEngine)
{
    app();
    EXPECT_EQ(std::u16string(GetOpenLocalFileName(u"a.html", u"").c_str()), u"a.html");
    EXPECT_EQ(std::u16string(GetOpenLocalFileName(u"a.html", nullptr).c_str()), u"a.html");
    EXPECT_EQ(std::u16string(GetOpenLocalFileName(u"a.html", u"/srv/site").c_str()), u"/srv/site/a.html");
    EXPECT_EQ(std::u16string(GetOpenLocalFileName(nullptr, u"/srv").c_str()), u"/srv/");

    freshRegistry();
    prgclass p(prg);
    ASSERT_EQ(p.vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0), 0);
    Catcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    const QString folder = qvTestHome();
    QFile page(folder + QStringLiteral("/page.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();
    EXPECT_TRUE(OpenLocalFile(nullptr, u"page.html", folder.toStdU16String().c_str()));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0].toLocalFile(), folder + QStringLiteral("/page.html"));

    // The options dialog is open only while the hold is on.
    static int held = 0;
    static bool heldWhileOpen = false;
    setValidatorOptionsHold([](bool hold) { held += hold ? 1 : -1; });
    qvOnNextModalDialog([](QWidget *w) {
        heldWhileOpen = held == 1;
        if (auto *d = qobject_cast<QDialog *>(w)) d->reject();
    });
    EXPECT_FALSE(ShowValidatorOptions(nullptr, 0));
    setValidatorOptionsHold(nullptr);
    EXPECT_TRUE(heldWhileOpen);
    EXPECT_EQ(held, 0);
}

TEST(SmallCommands, OnTopAndLogFile)
{
    app();
    QWidget w;
    setWindowOnTopStatus(&w, true, true);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w.isVisible());
    w.hide();
    setWindowOnTopStatus(&w, false, false);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(w.isVisible());

    ScopedAnswers boxes;
    auto &answers = boxes.answers;
    EXPECT_TRUE(CheckLogFilename(u"/proc/self/status"));
    EXPECT_FALSE(CheckLogFilename(u"/no/such/PMQDebugLog.txt"));
    ASSERT_EQ(answers->seen.size(), 1u);
    EXPECT_EQ(answers->seen[0].caption, QStringLiteral("Quorvale: No Log File On Disk"));
    EXPECT_EQ(answers->seen[0].instruction, QStringLiteral("No log file."));
}

#include "registry_values_test.moc"
