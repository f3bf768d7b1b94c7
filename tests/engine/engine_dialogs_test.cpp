// The engine's dialogs driven offscreen: controls set by objectName, the
// dialog accepted or cancelled, then the options and their files checked.
// Also the configuration commands and files, and path mapping.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <thread>

#include "engine/include/qv_engine_spelling.h"
#include "engine_support.h"
#include "qv_engine_dialogs.h"

namespace {

// Opens the engine's modal dialogs without a user and checks what they leave behind. Each test
// first hands qvOnNextModalDialog a function that fills in and closes the next dialog, then makes
// the engine call that blocks until that dialog is gone, and last reads return values, options and
// files. The fixture gives each test a fresh configuration handle with the same name, PMQEditor,
// and since accepted options are written under that name, a second handle can read them back.
// Small helpers read and write files, press message box buttons and probe the lock file.
QString qs(const u16 &t) { return QString::fromStdU16String(t); }

QString engineFolder() { return qvTestHome() + QStringLiteral("/config/Trinavel/Quorvale/21/engine"); }

// What a starting program asks: is the dialogs lock held?
bool dialogsLockHeld()
{
    // Without O_CREAT a missing lock file gives -1, which counts as not held. The separate open
    // matters: flock belongs to the open file description, so this one conflicts with the engine's
    // lock even within the same process.
    const int fd = ::open(QFile::encodeName(engineFolder() + QStringLiteral("/dialogs.lock")).constData(), O_RDONLY);
    if (fd < 0) return false;
    // A shared request that must not wait fails with EWOULDBLOCK while someone holds the lock
    // exclusively. If it succeeds, the close below gives the shared lock back.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

void clickBox(QWidget *w, QMessageBox::StandardButton which)
{
    // Gives null for a dialog that is not a message box, and the assertion then leaves this helper
    // alone, not the test that called it.
    auto *box = qobject_cast<QMessageBox *>(w);
    ASSERT_NE(box, nullptr);
    box->button(which)->click();
}

void writeFile(const QString &path, const QByteArray &data)
{
    // The folder is made first because opening a file for writing does not create it; Truncate
    // drops the old content when the new is shorter.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so checks that look for some content fail on
    // it.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class EngineDialogs : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Static because QApplication keeps references to argc and argv, which must stay valid as
        // long as it lives.
        static int argc = 1;
        static char name[] = "engine_dialogs_test";
        static char *argv[] = {name, nullptr};
        // There can be one application object in a process, so an existing one is used and the new
        // one stays for later suites.
        if (!QApplication::instance()) new QApplication(argc, argv);
    }
    void SetUp() override
    {
        cfg = a.PMQGetNewHandle(QVE_KIND_CONFIGURATION);
        // The name ties the handle to the stored options and to the calls that take no handle,
        // such as the path mapping lookups.
        a.PMQSetStringW(cfg, QVE_CFG_NAME, u"PMQEditor");
    }
    void TearDown() override { a.PMQFreeHandle(cfg, 0); }
    EngineApi &a = engineApi();
    int64_t cfg = -1;
};

TEST_F(EngineDialogs, OptionsDialogAppliesWritesAndLocksOnlyWhenAccepted)
{
    // An outside checker that cannot run (no node, no onsgmls on this PATH) is
    // shown as not available and keeps its setting.
    a.PMQSetFlag(cfg, QVE_CFG_FLAGS_1037, QVE_OUTSIDE_CHECKER, 1);
    QTemporaryDir noPrograms;
    ASSERT_TRUE(noPrograms.isValid());
    // The search path is swapped for an empty folder just while the dialog is open and put back
    // right after the call.
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", noPrograms.path().toLocal8Bit());
    // One message id and one message text are disabled beforehand, so that the dialog has
    // something to enable again.
    a.PMQSetInteger2(cfg, QVE_CFG_MESSAGE_ENABLED, 19406, 0);
    a.PMQSetInteger4W(cfg, QVE_CFG_MESSAGE_TEXT_ENABLED, u"Some text", 0);

    bool lockedWhileOpen = false;
    QString page;
    // Set before the call below, since that call returns only after the dialog has closed.
    qvOnNextModalDialog([&](QWidget *d) {
        EXPECT_EQ(d->objectName(), QStringLiteral("TValOptionsForm"));
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Validator Engine Options"));
        lockedWhileOpen = dialogsLockHeld();
        auto *pages = d->findChild<QTabWidget *>(QStringLiteral("OptionsPages"));
        page = pages->currentWidget()->objectName();
        // Control names carry the option number and the bit: flag_1022_0x1 is CSS checking,
        // flag_1006_0x8 is logging and value_4004 is the number of link checking threads, as the
        // checks after the call show.
        d->findChild<QCheckBox *>(QStringLiteral("flag_1022_0x1"))->setChecked(false);
        d->findChild<QCheckBox *>(QStringLiteral("flag_1006_0x8"))->setChecked(true);
        d->findChild<QSpinBox *>(QStringLiteral("value_4004"))->setValue(7);
        d->findChild<QLineEdit *>(QStringLiteral("text_7002"))->setText(QStringLiteral("proxy.example"));
        auto *unavailable = d->findChild<QCheckBox *>(QStringLiteral("flag_1037_0x1"));
        // Grayed out yet still ticked: accepting the dialog must not clear a setting just because
        // the program for it was not found.
        EXPECT_FALSE(unavailable->isEnabled());
        EXPECT_TRUE(unavailable->isChecked());
        d->findChild<QCheckBox *>(QStringLiteral("enabled_19406"))->setChecked(true); // enabled again
        auto *texts = d->findChild<QListWidget *>(QStringLiteral("DisabledTextsList"));
        ASSERT_EQ(texts->count(), 1);
        // A ticked item here means disabled, the reverse of the enabled_19406 box, so clearing the
        // tick makes the text enabled again.
        texts->item(0)->setCheckState(Qt::Unchecked);
        d->findChild<QPushButton *>(QStringLiteral("PathMappingAdd"))->click();
        auto *map = d->findChild<QTableWidget *>(QStringLiteral("PathMappingTable"));
        map->item(0, 0)->setText(QStringLiteral("/srv/site"));
        map->item(0, 1)->setText(QStringLiteral("http://localhost/"));
        static_cast<QDialog *>(d)->accept();
    });
    // The 32 chooses the page to open, expected to be LinksPage; the result is 1 for accepted and
    // 0 for cancelled.
    EXPECT_EQ(a.PMQOpenValidatorOptions(nullptr, cfg, 32), 1);
    qputenv("PATH", savedPath);
    EXPECT_TRUE(lockedWhileOpen);
    EXPECT_FALSE(dialogsLockHeld());
    EXPECT_EQ(page, QStringLiteral("LinksPage"));
    EXPECT_EQ(a.PMQGetFlag(cfg, QVE_CFG_FLAGS_CSS, QVE_CSS_CHECKING), 0);
    EXPECT_EQ(a.PMQGetFlag(cfg, QVE_CFG_FLAGS_1006, QVE_CFG1006_LOGGING), 1);
    EXPECT_EQ(a.PMQGetFlag(cfg, QVE_CFG_FLAGS_1037, QVE_OUTSIDE_CHECKER), 1);
    EXPECT_EQ(a.PMQGetIntegerEZ(cfg, QVE_CFG_LINKCHECK_THREADS), 7);
    EXPECT_EQ(a.PMQGetInteger2EZ(cfg, QVE_CFG_MESSAGE_ENABLED, 19406), 1);
    EXPECT_EQ(a.PMQGetInteger4EZW(cfg, QVE_CFG_MESSAGE_TEXT_ENABLED, u"Some text"), 1);
    // The folder was entered without a final slash and the address with one. The join must hold a
    // single slash, and the space in the file name becomes %20.
    EXPECT_EQ(engineText(a.PMQGetString5W(QVE_LOOKUP_MAPPED_ADDRESS, u"/srv/site/a b.html")),
              u"http://localhost/a%20b.html");

    // Written: a later handle of the same name reads the accepted options.
    const int64_t later = a.PMQGetNewHandle(QVE_KIND_CONFIGURATION);
    a.PMQSetStringW(later, QVE_CFG_NAME, u"PMQEditor");
    ASSERT_EQ(a.PMQReadFromRegistry(later, 0), 0);
    EXPECT_EQ(a.PMQGetFlag(later, QVE_CFG_FLAGS_CSS, QVE_CSS_CHECKING), 0);
    EXPECT_EQ(engineText(a.PMQGetStringW(later, QVE_CFG_PROXY_7002)), u"proxy.example");
    a.PMQFreeHandle(later, 0);

    // Cancel changes nothing.
    qvOnNextModalDialog([&](QWidget *d) {
        // The box is ticked before the dialog is rejected, so the flag would read 1 below if
        // controls wrote to the options at once.
        d->findChild<QCheckBox *>(QStringLiteral("flag_1022_0x1"))->setChecked(true);
        static_cast<QDialog *>(d)->reject();
    });
    EXPECT_EQ(a.PMQOpenValidatorOptions(nullptr, cfg, 0), 0);
    EXPECT_EQ(a.PMQGetFlag(cfg, QVE_CFG_FLAGS_CSS, QVE_CSS_CHECKING), 0);
}

TEST_F(EngineDialogs, OffTheGuiThreadNothingIsShown)
{
    // -2 is none of the expected results, so a call that was never made cannot pass for a refusal.
    int32_t options = -2, editor = -2, about = -2, question = -2;
    std::thread t([&] {
        options = a.PMQOpenValidatorOptions(nullptr, cfg, 0);
        editor = a.PMQOpenConfigurationEditor(nullptr, cfg, 0);
        about = a.PMQDisplayMessage(nullptr, QVE_REQUEST_ABOUT, 1);
        question = a.PMQDisplayMessage(nullptr, QVE_REQUEST_TIDY_QUESTION, 0);
    });
    // Joined before the results are read, as the thread writes to these locals by reference.
    t.join();
    EXPECT_EQ(options, 0);
    EXPECT_EQ(editor, 0);
    EXPECT_EQ(about, 0);
    EXPECT_EQ(question, 0);
    // An unknown handle gives -1 and not the 0 of a cancelled dialog. No function is waiting for a
    // dialog here, so the call must return without opening one.
    EXPECT_EQ(a.PMQOpenValidatorOptions(nullptr, 987654, 0), -1);
}

TEST_F(EngineDialogs, ConfigurationEditorAndFileCommands)
{
    qvOnNextModalDialog([&](QWidget *d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Configuration Editor"));
        EXPECT_TRUE(dialogsLockHeld());
        // 5 and 9 must be set from this list although "x" is not a number; a bad entry does not
        // spoil the others.
        d->findChild<QLineEdit *>(QStringLiteral("NumberedFlags"))->setText(QStringLiteral("5, 9, x"));
        d->findChild<QPushButton *>(QStringLiteral("AddMessageIdBtn"))->click();
        auto *table = d->findChild<QTableWidget *>(QStringLiteral("MessageSettingsTable"));
        // The button adds its row at the end, so the new row is the last one.
        const int r = table->rowCount() - 1;
        table->item(r, 0)->setText(QStringLiteral("19410"));
        // The entries of the type box stand in the order of the message type values, which lets
        // the constant serve as the index.
        static_cast<QComboBox *>(table->cellWidget(r, 1))->setCurrentIndex(QVE_MSG_ERROR);
        static_cast<QDialog *>(d)->accept();
    });
    EXPECT_EQ(a.PMQOpenConfigurationEditor(nullptr, cfg, 0), 1);
    EXPECT_EQ(a.PMQGetFlag(cfg, QVE_CFG_FLAG_SET, 5), 1);
    EXPECT_EQ(a.PMQGetFlag(cfg, QVE_CFG_FLAG_SET, 9), 1);
    EXPECT_EQ(a.PMQGetInteger2EZ(cfg, QVE_CFG_MESSAGE_TYPE_OVERRIDE, 19410), QVE_MSG_ERROR);

    // Save As through the file dialog names the 7000 file; Save writes it again.
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("mine.json"));
    qvOnNextModalDialog([&](QWidget *d) {
        auto *fd = qobject_cast<QFileDialog *>(d);
        ASSERT_NE(fd, nullptr);
        fd->selectFile(saved);
        // QFileDialog makes accept protected, so it is called through QDialog, where it is public;
        // being virtual, the file dialog's own version still runs.
        static_cast<QDialog *>(fd)->accept();
    });
    EXPECT_EQ(a.PMQHTMLConfiguration(nullptr, cfg, QVE_CONFIG_SAVE_AS), 0);
    EXPECT_EQ(engineText(a.PMQGetStringW(cfg, QVE_CFG_CONFIG_FILE)), toU16(saved));
    EXPECT_TRUE(readFile(saved).contains("19410"));

