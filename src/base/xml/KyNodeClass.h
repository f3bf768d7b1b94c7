#pragma once
// KyNodeClass: the XML tree of target lists, request descriptors and inserter
// files.  A node is an element (attributes, namespace declarations), a text
// (one located string or a line store), or empty; it owns its children.
// The reader is a recursive-descent parser over FileStore's read cursor.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <variant>

#include "base/strings/ErrorStore2.h"
#include "base/strings/KyStuffString.h"
#include "base/strings/PointerArrayManagerT.h"
#include "base/strings/SpecificLocation.h"
#include "base/strings/StrStore.h"
#include "base/text/FileStore.h"
#include "base/text/StrStoreEx.h"

// One attribute, or the element's tag name in the first record.
class KyNodeAttributeStore2 {
public:
    StrStore name;
    mutable std::unique_ptr<StrStore> decodedValue; // made once from the raw value
    std::unique_ptr<StrStoreEx> rawValue;           // as written in the source
    mutable bool plain = false;                     // the raw value holds no '&'
    uint32_t attributeFlags = 0;                    // IS_TAG_NAME
    static constexpr uint32_t IS_TAG_NAME = 0x1;    // the record holds the tag name: written without a value
    SpecificLocation location;

    KyNodeAttributeStore2() = default;
    // A record taking over its name (no buffer made only to be replaced).
    explicit KyNodeAttributeStore2(StrStore &&takenName) : name(std::move(takenName)) {}
    KyNodeAttributeStore2(const KyNodeAttributeStore2 &other);
    KyNodeAttributeStore2 &operator=(const KyNodeAttributeStore2 &) = delete;
    ~KyNodeAttributeStore2();

    // The value: the raw value when plain, else the decoded one; null when none.
    const StrStore *getValue() const;
    bool operator==(const KyNodeAttributeStore2 &other) const;
    bool isAttValueNotEmpty() const;
    void getAttValueAux(StrStore &out) const;
};

class KyNodeNamespace {
public:
    KyNodeAttributeStore2 *attribute = nullptr; // not owned
    KyStuff::String prefix;
    KyStuff::String name;
};

class KyNodeClass {
public:
    enum KyNodeType : int32_t {
        KYNODE_NEW = 0,
        KYNODE_TEXT = 1,
        KYNODE_LINES = 2,
        KYNODE_ELEMENT = 3,
        KYNODE_EMPTY = 4,
    };

    // Node flags.
    static constexpr uint32_t FLAG_NO_INDENT = 0x1; // children and end tag written without indentation
    static constexpr uint32_t FLAG_COMMENT = 0x2;
    static constexpr uint32_t FLAG_CDATA = 0x4;
    static constexpr uint32_t FLAG_COMMENT_ANGLES = 0x8; // the comment is written between "<" and ">"
    static constexpr uint32_t FLAG_CALLER_MARK = 0x10;   // kept for the callers of setTextContent
    static constexpr uint32_t FLAG_CDATA_ANGLES = 0x20;  // the CDATA section is written between "<" and ">"
    static constexpr uint32_t FLAG_DIRECTIVE = 0x40;     // a "<!--#...": a server-side directive
    static constexpr uint32_t FLAG_CLOSED = 0x100;
    static constexpr uint32_t FLAG_CLOSED2 = 0x200;
    // Bits above the writer's own: the caller marks a node as carrying information.
    static constexpr uint32_t FLAG_CALLER_BITS = 0xFFFFFF80u;
    // The callers' mark of a node that paths and ancestor counts pass over.
    static constexpr uint32_t FLAG_UNCOUNTED = 0x80000000;

    // Parser flags.
    static constexpr uint32_t PARSE_SKIP_DECLARATION = 0x1; // an XML declaration at the start (first node only)
    static constexpr uint32_t PARSE_AS_CHILDREN = 0x2;
    static constexpr uint32_t PARSE_DROP_TEXT = 0x4;

