// The outside viewer, editor and program information over a fake host, with
// no main window: the BROWSER list tried in order with the file in place of
// "%s", what the status line says when nothing starts, the save asked before
// a document not on disk is viewed (and nothing viewed when it stays unsaved
// or closes meanwhile), the editor's box when none is found and nothing
// started for an unsaved document, and the distribution's name read from the
// os-release file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTabBar>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "../app/scoped_answers.h"
#include "app/editor_classdefs.h"
#include "app/prgconfigclass.h"
#include "controller_fixture.h"
#include "documents/KyDocuments.h"
#include "fake_window_host.h"
#include "mainwindow/controllers/KyOutsideProgramsController.h"
#include "qv_test_env.h"

namespace {

using C = KyOutsideProgramsController;
using O40 = prgconfigclass::Flags40Bits;

constexpr int kSaveNow = IDCUSTOMBUTTON;

class FakeOutsideHost : public FakeWindowHost<KyOutsideProgramsHost> {
public:
    QTabBar *currentTabControl() override { return &tabs; }
    fileinfoclass *currentDocument() override { return fileinfoclass::getFileInfoClassPtr(&tabs, -1); }
    void saveCurrentDocument() override
    {
        ++saves;
        if (closeOnSave) tabs.removeTab(tabs.currentIndex());
    }
    void saveBeforeViewing(fileinfoclass *, const char16_t *reason) override { reasons << QString::fromUtf16(reason); }
    int displayMessageWithInfo(const char16_t *text, const char16_t *caption, unsigned kind,
                               const char16_t *instruction, KyTDInfo *info) override
    {
        footer = info && info->footerText ? QString::fromUtf16(info->footerText->c_str()) : QString();
        return displayMessage(text, caption, kind, instruction);
    }
    bool hasSpellChecker() const override { return false; }

