#pragma once
// The opener's side of a web fetch: Open from the Web and its completion.
// The main window supplies how a received file becomes a document; the
// decisions (which file, which mode, what a failure leaves) live here.
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class KyRequestTabArgs;
class QWidget;
class fileinfoextraclass;

namespace KyWebOpen {

// openUsingFIEC flag: fetch a copy of the request (the caller keeps its own).
constexpr unsigned OPEN_COPY = 0x2;

struct Opener {
    // Opens a received file as a web document that takes over the request
    // (no file name), in either open mode; true when the request is no longer
    // the caller's (a document took it, or went with it).
    std::function<bool(const QString &file, fileinfoextraclass *request)> openDocument;
    // Opens a failure's body as a modified untitled document without a request.
    std::function<void(const QString &file)> openResponse;
    // Owner of the boxes when the request has no progress window.
    QWidget *owner = nullptr;
    // False while the program shuts down: nothing is opened then.
    std::function<bool()> mayOpen;
};

// Fetches the request into a new receive file named from stem, in open mode
// new tab; the request (or its copy with OPEN_COPY) belongs to the fetch from
// here on.  The result of openFromWeb (negative: nothing started, the request
// used is deleted).
int32_t openUsingFIEC(fileinfoextraclass *request, const QString &stem, unsigned flags, const Opener &opener);

// Makes the open arguments that travel with a fetch to its completion.
using TabArgsMaker = std::function<std::unique_ptr<KyRequestTabArgs>(const QString &file)>;

// Fetches the request into a new receive file named from stem, in open mode
// "with tab arguments" (made from the receive file); the request belongs to
// the fetch from here on.  Negative: nothing started, request and arguments
// deleted.
int32_t openWithTabArguments(fileinfoextraclass *request, const QString &stem, const TabArgsMaker &makeArgs,
                             const Opener &opener);

// The completion: opens the received file by the open mode, or nothing after
// a failure; deletes the receive file and, when no document took it, the request.
void openUsingFIEComplete(fileinfoextraclass &request, const Opener &opener);

// File > Open from the Web: the dialog in open mode, then the fetch.
void FileOpenFromTheWeb(QWidget *owner, const Opener &opener);

} // namespace KyWebOpen
