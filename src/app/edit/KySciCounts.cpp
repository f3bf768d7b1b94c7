// This program's definition of QsciScintillaBase::SendScintilla(unsigned int,
// unsigned long, long): counts from the document's start through marks kept
// per document, everything else to the library (see KySciCounts.h).
#include "app/edit/KySciCounts.h"

#include <Qsci/qsciscintillabase.h>

#include <QObject>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <dlfcn.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

using Sci = QsciScintillaBase;

// The overload defined here; the cast fails to compile should the library's
// declaration change.
[[maybe_unused]] constexpr auto kDefined = static_cast<long (Sci::*)(unsigned int, unsigned long, long) const>(
    &Sci::SendScintilla);
constexpr char kMangledName[] = "_ZNK17QsciScintillaBase13SendScintillaEjml";

// The library's definition, called with the object as its first argument
// (how the platform's C++ ABI passes it to a non-virtual member).
using SendFn = long (*)(const Sci *, unsigned int, unsigned long, long);
std::atomic<SendFn> gLibrarySend{nullptr};

SendFn resolveLibrarySend()
{
    void *const found = dlsym(RTLD_NEXT, kMangledName);
    Dl_info here{}, there{};
    if (!found || !dladdr(found, &there) || !dladdr(reinterpret_cast<void *>(&resolveLibrarySend), &here))
        qFatal("SendScintilla: QScintilla's own definition was not found (%s)", dlerror());
    // Finding this program's own definition again would recurse for ever.
    if (there.dli_fbase == here.dli_fbase)
        qFatal("SendScintilla: this program's definition must come before QScintilla's");
    const auto send = reinterpret_cast<SendFn>(found);
    gLibrarySend.store(send, std::memory_order_relaxed);
    return send;
}

inline long library(const Sci *e, unsigned int message, unsigned long wParam = 0, long lParam = 0)
{
    const SendFn send = gLibrarySend.load(std::memory_order_relaxed);
    return (send ? send : resolveLibrarySend())(e, message, wParam, lParam);
}

// Counts up to this far are left to the library's walk: it costs little,
// and small documents never get marks.
constexpr long kWalkLimit = 4096;

// A step of the library's walk reads at most this many bytes from where it
// stands: a change at p leaves the steps before p - kLookAhead as they were.
constexpr long kLookAhead = 4;

// The walk reaches byte after chars steps, and byte holds an ASCII
// character: no notion of a character boundary disagrees there, so the
// library's counts from it continue the walk from 0.
struct Mark {
    long byte = 0;
    long chars = 0;
};

struct DocumentMarks {
    std::vector<Mark> marks{Mark{}};
    Mark frontier; // how far the walk has gone: a step boundary, ASCII or not
};

// Documents with marks at one time, at most.
constexpr size_t kMostDocuments = 64;

// Everything below is reached from the UI thread only.  The tables are
// never destroyed: an editor may go after this file's statics would.
long gSpacing = 1024;
auto &gDocuments = *new std::unordered_map<long, DocumentMarks>; // by Scintilla document pointer
const Sci *gLastHeard = nullptr;
auto &gHeard = *new std::unordered_set<const Sci *>;
auto &gDeaf = *new std::unordered_set<const Sci *>; // editors whose mask hides the "before" forms
uint64_t gMarkAnswers = 0;

constexpr int kTextChange = Sci::SC_MOD_INSERTTEXT | Sci::SC_MOD_DELETETEXT | Sci::SC_MOD_BEFOREINSERT |
                            Sci::SC_MOD_BEFOREDELETE;
constexpr long kBeforeForms = Sci::SC_MOD_BEFOREINSERT | Sci::SC_MOD_BEFOREDELETE;

void textChanged(const Sci *e, long position)
{
    const auto it = gDocuments.find(library(e, Sci::SCI_GETDOCPOINTER));
    if (it == gDocuments.end()) return;
    DocumentMarks &d = it->second;
    // A run of edits behind the last mark (typing, an insertion) searches nothing.
    if (d.marks.back().byte > position - kLookAhead) {
        const auto firstStale = std::upper_bound(d.marks.begin() + 1, d.marks.end(), position - kLookAhead,
                                                 [](long limit, const Mark &m) { return limit < m.byte; });
        d.marks.erase(firstStale, d.marks.end());
    }
    if (d.frontier.byte > position - kLookAhead) d.frontier = d.marks.back();
}

