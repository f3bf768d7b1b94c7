// Hunspell behind the spell checker's calls, and the word parser that feeds
// it words from markup text.
#include "platform/KySpellComponent.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#include <hunspell/hunspell.hxx>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <string_view>

// ---------------------------------------------------------------------------
// Word parser

namespace {

constexpr size_t kVerdictLimit = 1 << 14; // answers kept before they are dropped together

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

// Setting bit 0x20 folds 'A' (0x41) onto 'a' (0x61), so one range test covers both cases. The
// whole 16-bit unit is compared, so a character past ASCII does not slip into the range.
bool isAsciiAlnum(char16_t c) { return (c >= u'0' && c <= u'9') || ((c | 0x20) >= u'a' && (c | 0x20) <= u'z'); }

// Only the text is lowered, so the prefix must be given in lower-case ASCII. A text that ends
// before the prefix does is no match.
bool startsWithNoCase(const std::u16string &s, size_t at, const char16_t *prefix)
{
    for (size_t i = 0; prefix[i]; ++i) {
        if (at + i >= s.size()) return false;
        char16_t c = s[at + i];
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
        if (c != prefix[i]) return false;
    }
    return true;
}

} // namespace

void KySpellWordParser::setText(std::u16string text)
{
    m_text = std::move(text);
    m_pos = 0;
}

void KySpellWordParser::pass(char16_t ch)
{
    bool ignore = false;
    if (inlineHandler) inlineHandler(ch, ignore);
}

namespace {

// A code point past ASCII that stands in a word: a letter, a digit or a combining mark.
bool isWordCodePoint(const std::u16string &text, size_t at)
{
    UChar32 cp;
    size_t i = at;
    U16_NEXT(text.data(), i, text.size(), cp);
    const int8_t type = u_charType(cp);
    return u_isalnum(cp) || type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK;
}

} // namespace

// Past the end of the text the answer is false, so callers may ask about the position after the
// last character, as nextWord does behind a joiner.
bool KySpellWordParser::isWordChar(size_t at) const
{
    if (at >= m_text.size()) return false;
    // Most text is ASCII: nothing to ask ICU about ('&' is never in a word).
    const char16_t c = m_text[at];
    return c < 0x80 ? isAsciiAlnum(c) : isWordCodePoint(m_text, at);
}

bool KySpellWordParser::isJoiner(char16_t ch) const
{
    return ch == u'-' || ch == u'_' || ch == u'\'' || ch == u'\u2019';
}

// Called at an '&'. A reference needs at least one ASCII letter or digit and a closing ';': for
// "&#233;" at 0, first is 2, the loop stops at 5 and the result is 6. Otherwise only the '&' is
// passed, so "R&D" gives the words "R" and "D".
size_t KySpellWordParser::referenceEnd(size_t at) const
{
    size_t i = at + 1;
    if (i < m_text.size() && m_text[i] == u'#') ++i;
    const size_t first = i;
    while (i < m_text.size() && isAsciiAlnum(m_text[i]))
        ++i;
    if (i > first && i < m_text.size() && m_text[i] == u';') return i + 1;
    return at + 1;
}

// Called at a word character, which is never ':', so a "://" found is never first.
size_t KySpellWordParser::addressEnd(size_t at) const
{
    // Scans the unbroken run that begins at this position. Returning the position itself means
    // there is no address here, which is how nextWord tells the two cases apart.
    const size_t n = m_text.size();
    size_t end = at, atSign = std::u16string::npos;
    bool scheme = false;
    for (; end < n; ++end) {
        const char16_t c = m_text[end];
        if (isBlank(c) || c == u'<' || c == u'>' || c == u'"') break;
        if (c == u':' && end + 2 < n && m_text[end + 1] == u'/' && m_text[end + 2] == u'/')
            scheme = true;
        else if (c == u'@' && atSign == std::u16string::npos)
            atSign = end;
    }
    if (scheme) return end;
    if (startsWithNoCase(m_text, at, u"www.")) return end;
    if (atSign != std::u16string::npos && atSign > at && atSign + 1 < end) {
        const std::u16string_view afterAt(m_text.data() + atSign, end - atSign);
        if (afterAt.find(u'.') != std::u16string_view::npos && isWordChar(atSign + 1)) return end;
    }
    return at;
}

