#pragma once
// The steps of a start before the main window exists and after the loop
// ends: the command text made from the arguments, its start options, the
// splash window, the exit sequence and the process exit status.  The entry
// (main.cpp) runs them in order; the main window calls the splash and exit
// steps.  UI thread only.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

#include "app/startup/KyExitSequence.h"
#include "base/strings/StrStore.h"

class QWidget;

namespace KyExit {
// Exit codes of the start-up steps, as the program reports them internally.
constexpr int OK = 0;
constexpr int SETTINGS_FAILED = 1;
constexpr int SHELL_REGISTRATIONS_REMOVED = 6;
constexpr int HANDED_OVER = 7;
constexpr int HANDOVER_REFUSED = 8;
constexpr int ENGINE_WINDOWS_OPEN = 10;
constexpr int ENGINE_NOT_LOADED = 12;
// The private runtime folder is missing, someone else's or open to others.
constexpr int RUNTIME_FOLDER_UNUSABLE = 13;
// The command line is longer than a hand-over frame may be.
constexpr int COMMAND_TOO_LONG = 14;
// A batch run from the command line could not run its job or write its report.
constexpr int BATCH_FAILED = 15;
constexpr int UPDATE_STARTED = 2014090500;
constexpr int STARTUP_EXCEPTION = 70;
// An exit status has eight bits: the codes above map onto these.
constexpr int STATUS_UPDATE_STARTED = 20;
int processStatus(int code);
} // namespace KyExit

// The command text of the process arguments: joined by blanks, an argument
// with white space (or empty) in double quotes.  One holding a double quote
// or a line break cannot be carried and goes to refused.  A relative file
// argument (not an option, not absolute, no "scheme://") is made absolute
// against folder, since a receiving instance runs elsewhere; the value of
// "-msgwindow" (a name) and of "-LinkCheckMessage" (a number) stays as it is.
QString KyCommandTextFromArguments(const QStringList &arguments, const QString &folder, QStringList *refused);

// Parses the stored command line of the run-time state in place.
void processCommandLineArguments();
// True when the (parsed) command line starts a batch job: "-b", a tool digit
// and a list, not the form ending in X that only opens the list.
bool KyStartsBatchJob(const StrStore &commandLine);

// Removes the program's shell registrations ("-x"); set by the shell
// integration, inert until then.
extern std::function<void(QWidget *owner)> gDeleteShellRegistrations;
// 1 when the text was queued as one command, 0 after "-x".
int RunArgs(QWidget *owner, const StrStore &text);

// The splash window: shown only when Flags5 bit 0x100 is set and the start
// is not minimised; one at most.
constexpr unsigned SPLASH_STATUS_HOLD = 0x1;
void CreateSplashForm();
void setSplashStatus(const char16_t *text, unsigned flags = 0);
void CloseSplashForm();
QWidget *splashForm();

// The advisory lock the engine holds on this file while its options dialog
// or configuration editor is open in any process.
QString KyEngineDialogsLockPath();
// True when another process holds it.
bool KyEngineDialogsOpen();

// Hands the command (empty: "-BringToFront") to an instance that already
// runs; handled tells whether this process ends with the returned code.
int KyHandOverToRunningInstance(const StrStore &command, bool &handled);
// Makes the QApplication before the first thing this process shows (set by
// the entry; a process that only hands over needs no display).
extern std::function<void()> gEnsureGuiApplication;

// The start step: a recorded download newer than this version is checked
// against its signature again and offered.  True when its installer was
// started (the process then ends); an equal version clears Flags6 0x2;
// a missing, older or changed file is discarded with its record.
bool KyOfferDownloadedUpdateAtStart();

// The pre-window step: hand-over, engine windows, arguments, settings, the
// run counter.  Returns the exit code; exitNow tells whether to end here.
int initializeQVLMWPreCreateForm(bool &exitNow);
// Reads the two early interface flag words.
void initializeQVLMWPreCreateFormRegLoad();

// The application's exception box for an exception that reached the loop.
void KyShowExceptionBox(const char16_t *text);
