// Search operations on an edit view's Scintilla buffer.
#include "editor/search/KySearchOps.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/dialogs/KyMessageService.h"
#include "app/edit/KyEditView.h"
#include "editor/edittools/KyQuietChanges.h"

namespace KySearch {
namespace {

// Borrowed view of text owned elsewhere: Scintilla's own buffer or the snapshot in runPass. A
// pointer into Scintilla must not be used once the text has changed.
struct Buffer {
    const char *text;
    size_t length;
};

Buffer bufferOf(KyEditView *view)
{
    const auto length = size_t(view->SendScintilla(QsciScintilla::SCI_GETLENGTH));
    const char *text = reinterpret_cast<const char *>(view->SendScintilla(QsciScintilla::SCI_GETCHARACTERPOINTER));
    return {text, length};
}

std::atomic<int> gHandOffMs{kHandOffMs};
PassGate gPassGate;

// A pass over the text: the search calls, made on a worker thread.
using Pass = std::function<Status(const Buffer &, const std::atomic<bool> *)>;

// Runs the pass in a worker over a snapshot of the view's text, so that no
// thread reads a buffer the UI thread may change.  The UI thread waits for it
// up to the hand-off time without handling events (nothing changes the text
// meanwhile); past that, a modal progress dialog shows while events go on,
// and its Cancel (or Esc) stops the pass.  A pass that ends on a document
// that changed meanwhile counts as cancelled: its positions would not fit.
Status runPass(KyEditView *view, const Pass &pass)
{
    const Buffer live = bufferOf(view);
    const QByteArray snapshot(live.text, qsizetype(live.length));
    const Buffer snap{snapshot.constData(), size_t(snapshot.size())};
    std::atomic<bool> cancel{false};
    Status result = Status::Canceled;
    const PassGate gate = gPassGate;
    // Held by the worker for the whole pass and taken once it has finished:
    // what the pass did is then seen whole here (QThread::wait alone orders
    // nothing for the race checker).
    std::mutex passing;
    // The lambda refers to locals of this function, and the pass to those of its caller, so no
    // path may return before the wait below.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        const std::lock_guard<std::mutex> lock(passing);
        if (gate) gate();
        result = pass(snap, &cancel);
    }));
    worker->start();
    if (!worker->wait(QDeadlineTimer(gHandOffMs.load()))) {
        QProgressDialog progress(QStringLiteral("Searching the document..."), QStringLiteral("Cancel"), 0, 0,
                                 view->window());
        progress.setWindowTitle(QStringLiteral("Quorvale: Searching"));
        progress.setWindowModality(Qt::ApplicationModal);
        progress.setMinimumDuration(0);
        QEventLoop loop;
        QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
        // Cancel only raises the flag; the loop keeps running until finished arrives, because the
        // worker still uses locals of this function.
        QObject::connect(&progress, &QProgressDialog::canceled, &loop, [&] { cancel = true; });
        progress.show();
        // If the worker ended before finished was connected, that signal never reaches the loop
        // and exec would not return. If it ends after this test, the queued quit is still waiting
        // when exec starts.
        if (!worker->isFinished()) loop.exec();
    }
    worker->wait();
    const std::lock_guard<std::mutex> passed(passing);
    if (cancel) return Status::Canceled;
    const Buffer now = bufferOf(view);
    // Comparing lengths first keeps memcmp inside both buffers. Callers use positions from the
    // snapshot on the live text, so a result is given out only if both hold the same bytes.
    if (now.length != snap.length || std::memcmp(now.text, snap.text, snap.length) != 0) return Status::Canceled;
    return result;
}

Report failed(KySearchPattern &pattern) { return {Outcome::BadPattern, patternErrorMessage(pattern), 0}; }

Report limited(const Buffer &b, size_t at)
{
    return {Outcome::LimitReached, limitMessage(lineOfPosition(b.text, b.length, at)), 0};
}

void select(KyEditView *view, const Span &m)
{
    // The anchor goes to the start and the caret to the end. The next forward search from the
    // caret begins at the selection end, so it continues after this match.
    view->SendScintilla(QsciScintilla::SCI_SETSEL, uintptr_t(m.start), intptr_t(m.end));
    view->SendScintilla(QsciScintilla::SCI_SCROLLCARET);
}

