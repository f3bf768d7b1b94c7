// The list side of the batch window: opening, saving and closing target
// lists, the recent lists, adding targets (files, a folder, a URL, dropped
// files), the commands on selected targets, column widths, and the pages
// that edit the options stored with the open list.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

#include "app/BatchWizClass.h"
#include "app/controls/WindowControl.h"
#include "app/dialogs/KyMessageService.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/edit/KyEdit.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/interfaceclass.h"
#include "app/network/KySslContext.h"
#include "app/schemes/parserclass.h"
#include "app/tips/KyTips.h"
#include "base/strings/KyException.h"
#include "base/text/TextBridge.h"
#include "batchwizard/wiz_BatchOptionsForm.h"
#include "batchwizard/wiz_BatchReport.h"
#include "batchwizard/wiz_BatchWizardForm.h"
#include "batchwizard/wiz_BatchWizardForm_model.h"
#include "batchwizard/wiz_BatchWizardJobClass.h"
#include "batchwizard/wiz_WizardPropertiesForm.h"
#include "documents/fileinfoextraclass.h"
#include "documents/web/TKyListEditorForm.h"
#include "documents/web/TOpenFromWebForm.h"
#include "mainwindow/editor_MainForm.h"

namespace {

using F = TBatchWizardForm;
using T = BatchWizTargetClass;
using J = BatchWizardJob;

// addTarget flags of each way of adding.
constexpr unsigned kAddFiles = J::ADD_DUPLICATE_CHECK | J::ADD_FILE | J::ADD_TELL_EXISTS;       // 0x409
// The three sets differ on purpose. Picked files and a picked folder carry ADD_TELL_EXISTS,
// dropped names do not. A drop can mix files and folders, so it passes ADD_PATH where the others
// state ADD_FILE or ADD_FOLDER. Each caller adds ADD_NO_ROW on top and brings the view up to date
// once, after its last add.
constexpr unsigned kAddFolder = J::ADD_FOLDER | J::ADD_FOLDER_DEFAULTS | J::ADD_TELL_EXISTS;    // 0x610
constexpr unsigned kAddDropped = J::ADD_DUPLICATE_CHECK | J::ADD_PATH | J::ADD_FOLDER_DEFAULTS; // 0x203
constexpr const char16_t *kListFilter = u"Vidar Ozidov Target List (*.lst)|*.lst|All Files (*.*)|*.*";

QString num(int64_t v) { return QString::number(v); }
// Bridges a Qt string into the StrStore type that the list, option and recent-file code works
// with; toQString goes the other way.
StrStore ss(const QString &s)
{
    StrStore out;
    out << s;
    return out;
}

void showHelp(const char16_t *topic)
{
    // Without a bound engine the help request is dropped silently, so callers need no test of
    // their own.
    if (KyEngine::isBound()) KyEngine::PMQDisplayHelpW(nullptr, QVE_REQUEST_HELP_TOPIC, topic, 0);
}

} // namespace

// ---------------------------------------------------------------------------
// pages

void TBatchWizardForm::buildPages()
{
    // Builds one labelled row of an options page. A browseKind or editMode below zero leaves that
    // button out, and column moves on only when a button is placed, so a lone Edit button sits in
    // column 2 and not behind a gap. browseKind is also the index into the kinds table in browse,
    // so the numbers passed here and the order of that table must stay in step.
    auto field = [&](QWidget *page, QGridLayout *grid, int row, QLineEdit *&edit, const char *name, const char *caption,
                     int browseKind, int editMode, const char16_t *title) {
        grid->addWidget(new QLabel(QString::fromLatin1(caption), page), row, 0);
        edit = new QLineEdit(page);
        edit->setObjectName(QString::fromLatin1(name));
        grid->addWidget(edit, row, 1);
        QLineEdit *e = edit;
        // textEdited fires for typing but not for setText. Code that fills an edit by program must
        // therefore call markListChanged itself when the new text is a real change, as editList
        // and CIAllButtonClick do.
        connect(e, &QLineEdit::textEdited, this, [this] {
            if (!m_fillingPages) markListChanged();
        });
        int column = 2;
        if (browseKind >= 0) {
            auto *b = new QPushButton(QStringLiteral("..."), page);
            // The button's object name comes from the edit's: "VEOFilenameEdit" loses "Edit" and
            // becomes "VEOFilenameBrowseBtn". The Edit button below is named the same way with its
            // own ending.
            b->setObjectName(QString::fromLatin1(name).replace(QStringLiteral("Edit"), QString()) +
                             QStringLiteral("BrowseBtn"));
            connect(b, &QPushButton::clicked, this, [this, e, browseKind] { browse(e, browseKind); });
            grid->addWidget(b, row, column++);
        }
        if (editMode >= 0) {
            auto *b = new QPushButton(QStringLiteral("Edit..."), page);
            b->setObjectName(QString::fromLatin1(name).replace(QStringLiteral("Edit"), QString()) +
                             QStringLiteral("EditBtn"));
            // The handler keeps the title as a bare pointer and runs long after buildPages has
            // returned, so a title has to be a string literal or other storage that lives as long
            // as the window.
            connect(b, &QPushButton::clicked, this, [this, e, editMode, title] { editList(e, editMode, title); });
            grid->addWidget(b, row, column++);
        }
    };
    const char16_t *const kScriptsTitle = u"Enter full path of scripts, one per line";
    auto *g = new QGridLayout(TargetOptionsSheet);
    field(TargetOptionsSheet, g, 0, HTMLReportFilenameEdit, "HTMLReportFilenameEdit", "Report file:", 0, -1, nullptr);
    field(TargetOptionsSheet, g, 1, HTMLReportCSSFilenameEdit, "HTMLReportCSSFilenameEdit", "Style sheet:", 1, -1,
          nullptr);
    field(TargetOptionsSheet, g, 2, HTMLReportFooterFilenameEdit, "HTMLReportFooterFilenameEdit", "Report footer:", 2,
          -1, nullptr);
    field(TargetOptionsSheet, g, 3, HTMLReportScriptsEdit, "HTMLReportScriptsEdit", "Report scripts:", -1, 0,
          kScriptsTitle);
    field(TargetOptionsSheet, g, 4, FunctionsFilenameEdit, "FunctionsFilenameEdit", "User functions:", 3, -1, nullptr);
    field(TargetOptionsSheet, g, 5, VEOFilenameEdit, "VEOFilenameEdit", "VEO file:", 4, -1, nullptr);
    field(TargetOptionsSheet, g, 6, CITargetStringsEdit, "CITargetStringsEdit", "Compare case insensitively:", -1, -1,
          nullptr);
    auto *all = new QPushButton(QStringLiteral("All"), TargetOptionsSheet);
    all->setObjectName(QStringLiteral("CIAllButton"));
    connect(all, &QPushButton::clicked, this, &TBatchWizardForm::CIAllButtonClick);
    // The row above was made with neither a browse nor an edit button, which leaves column 2 free
    // for this one.
    g->addWidget(all, 6, 2);
    field(TargetOptionsSheet, g, 7, ProcessOnlyTargetsEdit, "ProcessOnlyTargetsEdit", "Process only targets:", -1, 0,
          nullptr);
    field(TargetOptionsSheet, g, 8, CheckOnlyLinkStringsEdit, "CheckOnlyLinkStringsEdit", "Check only links:", -1, 0,
          nullptr);
    g->addWidget(new QLabel(QStringLiteral("Separate strings with semicolons. The wildcard character * may be used at "
                                           "the beginning and/or end of each string."),
                            TargetOptionsSheet),
                 9, 0, 1, 4);
    // The empty row after the last one takes the spare height, so the fields stay together at the
    // top when the window grows.
    g->setRowStretch(10, 1);

    auto *x = new QGridLayout(ExclusionsSheet);
    field(ExclusionsSheet, x, 0, ExcludeStringsEdit, "ExcludeStringsEdit", "Don't process targets:", -1, 0, nullptr);
    field(ExclusionsSheet, x, 1, ExcludeLinkStringsEdit, "ExcludeLinkStringsEdit", "Don't check links:", -1, 0,
          nullptr);
    x->addWidget(new QLabel(QStringLiteral("Separate strings with semicolons. The wildcard character * may be used at "
                                           "the beginning and/or end of each string."),
                            ExclusionsSheet),
                 2, 0, 1, 3);
    x->setRowStretch(3, 1);

    auto *a = new QVBoxLayout(AdvancedSheet);
    // Makes one check box that owns one bit of optionflags. Unlike the text fields, which are
    // copied into the options when the list is saved, a box writes its bit at once. With
    // alwaysChanged the list is marked even if the bit already had that value; otherwise only a
    // real change of the bit counts.
    auto box = [&](QCheckBox *&b, const char *name, const char *caption, int32_t bit, bool alwaysChanged) {
        b = new QCheckBox(QString::fromLatin1(caption), AdvancedSheet);
        b->setObjectName(QString::fromLatin1(name));
        a->addWidget(b);
        connect(b, &QCheckBox::toggled, this, [this, bit, alwaysChanged](bool on) {
            batchwizclass2 *o = BatchWizClass::batch2;
            // There may be no options object, for instance while FileNewClick is between deleting
            // the old one and making the new one.
            if (!o) return;
            const int32_t before = o->optionflags;
            o->optionflags = on ? (before | bit) : (before & ~bit);
            if (alwaysChanged || before != o->optionflags) markListChanged();
        });
    };
    box(DisableLinkMediaTypeChecking, "DisableLinkMediaTypeChecking", "Disable link media type checking",
        batchwizclass2::OPT_NO_MEDIA_TYPE_CHECK, true);
    box(IgnoreQueryStringsWhenFollowingLinks, "IgnoreQueryStringsWhenFollowingLinks",
        "Ignore query strings when following links", batchwizclass2::OPT_IGNORE_QUERY, false);
    box(DontCrawlNoFollow, "DontCrawlNoFollow", "Don't follow links marked nofollow", batchwizclass2::OPT_SKIP_NOFOLLOW,
        false);
    a->addStretch(1);
}

