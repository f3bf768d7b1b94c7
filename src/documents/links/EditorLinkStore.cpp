// Link records: their derived texts, the decoded absolute URL and the order
// a batch job's master array keeps.
#include "documents/links/EditorLinkStore.h"

#include "base/strings/KyException.h"
#include "base/url/KyURL.h"
#include "base/values/VariableStore.h"
#include "documents/fileinfoextraclass.h"

namespace {

// The scheme text and its length are passed together to the prefix tests, so they must change
// together: "file:" has 5 code units.
constexpr const char16_t *kFileScheme = u"file:";
constexpr size_t kFileSchemeLength = 5;

// Absent texts compare as empty; code unit order, with case.
int compareText(const StrStore *a, const StrStore *b)
{
    const char16_t *x = a ? a->c_str() : u"";
    const char16_t *y = b ? b->c_str() : u"";
    for (;; ++x, ++y) {
        // The terminator takes part in the comparison, so a text sorts before its own extensions:
        // "ab" against "abc" ends at 0 < 'c' and gives -1.
        if (*x != *y) return *x < *y ? -1 : 1;
        if (!*x) return 0;
    }
}

void freeOwned(std::unique_ptr<StrStore> &s) { s.reset(); }

void shrink(StrStore *s)
{
    if (s) s->shrink_to_fit2();
}

} // namespace

EditorLinkStore_Main::EditorLinkStore_Main() = default;

EditorLinkStore_Main::~EditorLinkStore_Main()
{
    // decodedLink may point at the member link, which is destroyed with the record and must not be
    // deleted here; a separate string was created by setAbsDecoded and is freed.
    if (decodedLink != &link) delete decodedLink;
    // The destructor body runs before the unique_ptr members free their strings, so the wipe still
    // reaches the live text.
    if (userName) KyAuthStore::wipe(*userName);
    if (password) KyAuthStore::wipe(*password);
}

bool EditorLinkStore_Main::isScheme_file() const
{
    return link.length() >= kFileSchemeLength && link.beginsWithNoCase(kFileScheme, kFileSchemeLength);
}

const char16_t *EditorLinkStore_Main::getAgent_ForLinkCheck() const
{
    if (linkVars && linkVars->isArray()) {
        uint64_t index = 0;
        const VariableStore::ArrayData *array = linkVars->getArrayData();
        static constexpr char16_t kKey[] = u"useragent";
        // The key length leaves out the terminator: the array holds 10 units, so 9 is passed.
        if (array && array->getArrayIndex(index, kKey, sizeof(kKey) / sizeof(char16_t) - 1)) {
            const VariableStore *value = linkVars->getVarAtIndex(index);
            // An empty "useragent" string still wins over agent, because the test is for presence,
            // not for content. The returned pointer belongs to the record and must not outlive a
            // change of linkVars.
            if (value && value->isString() && value->text) return value->text->c_str();
        }
    }
    return agent ? agent->c_str() : nullptr;
}

void EditorLinkStore_Main::getComment_Total(StrStore &out) const
{
    // Whatever out held before is replaced. The separator depends on the last character: "Moved."
    // and "old" give "Moved. old", while "Moved" and "old" give "Moved; old".
    out = checkComment ? checkComment->c_str() : u"";
    if (!linkComment || linkComment->isEmpty()) return;
    if (out.isNotEmpty()) {
        if (out.c_str()[out.length() - 1] == u'.')
            out << u' ';
        else
            out << u"; ";
    }
    out << *linkComment;
}

