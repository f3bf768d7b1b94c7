/*
 * Helpers for controls: combo boxes filled and read by option table, tests of what lies under the
 * cursor in a line, tree nodes found by caption, and the opening of contact and help pages. The
 * tree searches share one walk, findInTree(), whose visitor decides where it stops. The cursor
 * tests take the column from position.x(), ignore y and search outwards from there. Page addresses
 * are built by KyMakerPageAddress() and opened by the engine, or by OpenURL when the engine's
 * entry is null.
 */
#include "app/controls/KyControlFunctions.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QStandardItemModel>
#include <QTreeView>

#include <functional>

#include "app/dialogs/KyTaskDialog.h"
#include "app/engine/KyEngineBinding.h"
#include "base/helpers/KyHelpers.h"
#include "base/text/TextBridge.h"
#include "base/url/KyURL.h"
#include "base/values/KyCSSColor.h"
#include "platform/KyCrt.h"

namespace {

bool isHex(char16_t c) { return KyColor::getHexCharIntValue(c) >= 0; }

// Calls visit on every index of the model in tree order until it returns true.
QModelIndex findInTree(const QAbstractItemModel *model, const QModelIndex &parent,
                       const std::function<bool(const QModelIndex &)> &visit)
{
    for (int r = 0; r < model->rowCount(parent); ++r) {
        const QModelIndex i = model->index(r, 0, parent);
        // A node is visited before its children and before its later siblings, so the first of
        // several equal captions in tree order wins. Only column 0 is looked at.
        if (visit(i)) return i;
        const QModelIndex inner = findInTree(model, i, visit);
        if (inner.isValid()) return inner;
    }
    return {};
}

} // namespace

void KyComboBox_Initialize(QComboBox *combo, const KyComboOption *table, int value, int defaultValue)
{
    if (!combo || !table) return;
    combo->clear();
    // Any negative value stands for "not set", so a table row with a negative value can be
    // selected only through defaultValue.
    const int wanted = value < 0 ? defaultValue : value;
    // A row with null or empty text ends the table; without one the loop would run past its end.
    for (int i = 0; table[i].text && *table[i].text; ++i) {
        combo->addItem(toQString(table[i].text));
        // If two rows share the value, the later one ends up selected.
        if (table[i].value == wanted) combo->setCurrentIndex(i);
    }
}

int KyComboBox_GetOption(const QComboBox *combo, const KyComboOption *table, int defaultValue)
{
    if (!combo || !table) return defaultValue;
    const QString text = combo->currentText();
    // Matched by text and not by index, so the order of rows in the combo does not matter; text
    // that is not in the table gives the default.
    for (int i = 0; table[i].text && *table[i].text; ++i)
        if (text == toQString(table[i].text)) return table[i].value;
    return defaultValue;
}

const char16_t *KyComboBox_GetOptionStringFromInt(const KyComboOption *table, int value)
{
    // Here the first row with the value wins, and a null table gives null.
    for (int i = 0; table && table[i].text && *table[i].text; ++i)
        if (table[i].value == value) return table[i].text;
    return nullptr;
}

QStringConverter::Encoding KyGetTEncodingFromCodePage(int32_t codePage)
{
    switch (codePage) {
    case 1200: return QStringConverter::Utf16LE;
    case 1201: return QStringConverter::Utf16BE;
    case 20127: return QStringConverter::Latin1; // ASCII is its lower half
    case 65001: return QStringConverter::Utf8;
    default: return QStringConverter::System;
    }
}

bool KySetIfChanged(StrStore &s, const QString &text)
{
    if (QString::fromUtf16(s.c_str(), qsizetype(s.length())) == text) return false;
    s = text;
    return true;
}

void KySetFocus_Pure(QWidget *control)
{
    if (!control || QCoreApplication::closingDown()) return;
    // Qt remembers setFocus() on a hidden widget and applies it once the widget is shown; the
    // visibility test prevents such a late change of focus.
    if (control->isVisible() && control->isEnabled() && control->focusPolicy() != Qt::NoFocus) control->setFocus();
}

bool ContainsFocus(const QWidget *control)
{
    const QWidget *f = QApplication::focusWidget();
    // isAncestorOf() is false for the widget itself, so equality is tested separately.
    return control && f && (f == control || control->isAncestorOf(f));
}

