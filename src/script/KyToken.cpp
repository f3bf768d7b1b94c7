#include "script/KyToken.h"

#include "script/KyCompiledExpr.h"

namespace KyToken {

KyTokenClass::KyTokenClass() = default;

KyTokenClass::KyTokenClass(const KyTokenClass &other) { *this = other; }

// The variable cache stays with the token it was filled for.

KyTokenClass &KyTokenClass::operator=(const KyTokenClass &other)
{
    if (this == &other) return *this;
    text = other.text;
    flags = other.flags;
    lexicalFlags = other.lexicalFlags;
    hasInteger = other.hasInteger;
    isCall = other.isCall;
    firstChar = other.firstChar;
    firstCharOfText = other.firstCharOfText;
    child = other.child ? std::make_unique<KyTokenClass>(*other.child) : nullptr;
    position = other.position;
    type = other.type;
    value = other.value;
    extra.reset();
    if (other.extra) {
        extra = std::make_unique<Extra>();
        extra->floatValue = other.extra->floatValue;
        if (other.extra->intList) extra->intList = std::make_unique<IntStoreW>(*other.extra->intList);
    }
    return *this;
}

KyTokenClass::~KyTokenClass() = default;

KyTokenClass::Extra &KyTokenClass::extraRecord()
{
    if (!extra) extra = std::make_unique<Extra>();
    return *extra;
}

void KyTokenClass::setFirstChars()
{
    firstCharOfText = text.isEmpty() ? 0 : text.c_str()[0];
    firstChar = isQuoted() ? 0 : firstCharOfText;
}

} // namespace KyToken