// Expects a compiled pattern. Selection positions are read before runPass, since the worker must
// not talk to the view.
Report findWith(KySearchPattern &pattern, KyEditView *view, const Args &args)
{
    const Buffer b = bufferOf(view);
    Span m;
    Status s;
    if (args.direction == DIR_BACKWARD) {
        // The bound is exclusive: length + 1 lets an empty match at the very end count, and the
        // selection start keeps a backward search from returning the match already selected.
        const size_t before = args.start == START_TEXT
                                  ? b.length + 1
                                  : size_t(view->SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART));
        s = runPass(view, [&](const Buffer &t, const std::atomic<bool> *) {
            return pattern.findBackward(t.text, t.length, before, &m);
        });
    } else {
        const size_t from = args.start == START_TEXT ? 0
                                                     : size_t(view->SendScintilla(QsciScintilla::SCI_GETSELECTIONEND));
        // An empty match where the last one ended moves on by one character.
        const bool emptyMovesOn = args.start != START_TEXT &&
                                  view->SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART) == intptr_t(from) &&
                                  from < b.length;
        // Worked out here because the worker can't ask the view, and by Scintilla so that the step
        // covers a whole character. With the pattern ^ and the caret at 0 in front of x, the first
        // search finds 0..0 again and the second starts at 1.
        const size_t next = emptyMovesOn
                                ? size_t(view->SendScintilla(QsciScintilla::SCI_POSITIONAFTER, uintptr_t(from)))
                                : from;
        s = runPass(view, [&](const Buffer &t, const std::atomic<bool> *) {
            Status found = pattern.findForward(t.text, t.length, from, &m);
            // Only an empty match at from is passed over; a longer match starting there is a new
            // one and is kept.
            if (found == Status::Found && emptyMovesOn && m.end == m.start && m.start == from)
                found = pattern.findForward(t.text, t.length, next, &m);
            return found;
        });
    }
    if (s == Status::Canceled) return {Outcome::Canceled, {}, 0};
    if (s == Status::LimitReached) return limited(b, pattern.limitPosition());
    if (s != Status::Found) return {Outcome::NotFound, {}, 0};
    select(view, m);
    return {Outcome::Found, {}, 1};
}

using Edits = std::vector<std::pair<Span, std::string>>;

// Asks about each match in turn, from the first: the view shows it selected.
Report replaceConfirmed(KyEditView *view, const Edits &edits)
{
    int64_t replaced = 0;
    intptr_t shift = 0; // what earlier replacements moved later matches by
    bool all = false;
    std::optional<KyQuietChanges> quiet; // from "All" on: no question between edits
    // Stays open across the questions, so all accepted replacements undo together. Cancel leaves
    // the loop by break, so that endUndoAction still runs.
    view->beginUndoAction();
    for (const auto &[m, with] : edits) {
        // The spans were taken from the unchanged text. With matches at 2..4 and 6..8 and a 5-byte
        // replacement for the first, shift is 5 - 2 = 3 and the second is now at 9..11. A refused
        // match leaves shift alone.
        const Span at{size_t(intptr_t(m.start) + shift), size_t(intptr_t(m.end) + shift)};
        if (!all) {
            select(view, at);
            const int answer = confirmReplace(view, view->textBetween(intptr_t(at.start), intptr_t(at.end)),
                                              QString::fromUtf8(with.data(), qsizetype(with.size())));
            if (answer == CONFIRM_CANCEL) break;
            if (answer == CONFIRM_NO) continue;
            all = answer == CONFIRM_ALL;
            if (all) quiet.emplace(view);
        }
        view->SendScintilla(QsciScintilla::SCI_SETTARGETRANGE, uintptr_t(at.start), intptr_t(at.end));
        view->SendScintilla(QsciScintilla::SCI_REPLACETARGET, uintptr_t(with.size()), with.data());
        view->SendScintilla(QsciScintilla::SCI_SETSEL, uintptr_t(at.start + with.size()),
                            intptr_t(at.start + with.size()));
        shift += intptr_t(with.size()) - intptr_t(m.end - m.start);
        ++replaced;
    }
    view->endUndoAction();
    quiet.reset();
    // If each match is refused, the outcome is NotFound although matches exist. Replacements made
    // before a Cancel stay and are counted.
    return {replaced ? Outcome::Found : Outcome::NotFound, {}, replaced};
}

} // namespace

void setHandOffMs(int ms) { gHandOffMs = ms; }

PassGate setPassGate(PassGate gate)
{
    PassGate previous = std::move(gPassGate);
    gPassGate = std::move(gate);
    return previous;
}

int confirmReplace(KyEditView *view, const QString &found, const QString &replacement)
{
    KyMessageDescription box;
    box.caption = QStringLiteral("Quorvale: Confirm Replace");
    box.instruction = QStringLiteral("Replace this occurrence?");
    box.text = QStringLiteral("Replace \"") + found + QStringLiteral("\" with \"") + replacement +
               QStringLiteral("\"?");
    box.icon = KyMessageDescription::Icon::Question;
    box.buttons = {{IDYES, QStringLiteral("&Yes")},
                   {IDNO, QStringLiteral("&No")},
                   {CONFIRM_ALL, QStringLiteral("&All")},
                   {IDCANCEL, QStringLiteral("Cancel")}};
    box.defaultButton = IDYES;
    const int id = KyMessageService::show(box, view ? view->window() : nullptr).id;
    switch (id) {
    case IDYES: return CONFIRM_YES;
    case IDNO: return CONFIRM_NO;
    case CONFIRM_ALL: return CONFIRM_ALL;
    // Any id other than the three above ends the replacing instead of counting as a No.
    default: return CONFIRM_CANCEL;
    }
}