    // Writing flags.
    static constexpr uint32_t WRITE_UTF8_DECLARATION = 0x1; // cleared once written
    static constexpr uint32_t WRITE_DECLARATION = 0x2;      // the args' declaration; cleared once written
    static constexpr uint32_t WRITE_TREE_VIEW = 0x4;
    static constexpr uint32_t WRITE_LINE_NUMBERS = 0x8; // tree view: " (line)" after tags
    static constexpr uint32_t WRITE_SPACE_BEFORE_END_TAG = 0x10;
    static constexpr uint32_t WRITE_MARK_IMPLIED = 0x20; // tree view: " (i)" after implied elements

    // setTextContent flags.
    static constexpr uint32_t TEXT_COMMENT = 0x1;
    static constexpr uint32_t TEXT_COMMENT_ANGLES = 0x2; // with TEXT_COMMENT: FLAG_COMMENT_ANGLES
    static constexpr uint32_t TEXT_CALLER_MARK = 0x4;
    static constexpr uint32_t TEXT_CDATA = 0x8;
    static constexpr uint32_t TEXT_CDATA_ANGLES = 0x10; // with TEXT_CDATA: FLAG_CDATA_ANGLES
    static constexpr uint32_t TEXT_DIRECTIVE = 0x20;

    // Reader results beyond those of the parse (2 end, 1 end tag, 0 node).
    static constexpr int RESULT_CANNOT_LOAD = -100;
    // Elements nested deeper than MaxDepth are refused with this result.
    static constexpr int RESULT_TOO_DEEP = -10;
    // loadNodeTreeStreaming: the taker asked to stop.
    static constexpr int RESULT_STOPPED = -11;
    static constexpr int MaxDepth = 512;

    // Reader error numbers.
    static constexpr int ErrorEndTagNoLess = 2002071600;        // no '<' where the end tag belongs
    static constexpr int ErrorEndTagNoSlash = 2002071601;       // no '/' after it
    static constexpr int ErrorEndTagMisplaced = 2002071602;     // an end tag for another element
    static constexpr int ErrorEndTagNoGreater = 2002071603;     // no '>' after the end tag's name
    static constexpr int ErrorChildFailed = 2002071604;         // a child could not be read
    static constexpr int ErrorChildrenFailed = 2004120702;      // reading as children stopped at a child
    static constexpr int ErrorSlashWithoutGreater = 2004120703; // "/" not followed by '>'
    static constexpr int ErrorEndOfFileInElement = 2004120704;  // the input ended before the end tag
    static constexpr int ErrorAttributeNoValue = 2004120705;    // an attribute without '='
    static constexpr int ErrorUnterminatedComment = 2004120900;
    static constexpr int ErrorUnterminatedCData = 2004120901;
    static constexpr int ErrorTooDeep = 2026121460;      // nested deeper than MaxDepth
    static constexpr int ErrorCopyReserved = 2012061302; // operator=: a source with a reserved pointer (thrown)

    class KyNodeStuff_Tag {
    public:
        std::unique_ptr<PointerArrayManagerT<KyNodeAttributeStore2>> attributes;
        std::unique_ptr<SpecificLocation> closeTagLocation;
        std::unique_ptr<PointerArrayManagerT<KyNodeNamespace>> namespaces;
        KyNodeAttributeStore2 *tag = nullptr;

        KyNodeStuff_Tag();
        ~KyNodeStuff_Tag();
        KyNodeStuff_Tag(const KyNodeStuff_Tag &) = delete;
        KyNodeStuff_Tag &operator=(const KyNodeStuff_Tag &) = delete;
        bool declaresNamespaceAux(const char16_t *prefix) const;
    };

    // The state of one writing walk.
    class KyNodeprintNodeTreeArgs {
    public:
        FileStore *output = nullptr;
        int32_t depth = 0;
        uint32_t flags = 0;
        KyStuff::String indent;
        std::unique_ptr<StrStore> declaration;
        PointerArrayManagerT<SpecificLocation> *lineLocations = nullptr;

        KyNodeprintNodeTreeArgs() = default;
        KyNodeprintNodeTreeArgs(const KyNodeprintNodeTreeArgs &) = delete;
        KyNodeprintNodeTreeArgs &operator=(const KyNodeprintNodeTreeArgs &) = delete;
        ~KyNodeprintNodeTreeArgs() = default;
    };