    // Reset asks first: No keeps the options, Yes restores the defaults.
    qvOnNextModalDialog([](QWidget *d) { clickBox(d, QMessageBox::No); });
    EXPECT_EQ(a.PMQHTMLConfiguration(nullptr, cfg, QVE_CONFIG_RESET), 0);
    EXPECT_EQ(a.PMQGetFlag(cfg, QVE_CFG_FLAG_SET, 5), 1);
    qvOnNextModalDialog([](QWidget *d) { clickBox(d, QMessageBox::Yes); });
    // Yes is expected to return something other than 0, which tells a reset that was done from one
    // that was declined.
    EXPECT_NE(a.PMQHTMLConfiguration(nullptr, cfg, QVE_CONFIG_RESET), 0);
    EXPECT_EQ(a.PMQGetFlag(cfg, QVE_CFG_FLAG_SET, 5), 0);
    // The defaults must not wipe the name, since the options are stored and found again by it.
    EXPECT_EQ(engineText(a.PMQGetStringW(cfg, QVE_CFG_NAME)), u"PMQEditor");

    // Load brings the saved file back; a damaged one is refused and changes nothing.
    qvOnNextModalDialog([&](QWidget *d) {
        auto *fd = qobject_cast<QFileDialog *>(d);
        ASSERT_NE(fd, nullptr);
        fd->selectFile(saved);
        static_cast<QDialog *>(fd)->accept();
    });
    EXPECT_EQ(a.PMQHTMLConfiguration(nullptr, cfg, QVE_CONFIG_LOAD_FILE), 0);
    EXPECT_EQ(a.PMQGetFlag(cfg, QVE_CFG_FLAG_SET, 9), 1);
    const QString damaged = dir.filePath(QStringLiteral("damaged.json"));
    writeFile(damaged, "{ \"format\": ");
    // The good file has set flag 9 again, so it is cleared here; if the failed load fell back to
    // any file or state with that flag, the check below would read 1.
    a.PMQSetFlag(cfg, QVE_CFG_FLAG_SET, 9, 0);
    qvOnNextModalDialog([&](QWidget *d) {
        auto *fd = qobject_cast<QFileDialog *>(d);
        ASSERT_NE(fd, nullptr);
        fd->selectFile(damaged);
        static_cast<QDialog *>(fd)->accept();
    });
    EXPECT_LT(a.PMQHTMLConfiguration(nullptr, cfg, QVE_CONFIG_LOAD_FILE), 0);
    EXPECT_EQ(a.PMQGetFlag(cfg, QVE_CFG_FLAG_SET, 9), 0);
    // The refused file must not become the current one either, or a later Save would go to the
    // damaged file.
    EXPECT_EQ(engineText(a.PMQGetStringW(cfg, QVE_CFG_CONFIG_FILE)), toU16(saved));
}

