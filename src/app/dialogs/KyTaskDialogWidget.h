#pragma once
// The presenters that draw a box: a task dialog of our own (instruction,
// text, custom buttons or command links, details, verification box, input,
// footer) and the plain QMessageBox.
#include <QDialog>

#include <map>

#include "app/dialogs/KyMessageService.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QComboBox;
class QDateTimeEdit;

class KyTaskDialogWidget : public QDialog {
    Q_OBJECT
public:
    KyTaskDialogWidget(const KyMessageDescription &box, QWidget *owner);
    KyMessageAnswer answer() const;
    // Shows the dialog modally and reads the answer.
    static KyMessageAnswer run(const KyMessageDescription &box, QWidget *owner);

    void reject() override;

private:
    void openLink(const QString &link);
    QLabel *makeText(const QString &text, const char *name);
    void addInput();
    void addButtons();

    const KyMessageDescription m_box;
    QCheckBox *m_verify = nullptr;
    QLineEdit *m_line = nullptr;
    QPlainTextEdit *m_memo = nullptr;
    QComboBox *m_combo = nullptr;
    QDateTimeEdit *m_dateTime = nullptr;
};

namespace KyPlainMessageBox {
KyMessageAnswer run(const KyMessageDescription &box, QWidget *owner);
}