namespace KyStuff {

bool isCursorUnderColor(QPoint position, const char16_t *line, KyStuff::String *out)
{
    if (!line) return false;
    const int64_t n = int64_t(kycrt::wcslen(line)), x = position.x();
    // The cursor has to be on a digit; on the '#' itself the answer is false.
    if (x < 0 || x >= n || !isHex(line[x])) return false;
    int64_t start = x;
    while (start > 0 && isHex(line[start - 1]))
        --start;
    if (start == 0 || line[start - 1] != u'#') return false;
    int64_t end = x;
    while (end < n && isHex(line[end]))
        ++end;
    // In "color:#1a2b3c" with x = 9, start is 7 and end is 13, so the length is 13 - 7 + 1 = 7.
    const int64_t length = end - start + 1; // with the '#'
    // The CSS forms #rgb, #rgba, #rrggbb and #rrggbbaa, counted with the '#'.
    if (length != 4 && length != 5 && length != 7 && length != 9) return false;
    if (!out) return true;
    if (length >= 7) {
        // Seven characters from the '#' on, so the alpha digits of the long form are dropped:
        // #11223344 gives #112233.
        out->setStringAndStringLength(line + start - 1, 7);
        return true;
    }
    int r = 0, g = 0, b = 0;
    double alpha = 1.0;
    // Three digits are read for the four-digit form as well, so #abcd gives the colour of #abc.
    if (!KyColor::getColorComponentsFromHexString(line + start, 3, r, g, b, alpha) || alpha != 1.0) return false;
    KyColor::GetStringColorArgsClass args;
    // Red goes in the high byte: 0x11, 0xaa and 0xff pack to 0x11aaff.
    args.color = (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
    KyColor::getStringColorFromInt(args);
    out->setStringAndStringLength(args.output.c_str(), int64_t(args.output.length()));
    return true;
}

bool isCursorUnderLink(QPoint position, const char16_t *line)
{
    if (!line) return false;
    const int64_t n = int64_t(kycrt::wcslen(line)), x = position.x();
    if (x < 0 || x >= n) return false;
    auto isAddressChar = [](char16_t c) {
        const bool alnum = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        // The apostrophe is a URL code point but also closes an attribute value, so it ends the
        // run. '%' and '#' are no code points in the URL standard, yet occur in addresses, so they
        // are added.
        return alnum || (c != u'\'' && KyURL::isURLcodepointAux(c)) || c == u'%' || c == u'#';
    };
    int64_t start = x + 1;
    while (start > 0 && isAddressChar(line[start - 1]))
        --start;
    // Reaches to the end of the line, since only its beginning is compared.
    const QString run = QString::fromUtf16(line + start, n - start);
    if (run.startsWith(QLatin1String("http:"), Qt::CaseInsensitive) ||
        run.startsWith(QLatin1String("https:"), Qt::CaseInsensitive))
        return true;
    // An address without a scheme counts only directly after a quote; otherwise a // comment in a
    // script would pass for a link.
    return run.startsWith(QLatin1String("//")) && start > 0 && (line[start - 1] == u'\'' || line[start - 1] == u'"');
}

bool isCursorUnderToken(QPoint position, const char16_t *line, StrStore *out)
{
    if (!line) return false;
    const int64_t n = int64_t(kycrt::wcslen(line)), x = position.x();
    // ASCII letters only, so a digit ends the token: on the h of "h1" the result is "h".
    auto isLetter = [](char16_t c) { return c < 0x80 && ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')); };
    if (x < 0 || x >= n || !isLetter(line[x])) return false;
    if (!out) return true;
    int64_t start = x, end = x;
    while (start > 0 && isLetter(line[start - 1]))
        --start;
    // end is exclusive: in "<table>" with x = 3, start is 1 and end is 6, which gives the five
    // letters of "table".
    while (end < n && isLetter(line[end]))
        ++end;
    out->setStringAndStringLength(line + start, end - start);
    return true;
}

} // namespace KyStuff

QModelIndex KyTreeNodeGetByText(const QTreeView *tree, const char16_t *text, unsigned flags)
{
    if (!tree || !tree->model() || !text) return {};
    const QString wanted = toQString(text);
    const Qt::CaseSensitivity cs = (flags & KY_TREE_EXACT) ? Qt::CaseSensitive : Qt::CaseInsensitive;
    return findInTree(tree->model(), QModelIndex(), [&](const QModelIndex &i) {
        return i.data(Qt::DisplayRole).toString().compare(wanted, cs) == 0;
    });
}

bool KyTreeNodeDeleteByText(QTreeView *tree, const char16_t *text, unsigned flags)
{
    const QModelIndex i = KyTreeNodeGetByText(tree, text, flags & KY_TREE_EXACT);
    // A null tree yields an invalid index, so the validity test also guards the use of tree.
    return i.isValid() && tree->model()->removeRow(i.row(), i.parent());
}

bool KyTreeNodeEnableByText(QTreeView *tree, const char16_t *text, bool enabled)
{
    const QModelIndex i = KyTreeNodeGetByText(tree, text, 0);
    // Enabling works on items, so the model must be a QStandardItemModel; with any other model the
    // function returns false.
    auto *model = tree ? qobject_cast<QStandardItemModel *>(tree->model()) : nullptr;
    if (!i.isValid() || !model) return false;
    model->itemFromIndex(i)->setEnabled(enabled);
    return true;
}

QModelIndex KyTreeNodeSelectByText(QTreeView *tree, const char16_t *text)
{
    const QModelIndex i = KyTreeNodeGetByText(tree, text, 0);
    if (i.isValid()) {
        // In a QTreeView this also expands collapsed parents, so the node can be seen.
        tree->scrollTo(i);
        tree->setCurrentIndex(i);
    }
    return i;
}

StrStore &KyTreeNodeGetTopCaption(StrStore &out, const QModelIndex &node)
{
    QStringList parts;
    // Climbs from the node to the root and prepends each caption, giving "Root > Child > Node".
    for (QModelIndex i = node; i.isValid(); i = i.parent())
        parts.prepend(i.data(Qt::DisplayRole).toString());
    out = parts.join(QStringLiteral(" > "));
    return out;
}

void KyTreeDebugText(StrStore &out, const QTreeView *tree)
{
    if (!tree || !tree->model()) {
        out << u"TreeView is nullptr";
        return;
    }
    QStringList captions;
    findInTree(tree->model(), QModelIndex(), [&](const QModelIndex &i) {
        captions << i.data(Qt::DisplayRole).toString();
        // Never stops the walk, so every node is collected.
        return false;
    });
    // Appended to what out already holds; two nodes A and B give: Count: 2, "A", "B".
    out << u"Count: " << uint64_t(captions.size());
    for (const QString &c : captions)
        out << u", \"" << c << u"\"";
    out << u".";
}

void KySetSaveErrorMessage(StrStore &out, const char16_t *fileName, KyTDInfo &info, const char16_t *exceptionMessage)
{
    out = u"Error saving ";
    out << (fileName ? fileName : u"") << u".";
    if (exceptionMessage && *exceptionMessage) out << u"\n\nMore info: " << exceptionMessage;
    info.setFooterInfo(u"Check the path, filename, and disk access rights (is the file read-only?, is it in use by "
                       u"another process?).",
                       0);
}

namespace {

constexpr const char16_t *kContactPage = u"https://www.trinavel.example/contact/";
constexpr const char16_t *kHelpPage = u"https://www.trinavel.example/quorvale/help/";

void openMakerPage(const StrStore &address)
{
    if (KyEngine::PMQDisplayHelpW)
        KyEngine::PMQDisplayHelpW(QApplication::activeWindow(), QVE_REQUEST_OPEN_ADDRESS, address.c_str(), 0);
    else
        OpenURL(QApplication::activeWindow(), address.c_str(), 0);
}

} // namespace

StrStore KyMakerPageAddress(int which, int topic, const char16_t *topicText)
{
    StrStore version, text, out;
    // Encoded because the version becomes a query parameter of the address.
    version.encodeURL(KyEngine::kProgramVersionText);
    switch (which) {
    case KY_PAGE_QUESTION: out << kContactPage << u"?s=Ask+a+Question&v=" << version; break;
    case KY_PAGE_FEEDBACK: out << kContactPage << u"?s=Feedback&v=" << version; break;
    // Any other value of which also ends in a help address; a null topic text becomes an empty
    // parameter.
    default:
        text.encodeURL(topicText ? topicText : u"");
        out << kHelpPage << u"?m=" << QString::number(topic) << u"&h=" << text << u"&v=" << version;
        break;
    }
    return out;
}

void KyAskQuestion() { openMakerPage(KyMakerPageAddress(KY_PAGE_QUESTION)); }
void KySendFeedback() { openMakerPage(KyMakerPageAddress(KY_PAGE_FEEDBACK)); }

bool KyDynamicHelp(int topic, const char16_t *topicText)
{
    if (topic < 0 || !topicText || !*topicText) return false;
    openMakerPage(KyMakerPageAddress(KY_PAGE_HELP, topic, topicText));
    return true;
}

void KyFormShow_NoFocus(QWidget *form)
{
    if (!form) return;
    form->setAttribute(Qt::WA_ShowWithoutActivating, true);
    form->show();
    // Switched off again so that a later show() activates the form as usual; it ends up off even
    // if it was on before the call.
    form->setAttribute(Qt::WA_ShowWithoutActivating, false);
}
