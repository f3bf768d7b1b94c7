// Internal model of the validation engine: handles, option sets, jobs and
// results.  Nothing here crosses the library boundary.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/EngineMessageTable.h"
#include "engine/EngineOutline.h"
#include "engine/EnginePhpLexer.h"
#include "engine/EngineTextColumn.h"
#include "engine/include/qv_engine_abi.h"

class QString;

namespace qve {

using u16 = std::u16string;

QString toQ(const u16 &s);
u16 fromQ(const QString &s);
u16 fromUtf8(const std::string &s);
std::string toUtf8(const u16 &s);
u16 lit(const char *ascii);

// ---- option sets --------------------------------------------------------

struct OptionSet {
    std::map<int, uint32_t> flags;       // 1001-1045
    std::set<int64_t> numberedFlags;     // 1007
    std::map<int, int64_t> values;       // 4003-4018
    std::map<int, u16> texts;            // 7000-7115
    std::map<int64_t, int> typeOverride; // 13000 by message id (1-4)
    std::set<int64_t> disabledIds;       // 13001
    std::set<u16> disabledTexts;         // 21004
    // Local folders and the addresses a server publishes them at (24006, 24010).
    std::vector<std::pair<u16, u16>> pathMappings;
    // Spelling: the dictionary for documents that name no language it has
    // (empty: en_US), words never reported, and words in capitals passed over.
    u16 spellLanguage;
    std::set<u16> spellIgnored;
    bool spellIgnoreAllCapitals = false;
};

OptionSet defaultOptions();
std::string optionsToJson(const OptionSet &o);
// false when the text is not a valid options document
bool optionsFromJson(const std::string &json, OptionSet &o);
// 0 loaded; 1 the file does not exist; -1 unreadable or invalid
int importOptionsFile(const QString &path, OptionSet &o);
bool exportOptionsFile(const QString &path, const OptionSet &o);
QString optionsFolder();

struct ValidationMode {
    const char *name;
};
const std::vector<ValidationMode> &validationModes(); // index 0 is "Full"


// ---- handles ------------------------------------------------------------

enum class Kind : int { Configuration = 1, Job = 2, Result = 4, BatchConfiguration = 0x21 };

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    const Kind kind;
    std::mutex m;
};

// A configuration's options are published whole: a job takes the current
// set and keeps it for its run, while a change builds a new set from a copy
// and puts it in place.  No job copies options, and none holds a lock while
// it runs.
struct ConfigObject : Object {
    explicit ConfigObject(Kind k) : Object(k), opt_(std::make_shared<const OptionSet>(defaultOptions())) {}
    // The options as they are now; a later change leaves this set as it is.
    std::shared_ptr<const OptionSet> options()
    {
        std::lock_guard<std::mutex> lock(m);
        return opt_;
    }
    // Runs `change` on a copy of the options and publishes the copy; answers
    // what `change` answers.  Changes are applied one at a time.
    template <typename F>
    auto edit(F &&change)
    {
        std::lock_guard<std::mutex> lock(m);
        auto next = std::make_shared<OptionSet>(*opt_);
        if constexpr (std::is_void_v<std::invoke_result_t<F, OptionSet &>>) {
            change(*next);
            opt_ = std::move(next);
        } else {
            auto answer = change(*next);
            opt_ = std::move(next);
            return answer;
        }
    }
    // Replaces the options whole, keeping the configuration's name.
    void replace(OptionSet o);

private:
    std::shared_ptr<const OptionSet> opt_;
};

class PageText;

struct JobObject : Object {
    JobObject() : Object(Kind::Job) {}
    std::map<int, int64_t> ints;
    std::map<int, uint32_t> flags;
    std::map<int, u16> texts;
    // Read through jobLines: a run that let large lines go keeps them as its
    // page (a third of their size), made into lines again only when asked
    // for, since most jobs are freed unread.
    std::vector<u16> lines;
    std::shared_ptr<const PageText> linesPage;
    bool linesPageMark = false; // a byte-order mark goes before the first line
    u16 error;
    // A run borrows the lines until it ends: see waitForRun in the exports.
    bool running = false;
    std::thread::id runner;
    std::condition_variable idle;
};

struct Message {
    int type = QVE_MSG_ERROR;
    int64_t line = 0;
    int64_t column = 0;
    int64_t length = 1;
    uint32_t flags = 0;
    int64_t id = 0;
    int64_t flagNumber = 0; // the numbered flag that switches the message's rule off; 0 none
    int64_t repeats = 0;    // identical messages combined into this one (15018): 0 when seen once
    u16 text;
    u16 category;
    u16 extra; // empty: none
    u16 key;
};

struct NamedArray {
    std::string name;
    bool numeric = false;
    TextColumn texts;
    std::vector<int64_t> numbers;
    size_t size() const { return numeric ? numbers.size() : texts.size(); }
};