    bool isElement = false;
    KyNodeType type = KYNODE_NEW;
    int32_t index = -1;
    uint32_t flags = 0;
    std::unique_ptr<PointerArrayManagerT<KyNodeClass>> children;
    void *reserved = nullptr; // never set here; a node holding one cannot be copied
    KyNodeClass *parent = nullptr;
    // What the node type holds: a text (type 1, may be null), a line store
    // (type 2, may be null) or the element record (type 3); the node owns it.
    class Content {
    public:
        StrStoreEx *text() const { return get<StrStoreEx>(); }
        FileStore *lines() const { return get<FileStore>(); }
        KyNodeStuff_Tag *tag() const { return get<KyNodeStuff_Tag>(); }
        // Each replaces what was held and returns the new object.
        template <class... Args>
        StrStoreEx *makeText(Args &&...args)
        {
            return make<StrStoreEx>(std::forward<Args>(args)...);
        }
        FileStore *makeLines() { return make<FileStore>(); }
        KyNodeStuff_Tag *makeTag() { return make<KyNodeStuff_Tag>(); }
        void reset() { held = std::monostate(); }

    private:
        std::variant<std::monostate, std::unique_ptr<StrStoreEx>, std::unique_ptr<FileStore>,
                     std::unique_ptr<KyNodeStuff_Tag>>
            held;
        template <class T>
        T *get() const
        {
            const auto *p = std::get_if<std::unique_ptr<T>>(&held);
            return p ? p->get() : nullptr;
        }
        template <class T, class... Args>
        T *make(Args &&...args)
        {
            return held.template emplace<std::unique_ptr<T>>(std::make_unique<T>(std::forward<Args>(args)...)).get();
        }
    };
    Content content;
    std::unique_ptr<ErrorStore2> error;

    KyNodeClass() { reset_ForConstructor(); }
    KyNodeClass(const KyNodeClass &) = delete;
    ~KyNodeClass();

    // ---- building and editing ----------------------------------------------------
    // Flags of the editing calls, one word each.
    static constexpr uint32_t RESET_DETACH = 0x4;           // reset: the node also forgets its parent and index
    static constexpr uint32_t RESET_CONTENT = 0x8;          // reset: accepted; the content always goes
    static constexpr uint32_t SET_ADD_MISSING = 0x1;        // setAttributeValue_NotRaw: a missing attribute is added
    static constexpr uint32_t ADD_REUSE_CHILD = 0x1;        // addChildNode: a child with the tag is returned instead
    static constexpr uint32_t DELETE_KEEP_ATTRIBUTED = 0x1; // deleteNode: an element with attributes stays
    static constexpr uint32_t CLOSE_MARK_CLOSED = 0x1;      // closeTag_TakesLoc: FLAG_CLOSED on the element
    static constexpr uint32_t CLOSE_MARK_CLOSED2 = 0x2;     // closeTag_TakesLoc: FLAG_CLOSED2 on the element
    void reset_ForConstructor();
    void reset(uint32_t resetFlags = 0);
    void reset_UnionStuff();
    void setNodeTypeAux(KyNodeType newType);
    KyNodeClass &operator=(const KyNodeClass &other);
    bool operator==(const KyNodeClass &other) const;
    bool operator!=(const KyNodeClass &other) const { return !(*this == other); }
    // True when the two subtrees are equal node by node (operator== does not
    // compare children).
    bool isTreeEqual(const KyNodeClass &other) const;

