// The update check: the request, the reply's lines, the package signature
// and the installation step.  The downloads run end to end in
// update_download_test.cpp.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include "app/AccessControlW.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "base/helpers/KyHelpers.h"
#include "platform/KyHttpCli.h"
#include "qv_test_env.h"
#include "scoped_answers.h"
#include "update_test_support.h"

namespace {

// The addresses passed on for opening, in order. SetUp empties it, so a test sees only its own.
std::vector<std::u16string> gOpened;
// Takes the place of the engine's function and notes a single command; others are ignored. The
// text is copied into a string, so the caller's buffer need not outlive the call.
int32_t fakeDisplayHelpW(void *, int32_t command, const char16_t *text, uint32_t)
{
    if (command == QVE_REQUEST_OPEN_ADDRESS) gOpened.push_back(text);
    return 0;
}

class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        program = std::make_unique<prgclass>(prg);
        program->vol.configHandle = 7; // no engine is loaded for these tests
        // The engine function pointer is shared by the whole process. It is kept here and put back
        // in TearDown, or later code would still call the fake.
        m_help = KyEngine::PMQDisplayHelpW;
        KyEngine::PMQDisplayHelpW = fakeDisplayHelpW;
        gOpened.clear();
        AccessControlW::setUpdateServer(QStringLiteral("https://www.trinavel.example/"));
    }
    void TearDown() override
    {
        KyEngine::PMQDisplayHelpW = m_help;
        program.reset();
    }
    // Runs the lines; returns "caption | instruction | text" per box.
    std::vector<QString> process(const QStringList &lines, uint32_t flags, std::vector<int> answers = {})
    {
        ScopedAnswers scoped(std::make_shared<KyScriptedAnswers>(std::move(answers)));
        AccessControlW &ac = *program->accessControl;
        // Set before the lines run, because these flags decide whether messages stay silent and
        // whether AU_ lines count.
        ac.checkFlags = flags;
        ac.updateCheckProcessLines(nullptr, nullptr, lines);
        std::vector<QString> out;
        for (const KyMessageDescription &d : scoped.answers->seen) {
            out.push_back(d.caption + QStringLiteral(" | ") + d.instruction + QStringLiteral(" | ") + d.text);
            footers.push_back(d.footer);
            links.push_back(d.links);
        }
        return out;
    }
    std::unique_ptr<prgclass> program;
    std::vector<QString> footers;
    std::vector<bool> links;

private:
    PFN_PMQDisplayHelpW m_help;
};

const QString kInfo = QStringLiteral("Quorvale: Information (Update Check)");

} // namespace

TEST_F(UpdateCheck, RequestGoesToTheMakersServerWithTheProgramsKeys)
{
    AccessControlW &ac = *program->accessControl;
    // The space and the ampersand test the escaping: they arrive as + and %26. An unescaped
    // ampersand would end the value and begin another parameter.
    ac.configVersion = u"cfg 1&2";
    ac.checkFlags = AccessControlW::CHECK_FROM_MENU;
    KyHttpCli *client = nullptr;
    // The pointer is passed by reference: this call fills it, and the matching delete call further
    // down sets it back to null.
    ac.updateCheckCreateHttpCli(client);
    ASSERT_NE(client, nullptr);
    // The automatic update flag depends on the current setting, so the expected value is worked
    // out the same way and not written as a fixed number.
    const uint32_t flags = AccessControlW::CHECK_FROM_MENU | AccessControlW::CHECK_CONSTANT |
                           (program->iface->isAutoUpdateEnabled() ? AccessControlW::CHECK_AUTO_UPDATE : 0);
    // arg() replaces the lowest-numbered place marker. That is %1, which receives the flags, while
    // the %26 of the escaped ampersand stays as it is.
    EXPECT_EQ(client->URL, QStringLiteral("https://www.trinavel.example/php/updatecheck.php3?version=21.0400"
                                          "&configversion=cfg+1%262&flags=%1&force=0&platform=Linux64")
                               .arg(flags));
    EXPECT_EQ(client->agent, QStringLiteral("Quorvale Update Check"));
    EXPECT_EQ(AccessControlW::updateCheck_GetOrFlags(), 133248u);
    AccessControlW::updateCheckDeleteHttpCli(client);
    EXPECT_EQ(client, nullptr);
    // Without a window and a client the full check refuses to run and throws.
    EXPECT_THROW(ac.updateCheck(nullptr, nullptr), Exception);
}

