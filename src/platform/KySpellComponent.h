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
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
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

private:
    struct Dictionary;
    std::unique_ptr<Dictionary> load(const std::u16string &name) const;
    void saveConfiguration() const;

    mutable std::recursive_mutex m_lock;
    QStringList m_userFolders;
    QString m_configFile;
    std::vector<std::unique_ptr<Dictionary>> m_dictionaries;
    std::set<std::u16string> m_ignored;
};
