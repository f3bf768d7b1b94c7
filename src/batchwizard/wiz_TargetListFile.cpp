// Target list files: the XML form (written and read), the older tagged-text
// form and the still older line form (read only).  A read either fills the
// list completely or leaves it empty with the reason, file and line in the
// error store; a write goes through a temporary file beside the list and a
// rename, so a failed write never leaves half a list.
//
// Reading takes time linear in the list: targets are gathered as read and
// sorted into the list once at the end.  A list is bounded (targets and file
// size), and a caller may follow the read and cancel it.
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

#include "app/KyListNode.h"
#include "base/strings/KyException.h"
#include "base/text/FileStore.h"
#include "base/xml/KyNodeClass.h"
#include "batchwizard/wiz_BatchWizTargetClass.h"
#include "documents/fileinfoextraclass.h"
#include "platform/KyCrt.h"

namespace {
constexpr const char16_t *kRoot = u"pmqbatchwizardtargetlist";
constexpr const char16_t *kTaggedHeader = u"<PMQBATCHWIZARDTARGETLIST>";
constexpr const char16_t *kTaggedEnd = u"</PMQBATCHWIZARDTARGETLIST>";

const KyNodeAttributeStore2 *attr(const KyNodeClass *e, const char16_t *name)
{
    return e->getAttributeCase(name, KyNodeClass::ATTR_SKIP_TAG_NAME);
}
const StrStore *attrValue(const KyNodeClass *e, const char16_t *name)
{
    const KyNodeAttributeStore2 *a = attr(e, name);
    return a ? a->getValue() : nullptr;
}

// Does the line begin with the key (exactly, over the key's own length)?
bool hasKey(const char16_t *line, const char16_t *key, const char16_t **value)
{
    size_t n = 0;
    while (key[n]) {
        if (line[n] != key[n]) return false;
        ++n;
    }
    if (value) *value = line + n;
    return true;
}

// Adds the reason with the file and, when one applies, the line (1-based).
void noteWhere(BatchWizTargetClass::ListRead &read, int64_t line, const char16_t *what,
               int number = BatchWizTargetClass::ErrorListRead)
{
    StrStore text(what);
    text << u" (\"" << read.fileName << u"\"";
    if (line >= 0) text << u", line " << uint64_t(line + 1);
    text << u")";
    read.errors.setError(number, text.c_str());
}

// Targets as read: owned until they go into the list together.
using Gathered = PointerArrayManagerT<BatchWizTargetClass>;

// The lines of a loaded file's text, split as FileStore splits them (at CR
// LF, CR or LF; a final line end starts no empty line), without a line
// object each.
template <class Char>
class TextLines {
public:
    TextLines(const Char *text, size_t length) : m_t(text), m_n(text ? length : 0) {}
    // The next line, or false at the end; index() is then its index.
    bool next(const Char *&line, size_t &length)
    {
        if (m_pos >= m_n) return false;
        size_t e = m_pos;
        while (e < m_n && m_t[e] != '\r' && m_t[e] != '\n')
            ++e;
        line = m_t + m_pos;
        length = e - m_pos;
        if (e >= m_n)
            m_pos = m_n;
        else if (m_t[e] == '\r' && e + 1 < m_n && m_t[e + 1] == '\n')
            m_pos = e + 2;
        else
            m_pos = e + 1;
        ++m_index;
        return true;
    }
    int64_t index() const { return m_index; }
    uint64_t count() const
    {
        TextLines all(m_t, m_n);
        const Char *l;
        size_t n;
        while (all.next(l, n)) {}
        return uint64_t(all.m_index + 1);
    }

private:
    const Char *m_t;
    size_t m_n;
    size_t m_pos = 0;
    int64_t m_index = -1;
};

// The lines of a file loaded as text only, or as bytes, each decoded into a
// reused buffer.
class FileLines {
public:
    explicit FileLines(const FileStore &file)
        : m_file(file), m_bytes(file.rawText(), file.rawTextLength()),
          m_text(file.wholeText.c_str(), file.wholeText.length())
    {}
    bool next(StrStore &line)
    {
        size_t n = 0;
        if (m_file.rawText()) {
            const char *b = nullptr;
            if (!m_bytes.next(b, n)) return false;
            m_file.decodeRawPiece(b, n, m_wide);
            line.setStringAndStringLength_NoTerminatingNull(m_wide.data(), m_wide.size());
        } else {
            const char16_t *t = nullptr;
            if (!m_text.next(t, n)) return false;
            line.setStringAndStringLength_NoTerminatingNull(t, n);
        }
        return true;
    }
    uint64_t count() const { return m_file.rawText() ? m_bytes.count() : m_text.count(); }

private:
    const FileStore &m_file;
    TextLines<char> m_bytes;
    TextLines<char16_t> m_text;
    std::u16string m_wide;
};

// The file was loaded as text only (or bytes): its lines are read from it.
bool textOnly(const FileStore &file) { return file.size() == 0 && (file.wholeText.isNotEmpty() || file.rawText()); }

// FileStore::looksLikeXML on the text: its first character that is not
// white space (across lines) begins "<?xml".  Kept bytes are decoded when a
// byte beyond ASCII comes first.
bool looksLikeXML(FileStore &file)
{
    if (const char *b = file.rawText()) {
        const uint64_t n = file.rawTextLength();
        uint64_t i = 0;
        while (i < n && (b[i] == ' ' || (b[i] >= 0x09 && b[i] <= 0x0D)))
            ++i;
        if (i == n || static_cast<unsigned char>(b[i]) < 0x80) return n - i >= 5 && std::memcmp(b + i, "<?xml", 5) == 0;
        if (!file.decodeRawBytes()) return false;
    }
    const char16_t *t = file.wholeText.c_str();
    const size_t n = file.wholeText.length();
    size_t i = 0;
    while (i < n && kycrt::iswspace(t[i]))
        ++i;
    return n - i >= 5 && std::char_traits<char16_t>::compare(t + i, u"<?xml", 5) == 0;
}

// Where the unit first occurs in the text, or n.
size_t findUnit(const char16_t *t, size_t n, char16_t c)
{
    size_t i = 0;
    while (i < n && t[i] != c)
        ++i;
    return i;
}

// Does the text hold only spaces and tabs from i on?
template <class Char>
bool blankFrom(const Char *t, size_t n, size_t i)
{
    for (; i < n; ++i)
        if (t[i] != ' ' && t[i] != '\t') return false;
    return true;
}
template <class Char>
size_t skipBlank(const Char *t, size_t n, size_t i = 0)
{
    while (i < n && (t[i] == ' ' || t[i] == '\t'))
        ++i;
    return i;
}
template <class Char>
bool sameText(const Char *t, const char16_t *s, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (char16_t(t[i]) != s[i]) return false;
    return true;
}

// How often a read tells its progress, in targets.
constexpr uint64_t kProgressEvery = 4096;
} // namespace

