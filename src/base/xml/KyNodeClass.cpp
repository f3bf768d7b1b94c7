/*
 * Reads XML-like text from a FileStore into a tree of nodes, searches and edits that tree, and
 * prints it again. parseNode() looks at the cursor and hands over to the readers for marked text,
 * elements or plain text; elements recurse into it for their children, and the cursor in the
 * FileStore carries the position between them. A node owns its children and holds content that
 * fits its type, so the type is set before the content is filled. Parent and index link a child
 * back into the tree, and the sibling, ancestor and document-order walks rely on them.
 */
#include "base/xml/KyNodeClass.h"

#include <memory>
#include <utility>
#include <vector>

#include <QtGlobal>

#include "base/strings/KyException.h"
#include "base/strings/KyStuffText.h"

namespace {

std::u16string decimal(int64_t v) { return kycrt::formatInt64(v); }

bool textEquals(const StrStore *a, const StrStore *b)
{
    // A null string and an empty one count as equal. Comparing by length rather than up to a
    // terminator lets null characters inside the text take part.
    const size_t la = a ? a->length() : 0, lb = b ? b->length() : 0;
    if (la != lb) return false;
    return la == 0 || std::char_traits<char16_t>::compare(a->c_str(), b->c_str(), la) == 0;
}

// '&', '<' and '>' escaped for text content (quotes unchanged).
void appendEscapedText(StrStore &out, const char16_t *p, size_t n)
{
    // The range constructor takes the address of the last character, not the one after it, hence
    // the - 1.
    const StrStore source(p, p + n - 1, 0);
    StrStore escaped;
    KyStuff::replaceHTMLSpecialCharsEx(escaped, source.c_str(), nullptr, KyStuff::ESCAPE_KEEP_QUOT);
    out << escaped;
}

// '&', '<' and the double quote escaped for an attribute value in double quotes.
void appendEscapedAttribute(StrStore &out, const char16_t *p, size_t n)
{
    const StrStore source(p, p + n - 1, 0);
    StrStore escaped;
    KyStuff::replaceHTMLSpecialCharsEx(escaped, source.c_str(), nullptr,
                                       KyStuff::ESCAPE_KEEP_ANGLES | KyStuff::ESCAPE_LT_ANYWAY);
    out << escaped;
}

// A comment body never holds "--" (the marker of its end): a space goes
// between two hyphens, and after a final hyphen, so that the comment always
// reads back as one comment.
void appendCommentBody(StrStore &out, const char16_t *p, size_t n, bool lastPiece)
{
    // Remembers the character before the current one within this piece: "a--b" is written as "a-
    // -b", and a final "a-" as "a- ", so that the closing marker does not meet another hyphen.
    // Each piece starts afresh, since a line break separates it from the one before.
    char16_t prev = 0;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] == u'-' && prev == u'-') out << u' ';
        if (p[i]) out << p[i];
        prev = p[i];
    }
    if (lastPiece && prev == u'-') out << u' ';
}

void addPiece(FileStore *fs, StrStore &&piece, flags_t addFlags)
{
    // The text moves into a heap object that the FileStore takes over; the caller's piece must not
    // be read afterwards.
    fs->addLine_DeletesPointer(std::make_unique<StrStore>(std::move(piece)), addFlags);
}

void addPiece(FileStore *fs, const char16_t *text, flags_t addFlags)
{
    fs->addLine_DeletesPointer(std::make_unique<StrStore>(text), addFlags);
}

bool isWs(char16_t c) { return c && kycrt::iswspace(c); }

void moveCursorToEnd(FileStore &fs)
{
    const uint64_t n = fs.size();
    if (n == 0) return;
    const StrStore *last = fs.at(n - 1);
    fs.currentLocation.line = int64_t(n);
    fs.currentLocation.column = int64_t(last ? last->length() : 0) + 1;
}

bool hasNonWhitespace(const StrStore *s)
{
    if (!s) return false;
    const char16_t *p = s->c_str();
    for (size_t i = 0; i < s->length(); ++i)
        if (!isWs(p[i])) return true;
    return false;
}

bool nameEquals(const StrStore &a, const char16_t *b, bool withCase)
{
    if (!b) return false;
    return withCase ? kycrt::wcscmp(a.c_str(), b) == 0 : kycrt::_wcsicmp(a.c_str(), b) == 0;
}

} // namespace

// ---- attribute records -------------------------------------------------------------

KyNodeAttributeStore2::KyNodeAttributeStore2(const KyNodeAttributeStore2 &other)
    : name(other.name), decodedValue(other.decodedValue ? std::make_unique<StrStore>(*other.decodedValue) : nullptr),
      rawValue(other.rawValue ? std::make_unique<StrStoreEx>(*other.rawValue) : nullptr), plain(other.plain),
      attributeFlags(other.attributeFlags), location(other.location)
{}

KyNodeAttributeStore2::~KyNodeAttributeStore2() = default;

// Gives the decoded value, working it out at the first request and keeping it. The result belongs
// to this record and is valid until the value is replaced. Since a const call may fill the cache,
// threads that share a record need a lock even for reading.
const StrStore *KyNodeAttributeStore2::getValue() const
{
    if (plain) return rawValue.get();
    if (decodedValue) return decodedValue.get();
    if (!rawValue) return nullptr;
    // Decoding is needed only when there is an '&': raw "a&amp;b" is kept as it is, and "a&b" goes
    // to decodedValue.
    if (rawValue->containsChar(u'&')) {
        decodedValue = std::make_unique<StrStore>(*rawValue);
        decodedValue->replaceCharacterReferences(0);
        return decodedValue.get();
    }
    // Without references the raw text is already the value. The mark lets later calls return it at
    // once, without a search or a second copy.
    plain = true;
    return rawValue.get();
}

bool KyNodeAttributeStore2::operator==(const KyNodeAttributeStore2 &other) const
{
    // Names must agree in case. Values are compared in decoded form, so raw "&#65;" equals "A".
    if (kycrt::wcscmp(name.c_str(), other.name.c_str()) != 0 || name.length() != other.name.length()) return false;
    const StrStore *a = getValue(), *b = other.getValue();
    // A missing value equals only another missing one. textEquals() would treat it like an empty
    // text, hence the test before it.
    if (!a || !b) return !a && !b;
    return textEquals(a, b);
}

bool KyNodeAttributeStore2::isAttValueNotEmpty() const { return hasNonWhitespace(getValue()); }

void KyNodeAttributeStore2::getAttValueAux(StrStore &out) const
{
    const StrStore *v = getValue();
    if (v)
        out = *v;
    else
        out.reset();
}

// ---- element record -----------------------------------------------------------------

KyNodeClass::KyNodeStuff_Tag::KyNodeStuff_Tag()
    : attributes(std::make_unique<PointerArrayManagerT<KyNodeAttributeStore2>>(true)),
      namespaces(std::make_unique<PointerArrayManagerT<KyNodeNamespace>>(true))
{}

// Members go in reverse order: the namespaces, which point at attributes, first.
KyNodeClass::KyNodeStuff_Tag::~KyNodeStuff_Tag() = default;

bool KyNodeClass::KyNodeStuff_Tag::declaresNamespaceAux(const char16_t *prefix) const
{
    // A null prefix asks for the default namespace, which addNamespace() records with an empty
    // prefix.
    if (!prefix) prefix = u"";
    for (uint64_t i = 0; i < namespaces->size(); ++i) {
        const KyNodeNamespace *ns = namespaces->at(i);
        if (ns && kycrt::wcscmp(ns->prefix.c_str(), prefix) == 0) return true;
    }
    return false;
}

// ---- life cycle ----------------------------------------------------------------------

void KyNodeClass::reset_ForConstructor()
{
    // parseElementChildren() also calls this to use a node a second time, so a member left out
    // here would carry over from the earlier read.
    isElement = false;
    type = KYNODE_NEW;
    index = -1;
    flags = 0;
    children.reset();
    reserved = nullptr;
    parent = nullptr;
    content.reset();
    error.reset();
}

KyNodeClass::~KyNodeClass()
{
    // Children are freed one level at a time; a tree as deep as the reader
    // allows stays well within the stack.
    children.reset();
}

void KyNodeClass::reset_UnionStuff()
{
    // The content has to match the type at this point. Callers therefore clear the content while
    // the old type is still set and assign the new type afterwards.
    Q_ASSERT(!content.text() || type == KYNODE_TEXT);
    Q_ASSERT(!content.lines() || type == KYNODE_LINES);
    Q_ASSERT(!content.tag() || type == KYNODE_ELEMENT);
    content.reset();
}

void KyNodeClass::reset(uint32_t resetFlags)
{
    reset_UnionStuff();
    type = KYNODE_NEW;
    isElement = false;
    flags = 0;
    children.reset();
    error.reset();
    reserved = nullptr;
    // Without this flag the links stay, so a node can be emptied and refilled at its place in the
    // tree.
    if (resetFlags & RESET_DETACH) {
        parent = nullptr;
        index = -1;
    }
}

void KyNodeClass::setNodeTypeAux(KyNodeType newType)
{
    // Drops the old content, even when the type stays the same: calling this on an element loses
    // its attributes. Flags, children and errors are left alone.
    reset_UnionStuff();
    type = newType;
    isElement = newType == KYNODE_ELEMENT;
    switch (newType) {
    // An element gets its record at once, which is why code that has checked for KYNODE_ELEMENT
    // can use content.tag() without a null test.
    case KYNODE_ELEMENT: content.makeTag(); break;
    default: break; // text holders start empty
    }
}

KyNodeClass &KyNodeClass::operator=(const KyNodeClass &other)
{
    if (this == &other) return *this;
    // The result is a deep copy that stands on its own: it gets the source's children, errors,
    // flags and content, but not its place in a tree.
    reset(RESET_DETACH | RESET_CONTENT);
    if (other.reserved) throw Exception(kycrt::formatInt64(ErrorCopyReserved));
    for (uint64_t i = 0; i < other.getChildCount(); ++i) {
        const KyNodeClass *c = other.getChild(i);
        if (!c) continue;
        // The copy is filled before it is appended, because the assignment clears the parent and
        // index that appendChild() sets.
        auto copy = std::make_unique<KyNodeClass>();
        *copy = *c;
        appendChild(copy.release());
    }
    if (other.error) error = std::make_unique<ErrorStore2>(*other.error);
    flags = other.flags;
    // Gives an element the empty record that the case below fills.
    setNodeTypeAux(other.type);
    switch (other.type) {
    case KYNODE_ELEMENT:
        for (uint64_t i = 0; i < other.content.tag()->attributes->size(); ++i) {
            const KyNodeAttributeStore2 *a = other.content.tag()->attributes->at(i);
            if (!a) continue;
            auto *copy = new KyNodeAttributeStore2(*a);
            content.tag()->attributes->add(copy);
            // The first attribute record holds the tag name, so the first copy becomes the copy's
            // tag.
            if (!content.tag()->tag) content.tag()->tag = copy;
        }
        for (uint64_t i = 0; i < other.content.tag()->namespaces->size(); ++i) {
            const KyNodeNamespace *ns = other.content.tag()->namespaces->at(i);
            if (!ns) continue;
            auto *copy = new KyNodeNamespace();
            copy->prefix = ns->prefix;
            copy->name = ns->name;
            // A namespace points at an attribute of its own element. The pointer is carried over
            // by position: one that pointed at the source's attribute 2 points at the copy's
            // attribute 2.
            for (uint64_t k = 0; k < other.content.tag()->attributes->size(); ++k)
                if (other.content.tag()->attributes->at(k) == ns->attribute)
                    copy->attribute = content.tag()->attributes->at(k);
            content.tag()->namespaces->add(copy);
        }
        break;
    case KYNODE_LINES:
        if (other.content.lines()) {
            *content.makeLines() = *other.content.lines();
        }
        break;
    case KYNODE_TEXT:
        if (other.content.text()) content.makeText(*other.content.text());
        break;
    default: break;
    }
    return *this;
}

// Compares this one node: type and content, but neither children nor flags, which isTreeEqual()
// adds.
bool KyNodeClass::operator==(const KyNodeClass &other) const
{
    if (this == &other) return true;
    if (type != other.type) return false;
    switch (type) {
    case KYNODE_TEXT: return textEquals(content.text(), other.content.text());
    case KYNODE_LINES:
        if (!content.lines() || !other.content.lines()) return !content.lines() && !other.content.lines();
        return *content.lines() == *other.content.lines();
    case KYNODE_ELEMENT: {
        const auto *a = content.tag()->attributes.get(), *b = other.content.tag()->attributes.get();
        if (a->size() != b->size()) return false;
        const StrStore *ta = tagNameString(), *tb = other.tagNameString();
        if (!ta || !tb || ta->length() != tb->length() || kycrt::wcscmp(ta->c_str(), tb->c_str()) != 0) return false;
        // Slot 0 is the tag name, compared above, so both loops start at 1. The order of
        // attributes does not matter: x="1" y="2" equals y="2" x="1".
        for (uint64_t i = 1; i < a->size(); ++i) {
            const KyNodeAttributeStore2 *x = a->at(i);
            if (!x) continue;
            bool found = false;
            for (uint64_t k = 1; k < b->size() && !found; ++k) {
                const KyNodeAttributeStore2 *y = b->at(k);
                found = y && *x == *y;
            }
            if (!found) return false;
        }
        return true;
    }
    // Types without content, such as KYNODE_EMPTY, are equal by type alone.
    default: return true;
    }
}

