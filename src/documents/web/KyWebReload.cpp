// Reloading a web document: its request is fetched again in synchronous mode
// into a receive file of its own, and the body replaces the text only when
// the fetch succeeded; anything else leaves the text and results as they were.
#include <QFile>

#include "documents/KyDocuments.h"
#include "documents/fileinfoextraclass.h"
#include "documents/web/KyWebFetch.h"

int KyWebFetch::reloadDocument(fileinfoclass &d)
{
    constexpr int kReloaded = 2, kFailed = -2;
    fileinfoextraclass *r = d.requestDescriptor;
    if (!r || r->url.isEmpty()) return 0;
    const QString file = receiveFilePath(QStringLiteral("QVLReloadFromWeb"));
    if (file.isEmpty()) return kFailed;
    struct Remove {
        QString path;
        ~Remove() { QFile::remove(path); }
    } remove{file};
    r->receiveFile = StrStore(file);
    r->state = fileinfoextraclass::STATE_SYNCHRONOUS;
    if (r->openFromWeb() < 0 || r->result < 0 || !r->isTextEditable()) return kFailed;

    const codepage_t oldSource = d.sourceCodePage, oldCopy = d.copyCodePage;
    const bool oldCopyBom = d.copyUsesBom;
    d.sourceCodePage = r->getCodePage(d.sourceCodePage);
    if (d.sourceCodePage != -1 && d.copyCodePage == -1) {
        d.copyCodePage = d.sourceCodePage;
        d.copyUsesBom = d.sourceHadBom;
    }
    fileinfoclass::LoadArgsClass args;
    const std::u16string path = file.toStdU16String();
    args.path = path.c_str();
    args.keepUndo = KyDocuments::reloadKeepsUndo(d, args.path);
    if (KyDocuments::load(d, args) < 0) {
        d.sourceCodePage = oldSource;
        d.copyCodePage = oldCopy;
        d.copyUsesBom = oldCopyBom;
        return kFailed;
    }
    return kReloaded;
}
