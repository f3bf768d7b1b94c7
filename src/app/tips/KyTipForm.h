#pragma once
// The tips window: either the rotating list of start-up tips (Previous and
// Next, "Show tips at startup") or one one-time tip about a feature the user
// has just met, with "Do not show this again" clearing the tip's bit in its
// flag word.  At most one tips window exists at a time (gTipForm); showing any
// tip replaces the one on screen.  UI thread only.
#include <QDialog>

#include <cstdint>
#include <vector>

class KyMemo;
class QCheckBox;
class QFrame;
class QPushButton;

class TKyTipForm : public QDialog {
    Q_OBJECT
public:
    // The text box's font size in points.
    static constexpr int kTipFontSize = 11;

    explicit TKyTipForm(QWidget *owner);
    ~TKyTipForm() override;

    // List mode: the start-up tips (null for a single tip).
    const std::vector<QString> *tipList = nullptr;
    int64_t currentIndex = 0;
    int64_t tipCount = 0;
    uint8_t showAtStartup = 1;
    QWidget *ownerForm = nullptr;
    // Single mode: the flag word and the bit of this tip.
    uint32_t *flagWord = nullptr;
    uint32_t tipBit = 0;

    bool isSingle() const { return tipList == nullptr; }
    void Initialize();
    void load(const char16_t *text);
    void load(const QString &text);
    void showTip_Current();
    void showTip_Next();
    void showTip_Previous();
    // withFlagWord: also write the one-time tip's flag word (its owner is alive).
    void save(bool withFlagWord = true);

    KyMemo *TipTextBox = nullptr;
    QFrame *Panel1 = nullptr;
    QCheckBox *NotAgainCheckBox = nullptr;
    QPushButton *PreviousTipButton = nullptr;
    QPushButton *NextTipButton = nullptr;
    QPushButton *OKBtn = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void done(int result) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // True for Escape typed into a document view while this tip is up
    // without the keyboard: it closes the tip instead.
    bool closesOnEscapeIn(QObject *watched, QEvent *event) const;
    void setPanelBorder(bool highlighted);
    bool m_placedBeforeShow = false;
};

// The tips window on screen, or null.
extern TKyTipForm *gTipForm;