bool KyNodeClass::isTreeEqual(const KyNodeClass &other) const
{
    // Adds to the node comparison what operator== leaves out: the flags, and then the children,
    // pair by pair in order.
    if (!(*this == other) || flags != other.flags) return false;
    if (getChildCount() != other.getChildCount()) return false;
    for (uint64_t i = 0; i < getChildCount(); ++i) {
        const KyNodeClass *a = getChild(i), *b = other.getChild(i);
        if (!a || !b) {
            // A null slot matches only a null slot at the same position.
            if (a || b) return false;
            continue;
        }
        if (!a->isTreeEqual(*b)) return false;
    }
    return true;
}

// ---- building -------------------------------------------------------------------------

void KyNodeClass::addAttribute(KyNodeAttributeStore2 *attribute)
{
    // Ownership is taken at once, so an attribute without a name is freed here. The caller must
    // not use its pointer after the call unless it knows the name was not empty.
    std::unique_ptr<KyNodeAttributeStore2> owned(attribute);
    if (!attribute || attribute->name.isEmpty()) return;
    // A node of another type becomes an element and loses the text it held.
    if (type != KYNODE_ELEMENT) setNodeTypeAux(KYNODE_ELEMENT);
    content.tag()->attributes->add(owned.release());
    // The first attribute added serves as the tag name. Whoever builds an element has to add the
    // name before the real attributes.
    if (!content.tag()->tag) content.tag()->tag = attribute;
    const StrStore &n = attribute->name;
    // A cheap test that ignores case; addNamespace() makes the exact decision, so "XMLNS" gets
    // that far and is then passed over.
    if (n.length() >= 5 && kycrt::_wcsnicmp(n.c_str(), u"xmlns", 5) == 0) addNamespace(attribute);
}

void KyNodeClass::addNamespace(KyNodeAttributeStore2 *attribute)
{
    if (!attribute || type != KYNODE_ELEMENT) return;
    const StrStore &n = attribute->name;
    const char16_t *prefix;
    // "xmlns" declares the empty prefix and "xmlns:a" the prefix "a". A bare "xmlns:" or a name
    // like "xmlnsa" declares nothing.
    if (n.length() == 5 && kycrt::wcscmp(n.c_str(), u"xmlns") == 0)
        prefix = u"";
    else if (n.length() > 6 && kycrt::wcsncmp(n.c_str(), u"xmlns:", 6) == 0)
        prefix = n.c_str() + 6;
    else
        return;
    auto *ns = new KyNodeNamespace();
    ns->attribute = attribute;
    ns->prefix = KyStuff::String(prefix);
    const StrStore *v = attribute->getValue();
    // The namespace name is a copy of the decoded value as it is now; setAttributeValue_NotRaw()
    // does not update it later.
    ns->name = KyStuff::String(v ? v->c_str() : u"", v ? v->length() : 0);
    content.tag()->namespaces->add(ns);
}

void KyNodeClass::addAttribute_Raw(const KyStuff::StringBase &name, const KyStuff::StringBase &value)
{
    auto *a = new KyNodeAttributeStore2();
    a->name = name;
    // Stored as raw text, so references in the value are decoded when getValue() is first called.
    a->rawValue = std::make_unique<StrStoreEx>();
    static_cast<StrStore &>(*a->rawValue) = value;
    addAttribute(a);
}

void KyNodeClass::addAttribute_Raw(const StrStoreEx &name, const StrStoreEx &value)
{
    auto *a = new KyNodeAttributeStore2();
    a->name = static_cast<const StrStore &>(name);
    a->rawValue = std::make_unique<StrStoreEx>(value);
    // The attribute's position is that of the first character of its name.
    if (name.hasLocationData()) name.getLocation(a->location, uint64_t(0), 0);
    addAttribute(a);
}

void KyNodeClass::addAttribute_NotRaw(const char16_t *name, const char16_t *value)
{
    auto *a = new KyNodeAttributeStore2();
    a->name = name ? name : u"";
    // Stored as the finished value: an '&' in it stands for itself, and "a&amp;b" stays these
    // seven characters.
    a->decodedValue = std::make_unique<StrStore>(value ? value : u"");
    addAttribute(a);
}

void KyNodeClass::addAttribute_NotRaw(const char16_t *name, const KyStuff::StringBase &value)
{
    auto *a = new KyNodeAttributeStore2();
    a->name = name ? name : u"";
    a->decodedValue = std::make_unique<StrStore>(value);
    addAttribute(a);
}

void KyNodeClass::addAttribute_WithIntValue(const char16_t *name, int64_t value)
{
    const StrStore n(name ? name : u"");
    const StrStore v(value);
    // Digits and a sign hold no references, so the raw form reads back unchanged.
    addAttribute_Raw(n, v);
}

void KyNodeClass::setAttributeValue_NotRaw(const char16_t *name, const char16_t *value, uint32_t setFlags)
{
    // The tag name is skipped; otherwise setting "title" on a title element would overwrite the
    // record that holds its name.
    KyNodeAttributeStore2 *a = getAttributeCase(name, ATTR_SKIP_TAG_NAME);
    if (a) {
        a->decodedValue = std::make_unique<StrStore>(value ? value : u"");
        a->rawValue = std::make_unique<StrStoreEx>();
        static_cast<StrStore &>(*a->rawValue) = value ? value : u"";
        // getValue() tests this mark first. Clearing it makes the new decodedValue the answer, so
        // that an '&' in the value is not decoded.
        a->plain = false;
    } else if (setFlags & SET_ADD_MISSING) {
        addAttribute_NotRaw(name, value);
    }
}

void KyNodeClass::appendChild(KyNodeClass *child)
{
    if (!children) children = std::make_unique<PointerArrayManagerT<KyNodeClass>>(true);
    // Takes over a child that must not be null or still belong to another parent. The index is
    // read from the size before the child goes in, so that it equals the child's slot.
    child->parent = this;
    child->index = int32_t(children->size());
    children->add(child);
}

KyNodeClass *KyNodeClass::addChildNode(const char16_t *tagName, uint32_t addFlags)
{
    // With this flag, the first child whose name agrees in case is returned instead of a second
    // one being made.
    if ((addFlags & ADD_REUSE_CHILD) && tagName)
        if (KyNodeClass *c = getFirstChildNodeWithTagName(tagName, true)) return c;
    // Without a tag name the new child stays KYNODE_NEW, for the caller to fill.
    auto *child = new KyNodeClass();
    appendChild(child);
    if (tagName) {
        auto *a = new KyNodeAttributeStore2();
        a->name = tagName;
        a->attributeFlags = 1;
        child->addAttribute(a);
    }
    return child;
}

KyNodeClass *KyNodeClass::addChildNode(const StrStoreEx &tagName)
{
    auto *child = new KyNodeClass();
    appendChild(child);
    auto *a = new KyNodeAttributeStore2();
    a->name = static_cast<const StrStore &>(tagName);
    a->attributeFlags = 1;
    if (tagName.hasLocationData()) tagName.getLocation(a->location, uint64_t(0), 0);
    child->addAttribute(a);
    return child;
}

void KyNodeClass::removeChildAt(uint64_t i, bool destroy)
{
    if (!children || i >= children->size()) return;
    KyNodeClass *c = children->at(i);
    // With destroy the child is freed. Without it the child passes to the caller, and its parent
    // and index are left as they were.
    if (destroy)
        children->removePointerAtIndex(i);
    else
        children->removePointer_NoDelete(c);
    // The children behind the gap move down by one and need new indexes, since the sibling walks
    // start from the index.
    for (uint64_t k = i; k < children->size(); ++k)
        if (KyNodeClass *n = children->at(k)) n->index = int32_t(k);
}

void KyNodeClass::deleteChildNode(KyNodeClass *child)
{
    if (!children || !child) return;
    int64_t i = child->index;
    // A child without an index is looked for by its address.
    if (i < 0) {
        i = -1;
        for (uint64_t k = 0; k < children->size(); ++k)
            if (children->at(k) == child) i = int64_t(k);
        if (i < 0) return;
    }
    // Confirms that the slot really holds this child, so that an outdated index does not delete a
    // sibling.
    if (uint64_t(i) >= children->size() || children->at(uint64_t(i)) != child) return;
    removeChildAt(uint64_t(i), true);
}

void KyNodeClass::deleteNode(KyNodeClass *node, uint32_t deleteFlags)
{
    if (!node || !node->parent) return;
    // The count includes the tag name: more than 2 means at least two real attributes, and an
    // element with one is still deleted.
    if ((deleteFlags & DELETE_KEEP_ATTRIBUTED) && node->type == KYNODE_ELEMENT && node->getAttributeCount() > 2) return;
    node->parent->deleteChildNode(node);
}

void KyNodeClass::deleteChildNodesWithTagName(const char16_t *tagName)
{
    if (!children || !tagName) return;
    // Runs backwards, because a removal shifts the children behind it and a forward loop would
    // skip the next one.
    for (uint64_t i = children->size(); i-- > 0;) {
        KyNodeClass *c = children->at(i);
        if (c && c->isTagName(tagName, true)) removeChildAt(i, true);
    }
}

KyNodeClass *KyNodeClass::closeTag_TakesLoc(const StrStore &tagName, SpecificLocation *location, uint32_t closeFlags)
{
    // Climbs from this node to the nearest element with that name, ignoring case, and marks it.
    // Elements passed on the way are not marked.
    for (KyNodeClass *n = this; n; n = n->parent) {
        if (n->type == KYNODE_ELEMENT && n->isTagName(tagName.c_str(), false)) {
            if (closeFlags & CLOSE_MARK_CLOSED) n->flags |= FLAG_CLOSED;
            if (closeFlags & CLOSE_MARK_CLOSED2) n->flags |= FLAG_CLOSED2;
            Q_ASSERT(n->content.tag()); // an element always holds its record
            // The element now owns the location. A null location clears the one recorded before.
            n->content.tag()->closeTagLocation.reset(location);
            return n;
        }
    }
    // The location was handed over even though no element matched, so it is freed here.
    std::unique_ptr<SpecificLocation> unused(location);
    return nullptr;
}

void KyNodeClass::addNodeError(int number, const char16_t *text)
{
    // The record is made with the first error, so a null error means that none was recorded.
    if (!error) error = std::make_unique<ErrorStore2>();
    error->add(number, text);
}

void KyNodeClass::addNodeError(int number, const KyStuff::StringBase &text)
{
    const StrStore copy(text);
    addNodeError(number, copy.c_str());
}

void KyNodeClass::appendNodeError(const ErrorStore2 *other)
{
    // Returning before the record is made keeps a node free of one when its child had no errors.
    if (!other || !other->isError()) return;
    if (!error) error = std::make_unique<ErrorStore2>();
    *error << *other;
}

void KyNodeClass::setFileStoreContents(const char16_t *text)
{
    setNodeTypeAux(KYNODE_LINES);
    content.makeLines()->addLine_DeletesPointer(std::make_unique<StrStore>(text ? text : u""),
                                                FileStore::AddUnfinishedUnlessLf);
}

void KyNodeClass::setTextContent(const StrStoreEx *text, uint32_t textFlags)
{
    // Replaces the content, while the flags below are added to those the node already has.
    setNodeTypeAux(KYNODE_TEXT);
    if (text)
        content.makeText(*text);
    else
        content.makeText();
    if (textFlags & TEXT_COMMENT) {
        flags |= FLAG_COMMENT;
        if (textFlags & TEXT_COMMENT_ANGLES) flags |= FLAG_COMMENT_ANGLES;
        const char16_t *t = content.text()->c_str();
        // A comment whose text begins with "!--#" counts as a directive even without the caller's
        // flag. The tests stop at the first mismatch, so a shorter text is not read past its
        // terminator.
        if ((t[0] == u'!' && t[1] == u'-' && t[2] == u'-' && t[3] == u'#') || (textFlags & TEXT_DIRECTIVE))
            flags |= FLAG_DIRECTIVE;
    }
    if (textFlags & TEXT_CALLER_MARK) flags |= FLAG_CALLER_MARK;
    if (textFlags & TEXT_CDATA) {
        flags |= FLAG_CDATA;
        if (textFlags & TEXT_CDATA_ANGLES) flags |= FLAG_CDATA_ANGLES;
    }
}