// Each turn of the loop passes one piece of text at m_pos: markup, a reference, a single other
// character, an address or a word. All movement goes through passTo, so an inline handler sees
// each character once and in order, and m_pos always grows. When a word is returned, m_pos is just
// behind it, and the next call goes on from there.
bool KySpellWordParser::nextWord(std::u16string &word)
{
    const size_t n = m_text.size();
    // Without an inline handler the skipped text is jumped over whole.
    const bool passing = bool(inlineHandler);
    auto passTo = [&](size_t end) {
        if (!passing) m_pos = end;
        for (; m_pos < end; ++m_pos)
            pass(m_text[m_pos]);
    };
    while (m_pos < n) {
        const char16_t c = m_text[m_pos];
        if (c == u'<') {
            // A '<' that is never closed takes the rest of the text with it.
            const size_t end = m_text.find(u'>', m_pos);
            passTo(end == std::u16string::npos ? n : end + 1);
            continue;
        }
        if (c == u'&') {
            passTo(referenceEnd(m_pos));
            continue;
        }
        // One unit is enough even for a surrogate pair that is no word character: its second half,
        // met alone on the next turn, is not one either.
        if (!isWordChar(m_pos)) {
            passTo(m_pos + 1);
            continue;
        }
        if (const size_t end = addressEnd(m_pos); end > m_pos) {
            passTo(end);
            continue;
        }
        const size_t start = m_pos;
        // A joiner is taken only when a word character follows: "don't" stays one word, "rock-"
        // gives "rock", and "a--b" gives "a" and "b". A character of two UTF-16 units is passed as
        // a pair, so the loop never stops in its middle.
        while (m_pos < n) {
            if (isWordChar(m_pos))
                passTo(m_pos + (U16_IS_LEAD(m_text[m_pos]) && m_pos + 1 < n ? 2 : 1));
            else if (isJoiner(m_text[m_pos]) && isWordChar(m_pos + 1))
                passTo(m_pos + 1);
            else
                break;
        }
        word.assign(m_text, start, m_pos - start); // keeps the caller's buffer
        // A dropped word is already behind m_pos, so the loop simply goes on to the next one.
        if (preCheck && preCheck(word)) continue;
        return true;
    }
    word.clear();
    return false;
}

// ---------------------------------------------------------------------------
// Spell component

struct KySpellComponent::Dictionary {
    // One entry of the main dictionary list. It moves from a name, to the files load() found for
    // it, to an open engine on first use. The engine, the converter and the opened flag change
    // during look-ups, even those made through const calls of the component, so its lock must be
    // held while they are used.
    std::u16string name;
    // The files found for the name; hunspell reads them on the first look-up,
    // so a window that never checks a word never pays for the load.
    QByteArray affFile, dicFile;
    bool opened = false;
    std::unique_ptr<Hunspell> hunspell; // null when the files were not found
    std::string encoding;
    bool utf8 = false;
    // Opened once: a converter per word would cost more than the look-up.
    UConverter *converter = nullptr;

    Dictionary() = default;
    Dictionary(const Dictionary &) = delete;
    Dictionary &operator=(const Dictionary &) = delete;
    ~Dictionary()
    {
        if (converter) ucnv_close(converter);
    }

    // Null means that no files were found. The flag is set before the load, so the work is done
    // once; setupAgain looks for the files again by putting a new Dictionary in this one's place.
    Hunspell *engine()
    {
        if (!opened) {
            opened = true;
            if (!affFile.isEmpty()) {
                hunspell = std::make_unique<Hunspell>(affFile.constData(), dicFile.constData());
                setEncoding(hunspell->get_dict_encoding());
            }
        }
        return hunspell.get();
    }

