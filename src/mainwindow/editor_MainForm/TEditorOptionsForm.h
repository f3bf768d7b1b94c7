#pragma once
// TEditorOptionsForm: the modal Editor Options dialog.  A fixed tree of pages
// on the left, the chosen page on the right.  Every show starts from fresh
// copies of the editor settings and of the interface flag words; the controls
// change only the copies, and OK alone writes them back into the program's
// settings (the caller then saves and refreshes).  Cancel changes nothing
// except live spelling, which the spelling page switches at once and Cancel
// puts back as it was.  Two pages are built on their first visit and kept for
// the dialog's life: the File Types list (its row edits change the scheme
// table at once, whichever button closes the dialog) and the Fonts and Colors
// sample view.  The main window makes one dialog and keeps it.  UI thread only.
#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

#include "app/prgconfigclass.h"

class KyEditView;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QColor;
class QComboBox;
class QFont;
class QFontComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class parserclass;

class TEditorOptionsForm : public QDialog {
    Q_OBJECT
public:
    // The flag word a check box works on: the editor settings' Flags40
    // ("Options") or one of the interface words.
    enum class Word { Options40, Flags40, Flags2V45, Flags3, Flags4, Flags5, TipFlags };
    // One check box of the dialog: its form name, caption, word and bit.
    struct CheckBoxDef {
        const char *name;
        const char *caption;
        Word word;
        uint32_t bit;
        const char *page; // objectName of the page it stands on
    };
    static const CheckBoxDef *checkBoxes(size_t *count);

    // One tree node: its caption, parent caption (null at the top), page and help topic.
    struct NodeDef {
        const char *caption;
        const char *parent;
        const char *page;
        const char *topic;
    };
    static const NodeDef *nodes(size_t *count);
    static constexpr const char *kFileAssociationsNode = "File Associations";
    static constexpr const char *kFileTypesNode = "File Types";
    static constexpr const char *kResultsWindowNode = "Results Window";
    static constexpr const char *kWebBrowserNode = "Web Browser";
    static constexpr const char *kDesktopNode = "Desktop Integration";
    static constexpr const char *kDefaultTopic = "editor_options.htm";

    // Page to open at the next show.
    static constexpr int OPEN_NONE = 0, OPEN_FILE_TYPES = 1, OPEN_RESULTS_WINDOW = 2, OPEN_USED = -1;
    // Page-ready bits.
    static constexpr uint32_t READY_FILE_TYPES = 0x1, READY_FONTS_AND_COLORS = 0x2, READY_RESULTS_FONTS = 0x4;

    // The number boxes' limits.
    static constexpr int32_t kMinMultilineTabsDocs = 5;    // below 6 becomes 5
    static constexpr uint32_t kMinLineLengthToParse = 256; // below 256 becomes 256
    static constexpr int32_t kMinRightMargin = 2;          // smaller margins are not taken

    // Bits of other words the dialog reads.
    static constexpr uint32_t TIP_FONT_COLOR = 0x80000; // TipFlags
    // The sample view's line colours, as 0x00BBGGRR.
    static constexpr uint32_t kErrorLineBg = 0x000080, kWarningLineBg = 0x00FFFF, kMessageLineBg = 0x800000;

    explicit TEditorOptionsForm(QWidget *owner = nullptr);
    ~TEditorOptionsForm() override;

    // --- the seams of the font and colour dialogs (null: the Qt dialogs run) ---
    // Each gets the current value and returns true after changing it.
    std::function<bool(QFont &font)> chooseFont;
    std::function<bool(QColor &color)> chooseColor;
    std::function<bool(QString &folder)> chooseFolder;
    // The spell checker's live-spelling switch as the main window gives it;
    // without it the program's Flags3 live-spelling bit stands for it.
    std::function<bool()> liveSpellingState;
    std::function<void(bool on)> setLiveSpellingState;

    // --- operations -------------------------------------------------------------
    void FormShow();
    void saveOptions();
    void OKBtnClick();
    void CancelBtnClick();
    void FormHide();
    void EditorOptionsTreeViewChange(QTreeWidgetItem *node);
    void EditorOptionsPageControlChange();
    void HelpBtnClick();
    void updateFontLabels();
    void EditRowBtnClick();
    void IEMakeSourceViewerBtnClick();
    void IERestoreSourceViewerBtnClick();
    void FARemoveBtnClick();
    void FAAddBtnClick() {}
    void VEOButtonClick();
    void MoreLinkCheckingOptionsBtnClick();
    void MoreSpellingOptionsButtonClick();
    void VEOSpellingOptionsButtonClick();
    void LiveSpellingCheckBoxClick();
    // Sets the spell checker's live-spelling bit at once.
    void setLiveSpellingOption(bool on);
    void updateLiveSpellingOption();
    void AutoUpdateFolderBtnClick();
    void updateGrayedStuff();
    void updateClipboardGrayedStuff();
    void updateForWine();
    static void SetFlag(uint32_t &word, uint32_t bits, bool on);
    // The colour a line of the sample view is drawn in: background and text
    // as 0x00BBGGRR; false when the line keeps its syntax colours.
    static bool sampleLineColors(const QString &line, uint32_t &background, uint32_t &text);

