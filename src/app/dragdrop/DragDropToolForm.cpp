/*
 * Offers eight tools as radio buttons whose ids in the button group are positions in kItems, which
 * is how a checked button leads back to a tool id. Showing the dialog copies the record behind prg
 * into working and sets the controls from it. The check box changes working.flags at each click,
 * while the tool choice is read from the buttons only when OK saves. ShowDragDropToolForm picks
 * the parent window, runs the dialog and returns its result.
 */
#include "app/dragdrop/DragDropToolForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"

// Position and tool id differ: position 2 is tool 11. The loops and the range check below repeat
// the count 8, so a change in the number of rows must reach them too.
const TDragDropToolForm::Item TDragDropToolForm::kItems[8] = {
    {u"Quick &Lowercase", 1},
    {u"Quick &Uppercase", 2},
    {u"Quick &Quote", 11},
    {u"Quick &Strip HTML Tags", 3},
    {u"&Template", 4},
    {u"&Convert File Format", 5},
    {u"HTML Ti&dy (with dialog)", 12},
    {u"HTML Tidy (&no dialog)", 13},
};

TDragDropToolForm::TDragDropToolForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TDragDropToolForm"));
    setWindowTitle(QStringLiteral("Drag and Drop Default Tool Select"));
    if (prg) prg->KyInitializeForm(this);
    ToolSelectRadioGroup = new QGroupBox(QStringLiteral("Default tool"), this);
    ToolSelectRadioGroup->setObjectName(QStringLiteral("ToolSelectRadioGroup"));
    toolButtons = new QButtonGroup(this);
    auto *radios = new QVBoxLayout(ToolSelectRadioGroup);
    for (int i = 0; i < 8; ++i) {
        auto *b = new QRadioButton(QString::fromUtf16(kItems[i].caption), ToolSelectRadioGroup);
        toolButtons->addButton(b, i);
        radios->addWidget(b);
    }
    ShowDragDropToolDialogCheckBox = new QCheckBox(
        QStringLiteral("S&how this when files are dropped for tool processing"), this);
    ShowDragDropToolDialogCheckBox->setObjectName(QStringLiteral("ShowDragDropToolDialogCheckBox"));
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
    HelpBtn->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    buttons->addWidget(HelpBtn);
    auto *top = new QVBoxLayout(this);
    top->addWidget(ToolSelectRadioGroup);
    top->addWidget(ShowDragDropToolDialogCheckBox);
    top->addLayout(buttons);

    // Reacts to clicked, which setChecked() does not emit, so loading the box in showEvent never
    // writes back into working.
    connect(ShowDragDropToolDialogCheckBox, &QCheckBox::clicked, this,
            [this](bool on) { SetFlag(working.flags, FLAG_SHOW_CHOOSER, on); });
    // Saving comes before accept(), so the record is already updated when exec() returns to the
    // caller.
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        SaveOptions();
        accept();
    });
    connect(CancelBtn, &QPushButton::clicked, this, &TDragDropToolForm::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [this] {
        if (KyEngine::PMQDisplayHelpW) KyEngine::PMQDisplayHelpW(this, QVE_REQUEST_HELP_TOPIC, kHelpTopic, 0);
    });
}

void TDragDropToolForm::SetFlag(uint32_t &word, uint32_t bits, bool set)
{
    word = set ? (word | bits) : (word & ~bits);
}

void TDragDropToolForm::showEvent(QShowEvent *event)
{
    // Loading on show means that a form shown again drops edits left over from a cancelled run.
    if (prg && prg->dragDropTool) {
        working.tool = prg->dragDropTool->tool;
        working.flags = prg->dragDropTool->flags;
        working.toolName = prg->dragDropTool->toolName;
        working.lastValidatedFile = prg->dragDropTool->lastValidatedFile;
    }
    ShowDragDropToolDialogCheckBox->setChecked(working.flags & FLAG_SHOW_CHOOSER);
    // A stored id not in the table leaves the group as it is.
    for (int i = 0; i < 8; ++i)
        if (kItems[i].toolId == working.tool) toolButtons->button(i)->setChecked(true);
    QDialog::showEvent(event);
}

int TDragDropToolForm::GetSelectedTool() const
{
    const int i = toolButtons->checkedId();
    // checkedId() is -1 when no button is checked, which becomes kNoTool.
    return i >= 0 && i < 8 ? kItems[i].toolId : kNoTool;
}

void TDragDropToolForm::SaveOptions()
{
    working.tool = GetSelectedTool();
    if (!prg || !prg->dragDropTool) return;
    prg->dragDropTool->tool = working.tool;
    prg->dragDropTool->flags = working.flags;
    prg->dragDropTool->toolName = working.toolName;
    prg->dragDropTool->lastValidatedFile = working.lastValidatedFile;
}

// QDialog sends Escape here too; its own reject() would give 0 rather than kCancelled.
void TDragDropToolForm::reject() { done(kCancelled); }

int ShowDragDropToolForm(QWidget *sender, unsigned flags)
{
    QWidget *owner = (flags & KY_CHOOSER_OVER_DROP_WINDOW) && sender ? sender : dynamic_cast<QWidget *>(gMainForm);
    // Tested last, so flags 0x3 choose the batch window if it exists, otherwise the sender.
    if (flags & KY_CHOOSER_OVER_BATCH_WINDOW)
        if (QWidget *batch = dynamic_cast<QWidget *>(gBatchWizardForm)) owner = batch;
    TDragDropToolForm form(owner);
    return form.exec();
}
