// The memory budget of a run: script values (strings and arrays) may hold up
// to a limit of bytes.  Growth is counted where values grow (string appends,
// copies, new array members, values built-ins return) into an estimate; only
// when the estimate passes the limit are the live values measured, so a loop
// that builds and drops values costs one measurement per limit's worth of
// growth.  Passing the limit ends the run with a numbered error, before the
// growth is made.
//
// A string buffer bigger than the limit is refused at its allocation as well
// (the string class's per-thread ceiling), which covers built-ins that make
// one big text.  The out-of-memory error itself is recorded from texts made
// beforehand: that path allocates nothing.
#include <vector>

#include "platform/KyCrt.h"
#include "script/InterpreterW.h"
#include "script/ScriptErrors.h"

namespace {

// Rough heap cost of the parts of a value: the allocator's word of overhead
// per block, a member's own record and its slot in the member list (which
// grows by half again), a key's record, text and table slots (the key list
// itself is measured by its buffers), a string set's entry.
constexpr int64_t BlockOverhead = 16;
constexpr int64_t MemberBytes = int64_t(sizeof(VariableStore)) + BlockOverhead + 12;
constexpr int64_t ArrayBytes = int64_t(sizeof(VariableStore::ArrayData)) + 2 * BlockOverhead;
constexpr int64_t KeyBytes = 64;
constexpr int64_t SetEntryBytes = int64_t(sizeof(StrStore_WithCounter)) + 48 + BlockOverhead;
constexpr int64_t SlotBytes = 12;

int64_t textBytes(const StrStore &s) { return int64_t(s.capacity() * sizeof(char16_t)) + BlockOverhead; }

} // namespace

int64_t InterpreterW::valueBytes(const VariableStore &root)
{
    // By an explicit stack: arrays may nest deeper than the thread's stack.
    // It keeps its room, so measuring in a loop allocates nothing once warm.
    thread_local std::vector<const VariableStore *> pending;
    pending.clear();
    pending.push_back(&root);
    int64_t total = 0;
    while (!pending.empty()) {
        const VariableStore *v = pending.back();
        pending.pop_back();
        if (v->text) total += textBytes(*v->text) + int64_t(sizeof(StrStore));
        if (const VariableStore::ArrayData *a = v->array()) {
            total += ArrayBytes;
            if (a->members) {
                const uint64_t n = a->members->size();
                total += int64_t(n) * MemberBytes;
                for (uint64_t i = 0; i < n; ++i)
                    if (const VariableStore *m = a->members->at(i)) pending.push_back(m);
            }
            if (a->keys) total += a->keys->heapBytes() + BlockOverhead * 4;
        } else if (const VariableStore::StringSetCase *set = v->setCase()) {
            for (const auto &s : *set)
                total += SetEntryBytes + textBytes(*s);
        } else if (const VariableStore::StringSetNoCase *set = v->setNoCase()) {
            for (const auto &s : *set)
                total += SetEntryBytes + textBytes(*s);
        }
    }
    return total;
}

int64_t InterpreterW::measureValues() const
{
    int64_t total = 0;
    for (const auto &bucket : variables.buckets)
        for (uint64_t i = 0; i < bucket.size(); ++i)
            if (const VariableStoreWithName *v = bucket.at(i)) total += valueBytes(*v);
    // Scratch values keep their buffers between uses.
    for (int64_t i = 0; i < valuePool.created; ++i)
        total += valueBytes(*valuePool.objects.at(uint64_t(i)));
    for (int64_t i = 0; i < m_pathKeys.created; ++i)
        total += valueBytes(*m_pathKeys.objects.at_Fast(uint64_t(i)));
    for (int64_t i = 0; i < stringPool.created; ++i)
        total += textBytes(*stringPool.objects.at(uint64_t(i)));
    return total;
}

void InterpreterW::setMemoryLimit(int64_t bytes)
{
    m_memoryLimit = bytes > 0 ? bytes : DefaultMemoryLimit;
    m_limitText.reset(); // made again, naming the new limit, at the next run
}

bool InterpreterW::chargeMemorySlow(KyProgramStore &p, int64_t bytes)
{
    if (p.isError()) return false;
    m_memoryEstimate = measureValues() + bytes;
    if (m_memoryEstimate <= m_memoryLimit) return true;
    m_memoryEstimate -= bytes; // the growth is not made
    p.setErrorWithSource(ScriptError::MemoryLimitReached, memoryLimitText());
    return false;
}

bool InterpreterW::chargeCopy(KyProgramStore &p, const VariableStore &v)
{
    if (v.dataType == VariableStore::DATATYPE_STRING)
        return !v.text || chargeMemory(p, int64_t(v.text->length() * sizeof(char16_t)) + BlockOverhead);
    if (v.dataType > VariableStore::DATATYPE_100) return chargeMemory(p, valueBytes(v));
    return true;
}

bool InterpreterW::chargeAppend(KyProgramStore &p, const VariableStore &left, const VariableStore &right)
{
    // Only a string left side grows; a number on the left becomes its text
    // and the right text is appended.
    const uint8_t kind = left.dataType;
    if (kind != VariableStore::DATATYPE_STRING && !(right.isString() && (left.isInt() || left.isFloat()))) return true;
    int64_t grows = 32; // a number's text
    if (right.isString()) grows = right.text ? int64_t(right.text->length()) : 0;
    if (kind == VariableStore::DATATYPE_STRING && left.text &&
        left.text->length() + size_t(grows) < left.text->capacity())
        return true; // fits the buffer it has
    const int64_t leftLength = kind == VariableStore::DATATYPE_STRING && left.text ? int64_t(left.text->length()) : 32;
    return chargeMemory(p, (leftLength + grows) * int64_t(sizeof(char16_t)));
}

bool InterpreterW::chargeNewMembers(KyProgramStore &p, uint64_t before, uint64_t after)
{
    // Slots passed over stay empty: only the last gets a member.
    return after <= before || chargeMemory(p, int64_t(after - before - 1) * SlotBytes + MemberBytes + KeyBytes);
}

const StrStore &InterpreterW::memoryLimitText()
{
    prepareOutOfMemoryTexts();
    return *m_limitText;
}

void InterpreterW::prepareOutOfMemoryTexts()
{
    if (!m_limitText) {
        StrStore text(u"script memory limit reached: the script's strings and arrays would take more than ");
        if (m_memoryLimit % (int64_t(1) << 20) == 0)
            text << kycrt::formatInt64(m_memoryLimit >> 20).c_str() << u" MiB";
        else
            text << kycrt::formatInt64(m_memoryLimit).c_str() << u" bytes";
        m_limitText = std::make_unique<StrStore>(text);
    }
    if (!m_systemOutOfMemoryText)
        m_systemOutOfMemoryText = std::make_unique<StrStore>(
            u"out of memory: the system refused memory the script asked for");
}

void InterpreterW::recordOutOfMemory(KyProgramStore &p, bool limitReached)
{
    // Nothing here allocates: the text was made before the run and is handed
    // over whole; freeing the store's old text only gives memory back.
    std::unique_ptr<StrStore> &prepared = limitReached ? m_limitText : m_systemOutOfMemoryText;
    ErrorStore2 *store = p.errorStore;
    if (!store) return;
    if (store->number) delete store->text;
    store->text = prepared.release();
    store->number = limitReached ? ScriptError::MemoryLimitReached : ScriptError::OutOfMemory;
}