    // The copied word of a check box (the editor settings copy's Flags40 for Options40).
    uint32_t &word(Word w);
    // The path shown over the page of the selected node.
    QString topLabelText() const;
    QString helpTopic() const;
    QTreeWidgetItem *findNode(const QString &caption) const;

    int pageToOpen = OPEN_NONE;
    uint32_t pageReady = 0;
    std::unique_ptr<prgconfigclass> config; // the editor settings copy
    uint32_t flags40 = 0, flags2V45 = 0, flags3 = 0, flags4 = 0, flags5 = 0, tipFlags = 0;
    uint32_t maxLineLengthToParse = 0;
    QString resultsFontName;
    bool liveSpellingAtShow = false;
    int32_t maxDocsWithMultilineTabs = 100;

    // --- controls -------------------------------------------------------------------
    QTreeWidget *EditorOptionsTreeView = nullptr;
    QStackedWidget *EditorOptionsPageControl = nullptr;
    QWidget *TopPanel = nullptr, *BottomPanel = nullptr;
    QLabel *EOTopLabel = nullptr;
    QPushButton *OKBtn = nullptr, *CancelBtn = nullptr, *HelpBtn = nullptr, *VEOButton = nullptr;
    QLineEdit *MaxDocsBeforeSingleLineTabsEdit = nullptr, *FocusTimeEdit = nullptr, *RightMarginEdit = nullptr,
              *TabWidthEdit = nullptr, *IndentWidthEdit = nullptr, *MaxLineLengthEdit = nullptr,
              *PreviewExtensionsEdit = nullptr, *ClipboardWatchTags = nullptr, *AutoUpdateFolderEdit = nullptr,
              *DefaultExtEdit = nullptr;
    QGroupBox *DocumentChangesRadioGroup = nullptr, *SaveFileFormatRadioGroup = nullptr;
    QButtonGroup *documentChangesButtons = nullptr;
    QFontComboBox *ResultsFontComboBox = nullptr; // made on the Results Window page's first visit
    QComboBox *NoExtensionFileTypeComboBox = nullptr;
    QTreeWidget *FileTypesListView = nullptr;
    QPushButton *EditRowBtn = nullptr, *ChangeFontBtn = nullptr, *ChangeColorBtn = nullptr,
                *BackgroundColorBtn = nullptr, *LineNumberColorBtn = nullptr, *HighlightColorBtn = nullptr,
                *FocusColorBtn = nullptr, *IEMakeSourceViewerBtn = nullptr, *IERestoreSourceViewerBtn = nullptr,
                *FARemoveBtn = nullptr, *FAAddBtn = nullptr, *MoreLinkCheckingOptionsBtn = nullptr,
                *MoreSpellingOptionsButton = nullptr, *VEOSpellingOptionsButton = nullptr,
                *AutoUpdateFolderBtn = nullptr;
    QLabel *FontLabel = nullptr, *DownloadUpdatedFolderLabel = nullptr;
    KyEditView *LMDEditView1 = nullptr;
    // A check box by its form name (null when none).
    QCheckBox *checkBox(const char *name) const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

public slots:
    void reject() override;

private:
    void buildForm();
    void buildTree();
    void buildPages();
    QWidget *page(const char *name) const;
    QWidget *addPage(const char *name);
    void fillControls();
    void takeNumbers();
    void prepareFileTypesPage();
    void prepareFontsAndColorsPage();
    void prepareResultsFontBox();
    void fillResultsFontBox();
    void refreshFileTypeRow(QTreeWidgetItem *row);
    void colorSampleLines();
    void applySampleSettings();
    bool runFontDialog(QFont &font);
    bool runColorDialog(QColor &color);
    // Runs the colour dialog on one colour setting of the copy; true when it changed.
    bool colorButtonChanged(uint32_t prgconfigclass::*setting);
    void askToEnableHighlighting(QCheckBox *box, const char16_t *caption, const char16_t *text);
    bool checkerLiveSpelling() const;

    bool m_placedBeforeShow = false; // the stored placement was applied before the first show
    QString m_resultsFontShown;      // the combo box text as the show filled it
    QHBoxLayout *m_resultsFontRow = nullptr;
};
