#include "KyCrtRegEx.h"

#include <QRegularExpression>
#include <QString>

namespace kycrt {

bool regExIsMatch(const char16_t *subject, size_t subjectLength, const char16_t *pattern, size_t patternLength,
                  TRegExOptions options, bool *badPattern)
{
    if (badPattern)
        *badPattern = false;
    QRegularExpression::PatternOptions qo = QRegularExpression::NoPatternOption;
    if (options & roIgnoreCase)
        qo |= QRegularExpression::CaseInsensitiveOption;
    if (options & roMultiLine)
        qo |= QRegularExpression::MultilineOption;
    if (options & roExplicitCapture)
        qo |= QRegularExpression::DontCaptureOption;
    if (options & roSingleLine)
        qo |= QRegularExpression::DotMatchesEverythingOption;
    if (options & roIgnorePatternSpace)
        qo |= QRegularExpression::ExtendedPatternSyntaxOption;
    QRegularExpression re(QString(reinterpret_cast<const QChar *>(pattern), qsizetype(patternLength)), qo);
    if (!re.isValid()) {
        if (badPattern)
            *badPattern = true;
        return false;
    }
    QString text(reinterpret_cast<const QChar *>(subject), qsizetype(subjectLength));
    auto m = re.match(text);
    if (!m.hasMatch())
        return false;
    if ((options & roNotEmpty) && m.capturedLength() == 0) {
        // look for a later non-empty match
        auto it = re.globalMatch(text);
        while (it.hasNext())
            if (it.next().capturedLength() > 0)
                return true;
        return false;
    }
    return true;
}

} // namespace kycrt
