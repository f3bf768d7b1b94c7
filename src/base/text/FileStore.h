#pragma once
// FileStore: a text file held as lines, with the decoded whole text it came
// from, the code page it was read in, its line-end style and whether a
// byte-order mark is to be written.  Loading detects the code page (marks, XML
// declaration, meta charset, @charset, UTF-16 sniffing); writing converts the
// lines back to a code page, with or without a mark.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "base/strings/ErrorStore2.h"
#include "base/strings/IntStoreW.h"
#include "base/strings/PointerArrayManagerT.h"
#include "base/strings/SpecificLocation.h"
#include "base/strings/StrStore.h"
#include "base/text/StrStoreEx.h"
#include "platform/KyCodePage.h"

class KyMemoryStream;

class FileStore : public PointerArrayManagerT<StrStore> {
public:
    // --- loading flags --------------------------------------------------------
    static constexpr flags_t LoadCrCrLfIsCr = 0x1; // "\r\r\n" counts as one break
    static constexpr flags_t LoadNoUtf16Test = 0x2;
    static constexpr flags_t LoadDetectDeclarations = 0x4;
    static constexpr flags_t LoadRetryOpen = 0x8;
    static constexpr flags_t LoadAnsiAsUtf8 = 0x10; // a text left at code page 0 is UTF-8
    static constexpr flags_t LoadPrefixOnly = 0x20; // at most the first 2048 bytes
    static constexpr flags_t LoadRefuseBinary = 0x40;
    static constexpr flags_t LoadNoEncodingCheck = 0x2000;
    // Only the decoded whole text is kept, no lines: a reader that walks the
    // text itself spares a line object per line; parseWholeFile makes them.
    static constexpr flags_t LoadTextOnly = 0x4000;
    // The bytes of a file read as UTF-8 or code page 0 (where an ASCII byte is
    // always its character) are checked and kept undecoded, for a reader that
    // decodes only the pieces it keeps: rawText(); decodeRawBytes() finishes
    // the load as it would have gone.  Other code pages are decoded as usual.
    static constexpr flags_t LoadBytesOnly = 0x8000;

    // --- writing flags ----------------------------------------------------------
    static constexpr flags_t WriteUtf16LE = 0x1;
    static constexpr flags_t WriteAnsi = 0x2;
    static constexpr flags_t WriteAppend = 0x4;
    static constexpr flags_t WriteUtf8 = 0x8;
    static constexpr flags_t WriteUtf16BE = 0x10;
    static constexpr flags_t WriteUtf8IfAnsi = 0x20;
    static constexpr flags_t WriteUtf16LEIfAnsi = 0x40;
    static constexpr flags_t WriteClearLines = 0x80;
    static constexpr flags_t WriteNoMark = 0x100;
    static constexpr flags_t WriteUtf8NoMarkIfAnsi = 0x200;
    // Characters the target code page cannot hold are written as its default
    // character; without this flag they make the write fail.
    static constexpr flags_t WriteSubstitute = 0x400;
    // No line end after the last line: a text written back as it was read.
    static constexpr flags_t WriteNoFinalLineEnd = 0x800;

    // --- reset flags --------------------------------------------------------------
    static constexpr flags_t ResetKeepError = 0x1;

    // --- adding flags (addLine_DeletesPointer, addLine) ---------------------------
    static constexpr flags_t AddUnfinished = 0x1;         // the line stays open: the next text continues it
    static constexpr flags_t AddDecodeSimple = 0x2;       // "&amp;", "&lt;" and "&gt;" decoded in each piece
    static constexpr flags_t AddUnfinishedUnlessLf = 0x4; // AddUnfinished unless the text ends with LF
    static constexpr flags_t AddDecodeReferences = 0x8;   // character references decoded (no AddDecodeSimple)
    static constexpr flags_t AddJoinWithSpace = 0x10;     // a space between an open line and the text
    static constexpr flags_t AddCloseOpenLine = 0x20;     // an open line is ended before the text