TEST_F(EngineDialogs, SmallBoxesAnswerByTheButton)
{
    // The update button closes the About box with 1, which tells the caller to go on with the
    // update check; Close gives 0.
    qvOnNextModalDialog([](QWidget *d) { d->findChild<QPushButton *>(QStringLiteral("CheckForUpdatesBtn"))->click(); });
    EXPECT_EQ(a.PMQDisplayMessage(nullptr, QVE_REQUEST_ABOUT, 1), 1);
    qvOnNextModalDialog([](QWidget *d) { clickBox(d, QMessageBox::Close); });
    EXPECT_EQ(a.PMQDisplayMessage(nullptr, QVE_REQUEST_ABOUT, 1), 0);
    qvOnNextModalDialog([](QWidget *d) { clickBox(d, QMessageBox::Yes); });
    EXPECT_EQ(a.PMQDisplayMessage(nullptr, QVE_REQUEST_TIDY_QUESTION, 0), 1);
    qvOnNextModalDialog([](QWidget *d) { clickBox(d, QMessageBox::No); });
    EXPECT_EQ(a.PMQDisplayMessage(nullptr, QVE_REQUEST_TIDY_QUESTION, 0), 0);
    // A flag's help is its description.
    QString help;
    qvOnNextModalDialog([&](QWidget *d) {
        // The text is read while the box is still open, before the click ends it.
        help = qobject_cast<QMessageBox *>(d)->text();
        clickBox(d, QMessageBox::Ok);
    });
    EXPECT_EQ(a.PMQDisplayHelp(nullptr, QVE_REQUEST_FLAG_HELP, 605, 0), 0);
    EXPECT_TRUE(help.contains(QStringLiteral("\"click here\""))) << help.toStdString();

    // The spelling request opens the options on the spelling page of the program's configuration.
    qvOnNextModalDialog([](QWidget *d) {
        auto *pages = d->findChild<QTabWidget *>(QStringLiteral("OptionsPages"));
        EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("SpellingPage"));
        d->findChild<QCheckBox *>(QStringLiteral("flag_1035_0x20"))->setChecked(true);
        d->findChild<QCheckBox *>(QStringLiteral("SpellIgnoreAllCapitals"))->setChecked(true);
        d->findChild<QPlainTextEdit *>(QStringLiteral("SpellIgnoreList"))->setPlainText(QStringLiteral("wrnog\n\n"));
        // a dictionary that is not installed leaves the default
        d->findChild<QLineEdit *>(QStringLiteral("SpellLanguage"))->setText(QStringLiteral("xx_YY"));
        static_cast<QDialog *>(d)->accept();
    });
    // The callback is a plain function pointer, and a lambda converts to one only without
    // captures. A static can be used without capturing it, but it keeps its content when the test
    // is repeated in one process, hence the clear.
    static std::vector<uint32_t> requests;
    requests.clear();
    QVESpellCallback record = [](const char16_t *, uint32_t request, int64_t, int64_t) -> int64_t {
        requests.push_back(request);
        return 0;
    };
    a.PMQSetPointer(QVE_CALLBACK_SPELL, reinterpret_cast<void *>(record));
    EXPECT_EQ(a.PMQSpellCheckW(QVE_REQUEST_SPELL_OPTIONS), 0);
    EXPECT_EQ(a.PMQGetFlag(cfg, QVE_CFG_FLAGS_1035, QVE_SPELL_REPEATED_WORDS), 1);
    // The program is told to set its checker up again, and reads what the page holds.
    EXPECT_EQ(requests, std::vector<uint32_t>{QVE_SPELL_SETUP_AGAIN});
    EXPECT_EQ(engineText(a.PMQGetString2W(cfg, QVE_CFG_SPELL_DICTIONARY, 0)), u"xx_YY");
    EXPECT_EQ(engineText(a.PMQGetString2W(cfg, QVE_CFG_SPELL_IGNORED_WORD, 0)), u"wrnog");
    // Words are counted from 0 here. The list was entered as "wrnog" followed by blank lines, and
    // those must not become words, so there is nothing at 1.
    EXPECT_EQ(a.PMQGetString2W(cfg, QVE_CFG_SPELL_IGNORED_WORD, 1), nullptr);
    EXPECT_EQ(a.PMQGetIntegerEZ(cfg, QVE_CFG_SPELL_IGNORE_ALL_CAPITALS), 1);
    // Cancel tells the program nothing.
    qvOnNextModalDialog([](QWidget *d) { static_cast<QDialog *>(d)->reject(); });
    EXPECT_EQ(a.PMQSpellCheckW(QVE_REQUEST_SPELL_OPTIONS), 0);
    // Still the one request from the accepted dialog.
    EXPECT_EQ(requests.size(), 1u);
    // Taken away again, so that later tests in this process do not call into this one.
    a.PMQSetPointer(QVE_CALLBACK_SPELL, nullptr);

    // The spelling options hold for the program's jobs, and for a later handle of the same name.
    const int64_t later = a.PMQGetNewHandle(QVE_KIND_CONFIGURATION);
    a.PMQSetStringW(later, QVE_CFG_NAME, u"PMQEditor");
    ASSERT_EQ(a.PMQReadFromRegistry(later, 0), 0);
    // Both the handle the dialog changed and the one read from storage must give the same spelling
    // results.
    for (const int64_t config : {cfg, later}) {
        const int64_t job = a.PMQGetNewHandle(QVE_KIND_JOB);
        a.PMQSetInteger(job, QVE_JOB_TYPE, QVE_JOB_SPELLING);
        a.PMQSetInteger(job, QVE_JOB_INPUT_RESET, 0);
        // Two of the four words are passed over: NASAQX is in capitals and "wrnog" is on the
        // ignore list. "tset" is reported, and so is "Wrnog", because the ignore list is matched
        // by case.
        a.PMQSetStringW(job, QVE_JOB_LINE, u"NASAQX wrnog tset Wrnog");
        const int64_t res = a.PMQRunJob(nullptr, config, job, 0);
        QStringList reported;
        for (int64_t i = 1; i <= a.PMQGetIntegerEZ(res, QVE_RES_MESSAGES); ++i)
            reported << qs(engineText(a.PMQGetString2W(res, QVE_MSG_TEXT, i)));
        EXPECT_EQ(reported.join(QLatin1Char('|')),
                  QStringLiteral("Possible misspelling: \"tset\"|Possible misspelling: \"Wrnog\""));
        a.PMQFreeHandle(res, 0);
        a.PMQFreeHandle(job, 0);
    }
    a.PMQFreeHandle(later, 0);
}

