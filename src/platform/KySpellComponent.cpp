// Hunspell behind the spell checker's calls, and the word parser that feeds
// it words from markup text.
#include "platform/KySpellComponent.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <hunspell/hunspell.hxx>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include <algorithm>

// ---------------------------------------------------------------------------
// Word parser

namespace {

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

bool isAsciiAlnum(char16_t c) { return (c >= u'0' && c <= u'9') || ((c | 0x20) >= u'a' && (c | 0x20) <= u'z'); }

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

bool KySpellWordParser::isWordChar(size_t at) const
{
    if (at >= m_text.size()) return false;
    UChar32 cp;
    size_t i = at;
    U16_NEXT(m_text.data(), i, m_text.size(), cp);
    if (cp == u'&') return false;
    const int8_t type = u_charType(cp);
    return u_isalnum(cp) || type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK;
}

bool KySpellWordParser::isJoiner(char16_t ch) const
{
    return ch == u'-' || ch == u'_' || ch == u'\'' || ch == u'\u2019';
}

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

size_t KySpellWordParser::addressEnd(size_t at) const
{
    size_t end = at;
    while (end < m_text.size() && !isBlank(m_text[end]) && m_text[end] != u'<' && m_text[end] != u'>' &&
           m_text[end] != u'"')
        ++end;
    const std::u16string token = m_text.substr(at, end - at);
    const size_t scheme = token.find(u"://");
    if (scheme != std::u16string::npos && scheme > 0) return end;
    if (startsWithNoCase(m_text, at, u"www.")) return end;
    const size_t atSign = token.find(u'@');
    if (atSign != std::u16string::npos && atSign > 0 && atSign + 1 < token.size() &&
        token.find(u'.', atSign) != std::u16string::npos && isWordChar(at + atSign + 1))
        return end;
    return at;
}

bool KySpellWordParser::nextWord(std::u16string &word)
{
    const size_t n = m_text.size();
    while (m_pos < n) {
        const char16_t c = m_text[m_pos];
        if (c == u'<') {
            size_t end = m_text.find(u'>', m_pos);
            end = end == std::u16string::npos ? n : end + 1;
            for (; m_pos < end; ++m_pos)
                pass(m_text[m_pos]);
            continue;
        }
        if (c == u'&') {
            for (const size_t end = referenceEnd(m_pos); m_pos < end; ++m_pos)
                pass(m_text[m_pos]);
            continue;
        }
        if (!isWordChar(m_pos)) {
            pass(c);
            ++m_pos;
            continue;
        }
        if (const size_t end = addressEnd(m_pos); end > m_pos) {
            for (; m_pos < end; ++m_pos)
                pass(m_text[m_pos]);
            continue;
        }
        const size_t start = m_pos;
        while (m_pos < n) {
            if (isWordChar(m_pos)) {
                const size_t units = U16_IS_LEAD(m_text[m_pos]) && m_pos + 1 < n ? 2 : 1;
                for (size_t k = 0; k < units; ++k)
                    pass(m_text[m_pos++]);
            } else if (isJoiner(m_text[m_pos]) && isWordChar(m_pos + 1)) {
                pass(m_text[m_pos++]);
            } else {
                break;
            }
        }
        word = m_text.substr(start, m_pos - start);
        if (preCheck && preCheck(word)) continue;
        return true;
    }
    word.clear();
    return false;
}

// ---------------------------------------------------------------------------
// Spell component

struct KySpellComponent::Dictionary {
    std::u16string name;
    std::unique_ptr<Hunspell> hunspell; // null when the files were not found
    std::string encoding;

    // The word in the dictionary's encoding; empty when it cannot hold it.
    std::string encode(const std::u16string &word) const
    {
        UErrorCode status = U_ZERO_ERROR;
        UConverter *conv = ucnv_open(encoding.empty() ? "ISO-8859-1" : encoding.c_str(), &status);
        if (U_FAILURE(status)) return {};
        ucnv_setFromUCallBack(conv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        std::string out(word.size() * 4 + 4, '\0');
        const int32_t len = ucnv_fromUChars(conv, out.data(), int32_t(out.size()),
                                            reinterpret_cast<const UChar *>(word.data()), int32_t(word.size()),
                                            &status);
        ucnv_close(conv);
        if (U_FAILURE(status)) return {};
        out.resize(size_t(len));
        return out;
    }
};

KySpellComponent::KySpellComponent() = default;
KySpellComponent::~KySpellComponent() = default;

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
        d->hunspell = std::make_unique<Hunspell>(QFile::encodeName(aff).constData(),
                                                 QFile::encodeName(dic).constData());
        d->encoding = d->hunspell->get_dict_encoding();
        break;
    }
    return d;
}

void KySpellComponent::clearMainDictionaries()
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_dictionaries.clear();
}

int64_t KySpellComponent::mainDictionaryCount() const
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return int64_t(m_dictionaries.size());
}

int64_t KySpellComponent::addMainDictionary(const std::u16string &name)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    for (size_t i = 0; i < m_dictionaries.size(); ++i)
        if (m_dictionaries[i]->name == name) return int64_t(i);
    m_dictionaries.push_back(load(name));
    return int64_t(m_dictionaries.size()) - 1;
}

int64_t KySpellComponent::removeMainDictionary(const std::u16string &name)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    for (size_t i = 0; i < m_dictionaries.size(); ++i) {
        if (m_dictionaries[i]->name != name) continue;
        m_dictionaries.erase(m_dictionaries.begin() + std::ptrdiff_t(i));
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

bool KySpellComponent::isDictionaryLoaded(const std::u16string &name) const
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    for (const auto &d : m_dictionaries)
        if (d->name == name) return d->hunspell != nullptr;
    return false;
}

bool KySpellComponent::wordAcceptable(const std::u16string &word) const
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (word.empty() || m_ignored.count(word)) return true;
    for (const auto &d : m_dictionaries) {
        if (!d->hunspell) continue;
        const std::string bytes = d->encode(word);
        if (!bytes.empty() && d->hunspell->spell(bytes)) return true;
    }
    return false;
}

bool KySpellComponent::runPreCheckIgnore(const std::u16string &word) const
{
    return std::any_of(word.begin(), word.end(), [](char16_t c) { return u_isdigit(c); });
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

void KySpellComponent::setupAgain()
{
    std::function<void()> announce;
    {
        std::lock_guard<std::recursive_mutex> g(m_lock);
        for (auto &d : m_dictionaries)
            d = load(d->name);
        saveConfiguration();
        announce = onConfigurationChanged;
    }
    if (announce) announce();
}

void KySpellComponent::saveConfiguration() const
{
    if (m_configFile.isEmpty()) return;
    QSaveFile file(m_configFile);
    if (!file.open(QIODevice::WriteOnly)) return;
    for (const auto &d : m_dictionaries)
        file.write(QString::fromStdU16String(d->name).toUtf8() + '\n');
    file.commit();
}
