#pragma once
// Thin wrappers around single engine calls.  Each reports a failure through
// one table of standard messages (displayStandardMessage) and hands the
// engine's result back unchanged.
#include <cstdint>

#include "base/strings/StrStore.h"

namespace KyEngineCalls {

// Rows of the standard message table; the highest bit given wins.
constexpr unsigned MSG_CONFIG_FILE = 0x1;
constexpr unsigned MSG_CONFIG_EDITOR = 0x2;
constexpr unsigned MSG_NEW_HANDLE = 0x4;
constexpr unsigned MSG_SET_INTEGER = 0x8;
constexpr unsigned MSG_RUN_JOB = 0x10;
constexpr unsigned MSG_FREE_HANDLE = 0x20;
constexpr unsigned MSG_SET_STRING = 0x40;
constexpr unsigned MSG_GET_FLAG = 0x80;
constexpr unsigned MSG_SET_FLAG = 0x100;
constexpr unsigned MSG_SET_STRING3 = 0x200;

// The footer of every standard message: where to ask for help.
extern const char16_t *const kSupportFooter;

// getNewHandle kind bits: only a document job is ever asked for.
constexpr unsigned NEW_JOB = 0x2;

// The caption and text of the row for bits (the job gives 8007's error text to
// row 0x10); false when no row applies.
bool standardMessageText(unsigned bits, int64_t job, StrStore &caption, StrStore &text);

int32_t freeHandle(int64_t h, uint32_t flags);
int32_t freeAndResetHandle(int64_t &h, uint32_t flags);
int32_t getFlag(int64_t h, int32_t id, uint32_t mask);
int64_t getNewHandle(unsigned kindBits);
int64_t runJob(void *wnd, int64_t configuration, int64_t job, uint32_t flags);
int32_t setPMQJobStuff_SourceCodePage(int64_t job, int32_t codePage);
int32_t setInteger(int64_t h, int32_t id, int64_t value);
int32_t setString(int64_t h, int32_t id, const char16_t *text);
int32_t SetString3(int32_t id, const char16_t *text);
int32_t setFlag(int64_t h, int32_t id, uint32_t mask, int32_t set);

} // namespace KyEngineCalls

// Shows the standard message for bits; always 0.
int displayStandardMessage(unsigned bits, int64_t job);
