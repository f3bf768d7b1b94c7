// CSS tokens and component values as the checker and the value matcher share
// them.  Offsets are UTF-16 units of the checked text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/EngineInternal.h"

namespace qve {

enum class CssTok {
    Ident,
    Function,
    AtKeyword,
    Hash,
    String,
    BadString,
    Url,
    BadUrl,
    Delim,
    Number,
    Percentage,
    Dimension,
    Whitespace,
    Cdo,
    Cdc,
    Colon,
    Semicolon,
    Comma,
    LBracket,
    RBracket,
    LParen,
    RParen,
    LBrace,
    RBrace,
};

struct CssToken {
    CssTok type = CssTok::Delim;
    size_t from = 0, to = 0;
    u16 value;              // name, string contents or unit, escapes resolved
    char16_t delim = 0;     // a Delim's character
    bool integer = false;   // a number written without fraction or exponent
    bool identHash = false; // a hash whose name is an identifier
};

// A component value: a token, or a function or block with what it holds.
struct CssValue {
    const CssToken *tok = nullptr; // the token, the function's name or the block's opening
    std::vector<CssValue> kids;
    std::string key; // an identifier's or function's name in ASCII lower case, as matching compares it
    bool block() const
    {
        return tok->type == CssTok::Function || tok->type == CssTok::LParen || tok->type == CssTok::LBracket ||
               tok->type == CssTok::LBrace;
    }
};

// ASCII lower case, the case CSS names compare in.
u16 cssLower(const u16 &s);

enum class CssMatch { Valid, Invalid, Unknown };
// A declaration's value (whitespace and "!important" removed) against the
// syntax of a property, or of an at-rule's descriptor with `descriptorOf`.
// `syntax` receives the syntax the value was held against.
CssMatch cssMatchValue(const u16 &name, const u16 &descriptorOf, const std::vector<CssValue> &value, u16 &syntax);
// Whether an at-rule defines its descriptors in the tables.
bool cssAtRuleHasDescriptors(const u16 &atRule);
bool cssDescriptorKnown(const u16 &atRule, const u16 &name);
bool cssAtRuleKnown(const u16 &name);
// Pseudo-class and pseudo-element names; `functional` with "(" written.
bool cssPseudoClassKnown(const u16 &name, bool functional);
bool cssPseudoElementKnown(const u16 &name, bool functional);

} // namespace qve
