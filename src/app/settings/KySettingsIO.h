#pragma once
// Reading every setting of the registry tree once at start-up, and writing
// them back at exit.  One table lists the values of each key in reading
// order with their field, the write-back of a missing value, the exit write
// and the clamp applied after reading; the reader and the writer both walk
// it, so the two orders cannot drift apart.  The exit write is one write
// transaction: a failure leaves the stored tree as it was.
#include <QDate>

#include "base/text/StrStoreEx.h"

class interfaceclass;

// Reads the tree into the program object; false when a key, a read or a
// write-back failed (the start then ends with exit code 1).
bool ReadRegistryInfo();
// The first-run changes alone: the run-time first-run flag, Flags3 bit
// 0x2000 and Flags6 bit 0x2 cleared.
void initialize_ForNewInstall();
// Writes every value whose exit column says so, in one transaction; false
// (and nothing changed) when any write failed.
bool writeToRegistry();

// The day number the update message's age is counted in:
// trunc(year x 365.24 + month x 30.44 + day + 0.5).
int64_t KyDayNumber(const QDate &date);
// A last quick-update message 21 or more day numbers old is forgotten (the
// exit write does this first).
void forgetOldUpdateMessage(interfaceclass &i);
// The local date taken as today (tests set another).
extern QDate (*gSettingsToday)();
