// Loading and binding the engine: stub engines (one export missing, too old,
// the oldest accepted, the fallback name) copied into a temporary folder, and
// the real engine from the build tree's library folder.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <thread>

#include "app/dialogs/KyMessageService.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/interfaceclass.h"
#include "platform/KyLibrary.h"
#include "qv_test_env.h"
#include "scoped_answers.h"

namespace {

// Loads engine libraries and checks what each attempt leaves behind: return code, message box,
// queued commands, exit code and bound pointers. StubFolder supplies the files, ScopedAnswers the
// record of boxes, and stubLog what the stub engine was told. The pointers in KyEngine are shared
// by the whole process, so a test has to let go of its engine before the next, through the
// destructor of volatileclass or through resetPointers and unload.
const QString kFirst = QStringLiteral("zuzirerovoraV210-x64.so");
const QString kFallback = QStringLiteral("zuzirerovora-x64.so");

// A temporary folder holding one stub variant under its own file name.
struct StubFolder {
    // The folder and its files go when the StubFolder does, so the tests declare it before the
    // object that loads the engine and is destroyed first.
    QTemporaryDir dir;
    explicit StubFolder(const char *variant)
    {
        // A variant without a folder of its own lists no files and leaves the temporary folder
        // empty; LoadOutcomes passes "none" for that.
        const QDir from(QStringLiteral(QV_STUB_ENGINES_DIR "/") + QLatin1String(variant));
        for (const QString &name : from.entryList({QStringLiteral("*.so")}, QDir::Files))
            QFile::copy(from.filePath(name), dir.filePath(name));
    }
    std::u16string folder() const { return dir.path().toStdU16String(); }
    QString path(const QString &name) const { return dir.filePath(name); }
};

std::string stubLog(void *module)
{
    // The text is copied into a string, so a log taken earlier stays as it was while the engine
    // writes on. A library without this export gives a marker text instead of a call through null.
    auto log = reinterpret_cast<const char *(*)()>(dlsym(module, "QVStubLog"));
    return log ? log() : std::string("<no log>");
}

// Copies the commands and leaves them in the queue, so a test can ask again after a later step.
std::vector<std::u16string> queued(volatileclass &v)
{
    std::vector<std::u16string> out;
    for (uint64_t i = 0; i < v.commandQueue.size(); ++i)
        out.emplace_back(v.commandQueue.at(i)->c_str());
    return out;
}

class EngineBinding : public ::testing::Test {
protected:
    ScopedAnswers boxes;
    std::shared_ptr<KyScriptedAnswers> &answers = boxes.answers;
};

} // namespace

