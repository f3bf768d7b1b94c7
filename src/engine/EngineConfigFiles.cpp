// The tidy profiles file and the message-id file.  Both are plain text a user
// opens in the editor; both are written whole through a temporary file, so a
// crash never leaves half a file, and read whole before anything changes.
#include "engine/EngineConfigFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <tidy/tidy.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "engine/EngineCss.h"
#include "engine/EngineNesting.h"
#include "engine/EngineRules.h"
#include "engine/EngineSpelling.h"

namespace qve {

namespace {

// Each line starts with "#", which parseTidyProfiles() skips, so the header can stand in the file
// it reads back.
constexpr const char *kProfilesHeader = "# HTML Tidy profiles of the Pretty Print/Fix tool.\n"
                                        "# One [section] per profile; \"hint\" is the text the profile menu shows,\n"
                                        "# every other line sets an HTML Tidy option (name=value).\n";

// Written out when there is no profiles file yet, and used in memory when the file cannot be read
// or parsed. The option names must be ones HTML Tidy knows, or the file written from them would be
// refused on the next read.
const std::vector<TidyProfileEntry> &builtInProfiles()
{
    static const std::vector<TidyProfileEntry> profiles = {
        {u"Default", u"Tidies the document keeping its layout: no indenting, no wrapping.", {}},
        {u"Indented", u"Tidies the document and indents block elements.", {{"indent", "auto"}}},
        {u"XHTML", u"Tidies the document and writes it as XHTML.", {{"output-xhtml", "yes"}}},
    };
    return profiles;
}

// An empty text counts as not set and gives the default file in the options folder.
QString textOrDefault(const OptionSet &opt, int id, const char *fileName)
{
    const auto it = opt.texts.find(id);
    if (it != opt.texts.end() && !it->second.empty()) return toQ(it->second);
    return optionsFolder() + QLatin1Char('/') + QLatin1String(fileName);
}

// The data goes to a temporary file that commit() puts in place of the old one, so until then, and
// after any failure, the old file stands. The folder is created first, as QSaveFile does not do
// that itself.
bool writeWhole(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    // Set before the first byte is written, so the contents are at no time open to other users.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (f.write(data) != data.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

// Leaves text alone on failure. Bytes that are not valid UTF-8 do not fail the read; they come out
// as replacement characters.
bool readWhole(const QString &path, QString &text)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray data = f.readAll();
    // readAll() returns what it got even when it broke off, so only the error state tells a whole
    // file from part of one.
    if (f.error() != QFileDevice::NoError) return false;
    text = QString::fromUtf8(data);
    return true;
}

// Writes the form parseTidyProfiles() reads. The second built-in profile becomes a "[Indented]"
// line, its "hint=" line and "indent=auto", with an empty line in front.
QByteArray profilesText(const std::vector<TidyProfileEntry> &profiles)
{
    QByteArray out(kProfilesHeader);
    for (const TidyProfileEntry &p : profiles) {
        out += "\n[" + toQ(p.name).toUtf8() + "]\nhint=" + toQ(p.hint).toUtf8() + '\n';
        for (const auto &[name, value] : p.options)
            out += QByteArray::fromStdString(name) + '=' + QByteArray::fromStdString(value) + '\n';
    }
    return out;
}

// The mutex guards the other three fields. The path tells which file the profiles came from, so
// that a changed option is noticed.
struct ProfileStore {
    std::mutex m;
    bool loaded = false;
    QString path;
    std::vector<TidyProfileEntry> profiles;
};
ProfileStore &profileStore()
{
    static ProfileStore s;
    return s;
}

// 0 read; 1 written from the built-ins; -1 damaged or unreadable.
int readProfilesFile(const QString &path, std::vector<TidyProfileEntry> &out)
{
    if (!QFileInfo::exists(path)) {
        out = builtInProfiles();
        // The result is 1 even if this write fails: the built-ins are in use either way, and the
        // next read tries to write the file again.
        writeWhole(path, profilesText(out));
        return 1;
    }
    QString text;
    int bad = 0;
    if (!readWhole(path, text) || !parseTidyProfiles(text, out, bad)) return -1;
    return 0;
}

// Any value outside the four named types, 0 included, gives "default"; the catalogue's 0 must
// therefore be caught before the call where it should show as "-".
const char *typeWord(int type)
{
    switch (type) {
    case QVE_MSG_ERROR: return "error";
    case QVE_MSG_WARNING: return "warning";
    case QVE_MSG_COMMENT: return "comment";
    case QVE_MSG_MESSAGE: return "message";
    default: return "default";
    }
}

// The reverse of typeWord(), by trying each type in turn, so the words are listed in one place
// only. It relies on the types running from QVE_MSG_ERROR up to QVE_MSG_DEFAULT. The match is
// exact: "Error" gives -1, and so does "-".
int typeOfWord(const QString &w)
{
    for (int t = QVE_MSG_ERROR; t <= QVE_MSG_DEFAULT; ++t)
        if (w == QLatin1String(typeWord(t))) return t;
    return -1;
}

constexpr const char *kMessageIdsHeader =
    "# Message ids of the validator engine, one a line, columns separated by tabs:\n"
    "# id, key, default type, type (default, error, warning, comment or message), enabled (1 or 0).\n"
    "# Change the last two columns, save, then reload the message ID configuration.\n";

} // namespace

QString tidyProfilesPath(const OptionSet &opt)
{
    return textOrDefault(opt, QVE_CFG_TIDY_PROFILES_FILE, "tidyprofiles.conf");
}
QString messageIdsPath(const OptionSet &opt) { return textOrDefault(opt, QVE_CFG_MESSAGE_ID_FILE, "messageids.conf"); }

// Builds the profiles in a local list and moves it to out only at the end, so a bad file leaves
// out as it was. badLine follows the loop, counted from 1, and so names the offending line on
// failure; on success it is 0. A text with no section at all fails with the number of its last
// line.
bool parseTidyProfiles(const QString &text, std::vector<TidyProfileEntry> &out, int &badLine)
{
    std::vector<TidyProfileEntry> profiles;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        badLine = i + 1;
        // Trimming also takes the "\r" of files saved with Windows line ends.
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QString name = line.mid(1, line.size() - 2).trimmed();
            if (name.isEmpty()) return false;
            // Two sections of the same name are refused, not merged. The comparison minds case, so
            // "Default" and "default" can stand side by side.
            for (const auto &p : profiles)
                if (toQ(p.name) == name) return false;
            profiles.push_back({fromQ(name), {}, {}});
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Refuses a line without "=", one with nothing before it, and any setting ahead of the
        // first section, where back() would have no profile to return.
        if (eq <= 0 || profiles.empty()) return false;
        // Only the first "=" divides the line, so a value may hold more of them: "a=b=c" gives the
        // key "a" and the value "b=c".
        const QString key = line.left(eq).trimmed(), value = line.mid(eq + 1).trimmed();
        // Tested before the Tidy lookup, since hint is a key of this file and not a Tidy option.
        if (key == QLatin1String("hint")) {
            profiles.back().hint = fromQ(value);
            continue;
        }
        const std::string name = key.toStdString();
        const TidyOptionId id = tidyOptGetIdForName(name.c_str());
        // Both ends of Tidy's option list count as unknown names. Only the name is checked here;
        // the value is stored as written.
        if (id == TidyUnknownOption || id >= N_TIDY_OPTIONS) return false;
        profiles.back().options.emplace_back(name, value.toStdString());
    }
    if (profiles.empty()) return false;
    badLine = 0;
    out = std::move(profiles);
    return true;
}

