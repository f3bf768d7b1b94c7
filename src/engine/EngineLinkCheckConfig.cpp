// linkchecker.conf and robots.txt: both are small line formats read leniently,
// so a typo costs one setting, never the run.
#include "engine/EngineLinkCheckConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "engine/EngineInternal.h"

namespace qve {

namespace {

// Written out only when the configuration file is missing. Every setting in it is commented out,
// so reading the new file back changes nothing. The values and ranges shown are plain text with no
// tie to the code, so a changed default, or a changed limit in applyLine, has to be repeated here.
constexpr const char *kDefaultsText = "# Link checker settings, read at the start of every link check.\n"
                                      "# Lines are \"key = value\"; remove the \"#\" to change a default.\n"
                                      "\n"
                                      "# Connections to one host at a time (1-32).\n"
                                      "# connections_per_host = 4\n"
                                      "# Pause between two requests to one host, in milliseconds.\n"
                                      "# delay_ms = 0\n"
                                      "# Seconds to connect, and for a whole request.\n"
                                      "# connect_timeout = 10\n"
                                      "# request_timeout = 30\n"
                                      "# Redirects followed before a link counts as broken.\n"
                                      "# redirect_limit = 10\n"
                                      "# Retries after a dropped connection, a 502-504 answer or 429.\n"
                                      "# retries = 1\n"
                                      "# Ask with HEAD first (a failure is confirmed with GET).\n"
                                      "# head_first = yes\n"
                                      "# Honour robots.txt.\n"
                                      "# robots_txt = yes\n"
                                      "# Check \"page#anchor\" links by reading the page.\n"
                                      "# check_fragments = yes\n"
                                      "# Largest page read for its anchors, in bytes.\n"
                                      "# fragment_max_bytes = 8388608\n"
                                      "# A PEM file of authorities trusted on top of the system's.\n"
                                      "# ca_file = /path/to/authority.pem\n"
                                      "# Addresses never checked; * matches anything. One pattern a line.\n"
                                      "# exclude = https://example.com/private/*\n";

// Leaves out untouched for any other word. applyLine ignores the return value, so a misspelled
// setting keeps the value it had.
bool parseBool(const QString &v, bool &out)
{
    const QString t = v.toLower();
    if (t == QLatin1String("yes") || t == QLatin1String("true") || t == QLatin1String("1") ||
        t == QLatin1String("on")) {
        out = true;
        return true;
    }
    if (t == QLatin1String("no") || t == QLatin1String("false") || t == QLatin1String("0") ||
        t == QLatin1String("off")) {
        out = false;
        return true;
    }
    return false;
}

// Out-of-range numbers are dropped, not clamped: "connections_per_host = 64" keeps the earlier
// value instead of becoming 32. The bounds and the field share T, so a field of another type needs
// T spelled out, as fragment_max_bytes does.
template <typename T>
void parseNumber(const QString &v, T lo, T hi, T &out)
{
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    if (ok && n >= lo && n <= hi) out = T(n);
}

// Expects a lower-case key and a trimmed value. For a repeated key the last acceptable value wins,
// except that exclude lines add up. Unknown keys are ignored.
void applyLine(const QString &key, const QString &value, LinkCheckConfig &c)
{
    if (key == QLatin1String("connections_per_host"))
        parseNumber(value, 1, 32, c.perHost);
    else if (key == QLatin1String("delay_ms"))
        parseNumber(value, 0, 60000, c.delayMs);
    else if (key == QLatin1String("connect_timeout"))
        parseNumber(value, 1, 300, c.connectTimeoutS);
    else if (key == QLatin1String("request_timeout"))
        parseNumber(value, 1, 600, c.requestTimeoutS);
    else if (key == QLatin1String("redirect_limit"))
        parseNumber(value, 0, 50, c.redirectLimit);
    else if (key == QLatin1String("retries"))
        parseNumber(value, 0, 5, c.retries);
    else if (key == QLatin1String("head_first"))
        parseBool(value, c.headFirst);
    else if (key == QLatin1String("robots_txt"))
        parseBool(value, c.robots);
    else if (key == QLatin1String("check_fragments"))
        parseBool(value, c.fragments);
    else if (key == QLatin1String("fragment_max_bytes"))
        parseNumber<int64_t>(value, 1024, int64_t(256) * 1024 * 1024, c.fragmentMaxBytes);
    else if (key == QLatin1String("ca_file"))
        c.caFile = value;
    else if (key == QLatin1String("exclude") && !value.isEmpty())
        c.exclude.append(value);
}

// '*' matches any run of characters; a final '$' anchors the end. Matched
// directly: a run asks this for every link, so no pattern is compiled.
bool wildcardMatch(const QString &pattern, const QString &text, bool prefix)
{
    QStringView p(pattern);
    // With prefix set, the pattern only has to match the start of the text, unless a final '$'
    // demands the end too. Without it, the whole text must match.
    bool anchored = !prefix;
    if (p.endsWith(QLatin1Char('$'))) {
        p.chop(1);
        anchored = true;
    }
    // Greedy, going back to the last '*' on a mismatch.
    qsizetype pi = 0, ti = 0, star = -1, resume = 0;
    // For "/a*b$" on "/abcb" the '*' first takes nothing and 'b' matches at index 2, but text is
    // left over. The '*' then grows to "b" and "bc", and the last 'b' ends the text: a match.
    for (;;) {
        if (pi == p.size() && (!anchored || ti == text.size())) return true;
        if (pi < p.size() && p[pi] == QLatin1Char('*')) {
            star = pi++;
            resume = ti;
            continue;
        }
        if (pi < p.size() && ti < text.size() && p[pi] == text[ti]) {
            ++pi;
            ++ti;
            continue;
        }
        // Fails when there is no '*' to widen or it already reaches the end of the text. Since
        // resume grows with every retry, the loop must end.
        if (star < 0 || resume >= text.size()) return false;
        pi = star + 1;
        ti = ++resume;
    }
}

} // namespace

QString linkCheckConfigPath() { return optionsFolder() + QStringLiteral("/linkchecker.conf"); }

// Read errors are not reported: a missing or unreadable file gives the built-in defaults, and a
// failed attempt to create it is ignored.
LinkCheckConfig readLinkCheckConfig(const QString &path)
{
    LinkCheckConfig c;
    QFile f(path);
    if (!f.exists()) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSaveFile out(path);
        if (out.open(QIODevice::WriteOnly)) {
            out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            out.write(kDefaultsText);
            // QSaveFile writes to a temporary file, and only commit() puts it in place, so a
            // half-written configuration never appears under the real name.
            out.commit();
        }
        return c;
    }
    if (!f.open(QIODevice::ReadOnly)) return c;
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // Only whole-line comments count. A '#' further on stays part of the value, so "retries =
        // 2 # twice" is not a number and is ignored.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        // Splitting at the first '=' keeps later ones in the value, as in an exclude pattern
        // ending in "?id=1". Only the key is lower-cased, because paths and patterns depend on
        // case.
        applyLine(line.left(eq).trimmed().toLower(), line.mid(eq + 1).trimmed(), c);
    }
    return c;
}