void hear(const Sci *e)
{
    gLastHeard = e;
    if (!gHeard.insert(e).second) return;
    auto *editor = const_cast<Sci *>(e);
    QObject::connect(editor, &Sci::SCN_MODIFIED, editor,
                     [e](int position, int type, const char *, int, int, int, int, int, int, int) {
                         if (type & kTextChange) textChanged(e, position);
                     });
    QObject::connect(editor, &QObject::destroyed, [e] {
        gHeard.erase(e);
        gDeaf.erase(e);
        if (gLastHeard == e) gLastHeard = nullptr;
    });
}

void maskChanged(const Sci *e, long mask)
{
    if ((mask & kBeforeForms) == kBeforeForms) {
        // What was changed meanwhile was not heard.
        if (gDeaf.erase(e)) gDocuments.clear();
    } else {
        gDeaf.insert(e);
        gDocuments.clear();
    }
}

// The document's marks, or null when the library must walk: a document that
// is not UTF-8, or while some editor's mask hides changes.
DocumentMarks *marksFor(const Sci *e)
{
    if (!gDeaf.empty() || library(e, Sci::SCI_GETCODEPAGE) != Sci::SC_CP_UTF8) return nullptr;
    const long document = library(e, Sci::SCI_GETDOCPOINTER);
    // Documents that are gone keep their entries: the table is emptied now
    // and then rather than left to grow.
    if (gDocuments.size() >= kMostDocuments && !gDocuments.count(document)) gDocuments.clear();
    return &gDocuments[document];
}

// One step of the library's walk in a UTF-8 document: from a character
// that is whole and valid, past it; from anything else (a stray or cut
// sequence, an overlong form, a surrogate, a non-character, a value past
// U+10FFFF), past one byte.  at[0] is not ASCII and at[1..3] hold the
// following bytes (0 past the text's end).
int stepOverNonAscii(const unsigned char *at)
{
    const unsigned char lead = at[0], b1 = at[1], b2 = at[2], b3 = at[3];
    const auto trail = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    if (lead >= 0xC2 && lead <= 0xDF) return trail(b1) ? 2 : 1;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!trail(b1) || !trail(b2)) return 1;
        if (lead == 0xE0 && b1 < 0xA0) return 1;                              // overlong
        if (lead == 0xED && b1 >= 0xA0) return 1;                             // surrogate
        if (lead == 0xEF && b1 == 0xBF && b2 >= 0xBE) return 1;               // U+FFFE, U+FFFF
        if (lead == 0xEF && b1 == 0xB7 && b2 >= 0x90 && b2 <= 0xAF) return 1; // U+FDD0..U+FDEF
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!trail(b1) || !trail(b2) || !trail(b3)) return 1;
        if ((b1 & 0x0F) == 0x0F && b2 == 0xBF && b3 >= 0xBE) return 1; // U+xFFFE, U+xFFFF
        if (lead == 0xF0 && b1 < 0x90) return 1;                       // overlong
        if (lead == 0xF4 && b1 >= 0x90) return 1;                      // past U+10FFFF
        return 4;
    }
    return 1; // a trail byte, 0xC0, 0xC1 or 0xF5 and above
}

