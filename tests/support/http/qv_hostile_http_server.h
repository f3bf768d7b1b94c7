#pragma once
// An HTTP server on 127.0.0.1 that misbehaves on purpose, for clients that
// must fail cleanly and in bounded time and memory.  Each path is one kind of
// hostile answer, written as raw bytes (no HTTP library shapes them), with its
// size and pace taken from the query:
//
//   /gzip-bomb?mib=N      200, Content-Encoding gzip: N MiB of zeros (default
//                         64) in a body of a few dozen KiB
//   /bad-chunk?cut=1      200, chunked, then a chunk size that is not hex, or
//                         (cut=1) no last chunk before the connection closes
//   /odd-chunks           a sound answer in unusual form: a 100 Continue
//                         first, then chunks with an extension, an uppercase
//                         size and a trailer; the body is "<p>0123456789ABCDEF"
//   /short?claim=N&send=M 200, Content-Length N (1000), M bytes (10), close
//   /loop                 302 to itself, for ever
//   /drip?every=MS&bytes=N 200, Content-Length N (1000), one byte every MS ms
//                         (default 1000)
//   /huge?bytes=N&chunked=1 200, N bytes of 'x' (default 2 GiB), streamed as
//                         fast as the client takes them; Content-Length N
//                         unless chunked=1, which sends no length and no end
//
// Over TLS it presents the test authority's certificate for 127.0.0.1 (as the
// loopback server does) and answers the same bytes inside the encryption.
// The server runs on its own thread, so a test may block while it answers.
#include <QString>
#include <memory>

namespace qvtest {

class HostileHttpServer {
public:
    explicit HostileHttpServer(bool tls = false);
    ~HostileHttpServer();
    HostileHttpServer(const HostileHttpServer &) = delete;
    HostileHttpServer &operator=(const HostileHttpServer &) = delete;

    bool ok() const { return port_ != 0; }
    quint16 port() const { return port_; }
    // "http://127.0.0.1:PORT" + path (https over TLS).
    QString url(const QString &path) const;
    // Requests read so far.
    int requestCount() const;
    // Bytes of body written to clients so far: shows that a client stopped reading.
    qint64 bodyBytesSent() const;

    class Thread;

private:
    std::unique_ptr<Thread> thread_;
    quint16 port_ = 0;
    bool tls_ = false;
};

} // namespace qvtest
