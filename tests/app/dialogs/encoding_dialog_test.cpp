// The file encoding dialog (list, selection, signature box, file field, what
// the characters of a text allow) and the parser row dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>

#include "app/dialogs/FileEncodingDialog.h"
#include "app/editor_neighbours.h"
#include "base/text/FileStore.h"
#include "base/text/FileStoreCheck.h"
#include "platform/KyCodePageTable.h"
#include "qv_test_env.h"

namespace {

// Makes the one QApplication when first called and returns it from then on. The static argc and
// argv must outlive it, because it holds on to them.
QApplication *app()
{
    static int argc = 1;
    static char name[] = "encoding_dialog_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return a;
}

// Waits until the dialog reports a worker's answer; false when none came.
bool waitForCheck(TFileEncodingDlg &dlg)
{
    QEventLoop loop;
    bool came = false;
    // The loop is the context object, so the connection ends with it, and the lambda cannot run
    // later with references to locals that are gone.
    QObject::connect(&dlg, &TFileEncodingDlg::unconvertibleChecked, &loop, [&] {
        came = true;
        loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit); // a safety net, not a measurement
    // Returns when either the signal or the timer ends the loop; came tells the two apart.
    loop.exec();
    return came;
}

// Nothing is for checks that close the dialog themselves, for example by clicking its button.
enum class Then { Accept, Reject, Nothing };

// Runs check on the dialog once it is shown, then closes it as asked.
void whenShown(QDialog &dlg, std::function<void()> check, Then then = Then::Accept)
{
    // A timer of zero fires once the dialog runs its event loop, so this must be called before the
    // blocking call that shows the dialog. The check is copied into the lambda because the
    // parameter is gone by then.
    QTimer::singleShot(0, &dlg, [&dlg, check, then] {
        check();
        if (then == Then::Accept) dlg.accept();
        if (then == Then::Reject) dlg.reject();
    });
}

int indexOf(const TFileEncodingDlg &dlg, int32_t cp)
{
    // Relies on codePages running parallel to the entries of the combo box, since callers use the
    // result as a list index. A code page that is not listed gives -1.
    for (size_t i = 0; i < dlg.codePages.size(); ++i)
        if (dlg.codePages[i] == cp) return int(i);
    return -1;
}

} // namespace

TEST(EncodingList, EveryTableCodePageIsListedAndWritable)
{
    std::vector<int32_t> listed;
    for (const KyEncodingName &n : KyEncodingNames())
        listed.push_back(n.codePage);
    for (codepage_t cp : KyCodePage::tableCodePages()) {
        if (cp == 0) continue; // shown as 1252
        EXPECT_NE(std::find(listed.begin(), listed.end(), cp), listed.end()) << cp;
    }
    const QString path = qvTestHome() + QStringLiteral("/sample.txt");
    // Writes and reads the same two lines in every listed encoding, so an entry that can be chosen
    // but not written or read back fails here. The trace names the code page concerned.
    for (int32_t cp : listed) {
        SCOPED_TRACE(cp);
        FileStore out;
        out.addLine(u"<p class=\"a\">Sample 1 + 2</p>");
        out.addLine(u"second line");
        ASSERT_EQ(out.writeFileEx(path.toStdU16String().c_str(), cp, 0), 0);
        FileStore in;
        ASSERT_EQ(in.loadFileEx(path.toStdU16String().c_str(), "rb", cp), FileStore::LoadOk);
        ASSERT_GE(in.size(), 2u);
        EXPECT_EQ(std::u16string(in.getLine(0)), u"<p class=\"a\">Sample 1 + 2</p>");
        EXPECT_EQ(std::u16string(in.getLine(1)), u"second line");
    }
}

TEST(EncodingDialog, OpenPreselectsAndReturnsItsChoice)
{
    app();
    TFileEncodingDlg dlg;
    // The dialog is reused from row to row, so the order matters: 424242 is unknown and keeps the
    // 1252 that the row before it selected. The -1 stands for autodetection and comes back as code
    // page 0 with the autodetect flag set.
    struct Case {
        int32_t given;
        int32_t selected;
        int32_t returned;
        bool autodetect;
    } cases[] = {{65001, 65001, 65001, false}, {-1, -1, 0, true}, {0, 1252, 1252, false}, {424242, 1252, 1252, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.given); // an unknown code page leaves the selection as it was
        QString path;
        int32_t cp = c.given;
        bool autodetect = false;
        // Only queues the check. It runs inside ExecuteOpen below, which returns after the dialog
        // is closed, so the references to c and dlg are still valid.
        whenShown(dlg, [&] {
            EXPECT_EQ(dlg.cbEncodings->itemText(0), QStringLiteral("Unicode (autodetect)"));
            EXPECT_EQ(dlg.selectedCodePage(), c.selected);
            EXPECT_FALSE(dlg.cbPreamble->isVisible());
            dlg.edPath->setText(QStringLiteral("/tmp/x.html"));
        });
        ASSERT_TRUE(dlg.ExecuteOpen(nullptr, path, cp, autodetect));
        EXPECT_EQ(cp, c.returned);
        EXPECT_EQ(autodetect, c.autodetect);
        EXPECT_EQ(path, QStringLiteral("/tmp/x.html"));
    }
    // Cancel changes nothing.
    int32_t cp = 65001;
    // These values differ from what is chosen in the dialog, so a cancelled call that wrote its
    // results back would show.
    QString path = QStringLiteral("kept");
    bool autodetect = true;
    whenShown(
        dlg, [&] { dlg.SelectCodePage(1252); }, Then::Reject);
    EXPECT_FALSE(dlg.ExecuteOpen(nullptr, path, cp, autodetect));
    EXPECT_EQ(cp, 65001);
    EXPECT_EQ(path, QStringLiteral("kept"));
}

TEST(EncodingDialog, ListIsRebuiltOnlyWhenTheModeChanges)
{
    app();
    TFileEncodingDlg dlg;
    QString path;
    int32_t cp = -1;
    bool autodetect = false, signature = false;
    // The changed label serves as a probe: rebuilding the list would overwrite it. It is still
    // there at the second opening in the same mode.
    whenShown(dlg, [&] { dlg.cbEncodings->setItemText(1, QStringLiteral("marker")); });
    dlg.ExecuteOpen(nullptr, path, cp, autodetect);
    whenShown(dlg, [&] { EXPECT_EQ(dlg.cbEncodings->itemText(1), QStringLiteral("marker")); }); // kept
    dlg.ExecuteOpen(nullptr, path, cp, autodetect);
    cp = 65001;
    // The save list has no autodetect entry, so it starts with UTF-8. Its code pages must match
    // the combo box in number, or an index would lead to the wrong encoding.
    whenShown(dlg, [&] {
        EXPECT_EQ(dlg.cbEncodings->itemText(0), QStringLiteral("Unicode (UTF-8)"));
        EXPECT_EQ(dlg.codePages.size(), size_t(dlg.cbEncodings->count()));
    });
    dlg.ExecuteSave(nullptr, cp, signature);
    // Going back from saving to opening changes the mode once more, so the autodetect entry has to
    // return.
    whenShown(dlg, [&] { EXPECT_EQ(dlg.cbEncodings->itemText(0), QStringLiteral("Unicode (autodetect)")); });
    dlg.ExecuteOpen(nullptr, path, cp, autodetect);

    // A second dialog fills its own list even though the shared mode matches.
    TFileEncodingDlg other;
    whenShown(other, [&] { EXPECT_GT(other.cbEncodings->count(), 40); });
    other.ExecuteOpen(nullptr, path, cp, autodetect);
}

TEST(EncodingDialog, SignatureBoxFollowsTheEncoding)
{
    app();
    TFileEncodingDlg dlg;
    int32_t cp = 1252;
    bool signature = true;
    // The signature box is offered for 1200 and 1201, which are UTF-16 and can start with a byte
    // order mark, but not for the single-byte pages 1252 and 28591.
    whenShown(dlg, [&] {
        EXPECT_TRUE(dlg.cbPreamble->isVisible());
        EXPECT_FALSE(dlg.cbPreamble->isEnabled());
        dlg.cbEncodings->setCurrentIndex(indexOf(dlg, 1200));
        EXPECT_TRUE(dlg.cbPreamble->isEnabled());
        dlg.cbEncodings->setCurrentIndex(indexOf(dlg, 28591));
        EXPECT_FALSE(dlg.cbPreamble->isEnabled());
        // A separator cannot stay selected: the entry before it is taken.
        const int sep = indexOf(dlg, TFileEncodingDlg::CP_SEPARATOR);
        // The separator must exist and have an entry before it: -1 would mean there is none, and 0
        // would leave nothing to fall back to.
        ASSERT_GT(sep, 0);
        dlg.cbEncodings->setCurrentIndex(sep);
        EXPECT_EQ(dlg.cbEncodings->currentIndex(), sep - 1);
        dlg.cbEncodings->setCurrentIndex(indexOf(dlg, 1201));
    });
    ASSERT_TRUE(dlg.ExecuteSave(nullptr, cp, signature));
    EXPECT_EQ(cp, 1201);
    // The tick given at the start survives the encodings for which the box was disabled and comes
    // back with 1201.
    EXPECT_TRUE(signature);
}

TEST(EncodingDialog, TellsWhatTheEncodingCannotHold)
{
    app();
    TFileEncodingDlg dlg;
    const QString text = QStringLiteral("abc\r\nx\u20ACy \u20AC\n");
    int32_t cp = 28591;
    bool signature = false;
    whenShown(dlg, [&] {
        EXPECT_TRUE(dlg.lblUnconvertible->isVisible());
        EXPECT_EQ(dlg.lblUnconvertible->text(),
                  QStringLiteral("2 characters cannot be saved in this encoding: the first is at line 2, column 2 "
                                 "(U+20AC)."));
        dlg.cbEncodings->setCurrentIndex(indexOf(dlg, 1252));
        EXPECT_FALSE(dlg.lblUnconvertible->isVisible());
    });
    dlg.ExecuteSave(nullptr, cp, signature, &text);

    // A large text is checked off the UI thread; the answer comes for the current choice.
    QString big(TFileEncodingDlg::kSyncCheckLimit * 2, u'a');
    big[big.size() - 1] = QChar(0x0416); // Cyrillic, not in Latin-1
    cp = 28591;
    whenShown(dlg, [&] {
        // A failed assertion inside the lambda leaves only the lambda; whenShown then still
        // accepts the dialog, so the test does not hang.
        ASSERT_TRUE(waitForCheck(dlg));
        EXPECT_TRUE(dlg.lblUnconvertible->text().startsWith(QStringLiteral("1 character cannot be saved")));
        EXPECT_TRUE(dlg.lblUnconvertible->text().endsWith(QStringLiteral("(U+0416).")));
        // Code page 1251 is Cyrillic and holds U+0416. The message may be judged only after the
        // new answer has arrived, hence the second wait.
        dlg.cbEncodings->setCurrentIndex(indexOf(dlg, 1251));
        ASSERT_TRUE(waitForCheck(dlg));
        EXPECT_FALSE(dlg.lblUnconvertible->isVisible());
    });
    dlg.ExecuteSave(nullptr, cp, signature, &big);
    // Half of a surrogate pair has no valid UTF-8 form and counts as one. UTF-16 stores the unit
    // as it is, so nothing is reported for 1200.
    EXPECT_EQ(KyFindUnconvertible(u"a\xD800", 2, 65001).count, 1u); // a lone surrogate
    EXPECT_EQ(KyFindUnconvertible(u"a\xD800", 2, 1200).count, 0u);
}

TEST(EncodingDialog, FileFieldFollowsTheOpenDialogsSelection)
{
    app();
    const QString dir = qvTestHome() + QStringLiteral("/pick");
    QDir().mkpath(dir);
    for (const char *n : {"a.html", "b.html"}) {
        QFile f(dir + u'/' + QLatin1String(n));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QFileDialog open;
    // Qt's own dialog is used so that the selection can be set from code without showing a
    // platform dialog.
    open.setOption(QFileDialog::DontUseNativeDialog);
    open.setFileMode(QFileDialog::ExistingFiles);
    open.setDirectory(dir);
    TFileEncodingDlg dlg;
    // Only a pointer is handed over. The file dialog is declared first and so outlives the
    // encoding dialog that refers to it.
    dlg.openDialog = &open;
    struct Case {
        QString select;
        QString shown;
        bool readOnly;
    } cases[] = {
        {QString(), QString(), false},
        {QStringLiteral("a.html"), dir + QStringLiteral("/a.html"), false},
        {QStringLiteral("\"a.html\" \"b.html\""),
         QStringLiteral("(multiple files selected - use browse button or double-click to change)"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.select.toStdString());
        open.selectFile(c.select);
        // The field is brought up to date by this call, so it has to come after the selection.
        dlg.KyUpdate();
        EXPECT_EQ(dlg.edPath->text(), c.shown);
        EXPECT_EQ(dlg.edPath->isReadOnly(), c.readOnly);
    }
}

TEST(ParserDialog, EditsTheRowAndKeepsOtherBits)
{
    app();
    parserclass row;
    row.description = StrStore(u"HTML");
    row.fileExtensions = StrStore(u"htm,html");
    row.delimiters = StrStore(u"<>");
    // In binary 1111 0101. Clearing both boxes takes away the two low bits that were set, 0x05,
    // and the upper four must survive, which gives 0xF0.
    row.parserFlags = 0xF5;
    TEditParserForm form;
    // The form keeps a pointer to the row and OK writes into it, so the row must outlive the form.
    form.init(&row);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Edit Options for HTML Documents"));
    EXPECT_TRUE(form.EnableParserCheckBox->isChecked());
    EXPECT_TRUE(form.LiveSpellCheckBox->isChecked());
    // Tests isHidden because the form is not shown yet, and isVisible would be false for every
    // box. The hidden box still takes part: its state is read and written like the other.
    EXPECT_TRUE(form.LiveSpellCheckBox->isHidden());
    EXPECT_EQ(form.FileExtEdit->text(), QStringLiteral("htm,html"));
    form.EnableParserCheckBox->setChecked(false);
    form.LiveSpellCheckBox->setChecked(false);
    form.FileExtEdit->setText(QStringLiteral("xhtml"));
    // The click closes the form itself, so whenShown must not accept it as well; this way the
    // button's own path is tested.
    whenShown(
        form, [&] { form.OKBtn->click(); }, Then::Nothing);
    EXPECT_EQ(form.exec(), int(QDialog::Accepted));
    EXPECT_EQ(row.parserFlags, 0xF0u);
    EXPECT_EQ(std::u16string(row.fileExtensions.c_str()), u"xhtml");

    // Cancel leaves the row; the width set while shown is kept for the run.
    whenShown(
        form,
        [&] {
            // Only the width changes here. A form created later starts with these 640 although
            // this one was cancelled.
            form.resize(640, form.height());
            form.CancelBtn->click();
        },
        Then::Nothing);
    form.exec();
    EXPECT_EQ(row.parserFlags, 0xF0u);
    TEditParserForm later;
    EXPECT_EQ(later.width(), 640);
    // A form without a row is allowed and keeps a null pointer.
    later.init(nullptr);
    EXPECT_EQ(later.row, nullptr);
}