bool BatchWizTargetClass::readAnother(ListRead &read, int64_t line, uint64_t done, uint64_t total)
{
    if (++read.targets > read.maxTargets) {
        StrStore why(u"The target list holds more than ");
        why << QString::number(read.maxTargets) << u" targets, the most a list may hold";
        noteWhere(read, line, why.c_str());
        return false;
    }
    if (read.progress && read.targets % kProgressEvery == 0 && !read.progress(done, total)) {
        noteWhere(read, -1, u"Reading the target list was cancelled.");
        return false;
    }
    return true;
}

void BatchWizTargetClass::resetArray(BatchWizTargetArray &list)
{
    list.clear();
    delete list.options;
    list.options = nullptr;
}

// ---- one target element --------------------------------------------------------------------

int BatchWizTargetClass::saveToNode(KyNodeClass *node) const
{
    if (!node) throw Exception(u"BatchWizTargetClass::saveToNode(): node is nullptr");
    if (ListViewData && ListViewData->node) KyListNode::copyContent(*node, *ListViewData->node);
    node->deleteChildNodesWithTagName(u"fiec");
    if (Request) Request->saveToNode(node->addChildNode(u"fiec"));
    using KyListNode::setOrRemove;
    setOrRemove(*node, u"flags", StrStore(uint32_t(TargetFlags)));
    setOrRemove(*node, u"target", Target);
    setOrRemove(*node, u"dayslimit",
                DaysLimit != 0 ? StrStore(kycrt::format(u"%.15g", {DaysLimit}).c_str()) : StrStore());
    auto interned = [](const StrStore *s) { return s && s->isNotEmpty() ? *s : StrStore(); };
    setOrRemove(*node, u"fllimitto", interned(FLLimitTo));
    setOrRemove(*node, u"flextensions", interned(FLExtensions));
    setOrRemove(*node, u"flextnofollow", interned(FLExtNoFollow));
    setOrRemove(*node, u"flmimetypes", interned(FLMimeTypes));
    setOrRemove(*node, u"fldepthlimit", DepthLimit != -1 ? StrStore(DepthLimit) : StrStore());
    return 0;
}

int BatchWizTargetClass::loadFromNode(const KyNodeClass *e)
{
    auto copy = std::make_unique<KyNodeClass>();
    *copy = *e;
    return loadFromNode(std::move(copy));
}

namespace {
// The attributes a target reads; saveToNode writes the first eight.
enum TargetAttr {
    A_FLAGS,
    A_TARGET,
    A_DAYSLIMIT,
    A_FLLIMITTO,
    A_FLEXT,
    A_FLEXTNOFOLLOW,
    A_FLMIME,
    A_FLDEPTH,
    A_ERRORS,
    A_WARNINGS,
    A_COUNT
};
constexpr int kWrittenAttrs = A_ERRORS;
constexpr const char16_t *kTargetAttrs[A_COUNT] = {u"flags",        u"target",        u"dayslimit",   u"fllimitto",
                                                   u"flextensions", u"flextnofollow", u"flmimetypes", u"fldepthlimit",
                                                   u"errors",       u"warnings"};

constexpr size_t kTargetAttrLengths[A_COUNT] = {5, 6, 9, 9, 12, 13, 11, 12, 6, 8};

template <class Char>
int targetAttr(const Char *name, size_t n)
{
    if (n == 0) return -1;
    for (int k = 0; k < A_COUNT; ++k) {
        const char16_t *w = kTargetAttrs[k];
        if (kTargetAttrLengths[k] == n && w[0] == char16_t(name[0]) && sameText(name, w, n)) return k;
    }
    return -1;
}

// Which target attribute each of an element's attributes is, and whether a
// save writes the element back from the target's fields alone: a "target"
// element holding only attributes saveToNode writes, each once (it writes
// them in its own order).  Of repeated names the first counts.
class AttributeSorter {
public:
    bool rewritable;
    explicit AttributeSorter(bool targetTag) : rewritable(targetTag) {}
    // The attribute's place in the table when it is the first of its name, else -1.
    template <class Char>
    int add(const Char *name, size_t n)
    {
        const int k = targetAttr(name, n);
        if (k < 0 || k >= kWrittenAttrs || m_seen[k]) rewritable = false;
        if (k < 0 || m_seen[k]) return -1;
        m_seen[k] = true;
        return k;
    }

private:
    bool m_seen[A_COUNT] = {};
};
} // namespace

