// New documents from templates: the menu built from the template folders, the
// documents a template opens, and the shipped templates checked clean by the
// real engine in their own job types.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QTabBar>

#include "../app/scoped_answers.h"
#include "app/KyShippedData.h"
#include "app/edit/KyEditView.h"
#include "app/engine/KyJobRunner.h"
#include "app/interfaceclass.h"
#include "app/tips/KyTipForm.h"
#include "documents/msginfoclass.h"
#include "mainwindow/KyWindowControllers.h"
#include "qv_main_window_test.h"
#include "qv_test_env.h"

namespace {

using F = TQVLMWForm;

// section(0, -2) keeps all but the last part of the path, so "/a/b/c.txt" makes the folder "/a/b".
// An existing file is replaced.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A menu as text: captions, "-" for separators, "More>" for the submenu.
QStringList entries(const QMenu *menu)
{
    QStringList out;
    for (const QAction *a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->menu() ? a->text() + u'>' : a->text());
    return out;
}

// Searches depth first and returns the first match in menu order. An entry is compared before its
// submenu is entered, so "More" finds the entry that holds the submenu. Returns null when nothing
// matches.
QAction *item(const QMenu *menu, const QString &caption)
{
    for (QAction *a : menu->actions()) {
        if (a->text() == caption) return a;
        if (a->menu())
            if (QAction *inner = item(a->menu(), caption)) return inner;
    }
    return nullptr;
}

class Templates : public QvMainWindowTest {
protected:
    void beforeWindow() override
    {
        userFolder = QString::fromUtf16(prg->userDataFolder().c_str()) + QStringLiteral("/NewTemplates");
        // Files left from an earlier run would otherwise turn up in the menus these tests compare
        // word for word.
        QDir(userFolder).removeRecursively();
        sharedFolder = path(QStringLiteral("shared"));
    }
    void SetUp() override
    {
        QvMainWindowTest::SetUp();
        // Needs the window, so it follows the base SetUp. That is early enough, since the folders
        // are read when the menu is first popped up.
        window->controllers().templates().shippedTemplatesFolder = sharedFolder;
    }
    void TearDown() override
    {
        QDir(userFolder).removeRecursively();
        // Goes before the window is torn down; deleting a null pointer does nothing when no tip
        // was shown.
        delete gTipForm;
        QvMainWindowTest::TearDown();
    }
    QMenu *menu() const { return window->controllers().templates().menu(); }
    // Calls the popup handler directly, without showing the menu, and returns what the menu then
    // holds.
    QStringList popup()
    {
        window->controllers().templates().FileNewFromTemplatePopup();
        return entries(menu());
    }