// Returns a copy, so the caller can use it after the lock is released, while a reload replaces the
// stored list. The file is read on the first call and again when the path option changes; edits to
// the same file wait for reloadTidyProfiles().
std::vector<TidyProfileEntry> currentTidyProfiles(const OptionSet &opt)
{
    ProfileStore &s = profileStore();
    const QString path = tidyProfilesPath(opt);
    // Held during the read as well, so two threads that come first do not both read or create the
    // file.
    std::lock_guard<std::mutex> lock(s.m);
    if (!s.loaded || s.path != path) {
        std::vector<TidyProfileEntry> read;
        // The built-ins are then stored as if read, so a damaged file is not parsed again on each
        // call.
        if (readProfilesFile(path, read) < 0) read = builtInProfiles();
        s.profiles = std::move(read);
        s.path = path;
        s.loaded = true;
    }
    return s.profiles;
}

// Unlike currentTidyProfiles(), a file that cannot be used gives -1 and the stored profiles stay.
// The file is read before the lock is taken, so other threads can go on using the old list
// meanwhile. A file that does not exist is created from the built-ins and counts as success.
int reloadTidyProfiles(const OptionSet &opt)
{
    ProfileStore &s = profileStore();
    const QString path = tidyProfilesPath(opt);
    std::vector<TidyProfileEntry> read;
    if (readProfilesFile(path, read) < 0) return -1;
    std::lock_guard<std::mutex> lock(s.m);
    s.profiles = std::move(read);
    s.path = path;
    s.loaded = true;
    return 0;
}

