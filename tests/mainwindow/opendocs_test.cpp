// The Open Documents list and the file location commands: copying a path,
// opening a document's folder (captured through the desktop services' URL
// handler), the list's context menu and its click.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QDockWidget>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QTabBar>
#include <QTreeView>
#include <QUrl>

#include "../app/scoped_answers.h"
#include "mainwindow/KyWindowControllers.h"
#include "qv_main_window_test.h"

// Records the addresses the desktop services are asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Requests are kept in call order and not cleared within a test, so a size check also proves
    // that a later command opened nothing more.
    QList<QUrl> opened;
public slots:
    // Qt finds this slot by the name given to setUrlHandler, at run time, so a new name or
    // parameter would still compile and only stop the recording.
    void open(const QUrl &url) { opened << url; }
};

namespace {

using F = TQVLMWForm;

class OpenDocs : public QvMainWindowTest {
protected:
    void SetUp() override
    {
        QvMainWindowTest::SetUp();
        // The handler is process-wide: from here on a file address goes to the recorder and no
        // file manager starts on the desktop.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        window->OpenDockablePanelSPX->show();
    }
    void TearDown() override
    {
        // The recorder is a member of the fixture, so its registration is withdrawn before the
        // fixture goes and before the window is torn down.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QvMainWindowTest::TearDown();
    }
    // Writes a small file into the test's folder, opens it in a new tab and returns the active
    // document, relying on a new tab becoming the active one. The checks here are EXPECTs, so a
    // failed open is reported but the caller still gets whatever document is active.
    fileinfoclass *open(const QString &name)
    {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<p>x</p>\n");
        // Closed first, so that the text is flushed to disk before the window reads the file.
        f.close();
        AddNewFileTabArgsClass args;
        args.set_filename(StrStore(path(name).toStdU16String().c_str()));
        EXPECT_EQ(window->addNewFileTab(args), KyDocumentsController::OPEN_OK);
        return window->getActiveFileInfoClassPtr();
    }
    QString status() const { return window->StatusBar_MainText->text(); }
    void later() { tick += 60000; } // past the hold of the last status text

    UrlRecorder recorder;
    ScopedAnswers boxes;
};

TEST_F(OpenDocs, PathsAndLocationsOfLocalAndUntitledDocuments)
{
    // The blanks and the ampersand, which Qt reads as a mnemonic mark in menu and tab texts, must
    // reach the clipboard unchanged.
    fileinfoclass *local = open(QStringLiteral("a & b.html"));
    later();
    window->controllers().documents().FileCopyPathToClipboardClick();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), path(QStringLiteral("a & b.html")));
    EXPECT_TRUE(status().contains(QStringLiteral("Path copied.")));
    // The popup's handler sets the enabled state, so it is called by hand before the action is
    // looked at, here and for the untitled document.
    window->controllers().openDocuments().MainFileSubmenuPopup();
    EXPECT_TRUE(window->action("FileOpenFileLocation")->isEnabled());
    later();
    window->controllers().documents().FileOpenFileLocationClick();
    ASSERT_EQ(recorder.opened.size(), 1);
    // The address is that of the folder, not of the document in it.
    EXPECT_EQ(recorder.opened[0], QUrl::fromLocalFile(dir.path()));
    EXPECT_TRUE(status().contains(QStringLiteral("Opened")));

    window->controllers().documents().FileNewClick();
    fileinfoclass *untitled = window->getActiveFileInfoClassPtr();
    ASSERT_NE(untitled, local);
    later();
    // A known text to find again: a refused copy must leave the clipboard as it was.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    window->controllers().documents().FileCopyPathToClipboardClick();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_TRUE(status().contains(QStringLiteral("Path NOT copied. Is a full path available?")));
    window->controllers().openDocuments().MainFileSubmenuPopup();
    EXPECT_FALSE(window->action("FileOpenFileLocation")->isEnabled());
    later();
    // Called with the document itself, since the menu item is disabled by now. The count below
    // stays at the one folder opened for the local document.
    window->controllers().documents().openFileLocation(untitled);
    EXPECT_TRUE(status().contains(QStringLiteral("Can't get the path. Is a full path available?")));
    EXPECT_EQ(recorder.opened.size(), 1);
}

TEST_F(OpenDocs, TheListsMenuFollowsTheSelectionAndAClickSwitches)
{
    fileinfoclass *first = open(QStringLiteral("one.html"));
    fileinfoclass *second = open(QStringLiteral("two.html"));
    window->controllers().openDocuments().OpenedRefreshClick();
    QTreeView *list = window->OpenedListView;
    ASSERT_TRUE(list->model());
    ASSERT_EQ(list->model()->rowCount(), 2);

    // Nothing selected: the row commands are off.
    list->clearSelection();
    // Clearing the selection does not clear the view's current index, so both are reset to get a
    // list with no row chosen.
    list->setCurrentIndex(QModelIndex());
    window->controllers().openDocuments().OpenDocsPopupPopup();
    for (const char *name : {"OpenedClose", "OpenedSave", "OpenedCopyPath"})
        EXPECT_FALSE(window->action(name)->isEnabled()) << name;

    // The row of the first document: a click switches to it.  (The list is
    // rebuilt as documents change, so the row is looked up each time.)
    auto selectRow = [&](const char *name) {
        // Makes the row with that text in column 0 the current one. A name that is not found
        // changes nothing, and the checks that follow would then fail.
        for (int r = 0; r < list->model()->rowCount(); ++r)
            if (list->model()->data(list->model()->index(r, 0), Qt::DisplayRole).toString() == QLatin1String(name))
                list->setCurrentIndex(list->model()->index(r, 0));
    };
    // The document opened last is active, so the click on the first one's row has a visible
    // effect.
    ASSERT_EQ(window->getActiveFileInfoClassPtr(), second);
    selectRow("one.html");
    window->controllers().openDocuments().OpenDocsPopupPopup();
    EXPECT_TRUE(window->action("OpenedClose")->isEnabled());
    EXPECT_TRUE(window->action("OpenedSave")->isEnabled());
    window->controllers().openDocuments().OpenedListViewClick();
    EXPECT_EQ(window->getActiveFileInfoClassPtr(), first);
    selectRow("one.html");
    window->controllers().openDocuments().OpenedCopyPathClick();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), path(QStringLiteral("one.html")));

    window->controllers().openDocuments().OpenedAutoSizeClick();
    for (int c = 0; c < list->header()->count(); ++c)
        EXPECT_GT(list->columnWidth(c), 0) << c;

    selectRow("one.html");
    // The document being closed is the active one since the click above, so the remaining one must
    // also become active.
    window->controllers().openDocuments().OpenedCloseClick();
    EXPECT_EQ(window->LMDTabControl1->count(), 1);
    EXPECT_EQ(window->getActiveFileInfoClassPtr(), second);
}

} // namespace

#include "opendocs_test.moc"
