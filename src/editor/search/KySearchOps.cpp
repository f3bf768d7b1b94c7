// Search operations on an edit view's Scintilla buffer.
#include "editor/search/KySearchOps.h"

#include <string>
#include <utility>
#include <vector>

#include "app/edit/KyEditView.h"

namespace KySearch {
namespace {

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

Report failed(KySearchPattern &pattern) { return {Outcome::BadPattern, patternErrorMessage(pattern), 0}; }

Report limited(const Buffer &b, size_t at)
{
    return {Outcome::LimitReached, limitMessage(lineOfPosition(b.text, b.length, at)), 0};
}

void select(KyEditView *view, const Span &m)
{
    view->SendScintilla(QsciScintilla::SCI_SETSEL, uintptr_t(m.start), intptr_t(m.end));
    view->SendScintilla(QsciScintilla::SCI_SCROLLCARET);
}

Report findWith(KySearchPattern &pattern, KyEditView *view, const Args &args)
{
    const Buffer b = bufferOf(view);
    Span m;
    Status s;
    if (args.direction == DIR_BACKWARD) {
        const size_t before = args.start == START_TEXT
                                  ? b.length + 1
                                  : size_t(view->SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART));
        s = pattern.findBackward(b.text, b.length, before, &m);
    } else {
        const size_t from = args.start == START_TEXT ? 0
                                                     : size_t(view->SendScintilla(QsciScintilla::SCI_GETSELECTIONEND));
        s = pattern.findForward(b.text, b.length, from, &m);
        // An empty match where the last one ended moves on by one character.
        if (s == Status::Found && m.end == m.start && m.start == from && args.start != START_TEXT &&
            view->SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART) == intptr_t(from) && from < b.length) {
            const size_t next = size_t(view->SendScintilla(QsciScintilla::SCI_POSITIONAFTER, uintptr_t(from)));
            s = pattern.findForward(b.text, b.length, next, &m);
        }
    }
    if (s == Status::LimitReached) return limited(b, pattern.limitPosition());
    if (s != Status::Found) return {Outcome::NotFound, {}, 0};
    select(view, m);
    return {Outcome::Found, {}, 1};
}

} // namespace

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
    const Status s = pattern.findForward(b.text, b.length, selStart, &m);
    if (s == Status::LimitReached) return limited(b, pattern.limitPosition());
    int64_t replaced = 0;
    if (s == Status::Found && m.start == selStart && m.end == selEnd && selEnd > selStart) {
        std::string with;
        pattern.appendReplacement(with, b.text);
        view->SendScintilla(QsciScintilla::SCI_SETTARGETRANGE, uintptr_t(m.start), intptr_t(m.end));
        view->SendScintilla(QsciScintilla::SCI_REPLACETARGET, uintptr_t(with.size()), with.data());
        view->SendScintilla(QsciScintilla::SCI_SETSEL, uintptr_t(m.start + with.size()),
                            intptr_t(m.start + with.size()));
        replaced = 1;
    }
    Report next = findWith(pattern, view, args);
    next.count = replaced;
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
    const Status s = pattern.forEach(
        b.text, b.length, from, to,
        [&](const Span &m) {
            std::string with;
            pattern.appendReplacement(with, b.text);
            edits.emplace_back(m, std::move(with));
            return true;
        },
        cancel, &limitAt);
    if (s == Status::LimitReached) return limited(b, limitAt);
    if (s == Status::Canceled) return {Outcome::Canceled, {}, 0};
    if (edits.empty()) return {Outcome::NotFound, {}, 0};
    view->beginUndoAction();
    for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
        view->SendScintilla(QsciScintilla::SCI_SETTARGETRANGE, uintptr_t(it->first.start), intptr_t(it->first.end));
        view->SendScintilla(QsciScintilla::SCI_REPLACETARGET, uintptr_t(it->second.size()), it->second.data());
    }
    view->endUndoAction();
    return {Outcome::Found, {}, int64_t(edits.size())};
}

} // namespace KySearch
