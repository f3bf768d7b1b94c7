#pragma once
// The steps of a web request's fetch that are not members of the request
// record itself (the client's event handlers, the lazy progress window), and
// two helpers its openers share.
#include <QByteArray>
#include <QString>

#include <cstdint>

class StrStore;
class TUpdateCheckForm;
class fileinfoclass;
class fileinfoextraclass;

namespace KyWebFetch {

// A fetch still running after this long gets its progress window.
constexpr int kProgressDelayMs = 250;

// The bounds of one fetch, the batch downloads' own: a body of at most
// maxBytes, the whole fetch (redirects included) within totalMs, and no
// pause in the data longer than idleMs.  Redirects stop at the client's
// kMaxRedirects.  Tests shorten them.
struct Limits {
    int64_t maxBytes = int64_t(64) << 20;
    int totalMs = 61000;
    int idleMs = 30000;
};
Limits &limits();

// A URL as it may be shown: without user information.
QString withoutUserInfo(const QString &url);
// A Content-Type cut at its first ';' and trimmed.
StrStore mediaTypeOf(const StrStore &contentType);
// A new receive file: created exclusively, mode 0600, in the user's private
// temporary folder, named from stem; empty when it cannot be made.
QString receiveFilePath(const QString &stem);

// Reloads a web document from its request: 2 reloaded, -2 the fetch or the
// load failed (text and results untouched), 0 no request to fetch.
int reloadDocument(fileinfoclass &d);

// The request's progress window, made (and filled from the progress log) on
// first need; null after the user closed the one made for this fetch.
TUpdateCheckForm *ensureProgressForm(fileinfoextraclass &r);
bool closeWhenDone();
uint32_t interfaceFlags4();

void startClient(fileinfoextraclass &r);
void startFailed(fileinfoextraclass &r, const QString &reason);
void logRequest(fileinfoextraclass &r, bool post);
void connectClient(fileinfoextraclass &r);
void onHeaderData(fileinfoextraclass &r, const QString &line);
void onCookie(fileinfoextraclass &r, const QByteArray &value);
void onLocationChanged(fileinfoextraclass &r, const QString &to);
void onRequestDone(fileinfoextraclass &r, int error);
void onDocumentData(fileinfoextraclass &r, int64_t received, int64_t total);
void takeContentType(fileinfoextraclass &r);
void reportFailure(fileinfoextraclass &r, int error, int status, const QString &phrase);

} // namespace KyWebFetch