// m_targets.saved is the one record of unsaved work. The current options object is given its
// address in listSaved, so the list and its options share the same flag, and checkSaved asks about
// it before a list is replaced.
void TBatchWizardForm::markListChanged() { m_targets.saved = false; }

// Moves the list's options between the pages and BatchWizClass::batch2. OPTIONS_NEW starts a
// default object and then fills the pages from it, OPTIONS_FROM_PAGES copies the text fields into
// the object and returns, and 0 only fills the pages. The first two replace batch2, so a pointer
// to it taken before the call must not be used afterwards.
void TBatchWizardForm::updateOptions(unsigned f)
{
    if (f & OPTIONS_NEW) {
        delete BatchWizClass::batch2;
        BatchWizClass::batch2 = new batchwizclass2();
        BatchWizClass::batch2->listSaved = &m_targets.saved;
    } else if (f & OPTIONS_FROM_PAGES) {
        // The new object starts as a copy of the current one, because the pages hold just part of
        // the options: the check box bits in optionflags, for example, are not read from the pages
        // here and would otherwise be lost.
        auto fresh = std::make_unique<batchwizclass2>();
        if (BatchWizClass::batch2) *fresh = *BatchWizClass::batch2;
        const bool wasSaved = m_targets.saved;
        // The copy brought the address of the list's saved flag with it. It is cut off while the
        // setters run and put back once the strings are in, so filling the object cannot reach the
        // flag through this pointer.
        fresh->listSaved = nullptr;
        auto text = [](QLineEdit *e) { return e->text().toStdU16String(); };
        const std::pair<int, QLineEdit *> strings[] = {
            {batchwizclass2::STR_REPORT_FILE, HTMLReportFilenameEdit},
            {batchwizclass2::STR_REPORT_SCRIPTS, HTMLReportScriptsEdit},
            {batchwizclass2::STR_CSS_FILE, HTMLReportCSSFilenameEdit},
            {batchwizclass2::STR_FOOTER_FILE, HTMLReportFooterFilenameEdit},
            {batchwizclass2::STR_CI_TARGETS, CITargetStringsEdit},
            {batchwizclass2::STR_PROCESS_ONLY, ProcessOnlyTargetsEdit},
            {batchwizclass2::STR_CHECK_ONLY_LINKS, CheckOnlyLinkStringsEdit},
            {batchwizclass2::STR_EXCLUDE, ExcludeStringsEdit},
            {batchwizclass2::STR_EXCLUDE_LINKS, ExcludeLinkStringsEdit},
        };
        for (const auto &[n, e] : strings)
            fresh->setStringEx(n, text(e).c_str());
        fresh->setFunctionsFilename(ss(FunctionsFilenameEdit->text()));
        fresh->setVEOFilename(ss(VEOFilenameEdit->text()));
        fresh->listSaved = &m_targets.saved;
        delete BatchWizClass::batch2;
        // The global takes over ownership from the unique_ptr, and the old object is already gone
        // at this point.
        BatchWizClass::batch2 = fresh.release();
        m_targets.saved = wasSaved; // copying the pages changes nothing the user did
        return;
    }
    batchwizclass2 *o = BatchWizClass::batch2;
    if (!o) return;
    const BatchWizClass &b = *prg->batchWiz;
    m_fillingPages = true;
    // Filling the pages sets check boxes, and setChecked emits toggled when the state changes. The
    // media type box marks the list on each toggle, so opening a saved list with that option on
    // would make it look changed; the flag is kept here and restored after the last box.
    const bool wasSaved = m_targets.saved;
    // Some fields are read through getString of the batch object and others straight from the
    // options object. The pages show what these return, and OPTIONS_FROM_PAGES later stores
    // exactly what the pages show.
    HTMLReportFilenameEdit->setText(toQString(b.getString(BatchWizClass::GET_LIST_REPORT_FILE)));
    HTMLReportScriptsEdit->setText(toQString(o->reportScripts));
    HTMLReportCSSFilenameEdit->setText(toQString(b.getString(BatchWizClass::GET_LIST_CSS_FILE)));
    FunctionsFilenameEdit->setText(toQString(o->functionsFile));
    VEOFilenameEdit->setText(toQString(o->veoFile));
    HTMLReportFooterFilenameEdit->setText(toQString(b.getString(BatchWizClass::GET_LIST_FOOTER_FILE)));
    CITargetStringsEdit->setText(toQString(b.getString(BatchWizClass::GET_LIST_CI_TARGETS)));
    ProcessOnlyTargetsEdit->setText(toQString(b.getString(BatchWizClass::GET_LIST_PROCESS_ONLY)));
    CheckOnlyLinkStringsEdit->setText(toQString(b.getString(BatchWizClass::GET_LIST_CHECK_ONLY_LINKS)));
    ExcludeStringsEdit->setText(toQString(b.getString(BatchWizClass::GET_LIST_EXCLUDE)));
    ExcludeLinkStringsEdit->setText(toQString(b.getString(BatchWizClass::GET_LIST_EXCLUDE_LINKS)));
    DisableLinkMediaTypeChecking->setChecked(o->optionflags & batchwizclass2::OPT_NO_MEDIA_TYPE_CHECK);
    IgnoreQueryStringsWhenFollowingLinks->setChecked(o->optionflags & batchwizclass2::OPT_IGNORE_QUERY);
    DontCrawlNoFollow->setChecked(o->optionflags & batchwizclass2::OPT_SKIP_NOFOLLOW);
    m_targets.saved = wasSaved;
    m_fillingPages = false;
}

// Lets the user edit a field's text in the list editor. The dialog is made on first use and kept,
// so it is reset each time before mode, title and text are set. Leaving with Cancel, or with a
// text equal to the field's, neither touches the field nor marks the list as changed.
void TBatchWizardForm::editList(QLineEdit *edit, int mode, const char16_t *title)
{
    if (!listEditor) listEditor = new TKyListEditorForm(this);
    TKyListEditorForm &e = *listEditor;
    e.reset();
    e.setMode(mode);
    if (title) e.title = title;
    e.listText = ss(edit->text());
    if (e.exec() != QDialog::Accepted) return;
    StrStore out;
    e.getList(out);
    if (toQString(out) == edit->text()) return;
    edit->setText(toQString(out));
    markListChanged();
}

void TBatchWizardForm::CIAllButtonClick()
{
    KyTDInfo info;
    const int answer = KyTaskDialogMBW(this,
                                       u"All targets can be compared case insensitively by simply setting this field "
                                       u"to \"*\".\n\nWould you like to do this?",
                                       u"Quorvale: Set Field to \"*\"?", MB_YESNO | MB_ICONQUESTION,
                                       u"Compare all targets case insensitively?", &info);
    if (answer != IDYES) return;
    // The comparison has to come before setText: pressing All when the field already holds "*"
    // leaves a saved list saved.
    if (CITargetStringsEdit->text() != QLatin1String("*")) markListChanged();
    CITargetStringsEdit->setText(QStringLiteral("*"));
}

