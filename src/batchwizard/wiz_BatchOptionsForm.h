#pragma once
// TWizOptForm: the modal dialog that edits the batch checker's global options
// (BatchWizClass).  It works on a copy: each showing copies the global object
// into `options`, check boxes change the copy as they are clicked, and OK
// stores the fields into the copy (numbers clamped, unreadable numbers left
// alone) and assigns the copy back.  Cancel leaves the global object as it was.
//
// Pages are chosen only through the tree on the left; the page control shows
// no tabs.  The batch window makes one instance, owned by it, and keeps it.
#include <QDialog>

#include <cstdint>
#include <vector>

#include "app/BatchWizClass.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QButtonGroup;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

class TWizOptForm : public QDialog {
    Q_OBJECT
public:
    // --- openMode ------------------------------------------------------------------
    static constexpr uint32_t OPEN_TOOL_PAGE = 0x1;   // "Tool to Use", focus on the tool box
    static constexpr uint32_t OPEN_LIMITS_PAGE = 0x2; // "Limits" (the first showing)
    // Above this many targets the user is warned about resources.
    static constexpr int64_t kManyTargets = 5000;
    static constexpr int32_t kMaxHTTPRequests = 100;
    static constexpr int32_t kMaxURLTimeout = 1000;        // seconds
    static constexpr int32_t kMaxPreRequestWait = 1000000; // milliseconds
    static constexpr int32_t kNegativeSourceSpread = 10;   // what a negative source spread becomes

    // global: the options edited (null: the program's own).
    explicit TWizOptForm(QWidget *owner, BatchWizClass *global = nullptr);
    ~TWizOptForm() override;

    // Stores the fields into `options`, then `options` into the global object.
    void saveOptions();
    void OKBtnClick();
    void CancelBtnClick();
    // The page shown for a tree node caption (the blank page for unknown ones).
    QWidget *pageForNode(const QString &caption) const;

    BatchWizClass options;
    uint32_t openMode = OPEN_LIMITS_PAGE;

    // --- the form's controls (their names are their objectNames) --------------------
    QTreeWidget *WizardOptionsTreeView;
    QLabel *BWOTopLabel;
    QTabWidget *WizardOptionsPageControl;
    QWidget *LimitsSheet, *MiscellaneousSheet, *BlankSheet, *ReportingFileOptionsSheet, *ReportingLinksSheet,
        *ReportFormatSheet, *IncludeReportsSheet, *ToolSheet, *JobDoneSheet, *JobRunningSheet;
    QPushButton *ValidatorEngineOptionsBtn, *OKBtn, *CancelBtn, *HelpBtn;
    // Limits
    QLineEdit *DefaultLinkFollowExtensionsEdit, *MaximumTargetsEdit, *MaximumHTTPRequests, *URLTimeout, *PreRequestWait;
    // Miscellaneous
    QCheckBox *AutoSetIFlagCheckBox, *AutoFollowLinksCheckbox, *AutoAutoSizeCheckBox, *DCOpenInEditorCheckBox;
    // Tool to Use
    QComboBox *ToolComboBox, *ToolSubtypeComboBox;
    QLabel *ToolToUseLabel;
    QCheckBox *EnableLinkCheckingCheckBox;
    // File Options
    QLineEdit *HTMLReportFilenameEdit, *HTMLReportCSSFilenameEdit, *HTMLReportFooterFilenameEdit;
    QPushButton *HTMLReportFilenameBrowseBtn, *HTMLReportCSSFilenameBrowseBtn, *HTMLReportFooterFilenameBrowseBtn;
    QCheckBox *AutoDeleteReportFiles;
    // Link Report
    QCheckBox *MasterLinkReportCheckBox, *AlwaysGenerateLinkReportCheckBox, *ActuallyLinkCheckBox,
        *IncludeFailedLinksCheckBox, *IncludeWarningLinksCheckBox, *IncludeNotCheckedLinksCheckBox,
        *IncludePassedLinksCheckBox, *IncludeOrderColumnCheckBox, *IncludeLineCharColumnCheckBox,
        *IncludeBytesColumnCheckBox, *IncludeResponseTimeColumnCheckBox, *IncludeContentTypeColumnCheckBox;
    // Report Format
    QCheckBox *IncludeErrorsCheckBox, *IncludeWarningsCheckBox, *IncludeMessagesCheckBox, *MultipleHTMLPageReport,
        *AppendMSGID, *CombineMessagesCheckBox;
    QLineEdit *SourceSpreadEdit, *NavSpreadEdit, *ReportsPerPageEdit;
    QLabel *NavSpreadLabel, *ReportsPerPageLabel;
    // Include Reports
    QCheckBox *IncludeGrandTotalReportCheckBox, *IncludeSummaryCheckBox, *IncludeNoErrorsWarningsDocsInSummaryCheckBox,
        *OnlyErrorOrWarningResultsCheckBox, *IncludeByMsgCheckBox, *IncludeDupMetaDescsCheckBox,
        *IncludeDupPageTitlesCheckBox, *IncludeImpMessagesCheckBox;
    // When Done
    QCheckBox *AutoDeselectCheckBox, *AutoOpenHTMLReportCheckBox;
    // When Running
    QWidget *VerbosityRadioGroup;
    QButtonGroup *verbosityButtons;
    QCheckBox *PrependTimestampCheckBox, *RedirectedLinkErrorMessageCheckbox, *CheckMemoryCheckBox,
        *ShowProgressCheckBox;

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct FlagBox {
        QCheckBox *box;
        bool inFlags2; // else Flags40
        uint32_t bit;
    };

    void buildPages();
    QCheckBox *flagBox(QWidget *page, const char *name, const QString &caption, bool inFlags2, uint32_t bit);
    void FormShow();
    void fillToolBoxes();
    void ToolComboBoxChange();
    void WizardOptionsTreeViewChange();
    void MultipleHTMLPageReportClick();
    void enableMultiPageFields();
    void VerbosityRadioGroupChanging(int index);
    void browse(QLineEdit *edit, unsigned selector, const QString &filter, const QString &title,
                const QString &extension);
    void HelpBtnClick();
    void saveNumbers();
    void saveTargetLimit();
    QTreeWidgetItem *nodeByCaption(const QString &caption) const;

    BatchWizClass *m_global;
    std::vector<FlagBox> m_flagBoxes;
};
