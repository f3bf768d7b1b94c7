// The batch checker's global and per-list options.
#include "app/BatchWizClass.h"

#include <QFileInfo>

#include "app/KyListNode.h"
#include "app/engine/KyEngineBinding.h"
#include "base/strings/KyException.h"
#include "base/text/FileStore.h"
#include "base/xml/KyNodeClass.h"
#include "platform/KyCrt.h"

// Keeps the batch checker's options in two layers: global defaults in BatchWizClass and per-list
// values in batchwizclass2, joined by the static batch2 pointer. Reads go through getString, which
// picks a layer by selector bits; writes through setString reach the global fields directly and
// the list's strings through setStringEx, which marks the list as unsaved when a text changes.
// batch2 has to point to a list's options before a list-only selector is read, since the read
// throws otherwise. List options travel to and from an XML element with saveToNode and
// loadFromNode.
batchwizclass2 *BatchWizClass::batch2 = nullptr;

// ---- batchwizclass2 -----------------------------------------------------------------

namespace {
// Attribute names of the options element, with the list string they hold.
struct OptionAttribute {
    const char16_t *name;
    int number; // 1 to 8, or 0 for the fields handled by name
};
// Only loadFromNode walks this table; saveToNode spells out the same attribute names itself, so a
// new list string has to be added in both places. The report scripts are left out because a
// missing attribute there means the default text.
constexpr OptionAttribute kStringAttributes[] = {
    {u"htmlreportfilename", batchwizclass2::STR_REPORT_FILE},
    {u"htmlreportcssfilename", batchwizclass2::STR_CSS_FILE},
    {u"htmlreportfooterfilename", batchwizclass2::STR_FOOTER_FILE},
    {u"excludestrings", batchwizclass2::STR_EXCLUDE},
    {u"excludelinkstrings", batchwizclass2::STR_EXCLUDE_LINKS},
    {u"checkonlylinkstrings", batchwizclass2::STR_CHECK_ONLY_LINKS},
    {u"cistrings", batchwizclass2::STR_CI_TARGETS},
    {u"processonlystrings", batchwizclass2::STR_PROCESS_ONLY},
};
} // namespace

// Constructor and destructor are defined here because the header only forward-declares
// KyNodeClass, and the unique_ptr to it needs the complete type to delete it.
batchwizclass2::batchwizclass2() = default;
batchwizclass2::~batchwizclass2() = default;

// Assigns the fields directly, not through setAux, and leaves listSaved alone: the target stays
// tied to its own list, and that list's saved flag does not change.
batchwizclass2 &batchwizclass2::operator=(const batchwizclass2 &other)
{
    if (this == &other) return *this;
    for (int i = 0; i < kStringCount; ++i)
        strings[i] = other.strings[i];
    functionsFile = other.functionsFile;
    veoFile = other.veoFile;
    reportScripts = other.reportScripts;
    optionflags = other.optionflags;
    // Dropped first, so that a source without a kept node leaves none here; otherwise the next
    // save would write the old node's attributes into the new options.
    keptNode.reset();
    if (other.keptNode) {
        keptNode = std::make_unique<KyNodeClass>();
        *keptNode = *other.keptNode;
    }
    return *this;
}

const StrStore &batchwizclass2::getString(int number) const
{
    // Numbers start at 1, so number 1 is strings[0] and number 8 is strings[7]. STR_REPORT_SCRIPTS
    // (9) throws here, as its text lives in reportScripts.
    if (number < 1 || number > kStringCount) throw Exception(u"batchwizclass2::c_str(): bad stringtoget");
    return strings[number - 1];
}

void batchwizclass2::changed()
{
    if (listSaved) *listSaved = false;
}

void batchwizclass2::setAux(StrStore &field, const char16_t *text)
{
    // Setting the text a field already holds must not make the list count as changed, so the
    // comparison comes before the assignment.
    if (field.matchCase(text)) return;
    field = text;
    changed();
}

// Numbers outside 1 to 9 are ignored here, whereas getString throws for them.
void batchwizclass2::setStringEx(int number, const char16_t *text)
{
    if (!text) return;
    if (number >= 1 && number <= kStringCount)
        setAux(strings[number - 1], text);
    else if (number == STR_REPORT_SCRIPTS)
        setAux(reportScripts, text);
}

// Returns whether the name changed. Unlike setAux it does not touch the list's saved flag, so the
// result is the caller's only sign of a change; setVEOFilename works the same way.
bool batchwizclass2::setFunctionsFilename(const KyStuff::StringBase &name)
{
    if (functionsFile.matchCase(name)) return false;
    functionsFile = name;
    return true;
}

bool batchwizclass2::setVEOFilename(const KyStuff::StringBase &name)
{
    if (veoFile.matchCase(name)) return false;
    veoFile = name;
    return true;
}