    void setEncoding(const std::string &name)
    {
        encoding = name;
        // ICU compares the names without regard to case or hyphens, so "utf8" matches as well.
        utf8 = ucnv_compareNames(name.c_str(), "UTF-8") == 0;
        if (utf8) return;
        UErrorCode status = U_ZERO_ERROR;
        converter = ucnv_open(encoding.empty() ? "ISO-8859-1" : encoding.c_str(), &status);
        // Without a converter, encode and decode return empty strings, so this dictionary accepts
        // no word and gives no suggestions, while the others still work.
        if (U_FAILURE(status)) {
            converter = nullptr;
            return;
        }
        // By default ICU puts a substitute in place of a character it cannot convert, and hunspell
        // would then be asked about a different word. With the STOP callbacks the conversion fails
        // instead, and encode or decode returns an empty string.
        ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    }

    // The word in the dictionary's encoding; empty when it cannot hold it.
    std::string encode(const std::u16string &word) const
    {
        UErrorCode status = U_ZERO_ERROR;
        if (utf8 && std::all_of(word.begin(), word.end(), [](char16_t c) { return c < 0x80; })) {
            std::string ascii(word.size(), '\0'); // the same bytes
            std::transform(word.begin(), word.end(), ascii.begin(), [](char16_t c) { return char(c); });
            return ascii;
        }
        // A UTF-16 unit needs at most three bytes in UTF-8, so four for each unit, and four more,
        // leave room to spare.
        std::string out(word.size() * 4 + 4, '\0');
        int32_t len = 0;
        if (utf8) {
            u_strToUTF8(out.data(), int32_t(out.size()), &len, reinterpret_cast<const UChar *>(word.data()),
                        int32_t(word.size()), &status);
        } else {
            if (!converter) return {};
            ucnv_resetFromUnicode(converter);
            len = ucnv_fromUChars(converter, out.data(), int32_t(out.size()),
                                  reinterpret_cast<const UChar *>(word.data()), int32_t(word.size()), &status);
        }
        if (U_FAILURE(status)) return {};
        out.resize(size_t(len));
        return out;
    }

    std::u16string decode(const std::string &bytes) const
    {
        UErrorCode status = U_ZERO_ERROR;
        // UTF-8 never gives more UTF-16 units than it has bytes; the extra one leaves room for the
        // terminating zero.
        std::u16string out(bytes.size() + 1, u'\0');
        int32_t len = 0;
        if (utf8) {
            u_strFromUTF8(reinterpret_cast<UChar *>(out.data()), int32_t(out.size()), &len, bytes.data(),
                          int32_t(bytes.size()), &status);
        } else {
            if (!converter) return {};
            ucnv_resetToUnicode(converter);
            len = ucnv_toUChars(converter, reinterpret_cast<UChar *>(out.data()), int32_t(out.size()), bytes.data(),
                                int32_t(bytes.size()), &status);
        }
        if (U_FAILURE(status)) return {};
        out.resize(size_t(len));
        return out;
    }
};

KySpellComponent::KySpellComponent() = default;
KySpellComponent::~KySpellComponent() = default;

// Dictionaries already listed keep the files they were found with; the new folders count from the
// next load, which setupAgain does for the whole list.
void KySpellComponent::setUserDictionaryFolders(const QStringList &folders)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_userFolders = folders;
}

void KySpellComponent::setConfigurationFile(const QString &path)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_configFile = path;
}

// Never returns null: a name that is refused or not found gives an entry with empty paths, whose
// engine() is null. Only the paths are settled here. The first folder holding both files wins, and
// a folder with just one of the pair is passed over. Callers hold the lock, as m_userFolders is
// read.
std::unique_ptr<KySpellComponent::Dictionary> KySpellComponent::load(const std::u16string &name) const
{
    auto d = std::make_unique<Dictionary>();
    d->name = name;
    const QString file = QString::fromStdU16String(name);
    // A dictionary is named, never given as a path.
    if (file.isEmpty() || file.contains(u'/') || file.startsWith(u'.')) return d;
    QStringList folders = m_userFolders;
    folders << QStringLiteral("/usr/share/hunspell") << QStringLiteral("/usr/share/myspell/dicts");
    for (const QString &folder : folders) {
        const QString aff = QDir(folder).filePath(file + QStringLiteral(".aff"));
        const QString dic = QDir(folder).filePath(file + QStringLiteral(".dic"));
        if (!QFileInfo(aff).isFile() || !QFileInfo(dic).isFile()) continue;
        d->affFile = QFile::encodeName(aff);
        d->dicFile = QFile::encodeName(dic);
        break;
    }
    return d;
}