    void addAttribute(KyNodeAttributeStore2 *attribute);
    void addNamespace(KyNodeAttributeStore2 *attribute);
    void addAttribute_Raw(const KyStuff::StringBase &name, const KyStuff::StringBase &value);
    void addAttribute_Raw(const StrStoreEx &name, const StrStoreEx &value);
    void addAttribute_NotRaw(const char16_t *name, const char16_t *value);
    void addAttribute_NotRaw(const char16_t *name, const KyStuff::StringBase &value);
    void addAttribute_WithIntValue(const char16_t *name, int64_t value);
    void setAttributeValue_NotRaw(const char16_t *name, const char16_t *value, uint32_t setFlags = 0);
    KyNodeClass *addChildNode(const char16_t *tagName, uint32_t addFlags = 0);
    KyNodeClass *addChildNode(const StrStoreEx &tagName);
    void deleteChildNode(KyNodeClass *child);
    static void deleteNode(KyNodeClass *node, uint32_t deleteFlags = 0);
    void deleteChildNodesWithTagName(const char16_t *tagName);
    KyNodeClass *closeTag_TakesLoc(const StrStore &tagName, SpecificLocation *location, uint32_t closeFlags);
    void addNodeError(int number, const char16_t *text);
    void addNodeError(int number, const KyStuff::StringBase &text);
    void appendNodeError(const ErrorStore2 *other);
    void setFileStoreContents(const char16_t *text);
    void setTextContent(const StrStoreEx *text, uint32_t textFlags = 0);
    void shrink_to_fit();

    // ---- reading ---------------------------------------------------------------------------
    // parseFlags: the PARSE_ flags.
    int loadNodeTree(const char16_t *path, uint32_t parseFlags);
    int loadNodeTree(FileStore &fs, uint32_t parseFlags);
    int loadNodeTreeAsChildren(FileStore &fs, uint32_t parseFlags);
    // Reads as loadNodeTree does, but hands every element child of an element
    // at takeDepth (0 the node itself, 1 its children under PARSE_AS_CHILDREN)
    // to take as soon as it is read, so that a long list of elements never
    // stands as one tree.  take may keep the child (move it out) or leave it to
    // be appended as usual; false stops the read with RESULT_STOPPED.
    using ChildTaker = std::function<bool(const KyNodeClass &parent, std::unique_ptr<KyNodeClass> &child)>;
    // quick, when given, is offered each such child first, the cursor at its
    // '<': it may read the element itself (scanSimpleElement) and move the
    // cursor past it, so that a list of plain elements builds no nodes.
    enum class Quick { Declined, Taken, Stop }; // Declined: the cursor is untouched
    using QuickTaker = std::function<Quick(const KyNodeClass &parent, FileStore &fs)>;
    int loadNodeTreeStreaming(FileStore &fs, uint32_t parseFlags, int takeDepth, const ChildTaker &take,
                              const QuickTaker &quick = {});

    // An empty element written whole on the cursor's line ("<name a="v" b='w'/>",
    // the values quoted), split the way the parser splits it: spans of the line,
    // the values raw.  false for any other shape, which the parser then reads.
    template <class Char>
    struct BasicSpan {
        const Char *text = nullptr;
        size_t length = 0;
        bool is(const char16_t *s, size_t n) const
        {
            if (length != n) return false;
            for (size_t i = 0; i < n; ++i)
                if (char16_t(text[i]) != s[i]) return false;
            return true;
        }
    };
    template <class Char>
    struct BasicSimpleElement {
        static constexpr int MaxAttributes = 16;
        BasicSpan<Char> tag;
        BasicSpan<Char> names[MaxAttributes];
        BasicSpan<Char> values[MaxAttributes];
        int count = 0;
        int64_t endColumn = 0; // the cursor's column past the element
        bool isStartTag = false;
    };
    using Span = BasicSpan<char16_t>;
    using SimpleElement = BasicSimpleElement<char16_t>;
    static bool scanSimpleElement(const FileStore &fs, SimpleElement &out);
    // The same on a line's text from index from; with startTag a start tag
    // written whole on the line ("<name a="v">") is taken too (isStartTag).
    static bool scanSimpleElement(const char16_t *line, size_t length, size_t from, SimpleElement &out,
                                  bool startTag = false);
    // On a line of bytes of an ASCII-based code page: a byte beyond ASCII
    // outside a value makes the element another shape.
    static bool scanSimpleElement(const char *line, size_t length, size_t from, BasicSimpleElement<char> &out,
                                  bool startTag = false);

