#pragma once
// VariableStore: the dynamic value of scripts, job variables and link
// records: undefined, string, int, double, XML node pointer, array (indexes
// and optional string keys), case-sensitive or case-insensitive string set,
// source location or user function.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "base/strings/ErrorStore2.h"
#include "base/strings/PointerArrayManagerT.h"
#include "base/strings/SpecificLocation.h"
#include "base/strings/StrStore.h"

class KyNodeClass;
class KyProgramStore;
class StrStoreEx;

class VariableStore {
public:
    enum DataType : uint8_t {
        DATATYPE_UNDEFINED = 0,
        DATATYPE_STRING = 1,
        DATATYPE_INT = 2,
        DATATYPE_FLOAT = 3,
        DATATYPE_NODEPTR = 4,
        DATATYPE_100 = 100, // types above own a heap payload
        DATATYPE_ARRAY = 101,
        DATATYPE_SET_CASE = 102,
        DATATYPE_SET_NOCASE = 103,
        DATATYPE_LOCATION = 104,
        DATATYPE_FUNCTION = 105,
    };

    // Set orders; transparent, so a set of owned strings is searched with a
    // plain pointer and no copy.
    struct Less_Case {
        using is_transparent = void;
        bool operator()(const StrStore *a, const StrStore *b) const;
        template <class A, class B>
        bool operator()(const A &a, const B &b) const
        {
            return (*this)(ptr(a), ptr(b));
        }
    };
    struct Less_NoCase {
        using is_transparent = void;
        bool operator()(const StrStore *a, const StrStore *b) const;
        template <class A, class B>
        bool operator()(const A &a, const B &b) const
        {
            return (*this)(ptr(a), ptr(b));
        }
    };
    using StringSetCase = std::set<std::unique_ptr<StrStore>, Less_Case>;
    using StringSetNoCase = std::set<std::unique_ptr<StrStore>, Less_NoCase>;

    // The string keys of an array in creation order, each naming a member
    // index.  Every key's text is kept once, with a terminating null, in one
    // buffer; beyond a few keys an open-addressing table of key numbers finds
    // a key by its text.  Keys are never removed, so the table needs no
    // tombstones, and of equal texts the first created is found first.
    class KeyList {
    public:
        KeyList() = default;
        KeyList(const KeyList &other);
        KeyList &operator=(const KeyList &) = delete;
        ~KeyList();

        uint64_t size() const { return m_count; }
        std::u16string_view text(uint64_t k) const { return {m_text + m_keys[k].start, length(k)}; }
        // The text with its terminating null, valid until the next key is added.
        const char16_t *c_str(uint64_t k) const { return m_text + m_keys[k].start; }
        uint64_t memberIndex(uint64_t k) const { return m_keys[k].member; }
        // The number of the first key of the text, or false when there is none.
        bool find(uint64_t &k, const char16_t *text, size_t length) const;
        void add(const char16_t *text, size_t length, uint64_t member);
        // Heap bytes the list holds (its buffers at their capacity).
        int64_t heapBytes() const;
        // Lists with fewer keys are searched by a scan.
        static constexpr uint64_t TableThreshold = 8;

    private:
        struct Entry {
            uint64_t start;  // of the text in m_text
            uint64_t member; // index of the member the key names
        };
        size_t length(uint64_t k) const
        {
            const uint64_t end = k + 1 < m_count ? m_keys[k + 1].start : m_textLength;
            return size_t(end - m_keys[k].start - 1);
        }
        static uint64_t hashOf(const char16_t *text, size_t length);
        void placeInTable(uint64_t k, uint64_t hash);
        void rebuildTable(uint64_t slots);

        Entry *m_keys = nullptr;
        uint64_t m_count = 0;
        uint64_t m_capacity = 0;
        char16_t *m_text = nullptr;
        uint64_t m_textLength = 0;
        uint64_t m_textCapacity = 0;
        // Key number + 1 per slot, 0 for a free slot; a power of two of
        // slots, at most half in use; null below the threshold.
        uint32_t *m_slots = nullptr;
        uint64_t m_slotCount = 0;
    };

    // The members of an array, its keys (in creation order) and its count.
    // Keys are added through createNewKey (or the calls that use it) and never
    // changed afterwards.
    class ArrayData {
    public:
        std::unique_ptr<PointerArrayManagerT<VariableStore>> members;
        std::unique_ptr<KeyList> keys;
        uint64_t memberCount = 0;

        ArrayData();
        ~ArrayData();
        ArrayData(const ArrayData &) = delete;
        ArrayData &operator=(const ArrayData &other);

        bool getArrayIndex(uint64_t &index, const KyStuff::StringBase &key) const;
        bool getArrayIndex(uint64_t &index, const char16_t *key, size_t keyLength) const;
        uint64_t getArrayIndex_WithCreate(const char16_t *key, size_t keyLength);
        uint64_t getArrayIndex_WithCreate(const KyStuff::StringBase &key);
        // Appends a key (its text copied) naming a new undefined member at the end.
        uint64_t createNewKey(const char16_t *key, size_t keyLength);
        // The first key naming the member at the index (null-terminated), or none.
        std::optional<std::u16string_view> getArrayKey(uint64_t index) const;
        // The member at the index, created undefined when the slot is empty.
        VariableStore *memberAt_WithCreate(uint64_t index);