TEST_F(UpdateCheck, ReplyLinesShowAskOpenAndRecord)
{
    // Short messages appear in the instruction line. At 81 characters the message moves to the
    // text, and a general instruction such as "Information..." takes its place.
    const QString long81(81, u'x');
    // After UPTODATE the flag 0x200000 silences information boxes until OUTOFDATE arrives, but
    // errors still show; with flags 0 the same lines do show. Keywords match in lower case too. No
    // drops just the next line. A backslash followed by n in the reply becomes a real line break,
    // and an unknown KyTD line produces no box.
    struct Case {
        const char *name;
        QStringList lines;
        uint32_t flags;
        std::vector<int> answers;
        std::vector<QString> boxes;
    } cases[] = {
        {"manual check shows after UPTODATE",
         {"UPTODATE", "DISPLAYINFOMESSAGE=You are up to date."},
         0,
         {},
         {kInfo + " | You are up to date. | "}},
        {"automatic check is silent after UPTODATE", {"UPTODATE", "DISPLAYINFOMESSAGE=x"}, 0x200000, {}, {}},
        {"OUTOFDATE ends the silence",
         {"UPTODATE", "OUTOFDATE", "displayinfomessage=new"},
         0x200000,
         {},
         {kInfo + " | new | "}},
        {"81 characters are content",
         {"DISPLAYINFOMESSAGE=" + long81},
         0,
         {},
         {kInfo + " | Information... | " + long81}},
        {"No skips exactly one line",
         {"DISPLAYQUESTIONMESSAGE=Go?", "DISPLAYINFOMESSAGE=skipped", "DISPLAYINFOMESSAGE=shown"},
         0,
         {IDNO},
         {"Quorvale: Question (Update Check) | Question... | Go?", kInfo + " | shown | "}},
        {"errors show even when silent",
         {"UPTODATE", "DISPLAYERRORMESSAGE=Broken"},
         0x200000,
         {},
         {"Quorvale: Error (Update Check) | Error! | Broken"}},
        {"KyTD instruction once, then the plain one",
         {"KyTDINFOSETINSTRUCTIONONCE=First\\nline", "DISPLAYINFOMESSAGE=a", "DISPLAYINFOMESSAGE=b", "KyTDunknown=1"},
         0,
         {},
         {kInfo + " | First\nline | ", kInfo + " | b | "}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing whole vectors checks number, order and text at once, so one box too many also
        // fails.
        EXPECT_EQ(process(c.lines, c.flags, c.answers), c.boxes);
    }
    // The flag is set first so that the UPTODATE line below has something to clear.
    process({"OUTOFDATE"}, 0);
    EXPECT_TRUE(program->iface->Flags6 & interfaceclass::Flags6Bits::CLEARED_ON_FIRST_RUN);
    process({"UPTODATE"}, 0);
    EXPECT_FALSE(program->iface->Flags6 & interfaceclass::Flags6Bits::CLEARED_ON_FIRST_RUN);
}

TEST_F(UpdateCheck, ServerTextsArePlainAndOnlyTheProgramMakesLinks)
{
    // process() appends to both lists, and the indexes below count from the first box of this
    // call.
    footers.clear();
    links.clear();
    // Three information lines make three boxes. The first follows an attempt to set the display
    // flags, the second has a footer meant for one box, and the third shows what remains
    // afterwards.
    const auto boxes = process({"KyTDINFOSETDISPFLAGS=1", "DISPLAYINFOMESSAGE=<a href=\"x\">plain</a>",
                                "KyTDINFOSETFOOTERINFOONCE=See https://www.trinavel.example/news for more",
                                "DISPLAYINFOMESSAGE=<a href=\"javascript:x\">still plain</a>",
                                "DISPLAYINFOMESSAGE=after"},
                               0);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_FALSE(links[0]); // the server cannot turn links on
    // Links are on here because the program itself turned the address in the footer into an
    // anchor.
    EXPECT_TRUE(links[1]);
    EXPECT_EQ(footers[1], QStringLiteral("See <a href=\"https://www.trinavel.example/news\">"
                                         "https://www.trinavel.example/news</a> for more"));
    // Field 1, counted from zero, is the instruction in "caption | instruction | text". Even with
    // links allowed, the anchor sent by the server must come out as plain text.
    const QString rich = KyMessageService::richText(boxes[1].section(QStringLiteral(" | "), 1, 1), true);
    EXPECT_FALSE(rich.contains(QLatin1String("<a href=\"javascript")));
    EXPECT_TRUE(footers[2].isEmpty()); // once
}

TEST_F(UpdateCheck, OnlyTheMakersAddressesAreOpenedOrDownloaded)
{
    // Only the first two addresses pass, one https and one http. The others fail on a foreign
    // domain that merely begins with the right name, a user part before the host, a file scheme
    // and an explicit port.
    process({"GOTOURL=https://www.trinavel.example/news", "GOTOURL=http://shop.trinavel.example/",
             "GOTOURL=https://trinavel.example.evil.test/", "GOTOURL=https://user@www.trinavel.example/",
             "GOTOURL=file:///etc/passwd", "GOTOURL=https://www.trinavel.example:8443/"},
            0);
    EXPECT_EQ(gOpened,
              (std::vector<std::u16string>{u"https://www.trinavel.example/news", u"http://shop.trinavel.example/"}));

    // Downloads are stricter than opening: https only, the maker's host and a .deb name. In the
    // last row everything before the @ is a user name, so the real host is evil.test.
    struct Case {
        const char *url;
        bool kept;
    } cases[] = {
        {"https://download.trinavel.example/q/quorvale_21.5_amd64.deb", true},
        {"http://download.trinavel.example/q/quorvale.deb", false},
        {"https://download.trinavel.example/q/setup.exe", false},
        {"https://evil.test/quorvale.deb", false},
        {"https://trinavel.example@evil.test/quorvale.deb", false},
    };
    for (const Case &c : cases) {
        // An object left by the previous row could otherwise satisfy the checks for this one.
        program->accessControl->automaticUpdate.reset();
        process({"AU_DNLOADURL=" + QString::fromLatin1(c.url), "AU_VERSION=215000", "AU_DESC=New"},
                AccessControlW::CHECK_AUTO_UPDATE);
        ASSERT_TRUE(program->accessControl->automaticUpdate);
        // A refused address leaves downloadURL empty, but the update object and its version are
        // still created, as the next line checks.
        EXPECT_EQ(!program->accessControl->automaticUpdate->downloadURL.isEmpty(), c.kept) << c.url;
        EXPECT_EQ(program->accessControl->automaticUpdate->version, 215000);
    }
    // Without the wish for automatic updates the AU_ lines are ignored.
    program->accessControl->automaticUpdate.reset();
    process({"AU_VERSION=215000"}, 0);
    EXPECT_FALSE(program->accessControl->automaticUpdate);
}

TEST_F(UpdateCheck, SignatureVerifiesOnlyWithTheMakersKey)
{
    QTemporaryDir dir;
    const UpdateSigner signer, other;
    const QString file = dir.filePath(QStringLiteral("quorvale-update-21.5000.deb"));
    writeFile(file, "package bytes");
    // The signature lies beside the package under the same name with .sig added.
    writeFile(file + ".sig", signer.sign("package bytes"));
    const std::u16string path = file.toStdU16String();

    // The key is changed three times while the files stay the same, so the first two refusals can
    // only come from the key. Afterwards the key stays and the files change.
    AccessControlW::setSigningKey(QByteArray()); // no key: nothing verifies
    EXPECT_FALSE(IsFileDigitallySigned(path.c_str()));
    AccessControlW::setSigningKey(other.publicPem());
    EXPECT_FALSE(IsFileDigitallySigned(path.c_str()));
    AccessControlW::setSigningKey(signer.publicPem());
    EXPECT_TRUE(IsFileDigitallySigned(path.c_str()));
    // The signature on disk still belongs to the old bytes, so the correct key no longer helps.
    writeFile(file, "package bytes, tampered");
    EXPECT_FALSE(IsFileDigitallySigned(path.c_str()));
    QFile::remove(file + ".sig");
    EXPECT_FALSE(IsFileDigitallySigned(path.c_str()));
}

TEST_F(UpdateCheck, ReadyPackageIsOfferedAndHandedToTheDesktop)
{
    QTemporaryDir dir;
    program->config->AutoUpdateFolder = dir.path();
    const UpdateSigner signer;
    AccessControlW::setSigningKey(signer.publicPem());
    // The name comes from packageFileName(), as the program recognises its own packages by name;
    // the next test shows what happens to others.
    const QString file = dir.filePath(AccessControlW::packageFileName(215000));
    writeFile(file, "deb");
    writeFile(file + ".sig", signer.sign("deb"));
    // The three blocks below share this one record. Each depends on the one before leaving the
    // package in place.
    program->accessControl->setUpdateReady(StrStore(file), 215000);

    {
        // No installer to hand it to is an error, no exit, and the record stays.
        FakeInstaller none;
        // With the fake commands gone, Yes has nothing to start. The answer is followed by a
        // second box, the error.
        none.removeAll();
        ScopedAnswers answers(std::make_shared<KyScriptedAnswers>(std::vector<int>{IDYES}));
        EXPECT_FALSE(autoUpdate(KyAutoUpdate::DOWNLOAD_COMPLETE));
        ASSERT_EQ(answers.answers->seen.size(), 2u);
        EXPECT_EQ(answers.answers->seen[0].caption, QStringLiteral("Download Complete"));
        EXPECT_EQ(answers.answers->seen[0].instruction, QStringLiteral("The update has been downloaded. Update now?"));
        EXPECT_EQ(answers.answers->seen[1].caption, QStringLiteral("Quorvale: Update Not Installed"));
        EXPECT_FALSE(program->vol.flags & volatileclass::FLAG_EXIT_TO_UPDATE);
        // Still ready, so the next block can offer the package again without setting it up anew.
        EXPECT_TRUE(program->accessControl->automaticUpdate->isUpdateReadyToInstall());
    }
    {
        FakeInstaller installer;
        ScopedAnswers answers(std::make_shared<KyScriptedAnswers>(std::vector<int>{IDYES}));
        EXPECT_TRUE(autoUpdate(KyAutoUpdate::DOWNLOAD_COMPLETE));
        // Four command words plus the file make five entries, written by another process and
        // therefore waited for.
        ASSERT_TRUE(qvSpinUntil([&] { return installer.calls().size() == 5; }));
        EXPECT_EQ(installer.calls(), (QStringList{"pkexec", "apt-get", "install", "--yes", file}));
        // While the program is running, a successful handover also has to end it: the flag marks
        // the reason and a queued exit command does the closing.
        EXPECT_TRUE(program->vol.flags & volatileclass::FLAG_EXIT_TO_UPDATE);
        StrStore command;
        bool queued = false;
        // Takes commands until the queue is empty, so the exit may stand anywhere in it.
        while (program->vol.takeCommand(command))
            queued |= command == u"-FileExit";
        EXPECT_TRUE(queued);
    }
    {
        // At start: the footer and "Delete Update", which removes package and record.
        ScopedAnswers answers(
            std::make_shared<KyScriptedAnswers>(std::vector<int>{KyAutoUpdate::BUTTON_DELETE_UPDATE}));
        // The handover above did not remove the package, so it can be offered once more, this time
        // with the wording used at start.
        EXPECT_FALSE(autoUpdate(KyAutoUpdate::AT_START));
        ASSERT_EQ(answers.answers->seen.size(), 1u);
        EXPECT_EQ(answers.answers->seen[0].caption, QStringLiteral("Update Now?"));
        EXPECT_EQ(answers.answers->seen[0].footer,
                  QStringLiteral("Updating will require the program to exit so the update can be installed."));
        EXPECT_FALSE(QFile::exists(file));
        EXPECT_FALSE(QFile::exists(file + ".sig"));
        EXPECT_FALSE(program->accessControl->automaticUpdate->isUpdateReadyToInstall());
    }
}

TEST_F(UpdateCheck, TamperedReadyPackageIsDiscardedAndOnlyOurFilesGo)
{
    QTemporaryDir dir;
    program->config->AutoUpdateFolder = dir.path();
    const UpdateSigner signer;
    AccessControlW::setSigningKey(signer.publicPem());
    const QString ours = dir.filePath(AccessControlW::packageFileName(215000));
    writeFile(ours, "tampered");
    // The signature covers other bytes than the file holds, so verification fails although the key
    // is right.
    writeFile(ours + ".sig", signer.sign("original"));
    program->accessControl->setUpdateReady(StrStore(ours), 215000);
    EXPECT_FALSE(program->accessControl->automaticUpdate->isUpdateReadyToInstall());
    // Refusing the package also removes it, so it cannot be offered again.
    EXPECT_FALSE(QFile::exists(ours));

    // A file the program did not name stays, wherever the record points.
    const QString foreign = dir.filePath(QStringLiteral("my-notes.deb"));
    // This file has no signature and is refused as well, but its name is not one the program
    // gives, so it is left alone.
    writeFile(foreign, "mine");
    program->accessControl->setUpdateReady(StrStore(foreign), 215000);
    EXPECT_FALSE(program->accessControl->automaticUpdate->isUpdateReadyToInstall());
    EXPECT_TRUE(QFile::exists(foreign));

    StrStore folder;
    ASSERT_TRUE(AccessControlW::AutoUpdateClass::getUpdateFolder(folder));
    EXPECT_EQ(QString::fromStdU16String(folder.c_str()), dir.path());
    // A configured folder that does not exist is no failure: the call still succeeds and returns a
    // different folder.
    program->config->AutoUpdateFolder = dir.filePath(QStringLiteral("missing"));
    ASSERT_TRUE(AccessControlW::AutoUpdateClass::getUpdateFolder(folder));
    EXPECT_NE(QString::fromStdU16String(folder.c_str()), dir.filePath(QStringLiteral("missing")));
}