struct EngineVar {
    int kind = 0;
    u16 text;
    int32_t i = 0;
    float f = 0;
};

struct TagRow {
    u16 name;
    int64_t used = 0, start = 0, end = 0;
};

// An outline row as callers read it, indented by its depth: stored, the
// indentation would grow with the square of the depth.
u16 structureRowText(std::u16string_view text, int32_t depth);

struct ResultObject : Object {
    ResultObject() : Object(Kind::Result) {}
    MessageTable messages; // reached as 1..n
    std::map<int, int64_t> counts;
    std::map<int, uint32_t> flags;
    std::vector<NamedArray> arrays;
    Outline structure;
    std::vector<TagRow> tagRows;
    bool tagRowsBuilt = false;
    std::vector<TagRow> tagRowsPending;
    std::vector<u16> output;
    int64_t outputCodePage = -1;
    int64_t outputBom = 0;
    int64_t quoted = 0;
    u16 baseAddress;     // 9004
    u16 documentAddress; // the document's own address or path
    u16 documentBase;    // the href of its base element
    // Links whose written text holds character references, and the address a
    // browser reads from them.
    std::map<u16, u16> linkAddresses;
    std::set<std::string> anchors; // ids and a names of the document, for links to its own anchors
    u16 note;                      // 9005
    u16 explanation;               // 9006
    std::map<std::string, EngineVar> vars;
    std::vector<u16> xmlLines, csvLines;
    bool exportsBuilt = false;
    int64_t arrayIndex(const std::string &name) const;
};

// ---- jobs ---------------------------------------------------------------

struct JobInput {
    int type = QVE_JOB_HTML;
    int64_t subtype = 0;
    uint32_t inputFlags = 0, runFlags = 0;
    int64_t sourceCodePage = -1;
    bool fromFile = false;
    u16 name, address;
    std::vector<u16> lines;
    // Set by a run that let large lines go: they are this page's lines.
    std::shared_ptr<const PageText> linesPage;
    bool hadBom = false;
};

// Runs one job; fills the result or returns false with an error text.
// Lines given with the job come back as they were, in `lines` or as
// `linesPage`.
bool runJob(const OptionSet &opt, JobInput &in, ResultObject &res, u16 &error);
// A job's lines, made again from the page a run kept; under the job's lock.
std::vector<u16> &jobLines(JobObject &j);

// ---- checkers -----------------------------------------------------------

u16 joinLines(const std::vector<u16> &lines);
std::vector<u16> splitLines(const u16 &text);

// HTML messages of the tidy checker.
class PageText;
// `utf8` is the page as tidy reads it, `page` the page as given, for positions.
// With `mayPark`, nothing else reads `utf8` meanwhile: a large one is kept
// compressed while tidy's tree exists, and is the same again on return.
void tidyMessages(const OptionSet &opt, std::string &utf8, const PageText &page, MessageTable &out, bool mayPark);
// The HTML check's own message: <font> tags left out of it past the bound on open ones.
constexpr int64_t kMsgFontsLeftOut = 19102;
// Releases what the tidy documents keep between runs.
void releaseTidyPool();
// Whole-document tidy tool; false when tidy refused the document.
bool tidyTool(const OptionSet &opt, const std::string &utf8, std::string &out, u16 &why);
// Code inside a page: script bodies, event-handler attributes, style sheets
// and style attributes.
struct EmbeddedCode {
    enum Kind { Script, Module, Json, Handler, Style, StyleAttribute };
    Kind kind = Script;
    size_t from = 0, to = 0;      // bytes of the page
    int64_t line = 0, column = 0; // where the code starts
    bool references = false;      // an attribute value whose character references are decoded first
};

// Server blocks (<? ?> other than <?xml, <% %>) of UTF-8 text made spaces, a
// space per code point with line ends kept, so that no position moves; the
// byte ranges they take in the new text, in order.  The new text goes to
// `blanked`, which is left alone when there are none.
struct ServerBlock {
    size_t from = 0, to = 0;
};
std::vector<ServerBlock> blankServerBlocks(const std::string &utf8, std::string &blanked);
// The first '<' at or after `from` that `second` or `other` follows, or npos:
// where server blocks may open, found many bytes at a time.
size_t findOpening(std::string_view t, size_t from, char second, char other);
// Document tree: link arrays, structure, tag rows, engine variables.  Links
// inside server blocks are left out.
// `alongside`, when given, watches the same walk (the rule sets).
class TreeObserver;
void buildDocumentTree(const std::string &utf8, const PageText &page, ResultObject &res,
                       const std::vector<ServerBlock> &serverBlocks = {}, std::vector<EmbeddedCode> *code = nullptr,
                       TreeObserver *alongside = nullptr);
