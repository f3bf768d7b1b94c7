/*
 * Builds the whole Go To Line dialog in its constructor: two labelled digit fields above an OK and
 * Cancel row. The buttons only end the dialog as accepted or rejected; the command that opened it
 * reads the fields.
 */
#include "editor/edittools/editor_gotoline.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "app/editor_classdefs.h"

TGoToLineForm::TGoToLineForm(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("GoToLineForm"));
    setWindowTitle(tr("Go To Line"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    // The pattern also matches an empty text and sets no upper limit, so a reader of the fields
    // must cope with both.
    auto *digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    GoToLineLabel = new QLabel(tr("Go to &line (1-1000):"));
    GoToLineEdit = new QLineEdit;
    GoToLineEdit->setObjectName(QStringLiteral("GoToLineEdit"));
    GoToLineEdit->setValidator(digits);
    GoToLineLabel->setBuddy(GoToLineEdit);
    GoToCharLabel = new QLabel(tr("Go to &char position:"));
    GoToCharEdit = new QLineEdit;
    GoToCharEdit->setObjectName(QStringLiteral("GoToCharEdit"));
    GoToCharEdit->setValidator(digits);
    GoToCharLabel->setBuddy(GoToCharEdit);
    form->addRow(GoToLineLabel, GoToLineEdit);
    form->addRow(GoToCharLabel, GoToCharEdit);
    layout->addLayout(form);
    auto *buttons = new QDialogButtonBox;
    OKBtn = buttons->addButton(QDialogButtonBox::Ok);
    OKBtn->setDefault(true);
    CancelBtn = buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Runs last, when the child widgets exist, and is skipped when there is no prg.
    if (prg) prg->KyInitializeForm(this);
}
