// Running one job: reading its input, dispatching by job type, and applying
// the configuration's message settings to what the checkers found.
#include <QString>

#include <algorithm>
#include <cctype>
#include <tuple>
#include <unordered_map>

#include "engine/EngineCss.h"
#include "engine/EngineInternal.h"
#include "engine/EngineJs.h"
#include "engine/EngineLinkCheck.h"
#include "engine/EngineNesting.h"
#include "engine/EnginePositions.h"
#include "engine/EngineRules.h"
#include "engine/EngineSpelling.h"
#include "engine/EngineUrls.h"

namespace qve {

namespace {

constexpr char16_t kByteOrderMark = 0xFEFF;

bool flagOn(const OptionSet &o, int id, uint32_t bit)
{
    const auto it = o.flags.find(id);
    return it != o.flags.end() && (it->second & bit);
}

// What the job's validation mode left out: every message, and the warnings among them.
struct HiddenByMode {
    int64_t messages = 0, warnings = 0;
};

HiddenByMode applyMessageSettings(const OptionSet &opt, const JobInput &in, MessageTable &msgs)
{
    HiddenByMode hiddenByMode;
    // Every message with a text gets the same answer: each text is looked up once.
    std::unordered_map<uint32_t, bool> textDisabled;
    const auto disabled = [&](uint32_t number, std::u16string_view text) {
        if (opt.disabledTexts.empty()) return false;
        const auto [it, added] = textDisabled.emplace(number, false);
        if (added) it->second = opt.disabledTexts.count(u16(text)) > 0;
        return it->second;
    };
    msgs.retain([&](size_t i) {
        const MessageView m = msgs.at(i);
        if (m.id > 0 && opt.disabledIds.count(m.id)) return false;
        if (disabled(m.textId, m.text) || (!m.extra.empty() && disabled(m.extraId, m.extra))) return false;
        int type = m.type;
        const auto o = opt.typeOverride.find(m.id);
        if (m.id > 0 && o != opt.typeOverride.end()) {
            type = o->second;
            msgs.setType(i, type);
        }
        bool shown = true;
        switch (in.subtype) {
        case 1: shown = type == QVE_MSG_ERROR; break;
        case 2: shown = type == QVE_MSG_ERROR || type == QVE_MSG_WARNING; break;
        case 3: shown = !(m.flags & QVE_MSGF_ACCESSIBILITY); break;
        case 4: shown = (m.flags & QVE_MSGF_ACCESSIBILITY) != 0; break;
        case 5: shown = m.category == u"JavaScript"; break;
        default: break;
        }
        // Code left unchecked is told in every mode: hidden, the page would pass for clean.
        if (m.id == kMsgCodeNotChecked) shown = true;
        if (!shown) {
            ++hiddenByMode.messages;
            if (type == QVE_MSG_WARNING) ++hiddenByMode.warnings;
        }
        return shown;
    });
    msgs.sortByPosition();
    // Identical messages become one, counted in its repeats.
    if (in.runFlags & QVE_RUN_COMBINE) msgs.combineIdentical();
    return hiddenByMode;
}

// Every message's place on the page: a line of the page (1-based) and a
// column inside it, at most just past its last unit; line and column 0
// together stay the mark of a message about the whole document.  A checker that
// counts past the page's end or before a line's start (a parser's
// end-of-input place) is held to the page here, once for all of them.
void clampPositions(MessageTable &msgs, const std::vector<uint32_t> &widths)
{
    const int64_t lines = int64_t(widths.size());
    for (size_t i = 0; i < msgs.size(); ++i) {
        const MessageView m = msgs.at(i);
        if (m.line == 0 && m.column == 0) continue; // about the whole document, no place on it
        int64_t line = m.line, column = m.column;
        if (lines == 0 || line < 1) {
            line = 1;
            column = lines == 0 ? 1 : column;
        } else if (line > lines) {
            line = lines;
            column = int64_t(widths.back()) + 1; // past the last line: the page's end
        }
        const int64_t width = lines == 0 ? 0 : int64_t(widths[size_t(line - 1)]);
        column = std::clamp<int64_t>(column, 1, width + 1);
        const int64_t length = std::max<int64_t>(m.length, 1);
        if (line != m.line || column != m.column || length != m.length) msgs.setPosition(i, line, column, length);
    }
}

void countMessages(ResultObject &res)
{
    int64_t byType[5] = {0, 0, 0, 0, 0};
    for (size_t i = 0; i < res.messages.size(); ++i) {
        const int type = res.messages.at(i).type;
        if (type >= 1 && type <= 4) byType[type]++;
    }
    res.counts[QVE_RES_ERRORS] = byType[QVE_MSG_ERROR];
    res.counts[QVE_RES_WARNINGS] = byType[QVE_MSG_WARNING];
    res.counts[QVE_RES_COMMENTS] = byType[QVE_MSG_COMMENT];
    res.counts[QVE_RES_INFO_MESSAGES] = byType[QVE_MSG_MESSAGE];
    res.counts[QVE_RES_MESSAGE_COUNT] = byType[QVE_MSG_MESSAGE];
    res.counts[QVE_RES_MESSAGES] = int64_t(res.messages.size());
    res.counts[QVE_RES_MISSPELLINGS] = 0;
}

const char *notYet(int type)
{
    switch (type) {
    case QVE_JOB_LINKCHECK_RUN: return "link check";
    default: return nullptr;
    }
}

bool isTool(int type)
{
    switch (type) {
    case QVE_TOOL_LOWERCASE:
    case QVE_TOOL_UPPERCASE:
    case QVE_TOOL_STRIP:
    case QVE_TOOL_TEMPLATE:
    case QVE_TOOL_CONVERT:
    case QVE_TOOL_QUOTE:
    case QVE_TOOL_TIDY:
    case QVE_TOOL_TIDY2:
    case QVE_TOOL_SAVE: return true;
    default: return false;
    }
}

// A style attribute's value as CSS reads it, with the offset in the written
// value of each of its units (and one past the end).
u16 decodedStyleAttribute(const u16 &raw, std::vector<size_t> &rawAt)
{
    u16 out;
    rawAt.clear();
    for (size_t k = 0; k < raw.size();) {
        if (raw[k] != u'&') {
            out += raw[k];
            rawAt.push_back(k++);
            continue;
        }
        // A reference is '&', a run of name characters or '#', and ';' or
        // the '=' that keeps it literal in an attribute.
        size_t e = k + 1;
        while (e < raw.size() && (raw[e] == u'#' || (raw[e] < 0x80 && std::isalnum(int(raw[e])))))
            ++e;
        if (e < raw.size() && (raw[e] == u';' || raw[e] == u'=')) ++e;
        const u16 decoded = decodeAttributeReferences(raw.substr(k, e - k));
        for (char16_t c : decoded) {
            out += c;
            rawAt.push_back(k);
        }
        k = e;
    }
    rawAt.push_back(raw.size());
    return out;
}

void styleMessages(const u16 &text, const EmbeddedCode &c, std::vector<Message> &out)
{
    if (c.kind == EmbeddedCode::Style || !c.references) {
        cssMessages(text, c.kind == EmbeddedCode::StyleAttribute, c.line, c.column, out);
        return;
    }
    std::vector<size_t> rawAt;
    const u16 decoded = decodedStyleAttribute(text, rawAt);
    cssMessages(decoded, true, c.line, c.column, out, &text, &rawAt);
}

// The scripts and handlers of a page, in page order, as one request to the
// JavaScript checker; embeddedCodeMessages reads the answers.
// Bounds on what a page hands to the JavaScript and CSS checkers, so that a
// hostile page costs no more than an ordinary large one: a script, style
// sheet or JSON block over kMaxEmbeddedBytes, and the event handlers and style
// attributes after the first kMaxEmbeddedAttributes of each, are not checked,
// and a note says so where the first of them starts.
constexpr size_t kMaxEmbeddedBytes = size_t(1) << 20;
constexpr size_t kMaxEmbeddedAttributes = 10'000;

Message notCheckedNote(const EmbeddedCode &c, const u16 &text)
{
    Message m;
    m.type = QVE_MSG_MESSAGE;
    m.line = c.line;
    m.column = c.column;
    const bool style = c.kind == EmbeddedCode::Style || c.kind == EmbeddedCode::StyleAttribute;
    m.id = kMsgCodeNotChecked;
    m.text = text;
    m.category = style ? u"CSS" : u"JavaScript";
    m.key = u"code_not_checked";
    return m;
}

void limitEmbeddedCode(std::vector<EmbeddedCode> &code, std::vector<Message> &out)
{
    size_t handlers = 0, styleAttributes = 0;
    std::vector<EmbeddedCode> kept;
    kept.reserve(code.size());
    for (const EmbeddedCode &c : code) {
        const bool attribute = c.kind == EmbeddedCode::Handler || c.kind == EmbeddedCode::StyleAttribute;
        size_t &count = c.kind == EmbeddedCode::Handler ? handlers : styleAttributes;
        if (attribute && ++count > kMaxEmbeddedAttributes) {
            if (count == kMaxEmbeddedAttributes + 1)
                out.push_back(notCheckedNote(
                    c, c.kind == EmbeddedCode::Handler
                           ? u"The page has more than 10,000 event handlers: this one and those after it were not "
                             u"checked."
                           : u"The page has more than 10,000 style attributes: this one and those after it were not "
                             u"checked."));
            continue;
        }
        if (c.to - c.from > kMaxEmbeddedBytes) {
            const char16_t *what = c.kind == EmbeddedCode::Style  ? u"style sheet"
                                   : c.kind == EmbeddedCode::Json ? u"data block"
                                   : attribute                    ? u"attribute value"
                                                                  : u"script";
            out.push_back(notCheckedNote(c, u"This " + u16(what) + u" is " +
                                                fromQ(QString::number((c.to - c.from) >> 10)) +
                                                u" KB long; those over 1,024 KB are not checked."));
            continue;
        }
        kept.push_back(c);
    }
    code.swap(kept);
}

// The linters the options ask for and that are installed; one note for each
// asked for and missing.
int jsLinters(const OptionSet &opt, std::vector<Message> &out)
{
    int linters = 0;
    for (const auto &[group, bit, name] : {std::tuple{QVE_CFG_FLAGS_1042, kLintJsHint, "JSHint"},
                                           std::tuple{QVE_CFG_FLAGS_1037, kLintJsLint, "JSLint"}}) {
        if (!flagOn(opt, group, QVE_OUTSIDE_CHECKER)) continue;
        if (!jsLinterFile(bit).isEmpty()) {
            linters |= bit;
            continue;
        }
        Message m;
        m.type = QVE_MSG_MESSAGE;
        m.id = kMsgJsLinterNote;
        m.text = lit(name) + u" messages need the " + lit(name) + u" package in the folder \"" + lit(name) +
                 u"\" beside the engine (scripts/install-deps puts it there), which was not found; the scripts were "
                 u"not checked by it.";
        m.category = u"JavaScript";
        m.key = u"js_linter_note";
        out.push_back(std::move(m));
    }
    return linters;
}

void sendEmbeddedScripts(const std::string &utf8, const std::vector<EmbeddedCode> &code, JsBatch &batch, int linters)
{
    batch.setLinters(linters);
    for (const EmbeddedCode &c : code) {
        if (c.kind != EmbeddedCode::Script && c.kind != EmbeddedCode::Module && c.kind != EmbeddedCode::Handler)
            continue;
        u16 text = fromUtf8(utf8.substr(c.from, c.to - c.from));
        if (c.kind == EmbeddedCode::Handler && c.references) text = decodeAttributeReferences(text);
        batch.add(std::move(text), c.kind == EmbeddedCode::Handler  ? "function"
                                   : c.kind == EmbeddedCode::Module ? "module"
                                                                    : "script");
    }
    batch.send();
}

// Scripts and handlers of a page through the JavaScript checker (their batch
// sent before), JSON data through the JSON checker, style sheets through the
// CSS checker, each message placed in the page.
void embeddedCodeMessages(const std::string &utf8, const std::vector<EmbeddedCode> &code, bool scripts, bool styles,
                          JsBatch &batch, std::vector<Message> &out)
{
    JsStatus status = JsStatus::Ok;
    size_t script = 0; // the batch's next
    for (const EmbeddedCode &c : code) {
        const bool style = c.kind == EmbeddedCode::Style || c.kind == EmbeddedCode::StyleAttribute;
        if (style ? !styles : !scripts) continue;
        if (!style && c.kind != EmbeddedCode::Json) {
            const size_t k = script++;
            if (status == JsStatus::NoNode) continue;
            std::vector<JsError> errors;
            const JsStatus s = batch.answer(k, errors);
            if (c.kind != EmbeddedCode::Handler) {
                jsAnswerMessages(s, errors, batch.code(k), c.line, c.column, out, status);
                continue;
            }
            std::vector<Message> found;
            jsAnswerMessages(s, errors, batch.code(k), c.line, c.column, found, status);
            for (Message &m : found) {
                // decoded references move columns: such a handler's messages stay at its start
                if (c.references && m.id == kMsgJsSyntax) m.line = c.line, m.column = c.column;
                out.push_back(std::move(m));
            }
            continue;
        }
        const u16 text = fromUtf8(utf8.substr(c.from, c.to - c.from));
        if (style) {
            styleMessages(text, c, out);
            continue;
        }
        std::vector<Message> found;
        jsonCheck(text, found);
        for (Message &m : found) {
            if (m.line == 1) m.column += c.column - 1;
            m.line += c.line - 1;
            out.push_back(std::move(m));
        }
    }
}

// U+0000 as U+FFFD: a NUL byte is always the character itself in UTF-8.
void replaceNuls(std::string &utf8)
{
    std::string out;
    out.reserve(utf8.size() + 2 * size_t(std::count(utf8.begin(), utf8.end(), '\0')));
    for (char c : utf8) {
        if (c)
            out += c;
        else
            out += "\xEF\xBF\xBD";
    }
    utf8 = std::move(out);
}

u16 positionText(int64_t line, int64_t column)
{
    return u"line " + fromQ(QString::number(line)) + u", column " + fromQ(QString::number(column));
}

// Why a tool must leave the text alone, or empty: a file whose bad bytes were
// replaced on reading would lose them if written back, and tidy reads its
// input only up to the first U+0000.
u16 toolRefusal(const JobInput &in, const TextFile &file)
{
    if (in.fromFile && !file.findings.empty()) {
        const Message &m = file.findings.front();
        return u"The file was not changed: it holds bytes that are not valid in its encoding at " +
               positionText(m.line, m.column) + u", and writing it back would replace them.";
    }
    if (in.fromFile && !file.exact)
        return u"The file was not changed: its text could not be read whole in its encoding (code page " +
               fromQ(QString::number(file.codePage)) + u"), and writing it back would change its bytes.";
    if (in.type == QVE_TOOL_TIDY || in.type == QVE_TOOL_TIDY2) {
        const std::vector<Message> nuls = nulFindings(in.lines);
        if (!nuls.empty())
            return u"The text was not changed: it holds a NUL character (U+0000) at " +
                   positionText(nuls.front().line, nuls.front().column) + u", which HTML Tidy cannot read past.";
    }
    return u16();
}

void runTool(const OptionSet &opt, const JobInput &in, const TextFile &file, ResultObject &res)
{
    const u16 text = joinLines(in.lines);
    u16 out = text;
    int64_t outCodePage = in.fromFile ? file.codePage : in.sourceCodePage;
    const u16 refusal = toolRefusal(in, file);
    bool failed = !refusal.empty();
    if (failed) res.note = refusal;
    if (!failed) {
        switch (in.type) {
        case QVE_TOOL_LOWERCASE:
            out = runTagTool(TagTool::Lower, text, res.quoted);
            res.quoted = 0;
            break;
        case QVE_TOOL_UPPERCASE:
            out = runTagTool(TagTool::Upper, text, res.quoted);
            res.quoted = 0;
            break;
        case QVE_TOOL_STRIP:
            out = runTagTool(TagTool::Strip, text, res.quoted);
            res.quoted = 0;
            break;
        case QVE_TOOL_QUOTE: out = runTagTool(TagTool::Quote, text, res.quoted); break;
        case QVE_TOOL_TIDY:
        case QVE_TOOL_TIDY2: {
            std::string tidied;
            u16 why;
            const std::string utf8 = toUtf8(text);
            const NestingScan nesting = scanNesting(utf8);
            bool tidiedOk = false;
            if (nesting.tooDeep)
                why = lit(("The document nests elements deeper than " + std::to_string(kMaxNesting) +
                           " levels; HTML Tidy cannot tidy it.")
                              .c_str());
            else
                runWithStack(tidyStackNeed(nesting.depth), [&] { tidiedOk = tidyTool(opt, utf8, tidied, why); });
            if (tidiedOk) {
                out = fromUtf8(tidied);
                // tidy ends its output with a line feed; the line list has no final empty line
                if (!out.empty() && out.back() == u'\n') out.pop_back();
            } else {
                failed = true;
                res.note = why;
            }
            break;
        }
        case QVE_TOOL_CONVERT:
            // Convert writes the document as UTF-8.
            outCodePage = 65001;
            break;
        default: break; // template and save processing leave the text as it is
        }
    }
    bool changed = !failed && out != text;
    if (in.type == QVE_TOOL_CONVERT) changed = in.sourceCodePage >= 0 && in.sourceCodePage != 65001;
    res.output = failed ? in.lines : splitLines(out);
    res.outputCodePage = outCodePage;
    res.outputBom = in.fromFile ? (file.bom ? 1 : 0) : 0;
    if (in.type == QVE_TOOL_CONVERT) res.outputBom = 0;
    uint32_t &toolFlags = res.flags[QVE_RES_TOOL_FLAGS];
    if (failed) {
        res.flags[QVE_RES_TOOL_ERROR] |= QVE_TOOL_FAILED;
        toolFlags |= 0x1;
        return;
    }
    if (!changed) {
        toolFlags |= 0x10;
        return;
    }
    if (in.fromFile) {
        TextFile w = file;
        w.lines = res.output;
        w.codePage = outCodePage;
        w.bom = res.outputBom != 0;
        u16 error;
        if (!writeTextFileAtomically(toQ(in.name), w, error)) {
            res.flags[QVE_RES_TOOL_ERROR] |= QVE_TOOL_FAILED;
            toolFlags |= 0x1;
            res.note = error;
        }
    }
}

// The job's lines joined into the one text a checker reads.  A large page's
// lines are let go meanwhile and made again from the text once the checker is
// done, so that the page is not held twice while it runs; lines that would
// not come back the same (a break inside a line) are kept.
class JoinedLines {
public:
    explicit JoinedLines(std::vector<u16> &lines) : lines_(lines), text_(joinLines(lines))
    {
        constexpr size_t kLentUnits = size_t(1) << 20;
        lent_ = text_.size() >= kLentUnits && std::none_of(lines.begin(), lines.end(), [](const u16 &l) {
                    return l.find_first_of(u"\r\n") != u16::npos;
                });
        if (lent_) {
            std::vector<u16>().swap(lines);
            returnFreedMemory(text_.size() * 2);
        }
    }
    ~JoinedLines()
    {
        if (!lent_) return;
        try {
            lines_ = splitLines(text_);
        } catch (...) {
            // out of memory: the job is failing already, and goes without its lines
        }
    }
    JoinedLines(const JoinedLines &) = delete;
    JoinedLines &operator=(const JoinedLines &) = delete;