QWidget *TBatchWizardForm::dialogOwner() { return this; }

// Runs the file dialog for one page field and stores the answer in the options and in the edit.
// kind selects the row of the table and must be 0 to 4; it is not checked. Kind 0 names a file to
// be written, so it gets a save dialog, and kind 3 is the one that accepts several files.
void TBatchWizardForm::browse(QLineEdit *edit, int kind)
{
    if (!mainForm()) return;
    struct Kind {
        const char16_t *filter, *title;
    };
    static const Kind kinds[] = {
        {u"HTML Files (*.html,*.htm;*.xhtml)|*.html;*.htm;*.xhtml|All Files (*.*)|*.*",
         u"Specify HTML Validation Report File"},
        {u"CSS Files (*.css)|*.css|All Files (*.*)|*.*", u"Specify External CSS File"},
        {u"HTML Files (*.html,*.htm;*.xhtml)|*.html;*.htm;*.xhtml|All Files (*.*)|*.*",
         u"Specify HTML Validation Report Footer File"},
        {u"User Function Files (*.cfg,*.txt)|*.cfg;*.txt|All Files (*.*)|*.*", u"Specify Vidar Ozidov Functions Files"},
        {u"Validator Engine Options (*.veo)|*.veo|All Files (*.*)|*.*", u"Specify Validator Engine Options (VEO) File"},
    };
    KyFileDialogRequest r;
    r.title = QString::fromUtf16(kinds[kind].title);
    r.filter = interfaceclass::toQtNameFilters(QString::fromUtf16(kinds[kind].filter));
    r.multiSelect = kind == 3;
    r.save = kind == 0;
    // A functions field may hold several names joined with semicolons, and the dialog can start
    // from just one. From "/a/x.cfg;/a/y.cfg" the first part "/a/x.cfg" is taken, and the dialog
    // opens in "/a".
    const QString current = edit->text().section(QLatin1Char(';'), 0, 0);
    if (!current.isEmpty()) {
        r.folder = QFileInfo(current).path();
        // The engine files of kinds 3 and 4 are looked for beside the open target list when the
        // field is empty. The report, style sheet and footer fields get no start folder in that
        // case.
        r.fileName = current;
    } else if (kind >= 3 && prg->batchWiz->CurrentListFile.isNotEmpty()) {
        r.folder = QFileInfo(toQString(prg->batchWiz->CurrentListFile)).path();
    }
    const KyFileDialogAnswer a = TQVLMWForm::runFileDialogFor(this, r);
    if (!a.accepted || a.files.isEmpty()) return;
    batchwizclass2 *o = BatchWizClass::batch2;
    BatchWizClass &b = *prg->batchWiz;
    // Several chosen files become one text joined with semicolons, the same form that the section
    // call above takes apart.
    const StrStore name = ss(a.files.join(QLatin1Char(';')));
    switch (kind) {
    case 0: b.setString(name.c_str(), BatchWizClass::SET_LIST_REPORT_FILE); break;
    case 1: b.setString(name.c_str(), BatchWizClass::SET_LIST_CSS_FILE); break;
    case 2: b.setString(name.c_str(), BatchWizClass::SET_LIST_FOOTER_FILE); break;
    case 3:
        // setFunctionsFilename and setVEOFilename return whether to mark the list, and that has to
        // happen here, because the setText at the end does not fire textEdited.
        if (o && o->setFunctionsFilename(name)) markListChanged();
        break;
    case 4:
        if (o && o->setVEOFilename(name)) markListChanged();
        break;
    default: break;
    }
    edit->setText(toQString(name));
}

// ---------------------------------------------------------------------------
// opening and saving lists

void TBatchWizardForm::pushRecent(const StrStore &file)
{
    // Puts a file at the top of the recent lists and rebuilds the menus. Entries that differ only
    // in case count as the same file. The name is taken by reference and matching entries are
    // removed before it is added, so it must not refer to an entry of the recent array itself.
    if (file.isEmpty()) return;
    StringArrayStore &recent = prg->batchWiz->RecentListFiles;
    // Walking from the end keeps the indexes still to be visited valid after a removal. The test
    // i-- > 0 suits the unsigned counter: with three entries the body sees 2, 1, 0 and then stops,
    // and an empty array is never entered.
    for (uint64_t i = recent.size(); i-- > 0;) {
        const StrStore *s = recent.at(i);
        if (s && toQString(*s).compare(toQString(file), Qt::CaseInsensitive) == 0) recent.removePointerAtIndex(i);
    }
    recent.addStringEx2(file, StringArrayStore::ADD_NO_CUT);
    // addStringEx2 without ADD_AT_END puts it first.
    while (recent.size() > uint64_t(kRecentLists))
        recent.removePointerAtIndex(recent.size() - 1);
    updateReopenMenu();
}

