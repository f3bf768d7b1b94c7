/*
 * Turns a message description into a window and the user's choice into an answer, in two ways. The
 * task dialog builds its rows from top to bottom in the constructor, closes through done() with
 * the pressed button's id, and answer() reads that id, the check box and the input once exec() has
 * returned. The plain box keeps a map from button pointers to ids instead and fills in only the
 * id. In both, an end without a known button counts as IDCANCEL.
 */
#include "app/dialogs/KyTaskDialogWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCommandLinkButton>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Width that keeps the whole caption readable in the title bar (the window
// manager elides a caption wider than the window): its text, the frame's
// buttons and margins, at most most of the screen.
int captionRoom(const QWidget *w, const QString &caption)
{
    constexpr int kTitleBarExtra = 160;
    // Measured in bold because title bars often are; bold text is normally the wider, so the
    // estimate errs on the roomy side.
    QFont title = w->font();
    title.setBold(true);
    int room = QFontMetrics(title).horizontalAdvance(caption) + kTitleBarExtra;
    // On a screen 1920 wide the limit is 1536: a caption of 300 gives 460 and stays, one of 2000
    // gives 2160 and is cut to 1536.
    if (const QScreen *screen = w->screen()) room = std::min(room, screen->availableGeometry().width() * 4 / 5);
    return room;
}

// None would also land on the information picture, so callers test for None before they ask for an
// icon.
QStyle::StandardPixmap pixmapFor(KyMessageDescription::Icon icon)
{
    switch (icon) {
    case KyMessageDescription::Icon::Error: return QStyle::SP_MessageBoxCritical;
    case KyMessageDescription::Icon::Question: return QStyle::SP_MessageBoxQuestion;
    case KyMessageDescription::Icon::Warning: return QStyle::SP_MessageBoxWarning;
    default: return QStyle::SP_MessageBoxInformation;
    }
}

QLabel *iconLabel(QWidget *parent, KyMessageDescription::Icon icon, int size)
{
    auto *l = new QLabel(parent);
    l->setPixmap(parent->style()->standardIcon(pixmapFor(icon)).pixmap(size, size));
    l->setAlignment(Qt::AlignTop);
    return l;
}

} // namespace

// The description is copied into m_box first, because the helpers called from here and the later
// slots read it there, when the caller's object may be gone.
KyTaskDialogWidget::KyTaskDialogWidget(const KyMessageDescription &box, QWidget *owner) : QDialog(owner), m_box(box)
{
    setObjectName(QStringLiteral("KyTaskDialog"));
    setWindowTitle(box.caption);
    if (box.topmost) setWindowFlag(Qt::WindowStaysOnTopHint);
    // Goes together with reject(), which ignores Escape under the same condition; with only one of
    // the two the box could still be dismissed.
    if (!box.allowCancel) setWindowFlag(Qt::WindowCloseButtonHint, false);
    // Created with the dialog as parent, it becomes layout(), which addInput() and addButtons()
    // fetch and cast to QVBoxLayout. It must therefore exist before they run and stay of this
    // type.
    auto *outer = new QVBoxLayout(this);
    // The box is exactly as big as its content, wrapped texts at the width
    // it has, also when the details open or close; and a box the user cannot
    // resize gets no resize handle from the window manager, which would be
    // an empty strip under the buttons.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    // The caption's room as the box's least width (an empty item takes no spacing).
    outer->addItem(new QSpacerItem(captionRoom(this, box.caption), 0, QSizePolicy::Fixed, QSizePolicy::Fixed));
    auto *top = new QHBoxLayout;
    if (box.icon != KyMessageDescription::Icon::None) top->addWidget(iconLabel(this, box.icon, 32));
    auto *texts = new QVBoxLayout;
    QLabel *instruction = makeText(box.instruction, "instruction");
    QFont f = instruction->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.2);
    instruction->setFont(f);
    texts->addWidget(instruction);
    if (!box.text.isEmpty()) texts->addWidget(makeText(box.text, "content"));
    if (box.marquee) {
        auto *bar = new QProgressBar(this);
        // An empty range makes Qt draw a busy bar without a percentage.
        bar->setRange(0, 0);
        texts->addWidget(bar);
    }
    top->addLayout(texts, 1);
    outer->addLayout(top);
    addInput();
    if (!box.details.isEmpty()) {
        auto *toggle = new QToolButton(this);
        toggle->setObjectName(QStringLiteral("detailsToggle"));
        toggle->setCheckable(true);
        toggle->setText(box.moreText);
        QLabel *details = makeText(box.details, "details");
        details->hide();
        // The button names what the next press does: moreText while the details are closed,
        // lessText while they are open. The fixed size constraint then fits the window to the new
        // content.
        connect(toggle, &QToolButton::toggled, this, [this, toggle, details](bool on) {
            toggle->setText(on ? m_box.lessText : m_box.moreText);
            details->setVisible(on);
        });
        outer->addWidget(toggle, 0, Qt::AlignLeft);
        outer->addWidget(details);
    }
    if (!box.verifyText.isEmpty()) {
        m_verify = new QCheckBox(box.verifyText, this);
        m_verify->setObjectName(QStringLiteral("verify"));
        m_verify->setChecked(box.verifyChecked);
        outer->addWidget(m_verify);
    }
    addButtons();
    if (!box.footer.isEmpty()) {
        auto *footer = new QHBoxLayout;
        if (box.footerIcon != KyMessageDescription::Icon::None) footer->addWidget(iconLabel(this, box.footerIcon, 16));
        footer->addWidget(makeText(box.footer, "footer"), 1);
        outer->addLayout(footer);
    }
}

