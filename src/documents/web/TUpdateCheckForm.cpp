// The web request progress window.
#include "documents/web/TUpdateCheckForm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/commands/KySmallCommands.h"
#include "app/controls/KyControlSetup.h"
#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditSetup.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/settings/KyFormPlacement.h"
#include "app/windowfuncs/KyWindowFunctions.h"
#include "documents/fileinfoclass_internal.h"
#include "documents/fileinfoextraclass.h"

namespace {

// Null while prg is unset, so every use tests the pointer first; without settings the window still
// works but its position is neither loaded nor saved.
interfaceclass *settings() { return prg ? prg->iface : nullptr; }

uint32_t flags4() { return KyDocDetail::iface().Flags4; }

// The set-up role that gives a view only the settings every view gets.
constexpr unsigned kSettingsOnlyRole = 0x20;

} // namespace

TUpdateCheckForm::TUpdateCheckForm(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("UpdateCheckForm"));
    if (prg) prg->KyInitializeForm(this);
    // Qt frees the window through the event loop after an accepted close, so close() comes last in
    // KyDone() and CloseBtnClick(), and callers must not use the window afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setMinimumSize(kMinWidth, kMinHeight);
    setModal(false);

    MainLabel = new QLabel(this);
    MainLabel->setObjectName(QStringLiteral("MainLabel"));
    MainLabel->setTextFormat(Qt::PlainText); // '&' shows as itself
    // A read-only editor view: the log lines are numbered so that a line can
    // be pointed at, and the editor's font and colours apply.
    ProgressEditDocument = new KyEditDocument(this);
    ProgressEditDocument->setObjectName(QStringLiteral("ProgressEditDocument"));
    ProgressEdit = new KyEditView(this);
    ProgressEdit->setObjectName(QStringLiteral("ProgressEdit"));
    ProgressEdit->setEditDocument(ProgressEditDocument);
    ProgressEdit->setWrapMode(QsciScintilla::WrapNone);
    ProgressEdit->tabKeyAllowed = false;
    ProgressEdit->setFolding(QsciScintilla::NoFoldStyle, kFoldMargin);
    ProgressEdit->setMarginWidth(kBookmarkMargin, 0);
    ProgressEdit->setMarginLineNumbers(kLineNumberMargin, true);
    // The margin is sized to the width of this sample text, which leaves room for five-digit line
    // numbers.
    ProgressEdit->setMarginWidth(kLineNumberMargin, QStringLiteral("99999"));
    KyAttachPopup(ProgressEdit, u"GenericEditPopup");

    auto *bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("BottomPanel"));
    AutoCloseCheckBox = new QCheckBox(QStringLiteral("&Automatically close this dialog when done"), bottom);
    AutoCloseCheckBox->setObjectName(QStringLiteral("AutoCloseCheckBox"));
    KeepOnTopCheckBox = new QCheckBox(QStringLiteral("&Keep window on top"), bottom);
    KeepOnTopCheckBox->setObjectName(QStringLiteral("KeepOnTopCheckBox"));
    ActivityIndicator1 = new QProgressBar(bottom);
    ActivityIndicator1->setObjectName(QStringLiteral("ActivityIndicator1"));
    ActivityIndicator1->setRange(0, 0); // busy
    ActivityIndicator1->setTextVisible(false);
    ActivityIndicator1->setMaximumWidth(80);
    ReceivedLabel = new QLabel(bottom);
    ReceivedLabel->setObjectName(QStringLiteral("ReceivedLabel"));
    CloseBtn = new QPushButton(QStringLiteral("Close"), bottom);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), bottom);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CloseBtn->setDefault(true);

    auto *checks = new QVBoxLayout();
    checks->addWidget(AutoCloseCheckBox);
    checks->addWidget(KeepOnTopCheckBox);
    auto *row = new QHBoxLayout(bottom);
    row->setContentsMargins(0, 0, 0, 0);
    row->addLayout(checks, 1);
    // The byte count sits above the buttons, so that it never squeezes the
    // check boxes' texts at the window's smallest width.
    auto *right = new QVBoxLayout();
    right->addWidget(ReceivedLabel, 0, Qt::AlignRight);
    auto *buttons = new QHBoxLayout();
    buttons->addWidget(ActivityIndicator1);
    buttons->addWidget(CloseBtn);
    buttons->addWidget(CancelBtn);
    right->addLayout(buttons);
    row->addLayout(right);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(MainLabel);
    layout->addWidget(ProgressEdit, 1);
    layout->addWidget(bottom);

    connect(CloseBtn, &QPushButton::clicked, this, [this] { CloseBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
    // The clicked signal comes only from the user. The setChecked() calls in FormShow() and
    // KyUpdate() therefore never reach the handlers and cannot write back to the settings.
    connect(AutoCloseCheckBox, &QCheckBox::clicked, this, [this] { AutoCloseCheckBoxClick(); });
    connect(KeepOnTopCheckBox, &QCheckBox::clicked, this, [this] { KeepOnTopCheckBoxClick(); });

    if (interfaceclass *i = settings()) {
        KyStuff::loadFormStuff_Prepare(i->OpenFromWebProgressFormPosition, this);
        // Placed before the first show: the window manager then puts the frame
        // where the frame was, while a move during the show would put the
        // inside there and the window would climb a title bar each time.
        m_placedBeforeShow = KyStuff::loadFormStuff(i->OpenFromWebProgressFormPosition, this, 0);
    }
}

TUpdateCheckForm::~TUpdateCheckForm() = default;

// Copies the result and the synchronous bit before dropping the pointer, so that KyDone() and
// CloseBtnClick() still decide correctly once the request is gone. A null pointer, or a request
// other than the one held, changes nothing.
void TUpdateCheckForm::detachRequest(fileinfoextraclass *request)
{
    if (m_request != request || !request) return;
    m_lastResult = request->result;
    m_lastSync = (request->state & fileinfoextraclass::STATE_SYNCHRONOUS) != 0;
    m_request = nullptr;
}

// Asks the live request while there is one and falls back to the copy taken by detachRequest().
// With no request ever set the answer is false.
bool TUpdateCheckForm::synchronous() const
{
    return m_request ? (m_request->state & fileinfoextraclass::STATE_SYNCHRONOUS) != 0 : m_lastSync;
}

void TUpdateCheckForm::addLine(const QString &text)
{
    KyEdit::addLine(ProgressEdit, text, KyEdit::ADDLINE_CARET_TO_LAST_LINE);
}

// The bar counts in thousandths, which keeps its value within int however large the body is: 512
// of 2048 bytes gives 512 * 1000 / 2048 = 250. A total of 0 is still printed as "of 0", but skips
// the bar and with it a division by zero. When more arrives than was announced, the text goes on
// counting and the bar stays as it was.
void TUpdateCheckForm::setReceived(int64_t received, int64_t total)
{
    const QLocale locale;
    QString text = QStringLiteral("Received ") + locale.toString(qlonglong(received));
    if (total >= 0) text += QStringLiteral(" of ") + locale.toString(qlonglong(total));
    ReceivedLabel->setText(text + QStringLiteral(" bytes"));
    // A known length shows how far the body is; otherwise the bar stays busy.
    if (total > 0 && received <= total) {
        ActivityIndicator1->setRange(0, 1000);
        ActivityIndicator1->setValue(int(received * 1000 / total));
    }
}

void TUpdateCheckForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example on restoring a minimized
    // window; they must not reload the position or reset the controls.
    if (!event->spontaneous()) FormShow();
}

