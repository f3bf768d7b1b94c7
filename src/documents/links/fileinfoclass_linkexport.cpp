// Link exports into a new document: all or bad links as text, all links as
// CSV (RFC 4180: every quoted field has its double quotes doubled, so a
// link holding a quote reads back as one field).
#include <QByteArray>
#include <QString>

#include "app/GlobalConfigClass.h"
#include "app/edit/KyEditDocument.h"
#include "app/fileinfoclass.h"
#include "documents/KyDocuments.h"
#include "documents/links/EditorLinkStore.h"

namespace {

constexpr unsigned EXPORT_LINKS = 0x1;
constexpr unsigned EXPORT_BAD_ONLY = 0x2;
constexpr unsigned EXPORT_CSV = 0x20;

// The exported records of positions [0, linkCount), in order, with their positions.
template <class Visit>
void forEachExported(const fileinfoclass &doc, unsigned flags, Visit visit)
{
    const fileinfoclass::LinkLocArray *array = doc.linkOccurrences;
    if (!array) return;
    for (uint64_t i = 0; i < doc.linkCount; ++i) {
        const EditorLinkStore_Loc *loc = array->at(i);
        if (!loc || !loc->main) continue;
        if ((flags & EXPORT_BAD_ONLY) && !loc->main->isBad()) continue;
        visit(i, *loc->main);
    }
}

void appendQuoted(StrStore &line, const char16_t *text)
{
    StrStore doubled;
    const char16_t *t = StrStore::getCSVPointer(doubled, text ? text : u"");
    line << u'"' << t << u'"';
}

// Writes the lines into the target as one insertion and forgets its undo history.
void writeLines(fileinfoclass *target, const StrStore &text)
{
    const QByteArray bytes = QString::fromUtf16(text.c_str(), qsizetype(text.length())).toUtf8();
    target->editDocument->setUtf8Text(bytes.constData(), size_t(bytes.size()), false);
}

} // namespace

void KyDocuments::exportLinks(fileinfoclass &doc, fileinfoclass *target, unsigned flags)
{
    if (!target || !target->editDocument || !(flags & EXPORT_LINKS)) return;
    buildLinkArray(doc);
    if (flags & EXPORT_CSV) {
        exportLinks_CSV(doc, target, flags);
        return;
    }
    StrStore text, name;
    text << u'\n' << ((flags & EXPORT_BAD_ONLY) ? u"Error" : u"All") << u" link export for \""
         << doc.getFileName(name, fileinfoclass::NAME_STATUS) << u"\":\n";
    text << GlobalConfigClass::getGeneratedBy() << u"\n\nAbsolute URLs:\n-----\n";
    forEachExported(doc, flags, [&](uint64_t, const EditorLinkStore_Main &m) { text << m.link << u'\n'; });
    text << u"\nLinks as used in the document:\n-----\n";
    forEachExported(doc, flags, [&](uint64_t, const EditorLinkStore_Main &m) {
        if (m.actualLink) text << *m.actualLink << u'\n';
    });
    writeLines(target, text);
}

void KyDocuments::exportLinks_CSV(fileinfoclass &doc, fileinfoclass *target, unsigned flags)
{
    if (!target || !target->editDocument) return;
    StrStore text(u"Order,Link,Absolute URL,Status,Type,Bytes,Content-Type,Comment");
    StrStore comment;
    forEachExported(doc, flags, [&](uint64_t i, const EditorLinkStore_Main &m) {
        text << u'\n' << StrStore(uint64_t(i + 1)) << u',';
        appendQuoted(text, m.getActualLink());
        text << u',';
        appendQuoted(text, m.link.c_str());
        text << u',';
        appendQuoted(text, m.getStatusString());
        text << u',';
        appendQuoted(text, m.linkType ? m.linkType->c_str() : nullptr);
        text << u',' << StrStore(uint64_t(m.numBytes)) << u',';
        appendQuoted(text, m.contentTypeString ? m.contentTypeString->c_str() : nullptr);
        text << u',';
        m.getComment_Total(comment);
        appendQuoted(text, comment.c_str());
    });
    writeLines(target, text);
}
