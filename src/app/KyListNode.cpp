/*
 * Edits elements of a node tree in place: one helper replaces an element's content, the other
 * keeps an attribute in step with a value.
 */
#include "app/KyListNode.h"

#include "base/xml/KyNodeClass.h"

namespace KyListNode {

void copyContent(KyNodeClass &element, const KyNodeClass &other)
{
    KyNodeClass *parent = element.parent;
    const int32_t index = element.index;
    element = other; // detaches: the place in the tree is put back below
    element.parent = parent;
    element.index = index;
}

void setOrRemove(KyNodeClass &element, const char16_t *name, const KyStuff::StringBase &value)
{
    if (value.length() != 0) {
        const StrStore text(value);
        element.setAttributeValue_NotRaw(name, text.c_str(), KyNodeClass::SET_ADD_MISSING);
        return;
    }
    KyNodeClass::KyNodeStuff_Tag *tag = element.content.tag();
    if (!tag || !tag->attributes) return;
    KyNodeAttributeStore2 *a = element.getAttributeCase(name, KyNodeClass::ATTR_SKIP_TAG_NAME);
    // The entry that tag->tag points to is kept even if the lookup returns it; an attribute that
    // is not found needs no work.
    if (a && a != tag->tag) tag->attributes->remove(a);
}

} // namespace KyListNode
