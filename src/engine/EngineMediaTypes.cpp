/*
 * Answers whether a media type belongs to one group, by reducing the text to its bare lower-case
 * type and comparing that with exact names, prefixes and suffixes. Groups overlap: image/svg+xml
 * is both an image and XML. The result has three values, and the -1 for an unknown group would
 * pass a plain truth test.
 */
#include "engine/EngineMediaTypes.h"

#include <QString>

#include <initializer_list>

namespace qve {

int64_t mediaTest(int id, const u16 &text)
{
    // Only the part before the first semicolon counts: " Text/HTML; charset=utf-8" becomes
    // "text/html". The comparisons below are case-sensitive and rely on this.
    QString t = toQ(text).section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    auto is = [&](std::initializer_list<const char *> names) {
        for (const char *n : names)
            if (t == QLatin1String(n)) return true;
        return false;
    };
    switch (id) {
    case QVE_MEDIA_JAVASCRIPT:
        // "module" is no media type but a value of a script element's type attribute; the
        // equivalent group below leaves it out.
        return is({"application/javascript", "text/javascript", "application/x-javascript", "application/ecmascript",
                   "text/ecmascript", "module"});
    case QVE_MEDIA_CSS: return is({"text/css"});
    case QVE_MEDIA_IMAGE: return t.startsWith(QLatin1String("image/"));
    // An Ogg container may hold sound or pictures, so application/ogg answers 1 for audio and for
    // video.
    case QVE_MEDIA_AUDIO: return t.startsWith(QLatin1String("audio/")) || t == QLatin1String("application/ogg");
    case QVE_MEDIA_VIDEO: return t.startsWith(QLatin1String("video/")) || t == QLatin1String("application/ogg");
    case QVE_MEDIA_JSON: return t == QLatin1String("application/json") || t.endsWith(QLatin1String("+json"));
    case QVE_MEDIA_XML: return is({"application/xml", "text/xml"}) || t.endsWith(QLatin1String("+xml"));
    case QVE_MEDIA_PNG: return t == QLatin1String("image/png");
    case QVE_MEDIA_EQUIVALENT:
        return is({"application/javascript", "text/javascript", "application/x-javascript", "application/ecmascript",
                   "text/ecmascript"});
    case QVE_MEDIA_FONT:
        return t.startsWith(QLatin1String("font/")) ||
               is({"application/font-woff", "application/x-font-woff", "application/vnd.ms-fontobject",
                   "application/x-font-ttf", "application/font-sfnt"});
    case QVE_MEDIA_BINARY:
        // Text the editor opens: text/*, XML, JSON, JavaScript, XHTML; binary: the
        // media kinds, archives, PDF and octet streams. Anything else opens.
        if (t.startsWith(QLatin1String("text/")) || t.endsWith(QLatin1String("+xml")) ||
            t.endsWith(QLatin1String("+json")))
            return 0;
        // This must follow the suffix test above: image/svg+xml has already returned 0 there as
        // editable text, while image/png gets 1 here.
        if (t.startsWith(QLatin1String("image/")) || t.startsWith(QLatin1String("audio/")) ||
            t.startsWith(QLatin1String("video/")) || t.startsWith(QLatin1String("font/")))
            return 1;
        // Types on neither side, such as application/json or an empty text, fall through to 0.
        return is({"application/octet-stream", "application/pdf", "application/zip", "application/gzip",
                   "application/x-gzip", "application/x-tar", "application/x-7z-compressed",
                   "application/x-rar-compressed", "application/vnd.rar", "application/x-bzip2", "application/x-xz",
                   "application/java-archive", "application/ogg", "application/wasm", "application/vnd.ms-fontobject",
                   "application/font-woff"})
                   ? 1
                   : 0;
    default: return -1;
    }
}

} // namespace qve
