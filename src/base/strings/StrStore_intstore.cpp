// Appending an integer array: each value, then a comma (after the last one too).
#include "base/strings/IntStoreW.h"
#include "base/strings/StrStore.h"

StrStore &StrStore::operator<<(const IntStoreW &values)
{
    for (uint64_t i = 0; i < values.size(); ++i)
        *this << kycrt::formatInt32(values[i]).c_str() << u',';
    return *this;
}