void TUpdateCheckForm::FormShow()
{
    if (interfaceclass *i = settings(); i && !m_placedBeforeShow)
        KyStuff::loadFormStuff(i->OpenFromWebProgressFormPosition, this, 0);
    // Covers the first show only; if the same window is hidden and shown again, the stored
    // position is loaded anew.
    m_placedBeforeShow = false;
    m_keepOnTop = (flags4() & interfaceclass::Flags4Bits::KEEP_PROGRESS_ON_TOP) != 0;
    KyInitializeEdit(ProgressEdit, kSettingsOnlyRole);
    ProgressEditDocument->setReadOnly(true);
    // A request may finish before its window is shown. The button states set by KyProgressDone()
    // must then survive, or Close would stay disabled with nothing left to enable it.
    if (!m_done) {
        CancelBtn->setEnabled(true);
        CloseBtn->setEnabled(false);
        ActivityIndicator1->setVisible(true);
    }
    // Reads the request, so setRequest() has to come before the show for the check boxes to be
    // hidden in a synchronous run.
    if (synchronous()) {
        AutoCloseCheckBox->setEnabled(false);
        AutoCloseCheckBox->setVisible(false);
        KeepOnTopCheckBox->setEnabled(false);
        KeepOnTopCheckBox->setVisible(false);
    } else {
        KeepOnTopCheckBox->setChecked(m_keepOnTop);
    }
    AutoCloseCheckBox->setChecked((flags4() & interfaceclass::Flags4Bits::CLOSE_PROGRESS_WHEN_DONE) != 0);
}