void KySpellComponent::clearMainDictionaries()
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_dictionaries.clear();
    dictionariesChanged();
}

int64_t KySpellComponent::mainDictionaryCount() const
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return int64_t(m_dictionaries.size());
}

// A name whose files are missing is still appended and gets an index. Use isDictionaryLoaded to
// learn whether it can be used.
int64_t KySpellComponent::addMainDictionary(const std::u16string &name)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    for (size_t i = 0; i < m_dictionaries.size(); ++i)
        if (m_dictionaries[i]->name == name) return int64_t(i);
    m_dictionaries.push_back(load(name));
    dictionariesChanged();
    return int64_t(m_dictionaries.size()) - 1;
}

int64_t KySpellComponent::removeMainDictionary(const std::u16string &name)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    for (size_t i = 0; i < m_dictionaries.size(); ++i) {
        if (m_dictionaries[i]->name != name) continue;
        // The dictionaries behind the removed one move down by one, so indexes obtained earlier
        // may no longer fit.
        m_dictionaries.erase(m_dictionaries.begin() + std::ptrdiff_t(i));
        dictionariesChanged();
        return int64_t(i);
    }
    return -1;
}

bool KySpellComponent::isMainDictionary(const std::u16string &name) const
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return std::any_of(m_dictionaries.begin(), m_dictionaries.end(), [&](const auto &d) { return d->name == name; });
}

std::optional<std::u16string> KySpellComponent::mainDictionaryName(int64_t index) const
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (index < 0 || index >= int64_t(m_dictionaries.size())) return std::nullopt;
    return m_dictionaries[size_t(index)]->name;
}

// Asking this opens the dictionary when no look-up has done so yet, so the first call can take as
// long as the load.
bool KySpellComponent::isDictionaryLoaded(const std::u16string &name) const
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    for (const auto &d : m_dictionaries)
        if (d->name == name) return d->engine() != nullptr;
    return false;
}

// The ignored words, options and custom lists are asked before the cached verdicts and are never
// stored in them. A change to any of these therefore counts at once, without emptying the cache.
// The empty word must be answered first, because acceptedByLists reads word[0].
bool KySpellComponent::wordAcceptable(const std::u16string &word) const
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return word.empty() || m_ignored.count(word) || acceptedByLists(word) || dictionariesAccept(word);
}

// One accepting dictionary is enough; those without an engine or unable to encode the word are
// passed over. A refusal is cached too, even with no dictionary listed, so each change to
// m_dictionaries must be followed by dictionariesChanged. The caller holds the lock.
bool KySpellComponent::dictionariesAccept(const std::u16string &word) const
{
    if (auto it = m_verdicts.find(word); it != m_verdicts.end()) return it->second;
    bool accepted = false;
    for (const auto &d : m_dictionaries) {
        Hunspell *h = d->engine();
        if (!h) continue;
        const std::string bytes = d->encode(word);
        if (!bytes.empty() && h->spell(bytes)) {
            accepted = true;
            break;
        }
    }
    // Emptying before the insertion keeps the cache at no more than 16384 entries.
    if (m_verdicts.size() >= kVerdictLimit) m_verdicts.clear();
    m_verdicts.emplace(word, accepted);
    return accepted;
}

void KySpellComponent::dictionariesChanged() { m_verdicts.clear(); }

// One digit anywhere is enough, as in "b2b". No member is read, so no lock is needed.
bool KySpellComponent::runPreCheckIgnore(const std::u16string &word) const
{
    return std::any_of(word.begin(), word.end(),
                       [](char16_t c) { return c < 0x80 ? (c >= u'0' && c <= u'9') : u_isdigit(c) != 0; });
}

bool KySpellComponent::runPostCheckIgnore(const std::u16string &word) const
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_ignored.count(word) != 0;
}

