#pragma once
// Small helpers the windows share: combo-box option tables, what lies under
// the caret in an editor line (a colour, a web address, a word), tree-view
// lookups by caption, the text of a save failure, and the links to the maker's
// question, feedback and help pages.  They keep no state; UI thread only.
#include <QPoint>
#include <QStringConverter>

#include <cstdint>

#include "base/strings/KyStuffString.h"
#include "base/strings/StrStore.h"

class KyTDInfo;
class QComboBox;
class QModelIndex;
class QString;
class QTreeView;
class QWidget;

// One row of a combo-box option table; a table ends with an empty text.
struct KyComboOption {
    const char16_t *text;
    int32_t value;
};
void KyComboBox_Initialize(QComboBox *combo, const KyComboOption *table, int value, int defaultValue);
int KyComboBox_GetOption(const QComboBox *combo, const KyComboOption *table, int defaultValue);
const char16_t *KyComboBox_GetOptionStringFromInt(const KyComboOption *table, int value);

QStringConverter::Encoding KyGetTEncodingFromCodePage(int32_t codePage);
// Sets s to the text when they differ; true when it changed.
bool KySetIfChanged(StrStore &s, const QString &text);
void KySetFocus_Pure(QWidget *control);
bool ContainsFocus(const QWidget *control);
// Shows a window without taking the focus from the one that has it.
void KyFormShow_NoFocus(QWidget *form);

namespace KyStuff {
// Caret tests on one line; position.x() is the index of the character under the caret.
bool isCursorUnderColor(QPoint position, const char16_t *line, KyStuff::String *out);
bool isCursorUnderLink(QPoint position, const char16_t *line);
bool isCursorUnderToken(QPoint position, const char16_t *line, StrStore *out);
} // namespace KyStuff

// Tree views over item models: a node's caption is its display text.
constexpr unsigned KY_TREE_EXACT = 0x1;
QModelIndex KyTreeNodeGetByText(const QTreeView *tree, const char16_t *text, unsigned flags);
bool KyTreeNodeDeleteByText(QTreeView *tree, const char16_t *text, unsigned flags);
bool KyTreeNodeEnableByText(QTreeView *tree, const char16_t *text, bool enabled);
QModelIndex KyTreeNodeSelectByText(QTreeView *tree, const char16_t *text);
StrStore &KyTreeNodeGetTopCaption(StrStore &out, const QModelIndex &node);
void KyTreeDebugText(StrStore &out, const QTreeView *tree);

void KySetSaveErrorMessage(StrStore &out, const char16_t *fileName, KyTDInfo &info, const char16_t *exceptionMessage);

// The maker's pages; opened through the engine when it is bound.
void KyAskQuestion();
void KySendFeedback();
bool KyDynamicHelp(int topic, const char16_t *topicText);
// The address each of them opens.
StrStore KyMakerPageAddress(int which, int topic = 0, const char16_t *topicText = nullptr);
constexpr int KY_PAGE_QUESTION = 1, KY_PAGE_FEEDBACK = 2, KY_PAGE_HELP = 3;
