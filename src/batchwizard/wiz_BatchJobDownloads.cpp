// The downloads of a job's URL targets (see the header).  The progress lines
// name URLs without user information; cookie values never reach a line.
#include "batchwizard/wiz_BatchJobDownloads.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkReply>
#include <QTimer>

#include <algorithm>
#include <utility>

#include "app/engine/KyEngineBinding.h"
#include "app/network/KySslContext.h"
#include "app/network/NetworkConfigClass.h"
#include "base/helpers/PathProcessorW.h"
#include "base/strings/KyStuffText.h"
#include "base/text/TextBridge.h"
#include "batchwizard/wiz_BatchWizardJobClass.h"
#include "documents/fileinfoextraclass.h"
#include "documents/web/KyWebFetch.h"
#include "platform/KyCrt.h"
#include "platform/KyHttpCli.h"

namespace {
using T = BatchWizTargetClass;
using P = BatchJobProgress;

StrStore shown(const QString &url) { return StrStore(KyWebFetch::withoutUserInfo(url)); }

// Transfer errors worth another try: a connection the peer or the network
// broke off, or one that timed out.
constexpr QNetworkReply::NetworkError kRetryErrors[] = {
    QNetworkReply::RemoteHostClosedError,
    QNetworkReply::TimeoutError,
    QNetworkReply::TemporaryNetworkFailureError,
    QNetworkReply::NetworkSessionFailedError,
};

// Set just before the client is aborted, so that onDone can tell this end from a network error and
// treat it as worth another try.
constexpr uint32_t SLOT_TIMED_OUT = 0x2;
constexpr uint32_t SLOT_USER_ABORT = 0x4;
// Set as onDone begins, while SLOT_DONE is set only when onDone leaves. In between, the request no
// longer counts as running, but its slot must not be given to another request, because onDone
// still uses the client.
constexpr uint32_t SLOT_DONE_HANDLED = 0x8;
constexpr uint32_t SLOT_DONE = 0x10;
constexpr uint32_t SLOT_TOO_LARGE = 0x20;
// Keeps the header step to one run per slot, since both the first data and the end of the request
// ask for it.
constexpr uint32_t SLOT_HEADERS_TAKEN = 0x40;

constexpr int kStatusServerError = 500;
constexpr int kStatusTooManyRequests = 429;
constexpr int kStatusUnavailable = 503;

// What the media-type check of a followed target reads and marks.
class MediaTarget : public KyMediaTypeTarget {
public:
    MediaTarget(T &t, const StrStore &defaults, BatchJobProgress &progress, std::atomic<uint64_t> &refused,
                std::atomic<int32_t> &processed)
        : m_t(t), m_defaults(defaults), m_progress(progress), m_refused(refused), m_processed(processed)
    {}
    bool needsMediaTypeCheck() const override { return m_t.TargetState & T::STATE_CHECK_MEDIA_TYPE; }
    StrStore mediaTypeList() const override
    {
        // The target's own list wins only when it holds something; an absent or empty list falls
        // back to the job's default types.
        return m_t.FLMimeTypes && m_t.FLMimeTypes->isNotEmpty() ? *m_t.FLMimeTypes : m_defaults;
    }
    StrStore targetText() const override
    {
        StrStore s;
        return m_t.getFullTarget(s);
    }
    bool showsVerboseLines() const override { return m_progress.displayVerbosity(P::TYPE_VERBOSE); }
    void addJobProgressLine(const StrStore &line) override { m_progress.addLine(P::TYPE_VERBOSE, line, P::LINE_PLAIN); }
    void setAcceptedByMediaType() override { m_t.TargetState |= T::STATE_MEDIA_ACCEPTED; }
    void setAbortedByMediaType() override
    {
        // onDone looks for this bit both before and after its own header step, and then drops the
        // body without an error line or a retry.
        m_t.TargetState |= T::STATE_MEDIA_REFUSED;
        // Never a document: it has no place in the report's lists and counts.
        if (m_t.TargetState & T::STATE_DOWNLOAD_200) return;
        // This bit makes the counting below happen once per target, however often the refusal is
        // reported.
        m_t.TargetState |= T::STATE_DOWNLOAD_200;
        ++m_refused;
        // A refused target will not reach the engine, so it is counted as processed here. The flag
        // is tested first so that the shared count does not rise twice for one target.
        if (!(m_t.TargetFlags & T::FLAG_PROCESSED)) {
            m_t.TargetFlags |= T::FLAG_PROCESSED;
            ++m_processed;
        }
        m_t.TargetFlags &= ~T::FLAG_PROCESS;
    }

private:
    T &m_t;
    const StrStore &m_defaults;
    BatchJobProgress &m_progress;
    std::atomic<uint64_t> &m_refused;
    std::atomic<int32_t> &m_processed;
};

} // namespace

// The state of one running request. The signal handlers hold a plain pointer to their slot, so
// slots live on the heap behind unique_ptr: growing m_slots moves the pointers but not the slots.
// The target is not owned here.
struct BatchJobDownloads::Slot {
    std::unique_ptr<KyHttpCli> client;
    std::unique_ptr<QBuffer> body;
    T *target = nullptr;
    QElapsedTimer started;
    double timeoutSeconds = 0;
    uint32_t flags = 0;
    // The redirect trail. For A to B to C, the first redirect leaves pending B and previous empty,
    // and the second leaves pending C and previous B. currentLocation is C by then, and is the
    // address whose cookies are read and stored.
    StrStore currentLocation, pendingLocation, previousLocation;

