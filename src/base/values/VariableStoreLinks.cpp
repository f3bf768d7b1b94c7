// Where dynamic values meet the XML tree and located strings.
#include "base/values/VariableStore.h"

#include "base/text/StrStoreEx.h"
#include "base/xml/KyNodeClass.h"

SpecificLocation VariableStore::nodeLocation(const KyNodeClass *node)
{
    SpecificLocation loc;
    if (node) node->getLocation(loc);
    return loc;
}

// The cursor points into the located string's text (the reader's contract).
SpecificLocation VariableStore::jsonLocation(const StrStoreEx *located, const char16_t *at)
{
    SpecificLocation loc;
    if (located) located->getLocation(loc, at, 0);
    return loc;
}