void EditorLinkStore_Main::setAbsDecoded(const KyStuff::StringBase &decoded)
{
    // The alias is dropped first; otherwise the assignment below would overwrite link, or the
    // delete would be applied to a member.
    if (decodedLink == &link) decodedLink = nullptr;
    // The usual case of equal texts needs no second string, as decodedLink then refers to link.
    // Either branch leaves decodedLink non-null, which the "file:" test relies on.
    const bool differs = decoded.length() != link.length() || (decoded.length() != 0 && !link.matchCase(decoded));
    if (differs) {
        if (decodedLink)
            *decodedLink = decoded;
        else
            decodedLink = new StrStore(decoded);
    } else {
        delete decodedLink;
        decodedLink = &link;
    }
    freeOwned(localPath);
    if (decodedLink->length() >= kFileSchemeLength && decodedLink->beginsWithNoCase(kFileScheme, kFileSchemeLength)) {
        // The conversion decodes by itself, so it reads the URL as written;
        // only an absolute local path counts.
        localPath = std::make_unique<StrStore>(isScheme_file() ? link : *decodedLink);
        // The path is converted in place. A failed conversion or a result not starting with a
        // slash leaves localPath null.
        if (!KyURL::createPathFromUrl(*localPath) || localPath->c_str()[0] != u'/') localPath.reset();
    }
}

void EditorLinkStore_Main::setLink(const KyStuff::StringBase &text)
{
    // While decodedLink is an alias, assigning link would silently change the decoded text too.
    if (decodedLink == &link) throw Exception(u"EditorLinkStore::setString(): 2011020703");
    link = text;
}

void EditorLinkStore_Main::setVars_LinkCheck_Move(VariableStore *value)
{
    if (!value) {
        linkVars.reset();
        return;
    }
    if (!linkVars) linkVars = std::make_unique<VariableStore>();
    linkVars->move(*value);
}

void EditorLinkStore_Main::shrink_to_fit()
{
    link.shrink_to_fit2();
    for (StrStore *s : {userName.get(), password.get(), actualLink.get(), checkComment.get(), contentTypeString.get(),
                        acceptLanguage.get(), linkComment.get(), localPath.get()})
        shrink(s);
    if (decodedLink != &link) shrink(decodedLink);
    if (linkVars && linkVars->text) shrink(linkVars->text.get());
}

void EditorLinkStore_Main::setStatusString(const char16_t *text)
{
    // Without a support there is no table to intern in, so statusString becomes null.
    if (statusString && support && statusString->matchCase(text)) return; // pulls mostly find it unchanged
    statusString = support ? support->statusStrings.getOrAdd(text) : nullptr;
}

int EditorLinkStore_Main::sortFunction(const EditorLinkStore_Main *a, const EditorLinkStore_Main *b)
{
    if (int r = compareText(&a->link, &b->link)) return r;
    if (int r = compareText(a->actualLink.get(), b->actualLink.get())) return r;
    // Interned texts are shared, so equal pointers settle the comparison without reading the
    // characters.
    if (a->linkType != b->linkType)
        if (int r = compareText(a->linkType, b->linkType)) return r;
    if (int r = compareText(a->decodedLink, b->decodedLink)) return r;
    if (a->agent != b->agent)
        if (int r = compareText(a->agent, b->agent)) return r;
    if (int r = compareText(a->acceptLanguage.get(), b->acceptLanguage.get())) return r;
    // One record with the flag is enough to compare the credentials; a missing name or password on
    // the other side counts as empty.
    if ((a->flags | b->flags) & FLAG_CREDENTIALS) {
        if (int r = compareText(a->userName.get(), b->userName.get())) return r;
        if (int r = compareText(a->password.get(), b->password.get())) return r;
    }
    // A record without the status in its result sorts first: 0 - 1 = -1.
    return int(a->statusInResult) - int(b->statusInResult);
}

int EditorLinkStore_Main::sortFunctionQsort(const void *a, const void *b)
{
    // The arguments are the record pointers themselves, not pointers to array slots as with the C
    // library's qsort.
    return sortFunction(static_cast<const EditorLinkStore_Main *>(a), static_cast<const EditorLinkStore_Main *>(b));
}

EditorLinkStore_Loc::~EditorLinkStore_Loc()
{
    if (ownsMain) delete main;
}
