// The spelling options of a configuration as the program reads them, so that
// its live spelling and spell dialog accept and report what the engine's
// spell-check job does.  They are set on the engine's spelling options page
// (PMQSpellCheckW with QVE_REQUEST_SPELL_OPTIONS); when that page is closed
// with OK the engine calls the program's spell callback (30002) with
// QVE_SPELL_SETUP_AGAIN, and the program reads them again.
#pragma once

#include <cstdint>

enum QVESpellingOptionId {
    // PMQGetString2W, index 0: the dictionary for documents that name no
    // installed language; empty means "en_US".
    QVE_CFG_SPELL_DICTIONARY = 11005,
    // PMQGetString2W: the index-th word never reported (sorted), null past the last.
    QVE_CFG_SPELL_IGNORED_WORD = 11006,
    // PMQGetIntegerEZ: 1 when words written in capitals only are passed over, else 0.
    QVE_CFG_SPELL_IGNORE_ALL_CAPITALS = 4100,
};

// The spell callback's request to set the checker up again from the options.
constexpr uint32_t QVE_SPELL_SETUP_AGAIN = 2;