// Runs of HTML white space made one space, none at either end.
std::string collapseHtmlSpace(const std::string &s);
void jsonCheck(const u16 &text, std::vector<Message> &out);
void textLinks(const std::vector<u16> &lines, ResultObject &res);

// PHP code of a page: by its blocks or its file name.
bool looksLikePhp(const std::string &utf8, const u16 &name);
// PHP syntax messages of a page by the php program's lint mode, or one note
// when it cannot run; false when there is no php program.
bool phpCheck(const std::string &utf8, std::vector<Message> &out);
constexpr int64_t kMsgPhpSyntax = 19201;
constexpr int64_t kMsgPhpNote = 19202;

// JavaScript syntax by the node checker process.  `as` is "script",
// "module", "auto" (a module when it imports or exports) or "function" (an
// event handler's body).
enum class JsStatus { Ok, NoNode, Hung, Failed };
struct JsError {
    int64_t pos = 0; // UTF-16 offset into the code
    u16 message;
    // A linter's finding (`by` "JSHint" or "JSLint"): its own line and column
    // in the code, both from 1, instead of `pos`; `code` its message code.
    u16 by, code;
    int64_t line = 0, column = 0;
};
// Linters run with the syntax check (bits), where their packages are beside
// the engine.
constexpr int kLintJsHint = 1, kLintJsLint = 2;
// The linter's file (empty when missing).
QString jsLinterFile(int linter);
bool jsNodeFound();
JsStatus jsCheck(const u16 &code, const char *as, std::vector<JsError> &errors, int linters = 0);
// Messages for code whose first character is at `line`, `column`; a checker
// that cannot answer gives one note per run (`status` carries it along).
void jsMessages(const u16 &code, const char *as, int64_t line, int64_t column, std::vector<Message> &out,
                JsStatus &status, int linters = 0);
void stopJsChecker();
constexpr int64_t kMsgJsSyntax = 19301;
constexpr int64_t kMsgJsNote = 19302;
constexpr int64_t kMsgJsHint = 19311;
constexpr int64_t kMsgJsLint = 19312;
constexpr int64_t kMsgJsLinterNote = 19313;
constexpr int64_t kMsgCodeNotChecked = 19314; // script or style past the checkers' bounds, or failed on

// A file the engine ships (a path relative to the shipped data folder).
QString shippedFile(const QString &relative);

// DTD validation by OpenSP's onsgmls, for pages whose document type names a
// DTD of Debian's w3c-sgml-lib; one note for a page it cannot validate.
bool dtdCheckerAvailable();
void dtdCheck(const std::string &utf8, std::vector<Message> &out);
constexpr int64_t kMsgDtd = 19901;
// Whether the outside checker an option group (1030, 1037, 1042) names can run.
bool outsideCheckerAvailable(int group);
constexpr int64_t kMsgDtdNote = 19902;


// Character references of UTF-8 text decoded as an HTML parser decodes them in
// text or, with `attribute`, in an attribute value (where "&not=" stays).
std::string decodeReferences(std::string_view raw, bool attribute);
// Character references of an attribute value decoded as an HTML parser does.
u16 decodeAttributeReferences(const u16 &value);

// Tag-scanner tools; every byte outside tag names, attribute names and values stays.
enum class TagTool { Lower, Upper, Strip, Quote };
u16 runTagTool(TagTool tool, const u16 &text, int64_t &changedValues);

// Text files: one place reads and writes them.
struct TextFile {
    std::vector<u16> lines;
    int64_t codePage = -1; // a Windows code page number; 0 is the ANSI code page
    bool bom = false;
    bool finalNewline = true;
    std::string eol = "\n";
    std::vector<Message> findings; // bad bytes met while decoding, each at its line and column
    bool exact = true;             // the text encodes back to the bytes read (asked for by a tool)
};
// Messages of the text reader, shared by every job that reads text.
constexpr int64_t kMsgInvalidUtf8 = 19020;
constexpr int64_t kMsgNulCharacter = 19021;
// How a file's encoding is found: by marks, declarations and sniffing, or by JSON's rule.
enum class TextRule { Document, Json };
// With proveExact, out.exact tells whether the text written back unchanged
// would be the same bytes: a tool may write only such a text.
bool readTextFile(const QString &path, TextFile &out, u16 &error, TextRule rule = TextRule::Document,
                  bool proveExact = false);
// One error at each U+0000 of the lines.
std::vector<Message> nulFindings(const std::vector<u16> &lines);
bool writeTextFileAtomically(const QString &path, const TextFile &file, u16 &error);

// After a job let go of this much: memory the allocator keeps but does not use
// goes back to the system when it is much.
void returnFreedMemory(size_t freedBytes);

// Threads the engine starts register here so that freeing everything joins them.
void joinEngineThreads();

} // namespace qve