int batchwizclass2::saveToNode(KyNodeClass *parent) const
{
    KyNodeClass *e = parent ? parent->addChildNode(u"options") : nullptr;
    if (!e) return -1;
    // The kept content goes in first, so that the current values written below replace the old
    // ones while foreign attributes stay.
    if (keptNode) KyListNode::copyContent(*e, *keptNode);
    using KyListNode::setOrRemove;
    setOrRemove(*e, u"htmlreportfilename", strings[STR_REPORT_FILE - 1]);
    setOrRemove(*e, u"htmlreportcssfilename", strings[STR_CSS_FILE - 1]);
    // The default is passed as an empty string rather than as its text; loadFromNode puts the
    // default back when the attribute is missing.
    setOrRemove(*e, u"htmlreportscripts", reportScripts.matchCase(kDefaultScripts) ? StrStore() : reportScripts);
    setOrRemove(*e, u"functionsfilename", functionsFile);
    setOrRemove(*e, u"veofilename", veoFile);
    setOrRemove(*e, u"htmlreportfooterfilename", strings[STR_FOOTER_FILE - 1]);
    setOrRemove(*e, u"excludestrings", strings[STR_EXCLUDE - 1]);
    setOrRemove(*e, u"excludelinkstrings", strings[STR_EXCLUDE_LINKS - 1]);
    setOrRemove(*e, u"checkonlylinkstrings", strings[STR_CHECK_ONLY_LINKS - 1]);
    setOrRemove(*e, u"cistrings", strings[STR_CI_TARGETS - 1]);
    setOrRemove(*e, u"processonlystrings", strings[STR_PROCESS_ONLY - 1]);
    // Written as a decimal number, which loadFromNode reads in base 10: the default 0xFFFF with
    // OPT_NO_MEDIA_TYPE_CHECK added is 0x1FFFF, or 131071. The default itself goes out as an empty
    // string.
    setOrRemove(*e, u"optionflags",
                optionflags == kDefaultOptionFlags ? StrStore() : StrStore(kycrt::formatInt32(optionflags).c_str()));
    return 0;
}

// A null element changes nothing. String attributes that are missing leave the current field as it
// is, while the report scripts and optionflags fall back to their defaults.
void batchwizclass2::loadFromNode(const KyNodeClass *element)
{
    if (!element) return;
    keptNode = std::make_unique<KyNodeClass>();
    *keptNode = *element;
    // These values pass through setAux, so if listSaved is already attached, loading a differing
    // text clears the list's saved flag.
    for (const OptionAttribute &a : kStringAttributes)
        if (const StrStore *v = element->getAttributeValueString2(a.name, KyNodeClass::ATTR_SKIP_TAG_NAME))
            setStringEx(a.number, v->c_str());
    const StrStore *scripts = element->getAttributeValueString2(u"htmlreportscripts", KyNodeClass::ATTR_SKIP_TAG_NAME);
    setAux(reportScripts, scripts ? scripts->c_str() : kDefaultScripts);
    if (const StrStore *v = element->getAttributeValueString2(u"functionsfilename", KyNodeClass::ATTR_SKIP_TAG_NAME))
        setFunctionsFilename(*v);
    if (const StrStore *v = element->getAttributeValueString2(u"veofilename", KyNodeClass::ATTR_SKIP_TAG_NAME))
        setVEOFilename(*v);
    const StrStore *flags = element->getAttributeValueString2(u"optionflags", KyNodeClass::ATTR_SKIP_TAG_NAME);
    optionflags = flags ? int32_t(kycrt::wcstol(flags->c_str(), nullptr, 10)) : kDefaultOptionFlags;
}

// ---- BatchWizClass ------------------------------------------------------------------

BatchWizClass::BatchWizClass() = default;
BatchWizClass::~BatchWizClass() = default;