    QString userFolder, sharedFolder;
    // Answers message boxes for the tests and keeps what they said in answers->seen.
    ScopedAnswers boxes;
};

TEST_F(Templates, TheMenuHoldsEachGroupSortedWithSeparatorsAndIsBuiltOnce)
{
    // With no templates there are no group separators, only the fixed entries. This call also
    // builds the menu, which the next popup has to leave as it is.
    EXPECT_EQ(popup(), QStringList({"Blank Document", "-", "Refresh", "Quick Help"}));

    writeFile(userFolder + QStringLiteral("/Zeta.txt"), "z");
    // This file and the folder named folder.txt must stay out of the menu: one has the wrong
    // extension, the other is not a file.
    writeFile(userFolder + QStringLiteral("/notes.md"), "not a template");
    QDir().mkpath(userFolder + QStringLiteral("/folder.txt"));
    writeFile(sharedFolder + QStringLiteral("/alpha.txt"), "a");
    writeFile(sharedFolder + QStringLiteral("/Z.txt"), "z");
    // A name ending in a hyphen becomes a separator at its sorted place. Here it falls between
    // robots and Z.
    writeFile(sharedFolder + QStringLiteral("/Section-.txt"), "");
    writeFile(sharedFolder + QStringLiteral("/A & B.txt"), "ab");
    // Both robots files are on disk, but the menu is expected to hold a single entry, robots,
    // whose tip names robots.txt.
    writeFile(sharedFolder + QStringLiteral("/robots.txt"), "User-agent: *\n");
    writeFile(sharedFolder + QStringLiteral("/robots.txt.txt"), "User-agent: *\n");
    writeFile(sharedFolder + QStringLiteral("/More/Extra.txt"), "x");
    // Built once: new files wait for Refresh.
    EXPECT_EQ(popup(), QStringList({"Blank Document", "-", "Refresh", "Quick Help"}));
    tick += 60000; // past the hold of the start-up's status texts
    window->controllers().templates().FileNewTemplateRefresh();
    EXPECT_TRUE(window->StatusBar_MainText->text().contains(QStringLiteral("New document templates refreshed.")));
    // The user's own Zeta comes first as a group of its own, then the shared files, then the
    // subfolder. Sorting ignores case: alpha stands between "A && B" and robots, not after Z.
    EXPECT_EQ(entries(menu()), QStringList({"Blank Document", "-", "Zeta", "-", "A && B", "alpha", "robots", "-", "Z",
                                            "-", "More>", "-", "Refresh", "Quick Help"}));
    const QAction *more = item(menu(), QStringLiteral("More"));
    ASSERT_TRUE(more && more->menu());
    // The submenu closes with a separator of its own.
    EXPECT_EQ(entries(more->menu()), QStringList({"Extra", "-"}));
    EXPECT_EQ(item(menu(), QStringLiteral("robots"))->statusTip(),
              QStringLiteral("New robots.txt file using \"robots.txt\" as a template."));
    EXPECT_EQ(item(menu(), QStringLiteral("alpha"))->statusTip(),
              QStringLiteral("New document using \"alpha.txt\" as a template."));
    EXPECT_EQ(item(menu(), QStringLiteral("Blank Document"))->statusTip(), window->action("FileNew")->statusTip());

    // The raw name opens the file: the caption's doubled ampersand is not looked for.
    EXPECT_EQ(window->controllers().templates().FileNewWithTemplate(item(menu(), QStringLiteral("A && B"))),
              KyDocumentsController::OPEN_OK);
    EXPECT_EQ(window->LMDEdit1->text(), QStringLiteral("ab"));
}

TEST_F(Templates, ATemplateOpensUntitledUnchangedAndTypedByItsName)
{
    struct Case {
        const char *file;
        int fileType; // 0: the untitled default
        bool tip;
    };
    // JavaScript in the name is not enough for the script type: "My JavaScript" gets it, while
    // "HTML5 and JavaScript" keeps the default. Only the XHTML row expects the tip.
    const Case cases[] = {
        {"XHTML 1.0 Strict", 0, true},
        {"My JavaScript", fileinfoclass::FILETYPE_JAVASCRIPT, false},
        {"HTML5 and JavaScript", 0, false},
        {"robots", 39, false},
        {"PHP", 33, false},
    };
    for (const Case &c : cases)
        writeFile(sharedFolder + u'/' + QLatin1String(c.file) + QStringLiteral(".txt"), "<p>text</p>\n");
    window->controllers().templates().FileNewFromTemplatePopup();
    // Read from a real blank document, so the rows with 0 are compared with what the program gives
    // a new document and not with a fixed number.
    const int untitledType = [&] {
        window->controllers().documents().FileNewClick();
        return window->getActiveFileInfoClassPtr()->getFileType();
    }();
    // Taken after the blank document is opened, so any growth would come from the templates.
    const uint64_t recentBefore = prg->iface->recentFiles.size();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // The checks below compare gTipForm with null, so they count on the form clearing that
        // pointer when it is deleted.
        delete gTipForm;
        // Set again for each row, so that a missing tip is down to the template's name and not to
        // a bit cleared earlier.
        prg->iface->TipFlags |= interfaceclass::TipFlagsBits::HTML5_TEMPLATE;
        ASSERT_EQ(window->controllers().templates().FileNewWithTemplate(item(menu(), QLatin1String(c.file))),
                  KyDocumentsController::OPEN_OK);
        fileinfoclass *doc = window->getActiveFileInfoClassPtr();
        EXPECT_EQ(doc->getFileType(), c.fileType ? c.fileType : untitledType);
        EXPECT_FALSE(doc->isFile);
        // The document may have a raw name, but it must not lead back to the template folder.
        EXPECT_TRUE(doc->rawFileName.isEmpty() || !QString::fromUtf16(doc->rawFileName.c_str()).contains(sharedFolder));
        EXPECT_TRUE(doc->isFileSaved());
        EXPECT_EQ(window->LMDEdit1->text(), QStringLiteral("<p>text</p>\n"));
        EXPECT_EQ(gTipForm != nullptr, c.tip);
        EXPECT_EQ(prg->iface->recentFiles.size(), recentBefore);
    }
    // Once dismissed the recommendation stays away.
    delete gTipForm;
    prg->iface->TipFlags &= ~interfaceclass::TipFlagsBits::HTML5_TEMPLATE;
    window->controllers().templates().FileNewWithTemplate(item(menu(), QStringLiteral("XHTML 1.0 Strict")));
    EXPECT_EQ(gTipForm, nullptr);
    // Saving asks for a name: the template file is never written.
    int asked = 0;
    // The empty answer names no file, as when the dialog is canceled. r.save adds 1 for a save
    // dialog and 0 for an open one.
    TQVLMWForm::setFileDialogAnswerer([&](const KyFileDialogRequest &r) {
        asked += r.save;
        return KyFileDialogAnswer{};
    });
    window->controllers().documents().FileSaveClick();
    // The lambda holds a reference to the local variable asked, so it must not stay installed
    // after the test returns.
    TQVLMWForm::setFileDialogAnswerer(nullptr);
    EXPECT_EQ(asked, 1);
}

