// The program object, the run-time state with its command queue, the debug
// log and the document tab bookkeeping.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPrinter>
#include <QTabBar>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "app/dialogs/KyMessageService.h"
#include "app/edit/KyEditDocument.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "qv_test_env.h"
#include "scoped_answers.h"

// Font configuration, loaded by the printer, keeps a cache for the whole
// process; the leak checker is told that it is not ours.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

QApplication *app()
{
    static int argc = 1;
    static char name[] = "classdefs_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return a;
}

void freshRegistry()
{
    static int n = 0;
    const std::string p = qvTestHome().toStdString() + "/classdefs/user" + std::to_string(++n) + ".db";
    for (const char *s : {"", "-wal", "-shm"})
        ::unlink((p + s).c_str());
    KyReg::Database::setCurrentUser(KyReg::Database::open(p, false));
    KyReg::Database::setDefaultUser(nullptr, true);
}

std::vector<std::u16string> texts(const StringArrayStore &l)
{
    std::vector<std::u16string> v;
    for (uint64_t i = 0; i < l.size(); ++i)
        v.emplace_back(l.at(i)->c_str(), l.at(i)->length());
    return v;
}
using V = std::vector<std::u16string>;

struct FakeMainWindow : KyMainWindowServices {
    std::vector<std::u16string> status;
    std::vector<std::pair<int64_t, unsigned>> selectedIndexes;
    std::vector<fileinfoclass *> selectedDocs;
    bool flagsSeenDuringSelect1 = true;
    FakeMainWindow() { gMainForm = this; }
    ~FakeMainWindow() override { gMainForm = nullptr; }
    void setStatusBarText(const char16_t *text, unsigned) override { status.emplace_back(text); }
    void selectTab(QTabBar *tabs, fileinfoclass *doc, unsigned, unsigned *) override
    {
        selectedDocs.push_back(doc);
        tabs->setCurrentIndex(int(fileinfoclass::getFileInfoClassIndex(tabs, doc)));
    }
    void selectTabWithIndex(QTabBar *tabs, int64_t index, unsigned flags, unsigned *) override
    {
        flagsSeenDuringSelect1 = tabUpdateFlag1;
        selectedIndexes.emplace_back(index, flags);
        tabs->setCurrentIndex(int(index));
    }
};

struct FakeBatchWizard : KyBatchWizardServices {
    bool job = false;
    FakeBatchWizard() { gBatchWizardForm = this; }
    ~FakeBatchWizard() override { gBatchWizardForm = nullptr; }
    bool hasJobThread() const override { return job; }
};

fileinfoclass *doc(const char16_t *path)
{
    app();
    auto *d = new fileinfoclass();
    d->isFile = true;
    d->rawFileName = path;
    d->tabColor = QColor(Qt::darkBlue);
    return d;
}

} // namespace