TEST_F(EngineDialogs, TidyToolOffersTheProfileFirst)
{
    const std::vector<u16> page = {u"<!DOCTYPE html>", u"<html><head><title>t</title></head>",
                                   u"<body><div><p>x</p></div></body></html>"};
    // The session has its own configuration, and the profile chosen below is read from that one,
    // not from the fixture's.
    EngineSession s;

    qvOnNextModalDialog([](QWidget *d) {
        EXPECT_EQ(d->objectName(), QStringLiteral("TidyProfileDialog"));
        static_cast<QDialog *>(d)->reject();
    });
    int64_t res = s.run(QVE_TOOL_TIDY, page);
    // Cancelling still gives a valid result, with the unchanged flag and no output lines, so a
    // caller must look at the flag before it replaces any text.
    ASSERT_GT(res, 0);
    EXPECT_EQ(a.PMQGetFlag(res, QVE_RES_TOOL_FLAGS, QVE_TOOL_UNCHANGED), 1); // unchanged
    EXPECT_EQ(a.PMQGetIntegerEZ(res, QVE_RES_OUTPUT_LINES), 0);
    a.PMQFreeHandle(res, 0);

    qvOnNextModalDialog([](QWidget *d) {
        d->findChild<QComboBox *>(QStringLiteral("ProfileCombo"))->setCurrentText(QStringLiteral("Indented"));
        static_cast<QDialog *>(d)->accept();
    });
    res = s.run(QVE_TOOL_TIDY, page);
    ASSERT_GT(res, 0);
    EXPECT_EQ(engineText(a.PMQGetStringW(s.cfg, QVE_CFG_TIDY_PROFILE)), u"Indented");
    bool indented = false;
    // True once some line starts with two spaces and a tag; the exact layout is left to Tidy.
    for (const u16 &line : s.output(res))
        indented = indented || line.rfind(u"  <", 0) == 0;
    EXPECT_TRUE(indented);
    a.PMQFreeHandle(res, 0);
}