// Walks on from the frontier until it passes byte or chars, or the text
// ends, reading the text in pieces; a mark is left at the first ASCII
// character after every gSpacing characters.
void extend(const Sci *e, DocumentMarks &d, long byte, long chars)
{
    constexpr long kPiece = 1 << 16;
    const long length = library(e, Sci::SCI_GETLENGTH);
    long pos = d.frontier.byte, count = d.frontier.chars;
    long nextMark = d.marks.back().chars + gSpacing;
    while (pos <= byte && count <= chars && pos < length) {
        // The piece and the three bytes a step at its end may read.
        const long pieceEnd = qMin(pos + kPiece, length);
        const long readEnd = qMin(pieceEnd + 3, length);
        const auto *text = reinterpret_cast<const unsigned char *>(
            library(e, Sci::SCI_GETRANGEPOINTER, static_cast<unsigned long>(pos), readEnd - pos));
        const long base = pos;
        while (pos < pieceEnd && pos <= byte && count <= chars) {
            // Eight ASCII characters at a time while no mark or limit falls among them.
            while (pos + 8 <= pieceEnd && pos + 8 <= byte && count + 8 <= chars && count + 8 < nextMark) {
                uint64_t eight;
                std::memcpy(&eight, text + (pos - base), 8);
                if (eight & 0x8080808080808080ULL) break;
                pos += 8;
                count += 8;
            }
            if (pos >= pieceEnd || pos > byte || count > chars) break;
            const unsigned char c = text[pos - base];
            if (c < 0x80) {
                if (count >= nextMark) {
                    d.marks.push_back({pos, count});
                    nextMark = count + gSpacing;
                }
                ++pos;
            } else {
                unsigned char at[4] = {c, 0, 0, 0};
                for (long k = 1; k < 4 && pos + k < readEnd; ++k)
                    at[k] = text[pos + k - base];
                pos += stepOverNonAscii(at);
            }
            ++count;
        }
    }
    d.frontier = {pos, count};
}

long countThroughMarks(const Sci *e, long position)
{
    DocumentMarks *d = marksFor(e);
    const long end = qMin(position, library(e, Sci::SCI_GETLENGTH));
    if (!d || end <= 0) return library(e, Sci::SCI_COUNTCHARACTERS, 0, position);
    extend(e, *d, end, LONG_MAX);
    const Mark &m = *(
        std::upper_bound(d->marks.begin(), d->marks.end(), end, [](long b, const Mark &k) { return b < k.byte; }) - 1);
    return m.chars + library(e, Sci::SCI_COUNTCHARACTERS, m.byte, end);
}

long positionThroughMarks(const Sci *e, long characters)
{
    DocumentMarks *d = characters > 0 ? marksFor(e) : nullptr;
    if (!d) return library(e, Sci::SCI_POSITIONRELATIVE, 0, characters);
    extend(e, *d, LONG_MAX, characters);
    const Mark &m = *(std::upper_bound(d->marks.begin(), d->marks.end(), characters,
                                       [](long c, const Mark &k) { return c < k.chars; }) -
                      1);
    // Past the end the walk from the mark runs off it as the whole one does.
    return library(e, Sci::SCI_POSITIONRELATIVE, m.byte, characters - m.chars);
}

} // namespace

long QsciScintillaBase::SendScintilla(unsigned int msg, unsigned long wParam, long lParam) const
{
    if (this != gLastHeard) [[unlikely]]
        hear(this);
    switch (msg) {
    case SCI_COUNTCHARACTERS:
    case SCI_POSITIONRELATIVE:
        if (wParam == 0 && lParam > kWalkLimit && library(this, SCI_GETLENGTH) > kWalkLimit) {
            ++gMarkAnswers;
            return msg == SCI_COUNTCHARACTERS ? countThroughMarks(this, lParam) : positionThroughMarks(this, lParam);
        }
        break;
    case SCI_SETMODEVENTMASK: maskChanged(this, static_cast<long>(wParam)); break;
    default: break;
    }
    return library(this, msg, wParam, lParam);
}

namespace KySciCounts {

long charactersBefore(const QsciScintillaBase &editor, long position) { return countThroughMarks(&editor, position); }

long positionAfter(const QsciScintillaBase &editor, long characters)
{
    return positionThroughMarks(&editor, characters);
}

long sendToLibrary(const QsciScintillaBase &editor, unsigned int message, unsigned long wParam, long lParam)
{
    return library(&editor, message, wParam, lParam);
}

uint64_t markAnswers() { return gMarkAnswers; }

long setMarkSpacing(long characters)
{
    Q_ASSERT(characters > 0);
    gDocuments.clear();
    return std::exchange(gSpacing, characters);
}

} // namespace KySciCounts
