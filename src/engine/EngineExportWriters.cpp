/*
 * Turns a result's messages into two lists of finished lines, one an XML document and one CSV
 * rows. A single pass over the messages fills both, so they hold the same messages in the same
 * order. The result carries the lines and the flag that says they are built. Nothing here takes a
 * lock: the caller must hold the result's mutex.
 */
#include "engine/EngineExportWriters.h"

#include <QString>

#include "base/strings/KyStuffText.h"
#include "base/strings/StrStore.h"

namespace qve {

const char *typeName(int t)
{
    switch (t) {
    case QVE_MSG_ERROR: return "Error";
    case QVE_MSG_WARNING: return "Warning";
    case QVE_MSG_COMMENT: return "Comment";
    case QVE_MSG_MESSAGE: return "Message";
    default: return nullptr;
    }
}

namespace {

// Escapes & < > and " through the program's one HTML escaper.
u16 xmlEscape(const u16 &s)
{
    StrStore escaped;
    KyStuff::replaceHTMLSpecialCharsEx(escaped, s.c_str());
    return u16(escaped.c_str(), escaped.length());
}

// Quotes the field and doubles quotes inside it, so a"b becomes "a""b". Line breaks turn into
// spaces, so that one message stays one row for callers that read row by row.
u16 csvField(const u16 &s)
{
    u16 o = u"\"";
    for (char16_t c : s) {
        if (c == u'"') o += u'"';
        o += (c == u'\n' || c == u'\r') ? u' ' : c;
    }
    return o + u"\"";
}

} // namespace

u16 num(int64_t v) { return fromQ(QString::number(v)); }

void buildExports(ResultObject &r)
{
    // PMQSetInteger with QVE_RES_TRIM lowers this flag as it drops the lines, so the next request
    // builds them again.
    if (r.exportsBuilt) return;
    r.exportsBuilt = true;
    r.xmlLines.push_back(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    r.xmlLines.push_back(u"<messages count=\"" + num(int64_t(r.messages.size())) + u"\">");
    r.csvLines.push_back(u"Type,Line,Column,ID,Category,Message");
    // Because of the heading lines, message k ends up in xmlLines[k + 2] and csvLines[k + 1].
    for (size_t k = 0; k < r.messages.size(); ++k) {
        const Message m = r.messages.message(k);
        // The type is one of a few fixed words, so it goes into both formats without escaping,
        // unlike the category and the text.
        const u16 type = lit(typeName(m.type) ? typeName(m.type) : "Other");
        const u16 text = m.extra.empty() ? m.text : m.text + u" " + m.extra;
        r.xmlLines.push_back(u"  <message type=\"" + type + u"\" line=\"" + num(m.line) + u"\" column=\"" +
                             num(m.column) + u"\" id=\"" + num(m.id) + u"\" category=\"" + xmlEscape(m.category) +
                             u"\">" + xmlEscape(text) + u"</message>");
        r.csvLines.push_back(type + u"," + num(m.line) + u"," + num(m.column) + u"," + num(m.id) + u"," +
                             csvField(m.category) + u"," + csvField(text));
    }
    r.xmlLines.push_back(u"</messages>");
}

} // namespace qve
