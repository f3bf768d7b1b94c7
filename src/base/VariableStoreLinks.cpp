// Where dynamic values meet the XML tree and located strings.
#include "VariableStore.h"

SpecificLocation VariableStore::nodeLocation(const KyNodeClass *node) {
    (void)node;
    return SpecificLocation();
}

SpecificLocation VariableStore::jsonLocation(const StrStoreEx *located, const char16_t *at) {
    (void)located;
    (void)at;
    return SpecificLocation();
}
