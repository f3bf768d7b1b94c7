#pragma once
// "Open with Quorvale" for the user's file managers: a per-user desktop entry
// ($XDG_DATA_HOME/applications/quorvale.desktop, made from the shipped
// template and marked as ours) and its MIME types in [Added Associations] of
// $XDG_CONFIG_HOME/mimeapps.list.  The default program of a type is never
// changed, and removal touches only what registering wrote: every other line
// of mimeapps.list stays byte for byte.  Nothing here needs root or writes
// outside the user's own folders.  UI thread for the boxes; the file work
// itself may run anywhere.
#include <QString>
#include <QStringList>

#include "base/strings/StrStore.h"

class QWidget;

namespace KyDesktop {

constexpr const char *kDesktopFileName = "quorvale.desktop";
// The key that marks a desktop entry as written by this program.
constexpr const char *kMarkerKey = "X-Quorvale-Registered";

// The extensions the editor opens from a file manager.
QStringList editExtensions();
// Their MIME types as the shared MIME database names them (unknown ones skipped).
QStringList mimeTypes();

QString desktopFilePath();
QString mimeAppsPath();

// One Exec argument quoted by the desktop entry rules ('%' doubled, reserved
// characters in double quotes with \ " ` $ escaped) and escaped as a string
// value; empty when the text cannot be written (a line break).
QString quoteExecArgument(const QString &arg);

// Writes the desktop entry for the program at programPath and adds it to the
// MIME types' [Added Associations]; false when anything could not be written.
bool registerDesktopEntry(const QString &programPath, QString *error = nullptr);
// Removes our desktop entry and quorvale.desktop from mimeapps.list; true
// when all is gone or was never there, false only when a file could not be changed.
bool removeDesktopEntry(QString *error = nullptr);

// The mimeapps.list edits on a whole text (exposed for the tests).
QByteArray addAssociations(const QByteArray &text, const QStringList &types);
QByteArray removeAssociations(const QByteArray &text);

} // namespace KyDesktop

namespace DashXStuff {

// The running program's path in path (and its file name in value); false,
// after an error box, when it cannot be had.  valueName and mode are kept for
// the callers: there is one program file.
bool GetPathFromRegistry(QWidget *owner, StrStore &value, StrStore &path, const char16_t *valueName, int mode);
// Removes the "Open with" registration ("-x" and the menu items); shows the
// result when show is set.
bool deleteAssociationsFromRegistry(QWidget *owner, bool show);
// No default program is ever changed, so there is nothing to restore: true.
bool restoreSourceViewer(QWidget *owner, int quiet);

} // namespace DashXStuff

// Asks, then registers "Open with Quorvale" (the editor options dialog's button).
void MakeSourceViewer(QWidget *dialog);