namespace {
// The values of a one-line target element, decoded as an element's
// attributes decode theirs, into reused buffers; false when the target must
// keep its element (it holds what a save would not write back).
template <class Char, class Widen>
bool simpleTargetValues(const KyNodeClass::BasicSimpleElement<Char> &e, StrStore (&values)[A_COUNT],
                        const StrStore *(&v)[A_COUNT], const Widen &widen)
{
    AttributeSorter sorter(true);
    for (int i = 0; i < e.count; ++i) {
        const int k = sorter.add(e.names[i].text, e.names[i].length);
        if (!sorter.rewritable) return false;
        if (k < 0) continue;
        const KyNodeClass::BasicSpan<Char> &raw = e.values[i];
        StrStore &value = values[k];
        value.reset();
        widen(raw.text, raw.length, value);
        if (findUnit(value.c_str(), value.length(), u'&') < value.length()) value.replaceCharacterReferences(0);
        v[k] = &value;
    }
    return true;
}
// Text that is already UTF-16.
const auto appendUnits = [](const char16_t *p, size_t n, StrStore &out) { out.append(p, int64_t(n)); };
} // namespace

void BatchWizTargetClass::setFromAttributes(const StrStore *const *v)
{
    if (v[A_ERRORS]) ErrorCount = kycrt::_wcstoi64(v[A_ERRORS]->c_str(), nullptr, 10);
    if (v[A_WARNINGS]) WarningCount = kycrt::_wcstoi64(v[A_WARNINGS]->c_str(), nullptr, 10);
    if (v[A_FLAGS]) TargetFlags = uint32_t(kycrt::_wcstoui64(v[A_FLAGS]->c_str(), nullptr, 10));
    if (const StrStore *text = v[A_TARGET]) {
        // A new target takes the text at its size, as setString would store it.
        const char16_t *p = text->c_str();
        const size_t n = findUnit(p, text->length(), u'\0');
        if (Target.isEmpty() && n && !Request && !ListViewData && !FolderCache)
            Target.setStringAndStringLength_NoTerminatingNull(p, n);
        else
            setString(p, SET_TARGET);
    }
    if (v[A_DAYSLIMIT]) DaysLimit = kycrt::wcstod(v[A_DAYSLIMIT]->c_str(), nullptr);
    if (v[A_FLLIMITTO]) FLLimitTo = mfllimitto.getOrAdd(*v[A_FLLIMITTO]);
    FLExtensions = intern(mflextensions, v[A_FLEXT], true);
    FLExtNoFollow = intern(mflextensions_nofollow, v[A_FLEXTNOFOLLOW], true);
    FLMimeTypes = intern(mflmimetypes, v[A_FLMIME], true);
    if (v[A_FLDEPTH]) DepthLimit = std::max<int64_t>(-1, kycrt::_wcstoi64(v[A_FLDEPTH]->c_str(), nullptr, 10));
}

int BatchWizTargetClass::loadFromNode(std::unique_ptr<KyNodeClass> element)
{
    const KyNodeClass *e = element.get();
    const StrStore *v[A_COUNT] = {};
    // The element is kept for a later save only when it holds what the
    // target's fields do not write back the same: another name or order of
    // attributes, or a child other than the request.
    AttributeSorter sorter(e->isTagName(u"target", true));
    for (uint64_t i = 1; i < e->getAttributeCount(); ++i) {
        const KyNodeAttributeStore2 *a = e->getAttributeAt(i);
        if (!a) continue;
        const int k = sorter.add(a->name.c_str(), a->name.length());
        if (k >= 0) v[k] = a->getValue();
    }
    bool rewritable = sorter.rewritable;
    for (uint64_t i = 0; rewritable && i < e->getChildCount(); ++i) {
        const KyNodeClass *c = e->getChild(i);
        rewritable = c && c->isElement && c->isTagName(u"fiec", true);
    }
    setFromAttributes(v);
    int r = 0;
    if (const KyNodeClass *fiec = e->getFirstChildNodeWithTagName(u"fiec", true)) {
        std::unique_ptr<fileinfoextraclass> request(fileinfoextraclass::loadFromNode(fiec));
        if (request)
            Request = std::move(request);
        else
            r = LIST_BAD_REQUEST;
    }
    if (!rewritable)
        row().node = std::move(element);
    else if (ListViewData)
        ListViewData->node.reset();
    return r;
}

