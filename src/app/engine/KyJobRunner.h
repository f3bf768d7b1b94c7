#pragma once
// Single-document work with the engine: validating a document or a file
// named by path, running a tool over an edit document, loading a tool's output
// back, and handing a downloaded byte buffer to a job.  A job handle lives for
// one call and is always freed before it returns; a validation result passes
// to its document.  Main thread only (the engine call blocks it), except
// KyBackgroundValidation, whose engine run is on a worker thread.
#include <cstdint>
#include <functional>

#include "base/strings/StrStore.h"

class KyEditDocument;
class KyMemoryStream;
class QObject;
class fileinfoclass;
class QWidget;

namespace KyJobRunner {

// runValidation flag bits.
constexpr unsigned QUIET = 0x2;
constexpr unsigned FILE_MODE = 0x4;
constexpr unsigned NO_STATUS_REFRESH = 0x8;
constexpr unsigned CLEAR_JOB_40000 = 0x20;
constexpr unsigned SET_RUN_20 = 0x40;
constexpr unsigned SET_JOB_40000000 = 0x80;
constexpr unsigned STORE_SUBTYPE = 0x100;

// Subtype arguments.
constexpr int SUBTYPE_DEFAULT = -1;
constexpr int SUBTYPE_LINKS_ONLY = -2;

// Results.
constexpr int OK = 0;
constexpr int NO_JOB = -1;
constexpr int TYPE_FAILED = -2;
constexpr int RUN_FAILED = -3;
constexpr int SETTING_FAILED = -6;
constexpr int NO_DOCUMENT = -7;
constexpr int TOOL_ERROR = -7;

// runTool flag bits (QUIET and FILE_MODE as above).
constexpr unsigned TOOL_INTO_DOCUMENT = 0x1; // the output becomes the document's new version

// runTool results beyond those above.
constexpr int NOT_DONE = 1; // a tidy tool the document and the user refused
constexpr int NO_ACTIVE_DOCUMENT = -5;

} // namespace KyJobRunner

int runValidation(fileinfoclass *doc, int subtype, unsigned flags);
// The engine job type runValidation gives a document of its kind (HTML, CSS,
// JavaScript, JSON, text), so that other roads check it as F6 does.
int validationJobType(fileinfoclass *doc);

// runValidation with the hand-over of the text and the engine run on a worker
// thread, so that the window keeps answering.  The job is set up, and the
// result goes to the document, on the GUI thread.  One run at a time.
namespace KyBackgroundValidation {

// start's result when a run is already going.
constexpr int BUSY = 1;
// How long start waits for the run before it goes on in the background.
constexpr int kHandOffMs = 50;

// Starts validating a document (subtype and flags as runValidation takes them,
// never file mode); OK once started, else runValidation's failure code or
// BUSY, and nothing runs.  After the run, done gets runValidation's result
// on the GUI thread once the result is the document's, or NO_DOCUMENT when
// the document went meanwhile; it is not called when the context went.  A
// run that ends within the hand-off time is finished (done called) before
// start returns.
int start(fileinfoclass *doc, int subtype, unsigned flags, QObject *context, std::function<void(int)> done);
bool running();
// The document of the run; null when none runs or the document went.
const fileinfoclass *document();
// The document is going: its run's result is dropped when the run ends.
void forget(const fileinfoclass *doc);
// Waits for the worker and drops its result (before the engine goes).
void finishNow();
// For tests: the hand-off time, and a call the worker makes before its run.
void setHandOffMs(int ms);
void setGate(std::function<void()> gate);

} // namespace KyBackgroundValidation
// Runs an engine tool over the main window's active document, or in file
// mode over the file named by the run-time state's validation path.
int runTool(QWidget *owner, int tool, unsigned flags);
int runToolOnDoc(QWidget *owner, KyEditDocument *doc, const char16_t *name, int tool);
// Replaces the document's text by a result's output lines.  With keepUndo the
// replacement is one step of the document's undo history, else the history
// is emptied.
bool KyLoadDocFromResult(KyEditDocument *doc, fileinfoclass *record, int64_t result, bool keepUndo = false);
void saveMemoryStreamToJobBuffer(const KyMemoryStream *stream, int64_t job, const StrStore *charset, unsigned flags);
int KyRevalidateLastDocument(QObject *sender);