TEST_F(EngineDialogs, ProfileAndMessageIdFilesReloadOrRefuse)
{
    const QString profiles = qs(engineText(a.PMQGetStringW(cfg, QVE_CFG_TIDY_PROFILES_FILE)));
    ASSERT_TRUE(QFile::exists(profiles));
    EXPECT_EQ(engineText(a.PMQGetString2W(cfg, QVE_CFG_TIDY_PROFILE_NAME, 1)), u"Indented");
    // The first newline keeps the new section off the last line of the file. Profiles count from
    // 0, and "Wide" is expected at 3, after the three already there.
    writeFile(profiles, readFile(profiles) + "\n[Wide]\nhint=Wraps at 120.\nwrap=120\n");
    EXPECT_EQ(a.PMQHTMLConfiguration(nullptr, cfg, QVE_CONFIG_RELOAD_TIDY_PROFILES), 0);
    EXPECT_EQ(engineText(a.PMQGetString2W(cfg, QVE_CFG_TIDY_PROFILE_NAME, 3)), u"Wide");
    EXPECT_EQ(engineText(a.PMQGetString2W(cfg, QVE_CFG_TIDY_PROFILE_HINT, 3)), u"Wraps at 120.");
    // Four ways to be refused: an option Tidy does not know, an option before the first section,
    // the same section twice, and a file with no profile.
    for (const QByteArray &bad : {QByteArray("[A]\nno-such-tidy-option=1\n"), QByteArray("wrap=1\n"),
                                  QByteArray("[A]\n[A]\n"), QByteArray("# nothing\n")}) {
        writeFile(profiles, bad);
        EXPECT_LT(a.PMQHTMLConfiguration(nullptr, cfg, QVE_CONFIG_RELOAD_TIDY_PROFILES), 0) << bad.constData();
        // After each refusal the profiles of the last good load must still be in use.
        EXPECT_EQ(engineText(a.PMQGetString2W(cfg, QVE_CFG_TIDY_PROFILE_NAME, 3)), u"Wide");
    }

    // Done before the file is read, so that its line for 19410 ends in 0. The fields are id, key,
    // usual type, type override and enabled, parted by tabs.
    a.PMQSetInteger2(cfg, QVE_CFG_MESSAGE_ENABLED, 19410, 0);
    const QString ids = qs(engineText(a.PMQGetStringW(cfg, QVE_CFG_MESSAGE_ID_FILE)));
    QByteArray text = readFile(ids);
    ASSERT_TRUE(text.contains("19410\tcss_vendor_prefix\twarning\tdefault\t0\n"));
    // One id names one message: a setting never reaches another checker's message.
    std::set<QByteArray> seen;
    for (const QByteArray &line : text.split('\n')) {
        if (line.isEmpty() || line.startsWith('#')) continue;
        // The id is the first field; insert reports false in second when the id was already there.
        EXPECT_TRUE(seen.insert(line.split('\t').front()).second) << line.constData();
    }
    // The edit turns 19406 into a warning and disables it, and the next one enables 19410, so the
    // reload is seen to carry both the type and the enabled field.
    text.replace("19406\tcss_unknown_property\terror\tdefault\t1", "19406\tcss_unknown_property\terror\twarning\t0");
    text.replace("19410\tcss_vendor_prefix\twarning\tdefault\t0", "19410\tcss_vendor_prefix\twarning\tdefault\t1");
    writeFile(ids, text);
    EXPECT_EQ(a.PMQHTMLConfiguration(nullptr, cfg, QVE_CONFIG_RELOAD_MESSAGE_IDS), 0);
    EXPECT_EQ(a.PMQGetInteger2EZ(cfg, QVE_CFG_MESSAGE_TYPE_OVERRIDE, 19406), QVE_MSG_WARNING);
    EXPECT_EQ(a.PMQGetInteger2EZ(cfg, QVE_CFG_MESSAGE_ENABLED, 19406), 0);
    EXPECT_EQ(a.PMQGetInteger2EZ(cfg, QVE_CFG_MESSAGE_ENABLED, 19410), 1);
    // replace changes the text in place and returns it. "loud" is not a message type, and a bad
    // line must refuse the file as a whole, which leaves the warning override from the load
    // before.
    writeFile(ids, text.replace("\twarning\t0", "\tloud\t0"));
    EXPECT_LT(a.PMQHTMLConfiguration(nullptr, cfg, QVE_CONFIG_RELOAD_MESSAGE_IDS), 0);
    EXPECT_EQ(a.PMQGetInteger2EZ(cfg, QVE_CFG_MESSAGE_TYPE_OVERRIDE, 19406), QVE_MSG_WARNING);
}

