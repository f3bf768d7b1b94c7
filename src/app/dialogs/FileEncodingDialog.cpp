/*
 * Runs two modal dialogs: one picks a file and its encoding for opening or saving, the other edits
 * a document type's extensions, delimiters and flags. ExecuteOpen and ExecuteSave set the mode and
 * text first, then fill the combo box, select the caller's code page and run the dialog, and they
 * write the results back only when it is accepted. The combo box and codePages run in parallel, so
 * an index in one must mean the same entry in the other. When saving, each change of encoding
 * starts a check for characters the encoding cannot hold, on the spot for short texts and on a
 * pool thread for long ones. A generation counter decides whether a late answer may still be
 * shown.
 */
#include "app/dialogs/FileEncodingDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <mutex>

#include "app/editor_classdefs.h"
#include "app/editor_neighbours.h"
#include "app/schemes/parserclass.h"
#include "base/text/FileStore.h"
#include "base/text/FileStoreCheck.h"
#include "platform/KyCodePage.h"

namespace {

// The check hands its input to a pool thread and its answer back through Qt's
// pool and event queue, whose locks the race checker does not see.  Each side
// holds this lock while it hands over and takes it before it reads what it was
// given, so the order is also made by a lock the checker sees.  No work is
// done under it.
std::mutex gCheckHandOver;
// Returns once the hand-over that gave this thread its work has ended.
void handOverEnded() { const std::lock_guard<std::mutex> taken(gCheckHandOver); }

// FillEncodings draws a separator wherever this number differs from that of the entry before, so
// the rows of one group must stand together in kNames. A row put in among another group would
// split that group in two.
constexpr int G_UNICODE = 0, G_WESTERN = 1, G_CENTRAL = 2, G_CYRILLIC = 3, G_BALTIC = 4, G_GREEK = 5, G_TURKISH = 6,
              G_HEBREW = 7, G_ARABIC = 8, G_VIETNAMESE = 9, G_THAI = 10, G_EAST_ASIAN = 11;

// Our descriptions of the code-page table's entries (code page 0 is 1252's).
const KyEncodingName kNames[] = {
    {65001, u"Unicode (UTF-8)", G_UNICODE},
    {1200, u"Unicode (UTF-16 Little-Endian)", G_UNICODE},
    {1201, u"Unicode (UTF-16 Big-Endian)", G_UNICODE},
    {12000, u"Unicode (UTF-32 Little-Endian)", G_UNICODE},
    {12001, u"Unicode (UTF-32 Big-Endian)", G_UNICODE},
    {65000, u"Unicode (UTF-7)", G_UNICODE},
    {1252, u"Western European (Windows-1252)", G_WESTERN},
    {28591, u"Western European (ISO-8859-1)", G_WESTERN},
    {28605, u"Western European (ISO-8859-15)", G_WESTERN},
    {10000, u"Western European (Mac)", G_WESTERN},
    {850, u"Western European (DOS 850)", G_WESTERN},
    {437, u"United States (DOS 437)", G_WESTERN},
    {20127, u"US-ASCII", G_WESTERN},
    {28593, u"South European (ISO-8859-3)", G_WESTERN},
    {28600, u"Nordic (ISO-8859-10)", G_WESTERN},
    {28604, u"Celtic (ISO-8859-14)", G_WESTERN},
    {1250, u"Central European (Windows-1250)", G_CENTRAL},
    {28592, u"Central European (ISO-8859-2)", G_CENTRAL},
    {1251, u"Cyrillic (Windows-1251)", G_CYRILLIC},
    {28595, u"Cyrillic (ISO-8859-5)", G_CYRILLIC},
    {20866, u"Cyrillic (KOI8-R)", G_CYRILLIC},
    {21866, u"Cyrillic (KOI8-U)", G_CYRILLIC},
    {866, u"Cyrillic (DOS 866)", G_CYRILLIC},
    {1257, u"Baltic (Windows-1257)", G_BALTIC},
    {28594, u"Baltic (ISO-8859-4)", G_BALTIC},
    {28603, u"Baltic (ISO-8859-13)", G_BALTIC},
    {1253, u"Greek (Windows-1253)", G_GREEK},
    {28597, u"Greek (ISO-8859-7)", G_GREEK},
    {1254, u"Turkish (Windows-1254)", G_TURKISH},
    {28599, u"Turkish (ISO-8859-9)", G_TURKISH},
    {1255, u"Hebrew (Windows-1255)", G_HEBREW},
    {28598, u"Hebrew (ISO-8859-8)", G_HEBREW},
    {1256, u"Arabic (Windows-1256)", G_ARABIC},
    {28596, u"Arabic (ISO-8859-6)", G_ARABIC},
    {1258, u"Vietnamese (Windows-1258)", G_VIETNAMESE},
    {874, u"Thai (Windows-874)", G_THAI},
    {28601, u"Thai (ISO-8859-11)", G_THAI},
    {932, u"Japanese (Shift-JIS)", G_EAST_ASIAN},
    {936, u"Chinese Simplified (GBK)", G_EAST_ASIAN},
    {54936, u"Chinese Simplified (GB18030)", G_EAST_ASIAN},
    {949, u"Korean (Windows-949)", G_EAST_ASIAN},
    {950, u"Chinese Traditional (Big5)", G_EAST_ASIAN},
};

// Line and column (1-based, UTF-16 units) of a text index; CR LF, CR and LF end lines.
void lineColumn(const QString &text, qsizetype index, int64_t &line, int64_t &column)
{
    line = 1;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < index && i < text.size(); ++i) {
        const QChar c = text[i];
        // A CR directly before an LF is passed over and the LF counts for both, so the pair adds
        // one line and lineStart falls after the LF.
        if (c == u'\n' || (c == u'\r' && (i + 1 >= text.size() || text[i + 1] != u'\n'))) {
            ++line;
            lineStart = i + 1;
        }
    }
    column = int64_t(index - lineStart) + 1;
}