// Runs its body once; a second call would append " DONE" to the label again. Disabling Cancel also
// tells closeEvent() that nothing is left to abort, and m_done turns Escape from Cancel into
// Close.
void TUpdateCheckForm::KyProgressDone()
{
    if (m_done) return;
    m_done = true;
    CancelBtn->setEnabled(false);
    CloseBtn->setEnabled(true);
    CloseBtn->setVisible(true);
    // Must follow setEnabled(true), since a disabled button cannot take the focus.
    CloseBtn->setFocus();
    MainLabel->setText(MainLabel->text() + QStringLiteral(" DONE"));
    ActivityIndicator1->setVisible(false);
}

// Decides whether the window stays. A negative result keeps it open in every case. Otherwise a
// synchronous request closes it whatever the setting says, because its check box is hidden, and an
// asynchronous one closes it only when the auto-close flag is set.
void TUpdateCheckForm::KyDone()
{
    KyProgressDone();
    const bool closeWhenDone = (flags4() & interfaceclass::Flags4Bits::CLOSE_PROGRESS_WHEN_DONE) != 0;
    const int32_t result = m_request ? m_request->result : m_lastResult;
    if (!closeWhenDone && !synchronous()) {
        applyKeepOnTop(true);
        return;
    }
    // A failed request keeps its window open so the log can be read.
    if (result < 0) {
        applyKeepOnTop(true);
        return;
    }
    // After a failed synchronous request this step is left to CloseBtnClick(), when the user has
    // read the log.
    if (synchronous()) KyEnableForms(true);
    // Has to precede close(), because SavePosition() ignores a window that is no longer visible.
    SavePosition();
    close();
}

void TUpdateCheckForm::KyUpdate()
{
    AutoCloseCheckBox->setChecked((flags4() & interfaceclass::Flags4Bits::CLOSE_PROGRESS_WHEN_DONE) != 0);
}

void TUpdateCheckForm::SavePosition()
{
    // Resize events can arrive before the window is shown; saving then would overwrite the stored
    // position with a provisional one.
    if (!isVisible()) return;
    if (interfaceclass *i = settings()) KyStuff::saveFormStuff(i->OpenFromWebProgressFormPosition, this, 0);
}

void TUpdateCheckForm::applyKeepOnTop(bool show) { setWindowOnTopStatus(this, m_keepOnTop, show); }

void TUpdateCheckForm::cancelRequest()
{
    if (m_request) m_request->openFromWebAbort_ByUser();
}

// Leaves both buttons disabled until KyProgressDone() enables Close, so the abort is asked for
// once. They are disabled before the abort, so that if it completes at once, the states set by
// KyProgressDone() stand.
void TUpdateCheckForm::CancelBtnClick()
{
    CancelBtn->setEnabled(false);
    CloseBtn->setEnabled(false);
    cancelRequest();
}

void TUpdateCheckForm::CloseBtnClick()
{
    if (synchronous()) KyEnableForms(true);
    SavePosition();
    close();
}

void TUpdateCheckForm::reject()
{
    // Escape: Cancel while the request runs, Close once it is done.
    if (!m_done) {
        // With Cancel already pressed, Escape does nothing until the request reports its end.
        if (CancelBtn->isEnabled()) CancelBtnClick();
        return;
    }
    CloseBtnClick();
}

void TUpdateCheckForm::closeEvent(QCloseEvent *event)
{
    // An enabled Cancel button means the request still runs, so closing from the title bar aborts
    // it first. On the way from KyDone() or CloseBtnClick() the button is already disabled and no
    // abort is sent.
    if (CancelBtn->isEnabled()) {
        CancelBtn->setEnabled(false);
        CloseBtn->setEnabled(false);
        cancelRequest();
    }
    // Not the dialog's own handling: that would route the close through reject().
    event->accept();
}

void TUpdateCheckForm::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // Moving the window saves nothing by itself; the new place is stored at the next resize or
    // when KyDone() or CloseBtnClick() closes it.
    SavePosition();
}

void TUpdateCheckForm::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // The auto-close flag may have changed elsewhere while another window was active, so the box
    // is refreshed on gaining activation, not on losing it.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) KyUpdate();
}

void TUpdateCheckForm::AutoCloseCheckBoxClick()
{
    if (interfaceclass *i = settings()) {
        if (AutoCloseCheckBox->isChecked())
            i->Flags4 |= interfaceclass::Flags4Bits::CLOSE_PROGRESS_WHEN_DONE;
        else
            i->Flags4 &= ~interfaceclass::Flags4Bits::CLOSE_PROGRESS_WHEN_DONE;
    }
}

// Affects this window only: Flags4 is left alone, and FormShow() takes the choice from there
// again.
void TUpdateCheckForm::KeepOnTopCheckBoxClick()
{
    m_keepOnTop = KeepOnTopCheckBox->isChecked();
    applyKeepOnTop(false);
}
