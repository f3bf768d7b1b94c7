#pragma once
// The list editor: shows a separated list as one item per line and joins the
// lines again on OK.  In POST data mode each line is one name=value pair,
// shown decoded with one-line escapes and percent-encoded again as UTF-8 when
// the dialog closes, so the user never types URL encoding.
#include <QDialog>

#include "base/strings/StrStore.h"
#include "base/strings/StringArrayStore.h"

class QPlainTextEdit;
class QPushButton;
class QLineEdit;

class TKyListEditorForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int MODE_STRINGS = 0;
    static constexpr int MODE_POST_DATA = 1;

    explicit TKyListEditorForm(QWidget *owner);

    void reset();
    void setMode(int m);
    // The memo's lines as the list text (joined with the separator).
    void getList(StrStore &out);

    // Edits an edit control's text as a list; the editor is made on first use
    // and kept in editor.
    static void editList(QWidget *owner, TKyListEditorForm *&editor, QLineEdit *edit, char16_t separator);
    // Edits POST data; true when OK changed the text ("(none)" for an empty list).
    static bool editList_PostData(QWidget *owner, TKyListEditorForm *&editor, StrStore &postText);

    char16_t separator = u';';
    StringArrayStore items;
    StrStore listText;
    int mode = MODE_STRINGS;
    StrStore title;

    QPlainTextEdit *Memo;
    QPushButton *ClearButton, *OKButton, *CancelButton, *HelpBtn;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();
    void HelpBtnClick();
    void ClearButtonClick();
};