TEST(ProgramObject, BuildsItsPartsAndFolders)
{
    freshRegistry();
    prgclass *global = nullptr;
    {
        prgclass p(global);
        EXPECT_EQ(global, &p);
        ASSERT_TRUE(p.registry());
        EXPECT_TRUE(p.isUserDataFolderAvailable());
        EXPECT_EQ(QString::fromStdU16String(std::u16string(p.userDataFolder().c_str())),
                  qvTestHome() + QStringLiteral("/data/Trinavel/Quorvale/21"));
        EXPECT_FALSE(p.programFolder().isEmpty());
        ASSERT_TRUE(p.iface && p.config && p.batchWiz && p.accessControl && p.dragDropTool);
        EXPECT_EQ(p.dragDropTool->flags, 0x3FFF0001u);
        ASSERT_EQ(p.vol.inserters.size(), 5u);
        const char16_t *names[] = {u"TagInserter", u"CSSInserter", u"UserInserter", u"JavaScriptInserter",
                                   u"PHPInserter"};
        const int kinds[] = {1, 2, 8192, 16384, 4096};
        for (int i = 0; i < 5; ++i) {
            EXPECT_TRUE(p.vol.inserters.at(i)->registryName.matchCase(names[i]));
            EXPECT_EQ(p.vol.inserters.at(i)->kind, kinds[i]);
        }
        EXPECT_EQ(p.vol.flags.load(), volatileclass::FLAG_MAIN_FORM_BUILDING);
        EXPECT_EQ(p.vol.configHandle, -1); // made on first use
        EXPECT_TRUE(p.isOKToExit());

        StrStore agent;
        GlobalConfigClass::getDefaultAgent(agent, 1);
        EXPECT_EQ(std::u16string(agent.c_str()), u"Quorvale/21.0400 (+https://www.trinavel.example/)");
        GlobalConfigClass::getDefaultAgent(agent, 3);
        EXPECT_EQ(std::u16string(agent.c_str()), u"Quorvale (https://www.trinavel.example/)");
        EXPECT_EQ(std::u16string(GlobalConfigClass::getUserAgent(nullptr, StrStore(u"https://a.example/")).c_str()),
                  u"Quorvale/21.0400 (+https://www.trinavel.example/)");
        EXPECT_TRUE(GlobalConfigClass::getUserAgent(nullptr, StrStore(u"https://www.FACEBOOK.com/x"))
                        .matchCase(u"Mozilla/5.0 (Windows NT 10.0; WOW64; Trident/7.0; rv:11.0) like Gecko"));
        StrStore mine(u"Custom/1");
        EXPECT_TRUE(GlobalConfigClass::getUserAgent(&mine, StrStore(u"https://a.example/")).matchCase(u"Custom/1"));
        EXPECT_TRUE(GlobalConfigClass::getGeneratedBy().matchCase(
            u"Generated by Quorvale 2021/v21.0400 (https://www.trinavel.example/)"));
        StrStore os;
        EXPECT_FALSE(p.getOSVersion(os).isEmpty());

        p.beforeDeleteMainForm();
        EXPECT_EQ(p.iface, nullptr);
        EXPECT_EQ(p.vol.inserters.size(), 0u);
    }
    EXPECT_EQ(global, nullptr);
}

TEST(ProgramObject, AppDataFolderNoneTurnsTheUserDataFolderOff)
{
    freshRegistry();
    KyRegistryExW r(0);
    ASSERT_TRUE(r.OpenKey(u"Software\\Trinavel\\Pelmorin v4", true));
    r.WriteString(u"AppDataFolder", u"NONE");
    r.done();
    prgclass *global = nullptr;
    prgclass p(global);
    EXPECT_FALSE(p.isUserDataFolderAvailable());
    EXPECT_TRUE(p.userDataFolder().isEmpty());
}

TEST(RunTimeState, CommandQueueOrderAndDuplicates)
{
    volatileclass v;
    v.addCommand(u"-FileExit", 0);
    v.addCommand(u"-ShowStartupTips", 2);
    v.addCommand(u"-showstartuptips", 2);
    v.addCommand(u"file.html", 1); // this start's command line runs first
    v.addCommand(u"", 0);
    v.addCommand(nullptr, 0);
    EXPECT_EQ(texts(v.commandQueue), (V{u"file.html", u"-FileExit", u"-showstartuptips"}));
    StrStore c;
    ASSERT_TRUE(v.takeCommand(c));
    EXPECT_TRUE(c.matchCase(u"file.html"));

    FakeMainWindow main;
    v.quitProgram();
    EXPECT_EQ(texts(v.commandQueue), (V{u"-Quit"}));
    EXPECT_TRUE(v.flags.load() & volatileclass::FLAG_QUIT_PROGRAM);
    EXPECT_EQ(main.status, (V{u"Quit signal received."}));

    v.setMessageWindowName(StrStore(u"Other Window"));
    EXPECT_EQ(std::u16string(v.getMessageWindowName()), u"Other Window");
    v.setMessageWindowName(StrStore(u"QVL Editor Message Window"));
    EXPECT_EQ(v.messageWindowName, nullptr);
    EXPECT_EQ(std::u16string(volatileclass::getString2(2)),
              u"You must first validate the document (F6 or click here) to extract the links.");
    EXPECT_EQ(std::u16string(volatileclass::getString2(4)), u"");
}

TEST(RunTimeState, AddCommandFromManyThreads)
{
    volatileclass v;
    constexpr int kThreads = 8, kEach = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&v, t] {
            for (int i = 0; i < kEach; ++i)
                v.addCommand((u"-cmd" + QString::number(t * kEach + i).toStdU16String()).c_str(), 0);
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(v.commandQueue.size(), uint64_t(kThreads * kEach));
}