// ---- reading -----------------------------------------------------------------------------------

int BatchWizTargetClass::loadArrayAux(BatchWizTargetArray &list, const char16_t *fileName, ListRead &read)
{
    // An empty list holds nothing to save, also when the read fails below.
    resetArray(list);
    list.saved = true;
    read.options = std::make_unique<batchwizclass2>();
    read.fileName = fileName ? fileName : u"";
    read.errors = ErrorStore2();
    read.version = -1;
    read.form = ListForm::None;
    read.targets = 0;
    // A file beyond the bound is refused before it is read into memory.
    struct stat info {};
    if (fileName && ::stat(QFile::encodeName(QString::fromUtf16(fileName)).constData(), &info) == 0 &&
        info.st_size > kMaxListFileBytes) {
        StrStore why(u"The file is too large to be a target list (");
        why << QString::number(qint64(info.st_size)) << u" bytes; a list may have at most "
            << QString::number(kMaxListFileBytes) << u" bytes)";
        noteWhere(read, -1, why.c_str());
        return LIST_TOO_LARGE;
    }
    // The text only, or the bytes where they decode piece by piece: the XML
    // and line forms read their lines from them.
    FileStore file;
    if (!fileName || file.loadFileEx(fileName, "rb", -1, FileStore::LoadTextOnly | FileStore::LoadBytesOnly) < 0) {
        noteWhere(read, -1, u"The file cannot be read.");
        return LIST_CANNOT_LOAD;
    }
    int r = LIST_NO_HEADER;
    if (looksLikeXML(file)) {
        read.form = ListForm::XML;
        const int x = loadArrayAuxXML(list, file, read);
        r = x == XML_STOPPED ? (read.targets > read.maxTargets ? LIST_TOO_LARGE : LIST_CANCELLED)
            : x < 0          ? LIST_BAD_XML
                             : LIST_OK;
    } else {
        FileLines lines(file);
        StrStore line;
        while (lines.next(line)) {
            if (hasKey(line.c_str(), kTaggedHeader, nullptr)) {
                read.form = ListForm::Tagged;
                if (!file.decodeRawBytes()) break;
                file.parseWholeFile();
                r = loadArrayAuxTagged(list, file, read);
                break;
            }
            if (line.beginsWithNoCase(u"File: ", 6) || line.beginsWithNoCase(u"URL : ", 6) ||
                line.beginsWithNoCase(u"Dir : ", 6)) {
                read.form = ListForm::Lines;
                r = loadArrayAuxLines(list, file, read);
                break;
            }
        }
        if (read.form == ListForm::None) noteWhere(read, -1, u"This is not a target list.");
    }
    if (r < 0) {
        resetArray(list);
        list.saved = true;
        if (!read.errors.isError()) noteWhere(read, -1, u"The target list cannot be read.");
        return r;
    }
    list.saved = true;
    return LIST_OK;
}

namespace {
// What the root element gives a read besides its targets.
void readRoot(const KyNodeClass *root, BatchWizTargetClass::ListRead &read)
{
    if (const StrStore *v = attrValue(root, u"version")) read.version = int(kycrt::wcstol(v->c_str(), nullptr, 10));
    if (const KyNodeClass *options = root->getFirstChildNodeWithTagName(u"options", true))
        read.options->loadFromNode(options);
}
} // namespace

namespace {
// The element written whole on a line, as the parser makes a child it hands
// over while reading a list.
std::unique_ptr<KyNodeClass> elementOfLine(const char16_t *text, size_t n)
{
    StrStore wrapped(u"<w>");
    wrapped.append(text, int64_t(n));
    wrapped << u"</w>";
    FileStore line;
    line.loadString(wrapped);
    KyNodeClass doc;
    std::unique_ptr<KyNodeClass> element;
    const auto take = [&](const KyNodeClass &, std::unique_ptr<KyNodeClass> &child) {
        if (!element) element = std::move(child);
        return true;
    };
    // The declaration flag starts the cursor at the text's beginning.
    if (doc.loadNodeTreeStreaming(line, KyNodeClass::PARSE_SKIP_DECLARATION | KyNodeClass::PARSE_AS_CHILDREN, 1, take) <
        0)
        return nullptr;
    return element;
}
} // namespace

