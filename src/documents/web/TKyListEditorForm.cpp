// The list editor dialog.
#include "documents/web/TKyListEditorForm.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/dialogs/KyTaskDialog.h"
#include "base/text/TextBridge.h"
#include "documents/fileinfoextraclass.h"

namespace {

constexpr unsigned kSplitSkipEmpty = 3;

// A name or value as the memo shows it: decoded, then escaped for one line.
StrStore shown(const char16_t *begin, const char16_t *end)
{
    StrStore s;
    s.setStringAndStringLength(begin, end - begin);
    s.percentDecode_utf8();
    s.JSON_encode_chars(StrStore::JSON_SCRIPT_FORM);
    return s;
}

// A memo name or value as it is sent: escapes read, then percent-encoded.
StrStore sent(const char16_t *begin, const char16_t *end)
{
    StrStore s;
    s.setStringAndStringLength(begin, end - begin);
    s.convertEscaped();
    StrStore out;
    out.encodeURL(s.c_str(), StrStore::URL_SPACE_AS_PERCENT);
    return out;
}

StrStore pairForm(const StrStore &item, StrStore (*code)(const char16_t *, const char16_t *))
{
    const char16_t *t = item.c_str();
    const char16_t *eq = KyStuff::getCharPointer(t, u'=');
    if (!eq) return code(t, t + item.length());
    StrStore out = code(t, eq);
    out << u"=" << code(eq + 1, t + item.length());
    return out;
}

} // namespace

TKyListEditorForm::TKyListEditorForm(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("KyListEditorForm"));
    setMinimumSize(430, 200);
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto button = [this](const char *name, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        return b;
    };
    ClearButton = button("ClearButton", QStringLiteral("Clear"));
    OKButton = button("OKButton", QStringLiteral("OK"));
    OKButton->setDefault(true);
    CancelButton = button("CancelButton", QStringLiteral("Cancel"));
    HelpBtn = button("HelpBtn", QStringLiteral("Help"));
    auto *row = new QHBoxLayout();
    row->addWidget(ClearButton);
    row->addStretch(1);
    row->addWidget(OKButton);
    row->addWidget(CancelButton);
    row->addWidget(HelpBtn);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Memo, 1);
    layout->addLayout(row);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [this] { HelpBtnClick(); });
    connect(ClearButton, &QPushButton::clicked, this, [this] { ClearButtonClick(); });
}

void TKyListEditorForm::reset()
{
    title.reset();
    if (mode < 2) {
        mode = MODE_STRINGS;
        separator = u';';
    }
}

void TKyListEditorForm::setMode(int m)
{
    if (mode > MODE_POST_DATA) return;
    mode = m;
    if (m == MODE_STRINGS) separator = u';';
    if (m == MODE_POST_DATA) separator = u'&';
}

void TKyListEditorForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TKyListEditorForm::FormShow()
{
    if (title.isNotEmpty())
        setWindowTitle(toQString(title));
    else if (mode == MODE_POST_DATA)
        setWindowTitle(QStringLiteral("Enter one name=value per line; do not URL encode"));
    else if (mode == MODE_STRINGS)
        setWindowTitle(QStringLiteral("Enter one string per line"));
    Memo->clear();
    items.clear();
    items.setArrayFromString_Append(listText.c_str(), separator, kSplitSkipEmpty);
    QStringList lines;
    for (uint64_t i = 0; i < items.size(); ++i) {
        const StrStore *item = items.at(i);
        if (!item) continue;
        lines << (mode == MODE_POST_DATA ? toQString(pairForm(*item, shown)) : toQString(*item));
    }
    Memo->setPlainText(lines.join(u'\n'));
    Memo->setFocus();
}

void TKyListEditorForm::getList(StrStore &out)
{
    items.clear();
    const QStringList lines = Memo->toPlainText().split(u'\n');
    if (mode <= MODE_POST_DATA) {
        for (const QString &line : lines) {
            const StrStore text(line.trimmed());
            if (text.isEmpty()) continue;
            const StrStore item = mode == MODE_POST_DATA ? pairForm(text, sent) : text;
            if (item.isNotEmpty()) items.addStringToEnd(item, StringArrayStore::ADD_NO_CUT);
        }
    }
    items.getArrayAsList_WithCharSep(out, separator);
}

void TKyListEditorForm::HelpBtnClick()
{
    QString heading, text;
    if (mode == MODE_STRINGS) {
        heading = QStringLiteral("Enter one value per line.");
        text = QStringLiteral("The lines will be combined and separated with a '") + QChar(separator) +
               QStringLiteral("' character when you press the OK button to exit the editor.");
    } else if (mode == MODE_POST_DATA) {
        heading = QStringLiteral("Enter one name=value per line.");
        text = QStringLiteral("Do not use URL encoding here; it will be encoded automatically when you press the OK "
                              "button to exit the editor.\n\nYou can use these escape sequences:\n\n"
                              "\\\\ - backslash character\n\\b - backspace\n\\f - form feed\n\\n - newline\n"
                              "\\r - carriage return\n\\t - tab");
    } else {
        heading = QStringLiteral("Sorry, no help available.");
    }
    KyTaskDialogMBW(this, StrStore(text), u"Editor Help", MB_ICONINFORMATION, StrStore(heading).c_str(), nullptr);
}

void TKyListEditorForm::ClearButtonClick()
{
    if (KyTaskDialogMBW(this, StrStore(u""), u"Quorvale: Clear?", MB_YESNO | MB_ICONQUESTION,
                        u"Are you sure you want to delete all the lines?", nullptr) == IDYES)
        Memo->clear();
}

void TKyListEditorForm::editList(QWidget *owner, TKyListEditorForm *&editor, QLineEdit *edit, char16_t separator)
{
    if (!edit) return;
    if (!editor) editor = new TKyListEditorForm(owner);
    editor->listText = StrStore(edit->text());
    editor->separator = separator;
    if (editor->exec() != QDialog::Accepted) return;
    StrStore out;
    editor->getList(out);
    if (toQString(out) != edit->text()) edit->setText(toQString(out));
}

bool TKyListEditorForm::editList_PostData(QWidget *owner, TKyListEditorForm *&editor, StrStore &postText)
{
    if (!editor) {
        editor = new TKyListEditorForm(owner);
        if (editor->mode < 2) editor->setMode(MODE_POST_DATA);
    }
    editor->listText = postText.matchCase(fileinfoextraclass::kNone) ? StrStore() : postText;
    if (editor->exec() != QDialog::Accepted) return false;
    StrStore out;
    editor->getList(out);
    if (out.isEmpty()) out = fileinfoextraclass::kNone;
    if (out.matchCase(postText)) return false;
    postText = out;
    return true;
}