void KySpellComponent::ignoreAlways(const std::u16string &word)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!word.empty()) m_ignored.insert(word);
}

// The callback is copied under the lock but called after its release, so checks on other threads
// can go on while it runs, and it may wait for such a thread without blocking it.
void KySpellComponent::setupAgain()
{
    std::function<void()> announce;
    {
        std::lock_guard<std::recursive_mutex> g(m_lock);
        // Each entry is replaced in its place, so order and indexes stay. The old entry, which
        // owns the name passed to load, lives until the new one is assigned.
        for (auto &d : m_dictionaries)
            d = load(d->name);
        dictionariesChanged();
        saveConfiguration();
        announce = onConfigurationChanged;
    }
    if (announce) announce();
}

// QSaveFile puts the new file in place only on commit, so a failed write leaves the former list as
// it was. The caller holds the lock.
void KySpellComponent::saveConfiguration() const
{
    if (m_configFile.isEmpty()) return;
    QSaveFile file(m_configFile);
    if (!file.open(QIODevice::WriteOnly)) return;
    for (const auto &d : m_dictionaries)
        file.write(QString::fromStdU16String(d->name).toUtf8() + '\n');
    file.commit();
}

// ---------------------------------------------------------------------------
// Options and word lists

namespace {

// Characters without case do not count against the word, so "UTF-8" passes, but at least one
// letter is needed: "12-3" does not.
bool allCapitals(const std::u16string &word)
{
    bool letter = false;
    for (char16_t c : word) {
        if (u_islower(c)) return false;
        letter = letter || u_isalpha(c);
    }
    return letter;
}

} // namespace

// Needs a word that is not empty, and the lock held by the caller.
bool KySpellComponent::acceptedByLists(const std::u16string &word) const
{
    if (m_optionIgnored.count(word)) return true;
    if ((m_options.flags & KySpellOptions::IGNORE_ALL_CAPS) && allCapitals(word)) return true;
    if (m_lists.empty()) return false;
    // A listed word also stands capitalised at the start of a sentence.
    std::u16string lowered;
    // Only the first character is lowered: "Hello" is found through a listed "hello", but "HELLO"
    // becomes "hELLO" and is not. The other way round, a listed "Hello" does not accept "hello".
    if (u_isupper(word[0])) {
        lowered = word;
        lowered[0] = char16_t(u_tolower(word[0]));
    }
    for (const auto &list : m_lists)
        if (list->words.count(word) || (!lowered.empty() && list->words.count(lowered))) return true;
    return false;
}

void KySpellComponent::setOptions(const KySpellOptions &options)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    // When the list already holds just this dictionary, it is kept with its open engine and cached
    // verdicts, so changing a flag or the ignore list costs no reload. Otherwise the list is
    // replaced, and an empty name leaves it empty.
    const bool sameMain = m_dictionaries.size() == 1 && m_dictionaries[0]->name == options.mainDictionary;
    m_options = options;
    m_optionIgnored = std::set<std::u16string>(options.ignoreList.begin(), options.ignoreList.end());
    if (sameMain) return;
    m_dictionaries.clear();
    if (!options.mainDictionary.empty()) m_dictionaries.push_back(load(options.mainDictionary));
    dictionariesChanged();
}

KySpellOptions KySpellComponent::options() const
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_options;
}

void KySpellComponent::setOptionFlag(uint32_t flag, bool on)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_options.flags = on ? (m_options.flags | flag) : (m_options.flags & ~flag);
}

// With several bits in the mask, one that is set is enough.
bool KySpellComponent::hasOptionFlag(uint32_t flag) const
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return (m_options.flags & flag) != 0;
}