    // --- code-page sniffing flags (loadWholeFile_SetCodePage, guessCodePageFrom*) ---
    // Text without a mark or declaration is UTF-16; its byte order is guessed.
    static constexpr flags_t SniffUtf16 = 0x1;
    // The byte-order marks found (markFlags) or to be written (setBOMOutFlagsForCodePage).
    static constexpr unsigned MarkUtf8 = 0x1;
    static constexpr unsigned MarkUtf16BE = 0x2;
    static constexpr unsigned MarkUtf16LE = 0x4;
    static constexpr unsigned MarkNone = 0x8; // no mark at the start

    // --- joining flags (getWholeFile) -------------------------------------------
    static constexpr flags_t WholeCrLf = 0x2;       // "\r\n" between lines, else "\n"
    static constexpr flags_t WholeReturnText = 0x4; // the result is the out text's pointer, else null
    static constexpr flags_t WholeAppend = 0x8;     // append to the out text instead of replacing it
    // getWholeFileWithLoc
    static constexpr flags_t WithLocOn = 0x1;        // without it the call does nothing
    static constexpr flags_t WithLocJoinSpace = 0x2; // one space between lines

    // --- cursor flags (getNextChar, isNextCurrentString) --------------------------
    static constexpr flags_t CursorSkipSpace = 0x1; // white space after the cursor is passed over
    static constexpr flags_t CursorMovePast = 0x2;  // a match moves the cursor past it

    // --- scanning flags (isCharOnLine, isStringOnLine, getStringTo*, getFileStoreTo*) ---
    // Without ScanOn these calls do nothing.  getFileStoreToChar also passes
    // AddDecodeSimple and AddDecodeReferences on to the lines it adds;
    // getFileStoreToString passes AddDecodeSimple.
    static constexpr flags_t ScanOn = 0x1;
    static constexpr flags_t ScanCollapseSpaces = 0x2; // getStringToString: runs of white space become one
    static constexpr flags_t ScanAcrossLines = 0x4;    // getStringToString: the search goes on over line ends

    // --- line search flags (getFirstLineStartsWithIndex) ----------------------------
    static constexpr flags_t StartsCase = 0x1;        // compare with case
    static constexpr flags_t StartsSetLocation = 0x2; // a match sets the store's location
    static constexpr flags_t StartsAnywhere = 0x4;    // the text may occur anywhere in the line
    static constexpr flags_t StartsFirst50 = 0x8;     // only the first 50 lines

    // --- size flags (getNumBytes) -----------------------------------------------------
    static constexpr flags_t BytesGuessEol = 0x1; // no line-end style: 1.5 bytes per line

    // --- results and error numbers ---------------------------------------------
    static constexpr int LoadOk = 1;
    static constexpr int LoadFailed = -1000000000;
    static constexpr int ErrorCannotConvert = 2026121400; // a character the code page cannot hold
    static constexpr int ErrorWriteFailed = 2026121401;   // a write, flush or close failed
    static constexpr int ErrorTooLarge = 2026121402;      // a text too large for its code page's converter
    static constexpr int ErrorCannotOpen = 2006040600;    // opening for reading failed after the retries
    static constexpr int ErrorNotRegular = 2026121600;    // a FIFO, socket, device or folder: never opened
    static constexpr int ErrorSeekEnd = 2006040601;       // finding the file's size failed
    static constexpr int ErrorTell = 2006040602;
    static constexpr int ErrorSeekStart = 2006040603;
    static constexpr int ErrorRead = 2006040604;
    static constexpr int ErrorNoMemory = 2006040605;           // no buffer for the file's bytes
    static constexpr int ErrorBinary = 2016103100;             // refused as binary (LoadRefuseBinary)
    static constexpr int ErrorBadUtf8 = 2017022700;            // the encoding check failed for UTF-8
    static constexpr int ErrorBadAnsi = 2017030305;            // the encoding check failed for code page 0
    static constexpr int ErrorCodePageConversion = 2012072400; // the converter refused the text
    static constexpr int ErrorWriteMode = 2011072604;          // an open mode the writer does not know
    static constexpr int ErrorCannotCreate = 2016062100;       // opening for writing failed
    static constexpr int ErrorNoStream = 9805261;              // loading from a null stream
    // Binary line files.
    static constexpr int ErrorBinaryLoadNoFile = 2011012801;
    static constexpr int ErrorBinaryLoadCount = 2011012802;
    static constexpr int ErrorBinaryLoadLine = 2011012803;
    static constexpr int ErrorBinarySaveNoFile = 2011012805;
    static constexpr int ErrorBinarySaveCount = 2011012806;
    static constexpr int ErrorBinarySaveLine = 2011012807;