template <class Char>
int BatchWizTargetClass::loadArrayAuxXMLPlain(BatchWizTargetArray &list, FileStore &file, ListRead &read,
                                              const Char *text, size_t length)
{
    // The shape lists are saved in: the declaration, the root's start tag,
    // one-line empty elements (targets and options), the root's end tag, each
    // on its own line, blank lines between.  Any other shape is the parser's;
    // both read such a file alike.
    const uint64_t targetsBefore = read.targets;
    const auto declined = [&] {
        read.targets = targetsBefore;
        return XML_PLAIN_DECLINED;
    };
    // Bytes are decoded piece by piece, as they decode in the whole text.
    std::u16string wide;
    const auto widen = [&](const Char *p, size_t n, StrStore &out) {
        if constexpr (std::is_same_v<Char, char16_t>) {
            out.append(p, int64_t(n));
        } else {
            file.decodeRawPiece(p, n, wide);
            out.append(wide.data(), int64_t(wide.size()));
        }
    };
    TextLines<Char> lines(text, length);
    const Char *t = nullptr;
    size_t n = 0;
    size_t i = 0;
    const auto nextFilled = [&] {
        while (lines.next(t, n))
            if ((i = skipBlank(t, n)) < n) return true;
        return false;
    };
    if (!nextFilled() || n - i < 5 || !sameText(t + i, u"<?xml", 5)) return declined();
    size_t declEnd = i + 5;
    while (declEnd + 1 < n && !(t[declEnd] == '?' && t[declEnd + 1] == '>'))
        ++declEnd;
    if (declEnd + 1 >= n || !blankFrom(t, n, declEnd + 2)) return declined();
    const size_t rootLength = std::char_traits<char16_t>::length(kRoot);
    KyNodeClass::BasicSimpleElement<Char> e;
    const auto simpleLine = [&](bool startTag) {
        return KyNodeClass::scanSimpleElement(t, n, i, e, startTag) && e.isStartTag == startTag &&
               blankFrom(t, n, size_t(e.endColumn - 1));
    };
    if (!nextFilled() || !simpleLine(true) || !e.tag.is(kRoot, rootLength)) return declined();
    // The root's start tag and its children other than targets, for the parser.
    StrStore rest;
    widen(t + i, size_t(e.endColumn - 1) - i, rest);
    Gathered gathered(true);
    StrStore values[A_COUNT];
    StrStore line;
    uint64_t total = 0;
    bool ended = false;
    while (nextFilled()) {
        if (ended) return declined(); // nothing but blank lines after the root
        if (n - i >= rootLength + 3 && t[i] == '<' && t[i + 1] == '/' && sameText(t + i + 2, kRoot, rootLength) &&
            t[i + 2 + rootLength] == '>' && blankFrom(t, n, i + 3 + rootLength)) {
            ended = true;
            continue;
        }
        if (!simpleLine(false)) return declined();
        if (!e.tag.is(u"target", 6)) {
            rest << u"\n";
            widen(t + i, size_t(e.endColumn - 1) - i, rest);
            continue;
        }
        const StrStore *v[A_COUNT] = {};
        const bool rewritable = simpleTargetValues(e, values, v, widen);
        if (read.progress && !total) total = lines.count();
        if (!readAnother(read, -1, uint64_t(lines.index() + 1), total)) return XML_STOPPED;
        auto target = std::make_unique<BatchWizTargetClass>(nullptr);
        if (rewritable) {
            target->setFromAttributes(v);
        } else {
            // The target keeps its element, which the parser makes from the line.
            line.reset();
            widen(t + i, size_t(e.endColumn - 1) - i, line);
            std::unique_ptr<KyNodeClass> element = elementOfLine(line.c_str(), line.length());
            if (!element) return declined();
            target->loadFromNode(std::move(element));
        }
        gathered.add(target.release());
    }
    if (!ended) return declined();
    rest << u"\n</" << kRoot << u">";
    FileStore small;
    small.loadString(rest);
    KyNodeClass doc;
    const auto leave = [](const KyNodeClass &, std::unique_ptr<KyNodeClass> &) { return true; };
    const KyNodeClass *root = nullptr;
    if (doc.loadNodeTreeStreaming(small, KyNodeClass::PARSE_SKIP_DECLARATION | KyNodeClass::PARSE_AS_CHILDREN, 1,
                                  leave) < 0 ||
        !(root = doc.getFirstChildNodeWithTagName(kRoot, true)))
        return declined();
    readRoot(root, read);
    insertSortedBatch(list, gathered);
    return 0;
}

