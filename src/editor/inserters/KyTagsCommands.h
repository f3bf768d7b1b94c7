#pragma once
// The Tags commands: one table of the fixed insertions (element pairs, void
// elements, declarations, meta elements, entities) by menu item name, the
// colour and date-and-time insertions, and the XHTML test they share.  Every
// one inserts through KyInsertHTMLTextEx and records itself for Repeat Last.
// Main thread only.
#include <QString>

#include <cstddef>

class QObject;

namespace KyTags {

// One fixed insertion.  A null XHTML text means the same as the HTML one.
// A declaration's start text holds its lines parted by "\n": each line is
// one insertion.
struct Command {
    const char *name;
    const char16_t *start;
    const char16_t *end;
    const char16_t *xhtmlStart;
    const char16_t *xhtmlEnd;
    unsigned flags;
    unsigned xhtmlFlags;
};
const Command *table(size_t *count);
const Command *find(const char *name);

// Runs the table's command of the sender's name (its objectName); false when
// the table has no such command.
bool run(QObject *sender);

// True when the current tab's document is XHTML; without a current tab
// control the fault is reported and the answer is false.
bool isActiveDocXHTML();
void reportNoTabControl();

// The engine's date and time pictures (null: the locale's form).
const char16_t *datePicture();
const char16_t *timePicture();

// The date and time items: by name, the text each would insert now; false
// for another name.
bool dateTimeText(const char *name, QString &text);
// Caption of a date and time item showing its example.
QString dateTimeCaption(const char *name);
// The names of the eight date and time items, in menu order.
const char *const *dateTimeNames(size_t *count);
// Inserts the date or time of the sender's item and records it.
bool runDateTime(QObject *sender);
// Asks for a colour and inserts it as #rrggbb; nothing (not recorded) on cancel.
void runColor(QObject *sender);

constexpr const char16_t *kSetFormatTip =
    u"Some of the time and date formats can be changed by changing the default time and date format strings for "
    u"the template tool. The appropriate options page will open after this tip is closed. See the help for more "
    u"information about how to change these format picture strings.\n\nSome time and date formats are fixed and "
    u"cannot be changed, like the formats below the \"Customize\" option.";
// The tip bit (interface TipFlags) of the format tip, and the engine's options page.
constexpr unsigned TIP_DATE_FORMATS = 8;
constexpr unsigned kDateOptionsPage = 8;

} // namespace KyTags
