// FileStore: adding and reading lines, the read cursor, token and span
// readers, line-wide edits, content tests and the binary line form.
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/strings/KyException.h"
#include "base/strings/KyStuffText.h"
#include "base/text/FileStore.h"

using kycrt::iswspace;

namespace {


// Both CR and LF count as a break, so files with CR, LF or CR LF line ends all split the same way.
bool isBreak(char16_t c) { return c == u'\r' || c == u'\n'; }

// Compares only as many units as the prefix has, so an empty prefix matches any text. Loops over
// the tables that end in an empty string must therefore stop before they pass that entry here.
bool beginsNoCase(const char16_t *text, const char16_t *prefix)
{
    return kycrt::_wcsnicmp(text, prefix, kycrt::wcslen(prefix)) == 0;
}

bool containsNoCase(const char16_t *text, const char16_t *needle)
{
    return KyStuff::getStringStartIndexNoCase(text, needle) >= 0;
}

// A null line and an empty line both count as blank, the same as a line of white space.
bool isBlank(const StrStore *line)
{
    if (!line) return true;
    for (size_t i = 0; i < line->length(); ++i)
        if (!iswspace(line->c_str()[i])) return false;
    return true;
}

// qsort hands over addresses of array slots, not the lines themselves, hence the double pointer. A
// null slot compares as an empty string, so it sorts together with the empty lines.
int compareCase(const void *a, const void *b)
{
    const StrStore *x = *static_cast<const StrStore *const *>(a);
    const StrStore *y = *static_cast<const StrStore *const *>(b);
    return kycrt::wcscmp(x ? x->c_str() : u"", y ? y->c_str() : u"");
}
// Descending order comes from swapping the arguments, not from negating the result, so equal lines
// still compare as 0.
int compareCaseDescend(const void *a, const void *b) { return compareCase(b, a); }
int compareNoCase(const void *a, const void *b)
{
    const StrStore *x = *static_cast<const StrStore *const *>(a);
    const StrStore *y = *static_cast<const StrStore *const *>(b);
    return kycrt::_wcsicmp(x ? x->c_str() : u"", y ? y->c_str() : u"");
}
int compareNoCaseDescend(const void *a, const void *b) { return compareNoCase(b, a); }

// The error store is optional: with a null err the caller learns of the failure from the return
// value alone.
void setErr(ErrorStore2 *err, int number, const std::u16string &text)
{
    if (err) err->setError(number, text.c_str());
}

// The file's first character that isSpace rejects, across lines; null when there is none.
const char16_t *firstNonSpace(const FileStore &file, bool (*isSpace)(char16_t))
{
    // The returned pointer points into that line's own buffer, so it dies with any change to the
    // line, and the text behind it ends at the end of that line, not of the file.
    for (uint64_t i = 0; i < file.size(); ++i) {
        const StrStore *line = file.at(i);
        if (!line) continue;
        const char16_t *t = line->c_str();
        for (size_t j = 0; j < line->length(); ++j)
            if (!isSpace(t[j])) return t + j;
    }
    return nullptr;
}

} // namespace

// Both tables end in an empty string, and the loops over them stop on it. A new entry must go
// before that terminator.
const char16_t *const FileStore::cssAtRules[] = {u"charset", u"font-face",         u"import", u"media", u"namespace",
                                                 u"page",    u"phonetic-alphabet", u""};
const char16_t *const FileStore::linkPrefixes[] = {u"http:", u"https:",  u"mailto:", u"ftp:", u"mms:",
                                                   u"rtsp:", u"telnet:", u"gopher:", u""};

const char16_t *FileStore::htmlExtensions()
{
    return u"htm,html,shtm,shtml,asa,asp,aspx,cfm,cfml,dwt,inc,jsp,php,php3,php4,rt,sgml,sgm,smi,smil,tpl,vtm,"
           u"vtml,wml,xhtml";
}

// ---------------------------------------------------------------------------
// adding lines

void FileStore::addLine_DeletesPointer(StrStore *&taken, flags_t f)
{
    // Takes ownership at once and nulls the caller's pointer, so the string is freed or stored on
    // each path. A null pointer is treated as an empty text, which adds one empty line.
    std::unique_ptr<StrStore> text(taken ? taken : new StrStore(0, size_t(0)));
    taken = nullptr;
    // References are replaced in the whole text before it is split. The simple decoding is then
    // switched off, because a second pass would decode "&amp;lt;" first to "&lt;" and then on to
    // "<".
    if (f & AddDecodeReferences) {
        text->replaceCharacterReferences(0);
        f &= ~AddDecodeSimple;
    }
    // state[2] is 1 while the last line is open, meaning that the next added text continues it.
    // Clearing it here forces the text onto a new line.
    if (f & AddCloseOpenLine) state[2] = 0;
    // Keeps the line open unless the text ends in LF, which lets a CR LF pair be cut between two
    // calls: "ab\r" leaves "ab" open, then "\ncd" joins an empty piece to it and adds "cd", giving
    // two lines and no empty one between them.
    if ((f & AddUnfinishedUnlessLf) && (text->isEmpty() || text->c_str()[text->length() - 1] != u'\n'))
        f |= AddUnfinished;

    const char16_t *t = text->c_str();
    const uint64_t n = text->length();
    bool firstPiece = true;
    uint64_t start = 0;
    // Each round cuts one piece up to the next break. The body runs before the end is tested, so
    // an empty text still yields one piece.
    for (;;) {
        uint64_t e = start;
        while (e < n && !isBreak(t[e]))
            ++e;
        std::unique_ptr<StrStore> piece;
        // The string can be stored as it is only if it has no break, needs no simple decoding and
        // does not have to be joined to an open line. Otherwise the piece is copied.
        if (start == 0 && e == n && !(f & AddDecodeSimple) && !(firstPiece && state[2] == 1 && size() > 0)) {
            piece = std::move(text); // the whole text is one new line: keep the string itself
        } else {
            // The copy gives the piece a terminating zero of its own; in t the break and the
            // following text come right after it.
            const std::u16string s(t + start, size_t(e - start));
            if (f & AddDecodeSimple) {
                // "&amp;", "&lt;" and "&gt;", in that order, into a fresh string
                StrStore *decoded = nullptr;
                StrStore::replaceEntitiesSimpleEx(&decoded, s.c_str(),
                                                  StrStore::SIMPLE_NEW_STRING | StrStore::SIMPLE_AMP |
                                                      StrStore::SIMPLE_LT | StrStore::SIMPLE_GT);
                piece.reset(decoded ? decoded : new StrStore(0, size_t(0)));
            } else {
                piece.reset(new StrStore(0, size_t(0)));
                if (!s.empty()) piece->setStringAndStringLength_NoTerminatingNull(s.data(), s.size());
            }
        }
        // Only the first piece can continue the open line; the pieces after it follow a break and
        // so become new lines.
        if (firstPiece && state[2] == 1 && size() > 0 && at(size() - 1)) {
            StrStore *last = at(size() - 1);
            // The space goes in only between two non-empty parts, and only if the line does not
            // end in one already: "ab" and "cd" give "ab cd", and so do "ab " and "cd".
            if ((f & AddJoinWithSpace) && last->isNotEmpty() && last->c_str()[last->length() - 1] != u' ' &&
                piece->isNotEmpty())
                last->append(u" ", 1);
            if (piece->isNotEmpty()) last->append(piece->c_str(), int64_t(piece->length()));
        } else
            add(piece.release());
        firstPiece = false;
        if (e >= n) break;
        // Two different break characters in a row are one line end, two equal ones are two.
        // "a\r\nb" gives two lines, "a\n\nb" gives three with an empty one in the middle.
        const bool pair = e + 1 < n && isBreak(t[e + 1]) && t[e + 1] != t[e];
        start = e + (pair ? 2 : 1);
        // A break at the very end closes the last line without starting another: for "a\r\n" start
        // becomes 3, which equals n, and only "a" is added.
        if (start >= n) break;
        if (!text) // the text was kept whole; it had no break
            break;
    }
    // Set afresh by each call, so a call without an unfinished flag closes the line that an
    // earlier call left open.
    state[2] = (f & AddUnfinished) ? 1 : 0;
}