// The dialog edits a copy: the last report, the report scripts and the
// scratch state stay as they are, as does the recent-list menu.
BatchWizClass &BatchWizClass::operator=(const BatchWizClass &o)
{
    if (this == &o) return *this;
    // Members are copied one by one, so a new option needs a line here, or a change made in the
    // copy is lost when it is assigned back.
    Tool = o.Tool;
    TargetSortState = o.TargetSortState;
    ReportsPerPage = o.ReportsPerPage;
    Flags40 = o.Flags40;
    Flags2 = o.Flags2;
    RuntimeFlags = o.RuntimeFlags;
    MaxConcurrentHTTPRequests = o.MaxConcurrentHTTPRequests;
    CurrentListFile = o.CurrentListFile;
    LastOpenListFile = o.LastOpenListFile;
    LastOpenDirectory = o.LastOpenDirectory;
    WorkingDirectory = o.WorkingDirectory;
    LastAddFilesDirectory = o.LastAddFilesDirectory;
    LastAddDirectory = o.LastAddDirectory;
    TargetListLimit = o.TargetListLimit;
    URLDownloadTimeout = o.URLDownloadTimeout;
    PreRequestWait_ms = o.PreRequestWait_ms;
    JobSubtype = o.JobSubtype;
    JobSubtypeIndex = o.JobSubtypeIndex;
    TargetListLimitMaximum = o.TargetListLimitMaximum;
    ReportNavSpread = o.ReportNavSpread;
    ReportSourceSpread = o.ReportSourceSpread;
    DefaultReportFileV210 = o.DefaultReportFileV210;
    DefaultCSSFileV210 = o.DefaultCSSFileV210;
    DefaultHTMLFooterFileV210 = o.DefaultHTMLFooterFileV210;
    DefaultCITargetStrings = o.DefaultCITargetStrings;
    FollowLinksDefaultExt2 = o.FollowLinksDefaultExt2;
    FollowLinksDefaultNoFollowExt = o.FollowLinksDefaultNoFollowExt;
    FollowLinksDefaultMIMETypes = o.FollowLinksDefaultMIMETypes;
    return *this;
}

const StrStore &BatchWizClass::listString(int number) const
{
    // Asking for a list's string while no list is open is an error, not an empty result.
    if (!batch2) throw Exception(kycrt::formatInt64(ErrorNoString) + u": retval is NULL");
    return batch2->getString(number);
}

const StrStore &BatchWizClass::getString(unsigned s) const
{
    // The list's value wins when asked for (GET_LIST_OVERRIDES) and it has one.
    auto overridden = [&](const StrStore &global, int number) -> const StrStore & {
        // With GET_REPORT_FILE | GET_LIST_OVERRIDES (0x3), an open list with a report name returns
        // that name; an empty one, or no open list, falls back to the global name.
        if ((s & GET_LIST_OVERRIDES) && batch2 && batch2->getString(number).isNotEmpty())
            return batch2->getString(number);
        return global;
    };
    // The first matching bit decides, so the order of these tests matters: GET_REPORT_FILE |
    // GET_CSS_FILE returns the report file.
    if (s & GET_REPORT_FILE) return overridden(DefaultReportFileV210, batchwizclass2::STR_REPORT_FILE);
    if (s & GET_LIST_REPORT_FILE) return listString(batchwizclass2::STR_REPORT_FILE);
    if (s & GET_CSS_FILE) return overridden(DefaultCSSFileV210, batchwizclass2::STR_CSS_FILE);
    if (s & GET_LIST_CSS_FILE) return listString(batchwizclass2::STR_CSS_FILE);
    if (s & GET_LIST_EXCLUDE) return listString(batchwizclass2::STR_EXCLUDE);
    if (s & GET_FOOTER_FILE) return overridden(DefaultHTMLFooterFileV210, batchwizclass2::STR_FOOTER_FILE);
    if (s & GET_LAST_REPORT) return LastReportFile;
    if (s & GET_CI_TARGETS) return overridden(DefaultCITargetStrings, batchwizclass2::STR_CI_TARGETS);
    if (s & GET_LIST_CI_TARGETS) return listString(batchwizclass2::STR_CI_TARGETS);
    if (s & GET_LIST_FOOTER_FILE) return listString(batchwizclass2::STR_FOOTER_FILE);
    if (s & GET_LIST_EXCLUDE_LINKS) return listString(batchwizclass2::STR_EXCLUDE_LINKS);
    if (s & GET_LIST_CHECK_ONLY_LINKS) return listString(batchwizclass2::STR_CHECK_ONLY_LINKS);
    if (s & GET_LIST_PROCESS_ONLY) return listString(batchwizclass2::STR_PROCESS_ONLY);
    // Reached when no selector bit matched, which includes GET_LIST_OVERRIDES on its own.
    throw Exception(kycrt::formatInt64(ErrorNoString) + u": retval is NULL");
}