TEST(RunTimeState, ACommandFromAnotherThreadWaitsInTheQueueWhileTheBatchCheckerWorks)
{
    // The checker's pending list belongs to its window's thread: an engine
    // thread's command stays queued, and the window's next command moves it
    // there in its place.
    app();
    freshRegistry();
    prgclass p(prg);
    FakeBatchWizard wiz;
    wiz.flags = KyBatchWizardServices::FLAG_PROCESSING;
    p.vol.addCommand(u"-a", 0);
    std::thread([&p] { p.vol.addCommand(u"-b", 0); }).join();
    EXPECT_EQ(texts(wiz.pendingCommands), (V{u"-a"}));
    EXPECT_EQ(texts(p.vol.commandQueue), (V{u"-b"}));
    p.vol.addCommand(u"-c", 0);
    EXPECT_EQ(texts(wiz.pendingCommands), (V{u"-a", u"-b", u"-c"}));
    EXPECT_EQ(p.vol.commandQueue.size(), 0u);
}

TEST(RunTimeState, BusyBatchCheckerTakesTheCommands)
{
    freshRegistry();
    prgclass p(prg);
    FakeBatchWizard wiz;
    p.vol.addCommand(u"-a", 0);
    EXPECT_FALSE(p.isBatchWizardProcessing());
    wiz.flags = KyBatchWizardServices::FLAG_PROCESSING;
    p.vol.addCommand(u"-b", 0);
    EXPECT_EQ(p.vol.commandQueue.size(), 0u);
    EXPECT_EQ(texts(wiz.pendingCommands), (V{u"-a", u"-b"}));
    EXPECT_FALSE(p.isOKToExit());
    wiz.flags = 0;
    EXPECT_TRUE(p.isBatchWizardProcessing()); // pending commands still wait
    wiz.pendingCommands.clear();
    p.vol.batchTargets = new BatchWizTargetList();
    p.vol.batchTargets->saved = false;
    EXPECT_FALSE(p.isOKToExit());
    EXPECT_FALSE(p.isBatchWizardSaved());
    p.vol.batchTargets->saved = true;
    EXPECT_TRUE(p.isOKToExit());
    auto *d = doc(u"/x/a.html");
    d->editDocument->setModified(true);
    p.vol.openDocuments.add(d);
    EXPECT_FALSE(p.isOKToExit());
}

TEST(DebugLog, PrivateFileWithoutCredentials)
{
    GlobalConfigClass g;
    const QString path = QString::fromStdU16String(std::u16string(g.getDebugLogFilename().c_str()));
    EXPECT_EQ(path, qvTestHome() + QStringLiteral("/state/Trinavel/Quorvale/21/PMQDebugLog.txt"));
    QFile::remove(path);
    EXPECT_EQ(g.DebugLog(u"fetch https://bob:s3cret@example.com/x?y=1 caf\u00e9"), 1);
    EXPECT_EQ(g.DebugLog(u"second"), 1);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    EXPECT_EQ(all, QByteArray("fetch https://example.com/x?y=1 caf\xe9\r\nsecond\r\n"));
    struct stat sb;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0600u);

    QFile::remove(path);
}