// Built afresh on each call: a fixed table, then the codes the Tidy library lists itself. A
// default type of 0 means there is no single one, which the message-id file shows as "-".
std::vector<MessageIdInfo> messageCatalogue()
{
    std::vector<MessageIdInfo> out = {
        {19001, "json_syntax", QVE_MSG_ERROR},
        {19002, "json_syntax", QVE_MSG_ERROR},
        {19003, "json_syntax", QVE_MSG_ERROR},
        {19004, "json_syntax", QVE_MSG_ERROR},
        {19005, "json_syntax", QVE_MSG_ERROR},
        {19006, "json_syntax", QVE_MSG_ERROR},
        {19007, "json_syntax", QVE_MSG_ERROR},
        {19008, "json_duplicate_key", QVE_MSG_WARNING},
        {19009, "json_syntax", QVE_MSG_ERROR},
        {19010, "json_syntax", QVE_MSG_ERROR},
        {kMsgInvalidUtf8, "invalid_utf8", QVE_MSG_ERROR},
        {kMsgNulCharacter, "nul_character", QVE_MSG_ERROR},
        {kNestingTooDeepId, "nesting_too_deep", QVE_MSG_ERROR},
        {kMsgFontsLeftOut, "fonts_left_out", QVE_MSG_WARNING},
        {kMsgPhpSyntax, "php_syntax", 0},
        {kMsgPhpNote, "php_note", QVE_MSG_MESSAGE},
        {kMsgDtd, "dtd_validation", 0},
        {kMsgDtdNote, "dtd_note", QVE_MSG_MESSAGE},
        {kMsgJsSyntax, "js_syntax", QVE_MSG_ERROR},
        {kMsgJsNote, "js_note", QVE_MSG_MESSAGE},
        {kMsgJsHint, "jshint", 0},
        {kMsgJsLint, "jslint", QVE_MSG_WARNING},
        {kMsgJsLinterNote, "js_linter_note", QVE_MSG_MESSAGE},
        {kMsgCodeNotChecked, "code_not_checked", QVE_MSG_MESSAGE},
        {kMsgCssUnclosedBlock, "css_unclosed_block", QVE_MSG_ERROR},
        {kMsgCssUnclosedString, "css_unclosed_string", QVE_MSG_ERROR},
        {kMsgCssUnclosedComment, "css_unclosed_comment", QVE_MSG_ERROR},
        {kMsgCssMissingColon, "css_missing_colon", QVE_MSG_ERROR},
        {kMsgCssMissingSemicolon, "css_missing_semicolon", QVE_MSG_ERROR},
        {kMsgCssUnknownProperty, "css_unknown_property", QVE_MSG_ERROR},
        {kMsgCssUnknownAtRule, "css_unknown_at_rule", QVE_MSG_ERROR},
        {kMsgCssUnknownPseudo, "css_unknown_pseudo", QVE_MSG_ERROR},
        {kMsgCssInvalidValue, "css_invalid_value", QVE_MSG_ERROR},
        {kMsgCssVendorPrefix, "css_vendor_prefix", QVE_MSG_WARNING},
        {kMsgCssHack, "css_hack", QVE_MSG_WARNING},
        {kMsgCssUnexpected, "css_unexpected", QVE_MSG_ERROR},
        {kMsgCssBadSelector, "css_bad_selector", QVE_MSG_ERROR},
        {kMsgCssUnknownMediaFeature, "css_unknown_media_feature", QVE_MSG_ERROR},
        {kMsgMisspelling, "spelling_misspelling", QVE_MSG_WARNING},
        {kMsgRepeatedWord, "spelling_repeated_word", QVE_MSG_WARNING},
        {kMsgSpellNote, "spelling_note", QVE_MSG_MESSAGE},
        {kMsgSeoTitleMissing, "seo_title_missing", QVE_MSG_WARNING},
        {kMsgSeoTitleEmpty, "seo_title_empty", QVE_MSG_WARNING},
        {kMsgSeoTitleLong, "seo_title_long", QVE_MSG_WARNING},
        {kMsgSeoDescriptionMissing, "seo_description_missing", QVE_MSG_WARNING},
        {kMsgSeoDescriptionLong, "seo_description_long", QVE_MSG_WARNING},
        {kMsgSeoNoH1, "seo_no_h1", QVE_MSG_WARNING},
        {kMsgSeoSeveralH1, "seo_several_h1", QVE_MSG_WARNING},
        {kMsgSeoHeadingSkipped, "seo_heading_skipped", QVE_MSG_WARNING},
        {kMsgSeoClickHere, "seo_click_here", QVE_MSG_WARNING},
        {kMsgSeoFewWords, "seo_few_words", QVE_MSG_MESSAGE},
        {kMsgMobileNoViewport, "mobile_no_viewport", QVE_MSG_WARNING},
        {kMsgMobileZoomDisabled, "mobile_zoom_disabled", QVE_MSG_WARNING},
        {kMsgMobileFixedWidth, "mobile_fixed_width", QVE_MSG_WARNING},
        {kMsgMobilePlugin, "mobile_plugin", QVE_MSG_WARNING},
        {kMsgSecurityBlankTarget, "security_blank_target", QVE_MSG_WARNING},
        {kMsgSecurityActiveMixed, "security_active_mixed_content", QVE_MSG_ERROR},
        {kMsgSecurityPassiveMixed, "security_passive_mixed_content", QVE_MSG_WARNING},
        {kMsgSecurityPasswordForm, "security_password_form", QVE_MSG_WARNING},
        {kMsgSecurityScriptLink, "security_javascript_link", QVE_MSG_WARNING},
    };
    // The HTML checker's own codes; their type follows each report's level.
    TidyIterator it = getErrorCodeList();
    while (it) {
        const uint code = getNextErrorCode(&it);
        // A code without a key is left out, as the file needs a name for its second column.
        if (const char *key = tidyErrorCodeAsKey(code)) out.push_back({int64_t(code), key, 0});
    }
    // The table and Tidy's codes come in their own orders; sorting by id gives the file one rising
    // sequence.
    std::sort(out.begin(), out.end(), [](const MessageIdInfo &a, const MessageIdInfo &b) { return a.id < b.id; });
    return out;
}

