#include "platform/KyCrtRegEx.h"

#include <QRegularExpression>
#include <QString>
#include <QStringView>
#include <utility>

namespace kycrt {

namespace {

QRegularExpression::PatternOptions patternOptions(TRegExOptions options)
{
    QRegularExpression::PatternOptions qo = QRegularExpression::NoPatternOption;
    if (options & roIgnoreCase) qo |= QRegularExpression::CaseInsensitiveOption;
    if (options & roMultiLine) qo |= QRegularExpression::MultilineOption;
    if (options & roExplicitCapture) qo |= QRegularExpression::DontCaptureOption;
    if (options & roSingleLine) qo |= QRegularExpression::DotMatchesEverythingOption;
    if (options & roIgnorePatternSpace) qo |= QRegularExpression::ExtendedPatternSyntaxOption;
    return qo;
}

void appendView(std::u16string &out, QStringView v)
{
    out.append(reinterpret_cast<const char16_t *>(v.data()), size_t(v.size()));
}

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

void expandReplacement(std::u16string &out, const QRegularExpressionMatch &m, const QString &subject, const char16_t *r,
                       size_t n)
{
    const int groups = m.regularExpression().captureCount();
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = r[i];
        const char16_t next = i + 1 < n ? r[i + 1] : 0;
        if ((c == u'$' || c == u'\\') && isDigit(next)) {
            int group = next - u'0';
            ++i;
            if (i + 1 < n && isDigit(r[i + 1]) && group * 10 + (r[i + 1] - u'0') <= groups) {
                group = group * 10 + (r[i + 1] - u'0');
                ++i;
            }
            appendView(out, m.capturedView(group));
            continue;
        }
        if (c == u'\\' && next == u'\\') {
            out += u'\\';
            ++i;
            continue;
        }
        if (c != u'$') {
            out += c;
            continue;
        }
        switch (next) {
        case u'$':
            out += u'$';
            ++i;
            continue;
        case u'&':
            appendView(out, m.capturedView(0));
            ++i;
            continue;
        case u'`':
            appendView(out, QStringView(subject).left(m.capturedStart(0)));
            ++i;
            continue;
        case u'\'':
            appendView(out, QStringView(subject).mid(m.capturedEnd(0)));
            ++i;
            continue;
        case u'_':
            appendView(out, QStringView(subject));
            ++i;
            continue;
        case u'{': {
            size_t close = i + 2;
            while (close < n && r[close] != u'}')
                ++close;
            if (close >= n || close == i + 2) break;
            const QString name(reinterpret_cast<const QChar *>(r + i + 2), qsizetype(close - i - 2));
            bool numeric = false;
            const int group = name.toInt(&numeric);
            appendView(out, numeric ? m.capturedView(group) : m.capturedView(name));
            i = close;
            continue;
        }
        default: break;
        }
        out += c;
    }
}

} // namespace

namespace {

// The pattern compiled; *badPattern says whether it failed.
QRegularExpression compilePattern(const char16_t *pattern, size_t patternLength, TRegExOptions options,
                                  bool *badPattern)
{
    QRegularExpression re(QString(reinterpret_cast<const QChar *>(pattern), qsizetype(patternLength)),
                          patternOptions(options));
    if (badPattern) *badPattern = !re.isValid();
    return re;
}

} // namespace

bool regExReplace(std::u16string &out, const char16_t *subject, size_t subjectLength, const char16_t *pattern,
                  size_t patternLength, const char16_t *replacement, size_t replacementLength, TRegExOptions options,
                  bool *badPattern)
{
    const QRegularExpression re = compilePattern(pattern, patternLength, options, badPattern);
    if (!re.isValid()) return false;
    const QString text(reinterpret_cast<const QChar *>(subject), qsizetype(subjectLength));
    std::u16string result;
    result.reserve(subjectLength);
    qsizetype done = 0;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if ((options & roNotEmpty) && m.capturedLength(0) == 0) continue;
        appendView(result, QStringView(text).mid(done, m.capturedStart(0) - done));
        expandReplacement(result, m, text, replacement, replacementLength);
        done = m.capturedEnd(0);
    }
    appendView(result, QStringView(text).mid(done));
    out = std::move(result);
    return true;
}

namespace {

// The subject is viewed, not copied: it outlives the match.
bool isMatchCompiled(const QRegularExpression &re, const char16_t *subject, size_t subjectLength, TRegExOptions options)
{
    const QString text = QString::fromRawData(reinterpret_cast<const QChar *>(subject), qsizetype(subjectLength));
    auto m = re.match(text);
    if (!m.hasMatch()) return false;
    if ((options & roNotEmpty) && m.capturedLength() == 0) {
        // look for a later non-empty match
        auto it = re.globalMatch(text);
        while (it.hasNext())
            if (it.next().capturedLength() > 0) return true;
        return false;
    }
    return true;
}

} // namespace

bool regExIsMatch(const char16_t *subject, size_t subjectLength, const char16_t *pattern, size_t patternLength,
                  TRegExOptions options, bool *badPattern)
{
    const QRegularExpression re = compilePattern(pattern, patternLength, options, badPattern);
    if (!re.isValid()) return false;
    return isMatchCompiled(re, subject, subjectLength, options);
}

struct RegExMatcher::Compiled {
    std::u16string pattern;
    TRegExOptions options = 0;
    QRegularExpression re;
    bool valid = false;
};

RegExMatcher::RegExMatcher() = default;
RegExMatcher::~RegExMatcher() = default;

bool RegExMatcher::isMatch(const char16_t *subject, size_t subjectLength, const char16_t *pattern, size_t patternLength,
                           TRegExOptions options, bool *badPattern)
{
    if (badPattern) *badPattern = false;
    const std::u16string_view wanted(pattern, patternLength);
    if (!m_compiled || m_compiled->options != options || m_compiled->pattern != wanted) {
        if (!m_compiled) m_compiled = std::make_unique<Compiled>();
        m_compiled->re = QRegularExpression(QString(reinterpret_cast<const QChar *>(pattern), qsizetype(patternLength)),
                                            patternOptions(options));
        m_compiled->re.optimize();
        m_compiled->valid = m_compiled->re.isValid();
        m_compiled->pattern.assign(wanted);
        m_compiled->options = options;
    }
    if (!m_compiled->valid) {
        if (badPattern) *badPattern = true;
        return false;
    }
    return isMatchCompiled(m_compiled->re, subject, subjectLength, options);
}

} // namespace kycrt
