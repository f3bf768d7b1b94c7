// The web fetch's cost over a plain client: a loopback keep-alive server
// serves 200 distinct 20 KB documents; 200 sequential fetches go through
// openFromWeb in synchronous mode (as a reload uses it: progress lines on,
// close-when-done on) into receive files, against a QNetworkAccessManager
// loop writing each body to a file.  Over HTTP and over HTTPS, best of three
// rounds each.  Then the asynchronous open into a tab of the main window
// (openUsingFIEC to the document's arrival), per document, and the process's
// peak memory.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/dialogs/KyMessageService.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/network/KySslContext.h"
#include "app/settings/KySettingsIO.h"
#include "documents/fileinfoextraclass.h"
#include "documents/web/KyWebFetch.h"
#include "documents/web/TUpdateCheckForm.h"
#include "http/qv_test_http_server.h"
#include "mainwindow/editor_MainForm.h"

using qvtest::HttpRoute;
using qvtest::LoopbackHttpServer;

namespace {

// Each timed loop runs this many fetches and divides the elapsed time by it, so the printed
// figures are means per fetch, and the best of the rounds is the lowest mean.
constexpr int kDocuments = 200;
constexpr int kDocumentBytes = 20 * 1024;
constexpr int kRounds = 3;

// The number goes into the title and the filler, so two documents never have the same bytes.
QByteArray document(int i)
{
    QByteArray body = "<!DOCTYPE html><title>" + QByteArray::number(i) + "</title><p>";
    // Filler is added until the body reaches 20475 bytes or more, then cut back to exactly 20475;
    // the five bytes of the closing tag and line break bring every document to 20480.
    while (body.size() < kDocumentBytes - 5)
        body += "document " + QByteArray::number(i) + " text ";
    body.resize(kDocumentBytes - 5);
    return body + "</p>\n";
}

// The server's handler reads the number back by position, after the four characters before it and
// up to the first dot, so the two must change together.
QString path(int i) { return QStringLiteral("/doc%1.html").arg(i); }

// Fetches one document at a time: each request gets a local event loop that ends with the reply.
// Writing the file is inside the timed part, as it is for the program's own fetch. A failure ends
// the process, since a mean over failed fetches would mean nothing.
double plainLoop(QNetworkAccessManager &nam, const LoopbackHttpServer &server, int listener, const QString &file)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kDocuments; ++i) {
        QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(server.url(path(i), listener))));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(reply->readAll()) < 0 ||
            reply->error() != QNetworkReply::NoError) {
            std::fprintf(stderr, "plain fetch %d failed: %s\n", i, qPrintable(reply->errorString()));
            std::exit(1);
        }
        // The caller owns the reply, so it is released here, after its body and error have been
        // read.
        reply->deleteLater();
    }
    // Nanoseconds over the count, then to milliseconds: 400,000,000 ns for 200 fetches gives 2.0.
    return double(t.nsecsElapsed()) / kDocuments / 1e6;
}

// Uses a fresh record for each fetch. Choosing the receive file's path and removing the file
// afterwards are timed too.
double synchronousFetches(const LoopbackHttpServer &server, int listener)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kDocuments; ++i) {
        fileinfoextraclass r;
        r.url = StrStore(server.url(path(i), listener));
        r.receiveFile = StrStore(KyWebFetch::receiveFilePath(QStringLiteral("QVLReloadFromWeb")));
        r.state = fileinfoextraclass::STATE_SYNCHRONOUS;
        if (r.openFromWeb() != 0) {
            std::fprintf(stderr, "openFromWeb %d failed\n", i);
            std::exit(1);
        }
        QFile::remove(QString::fromUtf16(r.receiveFile.c_str()));
    }
    return double(t.nsecsElapsed()) / kDocuments / 1e6;
}

// Counts the open documents without the untitled placeholder. If a fetched document takes the
// placeholder's place, the list's size stays the same but this count still rises.
uint64_t openDocuments()
{
    uint64_t n = 0;
    for (uint64_t i = 0; i < prg->vol.openDocuments.size(); ++i)
        if (!(prg->vol.openDocuments.at(i)->docFlags & fileinfoclass::DOC_UNTITLED_PLACEHOLDER)) ++n;
    return n;
}

