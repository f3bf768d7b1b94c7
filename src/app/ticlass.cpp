// Reading an inserter configuration file into items, and the captions and
// hints shown for them.  The file is XML: the first top-level element named
// pmqtaginserterconfiguration holds one "tag" element per item, all its data
// in attributes.
#include <QString>

#include <string>
#include <string_view>

#include "app/InserterClass.h"
#include "app/KyInserterEngineIds.h"
#include "app/engine/KyEngineBinding.h"
#include "base/strings/ErrorStore2.h"
#include "base/text/TextBridge.h"
#include "base/xml/KyNodeClass.h"
#include "platform/KyCrt.h"

namespace {

// A fault in one item that fails the whole file.
struct KyLoadError {
    int32_t number;
    StrStore text;
};

constexpr const char16_t *kRootName = u"pmqtaginserterconfiguration";
constexpr const char16_t *kItemName = u"tag";
constexpr const char16_t *kNoRootText = u"can't find \"pmqtaginserterconfiguration\" tag";
constexpr char16_t kBullet = u'\u2022';

// Decimal with leading white space and a sign; no digits read as 0.
int32_t readNumber(const StrStore &value) { return int32_t(kycrt::wcstol(value.c_str(), nullptr, 10)); }

// Attribute names match exactly.
bool isName(const StrStore &name, std::u16string_view wanted)
{
    return name.length() == wanted.size() &&
           std::char_traits<char16_t>::compare(name.c_str(), wanted.data(), wanted.size()) == 0;
}

// The attribute's value (empty when it has none), moved out of the record:
// the tree is thrown away once its items are made, so no text is copied.
StrStore takeValue(KyNodeAttributeStore2 &a)
{
    const StrStore *value = a.getValue();
    if (!value) return StrStore();
    // The address tells which of the two stores getValue() chose; only that one is emptied, and
    // the other branch relies on decodedValue being the chosen store.
    if (value == a.rawValue.get()) return std::move(static_cast<StrStore &>(*a.rawValue));
    return std::move(*a.decodedValue);
}

// Never gives null: an attribute that is present but has no value yields an empty store, so a null
// pointer in an item means that the attribute was absent.
std::unique_ptr<StrStore> takenOf(KyNodeAttributeStore2 &a) { return std::make_unique<StrStore>(takeValue(a)); }

// The engine's text for one CSS name (ids in KyInserterEngineIds.h); null when none.
const char16_t *engineText(int32_t id, const QString &name)
{
    if (!KyEngine::PMQGetString5W) return nullptr;
    const StrStore key(name);
    return KyEngine::PMQGetString5W(id, key.c_str());
}

// Reduces the caption to a bare name before asking the engine: ":nth-child(2n)" is cut at the
// parenthesis to ":nth-child" and then loses its colon, giving "nth-child". The double colon must
// be tested first, or "::before" would keep one colon.
void appendCssFunctionText(StrStore &out, const StrStore &caption)
{
    QString name = toQString(caption);
    const qsizetype paren = name.indexOf(QLatin1Char('('));
    if (paren >= 0) name.truncate(paren);
    if (name.startsWith(QLatin1String("::")))
        name.remove(0, 2);
    else if (name.startsWith(QLatin1Char(':')))
        name.remove(0, 1);
    const char16_t *text = engineText(KyInserterEngine::CSS_FUNCTION_TEXT, name);
    if (!text || !*text) text = engineText(KyInserterEngine::CSS_FUNCTION_TEXT_2, name);
    if (text) out << text;
}

// Looks up the part of the caption before the first colon, so "color: red" asks for "color". Text
// found under the second id gets the name and a colon put before it, while text found under the
// first id is appended as it is.
void appendCssPropertyText(StrStore &out, const StrStore &caption)
{
    QString name = toQString(caption);
    const qsizetype colon = name.indexOf(QLatin1Char(':'));
    if (colon >= 0) name.truncate(colon);
    const char16_t *text = engineText(KyInserterEngine::CSS_PROPERTY_TEXT, name);
    if (text && *text) {
        out << text;
        return;
    }
    text = engineText(KyInserterEngine::CSS_PROPERTY_TEXT_2, name);
    if (!text) return;
    if (*text) out << name << u": ";
    out << text;
}

} // namespace

