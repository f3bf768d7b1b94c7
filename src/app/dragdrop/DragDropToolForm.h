#pragma once
// The chooser of the default tool for files dropped on the drop window.  It
// works on a copy of the program's drag-and-drop tool record and writes the
// copy back only on OK; Cancel (result 2) tells the caller to abandon the drop.
#include <QDialog>

#include <cstdint>

#include "app/editor_neighbours.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QPushButton;

class TDragDropToolForm : public QDialog {
    Q_OBJECT
public:
    // Tool record flag: show this chooser when files are dropped for tool processing.
    static constexpr uint32_t FLAG_SHOW_CHOOSER = 0x1;
    static constexpr int kNoTool = -1;
    static constexpr int kCancelled = 2; // the result of Cancel and Escape
    static constexpr const char16_t *kHelpTopic = u"draganddrop_defaulttool_dialog.htm";

    // The radio items in order, with their tool ids.
    struct Item {
        const char16_t *caption;
        int toolId;
    };
    static const Item kItems[8];

    explicit TDragDropToolForm(QWidget *parent = nullptr);

    int GetSelectedTool() const;
    void SaveOptions();
    // Sets or clears bits of a word.
    static void SetFlag(uint32_t &word, uint32_t bits, bool set);

    KyDragDropToolClass working; // the copy the dialog works on
    QGroupBox *ToolSelectRadioGroup = nullptr;
    QButtonGroup *toolButtons = nullptr;
    QCheckBox *ShowDragDropToolDialogCheckBox = nullptr;
    QPushButton *OKBtn = nullptr;
    QPushButton *CancelBtn = nullptr;
    QPushButton *HelpBtn = nullptr;

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
};

// ShowDragDropToolForm window choice: over the batch checker window (when it
// exists), over the drop window, else over the main window.
constexpr unsigned KY_CHOOSER_OVER_BATCH_WINDOW = 0x1;
constexpr unsigned KY_CHOOSER_OVER_DROP_WINDOW = 0x2;
// Shows the chooser modally over sender (or the main window) and returns its
// result: QDialog::Accepted, or TDragDropToolForm::kCancelled.
int ShowDragDropToolForm(QWidget *sender, unsigned flags);