// Works on a copy, because addLine_DeletesPointer takes over the string it is given; the caller's
// text stays as it was.
void FileStore::addLine(const KyStuff::StringBase &text, flags_t flags)
{
    auto *copy = new StrStore(text);
    addLine_DeletesPointer(copy, flags);
}

// A null pointer adds nothing here, unlike a null passed to addLine_DeletesPointer, which adds an
// empty line.
void FileStore::addLine(const KyStuff::StringBase *text)
{
    if (text) addLine(*text, 0);
}

void FileStore::addLine(const char16_t *text, flags_t flags)
{
    auto *copy = new StrStore(text);
    addLine_DeletesPointer(copy, flags);
}

// Skips splitting, decoding and joining: breaks stay inside the stored line, and an open last line
// is closed rather than continued.
void FileStore::addLine_Raw(const KyStuff::StringBase &text)
{
    add(new StrStore(text));
    state[2] = 0;
}

// Lines go through addLine, so the first one continues a last line that is still open, and a line
// holding breaks is split. Null lines are left out.
FileStore &FileStore::operator<<(const FileStore &other)
{
    // Appending a file to itself would make size() grow with each step and the loop would never
    // end, so the lines are read from a copy.
    if (&other == this) {
        const FileStore copy(other);
        return *this << copy;
    }
    for (uint64_t i = 0; i < other.size(); ++i)
        if (const StrStore *line = other.at(i)) addLine(*line, 0);
    return *this;
}

// Leaves the given number of empty lines and then, if spaces is above 0, an open run of spaces
// that the next added text continues: after 4 spaces, adding "x" gives "    x".
void FileStore::reset_EmptyTo(uint64_t lines, int64_t spaces)
{
    if (size()) reset();
    for (uint64_t i = 0; i < lines; ++i)
        add(new StrStore(0, size_t(0)));
    if (spaces > 0) {
        const std::u16string s(size_t(spaces), u' ');
        addLine(s.c_str(), AddUnfinished);
    }
}

// The index at which the next added text will begin. With three lines that is 2 while the last one
// is open and 3 once it is closed.
uint64_t FileStore::getNextAddLineIndex() const
{
    const uint64_t n = size();
    return (state[2] == 1 && n != 0) ? n - 1 : n;
}

// Returns the index of the first break and sets breakLength to the units it takes, by the same
// pairing rule as the splitting above: "ab\r\nc" gives 2 with length 2. Without a break, or for
// null, it gives -1 and length 0.
int64_t FileStore::addLine_DeletesPointer_GetEOLIndex(const char16_t *text, int &breakLength)
{
    breakLength = 0;
    if (!text) return -1;
    for (int64_t i = 0; text[i]; ++i)
        if (isBreak(text[i])) {
            // Reading text[i + 1] stays within the string, since text[i] is not the terminator.
            breakLength = (isBreak(text[i + 1]) && text[i + 1] != text[i]) ? 2 : 1;
            return i;
        }
    return -1;
}

// ---------------------------------------------------------------------------
// reading lines

const char16_t *FileStore::getLine(uint64_t index, SpecificLocation *loc)
{
    // Moves the read cursor to this line. A column of -1 means that no position is set, and
    // cursorIndex reads it as the start of the line. If there is no such line, null is returned
    // and the cursor stays where it was.
    const StrStore *line = at(index);
    if (!line) return nullptr;
    state[1] = int32_t(index + 1);
    currentLocation.line = int64_t(index + 1);
    currentLocation.column = -1;
    if (loc) *loc = currentLocation;
    currentLine = line->c_str();
    return currentLine;
}

// Here currentLocation.line names the line to read next, counted from 1, so it must be at least 1
// before the first call. loc receives the line that was read, while the cursor already stands on
// the one after it.
const char16_t *FileStore::getNextLine(SpecificLocation *loc, bool *atEnd)
{
    const int64_t line = currentLocation.line;
    if (atEnd) *atEnd = line >= int64_t(size());
    if (line < 1 || uint64_t(line - 1) >= size()) return nullptr;
    const char16_t *text = getLine(uint64_t(line - 1), loc);
    if (!text) return nullptr;
    state[1] = int32_t(line);
    currentLocation.line = line + 1;
    currentLocation.column = -1;
    return text;
}

// Unlike getLine it leaves currentLocation alone, so a scan in progress can look at another line
// without losing its place.
const char16_t *FileStore::getLine2(uint64_t index)
{
    const StrStore *line = at(index);
    if (!line) return nullptr;
    state[1] = int32_t(index + 1);
    currentLine = line->c_str();
    return currentLine;
}

