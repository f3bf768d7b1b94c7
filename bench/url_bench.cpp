// KyURL against QUrl on the same 100,000 generated URLs (UTF-16 texts), in
// one run, each figure the best of a few runs:
//   KyURL::parse + serialize         vs QUrl(text) + toString(QUrl::FullyEncoded)
//   heap bytes per record, all 100,000 kept (KyURL after shrink_to_fit)
// The generator has a fixed seed: subdomains, ports, 0-6 path segments,
// queries, fragments, percent-encoded and non-ASCII parts, some IDN and IPv6
// hosts.  Goals: at least 2x QUrl's throughput, at most 1.5x its memory.
#include <QElapsedTimer>
#include <QString>
#include <QUrl>

#include <malloc.h>

#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "base/url/KyURL.h"
#include "bench_goal.h"

namespace {

// Generates one list of URLs, then times KyURL and QUrl over it and measures the heap each needs
// to keep all records. makeUrl() draws from a single random generator, bestSeconds() times a whole
// pass over the list, and heapInUse() is read before and after the records are built. main() runs
// these steps in turn and reports averages per URL together with the two goals.
constexpr int kUrls = 100000;
constexpr int kRuns = 5;
constexpr unsigned kSeed = 20260214;

// Each pick() advances the shared generator, so adding, removing or reordering a draw changes the
// rest of this URL and the URLs after it.
QString makeUrl(std::mt19937 &rng)
{
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    static const char *const schemes[] = {"http", "https", "https", "https", "ftp", "ws"};
    static const char *const words[] = {"www", "mail", "cdn", "shop", "blog", "api", "static", "news", "docs", "img"};
    static const char *const tlds[] = {"com", "org", "net", "de", "co.uk", "io", "example"};
    static const char16_t *const idn[] = {u"münchen", u"bücher", u"пример", u"例え", u"café"};
    static const char *const segs[] = {"index.html", "a",   "products", "2024",      "img",       "style.css", "search",
                                       "user",       "api", "v1",       "%E2%82%AC", "caf%C3%A9", "über",      "docs"};
    QString url = QString::fromLatin1(schemes[pick(6)]) + QStringLiteral("://");
    // Of 20 equally likely values, 0 gives an IPv6 host, 1 and 2 an IDN host and the other 17 an
    // ASCII one.
    const int hostKind = pick(20);
    if (hostKind == 0) {
        // Base 16 without padding: 255 and 4096 give [2001:db8::ff:1000].
        url += QStringLiteral("[2001:db8::%1:%2]").arg(pick(65536), 0, 16).arg(pick(65536), 0, 16);
    } else {
        // pick(3) is drawn once, as the start value, so there are 0 to 2 subdomain labels.
        for (int i = pick(3); i > 0; --i)
            url += QString::fromLatin1(words[pick(10)]) + QLatin1Char('.');
        url += hostKind <= 2 ? QString::fromUtf16(idn[pick(5)])
                             : QString::fromLatin1(words[pick(10)]) + QString::number(pick(100));
        url += QLatin1Char('.') + QString::fromLatin1(tlds[pick(7)]);
    }
    if (pick(5) == 0) url += QLatin1Char(':') + QString::number(1024 + pick(60000));
    const int segments = pick(7);
    // The segments include a raw "über", so they are read as UTF-8; Latin-1 would turn its first
    // letter into two characters.
    for (int i = 0; i < segments; ++i)
        url += QLatin1Char('/') + QString::fromUtf8(segs[pick(14)]);
    // A URL without segments always gets the slash, so a query or fragment never follows the host
    // directly. With segments, one in three ends in a slash.
    if (segments == 0 || pick(3) == 0) url += QLatin1Char('/');
    if (pick(3) == 0) {
        url += QStringLiteral("?q=") + QString::fromLatin1(words[pick(10)]);
        if (pick(2)) url += QStringLiteral("&page=") + QString::number(pick(50));
        if (pick(4) == 0) url += QStringLiteral("&s=%20x");
    }
    if (pick(6) == 0) url += QStringLiteral("#section-") + QString::number(pick(10));
    return url;
}

// glibc's count of allocated bytes for the whole process. Only the difference of two readings is
// used, so nothing unrelated should be allocated between them.
size_t heapInUse() { return mallinfo2().uordblks; }

template <class F>
double bestSeconds(F &&f)
{
    // Larger than any real time, so the first run replaces it. The minimum is kept because other
    // load on the machine can only lengthen a run.
    double best = 1e30;
    for (int r = 0; r < kRuns; ++r) {
        QElapsedTimer t;
        t.start();
        f();
        best = std::min(best, double(t.nsecsElapsed()) / 1e9);
    }
    return best;
}

} // namespace

int main()
{
    std::mt19937 rng(kSeed);
    std::vector<QString> urls;
    urls.reserve(kUrls);
    for (int i = 0; i < kUrls; ++i)
        urls.push_back(makeUrl(rng));

    // Adds up the output lengths of all runs on both sides and is printed at the end, so the
    // compiler can't drop the work as unused. It does not compare the two results.
    size_t checksum = 0;
    const double ours = bestSeconds([&] {
        // One output string and one KyURL serve the whole pass, while the QUrl loop constructs its
        // object and result string for each URL.
        StrStore out;
        KyURL url;
        for (const QString &u : urls) {
            url.parse(reinterpret_cast<const char16_t *>(u.utf16()));
            url.serialize(out);
            checksum += out.length();
        }
    });
    const double qt = bestSeconds([&] {
        for (const QString &u : urls) {
            const QUrl url(u);
            checksum += size_t(url.toString(QUrl::FullyEncoded).size());
        }
    });

    // Memory: every record kept.
    double oursBytes = 0, qtBytes = 0;
    {
        // Read before the vector exists; the second reading must come while the records are still
        // alive. The block then frees them before QUrl's turn.
        const size_t before = heapInUse();
        std::vector<KyURL> records(kUrls);
        for (int i = 0; i < kUrls; ++i) {
            records[size_t(i)].parse(reinterpret_cast<const char16_t *>(urls[size_t(i)].utf16()));
            records[size_t(i)].shrink_to_fit();
        }
        oursBytes = double(heapInUse() - before) / kUrls;
    }
    {
        const size_t before = heapInUse();
        std::vector<QUrl> records;
        // Reserving up front avoids regrowth, which would leave spare capacity in the vector.
        records.reserve(kUrls);
        for (const QString &u : urls)
            records.emplace_back(u);
        qtBytes = double(heapInUse() - before) / kUrls;
    }

    std::printf("%d URLs, e.g. %s\n", kUrls, qPrintable(urls[7]));
    std::printf("KyURL parse+serialize: %8.1f ns/URL\n", ours * 1e9 / kUrls);
    std::printf("QUrl  parse+toString:  %8.1f ns/URL\n", qt * 1e9 / kUrls);
    // Throughput is the inverse of time, so the ratio is QUrl's time over KyURL's: 1200 ns against
    // 500 ns gives 2.40x.
    bench::goalLine(qt >= 2 * ours, "throughput ratio (KyURL / QUrl): %.2fx (goal >= 2x)\n", qt / ours);
    bench::goalLine(oursBytes <= 1.5 * qtBytes,
                    "heap per record: KyURL %.0f bytes, QUrl %.0f bytes, ratio %.2fx (goal <= 1.5x)\n", oursBytes,
                    qtBytes, oursBytes / qtBytes);
    std::printf("(checksum %zu)\n", checksum);
    return 0;
}