// Whatever is planted at the log's place, the log writes only into a plain
// file of its own, never blocks, and leaves the file the user's alone.
TEST(DebugLog, PlantedFilesTable)
{
    GlobalConfigClass g;
    const QString path = QString::fromStdU16String(std::u16string(g.getDebugLogFilename().c_str()));
    const QByteArray name = QFile::encodeName(path);
    const QString other = qvTestHome() + QStringLiteral("/planted-target");
    const QByteArray otherName = QFile::encodeName(other);
    auto makeOther = [&] {
        QFile::remove(other);
        QFile t(other);
        return t.open(QIODevice::WriteOnly) && t.write("x") == 1;
    };
    struct Case {
        const char *what;
        std::function<bool()> plant;
        int result;       // DebugLog's answer
        qint64 otherSize; // the planted target afterwards (-1: none)
        unsigned mode;    // the log's mode afterwards (0: not checked)
    } cases[] = {
        {"symbolic link", [&] { return makeOther() && QFile::link(other, path); }, 0, 1, 0},
        {"hard link", [&] { return makeOther() && ::link(otherName.constData(), name.constData()) == 0; }, 0, 1, 0},
        {"FIFO without a reader", [&] { return ::mkfifo(name.constData(), 0600) == 0; }, 0, -1, 0},
        {"existing log of mode 0644",
         [&] {
             QFile f(path);
             return f.open(QIODevice::WriteOnly) && f.write("old\r\n") == 5 && ::chmod(name.constData(), 0644) == 0;
         },
         1, -1, 0600},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(name.constData());
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(c.plant());
        EXPECT_EQ(g.DebugLog(u"planted"), c.result);
        if (c.otherSize >= 0) {
            EXPECT_EQ(QFileInfo(other).size(), c.otherSize);
        }
        struct stat sb;
        if (c.mode) {
            ASSERT_EQ(::stat(name.constData(), &sb), 0);
            EXPECT_EQ(sb.st_mode & 0777, c.mode);
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), QByteArray("old\r\nplanted\r\n"));
        }
    }
    ::unlink(name.constData());
    QFile::remove(other);
}

TEST(DebugLog, UrlCredentialsTable)
{
    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"ftp://user@host/p", u"ftp://host/p"},
        {u"see http://a:b@h and https://c@d/e", u"see http://h and https://d/e"},
        {u"mail me@example.com", u"mail me@example.com"},
        {u"http://host/path@x", u"http://host/path@x"},
        // A password holding '@': everything up to the authority's last '@' goes.
        {u"https://alice:p@ss@host/", u"https://host/"},
        {u"get http://a@b:c@@h:8080?q=@x now", u"get http://h:8080?q=@x now"},
        {u"http://u:p@h#frag@x", u"http://h#frag@x"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GlobalConfigClass::removeUrlCredentials(c.in), c.out);
}

TEST(DebugLog, CredentialHeadersTable)
{
    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"Authorization: Basic YWxhZGRpbjpvcGVuc2VzYW1l", u"Authorization: ********"},
        {u"GET / HTTP/1.1\r\nProxy-Authorization: Basic abc\r\nHost: h",
         u"GET / HTTP/1.1\r\nProxy-Authorization: ********\r\nHost: h"},
        {u"cookie:a=1; b=2", u"cookie: ********"},
        {u"Set-Cookie: sid=42; HttpOnly\nX-Cookie-Count: 3", u"Set-Cookie: ********\nX-Cookie-Count: 3"},
        {u"AUTHORIZATION : Bearer t", u"AUTHORIZATION : ********"},
        {u"no Authorization header here", u"no Authorization header here"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GlobalConfigClass::maskCredentialHeaders(c.in), c.out);
    // The log itself applies both.
    GlobalConfigClass g;
    const QString path = QString::fromStdU16String(std::u16string(g.getDebugLogFilename().c_str()));
    QFile::remove(path);
    ASSERT_EQ(g.DebugLog(u"GET https://u:p@w@h/ Cookie: sid=1"), 1);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("GET https://h/ Cookie: ********\r\n"));
    QFile::remove(path);
}

