#pragma once
// fileinfoextraclass: the HTTP request of a web document: the URL, the agent,
// the Accept-Language value, optional credentials and POST data and the flag
// word; what the response said (final location, Content-Type, media type,
// charset, header lines); the progress log and the state of its own fetch.
//
// Two storage forms carry a request inside target lists: the "<FIEC>" text
// block and the node form.  Neither ever holds a password: the writers file
// it in the secret store under the request's URL and user name, and the
// readers take it back from there (or from a PASSWORD value an older list
// still has, which the next save moves to the store).
//
// Agents, media types and charsets are interned in the three shared tables
// (each locks itself); interned strings live until the exit empties them.  A
// record itself is not locked and belongs to one thread at a time.  Its fetch
// (documents/web) runs on the main thread.
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>

#include "app/fileinfoclass.h"
#include "base/strings/StrStore.h"
#include "base/text/FileStore.h"

class KyHttpCli;
class KyNodeClass;
class QEventLoop;
class QFile;
class TUpdateCheckForm;

// A user name and password; both are wiped when replaced or freed.
class KyAuthStore {
public:
    KyAuthStore() = default;
    KyAuthStore(const KyAuthStore &other) : username(other.username), password(other.password) {}
    KyAuthStore &operator=(const KyAuthStore &) = delete;
    ~KyAuthStore();

    StrStore username;
    StrStore password;

    // Overwrites the characters before the string lets its buffer go.
    static void wipe(StrStore &s);
    static void setWiped(StrStore &s, const KyStuff::StringBase &value);
};

// Open arguments a caller hands to the fetch for its completion (the main
// window's tab arguments); the request owns them until the completion.
class KyRequestTabArgs {
public:
    virtual ~KyRequestTabArgs() = default;
};

// A batch-checker target as the header-end handler sees it: whether its
// response's media type is to be checked, against which list, and the marks
// the check leaves.  The batch checker's target implements it.
class KyMediaTypeTarget {
public:
    virtual ~KyMediaTypeTarget() = default;
    virtual bool needsMediaTypeCheck() const = 0;
    // The comma-separated media types it may follow (the job's default list
    // when the target has none).
    virtual StrStore mediaTypeList() const = 0;
    // The target as progress lines name it.
    virtual StrStore targetText() const = 0;
    // Whether the job shows its verbose progress lines, and one such line.
    virtual bool showsVerboseLines() const = 0;
    virtual void addJobProgressLine(const StrStore &line) = 0;
    virtual void setAcceptedByMediaType() = 0;
    // Marks it aborted by media type; one not yet done is also marked done,
    // counted among the job's finished targets and its report closed.
    virtual void setAbortedByMediaType() = 0;
};

class fileinfoextraclass : public KyRequestTables {
public:
    // --- flag word ----------------------------------------------------------------
    static constexpr uint32_t FLAG_SEND_CREDENTIALS = 0x1;
    static constexpr uint32_t FLAG_REDIRECTED = 0x2;
    static constexpr uint32_t FLAG_HTTP10 = 0x4;
    static constexpr uint32_t FLAG_NO_ENGINE_COOKIES = 0x8;
    static constexpr uint32_t FLAG_NO_EMPTY_MESSAGE = 0x10;
    static constexpr uint32_t FLAG_HTTPS = 0x20;
    static constexpr uint32_t FLAG_QUIET = 0x40;
    // --- state word ---------------------------------------------------------------
    static constexpr uint32_t STATE_OPEN_NEW_TAB = 0x1;
    static constexpr uint32_t STATE_OPEN_WITH_ARGS = 0x2;
    static constexpr uint32_t STATE_SYNCHRONOUS = 0x4;
    static constexpr uint32_t STATE_FINISHED = 0x8;
    static constexpr uint32_t STATE_CANCELLED = 0x10;
    static constexpr uint32_t STATE_REFUSED = 0x20;
    // --- results ------------------------------------------------------------------
    static constexpr int32_t RESULT_OK = 0;
    static constexpr int32_t RESULT_FAILED = -1;
    static constexpr int32_t RESULT_NO_HTTPS = -3;
    static constexpr int32_t RESULT_BUSY = -4;
    static constexpr int32_t RESULT_NO_PROGRESS_WINDOW = -5;
    // --- copyFrom flags -------------------------------------------------------------
    static constexpr unsigned COPY_AGENT_OPTIONS = 0x1;
    static constexpr unsigned COPY_CREDENTIALS = 0x2;
    static constexpr unsigned COPY_REFERRER = 0x4;

    static constexpr const char16_t *kNone = u"(none)";

    fileinfoextraclass();
    fileinfoextraclass(const fileinfoextraclass &) = delete;
    fileinfoextraclass &operator=(const fileinfoextraclass &other);
    virtual ~fileinfoextraclass();