    // --- fields -----------------------------------------------------------------
    const char16_t *currentLine = nullptr;
    std::unique_ptr<ErrorStore2> error; // made on the first error
    IntStoreW state;                    // [0] characters loaded, [1] next line of the cursor, [2] unfinished last line
    StrStore fileName;
    StrStoreEx wholeText;
    StrStoreEx scratchText;
    SpecificLocation currentLocation;
    codepage_t codePage = 0;
    int32_t fileTypeHint = 0;
    int eolType = 0; // 0 none, 1 CR, 2 LF, 3 CR LF
    bool markFlag = true;

    FileStore();
    FileStore(const FileStore &other);
    FileStore &operator=(const FileStore &other);
    ~FileStore();
    bool operator==(const FileStore &other) const;

    void reset(flags_t flags = 0);

    // --- loading ------------------------------------------------------------------
    int loadFileEx(const char16_t *path, const char *mode = "rb", codepage_t cp = -1, flags_t flags = 0);
    int loadFileEx(FILE *&file, bool close, codepage_t cp, flags_t flags);
    int loadWholeFile(FILE *file, codepage_t cp, flags_t flags);
    // length counts two trailing zero bytes after the content
    int loadWholeFile(const char *bytes, uint64_t length, codepage_t cp, flags_t flags);
    void parseWholeFile();
    void loadString(const KyStuff::StringBase &text);

    // The kept bytes after any byte-order mark (null when none are kept).
    const char *rawText() const { return m_raw ? m_raw.get() + m_rawSkip : nullptr; }
    uint64_t rawTextLength() const { return m_rawLength - m_rawSkip; }
    // Decodes kept bytes into the whole text (no lines), as loading would
    // have; false, with the error set, when that fails.
    bool decodeRawBytes();
    // A piece of the kept bytes, cut between characters, decoded as it is in
    // the whole text.
    void decodeRawPiece(const char *piece, uint64_t length, std::u16string &out) const;

    static bool loadWholeFile_SetCodePage(const char *bytes, uint64_t length, codepage_t &cp, int fileType,
                                          unsigned *markFlags, flags_t flags);
    static codepage_t guessCodePageFromFile(const char16_t *path, int fileType, unsigned *markFlags, flags_t flags);
    static codepage_t guessCodePageFromStream(const KyMemoryStream *stream, int fileType, unsigned *markFlags,
                                              flags_t flags);
    static codepage_t guessCodePageFromStream(const char *bytes, uint64_t length, flags_t flags);
    static bool isUnicodeCodePage(codepage_t cp);
    // The code page of undeclared, unmarked bytes: UTF-8 when the locale's
    // character set is UTF-8 and the bytes are valid UTF-8 holding a
    // non-ASCII character and no zero byte; else 0 (windows-1252).
    static codepage_t fallbackCodePage(const char *bytes, uint64_t length);
    // The Unicode code page (1200, 1201, 12000 or 12001) of text written
    // without a byte-order mark, told by where its zero bytes stand; -1 for
    // bytes without a zero byte in their first 512 (8-bit text, or binary
    // bytes deep inside, which the 8-bit check refuses) and for binary bytes: a zero unit,
    // a control character other than white space, an unpaired surrogate or a
    // value beyond U+10FFFF.
    static codepage_t unmarkedUnicodeCodePage(const char *bytes, uint64_t length);
    // The UTF-32 code page whose byte-order mark the bytes begin with, else -1.
    static codepage_t utf32MarkCodePage(const char *bytes, uint64_t length);
    static void setBOMOutFlagsForCodePage(codepage_t cp, unsigned &out);

