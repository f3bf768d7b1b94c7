/*
 * Exercises VariableStore as a JSON writer and as a forgiving JSON reader, mostly by reading a
 * text, writing the value back and comparing. The reader works through an argument record whose
 * cursor moves along the text, so callers can see where a value ended. Writing can lose type
 * details, since booleans come back as integers and an empty object as an empty array, so expected
 * output often differs from the input. The last test covers the mode that pairs values with their
 * source locations.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/values/VariableStore.h"

namespace {

std::u16string json(const VariableStore &v)
{
    StrStore out;
    v.getValueAsJSON(out, false);
    return out.c_str();
}

// Reads one value from the start of text; end, if given, receives the cursor position where
// reading stopped, and text may remain after it.
bool read(VariableStore &v, const char16_t *text, const char16_t **end = nullptr)
{
    VariableStore::SetValueFromJSONArgsClass args;
    args.cursor = text;
    const bool ok = v.setValueFromJSON(args, 0);
    if (end) *end = args.cursor;
    return ok;
}

} // namespace

TEST(Json, WriterForms)
{
    VariableStore sparse;
    *sparse.getVarAtIndex_WithCreate(int64_t(5)) = 7;
    EXPECT_EQ(json(sparse), u"[null,null,null,null,null,7]");

    VariableStore keyed;
    keyed.appendValueToArray(StrStore(u"unkeyed"));
    // Once one element has a key the store is written as an object, and the element without a key
    // is left out.
    keyed.setValue_WithKey(3, u"k", 0);
    EXPECT_EQ(json(keyed), u"{\"k\":3}");

    VariableStore f;
    f = 0.1;
    EXPECT_EQ(json(f), u"0.1");
    f = 1.0;
    EXPECT_EQ(json(f), u"1");
    VariableStore i;
    i = -12;
    EXPECT_EQ(json(i), u"-12");
    EXPECT_EQ(json(VariableStore()), u"null");
    VariableStore set;
    set.setDataTypeAux(VariableStore::DATATYPE_SET_CASE);
    EXPECT_EQ(json(set), u"null");

    VariableStore s;
    s.setValue(u"a/b\n\"\\\u00e9\t");
    EXPECT_EQ(json(s), u"\"a\\/b\\n\\\"\\\\\u00e9\\t\"");
    // Every control character is escaped, C1 controls and DEL included.
    const char16_t controls[] = {0x01, 0x1F, 0x7F, 0x85, 0x9F, u'x', 0};
    s.setValue(controls);
    EXPECT_EQ(json(s), u"\"\\u0001\\u001F\\u007F\\u0085\\u009Fx\"");

    StrStore out(u"[");
    s.setValue(u"z");
    s.getValueAsJSON(out, true);
    EXPECT_EQ(std::u16string(out.c_str()), u"[\"z\"");
}

TEST(Json, ReaderGrammar)
{
    struct Case {
        const char16_t *text;
        bool ok;
        const char16_t *rewritten;
    };
    // Success means a value was read, not that the text was used up: 1-2 stops after 1 and falsey
    // after false. A repeated key keeps its last value, one trailing comma is allowed, integers
    // above the 32-bit range are held at 2147483647, and an unknown escape such as \q keeps its
    // backslash.
    const Case cases[] = {
        {u"  {\"a\":1,\"a\":2}", true, u"{\"a\":2}"},
        {u"[1, 2, 3, ]", true, u"[1,2,3]"},
        {u"[1 2]", false, nullptr},
        {u"1e3", true, u"1000"},
        {u"2147483648", true, u"2147483647"},
        {u"1.0", true, u"1"},
        {u"-", true, u"0"},
        {u"1-2", true, u"1"},
        {u"falsey", true, u"0"},
        {u"true", true, u"1"},
        {u"null", true, u"null"},
        {u"nul", false, nullptr},
        {u"{\"\":1,}", true, u"{\"\":1}"},
        {u"{1:2}", false, nullptr},
        {u"{\"a\" 1}", false, nullptr},
        {u"\"a\\u0041\\n\"", true, u"\"aA\\n\""},
        {u"\"unterminated", false, nullptr},
        {u"\"tab\there\"", false, nullptr},
        {u"\"\\q\"", true, u"\"\\\\q\""},
        {u"'x'", false, nullptr},
        {u"", false, nullptr},
    };
    for (const Case &c : cases) {
        VariableStore v;
        EXPECT_EQ(read(v, c.text), c.ok) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        if (c.ok && c.rewritten) {
            EXPECT_EQ(json(v), c.rewritten);
        }
    }
    VariableStore v;
    ASSERT_TRUE(read(v, u"1.0"));
    // The decimal point decides the type, although both values are written as 1.
    EXPECT_TRUE(v.isFloat());
    ASSERT_TRUE(read(v, u"1"));
    EXPECT_TRUE(v.isInt());
    const char16_t *end = nullptr;
    ASSERT_TRUE(read(v, u"[1] tail", &end));
    EXPECT_EQ(std::u16string(end), u" tail");
    // A failure keeps what was read before it.
    EXPECT_FALSE(read(v, u"[1, 2, x]"));
    // The length is 3 because the slot for the value that failed is already in the array.
    EXPECT_EQ(v.arrayLength(), 3u);
    EXPECT_EQ(v.getVarAtIndex(1)->getInt(), 2);
    VariableStore::SetValueFromJSONArgsClass none;
    EXPECT_FALSE(v.setValueFromJSON(none, 0));
}

TEST(Json, NestedRoundTrip)
{
    const char16_t *text =
        u"{\"name\":\"Quorvale \\\"21\\\"\",\"list\":[1,2.5,\"three\",[],{}],"
        u"\"nested\":{\"deep\":{\"deeper\":[true,false,null]}},\"ctl\":\"\\u0001\\u0000\\u0085\\/\"}";
    VariableStore v;
    ASSERT_TRUE(read(v, text));
    const std::u16string once = json(v);
    EXPECT_EQ(once, u"{\"name\":\"Quorvale \\\"21\\\"\",\"list\":[1,2.5,\"three\",[],[]],"
                    u"\"nested\":{\"deep\":{\"deeper\":[1,0,null]}},\"ctl\":\"\\u0001\\u0000\\u0085\\/\"}");
    VariableStore again;
    ASSERT_TRUE(read(again, once.c_str()));
    // Compared with the first output, not the source text: {} and true have already become [] and
    // 1, and from then on the form is stable.
    EXPECT_EQ(json(again), once);
    // U+0000 is a character of the text like any other and survives the round trip.
    const StrStore *ctl = again.getValue_StringPtr_WithKey(u"ctl", 0);
    EXPECT_EQ(std::u16string(ctl->c_str(), ctl->length()), std::u16string(u"\u0001\0\u0085/", 4));
}

TEST(Json, DeepNestingIsRefused)
{
    for (const char16_t open : {u'[', u'{'}) {
        std::u16string text;
        // The brackets are never closed, so the text is invalid at any depth; what matters is that
        // the reader returns false from 100000 levels instead of exhausting the stack.
        for (int i = 0; i < 100000; ++i)
            text += open == u'[' ? u"[" : u"{\"a\":";
        VariableStore v;
        EXPECT_FALSE(read(v, text.c_str()));
    }
    // Moderate nesting still reads.
    std::u16string ok = std::u16string(200, u'[') + std::u16string(200, u']');
    VariableStore v;
    EXPECT_TRUE(read(v, ok.c_str()));
}

#include "base/text/StrStoreEx.h"

TEST(Json, LocationMode)
{
    // "true" at line 3, column 5 of a located text.
    StrStoreEx located;
    const char16_t *text = u"  true";
    // The end pointer is inclusive: text + 5 is the final e. The text starts at column 3, so after
    // two spaces the value begins at column 5.
    located.appendStringWithStartLoc(text, text + 5, SpecificLocation(3, 3, -1));
    VariableStore v;
    VariableStore::SetValueFromJSONArgsClass args;
    args.located = &located;
    // The cursor must point into the located store's own buffer, not at the original literal.
    args.cursor = located.c_str();
    args.flags = VariableStore::SetValueFromJSONArgsClass::WITH_LOCATION;
    ASSERT_TRUE(v.setValueFromJSON(args, 0));
    // In this mode a value becomes a two-element array: the value at index 0 and its location at
    // index 1.
    ASSERT_TRUE(v.isArray());
    EXPECT_EQ(v.getVarAtIndex(0)->getInt(), 1);
    const VariableStore *loc = v.getVarAtIndex(1);
    ASSERT_TRUE(loc);
    ASSERT_EQ(loc->dataType, VariableStore::DATATYPE_LOCATION);
    EXPECT_EQ(loc->location()->line, 3);
    EXPECT_EQ(loc->location()->column, 5);
    EXPECT_EQ(loc->location()->length, 4);

    // Nested values carry their own locations; object keys stay plain.
    StrStoreEx obj;
    const char16_t *o = u"{\"k\":[7]}";
    obj.appendStringWithStartLoc(o, o + 8, SpecificLocation(1, 1, -1));
    VariableStore w;
    VariableStore::SetValueFromJSONArgsClass a2;
    a2.located = &obj;
    a2.cursor = obj.c_str();
    a2.flags = VariableStore::SetValueFromJSONArgsClass::WITH_LOCATION;
    ASSERT_TRUE(w.setValueFromJSON(a2, 0));
    EXPECT_EQ(w.getVarAtIndex(1)->location()->length, 9);
    VariableStore *member = w.getVarAtIndex(0)->getVarAtIndex(0);
    ASSERT_TRUE(member && member->isArray());
    // Counting from column 1, the characters {"k": take five columns, so the inner array opens at
    // 6.
    EXPECT_EQ(member->getVarAtIndex(1)->location()->column, 6);
    // Each level adds a pair: index 0 unwraps the member, the next 0 picks the first element, and
    // the last 0 unwraps that element to 7.
    EXPECT_EQ(member->getVarAtIndex(0)->getVarAtIndex(0)->getVarAtIndex(0)->getInt(), 7);
    // Without the record's flag no locations are attached.
    VariableStore plain;
    // The first read moved the cursor to the end, so it is set back before the buffer is read
    // again.
    a2.cursor = obj.c_str();
    a2.flags = 0;
    ASSERT_TRUE(plain.setValueFromJSON(a2, 0));
    EXPECT_NE(plain.getArrayData()->keys, nullptr);
}