// Each document opened into a tab of the window, one after the other.
double asynchronousOpens(TQVLMWForm &window, const LoopbackHttpServer &server, int listener, int count)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count; ++i) {
        // Read before the open starts: taken afterwards, it could already include the new
        // document, and the wait below would not end.
        const uint64_t before = openDocuments();
        auto *r = new fileinfoextraclass();
        r->url = StrStore(server.url(path(i), listener));
        if (window.openUsingFIEC(r, QStringLiteral("QVLOpenFromWeb"), 0) != 0) {
            std::fprintf(stderr, "openUsingFIEC %d failed\n", i);
            std::exit(1);
        }
        // Sleeps until an event comes instead of spinning, and tests the count again after each
        // batch of events.
        while (openDocuments() == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return double(t.nsecsElapsed()) / count / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    // The last argument keeps a platform already set in the environment. This has to come before
    // QApplication, which chooses its platform when constructed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setvbuf(stdout, nullptr, _IONBF, 0);
    // The settings the run writes stay in a folder of its own.
    QTemporaryDir home;
    for (const char *v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        qputenv(v, home.path().toLocal8Bit());
    QApplication app(argc, argv);
    // Requests without a configuration of their own use this default, so it has to trust the test
    // authority before the first HTTPS fetch.
    QSslConfiguration::setDefaultConfiguration(LoopbackHttpServer::trustTestCa());
    PMQdeleteSslContext();

    // The order matters: listener 0 is HTTP and listener 1 HTTPS, and the loops and printed labels
    // below rely on it.
    LoopbackHttpServer server({LoopbackHttpServer::Http, LoopbackHttpServer::Https});
    if (!server.ok()) {
        std::fprintf(stderr, "the loopback server did not start\n");
        return 1;
    }
    server.setRecording(false);
    server.setHandler([](const qvtest::HttpRequest &request) -> std::optional<HttpRoute> {
        // For "/doc17.html" the dot is at index 6, so two characters are taken from index 4,
        // giving 17.
        const int i = request.path.mid(4, request.path.indexOf('.') - 4).toInt();
        return HttpRoute::ok(document(i));
    });

    prgclass program(prg);
    ReadRegistryInfo();
    program.vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0);
    program.iface->Flags4 |= interfaceclass::Flags4Bits::CLOSE_PROGRESS_WHEN_DONE;
    const QString plainFile = KyWebFetch::receiveFilePath(QStringLiteral("plain"));

    QNetworkAccessManager nam;
    std::printf("%d sequential fetches of %d KB documents, best of %d rounds (ms per fetch)\n", kDocuments,
                kDocumentBytes / 1024, kRounds);
    for (int listener : {0, 1}) {
        // Starts above any real time, so the first round always replaces it. The two clients take
        // turns within a round, so a slow spell of the machine tends to touch both.
        double plain = 1e9, ours = 1e9;
        for (int round = 0; round < kRounds; ++round) {
            plain = std::min(plain, plainLoop(nam, server, listener, plainFile));
            ours = std::min(ours, synchronousFetches(server, listener));
        }
        std::printf("  %-5s plain QNetworkAccessManager %7.3f   openFromWeb synchronous %7.3f   ratio %.2fx\n",
                    listener == 0 ? "HTTP" : "HTTPS", plain, ours, ours / plain);
    }
    QFile::remove(plainFile);

    constexpr int kTabs = 50;
    {
        // Boxes the window raises on the way are answered Cancel and written to stderr.
        KyMessageService::setPresenter(std::make_shared<KyScriptedAnswers>(std::vector<int>{}, true));
        TQVLMWForm window;
        window.show();
        window.ApplicationEvents1Idle();
        for (int listener : {0, 1})
            std::printf("  %-5s asynchronous open into a tab: %7.3f ms per document (%d documents)\n",
                        listener == 0 ? "HTTP" : "HTTPS", asynchronousOpens(window, server, listener, kTabs), kTabs);
    }
    // The window was destroyed at the end of the block above, so the scripted answers were still
    // in place while it closed.
    KyMessageService::setPresenter(nullptr);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports this value in kilobytes: 204800 prints as 200 MB. It covers the whole process,
    // loopback server included.
    std::printf("  peak memory: %ld MB\n", usage.ru_maxrss / 1024);
    return 0;
}