    // --- writing ------------------------------------------------------------------
    // Results: 0, or -1 with the error record filled.  The path forms write a
    // temporary file beside the target and put it in place only when every
    // write and the close succeeded, so a failed write leaves the old file.
    int writeFile(const char16_t *path, const char16_t *lineEnd = nullptr, flags_t flags = 0);
    int writeFile(FILE *file, const char16_t *lineEnd = nullptr, flags_t flags = 0);
    int writeFileEx(const char16_t *path, codepage_t cp, int mark = -1, const char16_t *lineEnd = nullptr,
                    flags_t flags = 0);
    int writeFileEx(FILE *file, codepage_t cp, int mark = -1, const char16_t *lineEnd = nullptr, flags_t flags = 0);
    // A text written piece by piece, so that a large one is never held whole
    // beside where it lives: `pieces` fills the store it is given (empty at
    // each call) with the next lines, and says in the piece's shape whether
    // the last of them goes on in the next piece (`unfinished`: no line end
    // after it) and whether no piece follows (`last`); it returns false when
    // the text cannot be read.  The bytes, the mark, the line ends and the
    // errors (lines and columns counted over the whole text) are those of
    // writeFileEx given every line at once; this store's own lines are not
    // written.  The file is replaced as writeFileEx's path form replaces it.
    struct Piece {
        bool unfinished = false;
        bool last = false;
    };
    using PieceSource = std::function<bool(FileStore &lines, Piece &shape)>;
    int writePieces(const char16_t *path, codepage_t cp, bool mark, const char16_t *lineEnd, flags_t flags,
                    const PieceSource &pieces);
    int writePieces(FILE *file, codepage_t cp, bool mark, const char16_t *lineEnd, flags_t flags,
                    const PieceSource &pieces);

    static bool getFileSize(const char16_t *path, uint64_t *size = nullptr);
    static bool isFileEmpty(const char16_t *path);
    uint64_t getNumBytes(flags_t flags = 0) const;
    uint64_t getSizeOf() const;
    void shrink_to_fit();
    void refresh();

    // --- adding lines -------------------------------------------------------------
    void addLine_DeletesPointer(StrStore *&text, flags_t flags = 0);
    void addLine_DeletesPointer(std::unique_ptr<StrStore> text, flags_t flags = 0)
    {
        StrStore *taken = text.release();
        addLine_DeletesPointer(taken, flags);
    }
    void addLine(const KyStuff::StringBase &text, flags_t flags = 0);
    void addLine(const KyStuff::StringBase *text);
    void addLine(const char16_t *text, flags_t flags = 0);
    void addLine_Raw(const KyStuff::StringBase &text);
    FileStore &operator<<(const FileStore &other);
    void reset_EmptyTo(uint64_t lines, int64_t spaces);
    uint64_t getNextAddLineIndex() const;
    static int64_t addLine_DeletesPointer_GetEOLIndex(const char16_t *text, int &breakLength);

    // --- reading lines --------------------------------------------------------------
    const char16_t *getLine(uint64_t index, SpecificLocation *loc = nullptr);
    const char16_t *getNextLine(SpecificLocation *loc = nullptr, bool *atEnd = nullptr);
    const char16_t *getLine2(uint64_t index);
    char16_t *getLineCopy(uint64_t index);
    const char *getLineA(char *&cache, uint64_t index, SpecificLocation *loc = nullptr);
    const char16_t *getLineConvertTabs(uint64_t index);
    const char16_t *getLine_FirstNonEmpty() const;
    uint64_t getLineSerializedBytes(uint64_t index) const;
    const char16_t *getWholeFile(StrStore &out, flags_t flags = 0) const;
    int getWholeFileWithLoc(StrStoreEx *out, flags_t flags);

    // --- cursor and characters ------------------------------------------------------
    void setCurrentLocation(int32_t line, int32_t column);
    char16_t getCurrentChar() const;
    const char16_t *getCurrentCharPointer() const;
    void setCurrentCharPointer(const char16_t *ptr);
    char16_t getNextChar(flags_t flags = 0) const;
    bool isAtEndOfFile() const;
    int parseToNonWhitespace();
    bool isNextCurrentString(const char16_t *text, flags_t flags = 0);
    bool isCharOnLine(char16_t c, flags_t flags) const;
    bool isStringOnLine(const char16_t *text, flags_t flags) const;
    void getToken(StrStore &out, int mode = 0);
    int getStringToChar(StrStoreEx *out, char16_t stop, flags_t flags);
    int getStringToString(StrStoreEx &out, const char16_t *stop, flags_t flags);
    int getFileStoreToChar(FileStore *out, char16_t stop, flags_t flags);
    int getFileStoreToString(FileStore *out, const char16_t *stop, flags_t flags);