// Fills *array from the file at path and returns a LOAD_ code. An existing array is emptied before
// the file is read, so its old items are gone even when the load fails; a missing one is created
// and stays with the caller, empty, on failure.
int ticlass::loadArray(Array **array, const char16_t *path, ErrorStore2 *error)
{
    if (error) *error = ErrorStore2();
    if (!array) return LOAD_NO_ARRAY;
    if (!*array)
        *array = new Array(true);
    else
        (*array)->clear();
    KyNodeClass tree;
    // Element content is never used: text between the elements is read past, not kept.
    if (tree.loadNodeTree(path, KyNodeClass::PARSE_SKIP_DECLARATION | KyNodeClass::PARSE_AS_CHILDREN |
                                    KyNodeClass::PARSE_DROP_TEXT) < 0) {
        // The tree is local to this call, so its error is copied out before the return destroys
        // it.
        if (error && tree.error) *error = *tree.error;
        return LOAD_READ_FAILED;
    }
    KyNodeClass *root = tree.getFirstChildNodeWithTagName(kRootName, true);
    if (!root) {
        if (error) error->setError(ERROR_NO_ROOT, kNoRootText);
        return LOAD_NO_ROOT;
    }
    try {
        for (uint64_t i = 0; i < root->getChildCount(); ++i) {
            KyNodeClass *child = root->getChild(i);
            if (child && child->type == KyNodeClass::KYNODE_ELEMENT && child->isTagName(kItemName, true))
                loadArray_ProcessTag(**array, child);
        }
    } catch (const KyLoadError &e) {
        // A file the user is editing: its fault is reported, never thrown out
        // of the idle pass that loads it.
        (*array)->clear();
        if (error) error->setError(e.number, e.text.c_str());
        return LOAD_READ_FAILED;
    }
    return LOAD_OK;
}

void ticlass::loadArray_ProcessTag(Array &array, KyNodeClass *tag)
{
    // Held by a unique_ptr so that the throw below frees the half-filled item.
    auto item = std::make_unique<ticlass>();
    for (uint64_t i = 0; i < tag->getAttributeCount(); ++i) {
        KyNodeAttributeStore2 *a = tag->getAttributeAt(i);
        // The record flagged IS_TAG_NAME sits in the same list as the attributes but holds the
        // element's own name, so it is passed over.
        if (!a || (a->attributeFlags & KyNodeAttributeStore2::IS_TAG_NAME)) continue;
        const StrStore &name = a->name;
        const StrStore *value = a->getValue();
        // A missing value is fatal for this attribute alone; the other numeric ones fall back to
        // the empty string below and read as 0.
        if (isName(name, u"command") && !value) {
            StrStore text(u"attribute \"command\" without a value");
            a->location.appendTo(text, SpecificLocation::AT_LINE);
            throw KyLoadError{ERROR_COMMAND_WITHOUT_VALUE, text};
        }
        static const StrStore none;
        const StrStore &v = value ? *value : none;
        // v refers to the very store that takeValue() empties, so a branch that takes the value
        // must not read v afterwards; the emptiness test for shiftprependtext comes first for that
        // reason. An empty shiftprependtext is stored as null because the caption and hint code
        // test only the pointer.
        if (isName(name, u"menu"))
            item->menu = std::make_unique<KyStuff::String>(v.c_str(), v.length());
        else if (isName(name, u"submenu"))
            item->submenu = std::make_unique<KyStuff::String>(v.c_str(), v.length());
        else if (isName(name, u"caption"))
            item->caption = takenOf(*a);
        else if (isName(name, u"hint"))
            item->hint = takenOf(*a);
        else if (isName(name, u"command"))
            item->command = readNumber(v);
        else if (isName(name, u"flags"))
            item->flags = uint32_t(readNumber(v));
        else if (isName(name, u"image"))
            item->image = readNumber(v);
        else if (isName(name, u"inserttext"))
            item->inserttext = takenOf(*a);
        else if (isName(name, u"inserttext2"))
            item->extrasMade().inserttext2 = takenOf(*a);
        else if (isName(name, u"prependeachline"))
            item->extrasMade().prependeachline = takeValue(*a);
        else if (isName(name, u"appendeachline"))
            item->extrasMade().appendeachline = takeValue(*a);
        else if (isName(name, u"shiftprependtext"))
            item->shifttext = v.isEmpty() ? nullptr : takenOf(*a);
        else if (isName(name, u"shellexecute"))
            item->extrasMade().shellexecute = takenOf(*a);
        else if (isName(name, u"shellparams"))
            item->extrasMade().shellparams = takenOf(*a);
        else if (isName(name, u"shellflags"))
            item->extrasMade().shellflags = readNumber(v);
    }
    // These adjustments wait until the loop has ended, since attributes may come in any order and
    // finalize() needs flags and texts complete.
    if (item->flags & FLAG_KEEP_CASE_TOO) item->flags |= FLAG_KEEP_CASE;
    if (item->command == COMMAND_RELOAD && !tag->getAttributeCase(u"image")) item->image = IMAGE_RELOAD;
    item->finalize();
    // Added before the release, so the unique_ptr still frees the item if add() throws.
    array.add(item.get());
    item.release(); // the array owns it now
}