    // ---- writing -------------------------------------------------------------------------
    // writeFlags and the args' flags: the WRITE_ flags.
    void printNodeTree(KyNodeprintNodeTreeArgs &args);
    void printNodeTree(FileStore *output, int32_t depth, uint32_t writeFlags);
    void printNode(KyNodeprintNodeTreeArgs &args);
    void printNode_StoreLoc(KyNodeprintNodeTreeArgs &args, uint32_t locFlags);
    int printNodeTreeCodePage(const char16_t *path, codepage_t cp, int mark, int32_t depth, uint32_t writeFlags);
    static void getIndent(KyNodeprintNodeTreeArgs &args);
    static constexpr uint32_t LOC_CLOSE_TAG = 0x1; // printNode_StoreLoc: the end tag's location
    static constexpr uint32_t PRINT_QUOTED = 0x1;  // getPrintString: in double quotes
    int getPrintString(StrStore &out, int mode, uint64_t attributeIndex, uint32_t printFlags) const;
    static const char16_t *getString(int which);

    // ---- attribute getters -----------------------------------------------------------
    const char16_t *getTagName() const;
    uint64_t getAttributeCount() const;
    KyNodeAttributeStore2 *getAttributeAt(uint64_t i) const;
    // Attribute lookup flags.
    static constexpr uint32_t ATTR_SKIP_TAG_NAME = 0x1; // the tag-name record is not looked at
    static constexpr uint32_t ATTR_NO_CASE = 0x2;       // getAttributeOldTech, getAttributeValueString2
    static constexpr uint32_t ATTR_CHECKED = 0x4;       // getAttributeValueString2: a value passing containsCheck 2
    static constexpr uint32_t ATTR_NOT_EMPTY = 0x8;     // getAttributeNoCase: an empty value does not match
    KyNodeAttributeStore2 *getAttributeCase(const char16_t *name, uint32_t getFlags = 0) const;
    KyNodeAttributeStore2 *getAttributeCase(const KyStuff::StringBase &name, uint32_t getFlags = 0) const;
    KyNodeAttributeStore2 *getAttributeNoCase(const char16_t *name, uint32_t getFlags = 0) const;
    KyNodeAttributeStore2 *getAttributeNoCase(const KyStuff::StringBase &name, uint32_t getFlags = 0) const;
    KyNodeAttributeStore2 *getAttributeWithLengthCase(const char16_t *name, size_t length, uint32_t getFlags = 0) const;
    KyNodeAttributeStore2 *getAttributeWithLengthNoCase(const char16_t *name, size_t length,
                                                        uint32_t getFlags = 0) const;
    KyNodeAttributeStore2 *getAttributeOldTech(const char16_t *name, uint32_t getFlags = 0) const;
    KyNodeAttributeStore2 *getAttribute(const KyNodeAttributeStore2 &like) const;
    bool getAttributeIndex_NoCase(uint64_t &out, const char16_t *name, size_t length = 0) const;
    bool getAttributeIndex_NoCase(uint64_t &out, const KyStuff::StringBase &name) const;
    uint32_t getAttributeFlags(uint64_t i) const;
    const char16_t *getAttributeValueStringOldTech(const char16_t *name, uint32_t getFlags = 0) const;
    const StrStore *getAttributeValueString2(const char16_t *name, uint32_t getFlags = 0) const;
    const StrStore *getAttributeValueStringWithLengthCase(const char16_t *name, size_t length) const;
    const StrStore *getAttributeValueStringWithLengthNoCase(const char16_t *name, size_t length) const;
    int32_t getAttributeValueInt(const char16_t *name, uint32_t getFlags = 0) const;
    bool hasAttValueWithStringNoCase(uint64_t &out, const char16_t *text) const;

