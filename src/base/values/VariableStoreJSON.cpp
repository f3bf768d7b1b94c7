// Dynamic values as compact JSON, and JSON text read into values.
#include "base/values/VariableStore.h"
#include "base/values/VariableStoreInternal.h"

#include <cstdio>
#include <limits>

namespace {

bool isSpace(char16_t c) { return c && kycrt::iswspace(c); }

const char16_t *skipSpace(const char16_t *p)
{
    while (isSpace(*p))
        ++p;
    return p;
}

using vsinternal::wcstol32;

} // namespace

StrStore &VariableStore::getValueAsJSON(StrStore &out, bool append) const
{
    if (!append) out.reset();
    switch (dataType) {
    case DATATYPE_STRING: out.JSON_append(text ? text->c_str() : u"", text ? text->length() : 0); break;
    case DATATYPE_INT: out << kycrt::formatInt32(payload.i).c_str(); break;
    case DATATYPE_FLOAT: {
        // JSON's decimal point is a point, whatever the user's locale.
        out << kycrt::format(u"%.15g", {payload.d}).c_str();
        break;
    }
    case DATATYPE_ARRAY: {
        const ArrayData *a = array();
        if (a->keys) {
            out << u'{';
            bool first = true;
            for (uint64_t k = 0; k < a->keys->size(); ++k) {
                if (!first) out << u',';
                first = false;
                const std::u16string_view key = a->keys->text(k);
                out.JSON_append(key.data(), key.size());
                out << u':';
                const VariableStore *m = a->members->at(a->keys->memberIndex(k));
                if (m)
                    m->getValueAsJSON(out, true);
                else
                    out << u"null";
            }
            out << u'}';
        } else {
            out << u'[';
            for (uint64_t i = 0; i < a->memberCount; ++i) {
                if (i) out << u',';
                const VariableStore *m = a->members->at(i);
                if (m)
                    m->getValueAsJSON(out, true);
                else
                    out << u"null";
            }
            out << u']';
        }
        break;
    }
    default: out << u"null"; break;
    }
    return out;
}

bool VariableStore::setValueFromJSON(SetValueFromJSONArgsClass &args, unsigned flags)
{
    reset();
    if (!args.cursor) return false;
    if (args.depth >= SetValueFromJSONArgsClass::MaxDepth) return false;
    ++args.depth;
    const bool ok = readJSON(args, flags);
    --args.depth;
    return ok;
}

namespace {

// A number at p: digits with an optional sign; a sign inside, a point or an
// exponent makes it a float.
void readJSONNumber(VariableStore &target, const char16_t *&p)
{
    bool isFloat = false;
    const char16_t *q = p + 1;
    for (;; ++q) {
        const char16_t d = *q;
        if (d >= u'0' && d <= u'9') continue;
        if (d == u'+' || d == u'-' || d == u'.' || d == u'E' || d == u'e') {
            isFloat = true;
            continue;
        }
        break;
    }
    const StrStore number(p, q - 1, 0);
    if (isFloat)
        target = kycrt::_wtof(number.c_str());
    else
        target = int(wcstol32(number.c_str()));
    p = q;
}

// false, true or null at p (p is on its first letter): false and true read as
// 0 and 1, null leaves the value empty.
bool readJSONWord(VariableStore &target, const char16_t *&p)
{
    const char16_t c = *p;
    const char16_t *word = c == u'f' ? u"false" : c == u't' ? u"true" : u"null";
    const size_t n = kycrt::wcslen(word);
    if (kycrt::wcsncmp(p, word, n) != 0) return false;
    if (c == u'f')
        target = int(0);
    else if (c == u't')
        target = int(1);
    p += n;
    return true;
}

} // namespace

// The members of an array, p on its '['; a comma before the ']' is allowed.
bool VariableStore::readJSONArray(SetValueFromJSONArgsClass &args, const char16_t *&p)
{
    makeArray();
    p = skipSpace(p + 1);
    if (*p == u']') {
        ++p;
        return true;
    }
    for (;;) {
        ArrayData *a = array();
        VariableStore *m = a->memberAt_WithCreate(a->memberCount);
        args.cursor = p;
        if (!m->setValueFromJSON(args, 0)) {
            p = args.cursor;
            return false;
        }
        p = skipSpace(args.cursor);
        if (*p == u',') {
            p = skipSpace(p + 1);
            if (*p == u']') {
                ++p;
                return true;
            }
            continue;
        }
        if (*p == u']') {
            ++p;
            return true;
        }
        return false;
    }
}

// The key-value pairs of an object, p on its '{'; keys are strings, a comma
// before the '}' is allowed.
bool VariableStore::readJSONObject(SetValueFromJSONArgsClass &args, const char16_t *&p)
{
    makeArray();
    p = skipSpace(p + 1);
    if (*p == u'}') {
        ++p;
        return true;
    }
    for (;;) {
        VariableStore key;
        args.cursor = p;
        if (!key.setValueFromJSON(args, JSON_NO_LOCATION) || !key.isString()) {
            p = args.cursor;
            return false;
        }
        p = skipSpace(args.cursor);
        if (*p != u':') return false;
        p = skipSpace(p + 1);
        VariableStore *m = getVarAtIndex_WithCreate_WithKey(key, KEY_EMPTY_ALLOWED);
        args.cursor = p;
        if (!m || !m->setValueFromJSON(args, 0)) {
            p = args.cursor;
            return false;
        }
        p = skipSpace(args.cursor);
        if (*p == u',') {
            p = skipSpace(p + 1);
            if (*p == u'}') {
                ++p;
                return true;
            }
            continue;
        }
        if (*p == u'}') {
            ++p;
            return true;
        }
        return false;
    }
}

// One value at the cursor; with locations asked for (and not reading a key)
// the value goes to member 0 and its place in the located text to member 1.
bool VariableStore::readJSON(SetValueFromJSONArgsClass &args, unsigned flags)
{
    args.cursor = skipSpace(args.cursor);
    const bool withLocation = !(flags & JSON_NO_LOCATION) && (args.flags & SetValueFromJSONArgsClass::WITH_LOCATION) &&
                              args.located;
    VariableStore *target = this;
    if (withLocation) target = getVarAtIndex_WithCreate(int64_t(0));
    const char16_t *start = args.cursor;
    const char16_t *p = args.cursor;
    bool ok = false;

    const char16_t c = *p;
    if (c == u'"') {
        const char16_t *end = nullptr;
        ok = StrStore::JSON_get_string(&target->makeAndGetString2(), p, &end);
        if (end) p = end;
    } else if (c == u'-' || (c >= u'0' && c <= u'9')) {
        readJSONNumber(*target, p);
        ok = true;
    } else if (c == u'[') {
        ok = target->readJSONArray(args, p);
    } else if (c == u'f' || c == u't' || c == u'n') {
        ok = readJSONWord(*target, p);
    } else if (c == u'{') {
        ok = target->readJSONObject(args, p);
    }
    args.cursor = p;
    if (ok && withLocation) {
        SpecificLocation &loc = getVarAtIndex_WithCreate(int64_t(1))->makeAndGetLocation2();
        loc = jsonLocation(args.located, start);
        const int64_t span = int64_t(p - start);
        loc.length = span > 0 ? span : -1;
    }
    return ok;
}