// The SET_ bits are numbered differently from the GET_ bits and must not be mixed: 0x100 sets the
// list's CI targets here but reads the global ones in getString.
void BatchWizClass::setString(const char16_t *text, unsigned s)
{
    // Null clears the selected strings. Without this, setStringEx would ignore a null text and
    // leave the list's value standing.
    if (!text) text = u"";
    if (s & SET_REPORT_FILE) DefaultReportFileV210 = text;
    if (s & SET_CSS_FILE) DefaultCSSFileV210 = text;
    if (s & SET_FOOTER_FILE) DefaultHTMLFooterFileV210 = text;
    if (s & SET_LAST_REPORT) setLastReportFilename(StrStore(text));
    if (s & SET_CI_TARGETS) DefaultCITargetStrings = text;
    // The global strings are already stored by now; without an open list the list selectors are
    // dropped silently.
    if (!batch2) return;
    if (s & SET_LIST_REPORT_FILE) batch2->setStringEx(batchwizclass2::STR_REPORT_FILE, text);
    if (s & SET_LIST_CSS_FILE) batch2->setStringEx(batchwizclass2::STR_CSS_FILE, text);
    if (s & SET_LIST_EXCLUDE) batch2->setStringEx(batchwizclass2::STR_EXCLUDE, text);
    if (s & SET_LIST_CI_TARGETS) batch2->setStringEx(batchwizclass2::STR_CI_TARGETS, text);
    if (s & SET_LIST_FOOTER_FILE) batch2->setStringEx(batchwizclass2::STR_FOOTER_FILE, text);
}

void BatchWizClass::setLastReportFilename(const StrStore &name)
{
    LastReportFile = name;
    // The file is looked up only at this moment, so the flag does not follow a report deleted or
    // created later.
    const bool exists = name.isNotEmpty() &&
                        QFileInfo::exists(QString::fromUtf16(name.c_str(), qsizetype(name.length())));
    if (exists)
        RuntimeFlags |= RT_LAST_REPORT_EXISTS;
    else
        RuntimeFlags &= ~RT_LAST_REPORT_EXISTS;
}

void BatchWizClass::setMessageVerbosity(int level)
{
    // The level is spread over one bit in each of two words. Both are cleared first so that they
    // are never set together; level 2 leaves both clear, which means moderate.
    Flags40 &= ~F40_VERBOSITY_MAX;
    Flags2 &= ~F2_VERBOSITY_MIN;
    if (level == 3) Flags40 |= F40_VERBOSITY_MAX;
    if (level == 1) Flags2 |= F2_VERBOSITY_MIN;
}

namespace {
struct ToolName {
    const char16_t *dialog;
    const char16_t *shortName;
};
// The order must follow the TOOL_ numbers, since entries are found at Tool - 1: TOOL_LINK_CHECK
// (7) is entry 6, "Link check".
constexpr ToolName kTools[] = {
    {u"Validator", u"Validate"},
    {u"Uppercase", u"Uppercase"},
    {u"Lowercase", u"Lowercase"},
    {u"Remove tags", u"Remove tags"},
    {u"Convert file format", u"Convert file"},
    {u"Template", u"Template"},
    {u"Link check", u"Link check"},
    {u"Spell check", u"Spell check"},
    {u"Quote attribute values", u"Quote"},
    {u"HTML Tidy (with dialog)", u"HTML Tidy"},
    {u"HTML Tidy (no dialog)", u"HTML Tidy"},
};
constexpr int32_t kToolCount = int32_t(sizeof(kTools) / sizeof(kTools[0]));
} // namespace

const char16_t *BatchWizClass::toolDialogName(int32_t tool)
{
    // Numbers outside the table give null, so a caller counting up from 1 can stop there.
    return tool >= 1 && tool <= kToolCount ? kTools[tool - 1].dialog : nullptr;
}

StrStore &BatchWizClass::getToolAsText(StrStore &out, unsigned flags) const
{
    out.reset();
    if (Tool < 1 || Tool > kToolCount) {
        out = u"Error";
        return out;
    }
    out = kTools[Tool - 1].shortName;
    // With the default subtype this gives "Validate (Errors only)"; other tools ignore the
    // subtype.
    if (Tool == TOOL_VALIDATE && (flags & TOOL_WITH_SUBTYPE) && JobSubtype.isNotEmpty())
        out << u" (" << JobSubtype << u")";
    return out;
}

void BatchWizClass::ready(unsigned flags, int64_t configHandle)
{
    // Replaces any earlier work file object, which is destroyed here, so pointers to it must not
    // be kept across this call.
    if (flags & READY_REPORT_WORK_FILE) ReportWorkFile = std::make_unique<FileStore>();
    if (!(flags & READY_SUBTYPE)) return;
    // Reset before the early return and the search, so that a missing engine or an unknown name
    // leaves -1 and not an index from an earlier call.
    JobSubtypeIndex = -1;
    if (configHandle < 0 || !KyEngine::isBound()) return;
    const int64_t count = KyEngine::PMQGetIntegerEZ(configHandle, ID_MODE_COUNT);
    for (int64_t i = 0; i < count; ++i) {
        const char16_t *name = KyEngine::PMQGetString2W(configHandle, ID_MODE_NAME, i);
        // Case is ignored and the first match wins. A null name from the engine is compared as
        // empty text.
        if (kycrt::_wcsicmp(name ? name : u"", JobSubtype.c_str()) == 0) {
            JobSubtypeIndex = int32_t(i);
            return;
        }
    }
}
