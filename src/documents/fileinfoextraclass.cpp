#include "documents/fileinfoextraclass.h"

#include "app/engine/KyEngineBinding.h"

void fileinfoextraclass::reset()
{
    for (StrStore *s : {&url, &redirectLocation, &mediaType, &charset, &userName, &password, &agent, &acceptLanguage,
                        &postData, &receiveFile})
        s->reset();
    flags = 0;
    state = 0;
}

codepage_t fileinfoextraclass::getCodePage() const
{
    if (charset.isEmpty()) return -1;
    const int32_t cp = StrStore::getCodePageFromString(charset.c_str());
    return cp > 0 || charset.matchNoCase(u"windows-1252") ? cp : -1;
}

void fileinfoextraclass::setPMQJobStuff(int64_t job) const
{
    if (job < 0 || !KyEngine::isBound()) return;
    if (charset.isNotEmpty()) KyEngine::PMQSetStringW(job, QVE_JOB_CHARSET, charset.c_str());
    if (mediaType.isNotEmpty()) KyEngine::PMQSetStringW(job, QVE_JOB_CONTENT_TYPE, mediaType.c_str());
}