// The file is read before the lock is taken, so a slow disk does not hold up checks on other
// threads. The returned list is shared with the component, not a copy.
std::shared_ptr<KySpellCustomDictionary> KySpellComponent::addCustomDictionary(const QString &path, bool writable)
{
    auto list = std::make_shared<KySpellCustomDictionary>();
    list->name = QFileInfo(path).fileName().toStdU16String();
    list->path = path;
    list->writable = writable;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&file);
        in.setEncoding(QStringConverter::Utf8);
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            if (line.isEmpty() || line.startsWith(u'#')) continue;
            // "teh=the" has its '=' at 3 and maps "teh" to "the"; a later line for the same word
            // replaces it. A line with nothing before or after the '=' is dropped, and a line
            // without one is a word.
            const qsizetype eq = line.indexOf(u'=');
            if (eq > 0 && eq + 1 < line.size())
                list->autoCorrect[line.left(eq).trimmed().toStdU16String()] =
                    line.mid(eq + 1).trimmed().toStdU16String();
            else if (eq < 0)
                list->words.insert(line.toStdU16String());
        }
    }
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_lists.push_back(list);
    return list;
}

int64_t KySpellComponent::customDictionaryCount() const
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return int64_t(m_lists.size());
}

std::shared_ptr<KySpellCustomDictionary> KySpellComponent::customDictionary(int64_t index) const
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (index < 0 || index >= int64_t(m_lists.size())) return nullptr;
    return m_lists[size_t(index)];
}

// The first list with this file name is taken, and the caller's pointer keeps it alive. Until it
// is put back, its words are not accepted through it.
std::shared_ptr<KySpellCustomDictionary> KySpellComponent::takeCustomDictionary(const std::u16string &name)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    for (auto it = m_lists.begin(); it != m_lists.end(); ++it) {
        if ((*it)->name != name) continue;
        auto list = *it;
        m_lists.erase(it);
        return list;
    }
    return nullptr;
}

void KySpellComponent::putCustomDictionary(std::shared_ptr<KySpellCustomDictionary> dictionary)
{
    if (!dictionary) return;
    std::lock_guard<std::recursive_mutex> g(m_lock);
    // The list goes to the end, not to its former place. Order matters: addWord uses the first
    // writable list, and autoCorrection the first list that has an entry.
    m_lists.push_back(std::move(dictionary));
}

// Writes the line format that addCustomDictionary reads. The target file is replaced only by
// commit, so after a failure it still has its old content.
bool KySpellComponent::writeList(const KySpellCustomDictionary &list) const
{
    QSaveFile file(list.path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    QByteArray bytes;
    for (const auto &[wrong, right] : list.autoCorrect)
        bytes += (QString::fromStdU16String(wrong) + u'=' + QString::fromStdU16String(right)).toUtf8() + '\n';
    for (const auto &word : list.words)
        bytes += QString::fromStdU16String(word).toUtf8() + '\n';
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool KySpellComponent::addWord(const std::u16string &word)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    // Read back from the file, a line break would split the word in two and a '=' would make it an
    // auto-correct entry.
    if (word.empty() || word.find(u'\n') != std::u16string::npos || word.find(u'=') != std::u16string::npos)
        return false;
    for (const auto &list : m_lists) {
        if (!list->writable) continue;
        // A word already in the list counts as added, and the file is not written again. Only the
        // first writable list is tried, so a failed write does not fall through to the next.
        if (!list->words.insert(word).second) return true;
        if (writeList(*list)) return true;
        list->words.erase(word); // the file keeps what it had; so does the list
        return false;
    }
    return false;
}

std::optional<std::u16string> KySpellComponent::autoCorrection(const std::u16string &word) const
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    for (const auto &list : m_lists)
        if (auto it = list->autoCorrect.find(word); it != list->autoCorrect.end()) return it->second;
    return std::nullopt;
}

// Suggestions keep hunspell's order within a dictionary, and the dictionaries follow in list
// order. With two listed, a suggestion both give stands where the first put it. Those that cannot
// be decoded are left out.
std::vector<std::u16string> KySpellComponent::suggestions(const std::u16string &word) const
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    std::vector<std::u16string> out;
    for (const auto &d : m_dictionaries) {
        Hunspell *h = d->engine();
        if (!h) continue;
        const std::string bytes = d->encode(word);
        if (bytes.empty()) continue;
        for (const std::string &s : h->suggest(bytes)) {
            std::u16string w = d->decode(s);
            if (!w.empty() && std::find(out.begin(), out.end(), w) == out.end()) out.push_back(std::move(w));
        }
    }
    return out;
}