    // --- line-wide operations ---------------------------------------------------------
    uint64_t removeDuplicateLines();
    uint64_t combineBlankLines();
    void sortCase();
    void sortCaseDescend();
    void sortNoCase();
    void sortNoCaseDescend();
    void trim();
    int64_t replaceStringCase(const char16_t *find, const char16_t *replacement);
    void convertCharacterReferences();
    bool replaceLine(const char16_t *text, uint64_t index);
    bool hasLineCase(const KyStuff::StringBase &text) const;
    int64_t getFirstLineStartsWithIndex(const char16_t *text, flags_t flags = 0);
    bool isBiggerThanChars(uint64_t n) const;
    bool containsNonWhitespace() const;
    bool containsNonWhitespace_HTML5() const;
    bool containsOnlyWhitespace() const;

    // --- content tests and file types ---------------------------------------------
    bool looksLikeHTML() const;
    static bool looksLikeHTML(const char16_t *path, unsigned *outFlags);
    bool looksLikeHTML2() const;
    bool looksLikeXML() const;
    bool looksLikeJavaScript() const;
    bool looksLikeCSS() const;
    bool looksLikeTextLinks_List(int *out = nullptr) const;
    bool looksLikeTextLinks_Random(unsigned *outFlags = nullptr) const;
    static int getFileTypeForExtension(const StrStore &extension);
    static int getFileTypeFromMimeType(const StrStore &mimeType);

    // --- binary line files ----------------------------------------------------------
    bool saveToBinaryLines(FILE *file, ErrorStore2 *err, uint64_t *byteCounter = nullptr) const;
    bool loadFromBinaryLines(FILE *file, ErrorStore2 *err);

    // looksLikeHTML (path) and looksLikeTextLinks_Random out flags.
    static constexpr unsigned LooksBinary = 0x1;      // looksLikeHTML: the file was refused as binary
    static constexpr unsigned LooksRandomLinks = 0x1; // looksLikeTextLinks_Random: the random-order marker line

    // The scanner behind the content tests.
    class LooksLikeClass {
    public:
        // result bits
        static constexpr unsigned ResultJson = 0x1;
        static constexpr unsigned ResultDecided = 0x2; // go_Aux ran
        static constexpr unsigned ResultCss = 0x4;
        static constexpr unsigned ResultScript = 0x8;
        static constexpr unsigned ResultHtml5Doctype = 0x10; // "<!doctype html"
        static constexpr unsigned ResultHtml = 0x20;         // another doctype or "<html"
        static constexpr unsigned ResultKindMask = 0xF;      // the bits go_Aux resets

        const char16_t *position = nullptr;
        const FileStore *store = nullptr;
        uint64_t lineIndex = 0;
        uint64_t lineCount = 0;
        unsigned result = 0;
        bool decided = false;

        bool go_Aux(const FileStore &fs);
        bool go_Line(int mode);
        void advanceToNextChar();
    };

    static const char16_t *const cssAtRules[];
    static const char16_t *const linkPrefixes[];
    static const char16_t *htmlExtensions();

private:
    void setError(int number, const std::u16string &text);
    int decodeBuffer(const char *content, uint64_t size, codepage_t cp, flags_t flags);
    int writeLines(class LineSink &sink, codepage_t cp, int mark, const char16_t *lineEnd, flags_t flags,
                   const PieceSource *pieces = nullptr);
    int writeToPath(const char16_t *path, codepage_t cp, bool mark, const char16_t *lineEnd, flags_t flags, int tries,
                    bool exMessage, const PieceSource *pieces = nullptr);
    int writeToStream(FILE *file, codepage_t cp, int mark, const char16_t *lineEnd, flags_t flags,
                      const PieceSource *pieces);
    void resolveWriteChoice(flags_t flags, codepage_t &cp, bool &mark) const;
    const char16_t *cursorLineText(uint64_t *lineLength = nullptr) const;

    // LoadBytesOnly: the buffer a load may keep, and the kept bytes.
    const char *m_rawCandidate = nullptr;
    bool m_rawKept = false;
    std::unique_ptr<char[]> m_raw;
    uint64_t m_rawLength = 0;
    uint64_t m_rawSkip = 0;
    flags_t m_rawFlags = 0;
    uint64_t cursorIndex() const;
};