    bool isDone() const { return flags & SLOT_DONE; }
    // A finished slot, or one so old that it no longer holds its index.
    bool reusable() const { return isDone() || !client; }
};

// m_clock is the time base for the due times in m_notBefore, so it must keep running from here on;
// restarting it would shift each waiting retry.
BatchJobDownloads::BatchJobDownloads(BatchWizardJob &job) : m_job(job)
{
    m_clock.start();
    m_lastTimeoutCheck.start();
}

BatchJobDownloads::~BatchJobDownloads()
{
    for (auto &s : m_slots)
        if (s && s->client) {
            // Disconnecting comes first, so that the abort cannot call handlers which use this
            // object and its slots while they are being destroyed.
            s->client->disconnect();
            s->client->abort();
        }
}

// Decides by kind of failure alone; the number of tries is retryCheck's concern. A status of 500
// is worth another try, while 404 or 502 is not unless the transfer error is one of the listed
// ones. 429 and 503 have their own rule in retryCheck.
bool BatchJobDownloads::isRetryable(int networkError, int status, bool timedOut)
{
    if (timedOut || status == kStatusServerError) return true;
    return std::find(std::begin(kRetryErrors), std::end(kRetryErrors), QNetworkReply::NetworkError(networkError)) !=
           std::end(kRetryErrors);
}

// Hands a finished body over once: it is moved out and its entry erased, so a second call for the
// same target returns false and leaves out untouched. The lock keeps this apart from onDone
// storing another body at the same time.
bool BatchJobDownloads::takeBody(const BatchWizTargetClass *target, QByteArray &out)
{
    std::lock_guard<std::mutex> lock(m_bodiesMutex);
    const auto it = m_bodies.find(target);
    if (it == m_bodies.end()) return false;
    out = std::move(it->second);
    m_bodies.erase(it);
    return true;
}

int64_t BatchJobDownloads::bodySize(const BatchWizTargetClass *target)
{
    std::lock_guard<std::mutex> lock(m_bodiesMutex);
    const auto it = m_bodies.find(target);
    // An empty body and no body at all both give 0; takeBody tells the two apart.
    return it == m_bodies.end() ? 0 : int64_t(it->second.size());
}

// True from the moment the slot has its target until onDone begins. A target that is only waiting
// for its retry is not downloading by this test, because its last slot is already marked as
// handled.
bool BatchJobDownloads::isDownloading(const BatchWizTargetClass *target) const
{
    for (const auto &s : m_slots)
        if (s && s->target == target && !(s->flags & SLOT_DONE_HANDLED) && s->client) return true;
    return false;
}

void BatchJobDownloads::dropBody(const BatchWizTargetClass *target)
{
    std::lock_guard<std::mutex> lock(m_bodiesMutex);
    m_bodies.erase(target);
}

// Quitting the loop ends only the current slice of a wait. The raised count is what makes
// handleEvents leave its outer loop too, even if no slice was running at that moment.
void BatchJobDownloads::nudge()
{
    ++m_nudges;
    if (m_waitLoop) m_waitLoop->quit();
}

