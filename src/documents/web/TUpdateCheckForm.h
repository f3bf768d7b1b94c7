#pragma once
// The progress window of one web request: its progress lines as they come,
// a Cancel button while it runs, and Close once it is done.  It closes itself
// after a success when the user wishes; a failed request keeps it open so the
// log can be read.  The window is freed when it closes; the request holds it
// through a guarded pointer and is told when it goes, so neither side ever
// uses the other after it is gone.
#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class KyEditDocument;
class KyEditView;
class QProgressBar;
class QPushButton;
class fileinfoextraclass;

class TUpdateCheckForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMinWidth = 500, kMinHeight = 250;

    explicit TUpdateCheckForm(QWidget *owner);
    ~TUpdateCheckForm() override;

    void setRequest(fileinfoextraclass *request) { m_request = request; }
    fileinfoextraclass *request() const { return m_request; }
    // The request is going away: the window forgets it.
    void detachRequest(fileinfoextraclass *request);

    void addLine(const QString &text);
    // The body bytes received so far, of total (-1: not announced).
    void setReceived(int64_t received, int64_t total);
    void KyProgressDone();
    void KyDone();
    void KyUpdate();
    void SavePosition();
    bool isDone() const { return m_done; }

    QLabel *MainLabel;
    KyEditView *ProgressEdit;
    KyEditDocument *ProgressEditDocument;
    QCheckBox *AutoCloseCheckBox;
    QCheckBox *KeepOnTopCheckBox;
    QPushButton *CloseBtn;
    QPushButton *CancelBtn;
    QProgressBar *ActivityIndicator1;
    QLabel *ReceivedLabel;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void reject() override;

private:
    void FormShow();
    void CancelBtnClick();
    void CloseBtnClick();
    void AutoCloseCheckBoxClick();
    void KeepOnTopCheckBoxClick();
    void applyKeepOnTop(bool show);
    void cancelRequest();
    bool synchronous() const;

    fileinfoextraclass *m_request = nullptr;
    // What the request said last, kept when it goes before the window.
    int32_t m_lastResult = 0;
    bool m_lastSync = false;
    bool m_done = false;
    bool m_keepOnTop = false;
    bool m_placedBeforeShow = false;
};