void KyNodeClass::shrink_to_fit()
{
    for (uint64_t i = 0; i < getChildCount(); ++i)
        if (KyNodeClass *c = getChild(i)) c->shrink_to_fit();
    if (error && error->text) error->text->shrink_to_fit2();
    if (type == KYNODE_TEXT && content.text()) content.text()->shrink_to_fit();
    if (type == KYNODE_LINES && content.lines()) content.lines()->shrink_to_fit();
    if (type == KYNODE_ELEMENT) {
        for (uint64_t i = 0; i < content.tag()->attributes->size(); ++i) {
            KyNodeAttributeStore2 *a = content.tag()->attributes->at(i);
            if (!a) continue;
            a->name.shrink_to_fit2();
            if (a->decodedValue) a->decodedValue->shrink_to_fit2();
            if (a->rawValue) a->rawValue->shrink_to_fit();
        }
    }
}

// ---- reading ------------------------------------------------------------------------------

int KyNodeClass::loadNodeTree(const char16_t *path, uint32_t parseFlags)
{
    FileStore fs;
    if (fs.loadFileEx(path, "rb", -1, FileStore::LoadDetectDeclarations) != FileStore::LoadOk) {
        // The loader's own error is preferred, and a general message is recorded when it left
        // none.
        if (fs.error)
            appendNodeError(fs.error.get());
        else
            addNodeError(ErrorStore2::TextOnlyNumber, u"KyNodeClass::loadNodeTree(): the file could not be loaded");
        return RESULT_CANNOT_LOAD;
    }
    // A file is read from its first line, past a declaration. The overload that takes a FileStore
    // leaves that choice to its caller's flags.
    return parseNode(fs, parseFlags | PARSE_SKIP_DECLARATION, 0);
}

int KyNodeClass::loadNodeTree(FileStore &fs, uint32_t parseFlags) { return parseNode(fs, parseFlags, 0); }

int KyNodeClass::loadNodeTreeAsChildren(FileStore &fs, uint32_t parseFlags) { return parseChildren(fs, parseFlags, 0); }

namespace {
// The taker of the streaming read running on this thread, if any.
struct StreamingTake {
    // The depth of the element whose children are taken, with the first node parsed at 0: a value
    // of 0 hands over the children of the top element.
    int depth;
    const KyNodeClass::ChildTaker *take;
    const KyNodeClass::QuickTaker *quick;
};
// Points at a record on the stack of loadNodeTreeStreaming(), so it is valid only while that call
// runs. Being per thread, it keeps reads on different threads apart.
thread_local const StreamingTake *t_streaming = nullptr;

// Moves the cursor over white space, across lines, to the '<' after it, as
// dropping the text between taken elements would; false, the cursor
// untouched, when other text comes first or the input ends.
bool skipSpaceToTag(FileStore &fs)
{
    // Columns count from 1 and t from 0. A column below 1 means the start of the line.
    size_t i = fs.currentLocation.column < 1 ? 0 : size_t(fs.currentLocation.column - 1);
    // Lines after the first are searched from their first character, hence i = 0 in the step.
    for (int64_t li = fs.currentLocation.line - 1; li >= 0 && uint64_t(li) < fs.size(); ++li, i = 0) {
        const StrStore *line = fs.at(uint64_t(li));
        if (!line) return false;
        const char16_t *t = line->c_str();
        const size_t n = line->length();
        while (i < n && kycrt::iswspace(t[i]))
            ++i;
        // A line of nothing but white space ends with i at n and the search goes on to the next.
        // The cursor is written only when the '<' is found.
        if (i < n) {
            if (t[i] != u'<') return false;
            fs.currentLocation.line = li + 1;
            fs.currentLocation.column = int64_t(i) + 1;
            return true;
        }
    }
    return false;
}
} // namespace

