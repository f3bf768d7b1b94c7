#pragma once
// TGoToLineForm: the Go To Line dialog (line and character position fields,
// digits only).  It has no behaviour of its own: the command reads its fields.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TGoToLineForm : public QDialog {
    Q_OBJECT
public:
    explicit TGoToLineForm(QWidget *owner);
    QLabel *GoToLineLabel = nullptr;
    QLineEdit *GoToLineEdit = nullptr;
    QLabel *GoToCharLabel = nullptr;
    QLineEdit *GoToCharEdit = nullptr;
    QPushButton *OKBtn = nullptr;
    QPushButton *CancelBtn = nullptr;
};
