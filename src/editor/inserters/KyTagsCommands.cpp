// The Tags commands: the table of fixed insertions, colours, dates and times.
#include "editor/inserters/KyTagsCommands.h"
#include "documents/KyDocuments.h"

#include <QAction>
#include <QColor>
#include <QStringList>

#include <cstring>

#include "app/KyInserterEngineIds.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/fileinfoclass.h"
#include "base/text/TextBridge.h"
#include "base/values/TimeDateClassW.h"
#include "editor/inserters/KyInsertHTMLText.h"
#include "editor/inserters/KyInserterHost.h"

namespace KyTags {

namespace {

constexpr unsigned NL = KyInsert::NEWLINE_AFTER;
constexpr unsigned KC = KyInsert::KEEP_CASE;

// clang-format off
const Command kTable[] = {
    {"TagsStartTag", u"<", u">", nullptr, nullptr, 0, 0},
    {"TagsEndTag", u"</", u">", nullptr, nullptr, 0, 0},
    {"TagsBold", u"<b>", u"</b>", nullptr, nullptr, 0, KC},
    {"TagsItalic", u"<i>", u"</i>", nullptr, nullptr, 0, KC},
    {"TagsUnderline", u"<u>", u"</u>", nullptr, nullptr, 0, KC},
    {"TagsA", u"<a href=\"", u"\"></a>", nullptr, nullptr, 0, KC},
    {"TagsBlockquote", u"<blockquote>", u"</blockquote>", nullptr, nullptr, 0, KC},
    {"TagsBreak", u"<br>", u"", u"<br />", nullptr, 0, KC},
    {"TagsBreakAndNewline", u"<br>", u"", u"<br />", nullptr, NL, NL | KC},
    {"TagsComment", u"<!-- ", u" -->", nullptr, nullptr, 0, 0},
    {"TagsHorizontalRule", u"<hr>", u"", u"<hr />", nullptr, 0, KC},
    {"TagsParagraph", u"<p>", u"</p>", nullptr, nullptr, 0, KC},
    {"TagsHeadingsH1", u"<h1>", u"</h1>", nullptr, nullptr, 0, KC},
    {"TagsHeadingsH2", u"<h2>", u"</h2>", nullptr, nullptr, 0, KC},
    {"TagsHeadingsH3", u"<h3>", u"</h3>", nullptr, nullptr, 0, KC},
    {"TagsHeadingsH4", u"<h4>", u"</h4>", nullptr, nullptr, 0, KC},
    {"TagsHeadingsH5", u"<h5>", u"</h5>", nullptr, nullptr, 0, KC},
    {"TagsHeadingsH6", u"<h6>", u"</h6>", nullptr, nullptr, 0, KC},
    {"TagsFormsFORM", u"<form action=\"", u"\"></form>", nullptr, nullptr, 0, KC},
    {"TagsFormsINPUT", u"<input type=\"", u"\"></input>", nullptr, nullptr, 0, KC},
    {"TagsFramesFRAME", u"<frame src=\"", u"\">", nullptr, u"\" />", 0, KC},
    {"TagsMediaIMG", u"<img src=\"", u"\" alt=\"\">", nullptr, u"\" alt=\"\" />", 0, KC},
    {"TagsTextFONT", u"<font ", u"></font>", nullptr, nullptr, 0, KC},
    {"TagsMetaDescription", u"<meta name=\"description\" content=\"", u"\">", nullptr, u"\" />", 0, KC},
    {"TagsMetaKeywords", u"<meta name=\"keywords\" content=\"", u"\">", nullptr, u"\" />", 0, KC},
    {"TagsMetaAuthor", u"<meta name=\"author\" content=\"", u"\">", nullptr, u"\" />", 0, KC},
    {"TagsMetaCopyright", u"<meta name=\"copyright\" content=\"", u"\">", nullptr, u"\" />", 0, KC},
    {"TagsMetaRSACiRating", u"<meta http-equiv=\"PICS-Label\" content='", u"'>", nullptr, u"' />", 0, KC},
    {"TagsMetaCSS1", u"<meta http-equiv=\"Content-Style-Type\" content=\"text/css\">", u"", u"<meta http-equiv=\"Content-Style-Type\" content=\"text/css\" />", nullptr, NL, NL | KC},
    {"TagsTablesTABLE", u"<table>", u"</table>", nullptr, nullptr, 0, KC},
    {"TagsTablesTR", u"<tr>", u"</tr>", nullptr, nullptr, 0, KC},
    {"TagsTablesTH", u"<th>", u"</th>", nullptr, nullptr, 0, KC},
    {"TagsTablesTD", u"<td>", u"</td>", nullptr, nullptr, 0, KC},
    {"TagsTablesCAPTION", u"<caption>", u"</caption>", nullptr, nullptr, 0, KC},
    {"TagsTablesTHEAD", u"<thead>", u"</thead>", nullptr, nullptr, 0, KC},
    {"TagsTablesTBODY", u"<tbody>", u"</tbody>", nullptr, nullptr, 0, KC},
    {"TagsTablesTFOOT", u"<tfoot>", u"</tfoot>", nullptr, nullptr, 0, KC},
    {"TagsFormsSELECT", u"<select>", u"</select>", nullptr, nullptr, 0, KC},
    {"TagsFormsOPTION", u"<option>", u"</option>", nullptr, nullptr, 0, KC},
    {"TagsFormsTEXTAREA", u"<textarea>", u"</textarea>", nullptr, nullptr, 0, KC},
    {"TagsFramesIFRAME", u"<iframe>", u"</iframe>", nullptr, nullptr, 0, KC},
    {"TagsFramesFRAMESET", u"<frameset>", u"</frameset>", nullptr, nullptr, 0, KC},
    {"TagsFramesNOFRAMES", u"<noframes>", u"</noframes>", nullptr, nullptr, 0, KC},
    {"TagsListsOL", u"<ol>", u"</ol>", nullptr, nullptr, 0, KC},
    {"TagsListsUL", u"<ul>", u"</ul>", nullptr, nullptr, 0, KC},
    {"TagsListsLI", u"<li>", u"</li>", nullptr, nullptr, 0, KC},
    {"TagsListsDD", u"<dd>", u"</dd>", nullptr, nullptr, 0, KC},
    {"TagsListsDT", u"<dt>", u"</dt>", nullptr, nullptr, 0, KC},
    {"TagsListsMENU", u"<menu>", u"</menu>", nullptr, nullptr, 0, KC},
    {"TagsMediaAPPLET", u"<applet>", u"</applet>", nullptr, nullptr, 0, KC},
    {"TagsMediaEMBED", u"<embed>", u"</embed>", nullptr, nullptr, 0, KC},
    {"TagsMediaOBJECT", u"<object>", u"</object>", nullptr, nullptr, 0, KC},
    {"TagsTextACRONYM", u"<acronym>", u"</acronym>", nullptr, nullptr, 0, KC},
    {"TagsTextCITE", u"<cite>", u"</cite>", nullptr, nullptr, 0, KC},
    {"TagsTextCODE", u"<code>", u"</code>", nullptr, nullptr, 0, KC},
    {"TagsTextDEL", u"<del>", u"</del>", nullptr, nullptr, 0, KC},
    {"TagsTextDFN", u"<dfn>", u"</dfn>", nullptr, nullptr, 0, KC},
    {"TagsTextEM", u"<em>", u"</em>", nullptr, nullptr, 0, KC},
    {"TagsTextINS", u"<ins>", u"</ins>", nullptr, nullptr, 0, KC},
    {"TagsTextKBD", u"<kbd>", u"</kbd>", nullptr, nullptr, 0, KC},
    {"TagsTextQ", u"<q>", u"</q>", nullptr, nullptr, 0, KC},
    {"TagsTextS", u"<s>", u"</s>", nullptr, nullptr, 0, KC},
    {"TagsTextSAMP", u"<samp>", u"</samp>", nullptr, nullptr, 0, KC},
    {"TagsTextSMALL", u"<small>", u"</small>", nullptr, nullptr, 0, KC},
    {"TagsTextSTRIKE", u"<strike>", u"</strike>", nullptr, nullptr, 0, KC},
    {"TagsTextSTRONG", u"<strong>", u"</strong>", nullptr, nullptr, 0, KC},
    {"TagsTextSUB", u"<sub>", u"</sub>", nullptr, nullptr, 0, KC},
    {"TagsTextSUP", u"<sup>", u"</sup>", nullptr, nullptr, 0, KC},
    {"TagsTextTT", u"<tt>", u"</tt>", nullptr, nullptr, 0, KC},
    {"TagsTextVAR", u"<var>", u"</var>", nullptr, nullptr, 0, KC},
    {"TagsHTML5", u"<!DOCTYPE html>", u"", nullptr, nullptr, NL | KC, NL | KC},
    {"TagsHTML401Strict", u"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">", u"", nullptr, nullptr, NL | KC, NL | KC},
    {"TagsHTML401Transitional", u"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"http://www.w3.org/TR/html4/loose.dtd\">", u"", nullptr, nullptr, NL | KC, NL | KC},
    {"TagsHTML401Frameset", u"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Frameset//EN\" \"http://www.w3.org/TR/html4/frameset.dtd\">", u"", nullptr, nullptr, NL | KC, NL | KC},
    {"TagsXHTML10Strict", u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">", u"", nullptr, nullptr, NL | KC, NL | KC},
    {"TagsXHTML10Transitional", u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">", u"", nullptr, nullptr, NL | KC, NL | KC},
    {"TagsXHTML10Frameset", u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Frameset//EN\" \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-frameset.dtd\">\n<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">", u"", nullptr, nullptr, NL | KC, NL | KC},
    {"XHTML111", u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" \"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">\n<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\">", u"", nullptr, nullptr, NL | KC, NL | KC},
    {"TagsXHTMLBasic10", u"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML Basic 1.0//EN\" \"http://www.w3.org/TR/xhtml-basic/xhtml-basic10.dtd\">", u"", nullptr, nullptr, NL | KC, NL | KC},
    {"TagsXHTMLBasic11", u"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML Basic 1.1//EN\" \"http://www.w3.org/TR/xhtml-basic/xhtml-basic11.dtd\">", u"", nullptr, nullptr, NL | KC, NL | KC},
    {"TagsXMLDeclaration", u"<?xml version=\"1.0\"?>", u"", nullptr, nullptr, NL | KC, NL | KC},
    {"TagsXMLUTF8Declaration", u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", u"", nullptr, nullptr, NL | KC, NL | KC},
    {"TagsWMLPrologue", u"<?xml version=\"1.0\"?>\n<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.2//EN\" \"http://www.wapforum.org/DTD/wml_1.2.xml\">", u"", nullptr, nullptr, NL | KC, NL | KC},
    {"TagsEntitiesSpace", u"&nbsp;", u"", nullptr, nullptr, KC, KC},
    {"TagsEntitiesDoubleQuote", u"&quot;", u"", nullptr, nullptr, KC, KC},
    {"TagsEntitiesLessThan", u"&lt;", u"", nullptr, nullptr, KC, KC},
    {"TagsEntitiesGreaterThan", u"&gt;", u"", nullptr, nullptr, KC, KC},
    {"TagsEntitiesAmpersand", u"&amp;", u"", nullptr, nullptr, KC, KC},
    {"TagsEntitiesCopyright", u"&copy;", u"", nullptr, nullptr, KC, KC},
    {"TagsEntitiesTrademark", u"&#8482;", u"", nullptr, nullptr, KC, KC},

};
// clang-format on

// The date and time items: name, date and time pictures (engine pictures
// where null and marked), order, and the label their caption shows.
enum Picture { NO_PICTURE, ENGINE_PICTURE, FIXED_PICTURE };
struct DateTimeItem {
    const char *name;
    Picture first;
    const char16_t *firstPicture;
    bool firstIsTime;
    Picture second;
    const char16_t *secondPicture;
    const char16_t *label;
};
constexpr const char16_t *kShortDate = u"M'/'d'/'yyyy";
constexpr const char16_t *kFullDate = u"dddd',' MMMM d',' yyyy";
constexpr const char16_t *kFixedTime = u"h':'mm':'ss tt";
// clang-format off
const DateTimeItem kDateTimeItems[] = {
    {"TagsDateTimeDate", ENGINE_PICTURE, nullptr, false, NO_PICTURE, nullptr, u"(&Date Only)"},
    {"TagsDateTimeTime", ENGINE_PICTURE, nullptr, true, NO_PICTURE, nullptr, u"(&Time Only)"},
    {"TagsDateTimeDateTime", ENGINE_PICTURE, nullptr, false, ENGINE_PICTURE, nullptr, u"(D&ate then Time)"},
    {"TagsDateTimeTimeDate", ENGINE_PICTURE, nullptr, true, ENGINE_PICTURE, nullptr, u"(Ti&me then Date)"},
    {"TagsDateTimeDate2", FIXED_PICTURE, kShortDate, false, NO_PICTURE, nullptr, u"(Month/Day/Year)"},
    {"TagsDateTimeDate3", FIXED_PICTURE, kFullDate, false, NO_PICTURE, nullptr, u"(Date with Full Names)"},
    {"TagsDateTimeDateTime2", FIXED_PICTURE, kShortDate, false, FIXED_PICTURE, kFixedTime, u"(Month/Day/Year Time)"},
    {"TagsDateTimeDateTime3", FIXED_PICTURE, kFullDate, false, FIXED_PICTURE, kFixedTime, nullptr},
};
// clang-format on

const char *const kDateTimeNames[] = {"TagsDateTimeDate",      "TagsDateTimeTime",     "TagsDateTimeDateTime",
                                      "TagsDateTimeTimeDate",  "TagsDateTimeDate2",    "TagsDateTimeDate3",
                                      "TagsDateTimeDateTime2", "TagsDateTimeDateTime3"};

const char16_t *utf16(const QString &s) { return reinterpret_cast<const char16_t *>(s.utf16()); }

// The engine's picture: null (the locale's form) when it has none or an empty one.
const char16_t *enginePicture(int32_t id)
{
    if (!prg || !KyEngine::PMQGetStringW) return nullptr;
    const int64_t cfg = prg->cfghandle();
    if (cfg < 0) return nullptr;
    const char16_t *p = KyEngine::PMQGetStringW(cfg, id);
    return p && *p ? p : nullptr;
}

QString formatted(bool time, const char16_t *picture)
{
    StrStore out;
    if (time) return toQString(TimeDateClassW::getTime(out, picture, nullptr));
    return toQString(TimeDateClassW::getDate(out, picture, nullptr));
}

QString itemText(const DateTimeItem &item)
{
    const auto part = [](Picture kind, const char16_t *fixed, bool time) {
        if (kind == ENGINE_PICTURE) {
            // Copied: the engine's text lives only until its next call.
            const char16_t *p = time ? timePicture() : datePicture();
            const QString picture = p ? QString::fromUtf16(p) : QString();
            return formatted(time, p ? utf16(picture) : nullptr);
        }
        return formatted(time, fixed);
    };
    QString text = part(item.first, item.firstPicture, item.firstIsTime);
    if (item.second != NO_PICTURE) text += QLatin1Char(' ') + part(item.second, item.secondPicture, !item.firstIsTime);
    return text;
}

const DateTimeItem *findDateTime(const char *name)
{
    for (const DateTimeItem &item : kDateTimeItems)
        if (name && std::strcmp(item.name, name) == 0) return &item;
    return nullptr;
}

void record(QObject *sender)
{
    if (RepeatLastClass *r = KyRepeatLast()) r->record(sender, RepeatLastClass::KIND_MENU_ITEM);
}

} // namespace

const Command *table(size_t *count)
{
    if (count) *count = sizeof(kTable) / sizeof(kTable[0]);
    return kTable;
}

const Command *find(const char *name)
{
    for (const Command &c : kTable)
        if (name && std::strcmp(c.name, name) == 0) return &c;
    return nullptr;
}

void reportNoTabControl() { PMQError(0, u"getCurrentTabControl", u"retval is nullptr"); }

bool isActiveDocXHTML()
{
    bool tabs = false;
    fileinfoclass *doc = gInserterHost ? gInserterHost->currentDocument(&tabs) : nullptr;
    if (!tabs) {
        reportNoTabControl();
        return false;
    }
    return doc && KyDocuments::isXHTML(doc->editDocument);
}

bool run(QObject *sender)
{
    const Command *c = sender ? find(sender->objectName().toLatin1().constData()) : nullptr;
    if (!c) return false;
    const bool xhtml = isActiveDocXHTML();
    const char16_t *start = xhtml && c->xhtmlStart ? c->xhtmlStart : c->start;
    const char16_t *end = xhtml && c->xhtmlEnd ? c->xhtmlEnd : c->end;
    const unsigned flags = xhtml ? c->xhtmlFlags : c->flags;
    const QStringList lines = QString::fromUtf16(start).split(QLatin1Char('\n'));
    if (lines.size() == 1) {
        KyInsertHTMLText(sender, start, end, flags);
        return true;
    }
    // A declaration of several lines: one insertion a line, one use for Repeat Last.
    for (const QString &line : lines)
        KyInsertHTMLTextEx(utf16(line), end, nullptr, flags);
    record(sender);
    return true;
}

const char16_t *datePicture() { return enginePicture(KyInserterEngine::DATE_PICTURE); }
const char16_t *timePicture() { return enginePicture(KyInserterEngine::TIME_PICTURE); }

const char *const *dateTimeNames(size_t *count)
{
    if (count) *count = sizeof(kDateTimeNames) / sizeof(kDateTimeNames[0]);
    return kDateTimeNames;
}

bool dateTimeText(const char *name, QString &text)
{
    const DateTimeItem *item = findDateTime(name);
    if (!item) return false;
    text = itemText(*item);
    return true;
}

QString dateTimeCaption(const char *name)
{
    const DateTimeItem *item = findDateTime(name);
    if (!item) return QString();
    QString caption = QLatin1Char('"') + itemText(*item) + QLatin1Char('"');
    if (item->label) caption += QStringLiteral(" \t") + QString::fromUtf16(item->label);
    return caption;
}

bool runDateTime(QObject *sender)
{
    QString text;
    if (!sender || !dateTimeText(sender->objectName().toLatin1().constData(), text)) return false;
    KyInsertHTMLText(sender, utf16(text), nullptr, KC);
    return true;
}

void runColor(QObject *sender)
{
    QColor color;
    if (!gInserterHost || !gInserterHost->pickColor(color)) return;
    const QString text = QStringLiteral("#%1%2%3")
                             .arg(color.red(), 2, 16, QLatin1Char('0'))
                             .arg(color.green(), 2, 16, QLatin1Char('0'))
                             .arg(color.blue(), 2, 16, QLatin1Char('0'));
    KyInsertHTMLText(sender, utf16(text), nullptr, 0);
}

} // namespace KyTags
