// Option sets: defaults, the JSON form they persist in, validation modes and
// tidy profiles.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringView>

#include <algorithm>

#include "base/text/TextBridge.h"
#include "engine/EngineInternal.h"
#include "engine/EngineRules.h"

namespace qve {

QString toQ(const u16 &s) { return toQString(s); }
u16 fromQ(const QString &s) { return fromQString(s); }
// ASCII, most of what passes through here, is widened or narrowed unit by
// unit, without a QString made between.
u16 fromUtf8(const std::string &s)
{
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass
    // as below 0x80. An empty string takes this path and stays empty.
    if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return u16(s.begin(), s.end());
    // Malformed UTF-8 comes out with replacement characters, so such input does not survive a
    // round trip through toUtf8.
    return fromQ(QString::fromUtf8(s.data(), qsizetype(s.size())));
}
// Encoded from a view: a page's text is not copied into a QString first.
std::string toUtf8(const u16 &s)
{
    // Below 0x80 a UTF-16 unit and its UTF-8 byte have the same value, so narrowing loses nothing.
    if (std::all_of(s.begin(), s.end(), [](char16_t c) { return c < 0x80; })) return std::string(s.begin(), s.end());
    const QByteArray b = QStringView(s.data(), qsizetype(s.size())).toUtf8();
    return std::string(b.constData(), size_t(b.size()));
}
// Widens char by char without decoding, so the argument must be plain ASCII and end in a zero
// byte.
u16 lit(const char *ascii) { return u16(ascii, ascii + strlen(ascii)); }

// Also the base optionsFromJson starts from: a changed default changes what an older file without
// that entry reads as.
OptionSet defaultOptions()
{
    OptionSet o;
    // Gives every id of the range an entry, so the ones not set below are present as 0 and are
    // written out by optionsToJson.
    for (int id = QVE_CFG_FLAGS_FIRST; id <= QVE_CFG_FLAGS_LAST; ++id)
        o.flags[id] = 0;
    o.flags[QVE_CFG_FLAGS_1001] = QVE_CFG1001_EXTENDED_MESSAGES;
    o.flags[QVE_CFG_FLAGS_TIDY] = QVE_TIDY_MESSAGES;
    o.flags[QVE_CFG_FLAGS_CSS] = QVE_CSS_CHECKING;
    o.flags[QVE_CFG_FLAGS_PHP] = QVE_PHP_CHECKING;
    o.flags[QVE_CFG_FLAGS_1032] = 0x10000;
    o.values[QVE_CFG_PROXY] = 0;
    o.values[QVE_CFG_LINKCHECK_THREADS] = 10; // parallel link-check requests
    o.values[QVE_CFG_MODE_FLAGS] = QVE_MODE_LINKCHECK;
    o.values[QVE_CFG_ACCESSIBILITY_LEVEL] = 1;
    o.values[QVE_CFG_LINKCHECK_4016] = 0;
    o.values[QVE_CFG_FAST_MS] = 1000;
    o.values[QVE_CFG_SLOW_MS] = 5000;
    o.texts[QVE_CFG_TIDY_PROFILE] = u"Default";
    o.numberedFlags.insert(defaultNumberedFlags().begin(), defaultNumberedFlags().end());
    return o;
}

const std::vector<ValidationMode> &validationModes()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<ValidationMode> modes = {{"Full"},
                                                      {"Errors Only"},
                                                      {"Errors and Warnings"},
                                                      {"No Accessibility Messages"},
                                                      {"Accessibility Only"},
                                                      {"JavaScript Lint messages only"}};
    return modes;
}