// An existing file is left untouched, so the user's edits survive, and true then means only that
// it is there. A new one starts from the settings in opt: with no override and the id enabled,
// 19008 gets the columns 19008, json_duplicate_key, warning, default and 1.
bool ensureMessageIdsFile(const OptionSet &opt)
{
    const QString path = messageIdsPath(opt);
    if (QFileInfo::exists(path)) return true;
    QByteArray out(kMessageIdsHeader);
    for (const MessageIdInfo &m : messageCatalogue()) {
        const auto o = opt.typeOverride.find(m.id);
        const int type = o == opt.typeOverride.end() ? QVE_MSG_DEFAULT : o->second;
        out += QByteArray::number(qint64(m.id)) + '\t' + m.key + '\t' +
               (m.defaultType ? typeWord(m.defaultType) : "-") + '\t' + typeWord(type) + '\t' +
               (opt.disabledIds.count(m.id) ? '0' : '1') + '\n';
    }
    return writeWhole(path, out);
}

// Works in two passes: every row is checked and gathered first, and opt changes only when the
// whole file is good, so -1 leaves it as it was. Ids without a row keep their present settings,
// and of two rows for one id the later wins.
int reloadMessageIds(OptionSet &opt)
{
    QString text;
    if (!readWhole(messageIdsPath(opt), text)) return -1;
    std::map<int64_t, int> types;
    std::map<int64_t, bool> enabled;
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        // Splits the untrimmed line, so that an empty first or last column still counts towards
        // the five; the columns used are trimmed one by one.
        const QStringList cols = raw.split(QLatin1Char('\t'));
        if (cols.size() != 5) return -1;
        bool ok = false;
        const qint64 id = cols[0].trimmed().toLongLong(&ok);
        const int type = typeOfWord(cols[3].trimmed());
        const QString on = cols[4].trimmed();
        // The key and default type columns are not looked at, so changing them has no effect.
        if (!ok || type < 0 || (on != QLatin1String("0") && on != QLatin1String("1"))) return -1;
        types[id] = type;
        enabled[id] = on == QLatin1String("1");
    }
    for (const auto &[id, type] : types) {
        // "default" is kept as the absence of an override, which is also how
        // ensureMessageIdsFile() writes it. A row with error and 0 stores an override and adds the
        // id to disabledIds.
        if (type == QVE_MSG_DEFAULT)
            opt.typeOverride.erase(id);
        else
            opt.typeOverride[id] = type;
        // Both maps are filled from the same rows, so this lookup finds an entry for each id and
        // adds none.
        if (enabled[id])
            opt.disabledIds.erase(id);
        else
            opt.disabledIds.insert(id);
    }
    return 0;
}

} // namespace qve