    const u16 &text() const { return text_; }

private:
    std::vector<u16> &lines_;
    u16 text_;
    bool lent_ = false;
};

// Markup is spell-checked by its text; anything else whole.
bool looksLikeMarkup(const std::string &text)
{
    for (size_t i = text.find('<'); i != std::string::npos && i + 1 < text.size(); i = text.find('<', i + 1)) {
        const char c = text[i + 1];
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'!' || c == u'/') return true;
    }
    return false;
}

SpellCounts spellJob(const OptionSet &opt, const std::vector<u16> &lines, std::vector<Message> &out)
{
    const PageText page(lines);
    SpellSettings settings;
    settings.repeatedWords = flagOn(opt, QVE_CFG_FLAGS_1035, QVE_SPELL_REPEATED_WORDS);
    settings.ignoreAllCapitals = opt.spellIgnoreAllCapitals;
    settings.language = opt.spellLanguage;
    settings.ignored = &opt.spellIgnored;
    return spellCheck(page, looksLikeMarkup(page.text()), settings, out);
}

} // namespace

bool runJob(const OptionSet &opt, JobInput &in, ResultObject &res, u16 &error)
{
    if (const char *what = notYet(in.type)) {
        error = lit("This engine cannot run a ") + lit(what) + lit(" job yet (job type ") +
                fromQ(QString::number(in.type)) + lit(").");
        return false;
    }
    const bool known = isTool(in.type) || in.type == QVE_JOB_HTML || in.type == QVE_JOB_LINKS_ONLY ||
                       in.type == QVE_JOB_JSON || in.type == QVE_JOB_TEXT || in.type == QVE_JOB_JAVASCRIPT ||
                       in.type == QVE_JOB_SPELLING || in.type == QVE_JOB_CSS;
    if (!known) {
        error = lit("Unknown job type ") + fromQ(QString::number(in.type)) + lit(".");
        return false;
    }
    TextFile file;
    if (in.fromFile) {
        if (in.name.empty()) {
            error = u"No file was named for this job.";
            return false;
        }
        const TextRule rule = in.type == QVE_JOB_JSON ? TextRule::Json : TextRule::Document;
        if (!readTextFile(toQ(in.name), file, error, rule, isTool(in.type))) return false;
        in.lines = std::move(file.lines); // a tool writes its own output lines
        in.sourceCodePage = file.codePage;
        in.hadBom = file.bom;
    }
    res.documentAddress = documentAddressOf(in.address, in.name);
    if (isTool(in.type)) {
        runTool(opt, in, file, res);
        return true;
    }
    if (!in.fromFile && !in.lines.empty() && !in.lines[0].empty() && in.lines[0][0] == kByteOrderMark) {
        // A mark given with the lines is not text: positions count from after it, as for a file.
        in.lines[0].erase(0, 1);
        in.hadBom = true;
    }
    res.messages.add(std::move(file.findings));
    std::vector<uint32_t> widths; // the page's line lengths, for the messages' positions
    widths.reserve(in.lines.size());
    for (const u16 &line : in.lines)
        widths.push_back(uint32_t(std::min<size_t>(line.size(), UINT32_MAX)));
    SpellCounts spelling;
    std::vector<Message> found; // what a checker gives, before it joins the result's messages
    switch (in.type) {
    case QVE_JOB_HTML:
    case QVE_JOB_LINKS_ONLY: {
        // A U+0000 is a finding; the checkers read it as U+FFFD, which keeps every
        // position and lets them see the text after it.
        std::vector<Message> nuls = nulFindings(in.lines);
        const bool withNul = !nuls.empty();
        if (withNul) res.messages.add(std::move(nuls));
        // The page as given, for positions; large lines are let go before the
        // checkers run and go back to the job as the page; small ones are
        // kept, which costs less than making them again.
        PageText page(in.lines);
        constexpr size_t kKeptLinesBytes = size_t(1) << 20;
        const bool linesFromPage = page.roundTrips() && page.text().size() > kKeptLinesBytes;
        if (linesFromPage) {
            std::vector<u16>().swap(in.lines);
            returnFreedMemory(page.text().size() * 2);
        }
        // The text the checkers read: the page itself, or a copy made when it
        // must differ (NULs replaced, server blocks blanked, a page cut short).
        std::string edited;
        std::string *checked = &page.lentText();
        const auto edit = [&]() -> std::string & {
            if (checked != &edited) {
                edited = page.text();
                checked = &edited;
            }
            return edited;
        };
        if (withNul) replaceNuls(edit());
        if (in.type == QVE_JOB_HTML && flagOn(opt, QVE_CFG_FLAGS_PHP, QVE_PHP_CHECKING) &&
            looksLikePhp(*checked, in.name)) {
            if (!phpCheck(*checked, found)) res.flags[QVE_RES_FLAGS] |= QVE_RES_OFFER_PHP_TIP;
            res.messages.add(std::move(found));
        }
        // No HTML message may come from server code: its blocks are blanked first.
        std::string blanked;
        const std::vector<ServerBlock> serverBlocks = blankServerBlocks(*checked, blanked);
        if (!serverBlocks.empty()) {
            edited = std::move(blanked);
            checked = &edited;
        }
        const NestingScan nesting = scanNestingForTidy(*checked);
        if (nesting.tooDeep) {
            // Neither parser sees the page past its first tag too deep.
            res.messages.add(nestingTooDeep(*checked, nesting));
            edit().resize(nesting.tooDeepAt);
        }
        const std::string &utf8 = *checked;
        if (in.type == QVE_JOB_HTML && flagOn(opt, QVE_CFG_FLAGS_1030, QVE_OUTSIDE_CHECKER)) dtdCheck(utf8, found);
        const bool withTidy = !nesting.tooDeep && in.type == QVE_JOB_HTML &&
                              flagOn(opt, QVE_CFG_FLAGS_TIDY, QVE_TIDY_MESSAGES);
        // Before the walk nothing else reads the text, which tidy may then keep
        // compressed while its tree is built.
        const auto tidy = [&](bool beforeWalk) {
            runWithStack(tidyStackNeed(nesting.depth),
                         [&] { tidyMessages(opt, *checked, page, res.messages, beforeWalk); });
        };
        // Tidy runs first, so that its tree, most of what a page costs, and the
        // arrays the walk fills are never held at once; but when scripts are
        // checked, a small page's walk goes first and sends them to their
        // checker, to be checked while tidy runs.  The messages come out in the
        // same order either way.
        const bool scripts = in.type == QVE_JOB_HTML && flagOn(opt, QVE_CFG_FLAGS_1032, QVE_CFG1032_EMBEDDED_JS);
        constexpr size_t kTidyFirstBytes = size_t(1) << 20;
        const bool tidyFirst = withTidy && (!scripts || utf8.size() > kTidyFirstBytes);
        if (tidyFirst) tidy(true);
        std::vector<EmbeddedCode> code;
        const bool styles = in.type == QVE_JOB_HTML && flagOn(opt, QVE_CFG_FLAGS_CSS, QVE_CSS_CHECKING);
        std::vector<Message> ruleMessages;
        RuleChecker rules(opt, utf8, page, res.documentAddress, ruleMessages);
        const bool withRules = in.type == QVE_JOB_HTML && rules.active();
        buildDocumentTree(utf8, page, res, serverBlocks, scripts || styles ? &code : nullptr,
                          withRules ? &rules : nullptr);
        limitEmbeddedCode(code, found);
        // The tree walk finds the scripts: the checker parses them while tidy runs.
        JsBatch scriptBatch;
        if (scripts) sendEmbeddedScripts(utf8, code, scriptBatch, jsLinters(opt, found));
        if (withTidy && !tidyFirst) tidy(false);
        if (withRules) {
            rules.finish(res);
            res.messages.add(std::move(ruleMessages));
        }
        if (scripts || styles) embeddedCodeMessages(utf8, code, scripts, styles, scriptBatch, found);
        decideLinksAtValidation(res, res.anchors);
        if (linesFromPage) in.linesPage = std::make_shared<const PageText>(std::move(page));
        break;
    }
    case QVE_JOB_JSON: {
        const JoinedLines text(in.lines);
        runWithStack(kJsonStackNeed, [&] { jsonCheck(text.text(), found); });
        break;
    }
    case QVE_JOB_TEXT: {
        std::vector<Message> nuls = nulFindings(in.lines);
        if (nuls.empty()) {
            textLinks(in.lines, res);
            break;
        }
        res.messages.add(std::move(nuls));
        std::vector<u16> lines = in.lines; // the job's own lines stay as read
        for (u16 &l : lines)
            std::replace(l.begin(), l.end(), u'\0', u'\uFFFD');
        textLinks(lines, res);
        break;
    }
    case QVE_JOB_CSS: {
        // A U+0000 is a finding, and the checker reads it as U+FFFD, as CSS
        // itself does: no message is cut at it.
        std::vector<Message> nuls = nulFindings(in.lines);
        if (nuls.empty()) {
            const JoinedLines text(in.lines);
            cssMessages(text.text(), false, 1, 1, found);
            break;
        }
        res.messages.add(std::move(nuls));
        u16 text = joinLines(in.lines);
        std::replace(text.begin(), text.end(), u'\0', u'\uFFFD');
        cssMessages(text, false, 1, 1, found);
        break;
    }
    case QVE_JOB_JAVASCRIPT: {
        JsStatus status = JsStatus::Ok;
        const bool module = toQ(in.name).endsWith(QLatin1String(".mjs"), Qt::CaseInsensitive);
        const int linters = jsLinters(opt, found);
        const JoinedLines joined(in.lines);
        const u16 &text = joined.text();
        // The checker's memory is bounded (EngineJs.cpp): a larger file would exhaust it.
        constexpr size_t kMaxScriptFileUnits = size_t(8) << 20;
        if (text.size() > kMaxScriptFileUnits) {
            EmbeddedCode whole;
            whole.line = whole.column = 1;
            found.push_back(notCheckedNote(whole, u"The script is " + fromQ(QString::number(text.size() >> 20)) +
                                                      u" M characters long; those over 8 M are not checked."));
            break;
        }
        jsMessages(text, module ? "module" : "auto", 1, 1, found, status, linters);
        break;
    }
    case QVE_JOB_SPELLING: spelling = spellJob(opt, in.lines, found); break;
    default: break;
    }
    res.messages.add(std::move(found));
    clampPositions(res.messages, widths);
    const HiddenByMode hidden = applyMessageSettings(opt, in, res.messages);
    res.messages.doneAdding();
    countMessages(res);
    res.counts[QVE_RES_HIDDEN_BY_MODE] = hidden.messages;
    res.counts[QVE_RES_HIDDEN_WARNINGS] = hidden.warnings;
    if (in.type == QVE_JOB_SPELLING) {
        res.counts[QVE_RES_MESSAGE_COUNT] = spelling.distinct;
        res.counts[QVE_RES_MISSPELLINGS] = spelling.repeats;
    }
    // Lines given with the job go back as they came.
    if (!in.fromFile && in.hadBom && !in.lines.empty()) in.lines[0].insert(0, 1, kByteOrderMark);
    // What the checkers built and let go, some times a large page, would stay
    // resident in this thread's allocator arena beside the result.
    size_t pageUnits = 0;
    for (uint32_t w : widths)
        pageUnits += w;
    returnFreedMemory(pageUnits * sizeof(char16_t));
    return true;
}

std::vector<u16> &jobLines(JobObject &j)
{
    if (j.linesPage) {
        j.lines = j.linesPage->lines();
        if (j.linesPageMark && !j.lines.empty()) j.lines[0].insert(0, 1, kByteOrderMark);
        j.linesPage.reset();
    }
    return j.lines;
}

int64_t ResultObject::arrayIndex(const std::string &name) const
{
    for (size_t i = 0; i < arrays.size(); ++i)
        if (arrays[i].name == name) return int64_t(i);
    return -1;
}

} // namespace qve