// The caller owns the copy and must free it with delete[]. It does not move the read cursor.
char16_t *FileStore::getLineCopy(uint64_t index)
{
    const StrStore *line = at(index);
    if (!line) return nullptr;
    state[1] = int32_t(index + 1);
    auto *copy = new char16_t[line->length() + 1];
    std::memcpy(copy, line->c_str(), (line->length() + 1) * sizeof(char16_t));
    return copy;
}

// The result lives in the caller's cache buffer, which must be null at first or come from new[],
// and which the caller frees in the end. A call for a line with other text replaces the buffer, so
// pointers from earlier calls become invalid.
const char *FileStore::getLineA(char *&cache, uint64_t index, SpecificLocation *loc)
{
    const StrStore *line = at(index);
    if (!line) return nullptr;
    state[1] = int32_t(index + 1);
    currentLocation.line = int64_t(index + 1);
    currentLocation.column = -1;
    if (loc) *loc = currentLocation;
    const std::string bytes = kycrt::wideToAnsi(line->c_str(), int64_t(line->length()));
    // If the bytes are the same the buffer is kept, and pointers handed out before stay valid.
    if (cache && bytes == cache) return cache;
    delete[] cache;
    cache = new char[bytes.size() + 1];
    std::memcpy(cache, bytes.c_str(), bytes.size() + 1);
    return cache;
}

// Each tab becomes exactly one space, so indexes into the result match those in the line. The text
// sits in the shared scratchText and lasts only until that is filled again.
const char16_t *FileStore::getLineConvertTabs(uint64_t index)
{
    const StrStore *line = at(index);
    if (!line) return nullptr;
    std::u16string s(line->c_str(), line->length());
    std::replace(s.begin(), s.end(), u'\t', u' ');
    scratchText.reset(true);
    scratchText.append(s.c_str(), int64_t(s.size()));
    return scratchText.c_str();
}

// Goes by length alone, so a line of nothing but spaces counts as non-empty.
const char16_t *FileStore::getLine_FirstNonEmpty() const
{
    for (uint64_t i = 0; i < size(); ++i)
        if (const StrStore *line = at(i); line && line->length() != 0) return line->c_str();
    return nullptr;
}

// Size of the line in UTF-8 plus its line end: none for eolType 0, two bytes for 3, otherwise one.
// A line with the single letter U+00E9 and eolType 3 gives 2 + 2 = 4. The last line is counted
// with a line end too.
uint64_t FileStore::getLineSerializedBytes(uint64_t index) const
{
    const StrStore *line = at(index);
    if (!line) return 0;
    const QByteArray utf8 = QString::fromUtf16(line->c_str(), qsizetype(line->length())).toUtf8();
    const uint64_t eolBytes = eolType == 0 ? 0 : eolType == 3 ? 2 : 1;
    return uint64_t(utf8.size()) + eolBytes;
}

// Separators go between lines only, so nothing follows the last one. The text is always put in
// out, but the return value is null unless WholeReturnText is set.
const char16_t *FileStore::getWholeFile(StrStore &out, flags_t flags) const
{
    if (!(flags & WholeAppend)) out.reset();
    const char16_t *sep = (flags & WholeCrLf) ? u"\r\n" : u"\n";
    const int64_t sepLength = (flags & WholeCrLf) ? 2 : 1;
    uint64_t total = out.length();
    // Two units for each line is the upper bound for either separator, so the buffer is reserved
    // once for the whole text.
    for (uint64_t i = 0; i < size(); ++i)
        total += (at(i) ? at(i)->length() : 0) + 2;
    out.reserve(size_t(total + 1));
    for (uint64_t i = 0; i < size(); ++i) {
        if (i) out.append(sep, sepLength);
        if (const StrStore *line = at(i); line && line->isNotEmpty())
            out.append(line->c_str(), int64_t(line->length()));
    }
    return (flags & WholeReturnText) ? out.c_str() : nullptr;
}

