// The shared parts of a batch job's link interface.
#include "documents/links/LinkCheckJobInterface.h"

#include "documents/fileinfoextraclass.h"

BatchWizardAuthInfo::~BatchWizardAuthInfo()
{
    KyAuthStore::wipe(userName);
    KyAuthStore::wipe(password);
}

const BatchWizardAuthInfo *LinkCheckJobInterface::findAuthInfo(const BatchWizardAuthInfo *const *entries,
                                                               uint64_t count, const KyStuff::StringBase &link)
{
    for (uint64_t i = 0; i < count; ++i) {
        const BatchWizardAuthInfo *entry = entries[i];
        if (!entry) continue;
        if (entry->path.isEmpty() || link.beginsWithNoCase(entry->path.c_str(), entry->path.length())) return entry;
    }
    return nullptr;
}