int BatchWizTargetClass::loadArrayAuxXML(BatchWizTargetArray &list, FileStore &file, ListRead &read)
{
    if (file.rawText()) {
        const int plain = loadArrayAuxXMLPlain(list, file, read, file.rawText(), size_t(file.rawTextLength()));
        if (plain != XML_PLAIN_DECLINED) return plain;
        if (!file.decodeRawBytes()) {
            noteWhere(read, -1, u"The file cannot be read.");
            return XML_PARSE_FAILED;
        }
    } else if (file.wholeText.isNotEmpty()) {
        const int plain = loadArrayAuxXMLPlain(list, file, read, file.wholeText.c_str(),
                                               size_t(file.wholeText.length()));
        if (plain != XML_PLAIN_DECLINED) return plain;
    }
    if (textOnly(file)) file.parseWholeFile();
    // The targets are taken as they are read: a list of millions never
    // stands as one tree beside the targets made from it.
    Gathered gathered(true);
    bool stopped = false;
    const uint64_t lines = file.size();
    const auto another = [&]() -> BatchWizTargetClass * {
        if (!readAnother(read, -1, uint64_t(std::max<int64_t>(0, file.currentLocation.line)), lines)) {
            stopped = true;
            return nullptr;
        }
        // Its row data is made when the window first shows it.
        auto t = std::make_unique<BatchWizTargetClass>(nullptr);
        gathered.add(t.get());
        return t.release();
    };
    const auto take = [&](const KyNodeClass &parent, std::unique_ptr<KyNodeClass> &child) {
        if (!parent.isTagName(kRoot, true) || !child->isTagName(u"target", true)) return true;
        BatchWizTargetClass *t = another();
        if (!t) return false;
        t->loadFromNode(std::move(child)); // a request that cannot be read leaves the target without one
        return true;
    };
    // A plain target element on one line (the form lists are saved in) is
    // read straight into its target, through these reused buffers.
    StrStore values[A_COUNT];
    KyNodeClass::SimpleElement simple;
    const auto quick = [&](const KyNodeClass &parent, FileStore &fs) {
        using Quick = KyNodeClass::Quick;
        if (!KyNodeClass::scanSimpleElement(fs, simple) || !simple.tag.is(u"target", 6) ||
            !parent.isTagName(kRoot, true))
            return Quick::Declined;
        const StrStore *v[A_COUNT] = {};
        if (!simpleTargetValues(simple, values, v, appendUnits)) return Quick::Declined; // the target keeps its element
        BatchWizTargetClass *t = another();
        if (!t) return Quick::Stop;
        t->setFromAttributes(v);
        fs.currentLocation.column = simple.endColumn;
        return Quick::Taken;
    };
    KyNodeClass doc;
    const int parsed = doc.loadNodeTreeStreaming(
        file, KyNodeClass::PARSE_SKIP_DECLARATION | KyNodeClass::PARSE_AS_CHILDREN, 1, take, quick);
    if (stopped) return XML_STOPPED;
    if (parsed < 0) {
        StrStore why(u"The XML text cannot be read");
        if (doc.error && doc.error->isError()) {
            why << u": ";
            doc.error->getError_Append(why);
        }
        noteWhere(read, -1, why.c_str(), doc.error && doc.error->isError() ? doc.error->number : ErrorListRead);
        return XML_PARSE_FAILED;
    }
    const KyNodeClass *root = doc.getFirstChildNodeWithTagName(kRoot, true);
    if (!root) {
        noteWhere(read, -1, u"can't find \"pmqbatchwizardtargetlist\" tag", ErrorNoRoot);
        return XML_NO_ROOT;
    }
    readRoot(root, read);
    insertSortedBatch(list, gathered);
    return 0;
}

int BatchWizTargetClass::loadArrayAuxTagged(BatchWizTargetArray &list, FileStore &file, ListRead &read)
{
    auto internText = [](StringArrayStoreEx &table, const char16_t *v) {
        const StrStore text(v);
        return intern(table, &text, true);
    };
    const uint64_t n = file.size();
    // The header line was found by the caller; reading goes on after it.
    uint64_t i = 0;
    while (i < n && !(file.at(i) && hasKey(file.at(i)->c_str(), kTaggedHeader, nullptr)))
        ++i;
    ++i;
    auto fail = [&](int code, uint64_t line, const char16_t *what) {
        noteWhere(read, int64_t(line), what);
        return code;
    };
    Gathered gathered(true);
    for (; i < n; ++i) {
        const StrStore *line = file.at(i);
        if (!line) continue;
        const char16_t *t = line->c_str();
        const char16_t *v = nullptr;
        if (hasKey(t, u"VERSION=", &v)) {
            if (read.version < 0) read.version = int(kycrt::wcstol(v, nullptr, 10));
        } else if (hasKey(t, kTaggedEnd, nullptr)) {
            insertSortedBatch(list, gathered);
            return LIST_OK;
        } else if (hasKey(t, u"<OPTIONS>", nullptr)) {
            const uint64_t start = i;
            for (++i;; ++i) {
                if (i >= n) return fail(LIST_BLOCK_NOT_ENDED, start, u"The options block does not end.");
                const char16_t *o = file.at(i) ? file.at(i)->c_str() : u"";
                if (hasKey(o, u"</OPTIONS>", nullptr)) break;
                if (hasKey(o, u"HTMLREPORTFILENAME=", &v))
                    read.options->setStringEx(batchwizclass2::STR_REPORT_FILE, v);
                else if (hasKey(o, u"HTMLREPORTCSSFILENAME=", &v))
                    read.options->setStringEx(batchwizclass2::STR_CSS_FILE, v);
                else if (hasKey(o, u"HTMLREPORTFOOTERFILENAME=", &v))
                    read.options->setStringEx(batchwizclass2::STR_FOOTER_FILE, v);
                else if (hasKey(o, u"EXCLUDEBEGINSTRINGS=", &v))
                    read.options->setStringEx(batchwizclass2::STR_EXCLUDE, v);
                else if (hasKey(o, u"CIBEGINSTRINGS=", &v))
                    read.options->setStringEx(batchwizclass2::STR_CI_TARGETS, v);
            }
        } else if (hasKey(t, u"<TARGET>", nullptr)) {
            const uint64_t start = i;
            if (!readAnother(read, int64_t(i), i, n))
                return read.targets > read.maxTargets ? LIST_TOO_LARGE : LIST_CANCELLED;
            auto target = std::make_unique<BatchWizTargetClass>(nullptr);
            for (++i;; ++i) {
                if (i >= n) return fail(LIST_BLOCK_NOT_ENDED, start, u"The target block does not end.");
                const char16_t *o = file.at(i) ? file.at(i)->c_str() : u"";
                if (hasKey(o, u"</TARGET>", nullptr)) break;
                if (hasKey(o, u"ERRORS=", &v))
                    target->ErrorCount = kycrt::_wcstoi64(v, nullptr, 10);
                else if (hasKey(o, u"FLAGS=", &v))
                    target->TargetFlags = uint32_t(kycrt::_wcstoui64(v, nullptr, 10));
                else if (hasKey(o, u"TARGET=", &v))
                    target->setString(v, SET_TARGET);
                else if (hasKey(o, u"WARNINGS=", &v))
                    target->WarningCount = kycrt::_wcstoi64(v, nullptr, 10);
                else if (hasKey(o, u"FLLIMITTO=", &v))
                    target->FLLimitTo = mfllimitto.getOrAdd(v);
                else if (hasKey(o, u"FLEXTENSIONS=", &v))
                    target->FLExtensions = internText(mflextensions, v);
                else if (hasKey(o, u"FLEXTNOFOLLOW=", &v))
                    target->FLExtNoFollow = internText(mflextensions_nofollow, v);
                else if (hasKey(o, u"FLMIMETYPES=", &v))
                    target->FLMimeTypes = internText(mflmimetypes, v);
                else if (hasKey(o, u"FLDEPTHLIMIT=", &v))
                    target->DepthLimit = std::max<int64_t>(-1, kycrt::_wcstoi64(v, nullptr, 10));
                else if (hasKey(o, u"<FIEC>", nullptr)) {
                    uint64_t next = i + 1;
                    std::unique_ptr<fileinfoextraclass> request(
                        fileinfoextraclass::loadFromFileStore(file, i + 1, &next));
                    if (!request) return fail(LIST_BAD_REQUEST, i, u"A request block cannot be read.");
                    target->Request = std::move(request);
                    i = next - 1;
                }
            }
            gathered.add(target.release());
        }
    }
    return fail(LIST_NO_END, n ? n - 1 : 0, u"The target list does not end.");
}