    // ---- children, descendants, ancestors, siblings ---------------------------------
    uint64_t getChildCount() const;
    KyNodeClass *getChild(uint64_t i) const;
    bool isTagName(const char16_t *name, bool withCase) const;
    KyNodeClass *getFirstChildNodeWithTagName(const char16_t *name, bool withCase) const;
    static constexpr uint32_t CHILD_ELEMENT = 0x1; // getChildNodeEx: an element
    static constexpr uint32_t CHILD_TEXT = 0x2;    // getChildNodeEx: a text other than white space
    KyNodeClass *getChildNodeEx(uint64_t start, uint32_t getFlags) const;
    bool getChildElementIndex(uint64_t &out, const char16_t *name) const;
    uint64_t getNumChildElements(const char16_t *name) const;
    KyNodeClass *getLastChildNodeTag() const;
    // getFirstChildNodeWithAttValueEx flags; the value compares without case unless
    // ATTVALUE_PREFIX_NO_CASE or ATTVALUE_CASE.
    static constexpr uint32_t ATTVALUE_PREFIX_NO_CASE = 0x1; // the value begins with the text
    static constexpr uint32_t ATTVALUE_NAME_NO_CASE = 0x2;   // the attribute's name without case
    static constexpr uint32_t ATTVALUE_DEEP = 0x4;           // the children's subtrees too
    static constexpr uint32_t ATTVALUE_CASE = 0x8;           // the value equals the text with case
    static constexpr uint32_t ATTVALUE_TAG_NO_CASE = 0x10;   // the tag without case
    KyNodeClass *getFirstChildNodeWithAttValueEx(const char16_t *tag, const char16_t *attribute, const char16_t *value,
                                                 uint64_t &start, uint32_t getFlags) const;
    KyNodeClass *getDescendentCase(const char16_t *name) const;
    KyNodeClass *getDescendentNoCase(const char16_t *name) const;
    bool hasDescendent(const KyNodeClass *node) const;
    bool hasDescendent_StillOpened(const KyNodeClass *node) const;
    bool hasAncestor(const char16_t *name) const;
    bool hasAncestor(KyStuff::WordList names) const;
    bool hasAncestor_WithAttValue(KyStuff::WordList names, const char16_t *attribute, KyStuff::WordList values,
                                  uint32_t getFlags = 0) const;
    static constexpr uint32_t ANCESTOR_SKIP_UNCOUNTED = 0x1; // ancestors with FLAG_UNCOUNTED do not count
    static constexpr uint32_t ANCESTOR_NOT_TOP = 0x2;        // the topmost ancestor does not count
    int getNumAncestorElements(uint32_t getFlags = 0) const;
    static constexpr uint32_t FROM_PARENT = 0x1; // getLastStillOpenTag: the search starts at the parent
    static constexpr uint32_t FROM_SELF = 0x1;   // isInTagBeginsWithNoCase: the search starts at this node
    KyNodeClass *getLastStillOpenTag(const char16_t *name, uint32_t getFlags = 0);
    KyNodeClass *getLastStillOpenTag(KyStuff::WordList names, uint32_t getFlags = 0);
    bool isInTagBeginsWithNoCase(const char16_t *prefix, uint32_t getFlags = 0) const;
    bool isFirstChildNodeTagNoCase(const char16_t *name, bool descend = false) const;
    bool isLastChildNodeTagNoCase(const char16_t *name, bool descend = false) const;
    bool isNChildTag(const char16_t *name, uint64_t n) const;
    static constexpr uint32_t NTH_COUNT_TEXT = 0x1; // isNChildTag: texts other than white space count too
    bool isNChildTag(const KyNodeClass *node, uint64_t n, uint32_t getFlags) const;
    bool isInNamespace(const char16_t *prefix) const;
    static constexpr uint32_t CONTAINED_WORD_LIST = 0x1; // isNodeContainedIn: the name is a KyStuff::WordList
    static constexpr uint32_t CONTAINED_CASE = 0x2;      // isNodeContainedIn: tags compare with case
    bool isNodeContainedIn(const char16_t *name, uint32_t getFlags = 0) const;
    static constexpr uint32_t SIBLING_ELEMENT = 0x1; // getSiblingNode*: the nearest element
    KyNodeClass *getSiblingNodeNext(uint32_t getFlags = 0) const;
    KyNodeClass *getSiblingNodePrevious(uint32_t getFlags = 0) const;
    KyNodeClass *getSiblingMatch() const;
    // Siblings strictly between two children of one parent include a text
    // holding something other than HTML white space.
    static bool isTextBetween(const KyNodeClass *node, const KyNodeClass *other);

