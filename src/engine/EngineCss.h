// The CSS checker: a tokenizer after CSS Syntax Level 3, a parser for style
// sheets (nested rules included) and style attributes, and a matcher that
// reads each property's value-definition syntax from the generated tables.
// It reports only what it can decide: a value with var(), env() or attr(), or
// one whose syntax names something the tables do not define, is not judged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/EngineInternal.h"

namespace qve {

// Message ids of the CSS checker.
enum CssMessageId : int64_t {
    kMsgCssUnclosedBlock = 19401,
    kMsgCssUnclosedString = 19402,
    kMsgCssUnclosedComment = 19403,
    kMsgCssMissingColon = 19404,
    kMsgCssMissingSemicolon = 19405,
    kMsgCssUnknownProperty = 19406,
    kMsgCssUnknownAtRule = 19407,
    kMsgCssUnknownPseudo = 19408,
    kMsgCssInvalidValue = 19409,
    kMsgCssVendorPrefix = 19410,
    kMsgCssHack = 19411,
    kMsgCssUnexpected = 19412,
    kMsgCssBadSelector = 19413,
    kMsgCssUnknownMediaFeature = 19414,
};

// A finding at a UTF-16 offset of the checked text.
struct CssFinding {
    int type = QVE_MSG_ERROR;
    int64_t id = 0;
    size_t at = 0, length = 1;
    u16 text, extra, key;
};

// A style sheet, or with `attribute` the declarations of a style attribute.
std::vector<CssFinding> cssCheck(const u16 &text, bool attribute);

// Messages of CSS whose first character stands at `line`, `column` of a
// document.  `raw` is the text as written and `rawAt` maps each offset of the
// checked text (decoded from character references) to its offset in `raw`;
// without a map the two are the same text.
void cssMessages(const u16 &text, bool attribute, int64_t line, int64_t column, std::vector<Message> &out,
                 const u16 *raw = nullptr, const std::vector<size_t> *rawAt = nullptr);

// ---- lookups for the editor (names compare without ASCII case) ----------

bool cssPropertyKnown(const u16 &name);
bool cssMediaFeatureKnown(const u16 &name);
bool cssFunctionKnown(const u16 &name);
// "syntax; initial value" texts, empty when the name is unknown
u16 cssPropertyDescription(const u16 &name);
u16 cssPropertyIntro(const u16 &name);
u16 cssFunctionDescription(const u16 &name);
// a function, pseudo-class or pseudo-element by its name without ':' or '('
u16 cssFunctionIntro(const u16 &name);
// "#rrggbb" of a colour keyword; empty when the word names no colour
u16 cssColorHex(const u16 &name);

bool htmlElementKnown(const u16 &name);
bool htmlElementHasEndTag(const u16 &name);
u16 htmlElementDescription(const u16 &name);

} // namespace qve
