#pragma once
// The inserter toolbars: filling a toolbar from its items (ConstructMenu2 and
// ConstructMenu3), the edit, reload and close commands of an inserter
// (TagInserterFunction), and the hover and click of its entries
// (InserterSelectItem, InserterMenuItemClick with the item's shell action and
// macros).
//
// The main window makes the five QToolBars, empty and hidden, when it is
// built (so that its one restoreState places them); building an inserter
// fills its toolbar, destroying empties it.  Top-level menus are instant-popup
// tool buttons; entries are QActions whose data points at their ticlass.
// Main thread only.
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

#include "app/InserterClass.h"

class QAction;
class QMenu;
class QObject;
class QToolBar;
class QUrl;

namespace KyInserters {
// TagInserterFunction actions.
constexpr unsigned EDIT = 0x1;
constexpr unsigned RELOAD = 0x2;
constexpr unsigned CLOSE = 0x10;
// Minimum width of a toolbar's top-level menu button.
constexpr int kMenuButtonMinWidth = 17;
// The property naming the item a menu (a submenu decorated by a caption-less
// item) and its menu action stand for; an entry's action holds its item as its data.
constexpr const char *kItemProperty = "qvInserterItem";
constexpr const char *kCloseButtonName = "InserterCloseButton";

constexpr const char16_t *kLoadFailedCaption = u"Quorvale: Failed to Load Inserter Configuration";
constexpr const char16_t *kLoadFailedInstruction = u"Error loading inserter configuration file.";
constexpr const char16_t *kNoHint = u"(hint not available)";

// The inserters of the run-time state; null without a program object.
InserterClass::List *inserters();
// The inserter whose visible toolbar holds the object (an entry or a menu); null when none.
InserterClass *inserterOf(const QObject *object);
// The item an entry or decorated menu stands for; null when none.
ticlass *itemOf(const QObject *object);
// Caption text as shown: "&" doubled so that it is not an access key.
QString shownCaption(const StrStore &caption);

// Fills the toolbar with the items (throws for a null toolbar or array).
void ConstructMenu2(QToolBar *toolbar, ticlass::Array *items);
// The submenu at the end of path below menu, made where missing.
QMenu *ConstructMenu3(QMenu *menu, const QString &path);
// Edit (opens the file in a tab), reload (rebuilds the toolbar from the file,
// in its place) or close (clears the bit and hides); always 0.
int TagInserterFunction(int kind, unsigned action);
// A visibility bit changed: update the toolbars and the menu marks.
void setVisibility(uint32_t bits, bool on);
// Shows or hides the toolbars of the list (and first fills in the default
// paths with UPDATE_PATHS), each through update2.
void update(InserterClass::List *list, unsigned options);
// Destroys, hides or builds one inserter's toolbar; a file that fails to load
// turns the inserter off and says so.
void update2(InserterClass &ins, unsigned options);

// The seams through which items open documents and start programs; tests
// install their own.  The defaults use QDesktopServices and QProcess.
using UrlOpener = std::function<bool(const QUrl &url)>;
using ProgramStarter = std::function<bool(const QString &program, const QStringList &arguments)>;
void setUrlOpener(UrlOpener opener);
void setProgramStarter(ProgramStarter starter);
} // namespace KyInserters

// The hover of an entry (selecting true) or leaving it.
void InserterSelectItem(QObject *sender, bool selecting);
// The click of an entry; Repeat Last calls it with the recorded entry.
void InserterMenuItemClick(QObject *sender);
// The item's shell action.
void InserterMenuItemClick_ShellExecute(ticlass *item);
// Expands the macros of source into result; error gets what went wrong
// (empty when nothing did).
void InserterMenuItemClick_ShellExecute_Aux(ticlass *item, QString &error, QString &result, const QString &source);
// With shell flag 0x1 and no error yet: a value that is not an existing file sets the error.
void InserterMenuItemClick_ShellExecute_CheckFlags(QString &error, const QString &path, const ticlass *item);
