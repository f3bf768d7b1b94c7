#pragma once
// TDragDropForm: the small frameless window that stays on top and takes files
// dropped from the file manager.  It validates them, runs the default tool
// over them, or both, one file after the other, without opening them in the
// editor; its popup menu switches these actions and opens the related
// dialogs through the main window's services.
//
// The files of one drop are worked through from the event loop: the pause the
// engine may ask for between two validations is a timer, so the window stays
// responsive, and a drop that arrives while files are being processed is
// refused.  The job runner is reached through KyDropJobs and the pause through
// one seam, so tests can make a chosen file fail and record the pauses.
#include <QPoint>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;

// What the drop window asks of the job runner; each works on the run-time
// state's validation path.
class KyDropJobs {
public:
    virtual ~KyDropJobs() = default;
    // Negative when the tool or the validation failed.
    virtual int runTool(QWidget *owner, int tool) = 0;
    virtual int runValidation() = 0;
    // Whether the engine wants a pause before the next validation.
    virtual bool pauseBetweenValidations() = 0;
};

// The engine's own answers.
class KyEngineDropJobs : public KyDropJobs {
public:
    int runTool(QWidget *owner, int tool) override;
    int runValidation() override;
    bool pauseBetweenValidations() override;
};

class TDragDropForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kIconSize = 48;
    // The pause between two validations when the engine asks for one.
    static constexpr int kPauseMs = 1500;

    explicit TDragDropForm(QWidget *owner = nullptr);
    ~TDragDropForm() override;

    // Runs next after ms milliseconds (tests record instead of waiting).
    using Pauser = std::function<void(int ms, std::function<void()> next)>;
    void setPauser(Pauser pauser);
    void setJobs(std::shared_ptr<KyDropJobs> jobs);

    // Starts processing dropped local files; false when the drop is refused
    // because files are still being processed.
    bool OnDragDrop(const QStringList &paths);
    bool isProcessing() const { return m_processing; }
    // The popup menu's check marks from the settings.
    void DragPopupMenuPopup();

    QLabel *Image1 = nullptr;
    QMenu *DragDropPopupMenu = nullptr;
    QAction *RevalidateLastDocument = nullptr, *HideWindow = nullptr, *UseSelectedTool = nullptr,
            *UseValidator = nullptr, *DragDropOptions = nullptr, *ValidatorEngineOptions = nullptr,
            *ConfigurationEditor = nullptr, *BatchWizard = nullptr;

signals:
    // The files of a drop are done (or the drop was turned down).
    void dropFinished();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenu();
    void processNext();
    // A failed file: the last one's error box, or the others' question;
    // false when the user ends the loop.
    bool reportFailure(const QString &start, const QString &path, const char16_t *caption, const char16_t *instruction);
    void finish();

    std::shared_ptr<KyDropJobs> m_jobs;
    Pauser m_pauser;
    QStringList m_paths;
    int m_next = 0;
    bool m_processing = false;
    bool m_useTool = false, m_useValidator = false;
    // A left-button drag in progress and where the mouse was last.
    bool m_dragging = false;
    QPoint m_dragFrom;
};
