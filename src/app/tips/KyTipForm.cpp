#include "app/tips/KyTipForm.h"

#include <cstdint>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <Qsci/qsciscintilla.h>

#include "app/edit/KyEdit.h"
#include "app/edit/KyMemo.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/settings/KyFormPlacement.h"
#include "base/text/FileStore.h"

TKyTipForm *gTipForm = nullptr;

namespace {

// The picture at the left: the word "TIPS" turned on its side and the
// desktop theme's information icon, painted so that no image file is needed.
class TipPicture : public QWidget {
public:
    explicit TipPicture(QWidget *parent) : QWidget(parent) { setFixedWidth(64); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Window).darker(108));
        QIcon icon = QIcon::fromTheme(QStringLiteral("dialog-information"));
        if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_MessageBoxInformation);
        icon.paint(&p, QRect((width() - 40) / 2, 12, 40, 40));
        QFont f = font();
        f.setPointSize(28);
        f.setBold(true);
        p.setFont(f);
        p.setPen(palette().color(QPalette::Highlight));
        p.translate(width() / 2 + 14, height() - 12);
        p.rotate(-90);
        p.drawText(0, 0, QStringLiteral("TIPS"));
    }
};

interfaceclass *settings() { return prg ? prg->iface : nullptr; }

} // namespace

TKyTipForm::TKyTipForm(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("TKyTipForm"));
    setWindowTitle(QStringLiteral("Quorvale: Tip"));
    // Above its owner (the main window) as a dialog of it, not above every
    // window: a box or dialog opened after the tip comes over it.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    if (prg) prg->KyInitializeForm(this);
    setMinimumSize(500, 200);
    resize(534, 286);

    auto *picture = new TipPicture(this);
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::Box);
    Panel1->setLineWidth(1);
    TipTextBox = new KyMemo(Panel1);
    TipTextBox->setObjectName(QStringLiteral("TipTextBox"));
    TipTextBox->setReadOnly(true);
    TipTextBox->setFrameShape(QFrame::NoFrame);
    TipTextBox->installEventFilter(this);
    auto *panelLayout = new QVBoxLayout(Panel1);
    panelLayout->setContentsMargins(1, 1, 1, 1);
    panelLayout->addWidget(TipTextBox);
    setPanelBorder(false);

    NotAgainCheckBox = new QCheckBox(QStringLiteral("&Do not show this again"), this);
    NotAgainCheckBox->setObjectName(QStringLiteral("NotAgainCheckBox"));
    PreviousTipButton = new QPushButton(QStringLiteral("&Previous Tip"), this);
    PreviousTipButton->setObjectName(QStringLiteral("PreviousTipButton"));
    PreviousTipButton->setAutoDefault(false);
    NextTipButton = new QPushButton(QStringLiteral("&Next Tip"), this);
    NextTipButton->setObjectName(QStringLiteral("NextTipButton"));
    NextTipButton->setAutoDefault(false);
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(NotAgainCheckBox);
    buttons->addStretch();
    buttons->addWidget(PreviousTipButton);
    buttons->addWidget(NextTipButton);
    buttons->addWidget(OKBtn);
    auto *right = new QVBoxLayout;
    right->addWidget(Panel1, 1);
    right->addLayout(buttons);
    auto *top = new QHBoxLayout(this);
    top->addWidget(picture);
    top->addLayout(right, 1);

    connect(NextTipButton, &QPushButton::clicked, this, [this] { showTip_Next(); });
    connect(PreviousTipButton, &QPushButton::clicked, this, [this] { showTip_Previous(); });
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    // Placed before its first show: the window manager then puts the frame
    // where the frame was, while a move during the show would put the inside
    // there and the window would climb a title bar each run.
    if (interfaceclass *s = settings()) m_placedBeforeShow = KyStuff::loadFormStuff(s->TipFormPosition, this, 0);
    // Escape typed into a document while the tip is up closes the tip.
    qApp->installEventFilter(this);
}

// Saving happens on close; the flag word and the settings belong to others, who
// may already be gone when a parent deletes a tip that was never closed.
TKyTipForm::~TKyTipForm()
{
    if (gTipForm == this) gTipForm = nullptr;
    // A tip still shown at exit keeps its place and choices: the exit
    // deletes it before the settings are written.  Its flag word is written
    // only when it is one of the settings' own words: another owner may be
    // gone by now.
    if (interfaceclass *s = settings()) {
        const auto at = reinterpret_cast<std::uintptr_t>(flagWord);
        const auto from = reinterpret_cast<std::uintptr_t>(s);
        save(at >= from && at < from + sizeof(*s));
    }
}