    private:
        bool findKey(uint64_t &index, const char16_t *key, size_t keyLength) const;
    };

    // The token list behind a function value, shared by its copies.
    struct FunctionData {
        std::shared_ptr<KyProgramStore> program;
    };
    // Made by the script language, which owns KyProgramStore.
    using ProgramStoreFactory = std::shared_ptr<KyProgramStore> (*)();
    static void setProgramStoreFactory(ProgramStoreFactory factory);

    struct GetAsListArgsClass {
        StrStore *out = nullptr;
        unsigned flags = 0;
        uint64_t index = 0;
        uint64_t total = 0;
        uint64_t listed = 0;
    };

    // The JSON reader's arguments: an optional located text, the cursor and
    // flags.
    struct SetValueFromJSONArgsClass {
        // Each value read becomes a pair: the value and its place in the located text.
        static constexpr unsigned WITH_LOCATION = 0x1;

        StrStoreEx *located = nullptr;
        const char16_t *cursor = nullptr;
        unsigned flags = 0;
        // Nesting of the value being read; deeper than the limit fails.
        int depth = 0;
        static constexpr int MaxDepth = 512;
    };

    // The value of each type in one word: a scalar, or for the types above
    // DATATYPE_100 the one heap object that holds exactly the alternative
    // dataType names.  One word keeps a value at 24 bytes, which matters for
    // arrays of a million members.
    class Payload {
        friend class VariableStore;
        using Owned = std::variant<ArrayData, StringSetCase, StringSetNoCase, SpecificLocation, FunctionData>;

    public:
        union {
            int32_t i;
            double d;
            KyNodeClass *node = nullptr;
            Owned *owned;
        };

    private:
        // The pointer member spans the whole union, so copying it copies any scalar.
        void copyScalar(const Payload &other) { node = other.node; }
    };

    std::unique_ptr<StrStore> text;
    uint8_t dataType = DATATYPE_UNDEFINED;
    Payload payload;

    // The owned value of its type, null for every other type.
    ArrayData *array() const { return owned<ArrayData>(DATATYPE_ARRAY); }
    StringSetCase *setCase() const { return owned<StringSetCase>(DATATYPE_SET_CASE); }
    StringSetNoCase *setNoCase() const { return owned<StringSetNoCase>(DATATYPE_SET_NOCASE); }
    SpecificLocation *location() const { return owned<SpecificLocation>(DATATYPE_LOCATION); }
    FunctionData *function() const { return owned<FunctionData>(DATATYPE_FUNCTION); }
    bool ownsObject() const { return dataType > DATATYPE_100 && payload.owned; }

    VariableStore() = default;
    VariableStore(const VariableStore &other);
    ~VariableStore();

    static VariableStore *copyVariableStore(const VariableStore *v);
    void setDataTypeAux(uint8_t type);
    void reset();
    VariableStore &operator=(const VariableStore &other);
    VariableStore &operator=(const VariableStore *other);
    void move(VariableStore &other);
    void destruct_DATATYPE_100();

    bool isUndefined() const { return dataType == DATATYPE_UNDEFINED; }
    bool isString() const { return dataType == DATATYPE_STRING; }
    bool isInt() const { return dataType == DATATYPE_INT; }
    bool isFloat() const { return dataType == DATATYPE_FLOAT; }
    bool isArray() const { return dataType == DATATYPE_ARRAY; }
    int32_t getInt() const { return payload.i; }
    double getFloat() const { return payload.d; }

    VariableStore &operator=(int value);
    VariableStore &operator=(bool value);
    VariableStore &operator=(double value);
    void setNodePointer(KyNodeClass *node);
    void setValue(const char16_t *value);
    void setValue(const KyStuff::StringBase *value);
    VariableStore &operator<<(const char16_t *value);
    StrStore &makeAndGetString();
    StrStore &makeAndGetString2();
    SpecificLocation &makeAndGetLocation2();
    void resetFunction_WithCreate();

    // Conversions in place.
    int32_t convertToInt();
    double convertToFloat();
    StrStore &convertToString();
    StrStore &convertToStringAux(size_t capacityHint);
    SpecificLocation &convertToLocationAux();

    // Text forms.
    StrStore &getValueString();
    StrStore &getValueString2();
    StrStore *getValueString2_Ptr();
    void getValueLocationAux(SpecificLocation &out) const;
    StrStore &getValue_Append(StrStore &out) const;
    // getAsList flags.
    static constexpr unsigned LIST_NO_QUOTES = 0x01;  // items without double quotes
    static constexpr unsigned LIST_SKIP_FIRST = 0x02; // an array's first member is left out
    static constexpr unsigned LIST_AND = 0x04;        // "and " before the last item
    static constexpr unsigned LIST_APPEND = 0x08;     // append to the out text instead of replacing it
    static constexpr unsigned LIST_OR = 0x10;         // "or " before the last item (without LIST_AND)
    static constexpr unsigned LIST_LITERAL = 0x20;    // items as string literals (wins over LIST_NO_QUOTES)
    StrStore &getAsList(StrStore &out, unsigned flags) const;