TEST(TempFolder, PrivateToTheUser)
{
    StrStore t;
    ASSERT_TRUE(GlobalConfigClass::getTempPath(t));
    struct stat sb;
    const QByteArray p = QFile::encodeName(QString::fromStdU16String(std::u16string(t.c_str())));
    ASSERT_EQ(::lstat(p.constData(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0700u);
    EXPECT_EQ(sb.st_uid, ::getuid());
}

class TabsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { app(); }
    void SetUp() override
    {
        auto *r1 = new tabinfoclass(&bar1, nullptr);
        auto *r2 = new tabinfoclass(&bar2, nullptr);
        auto *r3 = new tabinfoclass(&other, nullptr);
        r1->documents = r2->documents = &docs;
        r3->documents = &otherDocs;
        records.add(r1);
        records.add(r2);
        records.add(r3);
    }
    QTabBar bar1, bar2, other;
    tabinfoclass::Records records{true};
    tabinfoclass::Documents docs{true}, otherDocs{true};
    FakeMainWindow main;
};

TEST_F(TabsTest, AddSelectsInEveryBoundBarAndSkipsOthers)
{
    auto *a = doc(u"/w/a.html");
    docs.add(a);
    ASSERT_EQ(tabinfoclass::addNewTabNew(&records, &docs, a), 0);
    for (QTabBar *b : {&bar1, &bar2}) {
        ASSERT_EQ(b->count(), 1);
        EXPECT_EQ(b->currentIndex(), 0);
        EXPECT_EQ(b->tabText(0), QStringLiteral("a.html"));
        EXPECT_EQ(b->tabToolTip(0), QStringLiteral("/w/a.html"));
        EXPECT_EQ(b->tabTextColor(0), QColor(Qt::darkBlue));
    }
    EXPECT_EQ(other.count(), 0);
    auto *b = doc(u"/w/b.css");
    docs.add(b);
    tabinfoclass::addNewTabNew(&records, &docs, b);
    EXPECT_EQ(bar1.currentIndex(), 0); // a selected bar keeps its selection
    EXPECT_EQ(records.at(0)->getFileInfoClassIndex(b), 1);
    EXPECT_EQ(records.at(0)->getFileInfoClassIndex(nullptr), 0);
    StrStore name;
    records.at(0)->getFileName(name, 1, 0);
    EXPECT_TRUE(name.matchCase(u"/w/b.css"));
    records.at(0)->getFileName(name, 9, 0);
    EXPECT_TRUE(name.isEmpty());
    EXPECT_EQ(tabinfoclass::addNewTabNew(&records, &docs, nullptr), -2);
    tabinfoclass::Records broken{true};
    auto *r = new tabinfoclass(nullptr, nullptr);
    r->documents = &docs;
    broken.add(r);
    EXPECT_EQ(tabinfoclass::addNewTabNew(&broken, &docs, a), -3);
}

TEST_F(TabsTest, DeletingTheSelectedLastTab)
{
    fileinfoclass *d[3];
    for (int i = 0; i < 3; ++i) {
        d[i] = doc((u"/w/f" + QString::number(i).toStdU16String()).c_str());
        docs.add(d[i]);
        tabinfoclass::addNewTabNew(&records, &docs, d[i]);
    }
    bar1.setCurrentIndex(2);
    bar2.setCurrentIndex(0);
    main.tabUpdateFlag1 = true;
    tabinfoclass::deleteTab(&records, d[2], &docs, tabinfoclass::DELETE_DESTROY_DOCUMENT | 0x1000);
    EXPECT_EQ(docs.size(), 2u);
    ASSERT_EQ(main.selectedIndexes.size(), 2u);
    EXPECT_EQ(main.selectedIndexes[0], (std::pair<int64_t, unsigned>{1, 0x1040}));
    EXPECT_EQ(bar1.currentIndex(), 1);
    EXPECT_EQ(bar2.currentIndex(), 0);
    EXPECT_FALSE(main.flagsSeenDuringSelect1); // held cleared while working
    EXPECT_TRUE(main.tabUpdateFlag1);          // and given back
    EXPECT_THROW(tabinfoclass::deleteTab(&records, nullptr, &docs, 0), Exception);
    // Flag 2: tabs go, nothing is selected, the document stays in the list.
    main.selectedIndexes.clear();
    tabinfoclass::deleteTab(&records, d[0], &docs, tabinfoclass::DELETE_NO_SELECT);
    EXPECT_TRUE(main.selectedIndexes.empty());
    EXPECT_EQ(bar1.count(), 1);
    EXPECT_EQ(docs.size(), 2u);
}

TEST_F(TabsTest, ModifiedImageAndReplacedRecord)
{
    auto *a = doc(u"/w/a.html");
    docs.add(a);
    tabinfoclass::addNewTabNew(&records, &docs, a);
    a->editDocument->setModified(true);
    EXPECT_EQ(tabinfoclass::updateTab(&records, a, &docs, 0), 0);
    EXPECT_EQ(fileinfoclass::getTabImage(&bar1, 0), 5);
    a->editDocument->setModified(false);
    a->rawFileName = u"/w/renamed.html";
    tabinfoclass::updateTab(&records, a, &docs, 0);
    EXPECT_EQ(fileinfoclass::getTabImage(&bar2, 0), -1);
    EXPECT_EQ(bar2.tabText(0), QStringLiteral("renamed.html"));
    EXPECT_EQ(tabinfoclass::updateTab(&records, nullptr, &docs, 1), 1);
    EXPECT_EQ(tabinfoclass::updateTab(&records, nullptr, &docs, 0), -4);
    EXPECT_EQ(tabinfoclass::updateTab(nullptr, a, &docs, 0), -2);

    auto *b = doc(u"/w/b.html");
    b->editDocument->setModified(true);
    ASSERT_EQ(tabinfoclass::updateForFileInfoChange(&records, b, a, &docs, 0x1 | 0x4), 0);
    EXPECT_EQ(docs.at(0), b);
    EXPECT_EQ(fileinfoclass::getFileInfoClassPtr(&bar1, 0), b);
    EXPECT_EQ(fileinfoclass::getFileInfoClassPtr(&bar2, -1), b);
    EXPECT_EQ(bar1.tabText(0), QStringLiteral("b.html"));
    EXPECT_EQ(fileinfoclass::getTabImage(&bar1, 0), 5);
    EXPECT_EQ(main.selectedDocs.size(), 2u);
    EXPECT_THROW(tabinfoclass::updateForFileInfoChange(&records, a, a, &docs, 0x1), Exception);
    EXPECT_EQ(tabinfoclass::updateForFileInfoChange(&records, nullptr, a, &docs, 0), -2);
    delete a;
}

TEST(EndTags, TableLookups)
{
    PointerArrayManagerT<etcclass> list(true);
    etcclass::reset(list);
    EXPECT_EQ(list.size(), 111u);
    EXPECT_TRUE(list.at(0)->name.matchCase(u"a"));
    EXPECT_TRUE(list.at(110)->name.matchCase(u"xmp"));
    EXPECT_NE(etcclass::isInArray(list, u"TD"), nullptr);
    EXPECT_EQ(etcclass::isInArray(list, u"t"), nullptr);
    EXPECT_EQ(etcclass::isInArray(list, nullptr), nullptr);
    etcclass::add(list, nullptr);
    EXPECT_EQ(list.at(111)->name.length(), 0u);
}

TEST(RunTimeState, PrinterSettingsRoundTripAndTempFolderWarning)
{
    app();
    freshRegistry();
    {
        volatileclass v;
        QPrinter *p = v.getPrinter();
        ASSERT_TRUE(p);
        EXPECT_EQ(v.getPrinter(), p);
        EXPECT_EQ(p->pageLayout().margins(QPageLayout::Inch), QMarginsF(0.5, 0.5, 0.5, 0.5));
        EXPECT_TRUE(v.getPrintTask()->headerTemplate.matchCase(u"Page [Page] of [PagesCount] - [Title]"));
        p->setPageOrientation(QPageLayout::Landscape);
        p->setCopyCount(3);
        v.onBeforeShutdown();
    }
    {
        volatileclass v;
        QPrinter *p = v.getPrinter();
        EXPECT_EQ(p->pageLayout().orientation(), QPageLayout::Landscape);
        EXPECT_EQ(p->copyCount(), 3);
        v.savePrinterConfig(true);
    }
    KyRegistryExW r(0);
    ASSERT_TRUE(r.OpenKey(volatileclass::kPrinterOptionsKey, false));
    std::u16string text = u"x";
    r.ReadString(u"PrinterOptionsV1101", text);
    EXPECT_EQ(text, u"");
    r.done();

    ScopedAnswers boxes;
    auto &answers = boxes.answers;
    volatileclass v;
    v.init();
    EXPECT_TRUE(answers->seen.empty()); // the private temporary folder exists
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", "/proc/no-such-folder");
    volatileclass w;
    w.init();
    qputenv("XDG_RUNTIME_DIR", runtime);
    ASSERT_EQ(answers->seen.size(), 1u);
    const KyMessageDescription &box = answers->seen[0];
    EXPECT_EQ(box.caption, QStringLiteral("Quorvale: Temporary Folder Does Not Exist"));
    EXPECT_EQ(box.instruction, QStringLiteral("The temporary folder \"\" does not exist."));
    EXPECT_EQ(box.text, QStringLiteral("This may cause miscellaneous problems and should be fixed."));
    EXPECT_EQ(box.icon, KyMessageDescription::Icon::Error);
}