TEST_F(EngineBinding, LoadOutcomes)
{
    struct Case {
        const char *variant; // null: an empty folder
        int rc;
        const char *caption; // null: no box
        std::vector<QString> inText;
    };
    StubFolder empty(nullptr);
    const std::vector<Case> cases = {
        {"current", 0, nullptr, {}},
        {"fallback", 0, nullptr, {}},
        {"old", -3, "Quorvale: DLL Version Is Too Old", {QStringLiteral("(21.0349)"), QStringLiteral("(21.0400)")}},
        {"missing", -2, "Quorvale: DLL Pointer Initialization Error", {QStringLiteral("older version of \"%1\"")}},
        {nullptr, -1, "Quorvale: Can't Load Required DLL", {QStringLiteral("Is \"%1\" or \"%2\" on your system?")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.variant ? c.variant : "empty folder");
        StubFolder stub(c.variant ? c.variant : "none");
        // The recorder is shared by the cases, while v is new for each; without this the size
        // check below would count boxes of earlier cases.
        answers->seen.clear();
        volatileclass v;
        EXPECT_EQ(v.loadDLLFrom(stub.folder(), nullptr, 0), c.rc);
        if (!c.caption) {
            EXPECT_TRUE(answers->seen.empty());
            EXPECT_EQ(v.exitCode, 0);
            EXPECT_TRUE(queued(v).empty());
            EXPECT_EQ(KyEngine::boundCount(), QV_ENGINE_EXPORT_COUNT);
            continue;
        }
        ASSERT_EQ(answers->seen.size(), 1u);
        const KyMessageDescription &box = answers->seen[0];
        EXPECT_EQ(box.form, KyMessageDescription::Form::Plain);
        EXPECT_EQ(box.icon, KyMessageDescription::Icon::Error);
        EXPECT_EQ(box.caption, QString::fromUtf8(c.caption));
        for (QString part : c.inText) {
            part.replace(QStringLiteral("%1"), stub.path(kFirst)).replace(QStringLiteral("%2"), stub.path(kFallback));
            EXPECT_TRUE(box.text.contains(part)) << box.text.toStdString();
        }
        EXPECT_EQ(queued(v), std::vector<std::u16string>{u"-Quit"});
        EXPECT_TRUE(v.flags.load() & volatileclass::FLAG_QUIT_PROGRAM);
        EXPECT_EQ(v.exitCode, volatileclass::EXIT_ENGINE_NOT_LOADED);
    }
}

TEST_F(EngineBinding, SetUpAfterBinding)
{
    StubFolder stub("current");
    volatileclass v;
    ASSERT_EQ(v.loadDLLFrom(stub.folder(), nullptr, 0), 0);
    EXPECT_EQ(v.engineVersion, 210350);
    const std::string log = stubLog(v.engineModule);
    for (const std::string &part :
         {"set3 16025=" + std::to_string(KyEngine::kCallerCode) + ";", std::string("str3 17006=21.0400;"),
          std::string("flag2 26000:8;"), std::string("pointer 30004;")})
        EXPECT_NE(log.find(part), std::string::npos) << part << " in " << log;

    // Flag 0x2 keeps the loaded library and repeats the set-up only.
    void *module = v.engineModule;
    ASSERT_EQ(v.loadDLLFrom(stub.folder(), nullptr, volatileclass::LOAD_KEEP_LOADED), 0);
    EXPECT_EQ(v.engineModule, module);
    const std::string again = stubLog(v.engineModule);
    EXPECT_EQ(again.find("free 0,1"), std::string::npos);
    // The search starts where the first log ended, so a match can only come from the second
    // set-up. This relies on the log growing on while the library stays loaded.
    EXPECT_NE(again.find("set3 16025", log.size()), std::string::npos);
}

TEST_F(EngineBinding, MissingExportIsFoundAfterAllWereLookedUp)
{
    StubFolder stub("missing");
    // The name ends in .dll although the folder holds only .so files, so load has to map one to
    // the other.
    void *module = KyLibrary::load(stub.folder(), u"zuzirerovoraV210-x64.dll");
    ASSERT_NE(module, nullptr);
    std::vector<const char *> missing;
    EXPECT_EQ(KyEngine::PMQInitializeDLLPointers(module, &missing), -1);
    // One short of the full count shows that the look-up went on past the gap instead of stopping
    // there.
    EXPECT_EQ(KyEngine::boundCount(), QV_ENGINE_EXPORT_COUNT - 1);
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_STREQ(missing[0], "PMQGetString9W");
    // The pointers still lead into the library, so they are cleared before it is unloaded.
    KyEngine::resetPointers();
    KyLibrary::unload(module);
}

TEST_F(EngineBinding, OnlyAnAbsoluteFolderIsUsed)
{
    StubFolder stub("current");
    volatileclass v;
    // A relative folder (or a bare name) would let the linker's search choose the file.
    const std::u16string relative = QDir::current().relativeFilePath(stub.dir.path()).toStdU16String();
    EXPECT_EQ(v.loadDLLFrom(relative, nullptr, 0), volatileclass::LOAD_CANNOT_LOAD);
    EXPECT_EQ(v.loadDLLFrom(u"", nullptr, 0), volatileclass::LOAD_CANNOT_LOAD);
}

TEST_F(EngineBinding, DestructorFreesEverythingAndUnloads)
{
    StubFolder stub("current");
    const QString mark = stub.path(QStringLiteral("freed-all"));
    // Set before the load and removed only after the block, so it is in place when v is destroyed
    // and the mark file is due.
    qputenv("QV_STUB_FREE_ALL_MARK", QFile::encodeName(mark));
    {
        volatileclass v;
        ASSERT_EQ(v.loadDLLFrom(stub.folder(), nullptr, 0), 0);
    }
    qunsetenv("QV_STUB_FREE_ALL_MARK");
    EXPECT_TRUE(QFile::exists(mark));
    EXPECT_FALSE(KyEngine::isBound());
    const QByteArray path = QFile::encodeName(stub.path(kFirst));
    // RTLD_NOLOAD loads nothing and returns a handle only for a library still in the process, so
    // null proves that the destructor unloaded it.
    EXPECT_EQ(dlopen(path.constData(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(EngineBinding, CommandCallbackQueuesWhileTheProgramLives)
{
    StubFolder stub("current");
    prgclass p(prg);
    ASSERT_EQ(p.vol.loadDLLFrom(stub.folder(), nullptr, 0), 0);
    auto send = reinterpret_cast<int32_t (*)(const char16_t *)>(dlsym(p.vol.engineModule, "QVStubSendCommand"));
    ASSERT_NE(send, nullptr);
    // Differs from both answers expected of the callback, 0 and -1, so a result that was never
    // written shows up. The join below has to come before it is read.
    int32_t fromThread = -100;
    std::thread t([&] { fromThread = send(u"-LinkCheckMessage 50"); });
    t.join();
    EXPECT_EQ(fromThread, 0);
    EXPECT_EQ(queued(p.vol), std::vector<std::u16string>{u"-LinkCheckMessage 50"});
    // From here on the callback refuses: send gives -1 and the queue keeps only the first command.
    p.vol.shutdown = true;
    EXPECT_EQ(send(u"-LinkCheckMessage 101"), -1);
    EXPECT_EQ(queued(p.vol).size(), 1u);
}

TEST_F(EngineBinding, RealEngineConfigurationAndDefaultMode)
{
    prgclass p(prg);
    ASSERT_EQ(p.vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0), 0);
    // The engine keeps the command callback for its link checker.
    EXPECT_EQ(KyEngine::PMQSetPointer(QVE_CALLBACK_COMMAND, reinterpret_cast<void *>(&KyEngine::commandCallback)), 0);
    EXPECT_EQ(KyEngine::PMQSetPointer(QVE_CALLBACK_HELP + 1, nullptr), -1);
    const int64_t cfg = p.cfghandle();
    ASSERT_GE(cfg, 0);
    EXPECT_EQ(p.cfghandle(), cfg);
    EXPECT_EQ(KyEngine::PMQGetString2W(cfg, QVE_CFG_MODE_NAME, 1) != nullptr, true);

    p.iface->DefaultValidationMode.reset();
    EXPECT_EQ(p.iface->getDefaultJobSubtype_AsInt(), -1); // no default mode stored
    p.iface->setDefaultJobSubtype(1);
    EXPECT_FALSE(p.iface->DefaultValidationMode.isEmpty());
    EXPECT_EQ(p.iface->getDefaultJobSubtype_AsInt(), 1);
    // Choosing 0 empties the stored text, while 1 above leaves a text that reads back as 1.
    p.iface->setDefaultJobSubtype(0);
    EXPECT_TRUE(p.iface->DefaultValidationMode.isEmpty());
    EXPECT_TRUE(answers->seen.empty());
}