    // Document-order walks from this node to the next (previous) element whose
    // tag is the name or one of the names (without case); elements whose tag
    // is in noDescend are visited but their subtrees are skipped.
    KyNodeClass *getNextMatchingNode(const char16_t *name, KyStuff::WordList noDescend = nullptr) const;
    KyNodeClass *getNextMatchingNode(KyStuff::WordList names, KyStuff::WordList noDescend = nullptr) const;
    KyNodeClass *getNextMatchingNodeReverse(const char16_t *name, KyStuff::WordList noDescend = nullptr) const;
    KyNodeClass *getNextMatchingNodeReverse(KyStuff::WordList names, KyStuff::WordList noDescend = nullptr) const;
    bool getNextMatchingNodeTest(KyStuff::WordList names, KyStuff::WordList noDescend = nullptr) const;
    // The last element with the tag before the end of this node: this node's
    // subtree from the end, then the earlier siblings' subtrees, then upwards.
    static constexpr uint32_t LAST_CASE = 0x1;
    static constexpr uint32_t LAST_NOT_OWN_SUBTREE = 0x2; // this node's own subtree is not searched
    KyNodeClass *getLastTag(const char16_t *name, uint32_t getFlags = 0) const;

    // Content tests of the HTML checks.  checkNodeContents answers for this
    // node alone; checkChildren for the children, checkChildrenAux for every
    // descendant: whether one of them has a bit of the mask.
    static constexpr uint32_t CONTENT_TH = 0x1;         // a "th" element
    static constexpr uint32_t CONTENT_TEXT = 0x2;       // text other than HTML white space
    static constexpr uint32_t CONTENT_NEWLINE = 0x4;    // text beginning with a line break
    static constexpr uint32_t CONTENT_WHITESPACE = 0x8; // text of HTML white space only
    uint32_t checkNodeContents() const;
    bool checkChildren(uint32_t mask) const;
    bool checkChildrenAux(uint32_t mask) const;
    bool hasText_NonWhitespace() const;
    bool hasTextOrTag_NonWhitespace() const;
    // The first child is a text beginning with a line break.
    bool hasText_StartsWithNewline() const;
    // This node is a text beginning with a line break.
    bool isText_StartsWithNewLine() const;
    bool isText_OnlyWhitespace() const;
    static constexpr uint32_t EVAL_DIRECTIVE = 0x1; // a text beginning "!--#"
    static constexpr uint32_t EVAL_PERCENT = 0x2;   // a text beginning and ending with '%'
    bool evaluatesToText(uint32_t testFlags) const;

    // ---- text and position -----------------------------------------------------------------
    void getLocation(SpecificLocation &out) const;
    void getNodeText_WithLoc(StrStoreEx &out) const;
    void getNodeText_NoLoc(StrStoreEx &out) const;
    static constexpr uint32_t TEXT_DIRECTIVE_AS_PLACEHOLDER = 0x20; // getTextContent: a directive gives "{text}"
    void getTextContent(StrStoreEx &out, uint32_t textFlags = 0) const;
    static constexpr uint32_t PATH_NO_ID = 0x1; // getPath: an id attribute is not used
    void getPath(StrStore &out, uint32_t pathFlags = 0) const;

private:
    int parseNode(FileStore &fs, uint32_t parseFlags, int depth);
    static bool skipDeclaration(FileStore &fs);
    int parseMarkedText(FileStore &fs, const char16_t *endMarker, int errorNumber, const char16_t *errorText,
                        int failure);
    int parseElement(FileStore &fs, uint32_t parseFlags, int depth);
    int parseStartTag(FileStore &fs, StrStore &tagName, bool &selfClosing);
    int parseElementChildren(FileStore &fs, uint32_t parseFlags, int depth, const StrStore &tagName,
                             std::unique_ptr<KyNodeClass> &endChild);
    void parseEndTag(FileStore &fs, const StrStore &tagName);
    void parseText(FileStore &fs, uint32_t parseFlags);
    int parseChildren(FileStore &fs, uint32_t parseFlags, int depth);
    void appendChild(KyNodeClass *child);
    void removeChildAt(uint64_t i, bool destroy);
    const StrStore *tagNameString() const;
    void printStartTag(KyNodeprintNodeTreeArgs &args);
    void printLines(FileStore *out, const char16_t *open, const char16_t *close);
    void printText(FileStore *out, const char16_t *open, const char16_t *close);
};