// Replaces the escapes \\, \b, \r and \t in place. An unknown pair such as \n keeps both
// characters, and a lone backslash at the end is kept too.
void ticlass::finalize_Aux_Fast(StrStore &text)
{
    const size_t n = text.length();
    const char16_t *s = text.c_str();
    std::u16string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        if (s[i] != u'\\' || i + 1 == n) {
            out.push_back(s[i]);
            continue;
        }
        switch (s[i + 1]) {
        case u'\\': out.push_back(u'\\'); break;
        case u'b': out.push_back(char16_t(8)); break;
        case u'r': out.push_back(u'\r'); break;
        case u't': out.push_back(u'\t'); break;
        default:
            out.push_back(u'\\');
            out.push_back(s[i + 1]);
            break;
        }
        // Skips the second character of the pair, so an escaped backslash followed by "t" gives a
        // backslash and a "t", not a tab.
        ++i;
    }
    text.setStringAndStringLength(out.c_str(), int64_t(out.size()));
}

// Runs once per item, after its attributes are read. It guarantees a non-null caption, which
// finalize_Hint() dereferences when it expands macros.
void ticlass::finalize()
{
    if (!caption) caption = std::make_unique<StrStore>();
    auto unescape = [](StrStore *text) {
        if (text && text->containsChar(u'\\')) finalize_Aux_Fast(*text);
    };
    unescape(inserttext.get());
    if (extras) {
        unescape(&extras->appendeachline);
        unescape(&extras->prependeachline);
        unescape(extras->inserttext2.get());
        // The second text replaces the first even when it is empty, and the state bit records that
        // it came from there. This precedes the caption fallback below, which therefore sees the
        // replacing text.
        if (extras->inserttext2) {
            inserttext = std::move(extras->inserttext2);
            state |= STATE_MACROS;
        }
    }
    if (flags & FLAG_SEPARATOR) {
        *caption = u"-";
        return;
    }
    // Only a borrowed caption is stripped of tabs, carriage returns and backspaces; one given in
    // the file stays untouched. An inserttext that is present but empty still wins over the shell
    // file and leaves the caption empty.
    if (caption->isEmpty()) {
        if (inserttext)
            *caption = *inserttext;
        else if (shellFile())
            *caption = *shellFile();
        QString c = toQString(*caption);
        c.remove(QLatin1Char('\t')).remove(QLatin1Char('\r')).remove(QChar(8));
        *caption = StrStore(c);
    }
}

// Settles the hint on first use rather than at load. While the engine is not bound, a hint with
// macros is left raw and STATE_HINT_DONE stays clear, so a later getFullHint() tries again.
void ticlass::finalize_Hint()
{
    if (flags & FLAG_SEPARATOR) return;
    if (!hint || hint->isEmpty()) {
        QString h = caption ? toQString(*caption) : QString();
        h.remove(QLatin1Char('|'));
        hint = std::make_unique<StrStore>(h);
        state |= STATE_HINT_DONE;
        return;
    }
    if (!hint->containsChar(u'%')) {
        state |= STATE_HINT_DONE;
        return;
    }
    // The descriptions come from the engine: wait until it is there.
    if (!KyEngine::isBound()) return;
    const QString source = toQString(*hint);
    StrStore out;
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source[i];
        if (c != QLatin1Char('%')) {
            out << char16_t(c.unicode());
            continue;
        }
        const qsizetype close = source.indexOf(QLatin1Char('%'), i + 1);
        // Everything from the unmatched sign on is dropped: "50% off" becomes "50".
        if (close < 0) break; // an unclosed macro ends the hint
        // The text between two percent signs is the macro name. An empty one, written "%%", stands
        // for a single percent sign, and an unknown one is copied through with its signs.
        const QString name = source.mid(i + 1, close - i - 1);
        if (name.isEmpty())
            out << u'%';
        else if (name.compare(QLatin1String("css_func_intro_text"), Qt::CaseInsensitive) == 0)
            appendCssFunctionText(out, *caption);
        else if (name.compare(QLatin1String("css_prop_intro_text"), Qt::CaseInsensitive) == 0)
            appendCssPropertyText(out, *caption);
        else
            out << source.mid(i, close - i + 1);
        // Continues at the closing sign, which the loop's increment then steps over, so it cannot
        // open another macro.
        i = close;
    }
    *hint = out;
    // Expansion must not run twice: a "%" produced from "%%" would be taken for an unclosed macro
    // the next time and cut the hint short.
    state |= STATE_HINT_DONE;
}

// The bullet marks an item that has a shift text; it is added to the returned copy only, so the
// stored caption stays clean for the CSS lookups.
StrStore ticlass::getFullCaption() const
{
    StrStore out;
    if (shifttext) out << kBullet << u' ';
    if (caption) out << *caption;
    return out;
}

StrStore ticlass::getFullHint()
{
    if (!(state & STATE_HINT_DONE)) finalize_Hint();
    StrStore out;
    // Still null for a separator without a hint, because finalize_Hint() returns early for
    // separators.
    if (hint) out = *hint;
    // Built on the copy at each call, so the SHIFT note never accumulates in the stored hint.
    if (shifttext) {
        if (out.isNotEmpty()) out << u' ';
        out << u"(SHIFT prepends \"" << *shifttext << u"\")";
    }
    return out;
}