    QTabBar tabs;
    int saves = 0;
    bool closeOnSave = false;
    QStringList reasons;
    QString footer;
};

class OutsidePrograms : public ControllerTest<FakeOutsideHost, C> {
protected:
    void configure() override
    {
        KyDocuments::install();
        ASSERT_TRUE(dir.isValid());
        prg->vol.firstIdle = true;
        savedPath = qgetenv("PATH");
        QDir().mkpath(dir.filePath(QStringLiteral("bin")));
        qputenv("PATH", dir.filePath(QStringLiteral("bin")).toLocal8Bit());
    }
    void TearDown() override
    {
        C::externalBrowserSource = nullptr;
        qputenv("PATH", savedPath);
        ControllerTest::TearDown();
    }
    // A program that writes its arguments, one a line, to <name>.out (PATH holds only the stubs).
    QString stub(const QString &name)
    {
        const QString path = dir.filePath(QStringLiteral("bin/") + name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.out.tmp\" && /bin/mv \"$0.out.tmp\" \"$0.out\"\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    // What the stub at path was given; empty when it did not run within a while.
    static QStringList given(const QString &path)
    {
        const QString out = path + QStringLiteral(".out");
        if (!qvSpinUntil([&] { return QFileInfo::exists(out); })) return {};
        QFile f(out);
        QStringList lines;
        if (f.open(QIODevice::ReadOnly)) lines = QString::fromUtf8(f.readAll()).split(u'\n');
        f.remove();
        if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
        return lines;
    }
    // An untitled document with text, the selected tab of the fake's bar.
    fileinfoclass *untitled()
    {
        auto doc = std::make_unique<fileinfoclass>(&prg->vol.openDocuments);
        fileinfoclass *d = doc.get();
        prg->vol.openDocuments.add(doc.release());
        fileinfoclass::setTabDocument(&host->tabs, host->tabs.addTab(QString()), d);
        host->tabs.setCurrentIndex(host->tabs.count() - 1);
        return d;
    }
    std::vector<KyMessageDescription> &seen() { return answers.answers->seen; }

    QTemporaryDir dir;
    ScopedAnswers answers;
    QByteArray savedPath;
};

TEST_F(OutsidePrograms, TheBrowserListIsTriedInOrderWithTheFileInPlaceOfPercentS)
{
    const QString browser = stub(QStringLiteral("browser"));
    const QString file = dir.filePath(QStringLiteral("a b $x.html"));
    const struct {
        QString setting;
        QStringList args;
    } cases[] = {
        {browser, {file}},
        {QStringLiteral("\"%1\" --new-tab %s").arg(browser), {QStringLiteral("--new-tab"), file}},
        {QStringLiteral("%1 --url=%s").arg(browser), {QStringLiteral("--url=") + file}},
        // A program that cannot start gives way to the next one.
        {QStringLiteral("%1:%2 -x").arg(dir.filePath(QStringLiteral("missing")), browser),
         {QStringLiteral("-x"), file}},
    };
    for (const auto &c : cases) {
        C::externalBrowserSource = [&] { return c.setting; };
        EXPECT_TRUE(controller->openInExternalViewer(file)) << c.setting.toStdString();
        EXPECT_EQ(given(browser), c.args) << c.setting.toStdString();
    }
    EXPECT_TRUE(host->status.empty());
}

TEST_F(OutsidePrograms, NothingStartedIsSaidOnTheStatusLine)
{
    // The desktop's viewer is the engine's, not bound here.
    C::externalBrowserSource = [&] { return dir.filePath(QStringLiteral("missing")); };
    const QString file = dir.filePath(QStringLiteral("page.html"));
    controller->viewExternally(file);
    ASSERT_EQ(host->status.size(), 2u);
    EXPECT_TRUE(host->status[0].startsWith(QStringLiteral("The browser named by BROWSER could not be started")));
    EXPECT_EQ(host->status[1], QStringLiteral("Can't open \"%1\" with a browser or viewer.").arg(file));
    EXPECT_EQ(host->statusKinds[1], KyWindowHost::STATUS_ERROR | KyWindowHost::STATUS_BEEP);
}

TEST_F(OutsidePrograms, ADocumentNotOnDiskIsSavedFirstAndNotViewedWhileUnsaved)
{
    const QString browser = stub(QStringLiteral("browser"));
    C::externalBrowserSource = [&] { return browser; };
    untitled();
    // Asked, and Save: the save runs; the document is still no file, so nothing opens.
    answers.replace(std::make_shared<KyScriptedAnswers>(std::vector<int>{kSaveNow}));
    controller->ViewExternalBtnClick();
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].caption, QStringLiteral("Quorvale: Save Document Now?"));
    EXPECT_EQ(host->saves, 1);
    // With automatic saving, unasked.
    prg->config->Flags40 |= O40::AUTO_SAVE_BEFORE_VIEWING;
    controller->ViewExternalBtnClick();
    EXPECT_EQ(seen().size(), 1u);
    EXPECT_EQ(host->saves, 2);
    // A document that closes while it is saved is not looked at again.
    host->closeOnSave = true;
    controller->ViewExternalBtnClick();
    EXPECT_EQ(host->saves, 3);
    EXPECT_EQ(host->tabs.count(), 0);
    EXPECT_FALSE(QFileInfo::exists(browser + QStringLiteral(".out")));
    EXPECT_TRUE(host->boxes.empty());
}

TEST_F(OutsidePrograms, TheEditorIsOfferedWhenMissingAndGetsNothingUnsaved)
{
    untitled();
    controller->EditWithUltraEditClick();
    ASSERT_EQ(host->boxes.size(), 1u);
    EXPECT_EQ(host->boxes[0].caption, QStringLiteral("Quorvale: UltraEdit/UEStudio Not Found"));
    EXPECT_TRUE(host->footer.contains(QStringLiteral("https://www.ultraedit.com/")));
    EXPECT_TRUE(host->reasons.isEmpty());
    // Found on PATH; the user keeps the document unsaved: the editor is not started.
    const QString editor = stub(QStringLiteral("uex"));
    controller->EditWithUltraEditClick();
    EXPECT_EQ(QString::fromUtf16(controller->ultraEditPath.c_str()), editor);
    EXPECT_EQ(host->reasons, QStringList{QStringLiteral(" before editing in UltraEdit")});
    EXPECT_EQ(host->boxes.size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(editor + QStringLiteral(".out")));
}

TEST_F(OutsidePrograms, TheDistributionsNameFromOsRelease)
{
    const struct {
        const char *file; // null: no file
        const char *line; // null: no OSName line
    } cases[] = {
        {"NAME=Debian\nPRETTY_NAME=\"Debian GNU/Linux 12\"\n", "OSName: Debian GNU/Linux 12"},
        {"PRETTY_NAME='Fedora Linux 40'\n", "OSName: Fedora Linux 40"},
        {"PRETTY_NAME=Arch Linux\n", "OSName: Arch Linux"},
        {"PRETTY_NAME=\"Unknown\"\n", nullptr},
        {"PRETTY_NAME=\"\"\n", nullptr},
        {"NAME=Debian\n", nullptr},
        {nullptr, nullptr},
    };
    for (const auto &c : cases) {
        const QString path = dir.filePath(QStringLiteral("os-release"));
        QFile::remove(path);
        if (c.file) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.file);
        }
        controller->osReleasePath = path;
        const QStringList lines = controller->programInformation().split(u'\n');
        const QStringList named = lines.filter(QRegularExpression(QStringLiteral("^OSName: ")));
        if (c.line)
            EXPECT_EQ(named, QStringList{QLatin1String(c.line)}) << (c.file ? c.file : "(none)");
        else
            EXPECT_TRUE(named.isEmpty()) << (c.file ? c.file : "(none)");
        // No spelling checker loaded: its line is left out.
        EXPECT_TRUE(lines.filter(QStringLiteral("Hunspell")).isEmpty());
    }
}

} // namespace

namespace {

// An editor that cannot start (its configured path names no program) says so
// in one box naming the path; the document is the saved file it was given.
TEST_F(OutsidePrograms, AnEditorThatCannotStartSaysSoInItsBox)
{
    const QString file = dir.filePath(QStringLiteral("page.html"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<p>");
    }
    fileinfoclass *d = untitled();
    d->isFile = true;
    d->rawFileName = StrStore(file);
    controller->ultraEditPath = StrStore(u"/nonexistent/uex");
    controller->EditWithUltraEditClick();
    EXPECT_EQ(host->reasons, QStringList{QStringLiteral(" before editing in UltraEdit")});
    ASSERT_EQ(host->boxes.size(), 1u);
    EXPECT_EQ(host->boxes[0].caption, QStringLiteral("Quorvale: Could Not Open With UltraEdit/UEStudio"));
    EXPECT_EQ(host->boxes[0].text,
              QStringLiteral("An error occurred opening this document with \"/nonexistent/uex\"."));
    EXPECT_EQ(host->boxes[0].instruction, QStringLiteral("Can't open document."));
}

} // namespace