    // --- fields ---------------------------------------------------------------------
    StrStore acceptLanguage;
    StrStore referrerURL;
    std::unique_ptr<KyAuthStore> credentials;
    StrStore receiveFile;
    StrStore requestURL; // url without its fragment, set when a fetch starts
    StrStore redirectLocation;
    const StrStore *charset = nullptr; // interned in mencodingarray
    uint32_t state = 0;
    int32_t result = RESULT_OK;
    std::unique_ptr<KyRequestTabArgs> tabArguments;
    StrStore url;
    StrStore progressLine;
    QString tlsMessage;
    const StrStore *agent = nullptr;     // interned in magentarray; never null
    const StrStore *mediaType = nullptr; // interned in mmimetypearray
    std::unique_ptr<StrStore> postData;  // null: a GET request
    uint32_t flags = 0;
    FileStore headerLines;
    std::unique_ptr<FileStore> progressLog;
    StrStore contentType;
    QPointer<TUpdateCheckForm> progressForm; // not owned; cleared when the window goes
    std::unique_ptr<KyHttpCli> client;
    int64_t startTick = 0;
    // Run by the completion unless the fetch is synchronous: the opener's work
    // (the main window opens the received file).
    std::function<void(fileinfoextraclass &)> onOpenComplete;
    // Offered by the failure box when a body came: opens that body (the
    // receive file, deleted right after) as a document of its own.
    std::function<void(const QString &bodyFile)> onOpenServerResponse;
    std::unique_ptr<QFile> receiveStream;
    // The running fetch's own state.
    struct FetchState {
        QString openingText;
        QString reason;
        int status = 0;
        int64_t received = 0, total = -1; // body bytes so far, and the announced length (-1: none)
        bool formMade = false;
        bool progressDone = false;
        bool handshakeLogged = false;
        QEventLoop *waitLoop = nullptr;
        QPointer<QTimer> timer;
    };
    FetchState fetch;

    // --- operations ---------------------------------------------------------------
    void copyFrom(const fileinfoextraclass *other, unsigned copyFlags);
    void reset();
    void shrink_to_fit();
    void setAuth(const KyAuthStore *auth);
    void setUsername(const KyStuff::StringBase &name);
    void setUsername(const QString &name);
    void setPassword(const KyStuff::StringBase &password);
    void setPassword(const QString &password);
    // The credentials' values; an empty text without credentials.
    const StrStore &getUsername() const;
    const StrStore &getPassword() const;
    void setSendStream(const KyStuff::StringBase *text);
    void setSendStream(const QString &text);
    void setAgent(const KyStuff::StringBase &text);
    void setMediaType(const KyStuff::StringBase *text);
    void setCharset(const KyStuff::StringBase *text);
    const StrStore &getMediaType() const;
    const StrStore &getCharset() const;

    codepage_t getCodePage(codepage_t fallback = -1) const;
    int getFileType() const;
    StrStore getUserAgent_NonNull() const;
    bool showDocumentIsEmptyMessage() const { return !(flags & FLAG_NO_EMPTY_MESSAGE); }
    bool hasProgressForm() const { return !progressForm.isNull(); }
    TUpdateCheckForm *getProgressForm() const;
    bool isTextEditable() const { return !(state & (STATE_CANCELLED | STATE_REFUSED)); }
    bool reportsRedirection() const { return (flags & FLAG_REDIRECTED) != 0; }
    // The final URL: the redirect location after a redirect, else the URL.
    const StrStore &getFinalURL() const;
    void setPMQJobStuff(int64_t job) const;

    // --- storage forms ----------------------------------------------------------------
    void saveToFileStore(FileStore &out) const;
    static fileinfoextraclass *loadFromFileStore(FileStore &in, uint64_t first, uint64_t *next);
    void saveToNode(KyNodeClass *node) const;
    static fileinfoextraclass *loadFromNode(const KyNodeClass *node);
    // Where the password of a stored request is filed in the secret store.
    static std::u16string secretKey(const KyStuff::StringBase &url, const KyStuff::StringBase &username);
    // The URL as the storage forms write it: a password in its user
    // information goes to the secret store, the rest is returned.
    static StrStore urlForStorage(const KyStuff::StringBase &url);
    // The URL without the password of its user information (nothing filed).
    static StrStore urlWithoutPassword(const KyStuff::StringBase &url);
    // The reverse: a stored URL with a user name but no password gets its
    // password back from the secret store.
    static StrStore urlFromStorage(const KyStuff::StringBase &url);

    // --- the fetch (documents/web) ------------------------------------------------------
    int32_t openFromWeb();
    int32_t openFromWeb_HttpsCheck();
    void openFromWebAbort_ByUser();
    int32_t openFromWebFinish();
    static void checkOpenFromTheWebMediaType(KyHttpCli *client, fileinfoextraclass *record);
    // A batch-checker download's headers are in (collected in the record's
    // header lines): takes the Content-Type, media type and charset and, for a
    // target that asks for it, checks the media type; a refused one aborts the
    // client.  Throws without a target.
    static void HttpCliOnHeaderEnd(KyHttpCli *client, fileinfoextraclass &record, KyMediaTypeTarget *target);
    void addProgressLine();
    void addProgressLine(const char16_t *text);
    void addProgressLine(const QString &text);

    static StrStore dummy_empty;

    // Lets the client go (later, so a client's own signal may end the record).
    void dropClient();

private:
    void fileSecrets() const;
    void takeStoredPassword();
};
