// One HTML file checked through the exports as the program's file mode checks
// it, every message written as a line of text.  The page-state test and the
// helper it starts, one process a page, both write results this way.
#pragma once

#include <QString>

#include <string>

#include "engine_loader.h"

inline std::string pageMessages(EngineApi &a, int64_t cfg, const std::u16string &path)
{
    const int64_t job = a.PMQGetNewHandle(QVE_KIND_JOB);
    a.PMQSetInteger(job, QVE_JOB_TYPE, QVE_JOB_HTML);
    a.PMQSetStringW(job, QVE_JOB_NAME, path.c_str());
    a.PMQSetFlag(job, QVE_JOB_INPUT_FLAGS, QVE_IN_FILE_BY_PATH, 1);
    const int64_t res = a.PMQRunJob(nullptr, cfg, job, 0);
    a.PMQFreeHandle(job, 0);
    if (res <= 0) return "no result\n";
    std::string out;
    const int64_t n = a.PMQGetIntegerEZ(res, QVE_RES_MESSAGES);
    for (int64_t i = 1; i <= n; ++i) {
        for (int id : {QVE_MSG_TYPE, QVE_MSG_LINE, QVE_MSG_COLUMN, QVE_MSG_ID})
            out += std::to_string(a.PMQGetInteger2EZ(res, id, i)) + ' ';
        const std::u16string text = engineText(a.PMQGetString2W(res, QVE_MSG_TEXT, i));
        out += QString::fromUtf16(text.data(), qsizetype(text.size())).toStdString() + '\n';
    }
    a.PMQFreeHandle(res, 0);
    return out;
}
