/*
 * Extracts link text for the editor from plain strings and keeps no state between calls. linkAt()
 * widens from a column in both directions over link characters, then tidies the result if it is an
 * http or https link; other text is returned as found. Two helpers fill a colour into an address
 * template and cut a selection at its first line break.
 */
#include "editor/edittools/KyCaretLinks.h"

#include <QRegularExpression>

#include "base/strings/StrStore.h"
#include "base/url/KyURL.h"

namespace KyCaretLinks {
namespace {

bool isLinkChar(QChar c)
{
    const char16_t u = c.unicode();
    // Tested first, so an apostrophe ends a link whatever isURLcodepointAux() says; linkAt()
    // counts it as a closing quote.
    if (u == u'\'') return false;
    if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')) return true;
    return u == u'%' || u == u'#' || KyURL::isURLcodepointAux(char32_t(u));
}

} // namespace

QString linkAt(const QString &line, int column, unsigned flags, bool cssDocument)
{
    const int n = int(line.size());
    if (n == 0 || column < 0 || column >= n || !isLinkChar(line[column])) return {};
    int start = column, end = column;
    while (start > 0 && isLinkChar(line[start - 1]))
        --start;
    while (end + 1 < n && isLinkChar(line[end + 1]))
        ++end;
    const bool quoted = end + 1 < n && (line[end + 1] == u'"' || line[end + 1] == u'\'');
    QString link = line.mid(start, end - start + 1);
    if (link.startsWith(QLatin1String("//"))) link.prepend(QLatin1String("https:"));
    if (!link.startsWith(QLatin1String("http:"), Qt::CaseInsensitive) &&
        !link.startsWith(QLatin1String("https:"), Qt::CaseInsensitive))
        return link;
    // Unquoted, an ending of ")." loses both characters but ".)" only the bracket, since the dot
    // is tested first and once.
    if (!quoted) {
        if (link.endsWith(u'.')) link.chop(1);
        if (link.endsWith(u')')) link.chop(1);
    }
    if (!(flags & LINK_KEEP_REFERENCES) && !cssDocument) {
        StrStore s(link);
        s.replaceCharacterReferences(0);
        link = QString::fromUtf16(s.c_str(), qsizetype(s.length()));
    }
    return link;
}

QString colorAddress(const QString &templateText, const QString &hexDigits)
{
    QString address = templateText.isEmpty() ? QString::fromUtf16(kBuiltInColorAddress) : templateText;
    address.replace(QLatin1String("%color_hex%"), hexDigits);
    return address;
}

QString fileNameFromSelection(const QString &selection)
{
    const qsizetype cut = selection.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    return cut < 0 ? selection : selection.left(cut);
}

} // namespace KyCaretLinks