// Runs events at least once, then goes on until waitMs has passed. It returns earlier when the job
// is aborted, no request is running, a request has ended or nudge was called, so a caller that
// needs the full time must loop, as waitBefore does.
void BatchJobDownloads::handleEvents(int waitMs)
{
    QElapsedTimer t;
    t.start();
    const uint64_t doneBefore = m_doneCount, nudgesBefore = m_nudges;
    do {
        if (waitMs > 0) {
            // Short slices, so a stop is seen quickly without a cross-thread
            // wake; a request that ends wakes the wait at once (a slot is free).
            QEventLoop loop;
            // Waits can nest when a handler runs events itself. The outer loop is remembered and
            // put back afterwards, so m_waitLoop points at the innermost running loop and not at
            // one that has left the stack.
            QEventLoop *outer = std::exchange(m_waitLoop, &loop);
            // The lower bound of 1 ms matters when the remaining time has run out since the loop
            // condition was tested. The loop is the timer's context, so a timer that fires late
            // cannot reach a loop already destroyed.
            QTimer::singleShot(std::min<int64_t>(kSliceMs, std::max<int64_t>(1, waitMs - t.elapsed())), &loop,
                               &QEventLoop::quit);
            loop.exec();
            m_waitLoop = outer;
        } else {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        // Qt leaves deleteLater objects alone in processEvents and in loops nested deeper than the
        // one they were posted from. Without this call, finished network objects would pile up
        // during a long job.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The check runs at most about once a second and only while events are handled, so a
        // request can outlive its limit by roughly that much before it is stopped.
        if (m_lastTimeoutCheck.elapsed() >= 1000) {
            m_lastTimeoutCheck.restart();
            checkTimeouts();
        }
    } while (t.elapsed() < waitMs && !m_job.isAborted() && m_inProgress.load() > 0 && m_doneCount == doneBefore &&
             m_nudges == nudgesBefore);
}

void BatchJobDownloads::checkTimeouts()
{
    // A limit of 0 or less counts as one second, that is 1000 ms.
    const int64_t limitMs = int64_t(std::max(1, m_job.m_options.URLDownloadTimeout)) * 1000;
    // Late clients are gathered first and aborted after the walk, so handlers that an abort sets
    // off do not run in the middle of the loop over m_slots. Each flag is set before its abort
    // because onDone reads it.
    std::vector<KyHttpCli *> late;
    for (auto &s : m_slots) {
        if (!s || !s->client || s->isDone() || !s->client->isBusy()) continue;
        if (s->started.elapsed() > limitMs) {
            s->flags |= SLOT_TIMED_OUT;
            s->timeoutSeconds = double(s->started.elapsed()) / 1000.0;
            late.push_back(s->client.get());
        }
    }
    for (KyHttpCli *c : late)
        c->abort();
}

// Stops each busy request but does not wait for it to end. The flag is set first, so that onDone
// ends an aborted request without an error line and without planning a retry. Waiting for the ends
// is left to endAll or waitForAll.
void BatchJobDownloads::abortAll()
{
    std::vector<KyHttpCli *> running;
    for (auto &s : m_slots)
        if (s && s->client && !s->isDone() && s->client->isBusy()) {
            s->flags |= SLOT_USER_ABORT;
            running.push_back(s->client.get());
        }
    for (KyHttpCli *c : running)
        c->abort();
}

void BatchJobDownloads::endAll()
{
    abortAll();
    // Each started request must reach onDone, which lowers the count; that is what ends this loop.
    // It has to loop because handleEvents returns after a single round once the job is aborted.
    while (m_inProgress.load() > 0)
        handleEvents(kSliceMs);
}

void BatchJobDownloads::waitBefore(int64_t ms)
{
    QElapsedTimer t;
    t.start();
    // handleEvents comes back early when a request ends or none is running, so the time is
    // measured here and the wait resumed. Only an abort cuts it short.
    while (t.elapsed() < ms && !m_job.isAborted())
        handleEvents(int(std::min<int64_t>(ms - t.elapsed(), BatchWizardJob::kPollMs)));
}

// One pass over the target list that starts the requests not yet started. Whatever it must leave
// for later sets RUN_ANOTHER_PASS, which is cleared first so that the flag speaks for this pass
// alone. The byte count starts again at 0 as well.
void BatchJobDownloads::initiate()
{
    P &progress = m_job.m_progress;
    m_bytesThisPass = 0;
    m_job.runFlags &= ~BatchWizardJob::RUN_ANOTHER_PASS;
    bool announced = false;
    uint64_t started = 0;
    // The size is read again each round, so targets appended while events run inside the pass are
    // still reached by it.
    for (uint64_t i = 0; i < m_job.targets.size(); ++i) {
        T *t = m_job.targets.at(i);
        // A queued target's flags are a worker's to write: its state word,
        // which both sides may touch, says so first.
        if (!t || (t->TargetState & T::STATE_QUEUED)) continue;
        if (!t->isURL() || (t->TargetFlags & T::FLAG_DOWNLOAD_STARTED)) continue;
        if (!(t->TargetFlags & T::FLAG_PROCESS) || (t->TargetFlags & T::FLAG_PROCESSED)) continue;
        // Finished requests are handled before the limit is tested, since onDone is what adds
        // their bytes to m_bytesThisPass. Bodies still arriving are not counted, so the total can
        // pass the limit before the pass stops.
        handleEvents();
        if (m_bytesThisPass > kPassByteLimit) {
            StrStore line(u"Download limit of ");
            line << uint64_t(kPassByteLimit)
                 << u" bytes reached. Pausing further HTTP downloads until the validator engine catches up.";
            progress.addLine(P::TYPE_ALWAYS, line, P::LINE_PLAIN);
            m_job.runFlags |= BatchWizardJob::RUN_ANOTHER_PASS;
            break;
        }
        if (m_job.isPaused()) {
            m_job.runFlags |= BatchWizardJob::RUN_ANOTHER_PASS;
            break;
        }
        if (m_job.isAborted()) {
            progress.addLine(P::TYPE_ALWAYS, nullptr, P::LINE_ABORT);
            break;
        }
        // Retry-After keeps a target back until its time.
        if (const auto w = m_notBefore.find(t); w != m_notBefore.end()) {
            // The target is skipped rather than waited for, so the ones behind it can still start.
            // Its entry stays in the map, and the flag asks for a later pass.
            if (m_clock.elapsed() < w->second) {
                m_job.runFlags |= BatchWizardJob::RUN_ANOTHER_PASS;
                continue;
            }
            // The entry goes before the request starts; otherwise waitForAll would still see a
            // retry waiting and startDueRetries would take the target up again.
            m_notBefore.erase(w);
        }
        if (!announced) {
            progress.addLine(P::TYPE_ALWAYS, u"Initiating HTTP downloads for URL targets...", P::LINE_PLAIN);
            announced = true;
        }
        if (startRequest(t)) ++started;
        if (m_job.isAborted()) break;
    }
    if (started) {
        StrStore line(u"Initiated a total of ");
        line << started << (started == 1 ? u" URL download." : u" URL downloads.");
        progress.addLine(P::TYPE_ALWAYS, line, P::LINE_PLAIN);
    }
}

// Finds a free slot or waits, handling events, until one is free; nullptr means the job was
// aborted meanwhile. The slot returned has a new client and no target yet, which startRequest
// fills in.
BatchJobDownloads::Slot *BatchJobDownloads::getAvailableSlot()
{
    const int limit = std::max(1, m_job.m_options.MaxConcurrentHTTPRequests);
    P &progress = m_job.m_progress;
    bool told = false;
    Slot *chosen = nullptr;
    for (;;) {
        handleEvents();
        if (m_job.isAborted()) return nullptr;
        int free = -1;
        // An index past the end of m_slots counts as free, so the vector grows only as needed.
        // With a limit of 4 and two busy slots, index 2 is chosen and the vector is resized to 3.
        for (int i = 0; i < limit; ++i)
            if (size_t(i) >= m_slots.size() || !m_slots[size_t(i)] || m_slots[size_t(i)]->reusable()) {
                free = i;
                break;
            }
        if (free >= 0) {
            if (m_slots.size() <= size_t(free)) m_slots.resize(size_t(free) + 1);
            // Replacing the slot destroys the old client and its connections. From here on the new
            // slot has a client and no done flag, so reusable() is false and the slot stays
            // reserved while waitBefore runs events below.
            m_slots[size_t(free)] = std::make_unique<Slot>();
            chosen = m_slots[size_t(free)].get();
            chosen->client = std::make_unique<KyHttpCli>();
            break;
        }
        if (!told && progress.displayVerbosity(P::TYPE_MODERATE)) {
            StrStore line(u"Maximum concurrent HTTP request limit reached (");
            line << QString::number(limit) << u"). Waiting for one or more previous requests to complete...";
            progress.addLine(P::TYPE_MODERATE, line, P::LINE_PLAIN);
        }
        told = true;
        handleEvents(BatchWizardJob::kPollMs);
    }
    const int wait = m_job.m_options.PreRequestWait_ms;
    if (wait >= 1) {
        if (progress.displayVerbosity(P::TYPE_VERBOSE)) {
            StrStore line(u"Waiting ");
            line << QString::number(wait) << u" milliseconds before next URL request...";
            progress.addLine(P::TYPE_VERBOSE, line, P::LINE_PLAIN);
        }
        waitBefore(wait);
    }
    // The clock starts only after the pause above, so the configured wait does not use up the
    // request's own timeout.
    chosen->started.start();
    return chosen;
}

// Prepares and sends the request of one target. False means that nothing was sent. True means that
// a request was begun, even if it failed at once and onDone has already dealt with it.
bool BatchJobDownloads::startRequest(BatchWizTargetClass *t)
{
    P &progress = m_job.m_progress;
    // Marked before getAvailableSlot runs events, so that the target is not picked a second time.
    // The mark is taken back when no slot is given, and by retryCheck when another try is planned.
    t->TargetFlags |= T::FLAG_DOWNLOAD_STARTED;
    if (!t->Request && t->isURL()) {
        // A hand-written list may name the address alone: fetch it with the defaults.
        t->Request = std::make_unique<fileinfoextraclass>();
        t->Request->url = t->Target;
        t->Request->flags |= fileinfoextraclass::FLAG_QUIET;
    }
    fileinfoextraclass *r = t->Request.get();
    if (!r) {
        progress.addLine(P::TYPE_ALWAYS, u"Error 2011032406: fiecptr is nullptr", P::LINE_PLAIN | P::LINE_ERROR);
        return false;
    }
    r->reset();
    // The same record serves each try, and the header handler only appends, so without this a
    // second try would list the headers of the first one too.
    r->headerLines.reset();
    StrStore address;
    PathProcessorW::getPathMinusAnchor(address, r->url.c_str());
    // Stored before spaces are encoded below, so the record keeps the address as written, without
    // its anchor, while the client gets the encoded form.
    r->requestURL = address;
    if (address.beginsWithNoCase(u"https", 5) && !PMQIsHttpsEnabled()) {
        StrStore line(u"Cannot open \"");
        line << shown(toQString(address))
             << u"\" because the required encryption libraries do not appear to be available. See the documentation "
                u"for how to obtain the required libraries needed for HTTPS support.";
        progress.addLine(P::TYPE_ALWAYS, line, P::LINE_PLAIN | P::LINE_ERROR);
        // No retry could help here, so the target is taken out of processing at once.
        // FLAG_DOWNLOAD_STARTED stays set, and later passes skip it.
        t->TargetFlags &= ~T::FLAG_PROCESS;
        t->TargetState |= T::STATE_ENGINE_FAILED;
        return false;
    }
    StrStore extra;
    if (address.containsChar(u' ')) {
        StrStore encoded;
        for (size_t i = 0; i < address.length(); ++i) {
            if (address.c_str()[i] == u' ')
                encoded << u"%20";
            else
                encoded << address.c_str()[i];
        }
        address = encoded;
        extra << u" IMPORTANT: Encoded one or more space characters as %20 (URLs cannot contain spaces).";
    }

    Slot *slot = getAvailableSlot();
    if (!slot) {
        // Only an abort brings us here. With the mark taken back, the target is again one that has
        // not been requested.
        t->TargetFlags &= ~T::FLAG_DOWNLOAD_STARTED;
        m_job.runFlags |= BatchWizardJob::RUN_ANOTHER_PASS;
        return false;
    }
    KyHttpCli &c = *slot->client;
    slot->target = t;
    slot->body = std::make_unique<QBuffer>();
    slot->body->open(QIODevice::WriteOnly);
    c.setSslContext(PMQGetSslContext());
    // The client writes into a buffer that the slot owns, so the buffer must outlive the transfer;
    // onDone clears this pointer before it frees the buffer.
    c.rcvdStream = slot->body.get();
    c.URL = toQString(address);
    // Qt adds its own agent and language to a request without them: the
    // neutral forms the web fetch sends stand for "none".
    const StrStore agent = r->getUserAgent_NonNull();
    c.agent = agent.isEmpty() ? QStringLiteral(" ") : toQString(agent);
    c.acceptLanguage = r->acceptLanguage.isEmpty() ? QStringLiteral("*") : toQString(r->acceptLanguage);
    if (r->referrerURL.isNotEmpty())
        c.extraHeaders.append(qMakePair(QByteArray("Referer"), toQString(r->referrerURL).toUtf8()));
    // Credentials by the origin rule: the entry whose origin and folder hold the address.
    if (const BatchWizardAuthInfo *auth = m_job.getAuthInfoForLink(address)) {
        r->setUsername(auth->userName);
        r->setPassword(auth->password);
        r->flags |= fileinfoextraclass::FLAG_SEND_CREDENTIALS;
    } else {
        // A flag left in the record from elsewhere must not send its login to an address that no
        // entry covers.
        r->flags &= ~fileinfoextraclass::FLAG_SEND_CREDENTIALS;
    }
    if (r->flags & fileinfoextraclass::FLAG_SEND_CREDENTIALS) {
        c.username = toQString(r->getUsername());
        c.password = toQString(r->getPassword());
    }
    NetworkConfigClass::initializeTHttpCli(&c, m_job.engineHandle >= 0 ? m_job.engineHandle : m_job.configHandle);
    // Qt asks in HTTP/1.1 only: a 1.0 request closes its connection after the answer.
    if (r->flags & fileinfoextraclass::FLAG_HTTP10)
        c.extraHeaders.append(qMakePair(QByteArray("Connection"), QByteArray("close")));
    else
        c.keepConnection = true; // a crawl's requests to a host go on its open connections
    const bool post = r->postData != nullptr;
    if (post) NetworkConfigClass::setSendStream(&c, r->postData->c_str(), NetworkConfigClass::SEND_UTF8);

    // The client is the context object of these connections, so they end with it, and the slot
    // that the lambdas point to owns that client. They are made before the request starts so that
    // no early signal is missed.
    QObject::connect(&c, &KyHttpCli::locationChange, &c,
                     [this, slot](const QString &, const QString &to) { onLocationChange(*slot, to); });
    QObject::connect(&c, &KyHttpCli::cookie, &c, [this, slot](const QByteArray &v) { onCookie(*slot, v); });
    QObject::connect(&c, &KyHttpCli::headerData, &c, [slot](const QString &line) {
        if (slot->target && slot->target->Request) slot->target->Request->headerLines.addLine(StrStore(line));
    });
    QObject::connect(&c, &KyHttpCli::documentData, &c,
                     [this, slot](int64_t received, int64_t total) { onData(*slot, received, total); });
    QObject::connect(&c, &KyHttpCli::requestDone, &c, [this, slot](int error) { onDone(*slot, error); });
    // setCookies reads currentLocation, so it has to be set first.
    slot->currentLocation = StrStore(c.URL);
    setCookies(*slot);

    // Counted before the start because onDone lowers the count and may run at once. If the client
    // has already reported its end, SLOT_DONE_HANDLED turns the direct call below into a no-op.
    ++m_inProgress;
    const bool ok = post ? c.postAsync() : c.getAsync();
    StrStore line(u"Requested");
    // RetryCount holds the failed tries so far, so after one failure the line says Try #2.
    if (t->RetryCount > 0) line << u" (Try #" << QString::number(int(t->RetryCount) + 1) << u')';
    if (progress.displayVerbosity(P::TYPE_VERBOSE)) {
        if (r->flags & fileinfoextraclass::FLAG_SEND_CREDENTIALS)
            line << u" (with username \"" << r->getUsername() << u"\")";
        else
            line << u" (with no username/password)";
    }
    line << u": \"" << shown(c.URL) << u"\"." << extra;
    progress.addLine(P::TYPE_ALWAYS, line, P::LINE_PLAIN);
    if (!ok) {
        // The address is not one the client can request: a failure like any other.
        onDone(*slot, c.lastError());
    }
    return true;
}

// Rebuilds the Cookie header for slot.currentLocation. It runs before the first request and again
// at each redirect, so the old header is removed first even when there is no new cookie to send;
// otherwise one site's cookies would go on to the next.
void BatchJobDownloads::setCookies(Slot &slot)
{
    KyHttpCli &c = *slot.client;
    // Walks backwards so that removing an entry does not shift the ones still to be looked at.
    for (qsizetype i = c.extraHeaders.size() - 1; i >= 0; --i)
        if (c.extraHeaders.at(i).first == "Cookie") c.extraHeaders.removeAt(i);
    if (!KyEngine::isBound() || !KyEngine::PMQGetCookies) return;
    void *object = KyEngine::PMQGetCookies(slot.currentLocation.c_str());
    StrStore cookie;
    if (object) {
        // The text is taken into our own string before the engine's object is freed on the next
        // line.
        cookie = StrStore(static_cast<const char16_t *>(object));
        KyEngine::PMQFreeObject(object);
    }
    // The user functions may change the cookie or send none.
    if (!m_job.hookCookieSending(slot.target, cookie, slot.currentLocation) || cookie.isEmpty()) return;
    c.extraHeaders.append(qMakePair(QByteArray("Cookie"), toQString(cookie).toUtf8()));
}

// Prepares the slot and the record for the next request of a redirect chain. What the redirecting
// answer brought is dropped, so that headers and body at the end belong to the final address only.
void BatchJobDownloads::onLocationChange(Slot &slot, const QString &to)
{
    T *t = slot.target;
    if (!t || !t->Request) return;
    fileinfoextraclass &r = *t->Request;
    r.flags |= fileinfoextraclass::FLAG_REDIRECTED;
    r.redirectLocation = StrStore(to);
    r.headerLines.reset();
    if (slot.body) {
        slot.body->buffer().clear();
        // Clearing the array does not move the buffer's write position. Without the seek, the next
        // body would be written at the old offset, behind a gap.
        slot.body->seek(0);
    }
    StrStore line(u"The request for \"");
    if (slot.pendingLocation.isNotEmpty())
        line << shown(toQString(slot.pendingLocation)) << u"\" (a previous redirect) was redirected to \"";
    else
        line << shown(slot.client->URL) << u"\" was redirected to \"";
    line << shown(to) << u"\".";
    // The older address must be saved before pendingLocation is overwritten, since the error line
    // in onDone names it as the place the failed address came from.
    slot.previousLocation = slot.pendingLocation;
    slot.pendingLocation = StrStore(to);
    t->TargetFlags |= T::FLAG_REDIRECTED;
    t->appendParentInfo(line);
    const bool asError = m_job.optionFlags2 & BatchWizClass::F2_REDIRECT_IS_ERROR;
    m_job.m_progress.addLine(P::TYPE_ALWAYS, line,
                             asError ? P::LINE_PLAIN | P::LINE_ERROR
                                     : P::LINE_PLAIN | P::LINE_IMPORTANT | P::LINE_HIGHLIGHT);
    // Every request of the chain carries the cookies of its own address.
    slot.currentLocation = slot.pendingLocation;
    setCookies(slot);
}

void BatchJobDownloads::onCookie(Slot &slot, const QByteArray &value)
{
    if (!slot.target || !slot.target->Request) return;
    if (slot.target->Request->flags & fileinfoextraclass::FLAG_NO_ENGINE_COOKIES) return;
    StrStore cookie(QString::fromUtf8(value));
    // The cookie belongs to the address being requested now, which after a redirect is not the one
    // the target names. When the hook returns false, the cookie is not stored.
    StrStore url(slot.currentLocation);
    if (!m_job.hookCookieReceived(slot.target, cookie, url)) return;
    if (KyEngine::isBound() && KyEngine::PMQSetCookie) KyEngine::PMQSetCookie(cookie.c_str(), url.c_str());
}

// Runs the header step once per request. onData calls it with the first data, so an unwanted media
// type is noticed early; onDone calls it again for answers that brought no data.
void BatchJobDownloads::onHeaders(Slot &slot)
{
    if ((slot.flags & SLOT_HEADERS_TAKEN) || !slot.target || !slot.target->Request) return;
    slot.flags |= SLOT_HEADERS_TAKEN;
    MediaTarget media(*slot.target, m_job.m_options.FollowLinksDefaultMIMETypes, m_job.m_progress,
                      m_job.mediaTypeRefusedCount, m_job.processedCount);
    fileinfoextraclass::HttpCliOnHeaderEnd(slot.client.get(), *slot.target->Request, &media);
}

void BatchJobDownloads::onData(Slot &slot, int64_t received, int64_t total)
{
    onHeaders(slot);
    // An announced size over the cap stops the download before the body arrives, and the received
    // count catches answers whose size is unknown or wrong. A body of exactly kBodyCap bytes is
    // still accepted.
    if ((total > kBodyCap || received > kBodyCap) && !(slot.flags & SLOT_TOO_LARGE)) {
        slot.flags |= SLOT_TOO_LARGE;
        slot.client->abort();
    }
}

// The single end of each request, whether it succeeded, failed or was aborted. It first releases
// the count and wakes a waiting loop, then sorts out why the request ended. A good body is stored
// and its target queued; a failure goes to retryCheck or takes the target out of processing.
void BatchJobDownloads::onDone(Slot &slot, int error)
{
    if (slot.flags & SLOT_DONE_HANDLED) return;
    slot.flags |= SLOT_DONE_HANDLED;
    --m_inProgress;
    ++m_doneCount;
    if (m_waitLoop) m_waitLoop->quit();
    KyHttpCli &c = *slot.client;
    c.rcvdStream = nullptr;
    T *t = slot.target;
    P &progress = m_job.m_progress;
    // Sets SLOT_DONE on each way out of this function, after the last use of the slot. Were it set
    // at the top, getAvailableSlot could replace the slot while its client is still in use here.
    struct MarkDone {
        Slot &s;
        ~MarkDone() { s.flags |= SLOT_DONE; }
    } markDone{slot};
    if (!t) return;
    // The bytes are taken out before the buffer is freed; QByteArray shares its data, so this
    // costs no full copy.
    QByteArray body = slot.body ? slot.body->buffer() : QByteArray();
    slot.body.reset();
    if (t->TargetState & T::STATE_MEDIA_REFUSED) return;
    // Our own aborts also end as client errors, so the size and timeout flags are tested before
    // the general error branch, which would give the wrong reason. An oversized answer gets no
    // retry, as it would be as large again.
    if (slot.flags & SLOT_TOO_LARGE) {
        StrStore line(u"The response to \"");
        line << shown(c.URL) << u"\" is larger than " << uint64_t(kBodyCap)
             << u" bytes, so its download was stopped. This target will not be processed.";
        t->appendParentInfo(line);
        progress.addLine(P::TYPE_ALWAYS, line, P::LINE_PLAIN | P::LINE_ERROR);
        t->TargetFlags &= ~T::FLAG_PROCESS;
        t->TargetState |= T::STATE_ENGINE_FAILED;
        return;
    }
    if (slot.flags & SLOT_TIMED_OUT) {
        StrStore line(u"A timeout occurred (in ");
        line << kycrt::format(u"%.1f", {slot.timeoutSeconds}).c_str() << u"s) for the request \"" << shown(c.URL)
             << u"\".";
        retryCheck(slot, line, error);
        return;
    }
    const int status = c.statusCode();
    // A 301 is followed like every other redirect (the client walks them) and
    // is no error: a page that moved for good is checked at its new address,
    // with the redirect line saying so.  Batch lists run from cron or CI name
    // addresses that their sites have since moved, and rely on this.
    if (error != KyHttpCli::ERROR_NONE || status > 399) {
        if (slot.flags & SLOT_USER_ABORT) return; // a stop: no retry, no line per request
        if (t->TargetState & T::STATE_DOWNLOAD_200) return;
        StrStore line(u"An error occurred for the request \"");
        line << shown(c.location()) << u'"';
        if (slot.previousLocation.isNotEmpty())
            line << u" (a redirect from \"" << shown(toQString(slot.previousLocation)) << u"\")";
        else if (slot.pendingLocation.isNotEmpty())
            line << u" (a redirect from \"" << shown(c.URL) << u"\")";
        line << u'.';
        retryCheck(slot, line, error);
        return;
    }
    onHeaders(slot);
    if (t->TargetState & T::STATE_MEDIA_REFUSED) return;
    // Only bodies that arrived whole and were accepted count towards the limit that pauses
    // initiate.
    m_bytesThisPass += body.size();
    if (progress.displayVerbosity(P::TYPE_MODERATE)) {
        StrStore line(u"Completed request for \"");
        line << shown(c.URL) << u"\". Status: " << QString::number(status) << u", Reason: "
             << StrStore(c.reasonPhrase()) << u'.';
        progress.addLine(P::TYPE_MODERATE, line, P::LINE_PLAIN);
    }
    // A style sheet or script served as such is checked as one.
    fileinfoextraclass &r = *t->Request;
    KyWebFetch::takeContentType(r);
    const StrStore &media = r.getMediaType();
    if (r.getFileType() != fileinfoclass::FILETYPE_HTML) {
        static const char16_t *const kScripts[] = {u"application/javascript",   u"application/ecmascript",
                                                   u"application/x-javascript", u"text/ecmascript",
                                                   u"text/javascript",          u"text/jscript"};
        // Only the start is compared, so text/css; charset=utf-8 matches too.
        if (media.beginsWithNoCase(u"text/css", 8)) t->TargetState |= T::STATE_DOWNLOAD_1;
        for (const char16_t *s : kScripts)
            if (media.beginsWithNoCase(s, std::char_traits<char16_t>::length(s))) t->TargetState |= T::STATE_DOWNLOAD_2;
        if (media.beginsWithNoCase(u"text/plain", 10)) {
            StrStore ext;
            // Some servers send style sheets as plain text, so the extension decides here. It
            // comes from the target's own address, not from the one a redirect led to.
            KyStuff::getFileNameExtension2(ext, t->Target.c_str(), KyStuff::EXT_URL);
            if (ext.matchNoCase(u"css")) t->TargetState |= T::STATE_DOWNLOAD_1;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_bodiesMutex);
        // The body must be in the map before the target is queued, because whoever takes the
        // target from the queue looks for it there.
        m_bodies[t] = std::move(body);
    }
    if (!(t->TargetState & T::STATE_QUEUED) && (t->TargetFlags & T::FLAG_PROCESS) &&
        !(t->TargetFlags & T::FLAG_PROCESSED))
        m_job.queueTarget(t);
}

// Counts the failure, completes the caller's line with the reason, and either plans another try or
// gives the target up. A planned try is only noted in m_notBefore; startDueRetries or a later
// initiate sends it.
void BatchJobDownloads::retryCheck(Slot &slot, StrStore line, int error)
{
    T *t = slot.target;
    KyHttpCli &c = *slot.client;
    const int status = c.statusCode();
    // Raised before the tests below, so the first failure is seen as 1 and the target is given up
    // when the count reaches kMaxTries.
    ++t->RetryCount;
    // A body that broke after a good status line: the client's text says how.
    const bool clientText = error != KyHttpCli::ERROR_NONE && !c.lastErrorText().isEmpty();
    QString reason = clientText || c.reasonPhrase().isEmpty() ? c.lastErrorText() : c.reasonPhrase();
    if (slot.flags & SLOT_TIMED_OUT) reason = QStringLiteral("Connection aborted due to timeout");
    line << u" Failed Count: " << QString::number(t->RetryCount) << u", Error: " << QString::number(error)
         << u", Status: " << QString::number(status) << u", Reason: " << StrStore(reason) << u'.';
    // A busy server's 429 or 503 gets one more try after the wait it asks for.
    const bool busy = (status == kStatusTooManyRequests || status == kStatusUnavailable) && t->RetryCount == 1;
    const bool retry = t->RetryCount < kMaxTries &&
                       (busy || isRetryable(c.networkError(), status, (slot.flags & SLOT_TIMED_OUT) != 0));
    if (retry) {
        if (busy) {
            bool ok = false;
            // Only a plain number of seconds is understood. A missing header or one holding a date
            // fails to parse and gives 1 second; a negative number becomes 0, and a large one is
            // cut to kRetryAfterCapSeconds.
            const int seconds = c.responseHeader("Retry-After").trimmed().toInt(&ok);
            const int wait = std::clamp(ok ? seconds : 1, 0, kRetryAfterCapSeconds);
            m_notBefore[t] = m_clock.elapsed() + int64_t(wait) * 1000;
            line << u" Will retry once.";
        } else {
            // A second for each try, on the target's own timer: other
            // requests go on meanwhile.
            m_notBefore[t] = m_clock.elapsed() + int64_t(t->RetryCount) * 1000;
            line << u" Will retry up to " << QString::number(kMaxTries) << u" times.";
        }
        t->appendParentInfo(line);
        m_job.m_progress.addLine(P::TYPE_ALWAYS, line, P::LINE_PLAIN | P::LINE_ERROR | P::LINE_NOT_IMPORTANT);
        m_job.runFlags |= BatchWizardJob::RUN_ANOTHER_PASS;
        // Without this, both initiate and startDueRetries would skip the target as already
        // started, and the retry would not be sent.
        t->TargetFlags &= ~T::FLAG_DOWNLOAD_STARTED;
        return;
    }
    line << u" This target will not be processed (tried " << QString::number(t->RetryCount)
         << (t->RetryCount == 1 ? u" time)." : u" times).");
    t->appendParentInfo(line);
    m_job.m_progress.addLine(P::TYPE_ALWAYS, line, P::LINE_PLAIN | P::LINE_ERROR);
    t->TargetFlags &= ~T::FLAG_PROCESS;
    t->TargetState |= T::STATE_ENGINE_FAILED;
    dropBody(t);
}

// The time until the earliest retry is due, but at least 1 ms. With the first due at 5000 and the
// clock at 4200 it gives 800; with the clock at 5300 it gives 1. It is meant for a map that is not
// empty, which waitForAll tests first.
int64_t BatchJobDownloads::nextRetryInMs() const
{
    int64_t first = INT64_MAX;
    for (const auto &[t, due] : m_notBefore)
        first = std::min(first, due);
    return std::max<int64_t>(1, first - m_clock.elapsed());
}

void BatchJobDownloads::startDueRetries()
{
    if (m_notBefore.empty() || m_job.isAborted() || m_job.isPaused()) return;
    const int64_t now = m_clock.elapsed();
    // Due targets are moved out of the map before any is started. startRequest runs events, and a
    // request failing meanwhile adds to m_notBefore, which must not happen during the walk over
    // it.
    std::vector<std::pair<int64_t, T *>> due;
    for (auto it = m_notBefore.begin(); it != m_notBefore.end();) {
        if (it->second <= now) {
            due.emplace_back(it->second, const_cast<T *>(it->first));
            it = m_notBefore.erase(it);
        } else {
            ++it;
        }
    }
    // The longest waiting first.
    std::stable_sort(due.begin(), due.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[when, t] : due) {
        if (m_job.isAborted()) break;
        // Tested again for each target, because starting the one before it may have run events
        // that changed this one.
        if ((t->TargetState & T::STATE_QUEUED) || (t->TargetFlags & T::FLAG_DOWNLOAD_STARTED)) continue;
        if (!(t->TargetFlags & T::FLAG_PROCESS) || (t->TargetFlags & T::FLAG_PROCESSED)) continue;
        startRequest(t);
    }
}

// Keeps the control thread handling events until no request runs and no retry waits. With
// untilFollowed it may return earlier, leaving requests running, so that a new pass can start
// links found meanwhile.
void BatchJobDownloads::waitForAll(bool untilFollowed)
{
    P &progress = m_job.m_progress;
    if (m_inProgress.load() != 0)
        progress.addLine(P::TYPE_ALWAYS, u"Waiting for all (if any) HTTP downloads to finish...",
                         P::LINE_PLAIN | P::LINE_FLUSH);
    bool abortLine = false;
    int lastCount = -1;
    QElapsedTimer sinceLine;
    sinceLine.start();
    // After an abort or during a pause, planned retries no longer hold the loop. On a pause their
    // entries stay in the map for a later pass.
    auto retriesWaiting = [&] { return !m_notBefore.empty() && !m_job.isAborted() && !m_job.isPaused(); };
    while (m_inProgress.load() > 0 || retriesWaiting()) {
        if (m_job.isAborted() && !abortLine) {
            // The abort line and abortAll come once; the loop then goes on until the aborted
            // requests have reached onDone.
            abortLine = true;
            progress.addLine(P::TYPE_ALWAYS, nullptr, P::LINE_ABORT);
            abortAll();
        }
        startDueRetries();
        if (m_inProgress.load() == 0) {
            // Only retries wait: sleep until the first is due.
            if (retriesWaiting()) waitBefore(std::min<int64_t>(nextRetryInMs(), BatchWizardJob::kPollMs));
            continue;
        }
        handleEvents(BatchWizardJob::kPollMs);
        // A crawl goes on while its pages download: with a client free and
        // followed links waiting, the next pass starts their requests.
        if (untilFollowed && m_inProgress.load() < std::max(1, m_job.m_options.MaxConcurrentHTTPRequests) &&
            !m_job.isAborted() && !m_job.isPaused() && m_job.followedCount() > 0)
            break;
        const int n = m_inProgress.load();
        // A line appears only when the number has changed and the interval since the last line has
        // passed, so a slow download does not repeat the same count.
        if (n > 0 && sinceLine.elapsed() >= BatchWizardJob::kPollMs && n != lastCount &&
            progress.displayVerbosity(P::TYPE_MODERATE)) {
            sinceLine.restart();
            lastCount = n;
            StrStore line;
            line << QString::number(n) << u" left to go.";
            progress.addLine(P::TYPE_MODERATE, line, P::LINE_PLAIN);
        }
    }
    // Let finished clients' replies go before the next pass.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_job.slowDownControlThread();
}