// Makes a label for the instruction, content, details or footer; the name is the object name by
// which it can be found. The text goes through richText() before the label shows it as rich text,
// and it can be selected with the mouse whether or not links are on.
QLabel *KyTaskDialogWidget::makeText(const QString &text, const char *name)
{
    auto *l = new QLabel(this);
    l->setObjectName(QLatin1String(name));
    l->setWordWrap(true);
    l->setTextFormat(Qt::RichText);
    l->setText(KyMessageService::richText(text, m_box.links));
    l->setTextInteractionFlags(m_box.links ? Qt::TextBrowserInteraction : Qt::TextSelectableByMouse);
    // Keeps the label from opening links itself, so that each click arrives at openLink() and its
    // check.
    l->setOpenExternalLinks(false);
    connect(l, &QLabel::linkActivated, this, &KyTaskDialogWidget::openLink);
    return l;
}

void KyTaskDialogWidget::openLink(const QString &link)
{
    if (KyMessageService::isOpenableLink(link)) QDesktopServices::openUrl(QUrl(link));
}

void KyTaskDialogWidget::addInput()
{
    auto *lay = static_cast<QVBoxLayout *>(layout());
    // At most one field is made, and its pointer tells answer() where to read. Type 6, INPUT_NONE
    // in KyTDInfo, and unlisted numbers make none.
    switch (m_box.inputType) {
    case 0:
    case 8:
        m_line = new QLineEdit(m_box.inputText, this);
        if (m_box.inputType == 8) m_line->setEchoMode(QLineEdit::Password);
        m_line->setObjectName(QStringLiteral("input"));
        lay->addWidget(m_line);
        break;
    case 1:
        m_memo = new QPlainTextEdit(m_box.inputText, this);
        m_memo->setObjectName(QStringLiteral("input"));
        lay->addWidget(m_memo);
        break;
    case 2:
    case 3:
    case 5:
        m_combo = new QComboBox(this);
        m_combo->setEditable(m_box.inputType != 3);
        m_combo->setObjectName(QStringLiteral("input"));
        m_combo->setCurrentText(m_box.inputText);
        lay->addWidget(m_combo);
        break;
    case 4:
    case 7:
        // The casts give both branches one type; date and time editors share the base class that
        // answer() reads through.
        m_dateTime = m_box.inputType == 4 ? static_cast<QDateTimeEdit *>(new QDateEdit(this))
                                          : static_cast<QDateTimeEdit *>(new QTimeEdit(this));
        m_dateTime->setObjectName(QStringLiteral("input"));
        lay->addWidget(m_dateTime);
        break;
    default: break;
    }
}