// Line and column stay 0 when nothing was found; a real position starts at 1, so count has to be
// tested first.
struct CheckAnswer {
    uint64_t count = 0;
    int64_t line = 0, column = 0;
    uint32_t codePoint = 0;
};

// Works only on its arguments and touches no widget, which is what lets checkUnconvertible run it
// on a pool thread as well as directly.
CheckAnswer check(const QString &text, int32_t cp)
{
    CheckAnswer a;
    const KyUnconvertible u = KyFindUnconvertible(reinterpret_cast<const char16_t *>(text.utf16()),
                                                  uint64_t(text.size()), cp);
    a.count = u.count;
    a.codePoint = u.firstChar;
    // The position costs a second scan from the start of the text, so it is worked out only when
    // there is something to report.
    if (u.count) lineColumn(text, qsizetype(u.firstIndex), a.line, a.column);
    return a;
}

} // namespace

// The list is built on the first call and kept for the life of the program, so the reference stays
// valid. It drops the code pages that IsValidCodePage refuses and keeps the order of kNames, on
// which the grouping in FillEncodings depends.
const std::vector<KyEncodingName> &KyEncodingNames()
{
    static const std::vector<KyEncodingName> names = [] {
        std::vector<KyEncodingName> v;
        for (const KyEncodingName &n : kNames)
            if (IsValidCodePage(n.codePage)) v.push_back(n);
        return v;
    }();
    return names;
}

int TFileEncodingDlg::lastFillMode = -1;

