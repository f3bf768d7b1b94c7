// The request record: its copies, its credentials and its two storage forms.
// The fetch is in documents/web.
#include "documents/fileinfoextraclass.h"
#include "documents/KyDocuments.h"

#include <QFile>

#include <cstring>

#include "app/GlobalConfigClass.h"
#include "app/engine/KyEngineBinding.h"
#include "base/xml/KyNodeClass.h"
#include "documents/web/TUpdateCheckForm.h"
#include "platform/KyHttpCli.h"
#include "platform/KyMemoryStream.h"
#include "platform/KySecretStore.h"

// Implements a request record that is filled in by setters or a loader, copied between owners, and
// written as a text block or as node attributes. Both writers first put passwords in the secret
// store under keys built from the password-free URL, and both loaders gather the fields first and
// then rebuild those same keys to fetch the passwords back. Agents, media types and charsets are
// held as pointers to shared interned strings, while credentials, POST data and the progress log
// belong to the record and are cloned on assignment. Getters return one shared empty string when a
// value is absent, so that string must stay empty.
StrStore fileinfoextraclass::dummy_empty;

namespace {

// Written into each text block. The loader unscrambles user names and passwords from version 2 on
// and takes them as plain text below that.
constexpr uint32_t kVersion = 2;
constexpr int32_t kNoVersion = -1;
constexpr size_t kProgressLineCapacity = 256;
constexpr const char16_t *kSecretRoot = u"Software\\Trinavel\\Pelmorin v4\\WebRequests\\";
// Passwords inside a URL's user information are filed apart from the request's own credentials.
// Changing either root makes passwords already filed under it unreachable.
constexpr const char16_t *kUrlSecretRoot = u"Software\\Trinavel\\Pelmorin v4\\WebRequestAddresses\\";

// Returns the interned pointer, so the record can hold it without owning or freeing it.
const StrStore *defaultAgent()
{
    StrStore text;
    GlobalConfigClass::getDefaultAgent(text, GlobalConfigClass::AGENT_MAKE);
    return KyRequestTables::magentarray.getOrAdd(text);
}

// A null or empty agent counts as the default. The writers then leave the agent out, and a loaded
// record keeps the default its constructor looked up, so it follows the setting in force at load
// time.
bool isDefaultAgent(const StrStore *agent)
{
    if (!agent || agent->isEmpty()) return true;
    StrStore text;
    GlobalConfigClass::getDefaultAgent(text, GlobalConfigClass::AGENT_MAKE);
    return agent->matchNoCase(text.c_str());
}

// Where the user information of a URL stands: [begin, end) of "user[:password]"
// before the '@' of the authority; false when the URL has none.
bool userInfoRange(const StrStore &url, size_t &begin, size_t &colon, size_t &end)
{
    const int64_t scheme = url.getStringStartIndex(u"://");
    if (scheme < 0) return false;
    begin = size_t(scheme) + 3;
    size_t authorityEnd = begin;
    const char16_t *t = url.c_str();
    // Stopping at the first '/', '?' or '#' keeps an '@' in the path, query or fragment from being
    // taken for the end of user information.
    while (authorityEnd < url.length() && t[authorityEnd] != u'/' && t[authorityEnd] != u'?' && t[authorityEnd] != u'#')
        ++authorityEnd;
    size_t at = authorityEnd;
    // Searching backwards finds the last '@' of the authority, so an earlier '@' stays part of the
    // user information.
    for (size_t i = authorityEnd; i > begin; --i)
        if (t[i - 1] == u'@') {
            at = i - 1;
            break;
        }
    if (at == authorityEnd) return false;
    end = at;
    colon = end;
    // The first ':' splits name from password, so a password may itself contain colons.
    for (size_t i = begin; i < end; ++i)
        if (t[i] == u':') {
            colon = i;
            break;
        }
    return true;
}

// Copies the characters in [from, to); an empty or reversed range gives an empty string.
StrStore midText(const StrStore &s, size_t from, size_t to)
{
    StrStore out;
    if (to > from) out.setStringAndStringLength(s.c_str() + from, int64_t(to - from));
    return out;
}

std::u16string u16(const KyStuff::StringBase &s) { return std::u16string(s.c_str(), s.length()); }

StrStore scrambled(const StrStore &plain)
{
    StrStore out;
    plain.scramble(out);
    return out;
}

StrStore unscrambled(const char16_t *text)
{
    StrStore in(text), out;
    int status = 0;
    in.unscramble(out, &status);
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// credentials

KyAuthStore::~KyAuthStore()
{
    wipe(username);
    wipe(password);
}

void KyAuthStore::wipe(StrStore &s)
{
    // explicit_bzero is used because a compiler may drop a plain memset on a buffer about to be
    // freed. The length counts UTF-16 units, so 5 characters clear 10 bytes.
    if (s.data() && s.length()) explicit_bzero(s.data(), s.length() * sizeof(char16_t));
}

// The old text is cleared before the new one is copied in, so value must not refer to s or its
// buffer. The setters ensure this by returning early when the text is unchanged, and setAuth by
// comparing pointers.
void KyAuthStore::setWiped(StrStore &s, const KyStuff::StringBase &value)
{
    wipe(s);
    s.reset();
    s = value;
}

// ---------------------------------------------------------------------------
// construction and copies

fileinfoextraclass::fileinfoextraclass() : progressLine(0, kProgressLineCapacity), agent(defaultAgent()) {}

// The client goes first, then a progress form that still exists is told to let go of this record.
// The QPointer is null if the window has already been destroyed.
fileinfoextraclass::~fileinfoextraclass()
{
    dropClient();
    if (progressForm) progressForm->detachRequest(this);
}

// Can be called with no fetch under way: deleting a null timer does nothing, and the client is
// tested before use.
void fileinfoextraclass::dropClient()
{
    delete fetch.timer.data();
    if (client) {
        client->disconnect();
        // The client lives on until the event loop deletes it, so its stream pointers are cleared
        // here, before receiveStream is freed below.
        client->setSendStream(nullptr);
        client->rcvdStream = nullptr;
        // The record may go inside one of the client's own signals.
        client.release()->deleteLater();
    }
    receiveStream.reset();
}

// Copies the request and its outcome but not the running fetch: the target drops its own client
// and progress form and takes neither from other. The self-assignment test matters because without
// it a record assigned to itself would end its own fetch.
fileinfoextraclass &fileinfoextraclass::operator=(const fileinfoextraclass &other)
{
    if (this == &other) return *this;
    acceptLanguage = other.acceptLanguage;
    agent = other.agent;
    contentType = other.contentType;
    receiveFile = other.receiveFile;
    flags = other.flags;
    state = other.state;
    result = other.result;
    mediaType = other.mediaType;
    progressLog = other.progressLog ? std::make_unique<FileStore>(*other.progressLog) : nullptr;
    setAuth(other.credentials.get());
    redirectLocation = other.redirectLocation;
    referrerURL = other.referrerURL;
    requestURL = other.requestURL;
    postData = other.postData ? std::make_unique<StrStore>(*other.postData) : nullptr;
    url = other.url;
    dropClient();
    if (progressForm) progressForm->detachRequest(this);
    progressForm = nullptr;
    return *this;
}

// Each bit of copyFlags selects a group, and a null other sets that group back to its default
// instead of copying.
void fileinfoextraclass::copyFrom(const fileinfoextraclass *other, unsigned copyFlags)
{
    if (copyFlags & COPY_AGENT_OPTIONS) {
        mediaType = nullptr;
        if (other) {
            agent = other->agent;
            acceptLanguage = other->acceptLanguage;
            constexpr uint32_t kTaken = FLAG_NO_ENGINE_COOKIES | FLAG_HTTP10;
            // Only the two option bits (0x8 and 0x4) are replaced. With own flags 0x15 and other's
            // 0x28, 0x11 is kept and 0x8 taken, giving 0x19.
            flags = (flags & ~kTaken) | (other->flags & kTaken);
        } else {
            agent = defaultAgent();
            acceptLanguage.reset();
        }
    }
    if (copyFlags & COPY_CREDENTIALS) {
        if (other) {
            setAuth(other->credentials.get());
            // Set even when other has no credentials; setAuth has then dropped the ones held here.
            flags |= FLAG_SEND_CREDENTIALS;
        } else {
            credentials.reset();
            flags &= ~FLAG_SEND_CREDENTIALS;
        }
    }
    if (copyFlags & COPY_REFERRER) {
        if (other)
            referrerURL = other->getFinalURL();
        else
            referrerURL.reset();
    }
}

TUpdateCheckForm *fileinfoextraclass::getProgressForm() const { return progressForm.data(); }

// Needs both the flag and a location, so a redirect flag alone still yields url. The reference
// points into the record and lasts no longer than it.
const StrStore &fileinfoextraclass::getFinalURL() const
{
    return (flags & FLAG_REDIRECTED) && redirectLocation.isNotEmpty() ? redirectLocation : url;
}

// Forgets the previous response while keeping what defines the request, such as url, agent,
// credentials and POST data. Flag and location are cleared together, so getFinalURL returns url
// again.
void fileinfoextraclass::reset()
{
    flags &= ~FLAG_REDIRECTED;
    redirectLocation.reset();
    requestURL.reset();
    contentType.reset();
    charset = nullptr;
    mediaType = nullptr;
    progressLog.reset();
}

void fileinfoextraclass::shrink_to_fit()
{
    // Only strings the record owns are rebuilt at exact size; the interned ones are shared with
    // other records and are left alone.
    for (StrStore *s :
         {&acceptLanguage, &contentType, &receiveFile, &requestURL, &redirectLocation, &referrerURL, &url})
        *s = StrStore(s->c_str(), StrStore::EXACT_SIZE);
    headerLines.shrink_to_fit();
}

// Copies the values and never takes ownership of auth. Null removes the credentials, and passing
// the record's own object returns early, since setWiped would otherwise clear the text it is about
// to copy.
void fileinfoextraclass::setAuth(const KyAuthStore *auth)
{
    if (!auth) {
        credentials.reset();
        return;
    }
    if (auth == credentials.get()) return;
    if (!credentials) credentials = std::make_unique<KyAuthStore>();
    KyAuthStore::setWiped(credentials->password, auth->password);
    KyAuthStore::setWiped(credentials->username, auth->username);
}

// With no credentials the current name reads as empty, so setting an empty name returns here
// without creating a credentials object.
void fileinfoextraclass::setUsername(const KyStuff::StringBase &name)
{
    if (getUsername().matchCase(name)) return;
    if (!credentials) credentials = std::make_unique<KyAuthStore>();
    KyAuthStore::setWiped(credentials->username, name);
}

void fileinfoextraclass::setUsername(const QString &name) { setUsername(StrStore(name)); }

void fileinfoextraclass::setPassword(const KyStuff::StringBase &password)
{
    if (getPassword().matchCase(password)) return;
    if (!credentials) credentials = std::make_unique<KyAuthStore>();
    KyAuthStore::setWiped(credentials->password, password);
}

void fileinfoextraclass::setPassword(const QString &password)
{
    StrStore text(password);
    setPassword(text);
    // Clears the temporary copy made for the conversion; the caller's QString is untouched.
    KyAuthStore::wipe(text);
}

const StrStore &fileinfoextraclass::getUsername() const { return credentials ? credentials->username : dummy_empty; }
const StrStore &fileinfoextraclass::getPassword() const { return credentials ? credentials->password : dummy_empty; }

// Null and "(none)" both mean GET and drop the data, while an empty text keeps an empty postData,
// which is a POST without a body.
void fileinfoextraclass::setSendStream(const KyStuff::StringBase *text)
{
    if (!text || text->matchCase(kNone)) {
        postData.reset();
        return;
    }
    if (!postData) postData = std::make_unique<StrStore>();
    if (text->isNotEmpty())
        *postData = *text;
    else
        postData->reset();
}

void fileinfoextraclass::setSendStream(const QString &text)
{
    if (text == QString::fromUtf16(kNone)) {
        postData.reset();
        return;
    }
    postData = std::make_unique<StrStore>(text);
}

void fileinfoextraclass::setAgent(const KyStuff::StringBase &text) { agent = magentarray.getOrAdd(text); }
// Null clears the media type; otherwise the pointer comes from the shared table and is not freed
// here.
void fileinfoextraclass::setMediaType(const KyStuff::StringBase *text)
{
    mediaType = text ? mmimetypearray.getOrAdd(*text) : nullptr;
}
void fileinfoextraclass::setCharset(const KyStuff::StringBase *text)
{
    charset = text ? mencodingarray.getOrAdd(*text) : nullptr;
}
const StrStore &fileinfoextraclass::getMediaType() const { return mediaType ? *mediaType : dummy_empty; }
const StrStore &fileinfoextraclass::getCharset() const { return charset ? *charset : dummy_empty; }

// ---------------------------------------------------------------------------
// queries

codepage_t fileinfoextraclass::getCodePage(codepage_t fallback) const
{
    if (!charset || charset->isEmpty()) return fallback;
    const int32_t cp = StrStore::getCodePageFromString(charset->c_str());
    return cp >= 0 ? cp : fallback;
}

int fileinfoextraclass::getFileType() const
{
    // The media type outranks the URL. Comparing just the 9 characters of "text/html" also accepts
    // "text/html; charset=utf-8".
    if (mediaType && mediaType->beginsWithNoCase(u"text/html", 9)) return fileinfoclass::FILETYPE_HTML;
    constexpr unsigned kNoSchemeByExtension = 2;
    return KyDocuments::getFileType(url, nullptr, kNoSchemeByExtension);
}

StrStore fileinfoextraclass::getUserAgent_NonNull() const
{
    // requestURL is empty until a fetch starts, so url stands in before then.
    return GlobalConfigClass::getUserAgent(agent ? agent : &dummy_empty, requestURL.isNotEmpty() ? requestURL : url);
}

// Does nothing for a negative job or while the engine is not bound, so callers need not test
// either. Header lines are passed one call at a time, in stored order.
void fileinfoextraclass::setPMQJobStuff(int64_t job) const
{
    if (job < 0 || !KyEngine::isBound()) return;
    if (charset && charset->isNotEmpty()) KyEngine::PMQSetStringW(job, QVE_JOB_CHARSET, charset->c_str());
    if (contentType.isNotEmpty()) KyEngine::PMQSetStringW(job, QVE_JOB_CONTENT_TYPE, contentType.c_str());
    for (uint64_t i = 0; i < headerLines.size(); ++i)
        if (const StrStore *line = headerLines.at(i))
            KyEngine::PMQSetStringW(job, QVE_JOB_RESPONSE_HEADER, line->c_str());
}

// ---------------------------------------------------------------------------
// secrets of the storage forms

std::u16string fileinfoextraclass::secretKey(const KyStuff::StringBase &url, const KyStuff::StringBase &username)
{
    std::u16string key(kSecretRoot);
    key += u16(url);
    key += u'\n';
    key += u16(username);
    return key;
}

namespace {

// The URL without the password of its user information (given back in password).
StrStore withoutPassword(const StrStore &text, StrStore *password)
{
    size_t begin = 0, colon = 0, end = 0;
    if (!userInfoRange(text, begin, colon, end) || colon == end) return text;
    StrStore stored = midText(text, 0, colon);
    stored << (text.c_str() + end);
    if (password) *password = midText(text, colon + 1, end);
    return stored;
}

} // namespace

StrStore fileinfoextraclass::urlWithoutPassword(const KyStuff::StringBase &url)
{
    return withoutPassword(StrStore(url), nullptr);
}

StrStore fileinfoextraclass::urlForStorage(const KyStuff::StringBase &url)
{
    StrStore password;
    StrStore stored = withoutPassword(StrStore(url), &password);
    if (password.isNotEmpty()) {
        // The key is the URL as it will be stored, since that is the only text urlFromStorage has
        // to look it up by.
        KySecretStore::instance().write(std::u16string(kUrlSecretRoot) + u16(stored), u16(password));
        KyAuthStore::wipe(password);
    }
    return stored;
}

StrStore fileinfoextraclass::urlFromStorage(const KyStuff::StringBase &url)
{
    const StrStore text(url);
    size_t begin = 0, colon = 0, end = 0;
    // Looks in the store only for a URL with a user name and no password. Otherwise, or when
    // nothing is filed, the text comes back unchanged.
    if (!userInfoRange(text, begin, colon, end) || colon != end || end == begin) return text;
    std::u16string password;
    if (!KySecretStore::instance().read(std::u16string(kUrlSecretRoot) + u16(text), password)) return text;
    StrStore full = midText(text, 0, end);
    full << u":" << StrStore(password.c_str()) << (text.c_str() + end);
    std::fill(password.begin(), password.end(), u'\0');
    return full;
}

// Files the password only if credentials are to be sent and it is not empty. The URL's own
// password is left out of the key, so the key matches the one takeStoredPassword builds.
void fileinfoextraclass::fileSecrets() const
{
    if ((flags & FLAG_SEND_CREDENTIALS) && getPassword().isNotEmpty())
        KySecretStore::instance().write(secretKey(withoutPassword(url, nullptr), getUsername()), u16(getPassword()));
}

// Must run after URL and user name are loaded, because both are part of the key. A password
// already read from the stored form wins over the one in the secret store.
void fileinfoextraclass::takeStoredPassword()
{
    url = urlFromStorage(url);
    if (getPassword().isNotEmpty()) return;
    std::u16string password;
    if (KySecretStore::instance().read(secretKey(withoutPassword(url, nullptr), getUsername()), password)) {
        setPassword(StrStore(password.c_str()));
        std::fill(password.begin(), password.end(), u'\0');
    }
}

// ---------------------------------------------------------------------------
// the "<FIEC>" block

void fileinfoextraclass::saveToFileStore(FileStore &out) const
{
    fileSecrets();
    out.addLine(u"<FIEC>");
    // VERSION has to come before USERNAME, as the loader decides whether to unscramble by the
    // version seen so far.
    out.addLine(StrStore(u"VERSION=") << uint64_t(kVersion));
    if (!isDefaultAgent(agent)) out.addLine(StrStore(u"AGENT=") << *agent);
    if (postData) out.addLine(StrStore(u"SENDSTREAM=") << *postData);
    if (acceptLanguage.isNotEmpty()) out.addLine(StrStore(u"ACCEPTLANGUAGE=") << acceptLanguage);
    // The whole word is stored, FLAG_REDIRECTED included. The redirect location is not, so
    // getFinalURL on a loaded record still gives url.
    out.addLine(StrStore(u"FLAGS=") << uint64_t(flags));
    if (url.isNotEmpty()) out.addLine(StrStore(u"URL=") << urlForStorage(url));
    if (getUsername().isNotEmpty()) out.addLine(StrStore(u"USERNAME=") << scrambled(getUsername()));
    out.addLine(u"</FIEC>");
}

// Reads from first up to the closing line and ignores lines it does not know, the opening one
// among them. If the block closes at index 9, *next becomes 10. Without a closing line the partial
// record is freed, null is returned and *next is unchanged. The caller owns the returned record.
fileinfoextraclass *fileinfoextraclass::loadFromFileStore(FileStore &in, uint64_t first, uint64_t *next)
{
    auto record = std::make_unique<fileinfoextraclass>();
    int32_t version = kNoVersion;
    for (uint64_t i = first; i < in.size(); ++i) {
        const StrStore *line = in.at(i);
        if (!line) continue;
        const char16_t *t = line->c_str();
        auto key = [t](const char16_t *k) { return KyStuff::getStringStartIndexCase(t, k) == 0; };
        const char16_t *eq = KyStuff::getCharPointer(t, u'=');
        const char16_t *value = eq ? eq + 1 : u"";
        if (key(u"</FIEC>")) {
            if (next) *next = i + 1;
            record->takeStoredPassword();
            return record.release();
        }
        if (key(u"VERSION=")) {
            version = StrStore::getInt(value);
        } else if (key(u"ACCEPTLANGUAGE=")) {
            record->acceptLanguage = value;
        } else if (key(u"AGENT=")) {
            record->setAgent(StrStore(value));
        } else if (key(u"FLAGS=")) {
            record->flags = uint32_t(StrStore::getInt(value));
        } else if (key(u"PASSWORD=") || key(u"USERNAME=")) {
            const bool password = key(u"PASSWORD=");
            // A block with no VERSION line before this one leaves version at -1, so its value is
            // taken as plain text, as for version 1.
            StrStore plain = version >= int32_t(kVersion) ? unscrambled(value) : StrStore(value);
            if (password)
                record->setPassword(plain);
            else
                record->setUsername(plain);
            KyAuthStore::wipe(plain);
        } else if (key(u"URL=")) {
            record->url = value;
        } else if (key(u"SENDSTREAM=")) {
            // An empty value gives an empty POST, while a block without this line stays a GET, so
            // the two survive saving and loading.
            record->setSendStream(QString::fromUtf16(value));
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// the node form

namespace {

// A null value removes the attribute, so saving over an existing node leaves no outdated value
// behind. An empty string is still written, which keeps an empty POST distinct from a GET.
void setOrRemove(KyNodeClass *node, const char16_t *name, const StrStore *value)
{
    constexpr uint32_t kAddWhenMissing = 1;
    constexpr uint32_t kSkipTagName = 1;
    if (value) {
        node->setAttributeValue_NotRaw(name, value->c_str(), kAddWhenMissing);
        return;
    }
    KyNodeAttributeStore2 *a = node->getAttributeCase(name, kSkipTagName);
    if (a && node->content.tag() && node->content.tag()->attributes) node->content.tag()->attributes->remove(a);
}

} // namespace

void fileinfoextraclass::saveToNode(KyNodeClass *node) const
{
    if (!node) return;
    fileSecrets();
    const StrStore flagText{uint64_t(flags)};
    setOrRemove(node, u"flags", &flagText);
    setOrRemove(node, u"agent", isDefaultAgent(agent) ? nullptr : agent);
    setOrRemove(node, u"acceptlanguage", acceptLanguage.isNotEmpty() ? &acceptLanguage : nullptr);
    // Always removed, so a password attribute already on the node does not outlive a save.
    setOrRemove(node, u"password", nullptr);
    setOrRemove(node, u"sendstream", postData.get());
    // Kept in a local because setOrRemove takes a pointer; an empty url passes through unchanged
    // and files nothing.
    const StrStore stored = urlForStorage(url);
    setOrRemove(node, u"url", url.isNotEmpty() ? &stored : nullptr);
    const StrStore name = scrambled(getUsername());
    setOrRemove(node, u"username", getUsername().isNotEmpty() ? &name : nullptr);
}

// Returns null only for a null node; missing attributes leave the constructor's defaults. The
// caller owns the record.
fileinfoextraclass *fileinfoextraclass::loadFromNode(const KyNodeClass *node)
{
    if (!node) return nullptr;
    auto record = std::make_unique<fileinfoextraclass>();
    constexpr uint32_t kSkipTagName = 1;
    // Tells a missing attribute (null) from one without a value (empty string), so a bare
    // sendstream attribute still loads as a POST.
    auto value = [node](const char16_t *name) -> const StrStore * {
        const KyNodeAttributeStore2 *a = node->getAttributeCase(name, kSkipTagName);
        if (!a) return nullptr;
        const StrStore *v = a->getValue();
        return v ? v : &dummy_empty;
    };
    if (const StrStore *v = value(u"agent")) record->setAgent(*v);
    if (const StrStore *v = value(u"acceptlanguage")) record->acceptLanguage = *v;
    if (const StrStore *v = value(u"flags")) record->flags = uint32_t(StrStore::getInt(v->c_str()));
    if (const StrStore *v = value(u"password")) {
        // The node form has no version attribute, so this value is always unscrambled, unlike in
        // the text block.
        StrStore plain = unscrambled(v->c_str());
        record->setPassword(plain);
        KyAuthStore::wipe(plain);
    }
    if (const StrStore *v = value(u"sendstream")) record->setSendStream(v);
    if (const StrStore *v = value(u"url")) record->url = *v;
    if (const StrStore *v = value(u"username")) record->setUsername(unscrambled(v->c_str()));
    record->takeStoredPassword();
    return record.release();
}