int BatchWizTargetClass::loadArrayAuxLines(BatchWizTargetArray &list, FileStore &file, ListRead &read)
{
    Gathered gathered(true);
    // The lines of a file loaded as text only pass through one reused buffer.
    const bool fromText = textOnly(file);
    FileLines lines(file);
    const uint64_t count = !fromText ? file.size() : read.progress ? lines.count() : 0;
    StrStore buffer;
    for (uint64_t i = 0;; ++i) {
        const StrStore *line = nullptr;
        if (fromText) {
            if (!lines.next(buffer)) break;
            line = &buffer;
        } else {
            if (i >= file.size()) break;
            line = file.at(i);
        }
        if (!line || line->isEmpty()) continue;
        const int64_t sep = KyStuff::getStringStartIndexNoCase(line->c_str(), u": ");
        if (sep < 0) {
            noteWhere(read, int64_t(i), u"A line has no \": \".");
            return LIST_LINE_NO_SEPARATOR;
        }
        const char16_t *value = line->c_str() + sep + 2;
        unsigned kind = 0;
        if (line->beginsWithNoCase(u"File: ", 6))
            kind = NEW_FILE;
        else if (line->beginsWithNoCase(u"Dir : ", 6))
            kind = NEW_FOLDER;
        else if (line->beginsWithNoCase(u"URL : ", 6))
            kind = NEW_URL;
        if (!kind) continue;
        if (!readAnother(read, int64_t(i), i, count))
            return read.targets > read.maxTargets ? LIST_TOO_LARGE : LIST_CANCELLED;
        gathered.add(getNewTarget(nullptr, value, nullptr, kind | NEW_NO_ROW));
    }
    // A target equal to one listed before it is not added twice: after a
    // stable sort the first of equal ones is the earliest in the file.
    std::vector<BatchWizTargetClass *> sorted(gathered.items, gathered.items + gathered.size());
    const std::vector<bool> repeated = sortStable(sorted);
    gathered.owns = false;
    gathered.clear();
    // The list was emptied before the read: the sorted targets are its order.
    Q_ASSERT(list.size() == 0);
    list.reserve(sorted.size());
    for (size_t k = 0; k < sorted.size(); ++k) {
        if (repeated[k])
            delete sorted[k];
        else
            list.add(sorted[k]);
    }
    return LIST_OK;
}

// ---- messages after a read ----------------------------------------------------------------------