    // Arrays.
    uint64_t arrayLength() const;
    VariableStore *getVarAtIndex(uint64_t index) const;
    VariableStore *getVarAtIndex_WithCreate(int64_t index);
    VariableStore *getVarAtIndex_WithCreate(const VariableStore &index);
    static constexpr unsigned KEY_EMPTY_ALLOWED = 0x1; // getVarAtIndex_WithCreate_WithKey: "" is a key
    VariableStore *getVarAtIndex_WithCreate_WithKey(const VariableStore &key, unsigned flags);
    uint64_t appendValueToArray(const KyStuff::StringBase &value);
    StrStore *setValue_WithKey(const char16_t *value, const char16_t *key, size_t keyLength);
    bool setValue_WithKey(int value, const char16_t *key, size_t keyLength);
    StrStore *getValue_StringPtr_WithKey(const char16_t *key, size_t keyLength) const;
    VariableStore *popLastVarOffArray_NoDelete();
    static void split(VariableStore &destination, const char16_t *text, const char16_t *delimiter);
    void trim();
    void arrayOp(int operation);
    ArrayData *getArrayData() const { return array(); }

    // Searching arrays and sets.
    int64_t getIndexOf_WithStartIndex(const char16_t *value, uint64_t start, bool exact) const;
    int64_t getIndexOf_WithStartIndex(const KyStuff::StringBase &value, uint64_t start, bool exact) const;
    uint64_t countStringsAux(const char16_t *value, uint64_t start, bool exact) const;
    uint64_t countStringsNoCase(const StrStore &value) const;
    bool hasValue(const KyStuff::StringBase *value, bool exact) const;
    bool hasValue(KyStuff::WordList list, bool exact) const;
    bool hasValueAux(const char16_t *value) const;
    void insert(const StrStore &value);
    void insert_Move(VariableStore &source);
    VariableStore &operator<<(const VariableStore &right);
    size_t setSize() const;

    // Operator error numbers.
    static constexpr int ErrorFloatDivideByZero = 2013020400; // a float divided by zero or by a non-number
    static constexpr int ErrorIntDivideByZero = 2012051803;   // an int or string divided by zero or a non-number
    static constexpr int ErrorModuloByZero = 2018062101;
    // A null key given to an array: thrown as the number's text.
    static constexpr int ErrorNullArrayKey = 2012052500;
    static constexpr int ErrorIncrementType = 2012051701; // incrementValue of a type without a number (thrown)

    // Operators: the left operand is this value and receives the result.
    void op_Add(const VariableStore &r);
    void op_Subtract(const VariableStore &r);
    void op_Multiply(const VariableStore &r);
    void op_Divide(const VariableStore &r, ErrorStore2 *error);
    void op_Modulo(const VariableStore &r, ErrorStore2 *error);
    void op_BitwiseAnd(const VariableStore &r);
    void op_BitwiseOr(const VariableStore &r);
    void op_BitwiseXor(const VariableStore &r);
    void op_BitwiseLeftShift(const VariableStore &r);
    void op_BitwiseRightShift(const VariableStore &r);
    int op_Equality(const VariableStore &r);
    int op_Equality(const StrStore &r);
    int op_Inequality(const VariableStore &r);
    int op_GreaterThan(const VariableStore &r);
    int op_GreaterThanOrEqual(const VariableStore &r);
    int op_LessThan(const VariableStore &r);
    int op_LessThanOrEqual(const VariableStore &r);
    bool op_IdenticalAux(const VariableStore &r) const;
    int32_t incrementValue(int n);
    int32_t decrementValue(int n);

    // JSON.
    StrStore &getValueAsJSON(StrStore &out, bool append) const;
    // setValueFromJSON flags: the value is an object's key, read without its place.
    static constexpr unsigned JSON_NO_LOCATION = 0x1;
    bool setValueFromJSON(SetValueFromJSONArgsClass &args, unsigned flags);

    // The int and float readings of the operators.
    int32_t intReading() const;
    double floatReading() const;

private:
    template <class T>
    T *owned(uint8_t type) const
    {
        return dataType == type ? std::get_if<T>(payload.owned) : nullptr;
    }
    static const StrStore *ptr(const StrStore *p) { return p; }
    static const StrStore *ptr(const std::unique_ptr<StrStore> &p) { return p.get(); }
    void makeArray();
    StrStore *textOrNull() const;
    void freeText();
    int compareText(const VariableStore &r) const;
    static SpecificLocation nodeLocation(const KyNodeClass *node);
    static SpecificLocation jsonLocation(const StrStoreEx *located, const char16_t *at);
    bool readJSON(SetValueFromJSONArgsClass &args, unsigned flags);
    bool readJSONArray(SetValueFromJSONArgsClass &args, const char16_t *&p);
    bool readJSONObject(SetValueFromJSONArgsClass &args, const char16_t *&p);
};

// The dump: strings bare, arrays as "array(...)", sets as "set_case(...)".
StrStore &operator<<(StrStore &out, const VariableStore &v);