// Opens a target list from a given path, from the last session or from a dialog, and replaces the
// current list and its options. The order is: refuse while busy, settle unsaved work, find the
// file, detach the view, read, take over the options, attach the view again. Problems are told to
// the user here, and the return value serves callers such as the command hooks.
int TBatchWizardForm::openFileAux(QObject *, const char16_t *path, unsigned f)
{
    // m_readingList matters because the progress callback handles events during the read: a menu
    // click or a handed-over command could otherwise enter this method again and refill m_targets
    // while it is being filled.
    if (isRunning() || m_readingList) return OPEN_BUSY;
    BatchWizClass &b = *prg->batchWiz;
    if (f & OPEN_LAST) {
        // The last list is opened at most once per window. The flag is set before the name is
        // looked at, so a start with no remembered list uses up the one attempt too.
        if (flags & RUN_LAST_LIST_OPENED) return OPEN_LAST_DONE;
        flags |= RUN_LAST_LIST_OPENED;
        b.CurrentListFile = b.LastOpenListFile;
        if (b.CurrentListFile.isEmpty()) return OPEN_NOTHING;
    }
    if ((f & OPEN_PATH) && (!path || !*path)) return OPEN_NOTHING;
    // A result of 1 means the user chose to stay with the current list, so nothing has been
    // detached or cleared yet.
    if (checkSaved() == 1) return OPEN_NOTHING;
    StrStore file;
    if (f & OPEN_PATH) {
        file = path;
    } else if (f & OPEN_LAST) {
        file = b.CurrentListFile;
    } else {
        if (!mainForm()) return OPEN_NOTHING;
        KyFileDialogRequest r;
        r.title = QStringLiteral("Select Target List to Open");
        r.filter = interfaceclass::toQtNameFilters(QString::fromUtf16(kListFilter));
        if (b.CurrentListFile.isNotEmpty())
            r.fileName = toQString(b.CurrentListFile);
        else
            r.folder = toQString(b.LastOpenDirectory);
        const KyFileDialogAnswer a = TQVLMWForm::runFileDialogFor(this, r);
        if (!a.accepted || a.files.isEmpty()) return OPEN_OK;
        QString name = a.files.first();
        // A name typed without an extension gets the list's own: "site" becomes "site.lst", while
        // "site.txt" stays as it is. The existence test comes after this so that it checks the
        // name that will really be opened.
        if (QFileInfo(name).suffix().isEmpty()) name += QStringLiteral(".lst");
        if (!QFileInfo(name).isFile()) {
            StrStore text(u"Cannot open the file \"");
            text << name << u"\".\n\nThe file may not exist.";
            KyTDInfo info;
            KyTaskDialogMBW(this, text, u"Quorvale: Cannot Open Target List", MB_ICONERROR, u"Can't open file.", &info);
            return OPEN_OK;
        }
        file = ss(name);
    }
    // The model must not look at m_targets while it is refilled, since paint events are handled in
    // the middle of the read. Each path from here on passes the setList call after the read, also
    // when the read fails or is cancelled.
    m_model->setList(nullptr);
    T::ListRead read;
    // A long read shows its progress and can be cancelled; events (paints,
    // hand-overs) are handled while it runs.
    QProgressDialog progress(QStringLiteral("Reading the target list..."), QStringLiteral("Cancel"), 0, 1000, this);
    progress.setWindowTitle(QStringLiteral("Quorvale: Reading Target List"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    // The bar can reach its maximum before the reader is finished. With auto reset on, the dialog
    // would reset itself at that moment, so it is reset by hand after the read.
    progress.setAutoReset(false);
    read.progress = [&progress](uint64_t done, uint64_t total) {
        // Progress is scaled to the bar's 0 to 1000: 250 of 2000 gives 125. The min keeps a done
        // value beyond the total at 1000, and a total of zero shows 0 instead of dividing by it.
        progress.setValue(total ? int(std::min<uint64_t>(done, total) * 1000 / total) : 0);
        QCoreApplication::processEvents();
        // Returning false is how Cancel reaches the reader, which then ends with LIST_CANCELLED.
        return !progress.wasCanceled();
    };
    m_readingList = true;
    const int result = T::loadArrayAux(m_targets, file.c_str(), read);
    m_readingList = false;
    progress.reset();
    const bool loaded = result == T::LIST_OK;
    if (loaded) {
        b.CurrentListFile = file;
        b.LastOpenDirectory = ss(QFileInfo(toQString(file)).absolutePath());
        // The messages read the list's own options: asked for before the
        // window takes them over.
        showVersionMessages(T::versionMessages(read), file);
        delete BatchWizClass::batch2;
        // The options read with the list pass to the global, and a list that brought none gets
        // defaults. The object must be given the address of this list's saved flag after each
        // replacement. Setting saved to true comes last, because what has just been read matches
        // the file.
        BatchWizClass::batch2 = read.options ? read.options.release() : new batchwizclass2();
        BatchWizClass::batch2->listSaved = &m_targets.saved;
        m_targets.saved = true;
    } else if (result == T::LIST_CANCELLED) {
        // With no current name, a later Save asks for one and cannot overwrite the file whose read
        // was stopped.
        b.CurrentListFile.reset(); // the user stopped it: no box
    } else {
        b.CurrentListFile.reset();
        // The line form is announced as soon as it is recognised, so its box
        // comes before the box of a read that then fails.
        if (read.form == T::ListForm::Lines) showVersionMessages(T::versionMessages(read), file);
        StrStore text(u"An error occurred trying to open the target list \"");
        text << file
             << u"\".\n\nThe file may no longer exist, may not be a target list, or may be in a format for a newer "
                u"version.";
        if (read.errors.isError()) {
            // The reader's reason in the user's words: the error's internal number stays out.
            text << u" Error(s): ";
            if (read.errors.text)
                text << *read.errors.text;
            else
                read.errors.getError_Append(text);
        }
        KyTDInfo info;
        KyTaskDialogMBW(this, text, u"Quorvale: Cannot Open Target List", MB_ICONERROR, u"Can't open the target list.",
                        &info);
    }
    m_model->setList(&m_targets);
    if (loaded) {
        // Only a list that was really read enters the recent lists. The rows are built before the
        // columns are sized, because fitting measures what the rows hold.
        pushRecent(file);
        m_model->rebuild(b.TargetSortState);
        WizardPopupAutoSizeClickAux(SIZE_AFTER_LOAD);
    }
    afterListLoaded(loaded);
    if (loaded) return OPEN_OK;
    // A failed or cancelled read is reported as OPEN_FAILED just to a caller that named the path,
    // such as the command queue, which has to react to it. For the dialog and the last list the
    // user has already been told, and OPEN_OK is returned.
    return (f & OPEN_PATH) ? OPEN_FAILED : OPEN_OK;
}

void TBatchWizardForm::showVersionMessages(const std::vector<T::VersionMessage> &messages, const StrStore &file)
{
    for (const T::VersionMessage &m : messages) {
        // Headless (cron, CI) the notice is a note on stderr, not a box.
        if (KyMessageService::unattended()) {
            const QByteArray note = QString::fromStdU16String(T::versionNote(m, file.c_str())).toLocal8Bit();
            std::fprintf(stderr, "%s\n", note.constData());
            continue;
        }
        KyTDInfo info;
        if (m.footer) info.setFooterInfo(m.footer, 0);
        KyTaskDialogMBW(this, m.text, m.caption, MB_ICONINFORMATION, m.instruction, &info);
    }
}

// Brings caption, status bars and option pages in line with the list. It ignores whether the read
// worked, as the window has to be refreshed in both cases.
void TBatchWizardForm::afterListLoaded(bool)
{
    updateCaption(0);
    updateStatusBar(STATUS_COUNT);
    updateStatusBar2(nullptr, LABEL_REBUILD);
    updateOptions(0);
}

void TBatchWizardForm::FileReopenClickKy(int index)
{
    const StrStore *s = prg->batchWiz->RecentListFiles.at(index);
    // The name is copied first: a successful open ends in pushRecent, which removes this very
    // entry from the array. A pointer into the entry would then refer to freed text while the open
    // is still using it.
    if (s) openFileAux(nullptr, StrStore(*s).c_str(), OPEN_PATH);
}

// Rebuilds both recent menus, the one in the menu bar and the popup, from the stored names. It
// runs after each change of the recent array, so positions held by the menu items match the array.
void TBatchWizardForm::updateReopenMenu()
{
    const StringArrayStore &recent = prg->batchWiz->RecentListFiles;
    bool any = false;
    for (QMenu *m : {FileRecentLists, RecentListsPopupMenu}) {
        m->clear();
        any = false;
        for (uint64_t i = 0; i < recent.size() && i < uint64_t(kRecentLists); ++i) {
            const StrStore *s = recent.at(i);
            if (!s || s->isEmpty()) continue;
            QAction *a = m->addAction(toQString(*s));
            a->setStatusTip(QStringLiteral("Open \"%1\".").arg(toQString(*s)));
            // The item keeps its position in the array and not its row in the menu. The two differ
            // when an empty entry is skipped: with entry 1 empty, the second item shown carries
            // index 2.
            const int index = int(i);
            connect(a, &QAction::triggered, this, [this, index] { FileReopenClickKy(index); });
            any = true;
        }
        if (any) m->addSeparator();
        QAction *open = m->addAction(QStringLiteral("Open Existing List..."));
        open->setIcon(QIcon::fromTheme(QStringLiteral("document-open")));
        connect(open, &QAction::triggered, this, [this] { openFileAux(nullptr, nullptr, OPEN_DIALOG); });
        QAction *clear = m->addAction(QStringLiteral("Clear Recent List"));
        connect(clear, &QAction::triggered, this, &TBatchWizardForm::FileRecentListsClear);
    }
    // Both menus are filled from the same array, so the value left by the second pass holds for
    // the first as well. Just the menu bar entry is disabled when there are no names or a job is
    // running.
    FileRecentLists->menuAction()->setEnabled(any && !isRunning());
}

void TBatchWizardForm::FileRecentListsClear()
{
    KyTDInfo info;
    if (KyTaskDialogMBW(this, u"", u"Quorvale Vidar Ozidov: Clear Recent Target Lists?", MB_YESNO | MB_ICONQUESTION,
                        u"Are you sure you want to clear the recent target lists?", &info) != IDYES) {
        updateStatusBarMain(QStringLiteral("Canceled."));
        return;
    }
    prg->batchWiz->RecentListFiles.clear();
    updateReopenMenu();
    updateStatusBarMain(QStringLiteral("Recent target lists cleared."));
}

// Writes the list: mode 5 asks for a name only when there is none, 6 always.
static bool saveList(TBatchWizardForm *w, bool ask)
{
    BatchWizClass &b = *prg->batchWiz;
    StrStore file = b.CurrentListFile;
    if (ask || file.isEmpty()) {
        // The name is asked for in the main window's file dialog, so a list without a name cannot
        // be saved when there is no main window, and the caller sees a failed save.
        if (!gMainForm) return false;
        KyFileDialogRequest r;
        r.save = true;
        r.title = QStringLiteral("Save Vidar Ozidov Target List");
        r.filter = interfaceclass::toQtNameFilters(QString::fromUtf16(kListFilter));
        // The extension is added after the dialog, so the question below is ours, not the dialog's.
        r.confirmOverwrite = false;
        if (file.isNotEmpty())
            r.fileName = toQString(file);
        else
            r.folder = toQString(b.LastOpenDirectory);
        const KyFileDialogAnswer a = TQVLMWForm::runFileDialogFor(w, r);
        if (!a.accepted || a.files.isEmpty()) return false;
        // The extension is added before the overwrite question, so choosing "site" asks about an
        // existing "site.lst", the file that would really be replaced.
        QString name = a.files.first();
        if (QFileInfo(name).suffix().isEmpty()) name += QStringLiteral(".lst");
        // File names are case-sensitive here: only the very same name is the current file.
        if (QFileInfo::exists(name) && name != toQString(b.CurrentListFile)) {
            StrStore text(u"File \"");
            text << name << u"\" already exists. Overwrite?";
            KyTDInfo info;
            if (KyTaskDialogMBW(w, text, u"Quorvale: File Already Exists", MB_YESNO | MB_ICONQUESTION,
                                u"File already exists.", &info) != IDYES)
                return false;
        }
        file = ss(name);
    }
    // Text typed on the option pages lives in the edits until now, so it has to be copied into
    // batch2 before the write. It comes after the questions, which means a cancelled save leaves
    // the options object alone. batch2 is replaced by this call and is therefore read again in the
    // next line.
    w->updateOptions(F::OPTIONS_FROM_PAGES);
    if (T::saveArrayAuxXML(w->targetList(), file.c_str(), BatchWizClass::batch2) != T::SAVE_OK) {
        KyTDInfo info;
        StrStore text(u"The target list could not be written to \"");
        text << file << u"\".";
        KyTaskDialogMBW(w, text, u"Quorvale: Can't Save Target List", MB_ICONERROR,
                        u"The target list could not be saved.", &info);
        return false;
    }
    // The current name changes only after a successful write, so a failed Save As leaves the list
    // tied to the file it had before.
    b.CurrentListFile = file;
    b.LastOpenDirectory = ss(QFileInfo(toQString(file)).absolutePath());
    return true;
}

// The caption is refreshed whether or not the save worked. The recent lists and the saved notice
// follow a successful write only.
void TBatchWizardForm::FileSaveClick()
{
    if (saveList(this, false)) {
        pushRecent(prg->batchWiz->CurrentListFile);
        updateStatusBar(STATUS_SAVED);
    }
    updateCaption(0);
}

void TBatchWizardForm::FileSaveAsClick()
{
    if (saveList(this, true)) {
        pushRecent(prg->batchWiz->CurrentListFile);
        updateStatusBar(STATUS_SAVED);
    }
    updateCaption(0);
}

// Settles unsaved work before the list is replaced. It returns 0 when the caller may go on,
// because the list was saved already, has now been saved or is to be dropped, and 1 when the
// caller must stop and leave the list as it is.
int TBatchWizardForm::checkSaved()
{
    if (m_targets.isSaved()) return 0;
    // The question may come while the window is minimised or hidden, for example from a command,
    // so the window is brought up first and the user sees which list is meant.
    if (isMinimized()) showNormal();
    show();
    KyTDInfo info;
    info.flags |= KyTDInfo::SAVE_BUTTONS | KyTDInfo::ADD_CANCEL;
    info.setFooterWarning(KyTDInfo::FOOTER_PRESET_CHANGES_LOST);
    const int answer = KyTaskDialogMBW(this, u"", u"Quorvale: Save Vidar Ozidov Target List?", MB_ICONQUESTION,
                                       u"Save the Vidar Ozidov target list?", &info);
    // The two buttons from SAVE_BUTTONS answer with consecutive numbers starting at
    // IDCUSTOMBUTTON: Save first, Don't Save second. Anything else, such as Cancel, keeps the
    // list.
    constexpr int kSave = IDCUSTOMBUTTON, kDontSave = IDCUSTOMBUTTON + 1;
    if (answer == kDontSave) return 0;
    if (answer != kSave) return 1;
    // An unnamed list asks for its name; Cancel there keeps the list, and the caller goes on.
    const bool ok = saveList(this, false);
    updateCaption(0);
    if (!ok) updateStatusBarMain(QStringLiteral("The target list was not saved."));
    return ok ? 0 : 1;
}

void TBatchWizardForm::FileNewClick()
{
    if (checkSaved() == 1) return;
    // The model lets go of the targets before resetArray empties the list and is attached again to
    // the empty list, so the view never holds rows for targets that are gone.
    m_model->setList(nullptr);
    T::resetArray(m_targets);
    m_model->setList(&m_targets);
    delete BatchWizClass::batch2;
    BatchWizClass::batch2 = nullptr;
    prg->batchWiz->CurrentListFile.reset();
    // This has to precede updateOptions, which remembers the flag before it fills the pages and
    // puts the same value back: set to true here, it is still true afterwards.
    m_targets.saved = true;
    updateOptions(OPTIONS_NEW);
    updateOptions(0);
    BatchWizardPageControl->setCurrentWidget(TargetSheet);
    TargetListView->setFocus();
    updateCaption(0);
    updateStatusBar(STATUS_COUNT);
    WizardPopupAutoSizeClickAux(SIZE_MINIMUM);
}

void TBatchWizardForm::FileCloseClick() { FileNewClick(); }

// Opens the report remembered as last, or the batch object's report file if that one is unset or
// no longer on disk. If neither exists, the second name is stored as the last report and shown in
// the message.
void TBatchWizardForm::FileReopenLastReportClick()
{
    BatchWizClass &b = *prg->batchWiz;
    StrStore file = b.LastReportFile;
    if (file.isEmpty() || !QFileInfo::exists(toQString(file))) file = b.getString(BatchWizClass::GET_REPORT_FILE | 0x2);
    if (file.isNotEmpty() && QFileInfo::exists(toQString(file))) {
        reports_OpenReportFile(file);
        return;
    }
    b.setString(file.c_str(), BatchWizClass::SET_LAST_REPORT);
    StrStore text(u"Can't open the report file \"");
    text << file << u"\".";
    KyTDInfo info;
    KyTaskDialogMBW(this, text, u"Quorvale: Report File Does Not Exist", MB_ICONINFORMATION, u"Can't open report file.",
                    &info);
}

// ---------------------------------------------------------------------------
// adding targets

void TBatchWizardForm::TargetAddBtnClick(QObject *sender)
{
    // Offers the ways to add a target. A null sender means that no control asked for it, and the
    // box then also offers to open a list or the help. Custom buttons answer from 100 in the order
    // they are added, so the switch below depends on the order of these calls.
    KyTDInfo info;
    info.addButton_Custom(u"Add &file target(s)");
    info.addButton_Custom(u"Add fol&der target");
    info.addButton_Custom(u"Add &URL target (http or https)");
    if (!sender) {
        info.addButton_Custom(u"&Open an existing target list file");
        info.addButton_Custom(u"Open Vidar Ozidov &Help");
    }
    const int answer = KyTaskDialogMBW(this, u"", u"Quorvale: Vidar Ozidov", MB_ICONQUESTION | MB_TOPMOST,
                                       sender ? u"Add what target?" : u"What would you like to do?", &info);
    switch (answer) {
    case 100: TargetAddFileClick(); break;
    case 101: TargetAddFolderClick(); break;
    case 102: TargetAddURLClick(); break;
    case 103: openFileAux(nullptr, nullptr, OPEN_DIALOG); break;
    case 104: showHelp(u"wizard_main.htm"); break;
    default: break;
    }
}

void TBatchWizardForm::TargetAddFileClick()
{
    if (!mainForm()) return;
    // The list of extensions comes separated by commas and is turned into a mask whose first "*."
    // is already in the filter text: "htm,html" gives "htm;*.html", which completes to
    // "*.htm;*.html".
    auto extensions = [](int fileType) {
        const char16_t *e = parserclass::getString(&parserclass::schemes(),
                                                   parserclass::STRING_SHORT_NAME_OR_EXTENSIONS, fileType, 0);
        return e ? QString::fromUtf16(e).replace(QLatin1Char(','), QStringLiteral(";*.")) : QString();
    };
    const QString filter = QStringLiteral("All Files (*.*)|*.*|CSS Documents (*.css)|*.") + extensions(11) +
                           QStringLiteral("|HTML Parsed Documents (*.htm,*.html,*.asp,*.php,more)|*.") + extensions(1) +
                           QStringLiteral("|JavaScript Documents (*.js)|*.") + extensions(13);
    KyFileDialogRequest r;
    r.multiSelect = true;
    r.title = QStringLiteral("Select File Targets to Add");
    r.folder = toQString(prg->batchWiz->LastAddFilesDirectory);
    r.filter = interfaceclass::toQtNameFilters(filter);
    r.filterIndex = 3;
    const KyFileDialogAnswer a = TQVLMWForm::runFileDialogFor(this, r);
    if (!a.accepted || a.files.isEmpty()) return;
    prg->batchWiz->LastAddFilesDirectory = ss(QFileInfo(a.files.first()).path());
    // Both values must be taken before the adds: wasEmpty decides whether the columns are fitted,
    // and before lets showAddedTargets tell whether anything was really added.
    const bool wasEmpty = m_targets.size() == 0;
    const uint64_t before = m_targets.size();
    // The view is detached while many targets go in, and ADD_NO_ROW keeps the adds from making
    // rows. The rows are then made and sorted once, however many files were picked.
    m_model->setList(nullptr);
    for (const QString &f : a.files)
        J::addTarget(nullptr, m_targets, f.toStdU16String().c_str(), kAddFiles | J::ADD_NO_ROW, this,
                     prg->batchWiz->Flags40);
    m_model->setList(&m_targets);
    m_model->sortRows(prg->batchWiz->TargetSortState);
    fitColumnsForFirstTargets(wasEmpty);
    showAddedTargets(before);
    updateStatusBar(STATUS_COUNT);
}

void TBatchWizardForm::TargetAddFolderClick()
{
    const QString folder = folderPicker(this, toQString(prg->batchWiz->LastAddDirectory));
    if (folder.isEmpty()) return;
    prg->batchWiz->LastAddDirectory = ss(folder);
    const bool wasEmpty = m_targets.size() == 0;
    const uint64_t before = m_targets.size();
    // The folder goes in as a single target without a row, and the rebuild that follows makes the
    // rows in the current sort order.
    J::addTarget(nullptr, m_targets, folder.toStdU16String().c_str(), kAddFolder | J::ADD_NO_ROW, this,
                 prg->batchWiz->Flags40);
    m_model->rebuild(prg->batchWiz->TargetSortState);
    fitColumnsForFirstTargets(wasEmpty);
    showAddedTargets(before);
    updateStatusBar(STATUS_COUNT);
}

// Adds a web target: ask for the request, make the target, look for a duplicate, show its
// properties and only then insert it. Until the insertion a unique_ptr owns the target, so leaving
// early deletes it and the list stays unchanged.
void TBatchWizardForm::TargetAddURLClick()
{
    if (!dialogs().urlTarget) return;
    fileinfoextraclass *request = dialogs().urlTarget(this);
    if (!request) return;
    const QString url = toQString(request->url);
    // Missing encryption libraries bring up a tip and no more; the target can still be added.
    if (url.startsWith(QLatin1String("https"), Qt::CaseInsensitive) && !PMQIsHttpsEnabled())
        showTipOnForm(this,
                      u"HTTPS is supported by the Vidar Ozidov with the required encryption libraries but the "
                      u"libraries do not appear to be available. See the documentation for how to obtain the "
                      u"required libraries needed for HTTPS support.",
                      &prg->iface->TipFlags, TIP_HTTPS, 0);
    std::unique_ptr<T> t(T::getNewTarget(nullptr, std::unique_ptr<fileinfoextraclass>(request),
                                         T::NEW_REQUEST | T::NEW_URL | T::NEW_NO_ROW));
    if (!t) return;
    // The search may answer with the place where the target would belong, so the entry found there
    // is compared once more. The range test comes first because that place can be just past the
    // last target.
    const int64_t at = m_targets.searchBinary(t.get(), &T::sortFunction);
    if (at >= 0 && uint64_t(at) < m_targets.size() && T::sortFunction(t.get(), m_targets.at(at)) == 0) {
        tellTargetExists(request->url.isNotEmpty() ? request->url : t->Target);
        return;
    }
    // This preference turns on link following with the default limit before the properties dialog
    // opens, so the user sees the setting and can change it there.
    if (prg->batchWiz->Flags40 & BatchWizClass::F40_FOLLOW_LINKS_ON_ADD)
        t->setTargetFlag(T::FLAG_FOLLOW_LINKS, true, T::TF_DEFAULT_LIMIT);
    // Only POPUP_CANCEL stops the add. If no properties dialog is installed the target goes in
    // with the settings it has.
    if (WizardPopupShow(t.get(), POPUP_NEW | POPUP_ASK_SPIDER) == POPUP_CANCEL) return;
    const bool wasEmpty = m_targets.size() == 0;
    const uint64_t before = m_targets.size();
    // From here the list owns the target. insertSorted keeps the list in the order that the binary
    // search above depends on.
    T::insertSorted(m_targets, t.release());
    m_model->rebuild(prg->batchWiz->TargetSortState);
    fitColumnsForFirstTargets(wasEmpty);
    showAddedTargets(before);
    updateStatusBar(STATUS_COUNT);
}

void TBatchWizardForm::tellTargetExists(const StrStore &target)
{
    StrStore text(u"Can't add the target \"");
    text << target << u"\" because it already exists.";
    KyTDInfo info;
    KyTaskDialogMBW(this, text, u"Quorvale: Target Already Exists", MB_ICONERROR | MB_SETFOREGROUND,
                    u"Target already exists.", &info);
}

// Adds files dropped on the window; a drop during a running job is ignored. A single .lst file is
// opened as a target list. In a larger drop it gets no such treatment: "a.lst" dropped together
// with "b.html" is added as a target like the other.
void TBatchWizardForm::addDroppedFiles(const QStringList &files)
{
    if (files.isEmpty() || isRunning()) return;
    WindowControl busy(WindowControl::SAVE_CURSOR, this);
    busy.setBusyCursor();
    raise();
    activateWindow();
    if (files.size() == 1 && files.first().endsWith(QLatin1String(".lst"), Qt::CaseInsensitive)) {
        openFileAux(nullptr, files.first().toStdU16String().c_str(), OPEN_PATH);
        return;
    }
    updateStatusBarMain(QStringLiteral("Adding targets from list of %1 dropped files.").arg(files.size()));
    const bool wasEmpty = m_targets.size() == 0;
    const uint64_t before = m_targets.size();
    m_model->setList(nullptr);
    for (const QString &f : files) // full names: no length limit
        J::addTarget(nullptr, m_targets, f.toStdU16String().c_str(), kAddDropped | J::ADD_NO_ROW, this,
                     prg->batchWiz->Flags40);
    m_model->setList(&m_targets);
    m_model->sortRows(prg->batchWiz->TargetSortState);
    fitColumnsForFirstTargets(wasEmpty);
    showAddedTargets(before);
    updateStatusBar(STATUS_COUNT);
}

// ---------------------------------------------------------------------------
// commands on targets

std::vector<BatchWizTargetClass *> TBatchWizardForm::selectedTargets() const
{
    // Collects the selected targets from top to bottom. selectedRows promises no order, hence the
    // sort. The pointers belong to the list and hold only until a target is deleted or the list is
    // replaced.
    std::vector<T *> out;
    if (!TargetListView->selectionModel()) return out;
    QModelIndexList rows = TargetListView->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    for (const QModelIndex &i : rows) {
        T *t = m_model->target(i.row());
        if (!t) break; // a row without a target ends the walk
        out.push_back(t);
    }
    return out;
}

// Picks one target for commands that work on a single one. Qt keeps the current row apart from the
// selection, so the current row counts only if it is selected too; otherwise the topmost selected
// target is used. The result is null when nothing is selected.
BatchWizTargetClass *TBatchWizardForm::getSelectedTarget() const
{
    const QModelIndex i = TargetListView->currentIndex();
    if (i.isValid() && TargetListView->selectionModel()->isRowSelected(i.row(), {})) return m_model->target(i.row());
    const std::vector<T *> sel = selectedTargets();
    return sel.empty() ? nullptr : sel.front();
}

// Sets or clears one flag on the selected targets. Targets that already have the wanted value are
// skipped, and if none changes, the list is not marked, the page does not switch and nothing is
// sorted. The subfolder flag applies to folder targets only.
void TBatchWizardForm::setSelectionFlag(uint32_t bit, bool on)
{
    bool changed = false;
    for (T *t : selectedTargets()) {
        if (bit == T::FLAG_SUBFOLDERS && !(t->TargetFlags & T::FLAG_FOLDER)) continue;
        const uint32_t before = t->TargetFlags;
        t->TargetFlags = on ? (before | bit) : (before & ~bit);
        if (t->TargetFlags == before) continue;
        changed = true;
        m_model->refreshRow(t, bit == T::FLAG_PROCESS ? TBatchTargetModel::ROW_PROCESS : TBatchTargetModel::ROW_FLAGS);
    }
    if (!changed) return;
    markListChanged();
    BatchWizardPageControl->setCurrentWidget(TargetSheet); // the changed rows are shown
    const uint32_t state = prg->batchWiz->TargetSortState;
    // Sorting is repeated only if the sorted column depends on the change: the process column for
    // either value of the process flag, the flags column when processing is turned off or
    // subfolders are turned on. It waits until the loop is over, so rows do not move while they
    // are being refreshed.
    const bool resort = (bit == T::FLAG_PROCESS && (state & TBatchTargetModel::sortBit(TBatchTargetModel::COL_PROC))) ||
                        (bit == T::FLAG_PROCESS && !on &&
                         (state & TBatchTargetModel::sortBit(TBatchTargetModel::COL_FLAGS))) ||
                        (bit == T::FLAG_SUBFOLDERS && on &&
                         (state & TBatchTargetModel::sortBit(TBatchTargetModel::COL_FLAGS)));
    if (resort) m_model->sortRows(state);
}

void TBatchWizardForm::TargetAllProcessAux(unsigned f)
{
    bool changed = false;
    for (uint64_t i = 0; i < m_targets.size(); ++i) {
        T *t = m_targets.at(i);
        if (!t) continue;
        const uint32_t before = t->TargetFlags;
        // Set is applied before clear, so a call with both bits ends with processing off.
        if (f & ALL_SET) t->TargetFlags |= T::FLAG_PROCESS;
        if (f & ALL_CLEAR) t->TargetFlags &= ~T::FLAG_PROCESS;
        changed = changed || before != t->TargetFlags;
    }
    if (!changed) return;
    markListChanged();
    if (!m_targets.size()) return;
    // One signal covers the whole process column instead of one for each row: with five rows it
    // runs from row 0 to row 4.
    emit m_model->dataChanged(m_model->index(0, TBatchTargetModel::COL_PROC),
                              m_model->index(m_model->rowCount() - 1, TBatchTargetModel::COL_PROC));
    if (prg->batchWiz->TargetSortState & TBatchTargetModel::sortBit(TBatchTargetModel::COL_PROC))
        m_model->sortRows(prg->batchWiz->TargetSortState);
}

void TBatchWizardForm::OpenInEditorClick()
{
    TQVLMWForm *main = mainForm();
    if (!main) return;
    // The documents open in the main window: a minimised one comes back to show them.
    if (main->isMinimized()) main->showNormal();
    // File targets open by name and URL targets by a request; a target with neither flag, such as
    // a folder, is passed over.
    for (T *t : selectedTargets()) {
        if (t->TargetFlags & T::FLAG_FILE) {
            main->addNewFileTab(t->Target);
        } else if (t->TargetFlags & T::FLAG_URL) {
            // The editor receives a request of its own, copied from the target's, so what happens
            // to the tab cannot change or free the one stored in the list. A target without a
            // request, or with an empty address in it, supplies its name as the address.
            auto request = std::make_unique<fileinfoextraclass>();
            if (t->Request) *request = *t->Request;
            if (request->url.isEmpty()) request->url = t->Target;
            // The received page goes to a file of its own in the private temporary folder.
            constexpr unsigned kOpenFlags = 3;
            main->openUsingFIEC(request.release(), QStringLiteral("QVLBatchWizardOpenURL"), kOpenFlags);
        }
    }
}

void TBatchWizardForm::WizardPopupPropertiesClick()
{
    T *t = getSelectedTarget();
    if (!t) {
        KyTDInfo info;
        KyTaskDialogMBW(this,
                        u"There are no selected targets. Please select a target before trying to view its properties.",
                        u"Quorvale: No Selected Targets", MB_ICONINFORMATION, u"Please select a target.", &info);
        return;
    }
    WizardPopupShow(t, 0);
}

// Shows the properties of a target and brings list and view up to date afterwards. With POPUP_NEW
// the target is not in the list yet and the caller inserts it. With POPUP_ASK_SPIDER as well, the
// user is first asked about crawling, and closing that question without Yes or No cancels the
// whole call.
int TBatchWizardForm::WizardPopupShow(BatchWizTargetClass *target, int mode)
{
    int dialogMode = 0;
    // Both bits have to be present, so the masked value is compared with the full pair; a plain
    // test for non-zero would also pass with just one of them.
    if ((mode & (POPUP_NEW | POPUP_ASK_SPIDER)) == (POPUP_NEW | POPUP_ASK_SPIDER)) {
        KyTDInfo info;
        info.setFooterInfo(u"Note: This does not affect link checking which can be disabled or enabled separately (in "
                           u"the Vidar Ozidov Options, 'Tool to Use' page).",
                           0);
        const int answer = KyTaskDialogMBW(this,
                                           u"If yes then we'll automatically enable the 'Follow links' option for you "
                                           u"in the next dialog box.",
                                           u"Quorvale: Spider (Crawl) Target?", MB_YESNO | MB_ICONQUESTION,
                                           u"Do you want to spider (crawl) this target?", &info);
        if (answer != IDYES && answer != IDNO) return POPUP_CANCEL;
        dialogMode |= 0x1;
        // The two bits add up: Yes for a new target gives 0x3, No gives 0x1, and editing an
        // existing target gives 0.
        if (answer == IDYES) dialogMode |= 0x2;
    } else if (mode & POPUP_NEW) {
        dialogMode |= 0x1;
    }
    if (!dialogs().properties) return POPUP_NO_DIALOG;
    // The dialog edits the target in place, so the old name has to be copied before it opens; a
    // rename could not be recognised afterwards.
    const StrStore nameBefore = target->Target;
    bool changed = false;
    const int result = dialogs().properties(this, target, dialogMode, changed);
    if (result != POPUP_OK) return result;
    // A new target is not in the list yet: adding it marks the list.
    if (mode & POPUP_NEW) changed = false;
    const bool renamed = changed && !(nameBefore.length() == target->Target.length() &&
                                      nameBefore.matchCase(target->Target.c_str()));
    if (renamed) {
        // The target moves to its sorted place.
        for (uint64_t i = 0; i < m_targets.size(); ++i) {
            // The target is found by its pointer in a plain walk. A binary search would look for
            // the new name while the target still stands where the old one belonged.
            if (m_targets.at(i) != target) continue;
            // Taken out without being deleted, because the same object goes straight back in at
            // its new place. The loop ends after the move, since the positions have shifted by
            // then.
            m_targets.removePointer_NoDelete(target);
            T::insertSorted(m_targets, target);
            break;
        }
        m_model->rebuild(prg->batchWiz->TargetSortState);
    } else {
        m_model->refreshRow(target, TBatchTargetModel::ROW_ALL);
    }
    // Any change the dialog stored is the list's to save (flags, limits, request settings).
    if (changed) markListChanged();
    return POPUP_OK;
}

// Deletes the selected targets after a question. It works only while the target page is in front
// and no job is running, as a job may still be using the targets.
void TBatchWizardForm::TargetDeleteClick()
{
    if (BatchWizardPageControl->currentWidget() != TargetSheet || isRunning()) return;
    QModelIndexList rows = TargetListView->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        KyTDInfo info;
        KyTaskDialogMBW(this, u"You must first select the targets to delete.",
                        u"Quorvale: First Select Targets to Delete", MB_ICONERROR, u"Please select targets to delete.",
                        &info);
        return;
    }
    const qsizetype n = rows.size();
    KyTDInfo info;
    info.setFooterWarning(u"This operation cannot be undone.", 0);
    info.addButton_Custom(u"&Delete");
    info.addButton_Custom(u"Do&n't Delete");
    StrStore caption, instruction, content;
    if (n == 1) {
        caption = u"Quorvale: Delete Target?";
        instruction = u"Delete the selected target?";
        content = u"Are you sure that you want to delete the selected target?";
    } else {
        caption << u"Quorvale: Delete " << num(n) << u" Selected Targets?";
        instruction << u"Delete the " << num(n) << u" selected targets?";
        content << u"Are you sure that you want to delete the " << num(n)
                << u" selected targets? This operation cannot be undone.";
    }
    // 100 is the first custom button, Delete. Don't Delete and closing the box both end here.
    if (KyTaskDialogMBW(this, content, caption.c_str(), MB_ICONWARNING, instruction.c_str(), &info) != 100) return;
    // The selected rows come in no promised order, so the topmost is searched for; it decides what
    // is selected after the deletion.
    int first = rows.first().row();
    for (const QModelIndex &i : rows)
        first = std::min(first, i.row());
    // The targets are collected while the selection still exists. The model drops their rows
    // first, then each is taken out of the list and deleted, so neither the view nor the list is
    // left holding a pointer to a deleted target.
    const std::vector<T *> doomed = selectedTargets();
    m_model->removeTargets(doomed);
    for (T *t : doomed) {
        markListChanged();
        if (!m_targets.removePointer_NoDelete(t)) {
            // Not in the list: only deleted.
        }
        delete t;
    }
    const int count = m_model->rowCount();
    if (count > 0) {
        // The row that moved up into the gap is selected, or the new last row if the end was
        // deleted. Deleting rows 4 and 5 of six leaves four rows, so min(4, 3) selects row 3.
        const int row = std::min(first, count - 1);
        TargetListView->setCurrentIndex(m_model->index(row, 0));
        TargetListView->selectionModel()->select(m_model->index(row, 0),
                                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    updateStatusBar(STATUS_COUNT);
}

// Selects all the text of the progress log when that page is in front or its popup menu asked, and
// otherwise brings the target page forward and selects its rows.
void TBatchWizardForm::TargetSelectAllClick(QObject *sender)
{
    if (BatchWizardPageControl->currentWidget() == BatchProgressSheet || sender == BatchProgressPopupMenu) {
        LMDBatchProgressEdit->selectAll(true);
        return;
    }
    BatchWizardPageControl->setCurrentWidget(TargetSheet);
    TargetListView->setFocus();
    TargetListView->selectAll();
}

// Sorts by the clicked column. Nothing happens unless bit 1 of f is set and the column exists. The
// new order is kept in TargetSortState, which later rebuilds and re-sorts read, so targets added
// afterwards fall into the same order.
void TBatchWizardForm::sortListView(int column, unsigned f)
{
    if (!(f & 1) || column < 0 || column >= kColumnCount) return;
    BatchWizClass &b = *prg->batchWiz;
    b.TargetSortState = TBatchTargetModel::stateAfterClick(b.TargetSortState, column);
    m_model->sortRows(b.TargetSortState);
    TargetListView->header()->setSortIndicatorShown(true);
    TargetListView->header()->setSortIndicator(
        column, (b.TargetSortState & TBatchTargetModel::SORT_ASCENDING) ? Qt::AscendingOrder : Qt::DescendingOrder);
    updateStatusBar(STATUS_COUNT);
}

// Supplies the dialogs as replaceable functions, so the code that needs one calls it through
// dialogs() and first checks that it is there. The options and properties dialogs are made on
// first use and kept.
TBatchWizardForm::Dialogs TBatchWizardForm::defaultDialogs()
{
    Dialogs d;
    d.options = [](TBatchWizardForm *w, unsigned mode) {
        if (!w->optionsDialog) w->optionsDialog = new TWizOptForm(w);
        TWizOptForm *f = w->optionsDialog;
        // A dialog that is already open is only brought to the front. Running exec on it again
        // would start a second modal loop, so the call reports Rejected and the first one stays in
        // charge.
        if (f->isVisible()) {
            f->raise();
            f->activateWindow();
            return int(QDialog::Rejected);
        }
        if (mode & 0x1) f->openMode |= TWizOptForm::OPEN_TOOL_PAGE;
        return f->exec();
    };
    d.properties = [](TBatchWizardForm *w, BatchWizTargetClass *target, int mode, bool &changed) {
        if (!WizardPropertiesForm) WizardPropertiesForm = new TWizardPropertiesForm(w);
        TWizardPropertiesForm *f = WizardPropertiesForm;
        f->target = target;
        f->showMode = uint32_t(mode);
        const int result = f->exec();
        // The dialog outlives the call but only borrows the target, which may be deleted later, so
        // the pointer is cleared as soon as exec returns.
        f->target = nullptr;
        changed = result == QDialog::Accepted && f->targetChanged;
        return result == QDialog::Accepted ? int(POPUP_OK) : int(POPUP_CANCEL);
    };
    d.urlTarget = [](TBatchWizardForm *w) -> fileinfoextraclass * {
        TOpenFromWebForm form(w);
        form.mode |= TOpenFromWebForm::MODE_TARGET;
        // The form lives on the stack and is gone when this returns, so the request it hands out
        // becomes the caller's to free; TargetAddURLClick puts it into a unique_ptr.
        return form.exec() == QDialog::Accepted ? form.getFileInfoExtraClass() : nullptr;
    };
    return d;
}

// Opens the options unless a job is running. The change-tool button asks for the tool page with
// bit 0x1. The status label is rebuilt whatever the answer was, since it costs nothing when the
// options are unchanged.
void TBatchWizardForm::OptionsWizardClick(QObject *sender)
{
    if (isRunning()) return;
    if (!dialogs().options) {
        updateStatusBarMain(QStringLiteral("The Vidar Ozidov options are not available."));
        return;
    }
    dialogs().options(this, sender == ChangeToolButton ? 0x1 : 0);
    updateStatusBar2(nullptr, LABEL_REBUILD);
}

// ---------------------------------------------------------------------------
// columns

// The first targets of an empty list fit the columns to what they show (rows
// are made after the adds, so this comes once they exist).
// Targets that were added are shown: the target list's page comes forward
// from the progress or an options page (as after a flag command).
void TBatchWizardForm::showAddedTargets(uint64_t before)
{
    // The page stays where it is if the adds brought nothing new: four targets before and four
    // after means that every name was refused.
    if (m_targets.size() > before) BatchWizardPageControl->setCurrentWidget(TargetSheet);
}

void TBatchWizardForm::fitColumnsForFirstTargets(bool wasEmpty)
{
    if (wasEmpty && m_targets.size() > 0) WizardPopupAutoSizeClickAux(SIZE_FIT);
}

// Sizes the columns in one of several ways. One way applies per call, and the tests in the loop
// fix the precedence if several bits are given: minimum, remember, fit, remembered. columnWidths
// holds a width for each column, with -1 for one never recorded.
void TBatchWizardForm::WizardPopupAutoSizeClickAux(int mode)
{
    QHeaderView *h = TargetListView->header();
    // Fitted to what the rows hold now, but never below the column's minimum:
    // the results come in after a list is loaded.
    const auto fitColumn = [this, h](int c) {
        TargetListView->resizeColumnToContents(c);
        if (h->sectionSize(c) < columnMinimum(c)) h->resizeSection(c, columnMinimum(c));
    };
    if (columnWidths.size() < size_t(kColumnCount)) columnWidths.resize(kColumnCount, -1);
    // After a load the user's preference decides between fitting and the remembered widths, and
    // mode is replaced here, so any other bits passed along are dropped.
    if (mode & SIZE_AFTER_LOAD)
        mode = (prg->batchWiz->Flags40 & BatchWizClass::F40_SIZE_COLUMNS) ? SIZE_FIT : SIZE_REMEMBERED;
    for (int c = 0; c < kColumnCount; ++c) {
        const int width = h->sectionSize(c);
        if (mode & SIZE_MINIMUM) {
            if (width < columnMinimum(c)) h->resizeSection(c, columnMinimum(c));
        } else if (mode & SIZE_REMEMBER) {
            columnWidths[size_t(c)] = width;
        } else if (mode & SIZE_FIT) {
            // The present width is recorded before the fit changes it. A hidden column reports 0,
            // which is not recorded, so its earlier width is kept.
            if (width > 0) columnWidths[size_t(c)] = width;
            fitColumn(c);
        } else if (mode & SIZE_REMEMBERED) {
            if (width > 0) columnWidths[size_t(c)] = width;
            // A column with no recorded width is fitted to its contents. A recorded one is used
            // but raised to the column's minimum where needed: 40 with a minimum of 80 gives 80.
            const int remembered = columnWidths[size_t(c)];
            if (remembered == -1)
                fitColumn(c);
            else if (remembered > 0)
                h->resizeSection(c, std::max(remembered, columnMinimum(c)));
        }
    }
}