void KyTaskDialogWidget::addButtons()
{
    auto *lay = static_cast<QVBoxLayout *>(layout());
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    // Return answers the default button: the one asked for, else the first.
    int defaultId = m_box.buttons.empty() ? -1 : m_box.buttons.front().id;
    // With IDYES and IDNO, a defaultButton of IDNO makes No the default; a value that matches
    // neither leaves Yes, the first.
    for (const KyMessageDescription::Button &b : m_box.buttons)
        if (b.id == m_box.defaultButton) defaultId = b.id;
    for (const KyMessageDescription::Button &b : m_box.buttons) {
        QPushButton *button;
        // Only custom ids become command links. They go straight into the outer layout, while OK,
        // Cancel and the like gather in the row, which is added last and so sits below them.
        const bool link = m_box.commandLinks && b.id >= IDCUSTOMBUTTON;
        if (link) {
            button = new QCommandLinkButton(b.caption, this);
            lay->addWidget(button);
        } else {
            button = new QPushButton(b.caption, this);
            row->addWidget(button);
        }
        // In a dialog Qt makes push buttons auto-default, and a focused one would then take over
        // Return from the chosen default.
        button->setAutoDefault(false);
        button->setDefault(b.id == defaultId);
        button->setObjectName(QStringLiteral("button%1").arg(b.id));
        const int id = b.id;
        connect(button, &QAbstractButton::clicked, this, [this, id] { done(id); });
        if (b.id == defaultId) button->setFocus();
    }
    lay->addLayout(row);
}

// QDialog comes here for Escape and for the close button; doing nothing keeps the box open. The
// base version would end with result 0 rather than IDCANCEL.
void KyTaskDialogWidget::reject()
{
    if (m_box.allowCancel) done(IDCANCEL);
}

KyMessageAnswer KyTaskDialogWidget::answer() const
{
    KyMessageAnswer a;
    // Button ids are positive and result() starts at 0, so a dialog that ended without done(id)
    // reads as cancelled.
    a.id = result() > 0 ? result() : int(IDCANCEL);
    // With no check box the state from the description goes back unchanged, as the input text does
    // when there is no field.
    a.verifyChecked = m_verify ? m_verify->isChecked() : m_box.verifyChecked;
    if (m_line)
        a.inputText = m_line->text();
    else if (m_memo)
        a.inputText = m_memo->toPlainText();
    else if (m_combo)
        a.inputText = m_combo->currentText();
    else if (m_dateTime)
        a.inputText = m_dateTime->text();
    else
        a.inputText = m_box.inputText;
    return a;
}

KyMessageAnswer KyTaskDialogWidget::run(const KyMessageDescription &box, QWidget *owner)
{
    KyTaskDialogWidget dialog(box, owner);
    dialog.exec();
    return dialog.answer();
}

namespace KyPlainMessageBox {

KyMessageAnswer run(const KyMessageDescription &box, QWidget *owner)
{
    QMessageBox mb(owner);
    mb.setWindowTitle(box.caption);
    // Characters such as < and & appear as typed, unlike in the task dialog's rich text.
    mb.setTextFormat(Qt::PlainText);
    mb.setText(box.text);
    switch (box.icon) {
    case KyMessageDescription::Icon::Error: mb.setIcon(QMessageBox::Critical); break;
    case KyMessageDescription::Icon::Question: mb.setIcon(QMessageBox::Question); break;
    case KyMessageDescription::Icon::Warning: mb.setIcon(QMessageBox::Warning); break;
    case KyMessageDescription::Icon::Information: mb.setIcon(QMessageBox::Information); break;
    default: break;
    }
    if (box.topmost) mb.setWindowFlag(Qt::WindowStaysOnTopHint);
    // clickedButton() gives back a pointer, not our id, so the pairs are kept here until the box
    // closes.
    std::map<QAbstractButton *, int> ids;
    QAbstractButton *escape = nullptr;
    for (const KyMessageDescription::Button &b : box.buttons) {
        QPushButton *button = mb.addButton(b.caption,
                                           b.id == IDCANCEL ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
        ids[button] = b.id;
        // Escape answers Cancel, or the only button there is: a box with just OK returns IDOK.
        // With Yes and No alone there is no escape button, and Qt then ignores the key.
        if (b.id == IDCANCEL || box.buttons.size() == 1) escape = button;
        if (b.id == box.defaultButton) mb.setDefaultButton(button);
    }
    if (escape) mb.setEscapeButton(escape);
    // The box sizes itself from its text; a spacer row keeps the caption whole.
    if (auto *grid = qobject_cast<QGridLayout *>(mb.layout()))
        grid->addItem(new QSpacerItem(captionRoom(&mb, box.caption), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    mb.exec();
    KyMessageAnswer a;
    const auto it = ids.find(mb.clickedButton());
    a.id = it != ids.end() ? it->second : int(IDCANCEL);
    return a;
}

} // namespace KyPlainMessageBox
