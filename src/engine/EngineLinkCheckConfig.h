// The link checker's settings file and robots.txt rules.
//
// linkchecker.conf lives beside the engine's options: "key = value" lines,
// "#" comments. It is read at the start of every link-check run; a missing
// file is written with every default commented out, and a line that does not
// parse keeps its default.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace qve {

struct LinkCheckConfig {
    int perHost = 4; // connections to one host
    int delayMs = 0; // between two requests to one host
    int connectTimeoutS = 10;
    int requestTimeoutS = 30; // a whole request, slow drips included
    int redirectLimit = 10;
    int retries = 1; // for resets, 502-504 and 429
    bool headFirst = true;
    bool robots = true;
    bool fragments = true;
    int64_t fragmentMaxBytes = 8 * 1024 * 1024; // decompressed page read for its anchors
    QString caFile;                             // trusted on top of the system's authorities
    QStringList exclude;                        // wildcard patterns never checked
};

// The file's path: "linkchecker.conf" in the engine's options folder.
QString linkCheckConfigPath();
// Reads the file, writing the commented defaults first when it is missing.
LinkCheckConfig readLinkCheckConfig(const QString &path);
// True when the address matches one of the exclusion patterns.
bool excludedByConfig(const LinkCheckConfig &config, const QString &address);

// The rules of one robots.txt for one product token.
class RobotsRules {
public:
    // Empty text, or no group for the agent: everything allowed.
    RobotsRules() = default;
    RobotsRules(const QByteArray &text, const QString &productToken);
    // The path with its query, as requested.
    bool allowed(const QString &pathAndQuery) const;

private:
    struct Rule {
        QString pattern;
        bool allow = false;
    };
    std::vector<Rule> rules_;
};

} // namespace qve
