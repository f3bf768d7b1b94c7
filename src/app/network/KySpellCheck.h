#pragma once
// The engine's spell-check callbacks (30002, 30003).  They answer from the
// main window's spell component and from a word-iteration object.  The batch
// checker runs engine jobs on its own thread while the editor runs them on
// the main thread, so each thread iterates words in its own object; the
// component takes its own lock on every call.
#include <cstdint>
#include <memory>
#include <string>

#include "base/strings/KyStuffString.h"

class KySpellComponent;
class KySpellWordParser;

// Request codes of KySpellCheckW.
namespace KySpellRequest {
constexpr uint32_t WORD_ACCEPTABLE = 1;
constexpr uint32_t SETUP_AGAIN = 2;
constexpr uint32_t POST_CHECK_IGNORE = 4;
constexpr uint32_t START_WORDS = 8;
constexpr uint32_t DELETE_PARSER = 16;
constexpr uint32_t NEXT_WORD = 32;
constexpr uint32_t COUNT_JOINERS = 64; // with START_WORDS
constexpr uint32_t NON_LETTER_COUNT = 128;
constexpr uint32_t PREVIOUS_JOINER_COUNT = 256;
constexpr uint32_t CLEAR_MAIN_DICTIONARIES = 512;
constexpr uint32_t MAIN_DICTIONARY_COUNT = 1024;
constexpr uint32_t ADD_MAIN_DICTIONARY = 2048;
constexpr uint32_t REMOVE_MAIN_DICTIONARY = 4096;
constexpr uint32_t IS_MAIN_DICTIONARY = 8192;
} // namespace KySpellRequest

// KySpellCheck3W request: the name of a main dictionary by index.
constexpr int32_t SPELL3_DICTIONARY_NAME = 1;

class KySpellCheckArgsClass {
public:
    KySpellCheckArgsClass();
    ~KySpellCheckArgsClass();

    // The calling thread's object.
    static KySpellCheckArgsClass &forThisThread();

    void CreateEngine(KySpellComponent *checker);
    // 1, or -1 when the parser cannot be made.
    int InitializeForNewString(const char16_t *text, bool counting, KySpellComponent *checker);
    // The next word's text (empty at the end), or null without a parser.
    const char16_t *NextWord();
    void KySpellRunInlineIgnore(char16_t ch, bool &ignore);
    void deleteEngine();

    std::u16string text;
    KyStuff::String currentWord;
    std::unique_ptr<KySpellWordParser> parsingEngine;
    int64_t nonLetterCount = 0;
    int64_t previousJoinerCount = 0;
    int64_t joinerCount = 0;
};

// The spell component of the main window; null when there is none.
KySpellComponent *KyMainSpellChecker();

int64_t KySpellCheckW(const char16_t *text, uint32_t request, int64_t a, int64_t b);
const char16_t *KySpellCheck3W(int32_t request, int64_t index);
// Registers both callbacks with the bound engine; false when it refuses.
bool KyRegisterSpellCallbacks();