// JSON object keys are strings, so ids are written as decimal text, which optionsFromJson parses
// back. A key renamed here must be renamed there too, or the reader takes it for absent.
std::string optionsToJson(const OptionSet &o)
{
    QJsonObject root;
    root.insert(QStringLiteral("format"), 1);
    QJsonObject flags, values, texts, types;
    for (auto &[id, v] : o.flags)
        flags.insert(QString::number(id), qint64(v));
    for (auto &[id, v] : o.values)
        values.insert(QString::number(id), qint64(v));
    // A set read back from this JSON lacks the skipped text; whoever needs it has to fill it in
    // separately.
    for (auto &[id, v] : o.texts)
        if (id != QVE_CFG_PROXY_7007) texts.insert(QString::number(id), toQ(v)); // the keyring holds it
    for (auto &[id, v] : o.typeOverride)
        types.insert(QString::number(id), v);
    QJsonArray numbered, numberedOff, ids, disabledTexts;
    for (auto n : o.numberedFlags)
        numbered.append(qint64(n));
    // Flags that are on by default are kept as switched off, or reading the
    // file would switch them on again.
    for (auto n : defaultNumberedFlags())
        if (!o.numberedFlags.count(n)) numberedOff.append(qint64(n));
    for (auto n : o.disabledIds)
        ids.append(qint64(n));
    for (auto &t : o.disabledTexts)
        disabledTexts.append(toQ(t));
    root.insert(QStringLiteral("flags"), flags);
    root.insert(QStringLiteral("numberedFlags"), numbered);
    root.insert(QStringLiteral("numberedFlagsOff"), numberedOff);
    root.insert(QStringLiteral("values"), values);
    root.insert(QStringLiteral("texts"), texts);
    root.insert(QStringLiteral("messageTypes"), types);
    root.insert(QStringLiteral("disabledMessageIds"), ids);
    root.insert(QStringLiteral("disabledMessageTexts"), disabledTexts);
    // An array of pairs, not an object keyed by folder: it keeps the order of the table and lets
    // one folder appear twice.
    QJsonArray mappings;
    for (const auto &[local, address] : o.pathMappings)
        mappings.append(QJsonObject{{QStringLiteral("local"), toQ(local)}, {QStringLiteral("address"), toQ(address)}});
    root.insert(QStringLiteral("pathMappings"), mappings);
    QJsonArray ignored;
    for (const u16 &w : o.spellIgnored)
        ignored.append(toQ(w));
    root.insert(QStringLiteral("spelling"), QJsonObject{{QStringLiteral("language"), toQ(o.spellLanguage)},
                                                        {QStringLiteral("ignoreAllCapitals"), o.spellIgnoreAllCapitals},
                                                        {QStringLiteral("ignoredWords"), ignored}});
    return QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}

