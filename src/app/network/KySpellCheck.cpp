// The engine's spell-check callbacks over the main window's spell component.
#include "app/network/KySpellCheck.h"

#include <unicode/uchar.h>

#include "app/editor_neighbours.h"
#include "app/engine/KyEngineBinding.h"
#include "platform/KySpellComponent.h"

// Answers the engine's spelling requests: one callback splits a text into words, tests words and
// manages the dictionaries, the other returns a dictionary's name. Word iteration works on an
// object kept per thread: a start request loads the text, a next-word request moves on by one
// word, and the counts asked for after it describe that step. The remaining requests go to the
// main window's spell component, which is looked up afresh on each call and may be absent. The
// engine learns of both functions through the registration at the end.
KySpellCheckArgsClass::KySpellCheckArgsClass() = default;
// Defined here, where the parser's type is complete: the header only forward-declares it, and the
// unique_ptr must be able to delete it.
KySpellCheckArgsClass::~KySpellCheckArgsClass() = default;

KySpellCheckArgsClass &KySpellCheckArgsClass::forThisThread()
{
    static thread_local KySpellCheckArgsClass args;
    return args;
}

KySpellComponent *KyMainSpellChecker() { return gMainForm ? gMainForm->spellChecker() : nullptr; }

// An existing parser is kept with the hook it has, so another checker takes effect only after
// deleteEngine(). Without a checker no pre-check is installed.
void KySpellCheckArgsClass::CreateEngine(KySpellComponent *checker)
{
    if (parsingEngine) return;
    // The parser never lets '&' stand inside a word, so no set to amend here.
    parsingEngine = std::make_unique<KySpellWordParser>();
    if (checker)
        parsingEngine->preCheck = [checker](const std::u16string &word) { return checker->runPreCheckIgnore(word); };
}

int KySpellCheckArgsClass::InitializeForNewString(const char16_t *newText, bool counting, KySpellComponent *checker)
{
    CreateEngine(checker);
    if (!parsingEngine) return -1;
    text = newText ? newText : u"";
    joinerCount = 0;
    previousJoinerCount = 0;
    parsingEngine->setText(text);
    // The handler is set or cleared on every start because the parser outlives one text: a
    // counting run must not leave its handler to the next plain one.
    if (counting)
        parsingEngine->inlineHandler = [this](char16_t ch, bool &ignore) { KySpellRunInlineIgnore(ch, ignore); };
    else
        parsingEngine->inlineHandler = nullptr;
    return 1;
}

// With "a-b_7" the non-letter count rises by 3 and the joiner count by 2; a blank after it sets
// the joiners back to 0 but leaves the non-letters, which NextWord() clears.
void KySpellCheckArgsClass::KySpellRunInlineIgnore(char16_t ch, bool &ignore)
{
    ignore = false;
    if (ch == u'\t' || ch == u'\n' || ch == u'\f' || ch == u'\r' || ch == u' ') {
        joinerCount = 0;
        return;
    }
    // A surrogate half counts with its pair's letter test as one character
    // would; a lone half is no letter.
    if (!u_isalpha(ch) && !(ch >= 0xD800 && ch <= 0xDFFF)) {
        ++nonLetterCount;
        if (ch == u'_' || ch == u'-') ++joinerCount;
    }
}

const char16_t *KySpellCheckArgsClass::NextWord()
{
    nonLetterCount = 0;
    // The joiners seen since the last blank move to the previous count before the parser goes on
    // and its handler starts counting again.
    previousJoinerCount = joinerCount;
    joinerCount = 0;
    if (!parsingEngine) return nullptr;
    std::u16string word;
    parsingEngine->nextWord(word);
    currentWord = KyStuff::String(word.data(), word.size());
    return currentWord.c_str();
}

void KySpellCheckArgsClass::deleteEngine() { parsingEngine.reset(); }

int64_t KySpellCheckW(const char16_t *text, uint32_t request, int64_t, int64_t)
{
    namespace R = KySpellRequest;
    KySpellCheckArgsClass &args = KySpellCheckArgsClass::forThisThread();
    KySpellComponent *checker = KyMainSpellChecker();
    const std::u16string word = text ? std::u16string(text) : std::u16string();
    switch (request) {
    case R::START_WORDS:
    case R::START_WORDS | R::COUNT_JOINERS:
        return args.InitializeForNewString(text, (request & R::COUNT_JOINERS) != 0, checker);
    case R::DELETE_PARSER: args.deleteEngine(); return 0;
    case R::NEXT_WORD: {
        const char16_t *next = args.NextWord();
        return next ? int64_t(reinterpret_cast<intptr_t>(next)) : 0;
    }
    case R::NON_LETTER_COUNT: return args.nonLetterCount;
    case R::PREVIOUS_JOINER_COUNT: return args.previousJoinerCount;
    default: break;
    }
    // The word iteration above needs no component, so it is served before this test. Without one,
    // removing a dictionary answers -1, because its result is a number of its own, and the others
    // answer 0.
    if (!checker) return request == R::REMOVE_MAIN_DICTIONARY ? -1 : 0;
    switch (request) {
    case R::WORD_ACCEPTABLE: return checker->wordAcceptable(word) ? 1 : 0;
    case R::SETUP_AGAIN: checker->setupAgain(); return 0;
    case R::POST_CHECK_IGNORE: return checker->runPostCheckIgnore(word) ? 1 : 0;
    case R::CLEAR_MAIN_DICTIONARIES: checker->clearMainDictionaries(); return 0;
    case R::MAIN_DICTIONARY_COUNT: return checker->mainDictionaryCount();
    case R::ADD_MAIN_DICTIONARY: return checker->addMainDictionary(word);
    case R::REMOVE_MAIN_DICTIONARY: return checker->removeMainDictionary(word);
    case R::IS_MAIN_DICTIONARY: return checker->isMainDictionary(word) ? 1 : 0;
    default: return 0;
    }
}

const char16_t *KySpellCheck3W(int32_t request, int64_t index)
{
    // Each thread keeps its own answer: the text stays valid on the calling
    // thread until its next call.
    static thread_local std::u16string name;
    KySpellComponent *checker = KyMainSpellChecker();
    if (request != SPELL3_DICTIONARY_NAME || !checker) return nullptr;
    const std::optional<std::u16string> found = checker->mainDictionaryName(index);
    if (!found) return nullptr;
    // Assigned only on success, so a failed request leaves the text returned earlier intact.
    name = *found;
    return name.c_str();
}

bool KyRegisterSpellCallbacks()
{
    if (!KyEngine::PMQSetPointer) return false;
    // The typed variables let the compiler check both signatures, which the cast to void* would
    // hide.
    QVESpellCallback spell = &KySpellCheckW;
    QVESpellListCallback list = &KySpellCheck3W;
    const bool ok1 = KyEngine::PMQSetPointer(QVE_CALLBACK_SPELL, reinterpret_cast<void *>(spell)) >= 0;
    // Tried even when the first registration was refused; the result is true only if both were
    // taken.
    const bool ok2 = KyEngine::PMQSetPointer(QVE_CALLBACK_SPELL3, reinterpret_cast<void *>(list)) >= 0;
    return ok1 && ok2;
}