std::vector<BatchWizTargetClass::VersionMessage> BatchWizTargetClass::versionMessages(const ListRead &read)
{
    std::vector<VersionMessage> out;
    if (read.form == ListForm::Lines)
        out.push_back(
            {u"Quorvale: Old Format", u"Old file format detected.",
             u"This target list appears to be in an old Vidar Ozidov target list format. Quorvale will attempt to "
             u"load the target list using the old format.",
             u"If the target list is saved, then it will automatically be saved in the current format and may not be "
             u"readable by older versions of the Vidar Ozidov."});
    const int v = read.version;
    if (v >= 1 && v <= 7) {
        out.push_back(
            {u"Quorvale: Old Format Target List", u"Read this before you save this target list!",
             u"An old format Vidar Ozidov target list was loaded.\n\nIf you save the target list, then the old format "
             u"will be automatically updated to a new format. If this is done, then you may have problems loading the "
             u"target list into an older version of the Vidar Ozidov, so you may want to make a backup of the target "
             u"list in the old format before saving it.",
             nullptr});
        if (v < 7 && read.options && read.options->getString(batchwizclass2::STR_EXCLUDE).isNotEmpty())
            out.push_back(
                {u"Quorvale: Important Option Change", u"An important change has been made.",
                 u"This Vidar Ozidov target list uses the option to exclude certain targets based on starting "
                 u"strings. The way this option works has changed. It now supports wildcards. Please see the \"do "
                 u"not process targets matching these strings\" option in the Target List Options tab and change the "
                 u"strings accordingly (usually by adding an asterisk to the end of each string).\n\nSee the "
                 u"documentation for the Target List Options tab for more information about how this option works.",
                 nullptr});
        if (v < 7 && read.options && read.options->getString(batchwizclass2::STR_CI_TARGETS).isNotEmpty())
            out.push_back(
                {u"Quorvale: Important Option Change", u"An important change has been made.",
                 u"This Vidar Ozidov target list uses the option to use case insensitive compares on certain targets "
                 u"based on starting strings. The way this option works has changed. It now supports wildcards. Please "
                 u"visit the \"targets matching these strings are case insensitive\" option in the Target List "
                 u"Options tab and change the strings accordingly (usually by adding an asterisk to the end of each "
                 u"string).\n\nSee the documentation for the Target List Options tab for more information about how "
                 u"this option works.",
                 nullptr});
    } else if (v > kListVersion) {
        out.push_back(
            {u"Quorvale: New Format Target List", u"Read this before you save this target list!",
             u"A newer format Vidar Ozidov target list was loaded.\n\nIf you save the target list, then the format "
             u"will be automatically downgraded to an old format. If this is done, then you may have problems loading "
             u"the target list into a newer version of the Vidar Ozidov and/or you may lose information. You may also "
             u"have problems using this target list in this older version. Therefore you may want to make a backup of "
             u"the target list in the newer format before saving it.",
             nullptr});
    }
    return out;
}

std::u16string BatchWizTargetClass::versionNote(const VersionMessage &message, const char16_t *fileName)
{
    std::u16string note = u"quorvale: note: \"";
    note += fileName ? fileName : u"";
    note += u"\": ";
    note += message.instruction;
    note += u' ';
    for (const char16_t *c = message.text; *c; ++c) {
        if (*c != u'\n')
            note += *c;
        else if (!note.empty() && note.back() != u' ')
            note += u' ';
    }
    return note;
}

// ---- writing ----------------------------------------------------------------------------------------

int BatchWizTargetClass::saveArrayAuxXML(BatchWizTargetArray &list, const char16_t *fileName,
                                         const batchwizclass2 *options)
{
    if (!fileName || !fileName[0]) return SAVE_NO_NAME;
    KyNodeClass doc;
    doc.setNodeTypeAux(KyNodeClass::KYNODE_ELEMENT);
    KyNodeClass *root = doc.addChildNode(kRoot);
    root->addAttribute_NotRaw(u"version", StrStore(int32_t(kListVersion)));
    if (options) options->saveToNode(root);
    bool credentials = false;
    for (uint64_t i = 0; i < list.size(); ++i) {
        const BatchWizTargetClass *t = list.at(i);
        if (!t) continue;
        t->saveToNode(root->addChildNode(u"target"));
        credentials = credentials || (t->Request && t->Request->getUsername().isNotEmpty());
    }
    FileStore text;
    KyNodeClass::KyNodeprintNodeTreeArgs args;
    args.output = &text;
    args.flags = KyNodeClass::WRITE_DECLARATION;
    args.declaration = std::make_unique<StrStore>(KyNodeClass::getString(2));
    root->printNodeTree(args);

    const QByteArray path = QFileInfo(QString::fromUtf16(fileName)).absoluteFilePath().toLocal8Bit();
    QByteArray temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data()); // mode 0600
    if (fd < 0) return SAVE_CANNOT_WRITE;
    struct stat old {};
    mode_t mode = 0600;
    if (!credentials) {
        if (stat(path.constData(), &old) == 0) {
            mode = old.st_mode & 07777;
        } else {
            const mode_t mask = umask(0);
            umask(mask);
            mode = 0666 & ~mask;
        }
    }
    FILE *f = fdopen(fd, "wb");
    bool ok = f && fchmod(fd, mode) == 0;
    if (ok) ok = text.writeFileEx(f, 65001, 0, u"\n", 0) >= 0;
    if (f) {
        ok = fflush(f) == 0 && ok;
        ok = fsync(fd) == 0 && ok;
        ok = fclose(f) == 0 && ok;
    } else {
        close(fd);
    }
    if (ok) ok = rename(temp.constData(), path.constData()) == 0;
    if (!ok) {
        unlink(temp.constData());
        return SAVE_CANNOT_WRITE;
    }
    list.saved = true;
    return SAVE_OK;
}