TEST_F(Templates, QuickHelpNamesBothFolders)
{
    window->controllers().templates().FileNewTemplateQuickHelp();
    ASSERT_EQ(boxes.answers->seen.size(), 1u);
    const KyMessageDescription &box = boxes.answers->seen[0];
    EXPECT_EQ(box.caption, QStringLiteral("Quorvale: New Document Template Help"));
    // The paths are looked for in their quotes. This test writes no templates, so the help has to
    // name the folders even when they hold nothing.
    EXPECT_TRUE(box.text.contains(u'"' + userFolder + u'"'));
    EXPECT_TRUE(box.text.contains(u'"' + sharedFolder + u'"'));
}

// The shipped templates, each checked as the kind of file it makes: no
// errors and no warnings.
TEST_F(Templates, ShippedTemplatesAreCleanInTheirJobTypes)
{
    const QString shipped = KyShippedDataPath(QStringLiteral("NewTemplates"));
    // The file kind a template makes, by the start of its name.
    const std::pair<const char *, const char *> kinds[] = {{"CSS", "css"}, {"JavaScript", "js"}, {"JSON", "json"},
                                                           {"PHP", "php"}, {"robots", "txt"},    {"Text", "txt"}};
    int checked = 0;
    QDirIterator it(shipped, {QStringLiteral("*.txt")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // Drops only the last suffix, so robots.txt.txt would give "robots.txt", which still
        // starts with "robots".
        const QString name = QFileInfo(file).completeBaseName();
        SCOPED_TRACE(name.toStdString());
        QString ext = QStringLiteral("html");
        // Runs on after a match, which is harmless as no entry is the start of another. Only the
        // start of the name counts: "HTML5 JavaScript" stays html.
        for (const auto &[part, e] : kinds)
            if (name.startsWith(QLatin1String(part), Qt::CaseInsensitive)) ext = QLatin1String(e);
        if (ext == QLatin1String("txt")) continue; // plain text has nothing to check
        // The copy carries the extension of its kind, which the .txt template lacks, and keeps the
        // shipped file out of the editor.
        const QString copy = path(QStringLiteral("t%1.%2").arg(checked).arg(ext));
        ASSERT_TRUE(QFile::copy(file, copy));
        AddNewFileTabArgsClass args;
        args.set_filename(StrStore(copy.toStdU16String().c_str()));
        ASSERT_EQ(window->addNewFileTab(args), KyDocumentsController::OPEN_OK);
        window->action("ToolsValidate")->trigger();
        // Validation runs in the background, so the test waits up to 120 seconds for it; the call
        // after it handles events still queued before the result is read.
        ASSERT_TRUE(qvSpinUntil([] { return !KyBackgroundValidation::running(); }, 120000));
        QApplication::processEvents();
        fileinfoclass *doc = window->getActiveFileInfoClassPtr();
        // A style sheet the engine cannot check keeps no result (as in the results window's tests).
        if (doc->resultHandle < 0 && ext == QLatin1String("css")) continue;
        ASSERT_GE(doc->resultHandle, 0) << "not checked";
        // A null message list counts as no messages, so the loop is skipped and the file passes.
        for (uint64_t k = 0; doc->messages && k < doc->messages->size(); ++k) {
            const msginfoclass *m = doc->messages->at(k);
            EXPECT_NE(m->type, msginfoclass::TYPE_ERROR)
                << m->line << ": " << QString::fromUtf16(m->text.c_str()).toStdString();
            EXPECT_NE(m->type, msginfoclass::TYPE_WARNING)
                << m->line << ": " << QString::fromUtf16(m->text.c_str()).toStdString();
        }
        ++checked;
    }
    // Without a minimum, an empty or wrong folder would pass with nothing checked.
    EXPECT_GE(checked, 8);
}

} // namespace