// A pattern must cover the whole address: without a trailing '*' it excludes just that one
// address, not those below it.
bool excludedByConfig(const LinkCheckConfig &config, const QString &address)
{
    for (const QString &p : config.exclude)
        if (wildcardMatch(p, address, false)) return true;
    return false;
}

RobotsRules::RobotsRules(const QByteArray &text, const QString &productToken)
{
    // Groups: user-agent lines followed by rules. The group naming the agent
    // wins over the "*" group.
    std::vector<Rule> mine, any;
    bool inAgents = false, forMe = false, forAny = false, foundMine = false;
    for (const QByteArray &raw : text.split('\n')) {
        QString line = QString::fromUtf8(raw);
        const int hash = line.indexOf(QLatin1Char('#'));
        if (hash >= 0) line.truncate(hash);
        line = line.trimmed();
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon <= 0) continue;
        const QString key = line.left(colon).trimmed().toLower();
        const QString value = line.mid(colon + 1).trimmed();
        if (key == QLatin1String("user-agent")) {
            // Consecutive user-agent lines share one group. The first one after a rule starts a
            // new group, so the flags of the previous group are cleared.
            if (!inAgents) forMe = forAny = false;
            inAgents = true;
            if (value == QLatin1String("*"))
                forAny = true;
            else if (!value.isEmpty() && productToken.startsWith(value, Qt::CaseInsensitive))
                forMe = foundMine = true;
            continue;
        }
        if (key != QLatin1String("allow") && key != QLatin1String("disallow")) continue;
        // Set before the empty-value check, so that an empty Disallow also closes the list of
        // agents.
        inAgents = false;
        if (value.isEmpty()) continue; // an empty Disallow allows everything
        const Rule r{value, key == QLatin1String("allow")};
        if (forMe) mine.push_back(r);
        if (forAny) any.push_back(r);
    }
    // Rules from several groups naming the agent are merged. If such a group has no rules, the
    // list stays empty and everything is allowed, whatever the "*" group says.
    rules_ = foundMine ? std::move(mine) : std::move(any);
}

// Length is counted in pattern characters, '*' and '$' included. With "Disallow: /a" and "Allow:
// /a/b", the path "/a/b/c" matches both, and the longer Allow (4 against 2) decides. A path no
// rule matches is allowed.
bool RobotsRules::allowed(const QString &pathAndQuery) const
{
    // The longest matching pattern decides; Allow wins a tie.
    int best = -1;
    bool allow = true;
    for (const Rule &r : rules_) {
        if (!wildcardMatch(r.pattern, pathAndQuery, true)) continue;
        const int len = int(r.pattern.size());
        if (len > best || (len == best && r.allow)) {
            best = len;
            allow = r.allow;
        }
    }
    return allow;
}

} // namespace qve