TFileEncodingDlg::TFileEncodingDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TFileEncodingDlg"));
    if (prg) prg->KyInitializeForm(this);
    edPath = new QLineEdit(this);
    edPath->setObjectName(QStringLiteral("edPath"));
    edPath->installEventFilter(this);
    btnBrowse = new QPushButton(QStringLiteral("&Browse..."), this);
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    // Buttons in a QDialog are auto-default unless told otherwise; with that left on, Enter would
    // press Browse instead of OK while Browse has the focus.
    btnBrowse->setAutoDefault(false);
    cbEncodings = new QComboBox(this);
    cbEncodings->setObjectName(QStringLiteral("cbEncodings"));
    cbPreamble = new QCheckBox(QStringLiteral("&Use encoding signature"), this);
    cbPreamble->setObjectName(QStringLiteral("cbPreamble"));
    lblUnconvertible = new QLabel(this);
    lblUnconvertible->setObjectName(QStringLiteral("lblUnconvertible"));
    lblUnconvertible->setWordWrap(true);
    lblUnconvertible->hide();
    auto *tip = new QLabel(
        QStringLiteral("TIP: To use this dialog, hold 'Shift' while selecting most Open/Save commands."), this);
    tip->setWordWrap(true);
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));

    auto *grid = new QGridLayout;
    auto *fileLabel = new QLabel(QStringLiteral("&File:"), this);
    fileLabel->setBuddy(edPath); // without a buddy the '&' would show as it is
    grid->addWidget(fileLabel, 0, 0);
    grid->addWidget(edPath, 0, 1);
    grid->addWidget(btnBrowse, 0, 2);
    auto *encodingLabel = new QLabel(QStringLiteral("&Encoding:"), this);
    encodingLabel->setBuddy(cbEncodings);
    grid->addWidget(encodingLabel, 1, 0);
    grid->addWidget(cbEncodings, 1, 1, 1, 2);
    grid->addWidget(cbPreamble, 2, 1, 1, 2);
    grid->addWidget(lblUnconvertible, 3, 1, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(tip, 1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto *top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addStretch();
    top->addLayout(buttons);
    resize(520, 180);

    connect(btnBrowse, &QPushButton::clicked, this, [this] { btnBrowseClick(); });
    // currentIndexChanged also fires for changes made by code, whereas activated fires only for
    // the user's own pick. That is why ticking the signature box hangs on the second:
    // SelectCodePage must not override the signature the caller passed in.
    connect(cbEncodings, &QComboBox::currentIndexChanged, this, [this] { cbEncodingsChange(); });
    connect(cbEncodings, &QComboBox::activated, this, [this] { encodingPicked(); });
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

TFileEncodingDlg::~TFileEncodingDlg() = default;

void TFileEncodingDlg::FormCreate(int m) { mode = m; }

void TFileEncodingDlg::FillEncodings()
{
    // A list shared mode alone cannot tell about: this instance's own list may still be empty.
    if (mode == lastFillMode && cbEncodings->count() > 0) return;
    // Clearing and adding items moves the current index, and cbEncodingsChange would then run
    // while codePages is out of step with the combo box. As the blocker also swallows the change
    // to entry 0, callers have to refresh what depends on the selection themselves.
    const QSignalBlocker block(cbEncodings);
    cbEncodings->clear();
    codePages.clear();
    if (mode == MODE_OPEN) {
        cbEncodings->addItem(QStringLiteral("Unicode (autodetect)"));
        codePages.push_back(CP_AUTODETECT);
    }
    // -1 means that no entry has been added yet, so no separator comes before the first group, nor
    // between the autodetect entry and the Unicode ones. If a whole group was dropped as invalid,
    // its neighbours still get just one separator between them.
    int group = -1;
    for (const KyEncodingName &n : KyEncodingNames()) {
        if (group >= 0 && n.group != group) {
            cbEncodings->insertSeparator(cbEncodings->count());
            // A separator takes up an index in the combo box, so codePages needs a placeholder
            // there; without it each later entry would map to the wrong code page.
            codePages.push_back(CP_SEPARATOR);
        }
        group = n.group;
        cbEncodings->addItem(QString::fromUtf16(n.description));
        codePages.push_back(n.codePage);
    }
    Q_ASSERT(codePages.size() == size_t(cbEncodings->count()));
    cbEncodings->setCurrentIndex(0);
    lastFillMode = mode;
}

// Falls back to CP_AUTODETECT when nothing is selected or the index lies outside codePages.
int32_t TFileEncodingDlg::selectedCodePage() const
{
    const int i = cbEncodings->currentIndex();
    return i >= 0 && size_t(i) < codePages.size() ? codePages[size_t(i)] : CP_AUTODETECT;
}

// A code page that is not in the list leaves the selection as it was. Setting a different index
// runs cbEncodingsChange through the signal; setting the same one emits nothing, hence the direct
// call to SetPreambleEnable at the end.
void TFileEncodingDlg::SelectCodePage(int32_t codePage)
{
    if (codePage == 0) codePage = 1252; // the system code page is windows-1252
    for (size_t i = 0; i < codePages.size(); ++i)
        if (codePages[i] == codePage) {
            cbEncodings->setCurrentIndex(int(i));
            break;
        }
    if (cbPreamble->isVisibleTo(this)) SetPreambleEnable();
}

void TFileEncodingDlg::SetPreambleEnable()
{
    // isVisibleTo(this) asks whether the box would show once the dialog does. ExecuteSave gets
    // here before exec(), when plain isVisible() would still be false.
    if (!cbPreamble->isVisibleTo(this) || cbEncodings->currentIndex() < 0) return;
    cbPreamble->setEnabled(FileStore::isUnicodeCodePage(selectedCodePage()));
}

void TFileEncodingDlg::cbEncodingsChange()
{
    const int i = cbEncodings->currentIndex();
    // A separator is never entry 0 and never follows another one, so a single step back lands on a
    // real encoding. The nested run finishes first, then this one goes on and repeats the check
    // for the final index.
    if (i > 0 && size_t(i) < codePages.size() && codePages[size_t(i)] == CP_SEPARATOR)
        cbEncodings->setCurrentIndex(i - 1); // runs this again for the entry before
    if (cbPreamble->isVisibleTo(this)) SetPreambleEnable();
    checkUnconvertible();
}

// A UTF-16 or UTF-32 page without a byte-order mark cannot be read: no
// browser takes its byte order from a declaration.  The user's pick of such
// an entry checks the signature box, which the user may clear again.
void TFileEncodingDlg::encodingPicked()
{
    if (mode != MODE_SAVE || !cbPreamble->isVisibleTo(this)) return;
    switch (selectedCodePage()) {
    case 1200:
    case 1201:
    case 12000:
    case 12001: cbPreamble->setChecked(true); break;
    default: break;
    }
}

// With two or more files the field holds a notice instead of a name and is locked against typing.
// Choosing a single file later unlocks it again.
void TFileEncodingDlg::KyUpdate()
{
    const QStringList files = openDialog ? openDialog->selectedFiles() : QStringList();
    if (files.size() >= 2) {
        edPath->setText(QStringLiteral("(multiple files selected - use browse button or double-click to change)"));
        edPath->setReadOnly(true);
    } else {
        edPath->setText(files.isEmpty() ? QString() : files.first());
        edPath->setReadOnly(false);
    }
}

void TFileEncodingDlg::btnBrowseClick()
{
    if (mode == MODE_OPEN) {
        if (openDialog && openDialog->exec() == QDialog::Accepted) KyUpdate();
    } else if (saveDialog && saveDialog->exec() == QDialog::Accepted && !saveDialog->selectedFiles().isEmpty()) {
        edPath->setText(saveDialog->selectedFiles().first());
    }
}

bool TFileEncodingDlg::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true keeps the double-click from the line edit, which would otherwise select a
    // word.
    if (watched == edPath && event->type() == QEvent::MouseButtonDblClick) {
        btnBrowseClick();
        return true;
    }
    // The name is selected whenever the field takes the keys other than by a
    // click, so that typing replaces it.
    if (watched == edPath && event->type() == QEvent::FocusIn &&
        static_cast<QFocusEvent *>(event)->reason() != Qt::MouseFocusReason)
        QTimer::singleShot(0, edPath, [e = edPath] {
            if (e->hasFocus() && !e->isReadOnly()) e->selectAll();
        });
    return QDialog::eventFilter(watched, event);
}

// On cancel the three output arguments keep their values. With several files selected, path
// receives the notice text from KyUpdate and not a file name. The file dialog is only borrowed and
// must live until this returns, since Browse runs it.
bool TFileEncodingDlg::ExecuteOpen(QFileDialog *open, QString &path, int32_t &codePage, bool &autodetect)
{
    FormCreate(MODE_OPEN);
    openDialog = open;
    m_hasText = false;
    m_text.clear();
    lblUnconvertible->hide();
    cbPreamble->hide();
    FillEncodings();
    SelectCodePage(codePage);
    KyUpdate();
    if (exec() != QDialog::Accepted) return false;
    path = edPath->text();
    codePage = selectedCodePage();
    // Has to be taken before the next line turns CP_AUTODETECT into 0, after which the code page
    // no longer shows it.
    autodetect = codePage == CP_AUTODETECT;
    if (codePage == CP_AUTODETECT || codePage == 0) codePage = 0;
    return true;
}

bool TFileEncodingDlg::ExecuteSave(QFileDialog *save, int32_t &codePage, bool &signature, const QString *text)
{
    FormCreate(MODE_SAVE);
    saveDialog = save;
    // The mode and the text are set before SelectCodePage, whose change signal may already start a
    // check that reads both. A null text means there is nothing to check, while an empty one is
    // checked and finds nothing.
    m_hasText = text != nullptr;
    m_text = text ? *text : QString();
    cbPreamble->show();
    FillEncodings();
    SelectCodePage(codePage);
    cbPreamble->setChecked(signature);
    SetPreambleEnable();
    // Needed even after SelectCodePage: if the wanted entry was already current, no signal came
    // and no check has run for this text.
    checkUnconvertible();
    const bool ok = exec() == QDialog::Accepted;
    ++m_checkGeneration; // an answer still on its way belongs to no one now
    // A worker still running holds its own reference to the string data, so clearing here does not
    // pull the text from under it.
    m_text.clear();
    if (!ok) return false;
    codePage = selectedCodePage();
    signature = cbPreamble->isChecked();
    return true;
}

QString TFileEncodingDlg::unconvertibleText(uint64_t count, int64_t line, int64_t column, uint32_t codePoint)
{
    if (count == 0) return QString();
    // Pads to four digits but never cuts: U+E9 becomes 00E9, and 1F600 stays as it is.
    const QString hex = QString::number(codePoint, 16).toUpper().rightJustified(4, u'0');
    return (count == 1 ? QStringLiteral("1 character cannot be saved in this encoding")
                       : QStringLiteral("%1 characters cannot be saved in this encoding").arg(count)) +
           QStringLiteral(": the first is at line %1, column %2 (U+%3).").arg(line).arg(column).arg(hex);
}

void TFileEncodingDlg::checkUnconvertible()
{
    // Raised before the early return too, so that hiding the label also makes an answer still
    // under way out of date.
    const uint64_t generation = ++m_checkGeneration;
    if (mode != MODE_SAVE || !m_hasText) {
        lblUnconvertible->hide();
        return;
    }
    const int32_t cp = selectedCodePage();
    // Captures the bare this pointer, so the queued call may use it only after its QPointer test
    // has passed.
    auto show = [this](const CheckAnswer &a) {
        lblUnconvertible->setText(unconvertibleText(a.count, a.line, a.column, a.codePoint));
        lblUnconvertible->setVisible(a.count != 0);
    };
    if (m_text.size() <= kSyncCheckLimit) {
        show(check(m_text, cp));
        return;
    }
    lblUnconvertible->setText(QStringLiteral("Checking which characters this encoding can hold..."));
    lblUnconvertible->show();
    QPointer<TFileEncodingDlg> self(this);
    const QString text = m_text; // shared, never written while the worker reads it
    // Held until this function returns, so the worker's first step waits for that. The mutex is
    // not recursive: nothing called from here on may take it on this thread.
    std::lock_guard<std::mutex> handOver(gCheckHandOver);
    QThreadPool::globalInstance()->start([self, text, cp, generation, show] {
        handOverEnded();
        const CheckAnswer a = check(text, cp);
        std::lock_guard<std::mutex> handBack(gCheckHandOver);
        // Queued to the application object because the dialog may be gone before the worker ends.
        // The worker itself never looks into self; the pointer is tested in the application
        // object's thread, where the dialog lives and is destroyed, so it cannot vanish between
        // the test and its use.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, a, generation, show] {
                handOverEnded();
                if (!self || self->m_checkGeneration != generation) return; // a newer choice or a closed dialog
                show(a);
                // Emitted only for checks that went through the pool; a text within
                // kSyncCheckLimit has its answer in the label on return, without this signal.
                emit self->unconvertibleChecked();
            },
            Qt::QueuedConnection);
    });
}