void TKyTipForm::Initialize()
{
    if (tipList) {
        tipCount = 0;
        while (tipCount < int64_t(tipList->size()) && !(*tipList)[size_t(tipCount)].isEmpty())
            ++tipCount;
        if (currentIndex >= tipCount) currentIndex = tipCount - 1;
        // Each start shows the tip after the one shown last.
        currentIndex = (currentIndex + 1 >= tipCount || currentIndex < -1) ? 0 : currentIndex + 1;
        showTip_Current();
        PreviousTipButton->show();
        NextTipButton->show();
        NotAgainCheckBox->setText(QStringLiteral("&Show tips at startup"));
        NotAgainCheckBox->setChecked(showAtStartup != 0);
    } else {
        PreviousTipButton->hide();
        NextTipButton->hide();
        NotAgainCheckBox->setText(QStringLiteral("&Do not show this again"));
        NotAgainCheckBox->setChecked(false);
    }
    if (ownerForm) KyStuff::centerOnOwner(this);
}

void TKyTipForm::load(const char16_t *text) { load(text ? QString::fromUtf16(text) : QString()); }

void TKyTipForm::load(const QString &text)
{
    FileStore lines;
    const std::u16string u = text.toStdU16String();
    lines.loadString(StrStore(u.c_str()));
    KyEdit::set(TipTextBox, lines);
    KyEdit::setCursor(TipTextBox, 0, 0, 0);
    TipTextBox->ensureCursorVisible();
}

void TKyTipForm::showTip_Current()
{
    if (!tipList || currentIndex < 0 || currentIndex >= tipCount) return;
    load((*tipList)[size_t(currentIndex)]);
    setWindowTitle(QStringLiteral("Tip #%1 of %2").arg(currentIndex + 1).arg(tipCount));
}

void TKyTipForm::showTip_Next()
{
    if (!tipList || tipCount <= 0) return;
    currentIndex = currentIndex + 1 >= tipCount ? 0 : currentIndex + 1;
    showTip_Current();
}

void TKyTipForm::showTip_Previous()
{
    if (!tipList || tipCount <= 0) return;
    currentIndex = currentIndex - 1 < 0 ? tipCount - 1 : currentIndex - 1;
    showTip_Current();
}

void TKyTipForm::save(bool withFlagWord)
{
    if (!tipList && flagWord && withFlagWord) {
        if (NotAgainCheckBox->isChecked())
            *flagWord &= ~tipBit;
        else
            *flagWord |= tipBit;
    }
    interfaceclass *s = settings();
    if (!s) return;
    KyStuff::saveFormStuff(s->TipFormPosition, this, 0);
    if (tipList) {
        showAtStartup = NotAgainCheckBox->isChecked() ? 1 : 0;
        s->TipCurrentIndex = int32_t(currentIndex);
        if (showAtStartup)
            s->TipFlags |= interfaceclass::TipFlagsBits::SHOW_AT_STARTUP;
        else
            s->TipFlags &= ~interfaceclass::TipFlagsBits::SHOW_AT_STARTUP;
    }
}

void TKyTipForm::showEvent(QShowEvent *event)
{
    if (interfaceclass *s = settings(); s && !m_placedBeforeShow) KyStuff::loadFormStuff(s->TipFormPosition, this, 0);
    m_placedBeforeShow = false;
    if (ownerForm) KyStuff::centerOnOwner(this);
    QFont f = TipTextBox->font();
    f.setPointSize(kTipFontSize);
    TipTextBox->setFont(f);
    QDialog::showEvent(event);
}

void TKyTipForm::closeEvent(QCloseEvent *event)
{
    save();
    QDialog::closeEvent(event);
}

void TKyTipForm::done(int result)
{
    save();
    QDialog::done(result);
}

bool TKyTipForm::closesOnEscapeIn(QObject *watched, QEvent *event) const
{
    if (event->type() != QEvent::KeyPress || !isVisible() || isActiveWindow()) return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier) return false;
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) return false;
    // Only where Escape has no work of its own: a document view with no
    // completion list or call tip open.
    const auto *editor = qobject_cast<const QsciScintilla *>(watched);
    return editor && editor->hasFocus() && !editor->isListActive() && !editor->isCallTipActive();
}

bool TKyTipForm::eventFilter(QObject *watched, QEvent *event)
{
    if (closesOnEscapeIn(watched, event)) {
        close();
        return true;
    }
    if (watched == TipTextBox) {
        if (event->type() == QEvent::FocusIn) setPanelBorder(true);
        if (event->type() == QEvent::FocusOut) setPanelBorder(false);
    }
    return QDialog::eventFilter(watched, event);
}

void TKyTipForm::setPanelBorder(bool highlighted)
{
    QPalette pal = Panel1->palette();
    const QColor c = highlighted ? palette().color(QPalette::Highlight) : palette().color(QPalette::Mid);
    pal.setColor(QPalette::WindowText, c);
    Panel1->setPalette(pal);
}