TEST_F(EngineDialogs, PathMappingByTheProgramsConfiguration)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("map.json"));
    QJsonObject root{{QStringLiteral("format"), 1}};
    // The two folders overlap, and their final slashes differ on purpose: the first has one on the
    // address alone, the second on the folder alone.
    root.insert(QStringLiteral("pathMappings"),
                QJsonArray{QJsonObject{{QStringLiteral("local"), QStringLiteral("/srv/www")},
                                       {QStringLiteral("address"), QStringLiteral("https://example.org/")}},
                           QJsonObject{{QStringLiteral("local"), QStringLiteral("/srv/www/docs/")},
                                       {QStringLiteral("address"), QStringLiteral("https://docs.example.org")}}});
    writeFile(file, QJsonDocument(root).toJson());
    // Setting this string is what loads the file; 0 means that it was taken.
    ASSERT_EQ(a.PMQSetStringW(cfg, QVE_CFG_IMPORT_FILE, toU16(file).c_str()), 0);
    struct Case {
        const char16_t *path, *address, *root;
    } cases[] = {
        {u"/srv/www/index.html", u"https://example.org/index.html", u"/srv/www"},
        {u"/srv/www/docs/a#b.html", u"https://docs.example.org/a%23b.html", u"/srv/www/docs/"},
        {u"/srv/wwwx/index.html", u"/srv/wwwx/index.html", nullptr},
        {u"/srv/www", u"https://example.org/", u"/srv/www"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(engineText(a.PMQGetString5W(QVE_LOOKUP_MAPPED_ADDRESS, c.path)), c.address) << narrow(c.path);
        const char16_t *root = a.PMQGetString5W(QVE_LOOKUP_SITE_ROOT, c.path);
        EXPECT_EQ(engineText(root), c.root ? u16(c.root) : u16()) << narrow(c.path);
        // An empty text and a null pointer could look alike in the line above, so the pointer is
        // compared too: no root must be null.
        EXPECT_EQ(root == nullptr, c.root == nullptr);
    }
}

} // namespace
