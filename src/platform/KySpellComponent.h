#pragma once
// The spell checker the main window owns, over hunspell, and its word parser.
//
// Main dictionaries are hunspell dictionaries named like "en_US": a name
// finds "<name>.aff" and "<name>.dic" in the user's dictionary folders first,
// then in the system's.  A name that is not a plain file name is never looked
// up.  The component keeps the list of names even when a dictionary cannot
// be loaded (it then accepts no word through it).
//
// Every call takes the component's one lock: hunspell objects are not safe to
// share between threads, and the batch checker's engine jobs spell-check on
// their own thread while the editor does on the main thread.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

// Splits a text into words: letters and digits, with apostrophes, '-' and '_'
// joining two word characters; '&' never stands inside a word.  Markup
// (<...>), character references (&name; &#n;) and addresses (with "://",
// starting "www.", or name@host) are skipped.  The inline handler sees every
// character the parser passes, blanks and skipped text too; the pre-check
// handler can drop a word before it is returned.
class KySpellWordParser {
public:
    using InlineHandler = std::function<void(char16_t ch, bool &ignore)>;
    using PreCheckHandler = std::function<bool(const std::u16string &word)>; // true: skip the word

    void setText(std::u16string text);
    // The next word; false at the end of the text.
    bool nextWord(std::u16string &word);
    // Just past the last word returned (the word starts its length before).
    size_t position() const { return m_pos; }
    const std::u16string &text() const { return m_text; }

    InlineHandler inlineHandler;
    PreCheckHandler preCheck;

private:
    void pass(char16_t ch);
    bool isWordChar(size_t at) const;
    bool isJoiner(char16_t ch) const;
    size_t addressEnd(size_t at) const;
    size_t referenceEnd(size_t at) const;

    std::u16string m_text;
    size_t m_pos = 0;
};

// The options every spelling user shares: the dialog, live spelling and the
// engine's spelling job all ask the one component.
struct KySpellOptions {
    static constexpr uint32_t LIVE_SPELLING = 0x1;
    static constexpr uint32_t IGNORE_ALL_CAPS = 0x2; // words in capitals only are accepted
    static constexpr uint32_t REPEATED_WORDS = 0x4;  // a word written twice in a row is reported
    static constexpr uint32_t DEFAULT_FLAGS = LIVE_SPELLING | REPEATED_WORDS;
    uint32_t flags = DEFAULT_FLAGS;
    std::u16string mainDictionary = u"en_US";
    std::vector<std::u16string> ignoreList; // accepted as they are
};

// A word list beside the main dictionaries: words one a line, and auto-correct
// entries "wrong=right"; '#' starts a comment line.  Writable lists take Add.
struct KySpellCustomDictionary {
    std::u16string name; // the file name
    QString path;
    bool writable = false;
    std::set<std::u16string> words;
    std::map<std::u16string, std::u16string> autoCorrect;
};

class KySpellComponent {
public:
    KySpellComponent();
    ~KySpellComponent();
    KySpellComponent(const KySpellComponent &) = delete;
    KySpellComponent &operator=(const KySpellComponent &) = delete;

    // Folders searched before the system's hunspell folders.
    void setUserDictionaryFolders(const QStringList &folders);
    // Where setupAgain saves the list of main dictionaries (one name a line); empty: nowhere.
    void setConfigurationFile(const QString &path);
    // Called after the configuration changed (setupAgain).
    std::function<void()> onConfigurationChanged;

    void clearMainDictionaries();
    int64_t mainDictionaryCount() const;
    // Appends a dictionary (or finds it when listed) and returns its index.
    int64_t addMainDictionary(const std::u16string &name);
    // Removes the dictionary; its former index, or -1 when it is not listed.
    int64_t removeMainDictionary(const std::u16string &name);
    bool isMainDictionary(const std::u16string &name) const;
    std::optional<std::u16string> mainDictionaryName(int64_t index) const;
    // Whether the dictionary of that name was found and loaded.
    bool isDictionaryLoaded(const std::u16string &name) const;

    bool wordAcceptable(const std::u16string &word) const;
    // Words the parser drops before checking (holding a digit).
    bool runPreCheckIgnore(const std::u16string &word) const;
    // Words accepted after a failed check (the user's "ignore always" list).
    bool runPostCheckIgnore(const std::u16string &word) const;
    void ignoreAlways(const std::u16string &word);

    // Loads the dictionaries again, saves the configuration and announces it.
    void setupAgain();

    // --- options ----------------------------------------------------------------
    // Takes the options: the main dictionary list becomes the options' one.
    void setOptions(const KySpellOptions &options);
    KySpellOptions options() const;
    void setOptionFlag(uint32_t flag, bool on);
    bool hasOptionFlag(uint32_t flag) const;

    // --- custom dictionaries ----------------------------------------------------
    // Reads the list file (a missing file is an empty list) and appends it.
    std::shared_ptr<KySpellCustomDictionary> addCustomDictionary(const QString &path, bool writable);
    int64_t customDictionaryCount() const;
    std::shared_ptr<KySpellCustomDictionary> customDictionary(int64_t index) const;
    // Takes a list out (null when it is not there); put it back with putCustomDictionary.
    std::shared_ptr<KySpellCustomDictionary> takeCustomDictionary(const std::u16string &name);
    void putCustomDictionary(std::shared_ptr<KySpellCustomDictionary> dictionary);
    // Adds the word to the first writable list and writes the file whole
    // (temporary file and rename); false when there is none or the write fails.
    bool addWord(const std::u16string &word);
    // The auto-correct entry of a word in the lists, if any.
    std::optional<std::u16string> autoCorrection(const std::u16string &word) const;
    // The main dictionaries' suggestions, best first, without repeats.
    std::vector<std::u16string> suggestions(const std::u16string &word) const;

private:
    struct Dictionary;
    std::unique_ptr<Dictionary> load(const std::u16string &name) const;
    void saveConfiguration() const;

    mutable std::recursive_mutex m_lock;
    QStringList m_userFolders;
    QString m_configFile;
    bool acceptedByLists(const std::u16string &word) const;
    bool dictionariesAccept(const std::u16string &word) const;
    void dictionariesChanged();
    bool writeList(const KySpellCustomDictionary &list) const;

    std::vector<std::unique_ptr<Dictionary>> m_dictionaries;
    // The main dictionaries' answers so far: live spelling checks the same
    // words again on every scroll and every edit of their line, and
    // hunspell's refusal of a word tries all its affix and compound rules.
    // Emptied whenever the main dictionaries change.
    mutable std::unordered_map<std::u16string, bool> m_verdicts;
    std::set<std::u16string> m_ignored;
    KySpellOptions m_options;
    std::set<std::u16string> m_optionIgnored;
    std::vector<std::shared_ptr<KySpellCustomDictionary>> m_lists;
};