// Reads into a fresh set and moves it to `o` at the very end, so a false return leaves `o` as it
// was. Absent sections read as empty objects or arrays and add nothing, and ids out of range are
// skipped.
bool optionsFromJson(const std::string &json, OptionSet &o)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return false;
    const QJsonObject root = doc.object();
    // A missing or non-numeric format reads as 0 and is refused as well.
    if (root.value(QStringLiteral("format")).toInt() != 1) return false;
    OptionSet n = defaultOptions();
    // `id` is overwritten even when the key is refused (text that is no number sets it to 0), so
    // it may be used only after a true result.
    auto idOf = [](const QString &key, int lo, int hi, int &id) {
        bool ok = false;
        id = key.toInt(&ok);
        return ok && id >= lo && id <= hi;
    };
    int id = 0;
    const QJsonObject flags = root.value(QStringLiteral("flags")).toObject();
    // A value that is no integer reads as 0 and replaces the default; a larger one keeps its low
    // 32 bits, so 4294967297 becomes 1.
    for (auto it = flags.begin(); it != flags.end(); ++it)
        if (idOf(it.key(), QVE_CFG_FLAGS_FIRST, QVE_CFG_FLAGS_LAST, id)) n.flags[id] = uint32_t(it.value().toInteger());
    const QJsonObject values = root.value(QStringLiteral("values")).toObject();
    for (auto it = values.begin(); it != values.end(); ++it)
        if (idOf(it.key(), QVE_CFG_VALUES_FIRST, QVE_CFG_VALUES_LAST, id)) n.values[id] = it.value().toInteger();
    const QJsonObject texts = root.value(QStringLiteral("texts")).toObject();
    for (auto it = texts.begin(); it != texts.end(); ++it)
        if (idOf(it.key(), QVE_CFG_TEXTS_FIRST, QVE_CFG_TEXTS_LAST, id)) n.texts[id] = fromQ(it.value().toString());
    const QJsonObject types = root.value(QStringLiteral("messageTypes")).toObject();
    // Message ids are 64-bit and have no range to check, so idOf does not serve here. A type
    // outside the error-to-message range is dropped and the message gets no override.
    for (auto it = types.begin(); it != types.end(); ++it) {
        bool ok = false;
        const qint64 mid = it.key().toLongLong(&ok);
        const int t = it.value().toInt();
        if (ok && t >= QVE_MSG_ERROR && t <= QVE_MSG_MESSAGE) n.typeOverride[mid] = t;
    }
    // Additions come before removals, on top of the defaults. With defaults {1, 2} and a saved set
    // {2, 3}, the file holds on [2, 3] and off [1]: {1, 2} grows to {1, 2, 3} and then loses 1,
    // which gives {2, 3} again.
    for (const auto v : root.value(QStringLiteral("numberedFlags")).toArray())
        n.numberedFlags.insert(v.toInteger());
    for (const auto v : root.value(QStringLiteral("numberedFlagsOff")).toArray())
        n.numberedFlags.erase(v.toInteger());
    for (const auto v : root.value(QStringLiteral("disabledMessageIds")).toArray())
        n.disabledIds.insert(v.toInteger());
    for (const auto v : root.value(QStringLiteral("disabledMessageTexts")).toArray())
        n.disabledTexts.insert(fromQ(v.toString()));
    for (const auto v : root.value(QStringLiteral("pathMappings")).toArray()) {
        const QJsonObject m = v.toObject();
        const QString local = m.value(QStringLiteral("local")).toString();
        const QString address = m.value(QStringLiteral("address")).toString();
        // A mapping needs both ends; one with an empty folder or address is dropped.
        if (!local.isEmpty() && !address.isEmpty()) n.pathMappings.emplace_back(fromQ(local), fromQ(address));
    }
    const QJsonObject spelling = root.value(QStringLiteral("spelling")).toObject();
    // Language and capitals are assigned even when the file has no spelling section: they become
    // empty and false, whatever the defaults held.
    n.spellLanguage = fromQ(spelling.value(QStringLiteral("language")).toString());
    n.spellIgnoreAllCapitals = spelling.value(QStringLiteral("ignoreAllCapitals")).toBool();
    for (const auto v : spelling.value(QStringLiteral("ignoredWords")).toArray())
        if (!v.toString().isEmpty()) n.spellIgnored.insert(fromQ(v.toString()));
    o = std::move(n);
    return true;
}

// An unset and an empty variable both fall back to .config in the home folder. The path is only
// put together here; exportOptionsFile creates the folder of the file it writes.
QString optionsFolder()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Trinavel/Quorvale/21/engine");
}

// Gives 0 when the options were read, 1 when there is no such file, and -1 when it cannot be read
// or parsed. `o` changes only on 0.
int importOptionsFile(const QString &path, OptionSet &o)
{
    QFile f(path);
    if (!f.exists()) return 1;
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray data = f.readAll();
    // readAll returns what it got before an error, so the error is checked apart from the data.
    if (f.error() != QFileDevice::NoError) return -1;
    return optionsFromJson(data.toStdString(), o) ? 0 : -1;
}

// QSaveFile writes to a temporary file and puts it in place on commit, so a failed export leaves
// an earlier file untouched.
bool exportOptionsFile(const QString &path, const OptionSet &o)
{
    // The result is not looked at: a folder that could not be made shows as the failed open below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    // Set while the file is still empty, so the contents are not written under wider permissions
    // first.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner); // it can hold user names and addresses
    const std::string json = optionsToJson(o);
    // A short write counts as a failure, or a truncated file would replace the good one.
    if (f.write(json.data(), qint64(json.size())) != qint64(json.size())) {
        f.cancelWriting();
        return false;
    }
    // Buffered data may be flushed only here, so a full disk can still turn up as false.
    return f.commit();
}

} // namespace qve