// ---------------------------------------------------------------------------

int TEditParserForm::rememberedWidth = 0;

TEditParserForm::TEditParserForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TEditParserForm"));
    if (prg) prg->KyInitializeForm(this);
    FileExtEdit = new QLineEdit(this);
    FileExtEdit->setObjectName(QStringLiteral("FileExtEdit"));
    DelimitersEdit = new QLineEdit(this);
    DelimitersEdit->setObjectName(QStringLiteral("DelimitersEdit"));
    EnableParserCheckBox = new QCheckBox(QStringLiteral("&Enable syntax highlighting"), this);
    EnableParserCheckBox->setObjectName(QStringLiteral("EnableParserCheckBox"));
    LiveSpellCheckBox = new QCheckBox(QStringLiteral("&Live-spelling"), this);
    LiveSpellCheckBox->setObjectName(QStringLiteral("LiveSpellCheckBox"));
    // Although hidden, the box is still loaded by init and written back by OKBtnClick, so the
    // live-spelling flag passes through an edit unchanged.
    LiveSpellCheckBox->hide();
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));

    auto *grid = new QGridLayout;
    auto *extLabel = new QLabel(QStringLiteral("File e&xtensions:"), this);
    extLabel->setBuddy(FileExtEdit);
    grid->addWidget(extLabel, 0, 0);
    grid->addWidget(FileExtEdit, 0, 1);
    auto *delimitersLabel = new QLabel(QStringLiteral("&Delimiters:"), this);
    delimitersLabel->setBuddy(DelimitersEdit);
    grid->addWidget(delimitersLabel, 1, 0);
    grid->addWidget(DelimitersEdit, 1, 1);
    grid->addWidget(EnableParserCheckBox, 2, 1);
    grid->addWidget(LiveSpellCheckBox, 3, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto *top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addStretch();
    top->addLayout(buttons);
    // 0 means that no width has been remembered yet. Only the width carries over from one form to
    // the next; the height starts at 160 each time.
    resize(rememberedWidth > 0 ? rememberedWidth : 460, 160);

    connect(OKBtn, &QPushButton::clicked, this, [this] {
        // The row is written before accept() ends exec(), so a caller that sees Accepted finds the
        // new values in place.
        OKBtnClick();
        accept();
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// Keeps the pointer and does not copy the row, which must therefore outlive the form's use. With a
// null row the fields stay untouched and OK writes nothing.
void TEditParserForm::init(parserclass *r)
{
    row = r;
    if (!row) return;
    setWindowTitle(QStringLiteral("Edit Options for ") + QString::fromUtf16(row->description.c_str()) +
                   QStringLiteral(" Documents"));
    FileExtEdit->setText(QString::fromUtf16(row->fileExtensions.c_str()));
    DelimitersEdit->setText(QString::fromUtf16(row->delimiters.c_str()));
    EnableParserCheckBox->setChecked(row->parserFlags & parserclass::FLAG_SYNTAX_ON);
    LiveSpellCheckBox->setChecked(row->parserFlags & parserclass::FLAG_LIVE_SPELLING);
}

void TEditParserForm::OKBtnClick()
{
    if (!row) return;
    row->fileExtensions = StrStore(FileExtEdit->text().toStdU16String().c_str());
    row->delimiters = StrStore(DelimitersEdit->text().toStdU16String().c_str());
    // Sets or clears just its own bit, and the next statement works on that result, so the other
    // flags of the row survive.
    row->parserFlags = EnableParserCheckBox->isChecked() ? (row->parserFlags | parserclass::FLAG_SYNTAX_ON)
                                                         : (row->parserFlags & ~parserclass::FLAG_SYNTAX_ON);
    row->parserFlags = LiveSpellCheckBox->isChecked() ? (row->parserFlags | parserclass::FLAG_LIVE_SPELLING)
                                                      : (row->parserFlags & ~parserclass::FLAG_LIVE_SPELLING);
}

void TEditParserForm::resizeEvent(QResizeEvent *event)
{
    // Sizes set before the form is on screen, such as the one from the constructor, are not taken
    // as the user's choice.
    if (isVisible()) rememberedWidth = event->size().width();
    QDialog::resizeEvent(event);
}