Report findNext(KyEditView *view, const Args &args)
{
    if (!view) return {};
    KySearchPattern pattern;
    if (!pattern.compile(args.search, args.options)) return failed(pattern);
    return findWith(pattern, view, args);
}

Report replaceNext(KyEditView *view, const Args &args)
{
    if (!view) return {};
    KySearchPattern pattern;
    if (!pattern.compile(args.search, args.options)) return failed(pattern);
    pattern.prepareReplacement(args.replace);
    const Buffer b = bufferOf(view);
    const auto selStart = size_t(view->SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART));
    const auto selEnd = size_t(view->SendScintilla(QsciScintilla::SCI_GETSELECTIONEND));
    Span m;
    // Searches the whole text from the selection start rather than matching the selected text
    // alone, so lookarounds and whole-word tests see the characters around it.
    const Status s = runPass(view, [&](const Buffer &t, const std::atomic<bool> *) {
        return pattern.findForward(t.text, t.length, selStart, &m);
    });
    if (s == Status::Canceled) return {Outcome::Canceled, {}, 0};
    if (s == Status::LimitReached) return limited(b, pattern.limitPosition());
    int64_t replaced = 0;
    // The selection must be exactly the match; with only part of it selected, or nothing, no text
    // is changed and the call just finds the next match.
    if (s == Status::Found && m.start == selStart && m.end == selEnd && selEnd > selStart) {
        std::string with;
        // Has to come before the edit and before findWith: it reads the text at the match's old
        // offsets, and the next search overwrites the groups.
        pattern.appendReplacement(with, b.text);
        view->SendScintilla(QsciScintilla::SCI_SETTARGETRANGE, uintptr_t(m.start), intptr_t(m.end));
        view->SendScintilla(QsciScintilla::SCI_REPLACETARGET, uintptr_t(with.size()), with.data());
        // The caret goes behind the new text so that a forward search from the caret doesn't start
        // inside it: replacing a with aa at 3..4 puts it at 5.
        view->SendScintilla(QsciScintilla::SCI_SETSEL, uintptr_t(m.start + with.size()),
                            intptr_t(m.start + with.size()));
        replaced = 1;
    }
    Report next = findWith(pattern, view, args);
    next.count = replaced;
    // A replacement counts as success even if no further match follows. A limit or cancel in the
    // second search is still reported, together with count 1.
    if (replaced && next.outcome == Outcome::NotFound) next.outcome = Outcome::Found;
    return next;
}

Report replaceAll(KyEditView *view, const Args &args, int bounds, const std::atomic<bool> *cancel)
{
    if (!view) return {};
    KySearchPattern pattern;
    if (!pattern.compile(args.search, args.options)) return failed(pattern);
    pattern.prepareReplacement(args.replace);
    const Buffer b = bufferOf(view);
    size_t from = 0, to = b.length;
    if (bounds == BOUNDS_SELECTION) {
        from = size_t(view->SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART));
        to = size_t(view->SendScintilla(QsciScintilla::SCI_GETSELECTIONEND));
    }
    // Every match and its replacement first: a limit or a cancel changes nothing.
    std::vector<std::pair<Span, std::string>> edits;
    size_t limitAt = 0;
    if (cancel && cancel->load()) return {Outcome::Canceled, {}, 0};
    const Status s = runPass(view, [&](const Buffer &t, const std::atomic<bool> *stop) {
        return pattern.forEach(
            t.text, t.length, from, to,
            [&](const Span &m) {
                // Built inside the callback because the next match overwrites the groups it reads.
                std::string with;
                pattern.appendReplacement(with, t.text);
                edits.emplace_back(m, std::move(with));
                return true;
            },
            stop, &limitAt);
    });
    // edits may already hold matches here; returning drops them before the view is touched.
    if (s == Status::LimitReached) return limited(b, limitAt);
    if (s == Status::Canceled) return {Outcome::Canceled, {}, 0};
    if (edits.empty()) return {Outcome::NotFound, {}, 0};
    if (args.options & SO_CONFIRM_REPLACE) return replaceConfirmed(view, edits);
    // Declared before beginUndoAction, so it is destroyed only after endUndoAction;
    // replaceConfirmed keeps the same order with its reset.
    const KyQuietChanges quiet(view);
    view->beginUndoAction();
    // Going backwards, each replacement moves only the text behind it, so the remaining spans fit
    // without a shift: with matches at 2..4 and 6..8, changing 6..8 leaves 2..4 in place.
    for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
        view->SendScintilla(QsciScintilla::SCI_SETTARGETRANGE, uintptr_t(it->first.start), intptr_t(it->first.end));
        view->SendScintilla(QsciScintilla::SCI_REPLACETARGET, uintptr_t(it->second.size()), it->second.data());
    }
    view->endUndoAction();
    return {Outcome::Found, {}, int64_t(edits.size())};
}

} // namespace KySearch