namespace {
// The scanner's tests with the common ASCII answers first; lists of millions
// of elements feel the calls.  A byte beyond ASCII is no name or space
// character, and no name begins with it.
bool nameChar(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           StrStore::isXML_NameChar(c);
}
bool nameChar(char c) { return static_cast<unsigned char>(c) < 0x80 && nameChar(char16_t(c)); }
// The space and the rest of printable ASCII are answered here; control characters and those from
// 0x80 up go to iswspace().
bool spaceChar(char16_t c) { return c == u' ' || (c > u' ' && c < 0x80 ? false : kycrt::iswspace(c)); }
bool spaceChar(char c) { return static_cast<unsigned char>(c) < 0x80 && spaceChar(char16_t(c)); }
bool beyondAscii(char16_t) { return false; }
// A single UTF-8 byte cannot say which character it belongs to, so the byte scanner gives up
// there. The char16_t form has the whole unit, and nameChar() judges it.
bool beyondAscii(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// Reads one tag without building nodes. The spans in out point into t and are valid as long as
// that text is. False means that the parser has to read the tag, not that it is wrong, and out may
// then be partly filled.
template <class Char>
bool scanSimple(const Char *t, size_t n, size_t i, KyNodeClass::BasicSimpleElement<Char> &out, bool startTag)
{
    // The tokens as getToken makes them: a name is its first character and
    // the name characters after it.  Comments, CDATA, end tags and anything
    // spread over lines are left to the parser.
    const auto name = [&](KyNodeClass::BasicSpan<Char> &s) {
        // The first character is taken without a test; the callers have looked at it before.
        s.text = t + i;
        for (++i; i < n && nameChar(t[i]);)
            ++i;
        s.length = size_t(t + i - s.text);
    };
    const auto skipSpace = [&] {
        while (i < n && spaceChar(t[i]))
            ++i;
        return i < n;
    };
    // A name character must follow the '<' directly, which sends "</a>", "<!--" and "< a>" to the
    // parser.
    if (i + 1 >= n || t[i] != '<' || !nameChar(t[i + 1])) return false;
    ++i;
    name(out.tag);
    out.count = 0;
    out.isStartTag = false;
    for (;;) {
        if (!skipSpace()) return false;
        const Char c = t[i];
        if (c == '/') {
            ++i;
            if (!skipSpace() || t[i] != '>') return false;
            // The column just after the '>', counted from 1: in "<a x="1"/>" the '>' is at index
            // 9, so this is 11.
            out.endColumn = int64_t(i) + 2;
            return true;
        }
        // A tag that opens an element is accepted only on request, since its children are not read
        // here.
        if (c == '>' && startTag) {
            out.isStartTag = true;
            out.endColumn = int64_t(i) + 2;
            return true;
        }
        // None of these can begin an attribute name here. A tag with more attributes than out has
        // room for is refused as well.
        if (c == '>' || c == '<' || c == '=' || c == '"' || c == '\'' || beyondAscii(c) ||
            out.count == KyNodeClass::BasicSimpleElement<Char>::MaxAttributes)
            return false;
        name(out.names[out.count]);
        if (!skipSpace() || t[i] != '=') return false;
        ++i;
        if (!skipSpace() || (t[i] != '"' && t[i] != '\'')) return false;
        const Char quote = t[i];
        // The value runs to the same kind of quote and may be empty or hold a '>'. Its references
        // stay undecoded.
        const size_t from = ++i;
        while (i < n && t[i] != quote)
            ++i;
        if (i >= n) return false;
        out.values[out.count++] = KyNodeClass::BasicSpan<Char>{t + from, i - from};
        ++i;
    }
}
} // namespace

bool KyNodeClass::scanSimpleElement(const FileStore &fs, SimpleElement &out)
{
    // Looks at the cursor's line without moving the cursor; after a success the caller can go on
    // from out.endColumn.
    const int64_t li = fs.currentLocation.line - 1;
    if (li < 0 || uint64_t(li) >= fs.size() || !fs.at(uint64_t(li))) return false;
    const StrStore &line = *fs.at(uint64_t(li));
    return scanSimpleElement(line.c_str(), line.length(),
                             fs.currentLocation.column < 1 ? 0 : size_t(fs.currentLocation.column - 1), out);
}

bool KyNodeClass::scanSimpleElement(const char16_t *t, size_t n, size_t i, SimpleElement &out, bool startTag)
{
    return scanSimple(t, n, i, out, startTag);
}

bool KyNodeClass::scanSimpleElement(const char *t, size_t n, size_t i, BasicSimpleElement<char> &out, bool startTag)
{
    return scanSimple(t, n, i, out, startTag);
}

int KyNodeClass::loadNodeTreeStreaming(FileStore &fs, uint32_t parseFlags, int takeDepth, const ChildTaker &take,
                                       const QuickTaker &quick)
{
    // An empty quick taker is stored as null, so the child loop needs only a pointer test.
    const StreamingTake streaming{takeDepth, &take, quick ? &quick : nullptr};
    const StreamingTake *outer = t_streaming;
    t_streaming = &streaming;
    const int r = parseNode(fs, parseFlags, 0);
    // The earlier record comes back, so a taker may run a streaming read of its own without
    // disturbing this one.
    t_streaming = outer;
    return r;
}

int KyNodeClass::parseChildren(FileStore &fs, uint32_t f, int depth)
{
    // With this flag left in, each child would come straight back to this method instead of
    // reading a node.
    f &= ~PARSE_AS_CHILDREN;
    int r = 0;
    KyNodeClass *last = nullptr;
    for (;;) {
        // Unlike in parseElementChildren(), the child is linked before it is read, so its parent
        // is known during the read.
        last = new KyNodeClass();
        appendChild(last);
        r = last->parseNode(fs, f, depth + 1);
        // A declaration can stand only before the first node, and skipping it again would send the
        // cursor back to the start.
        f &= ~PARSE_SKIP_DECLARATION;
        if (r != 0) break;
        if (last->type == KYNODE_EMPTY) {
            deleteChildNode(last);
            last = nullptr;
        }
    }
    // An end tag (1) has nothing to close at this level and counts as a failure. The end of the
    // input (2) is the normal finish and is returned as such.
    if (r < 0 || r == 1) {
        appendNodeError(last->error.get());
        addNodeError(ErrorChildrenFailed, u"loadNodeTreeAsChildren(): error loading child");
    }
    // The last child goes unless it holds a node. Its errors were copied above, before it is
    // freed.
    if (r < 0 || r == 1 || r == 2 || last->type == KYNODE_EMPTY) deleteChildNode(last);
    return r;
}

namespace {

bool isToken(const StrStore &token, char16_t c) { return token.length() == 1 && token.c_str()[0] == c; }

std::u16string lineText(const FileStore &fs) { return decimal(fs.currentLocation.line); }

} // namespace

// Reads one node at the cursor: a comment, a CDATA section, an element with
// its subtree, or text.  Results: 0 a node (KYNODE_EMPTY when there was
// nothing to keep), 1 at an end tag, 2 at the end of the input, negative on
// failure with the node's error record filled.
int KyNodeClass::parseNode(FileStore &fs, uint32_t f, int depth)
{
    if (f & PARSE_AS_CHILDREN) return parseChildren(fs, f, depth);
    error.reset();
    // Children are read by recursion, so the depth is limited to protect the stack from deeply
    // nested input.
    if (depth > MaxDepth) {
        StrStore msg(u"KyNodeClass::loadNodeTree(): elements nested deeper than ");
        msg << decimal(MaxDepth).c_str() << u" levels near/on line " << decimal(fs.currentLocation.line).c_str();
        addNodeError(ErrorTooDeep, msg.c_str());
        return RESULT_TOO_DEEP;
    }
    if (f & PARSE_SKIP_DECLARATION) {
        f &= ~PARSE_SKIP_DECLARATION;
        if (!skipDeclaration(fs)) return -4;
    }
    if (fs.isAtEndOfFile()) return 2;
    // Comments and CDATA sections also begin with '<', so they are tested before the element
    // branch. The opening marker is passed only when it matches.
    if (fs.isNextCurrentString(u"<!--", FileStore::CursorMovePast)) {
        flags |= FLAG_COMMENT;
        return parseMarkedText(fs, u"-->", ErrorUnterminatedComment,
                               u"KyNodeClass::loadNodeTree(): missing '-->' after '<!--'", -8);
    }
    if (fs.isNextCurrentString(u"<![CDATA[", FileStore::CursorMovePast)) {
        flags |= FLAG_CDATA;
        return parseMarkedText(fs, u"]]>", ErrorUnterminatedCData,
                               u"KyNodeClass::loadNodeTree(): missing ']]>' after '<![CDATA['", -9);
    }
    if (fs.getCurrentChar() == u'<') {
        // An end tag belongs to the element above, so the cursor stays on its '<' for
        // parseEndTag() to read. White space before the '/' is allowed.
        if (fs.getNextChar(FileStore::CursorSkipSpace) == u'/') return 1;
        return parseElement(fs, f, depth);
    }
    parseText(fs, f);
    return 0;
}

// Starts the input afresh and passes over an XML declaration; false when the
// declaration does not end on its line.
bool KyNodeClass::skipDeclaration(FileStore &fs)
{
    fs.currentLocation = SpecificLocation(1, -1, -1);
    fs.parseToNonWhitespace();
    // Input without a declaration is fine; just the white space before its first character has
    // been passed over.
    if (!fs.isNextCurrentString(u"<?xml", 0)) return true;
    if (!fs.isStringOnLine(u"?>", FileStore::ScanOn)) return false;
    StrStoreEx skipped;
    fs.getStringToString(skipped, u"?>", FileStore::ScanOn);
    fs.parseToNonWhitespace();
    return true;
}

// The body of a comment or CDATA section (its opening already read) up to the
// end marker: one text when the marker is on the same line, else lines.
int KyNodeClass::parseMarkedText(FileStore &fs, const char16_t *endMarker, int errorNumber, const char16_t *errorText,
                                 int failure)
{
    if (fs.isStringOnLine(endMarker, FileStore::ScanOn)) {
        setNodeTypeAux(KYNODE_TEXT);
        fs.getStringToString(*content.makeText(), endMarker, FileStore::ScanOn);
        return 0;
    }
    // The node keeps this type when the end marker is missing; the negative result tells the
    // caller that it is incomplete.
    setNodeTypeAux(KYNODE_LINES);
    if (fs.getFileStoreToString(content.makeLines(), endMarker, FileStore::ScanOn) != 0) {
        addNodeError(errorNumber, errorText);
        return failure;
    }
    return 0;
}

// An element: its start tag, then its children up to the end tag, then the
// end tag.  The cursor is at the '<'.
int KyNodeClass::parseElement(FileStore &fs, uint32_t f, int depth)
{
    StrStore tagName;
    bool selfClosing = false;
    const int r = parseStartTag(fs, tagName, selfClosing);
    // A self-closing element is complete here and has no children or end tag to read.
    if (r != 0 || selfClosing) return r;
    std::unique_ptr<KyNodeClass> endChild;
    const int childResult = parseElementChildren(fs, f, depth, tagName, endChild);
    if (childResult != 0) return childResult;
    Q_ASSERT(endChild);
    // The node that met the end tag is not kept, so whatever it recorded is moved up first.
    appendNodeError(endChild->error.get());
    endChild.reset();
    parseEndTag(fs, tagName);
    // An element read to its end still returns a failure when anything below it recorded an error;
    // the errors have been passed up level by level.
    return error && error->isError() ? -3 : 0;
}

// The tag name and the attributes up to '>' or "/>".
int KyNodeClass::parseStartTag(FileStore &fs, StrStore &tagName, bool &selfClosing)
{
    StrStore token;
    // The first token is the '<' and is thrown away; the second is the name.
    fs.getToken(token, 0);
    fs.getToken(token, 1);
    // Names and values are copied at their size: the token keeps its buffer
    // for the next read, so a token costs no growing allocations.
    auto tagRecord = std::make_unique<KyNodeAttributeStore2>(StrStore(&token, StrStore::EXACT_SIZE));
    tagRecord->attributeFlags = 1;
    addAttribute(tagRecord.release());
    // Kept apart for the messages and for the check of the end tag. It is empty when the name
    // token was, because addAttribute() refuses such a record.
    tagName = tagNameString() ? *tagNameString() : StrStore();

    for (;;) {
        fs.getToken(token, 1);
        if (isToken(token, u'>')) return 0;
        if (isToken(token, u'/')) {
            fs.getToken(token, 1);
            // A '/' without its '>' is recorded, but the element still counts as self-closing and
            // the read goes on.
            if (!isToken(token, u'>')) {
                StrStore msg(u"KyNodeClass::loadNodeTree(): missing '>' after '/' near/on line ");
                msg << lineText(fs).c_str();
                addNodeError(ErrorSlashWithoutGreater, msg.c_str());
            }
            selfClosing = true;
            return 0;
        }
        // The name is copied before the token is reused for the '=' and the value.
        StrStore attrName(&token, StrStore::EXACT_SIZE);
        fs.getToken(token, 0);
        if (!isToken(token, u'=')) {
            StrStore msg(u"KyNodeClass::loadNodeTree(): missing '=' for attribute \"");
            msg << attrName << u"\" for tag \"" << tagName << u"\" near/on line " << lineText(fs).c_str();
            addNodeError(ErrorAttributeNoValue, msg.c_str());
            return -7;
        }
        fs.getToken(token, 0);
        // A tag with an empty name did not become an element; its attributes are read past and not
        // stored.
        if (type == KYNODE_ELEMENT) {
            auto *a = new KyNodeAttributeStore2(std::move(attrName));
            a->rawValue = std::make_unique<StrStoreEx>();
            static_cast<StrStore &>(*a->rawValue) = StrStore(&token, StrStore::EXACT_SIZE);
            addAttribute(a);
        }
    }
}

// The children of an element up to its end tag; endChild receives the node
// that met the end tag.
int KyNodeClass::parseElementChildren(FileStore &fs, uint32_t f, int depth, const StrStore &tagName,
                                      std::unique_ptr<KyNodeClass> &endChild)
{
    // Text between the elements a streaming read takes belongs to none of them.
    const bool taking = t_streaming && depth == t_streaming->depth;
    std::unique_ptr<KyNodeClass> child;
    for (;;) {
        // A node that held nothing (dropped text between elements) serves the next read.
        if (taking && t_streaming->quick && skipSpaceToTag(fs)) {
            // Called with the cursor on a '<'. A taker that answers Taken must have moved the
            // cursor past what it took, or the same tag would be offered again.
            const Quick q = (*t_streaming->quick)(*this, fs);
            if (q == Quick::Stop) return RESULT_STOPPED;
            if (q == Quick::Taken) continue;
        }
        if (child)
            child->reset_ForConstructor();
        else
            child = std::make_unique<KyNodeClass>();
        // Text is dropped only when the cursor stands on text directly between the taken elements.
        // An element is read without the flag and keeps its own text.
        const int r = child->parseNode(fs, taking && fs.getCurrentChar() != u'<' ? f | PARSE_DROP_TEXT : f, depth + 1);
        if (r >= 0 && child->type == KYNODE_EMPTY) continue;
        // The input ended while this element was open. That is an error here, while in
        // parseChildren() it is the normal finish.
        if (r == 2) {
            appendNodeError(child->error.get());
            StrStore msg(u"KyNodeClass::loadNodeTree(): ran into end of file before end tag for \"");
            msg << tagName << u"\".";
            addNodeError(ErrorEndOfFileInElement, msg.c_str());
            return -6;
        }
        // The child that met the end tag goes to parseElement(), which still needs its errors.
        if (r == 1) {
            endChild = std::move(child);
            return 0;
        }
        // A child that completed with an error (a '/' without '>') passes it
        // up, so the document does not read as sound.
        appendNodeError(child->error.get());
        if (r >= 0 && taking && child->isElement) {
            // The taker gets the finished child before it has a parent. It may move the pointer
            // out, and nothing is appended then; if it leaves the child, the child joins the tree
            // below. False ends the whole read.
            if (!(*t_streaming->take)(*this, child)) return RESULT_STOPPED;
            if (!child) continue;
        }
        if (r >= 0) {
            appendChild(child.release());
            continue;
        }
        // A child that failed is kept when it has children of its own, so the part that was read
        // stays in the tree.
        if (child->getChildCount()) appendChild(child.release());
        // These two results go up unchanged and without a further message, so the caller of the
        // read can tell them from a syntax failure, which becomes -2.
        if (r == RESULT_TOO_DEEP || r == RESULT_STOPPED) return r;
        addNodeError(ErrorChildFailed, u"KyNodeClass::loadNodeTree(): failed for a child node");
        return -2;
    }
}

// "</name>" for the element; a mismatch is recorded, not fatal.
void KyNodeClass::parseEndTag(FileStore &fs, const StrStore &tagName)
{
    StrStore token;
    // Takes the end tag as four tokens: '<', '/', the name and '>'. The first one that does not
    // fit is recorded, and the rest are left unread.
    fs.getToken(token, 0);
    if (!isToken(token, u'<')) {
        addNodeError(ErrorEndTagNoLess, u"KyNodeClass::loadNodeTree(): '<' for end tag not found where expected");
        return;
    }
    fs.getToken(token, 0);
    if (!isToken(token, u'/')) {
        addNodeError(ErrorEndTagNoSlash, u"KyNodeClass::loadNodeTree(): '/' for end tag not found where expected");
        return;
    }
    fs.getToken(token, 1);
    // The name must agree in case with the start tag, so "<a></A>" is recorded as misplaced.
    if (!(token.length() == tagName.length() && kycrt::wcscmp(token.c_str(), tagName.c_str()) == 0)) {
        StrStore msg(u"KyNodeClass::loadNodeTree(): found misplaced end tag for \"");
        msg << token << u"\" near/on line " << lineText(fs).c_str() << u" - end tag for \"" << tagName
            << u"\" should come first";
        addNodeError(ErrorEndTagMisplaced, msg.c_str());
        return;
    }
    fs.getToken(token, 0);
    if (!isToken(token, u'>'))
        addNodeError(ErrorEndTagNoGreater, u"KyNodeClass::loadNodeTree(): '>' for end tag not found where expected");
}

// Text up to the next '<': one text with its references decoded when the '<'
// is on the same line, else lines; dropped under parse flag 4.
void KyNodeClass::parseText(FileStore &fs, uint32_t f)
{
    if (fs.isCharOnLine(u'<', FileStore::ScanOn)) {
        if (f & PARSE_DROP_TEXT) {
            // With no place to put the text, the call just moves the cursor to the '<'.
            fs.getStringToChar(nullptr, u'<', FileStore::ScanOn);
        } else {
            setNodeTypeAux(KYNODE_TEXT);
            StrStoreEx *text = content.makeText();
            fs.getStringToChar(text, u'<', FileStore::ScanOn);
            // The location map goes before the decoding, which changes the length of the text:
            // "&amp;" becomes one character.
            delete text->locationMap;
            text->locationMap = nullptr;
            // Every reference decoded, named and numeric (no count asked for).
            text->replaceCharacterReferences(0);
        }
    } else {
        if (f & PARSE_DROP_TEXT) {
            fs.getFileStoreToChar(nullptr, u'<', FileStore::ScanOn);
        } else {
            setNodeTypeAux(KYNODE_LINES);
            fs.getFileStoreToChar(content.makeLines(), u'<', FileStore::ScanOn | FileStore::AddDecodeReferences);
        }
        // Text that runs to the end of the input consumes all of it.
        if (fs.getCurrentChar() != u'<') moveCursorToEnd(fs);
    }
    // Marks the node as holding nothing, so the child loops reuse or delete it.
    if (f & PARSE_DROP_TEXT) setNodeTypeAux(KYNODE_EMPTY);
}

// ---- writing -------------------------------------------------------------------------------

const char16_t *KyNodeClass::getString(int which)
{
    if (which == 1) return u"<?xml version=\"1.0\"?>";
    if (which == 2) return u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    return nullptr;
}

void KyNodeClass::getIndent(KyNodeprintNodeTreeArgs &args)
{
    KyStuff::String &s = args.indent;
    // The indent carries its own line break. At depth 2 it is "\n| | " in the tree view and "\n"
    // with two spaces otherwise; a negative depth gives the break alone.
    s.setString(u"\n");
    if (args.depth < 0) return;
    if (args.flags & WRITE_TREE_VIEW) {
        for (int32_t i = 0; i < args.depth; ++i)
            s.append(u"| ", 2);
    } else {
        s.appendChars(u' ', args.depth);
    }
}

int KyNodeClass::getPrintString(StrStore &out, int mode, uint64_t attributeIndex, uint32_t printFlags) const
{
    out.reset();
    const KyNodeAttributeStore2 *a = nullptr;
    // Mode 1 takes the tag name and ignores the index. Mode 3 gives the escaped value of the
    // attribute at the index, and other modes give its name.
    if (mode == 1)
        a = type == KYNODE_ELEMENT ? content.tag()->tag : nullptr;
    else
        a = getAttributeAt(attributeIndex);
    if (!a) {
        // A missing attribute still prints an empty pair of quotes where quotes were asked for,
        // beside the -2.
        if (printFlags & PRINT_QUOTED) out << u"\"\"";
        return -2;
    }
    if (printFlags & PRINT_QUOTED) out << u'"';
    if (mode == 3) {
        const StrStore *v = a->getValue();
        if (v) appendEscapedAttribute(out, v->c_str(), v->length());
    } else {
        out << a->name;
    }
    if (printFlags & PRINT_QUOTED) out << u'"';
    return 0;
}

void KyNodeClass::printNode_StoreLoc(KyNodeprintNodeTreeArgs &args, uint32_t locFlags)
{
    if (!args.lineLocations || !args.output) return;
    const uint64_t line = args.output->getNextAddLineIndex();
    // The first location recorded for an output line stays; later nodes on the same line do not
    // replace it.
    if (args.lineLocations->at(line)) return;
    SpecificLocation loc;
    if (locFlags & LOC_CLOSE_TAG) {
        if (type == KYNODE_ELEMENT && content.tag()->closeTagLocation) loc = *content.tag()->closeTagLocation;
    } else {
        getLocation(loc);
    }
    // Nodes without a known position leave the slot free for a later one on the same line.
    if (loc.line >= 0) args.lineLocations->setPointerNew(new SpecificLocation(loc), line, true, 0);
}

// The start tag of an element: in the tree view without attributes, with
// " (i)" for an implied element and its source line, each where asked for.
void KyNodeClass::printStartTag(KyNodeprintNodeTreeArgs &args)
{
    FileStore *out = args.output;
    const bool treeView = args.flags & WRITE_TREE_VIEW;
    StrStore text(u"<");
    const StrStore *tagName = tagNameString();
    if (tagName) text << *tagName;
    if (!treeView) {
        const auto *attrs = content.tag()->attributes.get();
        // Slot 0 is the tag name, already written above.
        for (uint64_t i = 1; i < attrs->size(); ++i) {
            const KyNodeAttributeStore2 *a = attrs->at(i);
            if (!a) continue;
            text << u' ' << a->name;
            if (!(a->attributeFlags & KyNodeAttributeStore2::IS_TAG_NAME)) {
                StrStore value;
                getPrintString(value, 3, i, 0);
                text << u"=\"" << value << u'"';
            }
        }
    }
    // A childless element is written as "<br />" unless it was marked closed. printNodeTree() uses
    // the same condition to leave out the end tag, so the two tests must stay alike.
    if (getChildCount() == 0 && !(flags & (FLAG_CLOSED | FLAG_CLOSED2))) text << u" /";
    text << u'>';
    flags_t extra = treeView ? FileStore::AddJoinWithSpace : 0;
    bool storeLoc = false;
    if (treeView) {
        if (flags & FLAG_CALLER_BITS) {
            if (args.flags & WRITE_MARK_IMPLIED) text << u" (i)";
        } else if (content.tag()->tag && content.tag()->tag->location.line > 0) {
            storeLoc = true;
            if (args.flags & WRITE_LINE_NUMBERS)
                text << u" (" << decimal(content.tag()->tag->location.line).c_str() << u")";
        }
    }
    // The location is recorded for the line the start tag lands on.
    if (args.depth >= 0 && out->size() > 0) {
        if (args.depth == 0) {
            // Closes a last line that was left unfinished, so that the location goes to the line
            // the tag will stand on.
            if (storeLoc && out->state.size() > 2 && out->state[2] == 1) addPiece(out, u"", 0);
            if (storeLoc) printNode_StoreLoc(args, 0);
            addPiece(out, std::move(text), FileStore::AddCloseOpenLine | FileStore::AddUnfinished | extra);
        } else {
            // The indent begins with the line break. It is added first, so that the location
            // recorded next belongs to the new line.
            getIndent(args);
            addPiece(out, StrStore(args.indent), FileStore::AddUnfinished | extra);
            if (storeLoc) printNode_StoreLoc(args, 0);
            addPiece(out, std::move(text), FileStore::AddUnfinished | extra);
        }
    } else {
        if (storeLoc) printNode_StoreLoc(args, 0);
        addPiece(out, std::move(text), FileStore::AddUnfinished | extra);
    }
}

// A node of lines, one piece per line; a comment or CDATA section opens on the
// first line and closes on the last.
void KyNodeClass::printLines(FileStore *out, const char16_t *open, const char16_t *close)
{
    const bool comment = flags & FLAG_COMMENT;
    const bool cdata = flags & FLAG_CDATA;
    FileStore *lines = content.lines();
    const uint64_t n = lines ? lines->size() : 0;
    const bool unfinished = lines && lines->state.size() > 2 && lines->state[2] == 1;
    // An empty comment or CDATA section still needs its markers, so a comment gives "<!---->".
    // Plain text without lines gives nothing.
    if (n == 0) {
        if (comment || cdata) addPiece(out, (std::u16string(open) + close).c_str(), FileStore::AddUnfinished);
        return;
    }
    for (uint64_t i = 0; i < n; ++i) {
        const StrStore *line = lines->at(i);
        StrStore piece;
        if (i == 0) piece << open;
        const char16_t *p = line ? line->c_str() : u"";
        const size_t len = line ? line->length() : 0;
        // Comment bodies get their hyphens separated, CDATA and comments in bare angles go out as
        // they are, and plain text is escaped.
        if (comment && !(flags & FLAG_COMMENT_ANGLES))
            appendCommentBody(piece, p, len, i + 1 == n);
        else if (comment || cdata)
            piece.append(p, int64_t(len));
        else
            appendEscapedText(piece, p, len);
        if (i + 1 == n) piece << close;
        // The last piece ends its line only if the source text did, so that no line break is added
        // in front of the following tag.
        addPiece(out, std::move(piece), i + 1 == n && unfinished ? FileStore::AddUnfinished : 0);
    }
}

// A text node: escaped text, a comment or a CDATA section in one piece.
void KyNodeClass::printText(FileStore *out, const char16_t *open, const char16_t *close)
{
    StrStore piece;
    const StrStoreEx *t = content.text();
    const char16_t *p = t ? t->c_str() : u"";
    const size_t len = t ? t->length() : 0;
    if (flags & FLAG_COMMENT) {
        piece << open;
        // With this flag the stored text brings its own inner marks, as "!--#" does, so just the
        // angles are put around it and the hyphens stay untouched.
        if (flags & FLAG_COMMENT_ANGLES)
            piece.append(p, int64_t(len));
        else
            appendCommentBody(piece, p, len, true);
        piece << close;
    } else if (flags & FLAG_CDATA) {
        piece << ((flags & FLAG_CDATA_ANGLES) ? u"<" : u"<![CDATA[");
        piece.append(p, int64_t(len));
        piece << ((flags & FLAG_CDATA_ANGLES) ? u">" : u"]]>");
    } else {
        appendEscapedText(piece, p, len);
    }
    // An empty plain text adds no piece to the output.
    if (piece.isNotEmpty()) addPiece(out, std::move(piece), FileStore::AddUnfinished);
}

void KyNodeClass::printNode(KyNodeprintNodeTreeArgs &args)
{
    FileStore *out = args.output;
    if (!out) return;
    if (type == KYNODE_ELEMENT) {
        printStartTag(args);
        return;
    }
    // The tree view shows elements only.
    if (args.flags & WRITE_TREE_VIEW) return;
    const bool comment = flags & FLAG_COMMENT;
    const bool cdata = flags & FLAG_CDATA;
    const char16_t *open = comment ? ((flags & FLAG_COMMENT_ANGLES) ? u"<" : u"<!--") : cdata ? u"<![CDATA[" : u"";
    const char16_t *close = comment ? ((flags & FLAG_COMMENT_ANGLES) ? u">" : u"-->") : cdata ? u"]]>" : u"";
    if (type == KYNODE_LINES)
        printLines(out, open, close);
    else if (type == KYNODE_TEXT)
        printText(out, open, close);
}

void KyNodeClass::printNodeTree(KyNodeprintNodeTreeArgs &args)
{
    if (!args.output) return;
    // The declaration goes out once, before the first node. Its flag is cleared because the
    // children are printed with the same args, so the caller's args are changed too.
    if (args.flags & WRITE_UTF8_DECLARATION) {
        addPiece(args.output, getString(2), 0);
        args.flags &= ~WRITE_UTF8_DECLARATION;
    } else if ((args.flags & WRITE_DECLARATION) && args.declaration) {
        addPiece(args.output, StrStore(*args.declaration), 0);
        args.flags &= ~WRITE_DECLARATION;
    }
    printNode(args);
    // One args record serves the whole tree. The depth is remembered here, changed for the
    // children and put back before the end tag.
    const int32_t depth = args.depth;
    for (uint64_t i = 0; i < getChildCount(); ++i) {
        KyNodeClass *c = getChild(i);
        if (!c) continue;
        // A negative depth turns off the added line breaks, and the children hand it on, so
        // everything below this node is printed in line.
        if (flags & FLAG_NO_INDENT)
            args.depth = -1;
        else if (depth < 0)
            args.depth = depth;
        else
            args.depth = type == KYNODE_ELEMENT ? depth + 1 : depth;
        c->printNodeTree(args);
    }
    args.depth = depth;
    const StrStore *tagName = tagNameString();
    if (type != KYNODE_ELEMENT || !tagName || tagName->isEmpty()) return;
    // The start tag was already written as self-closing under this condition.
    if (getChildCount() == 0 && !(flags & (FLAG_CLOSED | FLAG_CLOSED2))) return;
    const bool treeView = args.flags & WRITE_TREE_VIEW;
    // Stays true when the children are all KYNODE_TEXT. The end tag then follows directly, as in
    // "<a>text</a>", without white space that would become part of the text.
    bool onlyOneStringText = true;
    for (uint64_t i = 0; i < getChildCount(); ++i) {
        const KyNodeClass *c = getChild(i);
        if (c && c->type != KYNODE_TEXT) onlyOneStringText = false;
    }
    if (depth >= 0 && !(flags & FLAG_NO_INDENT) && !onlyOneStringText) {
        if (args.flags & WRITE_SPACE_BEFORE_END_TAG) {
            addPiece(args.output, u" ", FileStore::AddUnfinished);
        } else if (depth == 0) {
            // At depth 0 an empty piece ends the current line, where deeper levels use the line
            // break inside their indent.
            addPiece(args.output, u"", 0);
        } else {
            getIndent(args);
            addPiece(args.output, StrStore(args.indent), FileStore::AddUnfinished);
        }
    }
    StrStore text(u"</");
    text << *tagName << u'>';
    if (treeView) {
        const SpecificLocation *closeLoc = content.tag()->closeTagLocation.get();
        // The closing line is shown for an end tag marked FLAG_CLOSED2 with a known position;
        // otherwise the end tag can be marked as implied.
        if ((flags & FLAG_CLOSED2) && closeLoc && closeLoc->line != 0) {
            printNode_StoreLoc(args, LOC_CLOSE_TAG);
            if (args.flags & WRITE_LINE_NUMBERS) text << u" (" << decimal(closeLoc->line).c_str() << u")";
        } else if (args.flags & WRITE_MARK_IMPLIED) {
            text << u" (i)";
        }
    }
    addPiece(args.output, std::move(text),
             treeView ? FileStore::AddJoinWithSpace | FileStore::AddUnfinished : FileStore::AddUnfinished);
}

void KyNodeClass::printNodeTree(FileStore *output, int32_t depth, uint32_t writeFlags)
{
    KyNodeprintNodeTreeArgs args;
    args.output = output;
    args.depth = depth;
    args.flags = writeFlags;
    printNodeTree(args);
}

int KyNodeClass::printNodeTreeCodePage(const char16_t *path, codepage_t cp, int mark, int32_t depth,
                                       uint32_t writeFlags)
{
    KyNodeprintNodeTreeArgs args;
    FileStore fs;
    args.output = &fs;
    args.depth = depth;
    args.flags = writeFlags;
    if (writeFlags & (WRITE_UTF8_DECLARATION | WRITE_DECLARATION)) {
        // Code page 65001 is UTF-8, and its declaration names the encoding; for the others only
        // the version is written. Either request is turned into the one flag that prints
        // args.declaration.
        args.declaration = std::make_unique<StrStore>(cp == 65001 ? getString(2) : getString(1));
        args.flags = (writeFlags & ~(WRITE_UTF8_DECLARATION | WRITE_DECLARATION)) | WRITE_DECLARATION;
    }
    printNodeTree(args);
    if (fs.writeFileEx(path, cp, mark, u"\r\n", 0) < 0) return RESULT_CANNOT_LOAD;
    return 0;
}

// ---- attribute getters ------------------------------------------------------------------

const StrStore *KyNodeClass::tagNameString() const
{
    // Null for anything but an element with a name. The result points into the node and lasts as
    // long as its first attribute record.
    if (type != KYNODE_ELEMENT || !content.tag()->tag) return nullptr;
    return &content.tag()->tag->name;
}

const char16_t *KyNodeClass::getTagName() const
{
    const StrStore *t = tagNameString();
    return t ? t->c_str() : nullptr;
}

uint64_t KyNodeClass::getAttributeCount() const
{
    // Includes the tag name in slot 0: an element with one real attribute gives 2, and loops over
    // the real ones start at 1.
    return type == KYNODE_ELEMENT ? content.tag()->attributes->size() : 0;
}

KyNodeAttributeStore2 *KyNodeClass::getAttributeAt(uint64_t i) const
{
    return type == KYNODE_ELEMENT ? content.tag()->attributes->at(i) : nullptr;
}

KyNodeAttributeStore2 *KyNodeClass::getAttributeCase(const char16_t *name, uint32_t getFlags) const
{
    if (!name || type != KYNODE_ELEMENT) return nullptr;
    // Without the flag the search begins at the tag name itself, which can then match.
    for (uint64_t i = (getFlags & ATTR_SKIP_TAG_NAME) ? 1 : 0; i < getAttributeCount(); ++i) {
        KyNodeAttributeStore2 *a = getAttributeAt(i);
        if (a && kycrt::wcscmp(a->name.c_str(), name) == 0) return a;
    }
    return nullptr;
}

KyNodeAttributeStore2 *KyNodeClass::getAttributeCase(const KyStuff::StringBase &name, uint32_t getFlags) const
{
    const StrStore n(name);
    return getAttributeCase(n.c_str(), getFlags);
}

KyNodeAttributeStore2 *KyNodeClass::getAttributeNoCase(const char16_t *name, uint32_t getFlags) const
{
    if (!name || type != KYNODE_ELEMENT) return nullptr;
    for (uint64_t i = (getFlags & ATTR_SKIP_TAG_NAME) ? 1 : 0; i < getAttributeCount(); ++i) {
        KyNodeAttributeStore2 *a = getAttributeAt(i);
        if (!a || !a->name.matchNoCase(name)) continue;
        // A blank value does not end the search; a later attribute with the same name may still
        // qualify.
        if ((getFlags & ATTR_NOT_EMPTY) && !a->isAttValueNotEmpty()) continue;
        return a;
    }
    return nullptr;
}

KyNodeAttributeStore2 *KyNodeClass::getAttributeNoCase(const KyStuff::StringBase &name, uint32_t getFlags) const
{
    const StrStore n(name);
    return getAttributeNoCase(n.c_str(), getFlags);
}

KyNodeAttributeStore2 *KyNodeClass::getAttributeWithLengthCase(const char16_t *name, size_t length,
                                                               uint32_t getFlags) const
{
    if (!name || !*name) return nullptr;
    for (uint64_t i = (getFlags & ATTR_SKIP_TAG_NAME) ? 1 : 0; i < getAttributeCount(); ++i) {
        KyNodeAttributeStore2 *a = getAttributeAt(i);
        // The length is a quick first test, and the names are then compared up to their
        // terminators. So name has to be terminated, and length has to be its full length.
        if (a && a->name.length() == length && kycrt::wcscmp(a->name.c_str(), name) == 0) return a;
    }
    return nullptr;
}

KyNodeAttributeStore2 *KyNodeClass::getAttributeWithLengthNoCase(const char16_t *name, size_t length,
                                                                 uint32_t getFlags) const
{
    if (!name || !*name) return nullptr;
    for (uint64_t i = (getFlags & ATTR_SKIP_TAG_NAME) ? 1 : 0; i < getAttributeCount(); ++i) {
        KyNodeAttributeStore2 *a = getAttributeAt(i);
        if (a && a->name.length() == length && kycrt::_wcsicmp(a->name.c_str(), name) == 0) return a;
    }
    return nullptr;
}

KyNodeAttributeStore2 *KyNodeClass::getAttributeOldTech(const char16_t *name, uint32_t getFlags) const
{
    if (!name) return nullptr;
    for (uint64_t i = (getFlags & ATTR_SKIP_TAG_NAME) ? 1 : 0; i < getAttributeCount(); ++i) {
        KyNodeAttributeStore2 *a = getAttributeAt(i);
        if (!a) continue;
        const int c = (getFlags & ATTR_NO_CASE) ? kycrt::_wcsicmp(a->name.c_str(), name)
                                                : kycrt::wcscmp(a->name.c_str(), name);
        if (c == 0) return a;
    }
    return nullptr;
}

KyNodeAttributeStore2 *KyNodeClass::getAttribute(const KyNodeAttributeStore2 &like) const
{
    for (uint64_t i = 1; i < getAttributeCount(); ++i) {
        KyNodeAttributeStore2 *a = getAttributeAt(i);
        // Both the name and the decoded value have to agree.
        if (a && *a == like) return a;
    }
    return nullptr;
}

bool KyNodeClass::getAttributeIndex_NoCase(uint64_t &out, const char16_t *name, size_t length) const
{
    if (!name) return false;
    // Length 0 asks for the name to be measured. With a given length just that many characters are
    // compared, so the name need not end there.
    if (length == 0) length = kycrt::wcslen(name);
    for (uint64_t i = 1; i < getAttributeCount(); ++i) {
        const KyNodeAttributeStore2 *a = getAttributeAt(i);
        if (a && a->name.length() == length && kycrt::_wcsnicmp(a->name.c_str(), name, length) == 0) {
            out = i;
            return true;
        }
    }
    return false;
}

bool KyNodeClass::getAttributeIndex_NoCase(uint64_t &out, const KyStuff::StringBase &name) const
{
    // An empty name has to stop here, since its length 0 would mean "measure it" in the other
    // overload.
    if (name.isEmpty()) return false;
    return getAttributeIndex_NoCase(out, name.c_str(), name.length());
}

uint32_t KyNodeClass::getAttributeFlags(uint64_t i) const
{
    const KyNodeAttributeStore2 *a = getAttributeAt(i);
    return a ? a->attributeFlags : 0;
}

const StrStore *KyNodeClass::getAttributeValueString2(const char16_t *name, uint32_t getFlags) const
{
    const KyNodeAttributeStore2 *a = (getFlags & ATTR_NO_CASE) ? getAttributeNoCase(name, getFlags & ATTR_SKIP_TAG_NAME)
                                                               : getAttributeCase(name, getFlags & ATTR_SKIP_TAG_NAME);
    if (!a) return nullptr;
    const StrStore *v = a->getValue();
    if (!v) return nullptr;
    if ((getFlags & ATTR_CHECKED) && !(v->isNotEmpty() && StrStore::containsCheck(v->c_str(), 2))) return nullptr;
    return v;
}

const char16_t *KyNodeClass::getAttributeValueStringOldTech(const char16_t *name, uint32_t getFlags) const
{
    const StrStore *v = getAttributeValueString2(name, getFlags);
    return v ? v->c_str() : nullptr;
}

const StrStore *KyNodeClass::getAttributeValueStringWithLengthCase(const char16_t *name, size_t length) const
{
    const KyNodeAttributeStore2 *a = getAttributeWithLengthCase(name, length, ATTR_SKIP_TAG_NAME);
    return a ? a->getValue() : nullptr;
}

const StrStore *KyNodeClass::getAttributeValueStringWithLengthNoCase(const char16_t *name, size_t length) const
{
    const KyNodeAttributeStore2 *a = getAttributeWithLengthNoCase(name, length, ATTR_SKIP_TAG_NAME);
    return a ? a->getValue() : nullptr;
}

int32_t KyNodeClass::getAttributeValueInt(const char16_t *name, uint32_t getFlags) const
{
    const char16_t *v = getAttributeValueStringOldTech(name, getFlags);
    // A missing attribute gives -1, just as the value "-1" does, while text that does not begin
    // with a number reads as 0.
    if (!v) return -1;
    return int32_t(kycrt::wcstol(v, nullptr, 10));
}

bool KyNodeClass::hasAttValueWithStringNoCase(uint64_t &out, const char16_t *text) const
{
    if (!text) return false;
    for (uint64_t i = 1; i < getAttributeCount(); ++i) {
        const KyNodeAttributeStore2 *a = getAttributeAt(i);
        const StrStore *v = a ? a->getValue() : nullptr;
        // The text may stand anywhere in the decoded value, in any case; the first attribute that
        // holds it gives the index.
        if (v && KyStuff::getStringStartIndexNoCase(v->c_str(), text) >= 0) {
            out = i;
            return true;
        }
    }
    return false;
}

// ---- children and relatives ---------------------------------------------------------------

uint64_t KyNodeClass::getChildCount() const { return children ? children->size() : 0; }

KyNodeClass *KyNodeClass::getChild(uint64_t i) const { return children ? children->at(i) : nullptr; }

bool KyNodeClass::isTagName(const char16_t *name, bool withCase) const
{
    const StrStore *t = tagNameString();
    return t && nameEquals(*t, name, withCase);
}

KyNodeClass *KyNodeClass::getFirstChildNodeWithTagName(const char16_t *name, bool withCase) const
{
    for (uint64_t i = 0; i < getChildCount(); ++i) {
        KyNodeClass *c = getChild(i);
        if (c && c->isTagName(name, withCase)) return c;
    }
    return nullptr;
}

// The HTML checks ask about HTML white space, in one-string texts and in
// line stores alike.
bool KyNodeClass::hasText_NonWhitespace() const
{
    if (type == KYNODE_TEXT) {
        if (!content.text()) return false;
        const char16_t *p = content.text()->c_str();
        for (size_t i = 0; i < content.text()->length(); ++i)
            if (!isSpace_HTML5(p[i])) return true;
        return false;
    }
    if (type == KYNODE_LINES) return content.lines() && content.lines()->containsNonWhitespace_HTML5();
    return false;
}

bool KyNodeClass::isText_OnlyWhitespace() const
{
    // An empty text counts as white space, while an element or an empty node does not.
    return (type == KYNODE_TEXT || type == KYNODE_LINES) && !hasText_NonWhitespace();
}

bool KyNodeClass::hasTextOrTag_NonWhitespace() const { return type == KYNODE_ELEMENT || hasText_NonWhitespace(); }

bool KyNodeClass::isText_StartsWithNewLine() const
{
    if (type == KYNODE_TEXT) {
        // An empty text has just its terminator here and gives false.
        const char16_t c = content.text() ? content.text()->c_str()[0] : 0;
        return c == u'\n' || c == u'\r';
    }
    if (type == KYNODE_LINES && content.lines() && content.lines()->size() > 0) {
        // An empty first line is a line break at the start, unless it is the
        // only line and was left unfinished (an empty text).
        const FileStore &fs = *content.lines();
        const StrStore *first = fs.at(0);
        if (first && first->isNotEmpty()) return false;
        const bool unfinished = fs.state.size() > 2 && fs.state[2] == 1;
        return fs.size() > 1 || !unfinished;
    }
    return false;
}

bool KyNodeClass::hasText_StartsWithNewline() const
{
    const KyNodeClass *first = getChild(0);
    return first && first->isText_StartsWithNewLine();
}

bool KyNodeClass::evaluatesToText(uint32_t testFlags) const
{
    // The first and the last line are enough for these tests; for a one-string text both are the
    // same string.
    const StrStore *head = nullptr, *tail = nullptr;
    size_t total = 0;
    if (type == KYNODE_TEXT && content.text()) {
        head = tail = content.text();
        total = content.text()->length();
    } else if (type == KYNODE_LINES && content.lines() && content.lines()->size() > 0) {
        const FileStore &fs = *content.lines();
        head = fs.at(0);
        tail = fs.at(fs.size() - 1);
        for (uint64_t i = 0; i < fs.size(); ++i)
            if (const StrStore *line = fs.at(i)) total += line->length();
    }
    if (!head || !tail) return false;
    if ((testFlags & EVAL_DIRECTIVE) && kycrt::wcsncmp(head->c_str(), u"!--#", 4) == 0) return true;
    // The total of at least 2 keeps a single "%" from serving as both the start and the end. "%x%"
    // qualifies, also when its two signs are on different lines.
    if ((testFlags & EVAL_PERCENT) && total >= 2 && head->c_str()[0] == u'%' && tail->length() > 0 &&
        tail->c_str()[tail->length() - 1] == u'%')
        return true;
    return false;
}

uint32_t KyNodeClass::checkNodeContents() const
{
    // Elements report just whether they are a "th"; comments report nothing, and a CDATA section
    // counts as text. Text has either CONTENT_TEXT or CONTENT_WHITESPACE, with CONTENT_NEWLINE on
    // top where it applies.
    if (type == KYNODE_ELEMENT) return isTagName(u"th", false) ? CONTENT_TH : 0;
    if ((type != KYNODE_TEXT && type != KYNODE_LINES) || (flags & FLAG_COMMENT)) return 0;
    uint32_t r = hasText_NonWhitespace() ? CONTENT_TEXT : CONTENT_WHITESPACE;
    if (isText_StartsWithNewLine()) r |= CONTENT_NEWLINE;
    return r;
}

bool KyNodeClass::checkChildren(uint32_t mask) const
{
    // Looks at direct children; checkChildrenAux() covers the whole subtree.
    for (uint64_t i = 0; i < getChildCount(); ++i) {
        const KyNodeClass *c = getChild(i);
        if (c && (c->checkNodeContents() & mask)) return true;
    }
    return false;
}

bool KyNodeClass::checkChildrenAux(uint32_t mask) const
{
    // Depth first without recursion: trees built in code have no depth limit.
    std::vector<const KyNodeClass *> pending;
    // Pushed last to first, so that the first child is taken off the stack first and nodes are
    // visited in document order.
    for (uint64_t i = getChildCount(); i-- > 0;)
        if (const KyNodeClass *c = getChild(i)) pending.push_back(c);
    while (!pending.empty()) {
        const KyNodeClass *n = pending.back();
        pending.pop_back();
        if (n->checkNodeContents() & mask) return true;
        for (uint64_t i = n->getChildCount(); i-- > 0;)
            if (const KyNodeClass *c = n->getChild(i)) pending.push_back(c);
    }
    return false;
}

KyNodeClass *KyNodeClass::getChildNodeEx(uint64_t start, uint32_t getFlags) const
{
    // The start index itself is included, so a caller that goes on from a found child has to pass
    // that child's index + 1.
    for (uint64_t i = start; i < getChildCount(); ++i) {
        KyNodeClass *c = getChild(i);
        if (!c) continue;
        if ((getFlags & CHILD_ELEMENT) && c->type == KYNODE_ELEMENT) return c;
        if ((getFlags & CHILD_TEXT) && c->hasText_NonWhitespace()) return c;
    }
    return nullptr;
}

bool KyNodeClass::getChildElementIndex(uint64_t &out, const char16_t *name) const
{
    for (uint64_t i = 0; i < getChildCount(); ++i) {
        const KyNodeClass *c = getChild(i);
        if (c && c->isTagName(name, false)) {
            out = i;
            return true;
        }
    }
    return false;
}

uint64_t KyNodeClass::getNumChildElements(const char16_t *name) const
{
    uint64_t n = 0;
    for (uint64_t i = 0; i < getChildCount(); ++i) {
        const KyNodeClass *c = getChild(i);
        if (c && c->isTagName(name, false)) ++n;
    }
    return n;
}

KyNodeClass *KyNodeClass::getLastChildNodeTag() const
{
    for (uint64_t i = getChildCount(); i-- > 0;) {
        KyNodeClass *c = getChild(i);
        if (c && c->type == KYNODE_ELEMENT) return c;
    }
    return nullptr;
}

KyNodeClass *KyNodeClass::getFirstChildNodeWithAttValueEx(const char16_t *tag, const char16_t *attribute,
                                                          const char16_t *value, uint64_t &start,
                                                          uint32_t getFlags) const
{
    if (!attribute || !value) return nullptr;
    for (uint64_t i = start; i < getChildCount(); ++i) {
        // Reports the direct child being looked at. After a match it is the child that matched or
        // that holds the match, and a caller adds 1 to search on.
        start = i;
        KyNodeClass *c = getChild(i);
        if (!c || c->type != KYNODE_ELEMENT) continue;
        // A null tag accepts any element.
        if (!tag || c->isTagName(tag, !(getFlags & ATTVALUE_TAG_NO_CASE))) {
            const KyNodeAttributeStore2 *a = (getFlags & ATTVALUE_NAME_NO_CASE)
                                                 ? c->getAttributeNoCase(attribute, ATTR_SKIP_TAG_NAME)
                                                 : c->getAttributeCase(attribute, ATTR_SKIP_TAG_NAME);
            const StrStore *v = a ? a->getValue() : nullptr;
            if (v) {
                bool match;
                // The prefix test takes precedence over the case flag, and without either flag the
                // whole value is compared ignoring case.
                if (getFlags & ATTVALUE_PREFIX_NO_CASE)
                    match = v->beginsWithNoCase(value, kycrt::wcslen(value));
                else if (getFlags & ATTVALUE_CASE)
                    match = kycrt::wcscmp(v->c_str(), value) == 0;
                else
                    match = kycrt::_wcsicmp(v->c_str(), value) == 0;
                if (match) return c;
            }
        }
        if (getFlags & ATTVALUE_DEEP) {
            // Each subtree is searched from its beginning; the index found inside is not passed
            // back.
            uint64_t inner = 0;
            if (KyNodeClass *d = c->getFirstChildNodeWithAttValueEx(tag, attribute, value, inner, getFlags)) return d;
        }
    }
    return nullptr;
}

namespace {
KyNodeClass *descendant(const KyNodeClass *n, const char16_t *name, bool withCase)
{
    // A child is tested before its own children, so the result is the first match in document
    // order below n, and n itself is not considered.
    for (uint64_t i = 0; i < n->getChildCount(); ++i) {
        KyNodeClass *c = n->getChild(i);
        if (!c) continue;
        if (c->isTagName(name, withCase)) return c;
        if (KyNodeClass *d = descendant(c, name, withCase)) return d;
    }
    return nullptr;
}
} // namespace

KyNodeClass *KyNodeClass::getDescendentCase(const char16_t *name) const { return descendant(this, name, true); }
KyNodeClass *KyNodeClass::getDescendentNoCase(const char16_t *name) const { return descendant(this, name, false); }

bool KyNodeClass::hasDescendent(const KyNodeClass *node) const
{
    if (!node) return false;
    // Climbing from the node costs its depth, not the size of this subtree. A node is not its own
    // descendant.
    for (const KyNodeClass *p = node->parent; p; p = p->parent)
        if (p == this) return true;
    return false;
}

bool KyNodeClass::hasDescendent_StillOpened(const KyNodeClass *node) const
{
    const KyNodeClass *n = this;
    // Follows the last child at each level. While a tree is being built by appending, the open
    // elements lie on this chain.
    while (n && n->getChildCount()) {
        n = n->getChild(n->getChildCount() - 1);
        if (n == node) return true;
    }
    return false;
}

bool KyNodeClass::hasAncestor(const char16_t *name) const
{
    for (const KyNodeClass *p = parent; p; p = p->parent)
        if (p->isTagName(name, false)) return true;
    return false;
}

bool KyNodeClass::hasAncestor(KyStuff::WordList names) const
{
    if (!names) return false;
    for (const KyNodeClass *p = parent; p; p = p->parent) {
        const char16_t *t = p->getTagName();
        if (t && KyStuff::isStringInArrayNoCase(t, names)) return true;
    }
    return false;
}

bool KyNodeClass::hasAncestor_WithAttValue(KyStuff::WordList names, const char16_t *attribute, KyStuff::WordList values,
                                           uint32_t) const
{
    for (const KyNodeClass *p = parent; p; p = p->parent) {
        if (p->type != KYNODE_ELEMENT) continue;
        // One ancestor has to meet all the conditions. A null names list accepts any tag, a null
        // attribute makes the tag enough, and null values make the presence of the attribute
        // enough.
        if (names && !KyStuff::isStringInArrayNoCase(p->getTagName() ? p->getTagName() : u"", names)) continue;
        if (!attribute) return true;
        const KyNodeAttributeStore2 *a = p->getAttributeNoCase(attribute, ATTR_SKIP_TAG_NAME);
        if (!a) continue;
        if (!values) return true;
        const StrStore *v = a->getValue();
        if (v && KyStuff::isStringInArrayNoCase(v->c_str(), values)) return true;
    }
    return false;
}

int KyNodeClass::getNumAncestorElements(uint32_t getFlags) const
{
    int n = 0;
    for (const KyNodeClass *p = parent; p; p = p->parent) {
        // The top is the ancestor without a parent, and with this flag it is left out of the
        // count.
        if ((getFlags & ANCESTOR_NOT_TOP) && !p->parent) break;
        if ((getFlags & ANCESTOR_SKIP_UNCOUNTED) && (p->flags & FLAG_UNCOUNTED)) continue;
        ++n;
    }
    return n;
}

KyNodeClass *KyNodeClass::getLastStillOpenTag(const char16_t *name, uint32_t getFlags)
{
    // The nearest match wins, and this node comes first unless FROM_PARENT is given. A null name
    // accepts any element.
    for (KyNodeClass *n = (getFlags & FROM_PARENT) ? parent : this; n; n = n->parent)
        if (n->type == KYNODE_ELEMENT && (!name || n->isTagName(name, false))) return n;
    return nullptr;
}

KyNodeClass *KyNodeClass::getLastStillOpenTag(KyStuff::WordList names, uint32_t getFlags)
{
    for (KyNodeClass *n = (getFlags & FROM_PARENT) ? parent : this; n; n = n->parent)
        if (n->type == KYNODE_ELEMENT &&
            (!names || KyStuff::isStringInArrayNoCase(n->getTagName() ? n->getTagName() : u"", names)))
            return n;
    return nullptr;
}

bool KyNodeClass::isInTagBeginsWithNoCase(const char16_t *prefix, uint32_t getFlags) const
{
    if (!prefix || type != KYNODE_ELEMENT) return false;
    const size_t n = kycrt::wcslen(prefix);
    for (const KyNodeClass *p = (getFlags & FROM_SELF) ? this : parent; p; p = p->parent) {
        const StrStore *t = p->tagNameString();
        if (t && t->beginsWithNoCase(prefix, n)) return true;
    }
    return false;
}

bool KyNodeClass::isFirstChildNodeTagNoCase(const char16_t *name, bool descend) const
{
    const KyNodeClass *c = getChild(0);
    // With descend the walk goes on to the first child's first child and so on: for a div that
    // holds span, which starts with p, "p" matches. A text in first place ends it.
    while (c && c->type == KYNODE_ELEMENT) {
        if (c->isTagName(name, false)) return true;
        if (!descend) return false;
        c = c->getChild(0);
    }
    return false;
}

bool KyNodeClass::isLastChildNodeTagNoCase(const char16_t *name, bool descend) const
{
    const KyNodeClass *c = getChildCount() ? getChild(getChildCount() - 1) : nullptr;
    while (c && c->type == KYNODE_ELEMENT) {
        if (c->isTagName(name, false)) return true;
        if (!descend) return false;
        c = c->getChildCount() ? c->getChild(c->getChildCount() - 1) : nullptr;
    }
    return false;
}

bool KyNodeClass::isNChildTag(const char16_t *name, uint64_t n) const
{
    uint64_t k = 0;
    for (uint64_t i = 0; i < getChildCount(); ++i) {
        const KyNodeClass *c = getChild(i);
        // Elements are counted from 1, so n = 2 asks about the second one and n = 0 matches
        // nothing.
        if (c && c->type == KYNODE_ELEMENT && ++k == n) return c->isTagName(name, false);
    }
    return false;
}

bool KyNodeClass::isNChildTag(const KyNodeClass *node, uint64_t n, uint32_t getFlags) const
{
    uint64_t k = 0;
    for (uint64_t i = 0; i < getChildCount(); ++i) {
        const KyNodeClass *c = getChild(i);
        if (!c) continue;
        // Non-blank text can be counted along with the elements; white space between tags does not
        // shift the positions.
        const bool counts = c->type == KYNODE_ELEMENT || ((getFlags & NTH_COUNT_TEXT) && c->hasText_NonWhitespace());
        if (counts && ++k == n) return c == node;
    }
    return false;
}

bool KyNodeClass::isInNamespace(const char16_t *prefix) const
{
    // A declaration applies to the element that carries it and to everything below, so the search
    // begins at this node.
    for (const KyNodeClass *p = this; p; p = p->parent)
        if (p->type == KYNODE_ELEMENT && p->content.tag()->declaresNamespaceAux(prefix)) return true;
    return false;
}

bool KyNodeClass::isNodeContainedIn(const char16_t *name, uint32_t getFlags) const
{
    if (!name) return false;
    for (const KyNodeClass *p = parent; p; p = p->parent) {
        if (p->type != KYNODE_ELEMENT) continue;
        if (getFlags & CONTAINED_WORD_LIST) {
            // With this flag name is really a word list passed through the pointer type; it ends
            // at a null or an empty word. Passing a plain string with the flag would read its
            // characters as pointers.
            for (auto list = reinterpret_cast<KyStuff::WordList>(name); *list && **list; ++list)
                if (p->isTagName(*list, (getFlags & CONTAINED_CASE) != 0)) return true;
        } else if (p->isTagName(name, (getFlags & CONTAINED_CASE) != 0)) {
            return true;
        }
    }
    return false;
}

KyNodeClass *KyNodeClass::getSiblingNodeNext(uint32_t getFlags) const
{
    // A node without a parent or an index has no known place among siblings.
    if (!parent || index < 0) return nullptr;
    for (uint64_t i = uint64_t(index) + 1; i < parent->getChildCount(); ++i) {
        KyNodeClass *c = parent->getChild(i);
        if (c && (!(getFlags & SIBLING_ELEMENT) || c->type == KYNODE_ELEMENT)) return c;
    }
    return nullptr;
}

KyNodeClass *KyNodeClass::getSiblingNodePrevious(uint32_t getFlags) const
{
    if (!parent || index <= 0) return nullptr;
    for (uint64_t i = uint64_t(index); i-- > 0;) {
        KyNodeClass *c = parent->getChild(i);
        if (c && (!(getFlags & SIBLING_ELEMENT) || c->type == KYNODE_ELEMENT)) return c;
    }
    return nullptr;
}

bool KyNodeClass::isTextBetween(const KyNodeClass *node, const KyNodeClass *other)
{
    if (!node || !other || node == other || !node->parent || node->parent != other->parent) return false;
    const KyNodeClass *p = node->parent;
    // Checks that both indexes still lead back to their nodes, as the loop below relies on them
    // for its range.
    if (node->index < 0 || other->index < 0 || p->getChild(uint64_t(node->index)) != node ||
        p->getChild(uint64_t(other->index)) != other)
        return false;
    uint64_t lo = uint64_t(node->index), hi = uint64_t(other->index);
    // The two nodes may be given in either order.
    if (lo > hi) std::swap(lo, hi);
    for (uint64_t i = lo + 1; i < hi; ++i) {
        const KyNodeClass *c = p->getChild(i);
        // Counts non-blank text that lies directly between the two; text inside an element there
        // does not count, nor does a comment.
        if (c && (c->checkNodeContents() & CONTENT_TEXT)) return true;
    }
    return false;
}

namespace {

bool inList(const KyNodeClass *n, KyStuff::WordList list)
{
    const char16_t *t = n->getTagName();
    return list && t && KyStuff::isStringInArrayNoCase(t, list);
}

bool descends(const KyNodeClass *n, KyStuff::WordList noDescend)
{
    // An element on the noDescend list is still visited itself; just its children are left out.
    return n->getChildCount() > 0 && !(n->type == KyNodeClass::KYNODE_ELEMENT && inList(n, noDescend));
}

KyNodeClass *lastChild(const KyNodeClass *n)
{
    for (uint64_t i = n->getChildCount(); i-- > 0;)
        if (KyNodeClass *c = n->getChild(i)) return c;
    return nullptr;
}

KyNodeClass *firstChild(const KyNodeClass *n)
{
    for (uint64_t i = 0; i < n->getChildCount(); ++i)
        if (KyNodeClass *c = n->getChild(i)) return c;
    return nullptr;
}

// The next node in document order, leaving out the subtrees of noDescend.
const KyNodeClass *nextInOrder(const KyNodeClass *n, KyStuff::WordList noDescend)
{
    if (descends(n, noDescend))
        if (KyNodeClass *c = firstChild(n)) return c;
    // Without children to enter, the next node is the following sibling of this node or of its
    // nearest ancestor that has one. In a tree a(b(c), d), d follows c. The climb is not limited
    // to the subtree where a search began.
    for (; n; n = n->parent)
        if (KyNodeClass *s = n->getSiblingNodeNext(0)) return s;
    return nullptr;
}

// The deepest last descendant along last children (the node itself when it
// has none or is not descended into).
const KyNodeClass *deepestLast(const KyNodeClass *n, KyStuff::WordList noDescend)
{
    while (descends(n, noDescend)) {
        const KyNodeClass *c = lastChild(n);
        if (!c) break;
        n = c;
    }
    return n;
}

// The previous node in document order, leaving out the subtrees of noDescend.
const KyNodeClass *previousInOrder(const KyNodeClass *n, KyStuff::WordList noDescend)
{
    // Mirrors nextInOrder(): the node just before this one is the deepest last node under the
    // previous sibling, or the parent when there is no such sibling.
    if (const KyNodeClass *s = n->getSiblingNodePrevious(0)) return deepestLast(s, noDescend);
    return n->parent;
}

template <class Match>
KyNodeClass *walk(const KyNodeClass *from, KyStuff::WordList noDescend, bool forward, Match match)
{
    for (const KyNodeClass *n = from;;) {
        // Steps before it tests, so the starting node is not a result itself. Only elements reach
        // the match.
        n = forward ? nextInOrder(n, noDescend) : previousInOrder(n, noDescend);
        if (!n) return nullptr;
        if (n->type == KyNodeClass::KYNODE_ELEMENT && match(n)) return const_cast<KyNodeClass *>(n);
    }
}

} // namespace

KyNodeClass *KyNodeClass::getNextMatchingNode(const char16_t *name, KyStuff::WordList noDescend) const
{
    if (!name) return nullptr;
    // The search starts with this node's own subtree and then runs on to the end of the whole
    // tree.
    return walk(this, noDescend, true, [name](const KyNodeClass *n) { return n->isTagName(name, false); });
}

KyNodeClass *KyNodeClass::getNextMatchingNode(KyStuff::WordList names, KyStuff::WordList noDescend) const
{
    if (!names) return nullptr;
    return walk(this, noDescend, true, [names](const KyNodeClass *n) { return inList(n, names); });
}

KyNodeClass *KyNodeClass::getNextMatchingNodeReverse(const char16_t *name, KyStuff::WordList noDescend) const
{
    if (!name) return nullptr;
    return walk(this, noDescend, false, [name](const KyNodeClass *n) { return n->isTagName(name, false); });
}

KyNodeClass *KyNodeClass::getNextMatchingNodeReverse(KyStuff::WordList names, KyStuff::WordList noDescend) const
{
    if (!names) return nullptr;
    return walk(this, noDescend, false, [names](const KyNodeClass *n) { return inList(n, names); });
}

bool KyNodeClass::getNextMatchingNodeTest(KyStuff::WordList names, KyStuff::WordList noDescend) const
{
    return getNextMatchingNode(names, noDescend) != nullptr;
}

KyNodeClass *KyNodeClass::getLastTag(const char16_t *name, uint32_t getFlags) const
{
    if (!name) return nullptr;
    const bool withCase = (getFlags & LAST_CASE) != 0;
    // Reverse document order from the end of this node's subtree; this node
    // itself is passed over.
    const KyNodeClass *n = (getFlags & LAST_NOT_OWN_SUBTREE) ? this : deepestLast(this, nullptr);
    // The loop below moves before it tests, so the starting point needs a test of its own.
    if (n != this && n->isTagName(name, withCase)) return const_cast<KyNodeClass *>(n);
    // Not limited to this node's subtree: after it, the search goes on through everything that
    // comes earlier in the document.
    while ((n = previousInOrder(n, nullptr))) {
        if (n != this && n->isTagName(name, withCase)) return const_cast<KyNodeClass *>(n);
    }
    return nullptr;
}

KyNodeClass *KyNodeClass::getSiblingMatch() const
{
    if (!parent) return nullptr;
    for (uint64_t i = 0; i < parent->getChildCount(); ++i) {
        KyNodeClass *c = parent->getChild(i);
        // Uses the node comparison, so siblings match by name and attributes or by text even when
        // their children differ.
        if (c && c != this && *c == *this) return c;
    }
    return nullptr;
}

// ---- text and position -------------------------------------------------------------------

void KyNodeClass::getLocation(SpecificLocation &out) const
{
    out = SpecificLocation();
    if (type == KYNODE_ELEMENT) {
        if (content.tag()->tag && content.tag()->tag->location.line >= 0) out = content.tag()->tag->location;
        return;
    }
    if (type == KYNODE_TEXT && content.text() && content.text()->hasLocationData()) {
        const StrStoreEx &t = *content.text();
        // The position of a text is that of its first character that is not white space, or of its
        // first character when it is all blank.
        uint64_t i = 0;
        while (i < t.length() && isWs(t.c_str()[i]))
            ++i;
        if (i >= t.length()) i = 0;
        t.getLocation(out, i, 0);
    } else if (type == KYNODE_LINES && content.lines()) {
        for (uint64_t i = 0; i < content.lines()->size(); ++i) {
            const StrStore *line = content.lines()->at(i);
            if (!line) continue;
            for (size_t k = 0; k < line->length(); ++k)
                if (!isWs(line->c_str()[k])) {
                    out = SpecificLocation(int64_t(i) + 1, int64_t(k) + 1);
                    return;
                }
        }
    }
}

void KyNodeClass::getNodeText_WithLoc(StrStoreEx &out) const
{
    out.reset();
    if (type == KYNODE_TEXT && content.text())
        out = *content.text();
    else if (type == KYNODE_LINES && content.lines())
        content.lines()->getWholeFileWithLoc(&out, FileStore::WithLocOn);
}

void KyNodeClass::getNodeText_NoLoc(StrStoreEx &out) const
{
    out.reset();
    if (type == KYNODE_TEXT && content.text()) {
        // Assigns only the StrStore part, so the location data is not copied along.
        static_cast<StrStore &>(out) = *content.text();
    } else if (type == KYNODE_LINES && content.lines()) {
        const FileStore &fs = *content.lines();
        const bool unfinished = fs.state.size() > 2 && fs.state[2] == 1;
        for (uint64_t i = 0; i < fs.size(); ++i) {
            if (const StrStore *line = fs.at(i)) out.append(line->c_str(), int64_t(line->length()));
            // Lines are joined with "\r\n", and the last gets one too unless it was left
            // unfinished: "a" and "b" give "a\r\nb" in that case.
            if (i + 1 < fs.size() || !unfinished) out.append(u"\r\n", 2);
        }
    }
}

void KyNodeClass::getTextContent(StrStoreEx &out, uint32_t textFlags) const
{
    if (type == KYNODE_TEXT || type == KYNODE_LINES) {
        // Appends to out without clearing it, which lets the recursion below collect the whole
        // subtree; the caller provides an empty string.
        if ((textFlags & TEXT_DIRECTIVE_AS_PLACEHOLDER) && (flags & FLAG_DIRECTIVE)) {
            out.append(u"{text}", 6);
            return;
        }
        StrStoreEx t;
        getNodeText_NoLoc(t);
        out.append(t.c_str(), int64_t(t.length()));
        return;
    }
    for (uint64_t i = 0; i < getChildCount(); ++i) {
        const KyNodeClass *c = getChild(i);
        // A null child is an error here, whereas the searches pass over it.
        if (!c) throw Exception(u"KyNodeClass::getTextContent(): node is nullptr");
        c->getTextContent(out, textFlags);
    }
}

void KyNodeClass::getPath(StrStore &out, uint32_t pathFlags) const
{
    out.reset();
    if (type != KYNODE_ELEMENT) return;
    // Ancestors marked uncounted do not show up in the path; the nearest other one serves as the
    // anchor.
    const KyNodeClass *anchor = parent;
    while (anchor && (anchor->flags & FLAG_UNCOUNTED))
        anchor = anchor->parent;
    // An element with no such ancestor is the top and has the path "/".
    if (!anchor) {
        out = u"/";
        return;
    }
    if (!(pathFlags & PATH_NO_ID)) {
        // A non-empty id ends the path at once, as in //div[@id='x'], without going further up.
        const KyNodeAttributeStore2 *id = getAttributeCase(u"id", ATTR_SKIP_TAG_NAME);
        const StrStore *v = id ? id->getValue() : nullptr;
        if (v && v->isNotEmpty()) {
            const bool apos = v->containsChar(u'\''), quot = v->containsChar(u'"');
            // An XPath 1.0 string has no escapes, so the quote that is not in the id is put around
            // it. An id with both kinds falls back to the path by position.
            if (!(apos && quot)) {
                const char16_t q = apos ? u'"' : u'\'';
                out << u"//" << *tagNameString() << u"[@id=" << q << *v << q << u"]";
                return;
            }
        }
    }
    StrStore base;
    anchor->getPath(base, pathFlags);
    out = base;
    // Below the top the base is "/" and ends in the slash already; a second one would change the
    // meaning to "any descendant".
    if (!(out.length() == 1 && out.c_str()[0] == u'/')) out << u"/";
    uint64_t position = 0;
    for (uint64_t i = 0; i < anchor->getChildCount(); ++i) {
        const KyNodeClass *c = anchor->getChild(i);
        // Counts the children with the same name up to and including this one, from 1 as XPath
        // does: the second p under the top gives "/p[2]", whatever else stands between them.
        if (c && c->isTagName(getTagName(), true)) ++position;
        if (c == this) break;
    }
    // Direct children of the anchor only: a deeper element counts as first.
    if (parent != anchor) position = 1;
    out << *tagNameString() << u"[" << decimal(int64_t(position)).c_str() << u"]";
}