int FileStore::getWholeFileWithLoc(StrStoreEx *out, flags_t flags)
{
    if (!out) return -1;
    if (!(flags & WithLocOn)) return 0;
    currentLocation = SpecificLocation();
    currentLocation.line = 1;
    out->reset();
    const uint64_t n = size();
    for (uint64_t i = 0; i < n; ++i) {
        const StrStore *line = at(i);
        // The end pointer passed on is that of the last character, not one past it, so an empty
        // line has to be skipped: its end would lie before its start.
        if (line && line->isNotEmpty())
            out->appendStringWithStartLoc(line->c_str(), line->c_str() + line->length() - 1,
                                          SpecificLocation(int64_t(i + 1), 1));
        // Empty and null lines still get their space. Without this flag the lines run together
        // with nothing in between.
        if ((flags & WithLocJoinSpace) && i + 1 < n) out->append(u" ", 1);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// cursor and characters

const char16_t *FileStore::cursorLineText(uint64_t *lineLength) const
{
    // Gives the text of the line the cursor is on, or null if the cursor is outside the file.
    // lineLength is not written in the null case, so callers set it to 0 first.
    const int64_t li = currentLocation.line - 1;
    if (li < 0 || uint64_t(li) >= size()) return nullptr;
    const StrStore *line = at(uint64_t(li));
    if (!line) return nullptr;
    if (lineLength) *lineLength = line->length();
    return line->c_str();
}

// Turns the column, counted from 1, into an index from 0; a column below 1 gives 0. The result may
// lie beyond the end of the line, so callers must clamp or test it.
uint64_t FileStore::cursorIndex() const
{
    return currentLocation.column < 1 ? 0 : uint64_t(currentLocation.column - 1);
}

// A value of 0 or less leaves that half of the location unchanged, so the line or the column can
// be set alone.
void FileStore::setCurrentLocation(int32_t line, int32_t column)
{
    if (line > 0) currentLocation.line = line;
    if (column > 0) currentLocation.column = column;
}

char16_t FileStore::getCurrentChar() const
{
    uint64_t n = 0;
    const char16_t *t = cursorLineText(&n);
    const uint64_t i = cursorIndex();
    // Index n is allowed because it reads the terminating zero, so the end of a line and a cursor
    // outside the file both give 0.
    return (t && i <= n) ? t[i] : 0;
}

const char16_t *FileStore::getCurrentCharPointer() const
{
    uint64_t n = 0;
    const char16_t *t = cursorLineText(&n);
    return t ? t + std::min(cursorIndex(), n) : nullptr;
}

// Only a pointer into the cursor's own line, or to its terminating zero, moves the cursor; any
// other is ignored. It is the counterpart of getCurrentCharPointer.
void FileStore::setCurrentCharPointer(const char16_t *ptr)
{
    uint64_t n = 0;
    const char16_t *t = cursorLineText(&n);
    if (t && ptr >= t && ptr <= t + n) currentLocation.column = int64_t(ptr - t) + 1;
}

// Looks only within the cursor's line and does not move the cursor. At the last character the
// result is 0, with or without skipping.
char16_t FileStore::getNextChar(flags_t flags) const
{
    uint64_t n = 0;
    const char16_t *t = cursorLineText(&n);
    uint64_t i = cursorIndex();
    if (!t || i >= n) return 0;
    if (!(flags & CursorSkipSpace)) return t[i + 1];
    for (++i; i < n; ++i)
        if (!iswspace(t[i])) return t[i];
    return 0;
}

// True only on the last line past its final character, or beyond that line: for a last line "abc"
// it turns true at column 4. On earlier lines it is false even if just empty lines follow.
bool FileStore::isAtEndOfFile() const
{
    const int64_t line = currentLocation.line;
    const int64_t count = int64_t(size());
    if (line < count) return false;
    if (line > count || line <= 0) return true;
    const StrStore *last = at(uint64_t(count - 1));
    return !last || cursorIndex() >= last->length();
}

// Returns 0 with the cursor on the next character that is not white space, searching over line
// ends, or 1 if there is none. In that case the cursor has not moved.
int FileStore::parseToNonWhitespace()
{
    int64_t li = currentLocation.line - 1;
    if (li < 0 || uint64_t(li) >= size()) return 1;
    uint64_t i = cursorIndex();
    for (;;) {
        const StrStore *line = at(uint64_t(li));
        if (!line) return 1;
        for (; i < line->length(); ++i)
            if (!iswspace(line->c_str()[i])) {
                currentLocation.line = li + 1;
                currentLocation.column = int64_t(i) + 1;
                return 0;
            }
        ++li;
        i = 0;
        if (uint64_t(li) >= size()) return 1;
    }
}

// Tests whether text stands at the cursor. The match has to lie within one line, and the cursor
// moves only on a match with CursorMovePast.
bool FileStore::isNextCurrentString(const char16_t *text, flags_t flags)
{
    uint64_t n = 0;
    const char16_t *t = cursorLineText(&n);
    if (!text || !t) return false;
    uint64_t i = std::min(cursorIndex(), n);
    if (flags & CursorSkipSpace)
        while (i < n && iswspace(t[i]))
            ++i;
    // At the end of the line the answer is false, even for an empty text that would otherwise
    // match.
    if (t[i] == 0) return false;
    const size_t k = kycrt::wcslen(text);
    if (kycrt::wcsncmp(t + i, text, k) != 0) return false;
    // The skipped spaces are passed as well: for "  <b" at column 1 and the text "<b", i is 2 and
    // the length 2, so the column becomes 5.
    if (flags & CursorMovePast) currentLocation.column = int64_t(i + k) + 1;
    return true;
}

bool FileStore::isCharOnLine(char16_t c, flags_t flags) const
{
    uint64_t n = 0;
    const char16_t *t = cursorLineText(&n);
    if (!(flags & ScanOn) || !t) return false;
    uint64_t i = std::min(cursorIndex(), n);
    // The character under the cursor is not searched. At the end of the line there is none to step
    // over, and stepping would leave the string.
    if (t[i]) ++i;
    for (; i < n; ++i)
        if (t[i] == c) return true;
    return false;
}

// The search starts after the character under the cursor, and a match cannot run on into the next
// line.
bool FileStore::isStringOnLine(const char16_t *text, flags_t flags) const
{
    uint64_t n = 0;
    const char16_t *t = cursorLineText(&n);
    if (!(flags & ScanOn) || !t || !text) return false;
    const size_t k = kycrt::wcslen(text);
    uint64_t i = std::min(cursorIndex(), n);
    if (t[i]) ++i;
    for (; i < n; ++i)
        if (kycrt::wcsncmp(t + i, text, k) == 0) return true;
    return false;
}

void FileStore::getToken(StrStore &out, int mode)
{
    // An empty result tells the caller that no token is left, or that a quoted token had nothing
    // in it; the cursor tells the two apart.
    out.reset();
    int64_t li = currentLocation.line - 1;
    if (li < 0 || uint64_t(li) >= size() || !at(uint64_t(li))) return;
    uint64_t i = cursorIndex();
    const StrStore *line = at(uint64_t(li));
    // white space, over line ends
    for (;;) {
        const char16_t *t = line->c_str();
        while (i < line->length() && iswspace(t[i]))
            ++i;
        if (i < line->length()) break;
        // The cursor follows the white space being skipped, so if the file ends here it stays
        // behind the last line read and a further call finds nothing again.
        currentLocation.column = int64_t(line->length()) + 1;
        if (uint64_t(li + 1) >= size() || !at(uint64_t(li + 1))) return;
        ++li;
        line = at(uint64_t(li));
        currentLocation.line = li + 1;
        currentLocation.column = 1;
        i = 0;
    }
    const char16_t *t = line->c_str();
    const char16_t c = t[i];
    currentLocation.line = li + 1;
    // These four characters are tokens by themselves, so "</p>" is read as "<", "/", "p" and ">".
    if (c == u'/' || c == u'<' || c == u'=' || c == u'>') {
        out.append(&t[i], 1);
        currentLocation.column = int64_t(i) + 2;
        return;
    }
    // The quotes are dropped and each line end inside becomes one space. A first line "\"ab\"
    // without its closing quote and a second line cd\" x give \"ab cd\", with the cursor on column
    // 4 of the second line.
    if (c == u'"' || c == u'\'') {
        uint64_t from = i + 1;
        for (;;) {
            uint64_t e = from;
            while (e < line->length() && t[e] != c)
                ++e;
            if (e < line->length()) {
                if (e > from) out.append(t + from, int64_t(e - from));
                currentLocation.line = li + 1;
                currentLocation.column = int64_t(e) + 2;
                return;
            }
            if (e > from) out.append(t + from, int64_t(e - from));
            out.append(u" ", 1);
            // A quote that is never closed takes the rest of the file, including the space added
            // for the last line end.
            if (uint64_t(li + 1) >= size() || !at(uint64_t(li + 1))) {
                currentLocation.line = li + 1;
                currentLocation.column = int64_t(line->length()) + 1;
                return;
            }
            ++li;
            line = at(uint64_t(li));
            t = line->c_str();
            from = 0;
        }
    }
    // The first character is taken whatever it is, so each call makes progress. Outside mode 1,
    // "font-size:12" gives "font-size" and then ":12".
    uint64_t e = i + 1;
    if (mode == 1)
        while (e < line->length() && StrStore::isXML_NameChar(t[e]))
            ++e;
    else
        while (e < line->length() && (kycrt::IsCharAlphaW(t[e]) || kycrt::iswdigit(t[e]) || t[e] == u'-'))
            ++e;
    out.append(t + i, int64_t(e - i));
    currentLocation.column = int64_t(e) + 1;
}

// Returns 1 if stop is found later on the cursor's line and 0 if not. The cursor is left on the
// stop character, not behind it.
int FileStore::getStringToChar(StrStoreEx *out, char16_t stop, flags_t flags)
{
    if (out) out->reset();
    if (!(flags & ScanOn)) return 0;
    const int64_t li = currentLocation.line - 1;
    // The index must be read before getLine, which sets the column to -1. When stop is not found
    // that column remains, so the cursor is then at the start of the line.
    const uint64_t i0 = cursorIndex();
    if (li < 0) return 0;
    const char16_t *t = getLine(uint64_t(li));
    if (!t) return 0;
    const uint64_t n = at(uint64_t(li))->length();
    const uint64_t i = std::min(i0, n);
    // A stop character right under the cursor is taken as text, so repeated calls move on. For
    // "=a=b" at column 1 and stop '=', the result is "=a" and the cursor goes to column 3.
    uint64_t k = t[i] ? i + 1 : i;
    while (k < n && t[k] != stop)
        ++k;
    if (k >= n) return 0;
    if (out && k > i) out->append(t + i, int64_t(k - i));
    currentLocation.column = int64_t(k) + 1;
    return 1;
}

// Collects the text up to stop and puts the cursor behind stop. It returns 1 if found, 0 if not
// and -2 for a null stop. The stop text itself must lie within one line.
int FileStore::getStringToString(StrStoreEx &out, const char16_t *stop, flags_t flags)
{
    if (!stop) return -2;
    out.reset();
    if (!(flags & ScanOn)) return 0;
    const size_t k = kycrt::wcslen(stop);
    int64_t li = currentLocation.line - 1;
    if (li < 0 || uint64_t(li) >= size() || !at(uint64_t(li))) return 0;
    uint64_t i = cursorIndex();
    for (;;) {
        const StrStore *line = at(uint64_t(li));
        const char16_t *t = line->c_str();
        const uint64_t n = line->length();
        i = std::min(i, n);
        // The second condition lets an empty stop match at the end of a line, where j equals n and
        // the loop would otherwise not run.
        for (uint64_t j = i; j < n || (k == 0 && j == n); ++j)
            if (kycrt::wcsncmp(t + j, stop, k) == 0) {
                if (j > i) out.append(t + i, int64_t(j - i));
                currentLocation.line = li + 1;
                // With ScanAcrossLines, "ab" followed by "c-->d" and stop "-->" gives "ab c"; j is
                // 1 and k is 3, so the cursor goes to column 5, on the "d".
                currentLocation.column = int64_t(j + k) + 1;
                if (flags & ScanCollapseSpaces) out.replaceSpaces(0);
                return 1;
            }
        if (!(flags & ScanAcrossLines)) {
            out.reset();
            return 0;
        }
        if (n > i) out.append(t + i, int64_t(n - i));
        out.append(u" ", 1);
        // getLine is called for its effect on the cursor too, so a failed search over several
        // lines leaves it at the start of the last line reached, with out empty.
        if (uint64_t(li + 1) >= size() || !getLine(uint64_t(li + 1))) {
            out.reset();
            return 0;
        }
        ++li;
        i = 0;
    }
}

// Copies the text up to stop line by line and leaves the cursor on stop. The return value is 0
// whether or not stop was found, so only the cursor shows it: without a match it has not moved. A
// null out just moves the cursor.
int FileStore::getFileStoreToChar(FileStore *out, char16_t stop, flags_t flags)
{
    if (!(flags & ScanOn)) return 0;
    if (out) out->reset();
    int64_t li = currentLocation.line - 1;
    if (li < 0) return 0;
    uint64_t i = cursorIndex();
    for (; uint64_t(li) < size(); ++li, i = 0) {
        const StrStore *line = at(uint64_t(li));
        if (!line) break;
        const char16_t *t = line->c_str();
        const uint64_t n = line->length();
        i = std::min(i, n);
        // Unlike in getStringToChar, a stop character under the cursor counts as found at once.
        uint64_t k = i;
        while (k < n && t[k] != stop)
            ++k;
        if (k < n) {
            // A stop in the first column adds nothing, so out gets no empty line for it. Otherwise
            // the last part is added unfinished, and text added later continues it.
            if (out && k != 0) {
                StrStore part(t + i, t + k - 1, 0);
                // The constructor takes the last character as its end, so with nothing before stop
                // the range would end before it starts; the part is emptied instead.
                if (k == i) part.reset();
                out->addLine(part, (flags & (AddDecodeSimple | AddDecodeReferences)) | AddUnfinished);
            }
            currentLocation.line = li + 1;
            currentLocation.column = int64_t(k) + 1;
            return 0;
        }
        if (out) {
            StrStore part(0, size_t(0));
            if (n > i) part.append(t + i, int64_t(n - i));
            out->addLine(part, flags & (AddDecodeSimple | AddDecodeReferences));
        }
    }
    return 0;
}

// Returns 0 when stop is found and the cursor is put behind it, -1 or -2 for a null argument, and
// -3 when stop does not occur. With -3 the rest of the text is in out and the cursor has not
// moved.
int FileStore::getFileStoreToString(FileStore *out, const char16_t *stop, flags_t flags)
{
    if (!out) return -1;
    if (!stop) return -2;
    if (!(flags & ScanOn)) return 0;
    out->reset();
    const size_t k = kycrt::wcslen(stop);
    int64_t li = currentLocation.line - 1;
    if (li < 0) return k == 0 ? 0 : -3;
    uint64_t i = cursorIndex();
    for (; uint64_t(li) < size(); ++li, i = 0) {
        const StrStore *line = at(uint64_t(li));
        if (!line) break;
        const char16_t *t = line->c_str();
        const uint64_t n = line->length();
        i = std::min(i, n);
        // As in getStringToString, an empty stop has to match at the end of a line too.
        for (uint64_t j = i; j < n || (k == 0 && j == n); ++j)
            if (kycrt::wcsncmp(t + j, stop, k) == 0) {
                if (j != 0) {
                    StrStore part(0, size_t(0));
                    if (j > i) part.append(t + i, int64_t(j - i));
                    out->addLine(part, (flags & AddDecodeSimple) ? AddDecodeSimple | AddUnfinished : AddUnfinished);
                }
                currentLocation.line = li + 1;
                currentLocation.column = int64_t(j + k) + 1;
                return 0;
            }
        StrStore part(0, size_t(0));
        if (n > i) part.append(t + i, int64_t(n - i));
        out->addLine(part, (flags & AddDecodeSimple) ? AddDecodeSimple : 0);
    }
    return k == 0 ? 0 : -3;
}

// ---------------------------------------------------------------------------
// line-wide operations

uint64_t FileStore::removeDuplicateLines()
{
    // Keeps the first of equal lines and the order of the rest. Empty lines are never removed, but
    // lines of equal white space are. Each line is compared with all that follow, so the time
    // grows with the square of the line count.
    uint64_t removed = 0;
    for (uint64_t i = 0; i < size(); ++i) {
        const StrStore *a = at(i);
        if (!a || a->isEmpty()) continue;
        for (uint64_t j = i + 1; j < size();) {
            const StrStore *b = at(j);
            if (b && b->length() == a->length() &&
                std::memcmp(a->c_str(), b->c_str(), a->length() * sizeof(char16_t)) == 0) {
                // j stays put because the next line has moved into this slot; stepping on would
                // skip it.
                removePointerAtIndex(j);
                ++removed;
            } else
                ++j;
        }
    }
    return removed;
}

// Reduces each run of blank lines to its first and drops blank lines at the end: "a", "", "", "b",
// "" becomes "a", "", "b", and the result is 2.
uint64_t FileStore::combineBlankLines()
{
    bool pair = false;
    for (uint64_t i = 0; i + 1 < size() && !pair; ++i)
        pair = isBlank(at(i)) && isBlank(at(i + 1));
    // Without two blank lines in a row nothing changes at all, so a single blank line at the end
    // stays.
    if (!pair) return 0;
    const uint64_t before = size();
    PointerArrayManagerT<StrStore> kept(false);
    bool previousBlank = false;
    for (uint64_t i = 0; i < size(); ++i) {
        StrStore *line = at(i);
        const bool blank = isBlank(line);
        if (blank && previousBlank) {
            delete line;
        } else
            kept.add(line);
        // The line now belongs to kept or is gone, so its slot is nulled before clear() runs; the
        // file must not still refer to it then.
        items[i] = nullptr;
        previousBlank = blank;
    }
    while (kept.size() && isBlank(kept.at(kept.size() - 1))) {
        delete kept.at(kept.size() - 1);
        kept.removePointerAtIndex(kept.size() - 1);
    }
    clear();
    // Hands the kept lines back; kept itself was built as a list that does not own them.
    for (uint64_t i = 0; i < kept.size(); ++i)
        add(kept.at(i));
    return before - size();
}

// Sorts the pointers, not the texts, so pointers into a line stay valid while its index changes.
// qsort promises no order among equal lines, which shows most in the sorts that ignore case.
void FileStore::sortCase()
{
    if (inarray > 1) std::qsort(items, size_t(inarray), sizeof(StrStore *), compareCase);
}
void FileStore::sortCaseDescend()
{
    if (inarray > 1) std::qsort(items, size_t(inarray), sizeof(StrStore *), compareCaseDescend);
}
void FileStore::sortNoCase()
{
    if (inarray > 1) std::qsort(items, size_t(inarray), sizeof(StrStore *), compareNoCase);
}
void FileStore::sortNoCaseDescend()
{
    if (inarray > 1) std::qsort(items, size_t(inarray), sizeof(StrStore *), compareNoCaseDescend);
}

void FileStore::trim()
{
    for (uint64_t i = 0; i < size(); ++i)
        if (StrStore *line = at(i)) line->chopSpaces(0);
}

// Each line is searched alone, so a match cannot span a line end. The result is the sum over the
// lines.
int64_t FileStore::replaceStringCase(const char16_t *find, const char16_t *replacement)
{
    int64_t total = 0;
    for (uint64_t i = 0; i < size(); ++i)
        if (StrStore *line = at(i)) total += line->replaceStringCase(find, replacement);
    return total;
}

void FileStore::convertCharacterReferences()
{
    for (uint64_t i = 0; i < size(); ++i)
        if (StrStore *line = at(i)) line->replaceCharacterReferences(0);
}

// A null text empties the line. The text is stored unsplit, so breaks in it remain inside this one
// line.
bool FileStore::replaceLine(const char16_t *text, uint64_t index)
{
    StrStore *line = at(index);
    if (!line) return false;
    *line = text ? text : u"";
    return true;
}

// Compares length and raw units, so case and surrounding spaces matter and a zero inside the text
// does not end the comparison.
bool FileStore::hasLineCase(const KyStuff::StringBase &text) const
{
    for (uint64_t i = size(); i-- > 0;)
        if (const StrStore *line = at(i);
            line && line->length() == text.length() &&
            std::memcmp(line->c_str(), text.c_str(), text.length() * sizeof(char16_t)) == 0)
            return true;
    return false;
}

// Returns the index of the first matching line, -1 if there is none and -2 for a null text.
// Without StartsAnywhere, white space before the text is skipped; StartsFirst50 limits the search
// to the first 50 lines.
int64_t FileStore::getFirstLineStartsWithIndex(const char16_t *text, flags_t flags)
{
    if (!text) return -2;
    const uint64_t limit = (flags & StartsFirst50) ? std::min<uint64_t>(50, size()) : size();
    const size_t k = kycrt::wcslen(text);
    for (uint64_t i = 0; i < limit; ++i) {
        const StrStore *line = at(i);
        if (!line) continue;
        const char16_t *t = line->c_str();
        int64_t match = -1;
        if (flags & StartsAnywhere) {
            match = (flags & StartsCase) ? KyStuff::getStringStartIndexCase(t, text)
                                         : KyStuff::getStringStartIndexNoCase(t, text);
        } else {
            uint64_t j = 0;
            while (j < line->length() && iswspace(t[j]))
                ++j;
            const bool ok = (flags & StartsCase) ? kycrt::wcsncmp(t + j, text, k) == 0
                                                 : kycrt::_wcsnicmp(t + j, text, k) == 0;
            if (ok) match = int64_t(j);
        }
        if (match >= 0) {
            if (flags & StartsSetLocation) {
                currentLocation.length = -1;
                currentLocation.line = int64_t(i + 1);
                // match counts from 0 and columns from 1: "<b" found in "  <b>" has match 2 and
                // sets column 3.
                currentLocation.column = match + 1;
            }
            return int64_t(i);
        }
    }
    return -1;
}

// Stops adding as soon as the sum passes n, so a small limit is cheap on a large file. Line ends
// are not counted, and exactly n gives false.
bool FileStore::isBiggerThanChars(uint64_t n) const
{
    uint64_t sum = 0;
    for (uint64_t i = 0; i < size(); ++i)
        if (const StrStore *line = at(i)) {
            sum += line->length();
            if (sum > n) return true;
        }
    return false;
}

bool FileStore::containsNonWhitespace() const
{
    for (uint64_t i = 0; i < size(); ++i)
        if (!isBlank(at(i))) return true;
    return false;
}

bool FileStore::containsNonWhitespace_HTML5() const
{
    for (uint64_t i = 0; i < size(); ++i)
        if (const StrStore *line = at(i))
            for (size_t j = 0; j < line->length(); ++j)
                if (!isSpace_HTML5(line->c_str()[j])) return true;
    return false;
}

// Also true for a file without lines.
bool FileStore::containsOnlyWhitespace() const { return !containsNonWhitespace(); }

// ---------------------------------------------------------------------------
// content tests

bool FileStore::looksLikeHTML() const
{
    // The markers may stand anywhere in a line, so text that merely mentions one of them counts
    // too; looksLikeHTML2 is stricter and wants the doctype first.
    for (uint64_t i = 0; i < size(); ++i)
        if (const StrStore *line = at(i))
            if (containsNoCase(line->c_str(), u"<!doctype") || containsNoCase(line->c_str(), u"<html")) return true;
    return false;
}

bool FileStore::looksLikeHTML(const char16_t *path, unsigned *outFlags)
{
    if (outFlags) *outFlags = 0;
    FileStore probe;
    // A binary file fails to load here and is reported through LooksBinary. Other load errors also
    // give false, but with no flag set.
    if (probe.loadFileEx(path, "rb", -1, LoadPrefixOnly | LoadRefuseBinary) < 0) {
        if (outFlags && probe.error && probe.error->number == ErrorBinary) *outFlags |= LooksBinary;
        return false;
    }
    return probe.looksLikeHTML();
}

bool FileStore::looksLikeHTML2() const
{
    const char16_t *t = firstNonSpace(*this, isSpace_HTML5);
    // The whole doctype has to stand on one line, since the pointer from firstNonSpace does not
    // reach into the next.
    return t && beginsNoCase(t, u"<!doctype html");
}

bool FileStore::looksLikeXML() const
{
    const char16_t *t = firstNonSpace(*this, iswspace);
    return t && kycrt::wcsncmp(t, u"<?xml", 5) == 0;
}

// The first telling line decides: one that begins with "function" gives true, one with '<' or '{'
// gives false. The order matters, as "function f() {" holds a brace too.
bool FileStore::looksLikeJavaScript() const
{
    for (uint64_t i = 0; i < size(); ++i) {
        const StrStore *line = at(i);
        if (!line) continue;
        const char16_t *t = line->c_str();
        size_t j = 0;
        while (j < line->length() && iswspace(t[j]))
            ++j;
        if (beginsNoCase(t + j, u"function")) return true;
        if (kycrt::wcschr(t, u'<') || kycrt::wcschr(t, u'{')) return false;
    }
    return false;
}

bool FileStore::looksLikeCSS() const
{
    LooksLikeClass scanner;
    scanner.go_Aux(*this);
    return (scanner.result & LooksLikeClass::ResultCss) != 0;
}

// True if each line tested begins with a link prefix, with no space before it. At most ten lines
// are tested, so whatever follows them has no influence.
bool FileStore::looksLikeTextLinks_List(int *out) const
{
    if (out) *out = 0;
    uint64_t n = size();
    if (n == 0) return false;
    if (n <= 10) {
        const StrStore *last = at(n - 1);
        // An empty last line, as left by a final extra break, is not held against a short list.
        if (last && last->isEmpty()) --n;
        if (n == 0) return false;
    } else
        n = 10;
    // This first line settles the answer without a look at the others, and out tells the caller
    // that it was there.
    if (const StrStore *first = at(0); first && first->matchCase(u"PMQJOBTYPELINKCHECKTEXTLIST")) {
        if (out) *out = 1;
        return true;
    }
    for (uint64_t i = 0; i < n; ++i) {
        const StrStore *line = at(i);
        if (!line) return false;
        bool ok = false;
        for (const char16_t *const *p = linkPrefixes; **p; ++p)
            if (beginsNoCase(line->c_str(), *p)) {
                ok = true;
                break;
            }
        if (!ok) return false;
    }
    return true;
}

bool FileStore::looksLikeTextLinks_Random(unsigned *outFlags) const
{
    if (outFlags) *outFlags = 0;
    const StrStore *first = at(uint64_t(0));
    // Both markers are 29 units long, so other lines are ruled out before any text is compared.
    if (!first || first->length() != 29) return false;
    if (first->matchCase(u"QVLJOBTYPELINKCHECKTEXTRANDOM") || first->matchCase(u"PMQJOBTYPELINKCHECKTEXTRANDOM")) {
        if (outFlags) *outFlags |= LooksRandomLinks;
        return true;
    }
    return false;
}

// Gives 10 for no extension, 1 for one in the HTML list and 7 for the rest. The list holds its
// entries without a dot.
int FileStore::getFileTypeForExtension(const StrStore &extension)
{
    if (extension.isEmpty()) return 10;
    return KyStuff::getStringListIndex(extension.c_str(), htmlExtensions(), KyStuff::LIST_SEARCH) >= 0 ? 1 : 7;
}

// Only the beginning is compared, so "text/html; charset=utf-8" also gives 1.
int FileStore::getFileTypeFromMimeType(const StrStore &mimeType)
{
    return beginsNoCase(mimeType.c_str(), u"text/html") ? 1 : 7;
}

// ---------------------------------------------------------------------------
// the content scanner

namespace {

// p must point behind the '@'. Only the beginning is compared, so whatever follows the rule's name
// does not matter.
bool atRuleFollows(const char16_t *p)
{
    for (const char16_t *const *r = FileStore::cssAtRules; **r; ++r)
        if (beginsNoCase(p, *r)) return true;
    return false;
}

} // namespace

// Moves to the next character that is not white space, over line ends if needed, and sets position
// to null when there is none. It also moves lineIndex, which go_Aux loops on; go_Line returns a
// decided answer after calling it, so that loop does not go on from there.
void FileStore::LooksLikeClass::advanceToNextChar()
{
    while (position) {
        while (*position && iswspace(*position))
            ++position;
        if (*position) return;
        if (!store || lineIndex + 1 >= lineCount || !store->at(lineIndex + 1)) {
            position = nullptr;
            return;
        }
        ++lineIndex;
        position = store->at(lineIndex)->c_str();
    }
}

// True means CSS. False means something else only while decided is true; with decided false the
// line told nothing and go_Aux tries the next.
bool FileStore::LooksLikeClass::go_Line(int mode)
{
    decided = true;
    if (!position) return false;
    while (*position && iswspace(*position))
        ++position;
    const char16_t *q = position;
    // Steps over opening parentheses so that "(function" is recognized as script too.
    while (*q == u'(')
        ++q;
    static const char16_t *const jsStarts[] = {u"function", u"window.", u"this.", u"$(", u"getElement", u"var "};
    for (const char16_t *s : jsStarts)
        if (beginsNoCase(q, s)) {
            result |= ResultScript;
            return false;
        }
    // Mode 1 looks only at the start of the line: an at-rule is CSS, a blank line leaves it open,
    // and anything else is a decided no.
    if (mode == 1) {
        if (*position == u'@' && atRuleFollows(position + 1)) return true;
        if (*position == 0) decided = false;
        return false;
    }
    for (;;) {
        const char16_t c = *position;
        if (c == 0) {
            decided = false;
            return false;
        }
        if (c == u'@' && atRuleFollows(position + 1)) return true;
        if (c == u'/' && position[1] == u'*') return true;
        if (c == u'/' && position[1] == u'/') {
            result |= ResultScript;
            return false;
        }
        // The next character after the brace decides, even if it is on a later line: { "a": 1 } is
        // JSON, while p { color: red } is CSS. If the text ends at the brace, it counts as CSS.
        if (c == u'{') {
            ++position;
            advanceToNextChar();
            if (!position) return true;
            if (*position == u'"') {
                result |= ResultJson;
                return false;
            }
            return true;
        }
        if (c == u'<') {
            // The HTML5 form must be tested first, because the general doctype test would match it
            // as well. Any other '<' still rules out CSS but records no kind.
            if (beginsNoCase(position, u"<!doctype html"))
                result |= ResultHtml5Doctype;
            else if (beginsNoCase(position, u"<!doctype") || beginsNoCase(position, u"<html"))
                result |= ResultHtml;
            return false;
        }
        ++position;
    }
}

bool FileStore::LooksLikeClass::go_Aux(const FileStore &fs)
{
    // Clears the kind left by an earlier run and keeps the other bits, so a scanner can be used
    // again.
    result = (result & ~ResultKindMask) | ResultDecided;
    decided = true;
    store = &fs;
    lineCount = fs.size();
    for (lineIndex = 0; lineIndex < lineCount; ++lineIndex) {
        const StrStore *line = fs.at(lineIndex);
        if (!line) continue;
        position = line->c_str();
        const bool answer = go_Line(0);
        // The first line that decides settles the whole file; later lines are not read. If none
        // decides, the answer is false and no kind is set.
        if (decided) {
            if (answer) result |= ResultCss;
            return answer;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// binary line files

bool FileStore::saveToBinaryLines(FILE *file, ErrorStore2 *err, uint64_t *byteCounter) const
{
    // Writes the line count as 32 bits in the machine's byte order and then each line through
    // saveW. loadFromBinaryLines reads the same sequence, so the two must change together.
    if (!file) {
        setErr(err, ErrorBinarySaveNoFile, u"fptr is nullptr");
        return false;
    }
    const uint32_t count = uint32_t(size());
    if (std::fwrite(&count, sizeof count, 1, file) != 1) {
        setErr(err, ErrorBinarySaveCount, u"can't write number of lines");
        return false;
    }
    for (uint64_t i = 0; i < size(); ++i) {
        const StrStore *line = at(i);
        // A null line is written as an empty one; skipping it would leave fewer lines in the file
        // than the count says.
        const char16_t *t = line ? line->c_str() : u"";
        const uint64_t n = line ? line->length() : 0;
        if (!KyStuff::saveW(file, t, size_t(n), false)) {
            setErr(err, ErrorBinarySaveLine,
                   u"SaveStringW() failed writing (" + kycrt::formatUInt64(i) + u"," + kycrt::formatUInt64(n) +
                       u"): \"" + std::u16string(t) + u"\"");
            return false;
        }
        if (byteCounter) *byteCounter += n + 1;
    }
    return true;
}

bool FileStore::loadFromBinaryLines(FILE *file, ErrorStore2 *err)
{
    if (!file) {
        setErr(err, ErrorBinaryLoadNoFile, u"fptr is nullptr");
        return false;
    }
    uint32_t count = 0;
    if (std::fread(&count, sizeof count, 1, file) != 1) {
        setErr(err, ErrorBinaryLoadCount, u"can't read number of lines");
        return false;
    }
    // Lines are added to those already present. If one fails to load, the lines before it stay in
    // the store, so after false the caller may hold part of the file.
    for (uint32_t i = 0; i < count; ++i) {
        // The pointer owns the line until add takes it, so a failed load frees it.
        auto line = std::make_unique<StrStore>(0, size_t(0));
        if (!line->load(file, false, false)) {
            setErr(err, ErrorBinaryLoadLine, u"load() failed");
            return false;
        }
        add(line.release());
    }
    return true;
}
