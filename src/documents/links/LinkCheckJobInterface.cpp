// The shared parts of a batch job's link interface.
#include "documents/links/LinkCheckJobInterface.h"

#include "documents/fileinfoextraclass.h"

BatchWizardAuthInfo::~BatchWizardAuthInfo()
{
    KyAuthStore::wipe(userName);
    KyAuthStore::wipe(password);
}
