#pragma once
// The downloads of a job's URL targets: a pool of HTTP clients on the control
// thread, at most MaxConcurrentHTTPRequests requests at once (Qt's client
// adds its own bound of six connections to one host), a wait before each request,
// time-outs, retries by one table (each on its own timer), the engine's cookies both ways and the
// target's credentials by the origin rule.  A finished download's body waits
// here until the target's engine work takes it.
//
// Everything but takeBody runs on the control thread; the clients' events are
// handled while the control thread waits in waitForAll or between passes
// (handleEvents).  takeBody is called by engine workers.
#include <QByteArray>
#include <QElapsedTimer>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/strings/StrStore.h"

class BatchWizTargetClass;
class BatchWizardJob;
class QEventLoop;

class BatchJobDownloads {
public:
    // A body larger than this is not downloaded and its target not processed.
    static constexpr int64_t kBodyCap = int64_t(64) << 20;
    // A pass stops starting requests after this many downloaded bytes, so that
    // the engine can catch up.
    static constexpr int64_t kPassByteLimit = 1000000;
    static constexpr int kMaxTries = 3;
    // 429 and 503 are retried once, after Retry-After seconds up to this.
    static constexpr int kRetryAfterCapSeconds = 30;
    // Waits handle events in slices of this, so a stop is seen within it.
    static constexpr int kSliceMs = 50;

    explicit BatchJobDownloads(BatchWizardJob &job);
    ~BatchJobDownloads();

    // Starts the requests of the URL targets that still need one.
    void initiate();
    // Waits until every request has ended (time-outs and a stop end them);
    // untilFollowed: or until a client is free and followed targets wait.
    void waitForAll(bool untilFollowed = false);
    // Aborts every running request (a stop).
    void abortAll();
    // Aborts every running request and waits until each has ended.
    void endAll();
    // Runs the clients' pending events and the time-out check.
    void handleEvents(int waitMs = 0);
    int inProgress() const { return m_inProgress.load(); }
    // Ends the current wait for events early (control thread): followed
    // targets wait for their requests.
    void nudge();
    // The downloaded body of a target, handed over once (engine worker).
    bool takeBody(const BatchWizTargetClass *target, QByteArray &out);
    // Whether a request of the target is under way.
    bool isDownloading(const BatchWizTargetClass *target) const;
    // The size of a target's body waiting here (0 when none).
    int64_t bodySize(const BatchWizTargetClass *target);

    // Whether a failed request is tried again: the transfer errors of the
    // retry table, status 500, or a time-out.
    static bool isRetryable(int networkError, int status, bool timedOut);

private:
    struct Slot;
    Slot *getAvailableSlot();
    bool startRequest(BatchWizTargetClass *target);
    void setCookies(Slot &slot);
    void onLocationChange(Slot &slot, const QString &to);
    void onCookie(Slot &slot, const QByteArray &value);
    void onHeaders(Slot &slot);
    void onData(Slot &slot, int64_t received, int64_t total);
    void onDone(Slot &slot, int error);
    void retryCheck(Slot &slot, StrStore line, int error);
    void checkTimeouts();
    void waitBefore(int64_t ms);
    // Starts the retries whose wait is over; the time to the next one.
    void startDueRetries();
    int64_t nextRetryInMs() const;
    void dropBody(const BatchWizTargetClass *target);

    BatchWizardJob &m_job;
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::atomic<int> m_inProgress{0};
    // Requests ended so far, and the wait that an ending request wakes.
    uint64_t m_doneCount = 0;
    uint64_t m_nudges = 0;
    QEventLoop *m_waitLoop = nullptr;
    int64_t m_bytesThisPass = 0;
    bool m_announced = false;
    QElapsedTimer m_lastTimeoutCheck;
    std::mutex m_bodiesMutex;
    std::unordered_map<const BatchWizTargetClass *, QByteArray> m_bodies;
    // Targets whose next try waits (a second per failed try, or Retry-After)
    // until a tick of m_clock; the wait for the downloads starts them.
    std::unordered_map<const BatchWizTargetClass *, int64_t> m_notBefore;
    QElapsedTimer m_clock;
};
