/*
 * Loads the program's settings from the registry into their live objects at start and writes them
 * back at exit. Both directions walk the same list of sections and rows built by table(), where a
 * row ties a value name to a pointer to its field, so a setting added there is both read and
 * written. ReadRegistryInfo fills in default paths first, then reads row by row and runs each
 * row's follow-up step, and last handles a first start. writeToRegistry first prepares the values
 * that are not stored as they stand in memory (font, update message, batch folders), then writes
 * the rows marked for exit. Both need the global prg and its registry object, and return false
 * without touching anything when either is missing.
 */
#include "app/settings/KySettingsIO.h"

#include <QDate>
#include <QDir>
#include <QFont>
#include <QStandardPaths>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "app/edit/KyEdit.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "platform/KyCrt.h"

namespace {

// Keys are full paths below the current user's root, because each section is opened afresh from
// there. The root key itself has no rows in table(): the install folder and the first-start marker
// are handled directly in ReadRegistryInfo. Several sections use the same value name, such as
// Flags40, and only the key keeps them apart.
constexpr const char16_t *kRoot = u"Software\\Trinavel\\Pelmorin v4";
constexpr const char16_t *kEditor = u"Software\\Trinavel\\Pelmorin v4\\Editor";
constexpr const char16_t *kInterface = u"Software\\Trinavel\\Pelmorin v4\\Editor\\Interface";
constexpr const char16_t *kOptions = u"Software\\Trinavel\\Pelmorin v4\\Editor\\Options";
constexpr const char16_t *kBatchWizard = u"Software\\Trinavel\\Pelmorin v4\\Editor\\BatchWizard";
constexpr const char16_t *kTools = u"Software\\Trinavel\\Pelmorin v4\\Editor\\Tools";
constexpr const char16_t *kFileFilters = u"Software\\Trinavel\\Pelmorin v4\\Editor\\Shell\\FileFilters";

// Font style bits of EditorFontStyle.
constexpr int32_t FONT_BOLD = 0x1, FONT_ITALIC = 0x2, FONT_UNDERLINE = 0x4, FONT_STRIKE_OUT = 0x8;

using Field = std::variant<int32_t *, uint32_t *, int64_t *, StrStore *>;

// Chooses the flags that readRow passes to the registry read. NO_BACK passes none, so a default
// that the program worked out, such as a folder, is not stored by the read itself.
enum Back : uint8_t { NO_BACK, BACK, BACK_UNLESS_EMPTY };

// One registry value and the field it belongs to. The field is a raw pointer into a live object or
// into Locals, so a row must not outlive either.
struct Row {
    Row(std::u16string name, Field field, Back back = BACK, bool exit = true, std::function<void()> after = {})
        : name(std::move(name)), field(field), back(back), exit(exit), after(std::move(after))
    {}
    std::u16string name;
    Field field;
    Back back;
    // False keeps writeToRegistry from writing the row; readRow does not look at it.
    bool exit;
    std::function<void()> after; // clamp or step run after the read
};

// The rows of one key, in the order they are read. The order matters, since a follow-up step may
// use fields filled by earlier rows.
struct Section {
    const char16_t *key;
    std::vector<Row> rows;
};

// Both bounds are allowed values. Anything outside gets the fallback, not the nearest bound: with
// 5, 95 and 40, a stored 3 becomes 40, while 5 stays 5.
void clampInt(int32_t &v, int32_t low, int32_t high, int32_t fallback)
{
    if (v < low || v > high) v = fallback;
}

// Packs the style of a font into the bits that the EditorFontStyle row unpacks again: bold and
// underlined gives 0x1 | 0x4 = 5.
uint32_t fontStyle(const QFont &f)
{
    return (f.bold() ? FONT_BOLD : 0) | (f.italic() ? FONT_ITALIC : 0) | (f.underline() ? FONT_UNDERLINE : 0) |
           (f.strikeOut() ? FONT_STRIKE_OUT : 0);
}

// The values read into locals and moved into their objects after the read.
struct Locals {
    int64_t lastMessageDays = 0;
    StrStore fontName;
    // Starts below the smallest accepted size, so if no size is read the EditorFontStyle step
    // turns it into 11.
    int32_t fontSize = -1;
    int32_t fontStyle = 0;
    StrStore resultsFontName;
    // What the exit write stores for the two batch-checker folders.
    StrStore lastOpenListFile, workingDirectory;
    // Copied into the LastOpenListFile row as its exit mark while table() runs, so it must be set
    // before that call; a later change has no effect.
    bool writeLastOpenListFile = true;
};

// Builds the rows for one pass. A non-null reading means a read, where the two batch-checker
// folders go straight to their fields; null means the exit write, which takes them from the locals
// instead. The steps hold references to p and l and the reading pointer, so use the result only
// while all of these are alive. Keep the order of rows when adding new ones, because several steps
// rely on what was read before them.
std::vector<Section> table(prgclass &p, Locals &l, KyRegistryExW *reading)
{
    interfaceclass &i = *p.iface;
    prgconfigclass &c = *p.config;
    BatchWizClass &b = *p.batchWiz;
    KyDragDropToolClass &t = *p.dragDropTool;
    std::vector<Section> s;
    s.push_back({kEditor, {{u"ProgramRuns", &p.vol.programRuns}}});
    s.push_back(
        {kInterface,
         {
             {u"MaxDocsWithMultilineTabs", &i.MaxDocsWithMultilineTabs, BACK, true,
              [&i] {
                  // Compared unsigned: a negative value stays.
                  if (uint32_t(i.MaxDocsWithMultilineTabs) <= 5) i.MaxDocsWithMultilineTabs = 5;
              }},
             {u"ShellList1ColumnWidths", &i.ShellList1ColumnWidths},
             {u"ShellList2ColumnWidths", &i.ShellList2ColumnWidths},
             {u"PrintPreviewFormPosition", &i.PrintPreviewFormPosition},
             {u"EditorSearchDlgOptions", &i.EditorSearchDlgOptions},
             {u"EditorOptionsFormPosition", &i.EditorOptionsFormPosition},
             {u"MainFormPosition", &i.MainFormPosition},
             {u"BatchWizardFormPosition", &i.BatchWizardFormPosition},
             {u"BatchWizardOptionsFormPosition", &i.BatchWizardOptionsFormPosition},
             {u"BatchWizardPropertiesFormPosition", &i.BatchWizardPropertiesFormPosition},
             {u"StructureSplitPositionV16", &i.StructureSplitPositionV16, BACK, true,
              [&i] { clampInt(i.StructureSplitPositionV16, 5, 95, 40); }},
             {u"ScratchPadSplitPositionV16", &i.ScratchPadSplitPositionV16, BACK, true,
              [&i] { clampInt(i.ScratchPadSplitPositionV16, 5, 100, 50); }},
             {u"HorzSplit2PositionV16", &i.HorzSplit2PositionV16, BACK, true,
              [&i] { clampInt(i.HorzSplit2PositionV16, 5, 95, 40); }},
             {u"HorzSplit2Position2V16", &i.HorzSplit2Position2V16, BACK, true,
              [&i] { clampInt(i.HorzSplit2Position2V16, 5, 95, 40); }},
             {u"EditorSplitPositionV16", &i.EditorSplitPositionV16, BACK, true,
              [&i] { clampInt(i.EditorSplitPositionV16, 5, 95, 50); }},
             {u"OpenedFilesSortBy", &i.OpenedFilesSortBy},
             {u"OpenFromWebFormPosition", &i.OpenFromWebFormPosition},
             {u"HorzSplit1Position", &i.HorzSplit1Position, BACK, true,
              [&p, &i] {
                  // Copies the main window placement, which is complete here only because the
                  // MainFormPosition row comes earlier in this section.
                  p.vol.lastNormalPlacement = i.MainFormPosition;
                  p.vol.lastNormalPlacementSet = true;
              }},
             {u"DragDropWindowTop", &i.DragDropWindowTop},
             {u"DragDropWindowLeft", &i.DragDropWindowLeft},
             {u"OpenFromWebProgressFormPosition", &i.OpenFromWebProgressFormPosition},
             {u"Flags40", &i.Flags40},
             {u"Flags2V45", &i.Flags2V45},
             {u"Flags3", &i.Flags3},
             {u"Flags4", &i.Flags4},
             {u"Flags5", &i.Flags5},
             {u"Flags6", &i.Flags6},
             {u"TipFlags", &i.TipFlags},
             {u"TipFlags2", &i.TipFlags2},
             {u"TipCurrentIndex", &i.TipCurrentIndex},
             {u"TipFormPosition", &i.TipFormPosition},
             {u"TextInserterFlags", &i.TextInserterFlags},
             {u"QuickUpdateCheckDays-x64", &i.QuickUpdateCheckDays, BACK, false},
             {u"QuickUpdateCheckLastDate_zarnV210-x64", &i.QuickUpdateCheckLastDate},
             {u"QuickUpdateCheckLastMessage_zarnV210-x64", &i.QuickUpdateCheckLastMessage},
             {u"QuickUpdateCheckLastMessageDays_zarnV210-x64", &l.lastMessageDays, BACK, true,
              [&i, &l] {
                  // A stored zero or negative day number is ignored and the field keeps its value.
                  if (l.lastMessageDays > 0) i.QuickUpdateCheckLastMessageDays = l.lastMessageDays;
                  // Corrects a field read three rows earlier, so this row has to stay behind
                  // QuickUpdateCheckDays.
                  if (i.QuickUpdateCheckDays < 0) i.QuickUpdateCheckDays = 0;
              }},
             {u"SelectedFolder", &i.SelectedFolder, NO_BACK},
             {u"SelectedFolder2", &i.SelectedFolder2, NO_BACK},
             {u"RightMargin", &c.RightMargin},
             {u"TabWidth", &c.TabWidth},
             {u"IndentWidth", &c.IndentWidth},
             {u"LastOpenFileFolder", &i.LastOpenFileFolder, NO_BACK, true,
              [&i] {
                  // Has to run before the next row, whose own fallback is this folder: with both
                  // values empty, opening and saving both start in the documents folder.
                  if (i.LastOpenFileFolder.isEmpty())
                      i.LastOpenFileFolder << QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
              }},
             {u"LastSaveFileFolder", &i.LastSaveFileFolder, NO_BACK, true,
              [&i] {
                  if (i.LastSaveFileFolder.isEmpty()) i.LastSaveFileFolder = i.LastOpenFileFolder;
              }},
             {u"OpenFilterIndex", &i.OpenFilterIndex},
             {u"ConvertFilterIndex", &i.ConvertFilterIndex},
             {u"EditorFontName", &l.fontName, NO_BACK},
             {u"EditorFontSize", &l.fontSize, NO_BACK},
             {u"EditorFontStyle", &l.fontStyle, BACK, true,
              [&c, &l] {
                  // Runs on the last of the three font rows, when name, size and style have all
                  // been read. Sizes up to 6 are replaced by 11, while 7 is kept.
                  if (l.fontSize <= 6) l.fontSize = 11;
                  if (l.fontName.isEmpty()) l.fontName << KyEdit::getDefaultFontName_Memo();
                  if (!c.editorFont) c.editorFont = std::make_unique<QFont>();
                  c.editorFont->setFamily(QString::fromUtf16(l.fontName.c_str(), qsizetype(l.fontName.length())));
                  c.editorFont->setBold(l.fontStyle & FONT_BOLD);
                  c.editorFont->setItalic(l.fontStyle & FONT_ITALIC);
                  c.editorFont->setUnderline(l.fontStyle & FONT_UNDERLINE);
                  c.editorFont->setStrikeOut(l.fontStyle & FONT_STRIKE_OUT);
                  // The size goes only into the configuration and is not set on the font object,
                  // which is why the exit write takes it from there too.
                  c.EditorFontSize = l.fontSize;
              }},
             {u"EditorBackgroundColor", &c.EditorBackgroundColor},
             {u"EditorSelectedLineBgColor", &c.EditorSelectedLineBgColor},
             {u"EditorFocusLineBgColor", &c.EditorFocusLineBgColor},
             {u"EditorFocusTime", &c.EditorFocusTime},
             {u"EditorFontColor", &c.EditorFontColor},
             {u"EditorLineNumberColor", &c.EditorLineNumberColor},
             {u"ResultsWindowFontName", &l.resultsFontName, NO_BACK, true,
              [&i, &l] { i.ResultsWindowFontName = l.resultsFontName; }},
             {u"EditorMaxLineLengthToParse", &i.EditorMaxLineLengthToParse, BACK, true,
              [&i] {
                  // The smallest limit is 256: a stored 100 becomes 256, and larger values stay.
                  if (i.EditorMaxLineLengthToParse <= 255) i.EditorMaxLineLengthToParse = 256;
              }},
             {u"DefaultValidationMode", &i.DefaultValidationMode},
             {u"EditorPreciseScrollbarsMaxSize", &i.EditorPreciseScrollbarsMaxSize, BACK, false},
         }});
    Section options{kOptions,
                    {
                        {u"AutoUpdateFolder", &c.AutoUpdateFolder, NO_BACK},
                        {u"Flags40", &c.Flags40},
                        {u"PrintFlags", &c.PrintFlags},
                        {u"BrowserPreviewExtensions", &c.BrowserPreviewExtensions},
                        {u"DefaultFileExtension", &c.DefaultFileExtension},
                        {u"NoExtensionFileTypeID", &c.NoExtensionFileTypeID},
                    }};
    // Each inserter adds a row of its own, so the number of rows depends on the list at the time
    // of the call. Empty slots are skipped.
    for (uint64_t n = 0; n < p.vol.inserters.size(); ++n) {
        InserterClass *ins = p.vol.inserters.at(n);
        if (!ins) continue;
        StrStore name(ins->registryName);
        // The value name is the inserter's registry name with this suffix: a registry name of
        // "Abc" gives "AbcConfigFileV210". The row gets its own copy, because this string ends
        // with the loop pass.
        name << u"ConfigFileV210";
        options.rows.push_back({std::u16string(name.c_str(), name.length()), &ins->configFile, BACK, false,
                                [&p, ins] { ins->fillDefaultPath(p.userDataFolder()); }});
    }
    options.rows.push_back({u"DocChangeAction", &c.DocChangeAction});
    options.rows.push_back({u"ClipboardWatchTags", &c.ClipboardWatchTags});
    options.rows.push_back({u"ScratchPad1FileV210", &c.ScratchPad1FileV210, NO_BACK});
    options.rows.push_back({u"ScratchPad2FileV210", &c.ScratchPad2FileV210, NO_BACK});
    options.rows.push_back({u"OpenColorURL", &c.OpenColorURL, NO_BACK, false});
    s.push_back(std::move(options));
    s.push_back({kBatchWizard,
                 {
                     {u"Flags40", &b.Flags40},
                     {u"Flags2", &b.Flags2},
                     {u"Tool", &b.Tool},
                     {u"JobSubtype", &b.JobSubtype},
                     {u"DefaultCITargetStrings", &b.DefaultCITargetStrings},
                     {u"DefaultReportFileV210", &b.DefaultReportFileV210, NO_BACK},
                     {u"DefaultCSSFileV210", &b.DefaultCSSFileV210, NO_BACK},
                     {u"DefaultHTMLFooterFileV210", &b.DefaultHTMLFooterFileV210, NO_BACK},
                     {u"DefaultHTMLScriptsV210", &b.DefaultHTMLScriptsV210, BACK, false},
                     {u"LastReportFile", &b.LastReportFile, NO_BACK, true,
                      [&b] { b.setLastReportFilename(StrStore(b.LastReportFile)); }},
                     {u"LastOpenListFile", reading ? &b.LastOpenListFile : &l.lastOpenListFile, NO_BACK,
                      l.writeLastOpenListFile},
                     {u"LastOpenDirectory", &b.LastOpenDirectory, NO_BACK},
                     {u"WorkingDirectory", reading ? &b.WorkingDirectory : &l.workingDirectory, NO_BACK, true,
                      [&p, &b] {
                          // An empty value stands for the temporary folder, which is how
                          // writeToRegistry stores it. Trailing slashes of both kinds are then
                          // cut, but one character is always left: "/work//" becomes "/work",
                          // while "/" stays.
                          if (b.WorkingDirectory.isEmpty()) b.WorkingDirectory = p.vol.tempFolder;
                          while (b.WorkingDirectory.length() > 1 &&
                                 (b.WorkingDirectory.c_str()[b.WorkingDirectory.length() - 1] == u'/' ||
                                  b.WorkingDirectory.c_str()[b.WorkingDirectory.length() - 1] == u'\\'))
                              b.WorkingDirectory.chopCharacters(1, StrStore::CHOP_FROM_END);
                      }},
                     {u"LastAddFilesDirectory", &b.LastAddFilesDirectory, NO_BACK},
                     {u"LastAddDirectory", &b.LastAddDirectory, NO_BACK},
                     {u"FollowLinksDefaultExt2", &b.FollowLinksDefaultExt2},
                     {u"FollowLinksDefaultNoFollowExt", &b.FollowLinksDefaultNoFollowExt},
                     {u"FollowLinksDefaultMIMETypes", &b.FollowLinksDefaultMIMETypes},
                     {u"ReportsPerPage", &b.ReportsPerPage, BACK, true,
                      [&b] {
                          if (b.ReportsPerPage < 1) b.ReportsPerPage = 1;
                      }},
                     {u"TargetListLimit", &b.TargetListLimit},
                     {u"TargetListLimitMaximum", &b.TargetListLimitMaximum, BACK, false,
                      [&b] {
                          // Only exactly 9999 is replaced; 9998 and 10000 stay. The row is not
                          // written at exit, so writeToRegistry does not store the new limit.
                          if (b.TargetListLimitMaximum == 9999) b.TargetListLimitMaximum = 30000;
                      }},
                     {u"URLDownloadTimeout", &b.URLDownloadTimeout},
                     {u"MaxConcurrentHTTPRequests", &b.MaxConcurrentHTTPRequests, BACK, true,
                      [&b, reading] {
                          if (b.MaxConcurrentHTTPRequests < 1) b.MaxConcurrentHTTPRequests = 1;
                          // The old wait in seconds counts only while the new one is missing.
                          if (reading && reading->ValueExists(u"PreRequestWait") &&
                              !reading->ValueExists(u"PreRequestWait_ms")) {
                              // This sits in the step of the row before PreRequestWait_ms so that
                              // the converted wait is in the field when that row is read and can
                              // be written back under the new name. An old value of 3 seconds
                              // becomes 3000.
                              reading->ReadInteger(u"PreRequestWait", b.PreRequestWait_ms, 0);
                              b.PreRequestWait_ms *= 1000;
                          }
                      }},
                     {u"PreRequestWait_ms", &b.PreRequestWait_ms},
                     {u"ReportNavSpread", &b.ReportNavSpread},
                     {u"ReportSourceSpread", &b.ReportSourceSpread},
                 }});
    s.push_back({kTools,
                 {
                     {u"Flags40", &t.flags},
                     {u"DefaultDragAndDropTool", &t.tool},
                     {u"LastToolFile", &t.toolName, NO_BACK},
                     {u"LastValidateToolFile", &t.lastValidatedFile, NO_BACK},
                 }});
    s.push_back({kFileFilters,
                 {
                     {u"ShellListFileFilter", &i.ShellListFileFilter},
                     {u"ShellListFileFilter2", &i.ShellListFileFilter2},
                 }});
    return s;
}

// Reads one value into its field, then runs the row's step. The step runs even when the read
// failed, so limits and fallbacks are applied to whatever the field holds by then.
bool readRow(KyRegistryExW &r, const Row &row)
{
    const uint32_t back = row.back == NO_BACK ? 0
                          : row.back == BACK  ? KyRegistryExW::READ_WRITE_BACK
                                              : KyRegistryExW::READ_WRITE_BACK | KyRegistryExW::READ_NO_EMPTY_BACK;
    bool ok = std::visit(
        [&](auto *f) {
            using T = std::remove_pointer_t<decltype(f)>;
            // Strings have their own registry call; the three integer types share the other one,
            // chosen by the type of the pointer.
            if constexpr (std::is_same_v<T, StrStore>)
                return r.ReadString(row.name, *f, back);
            else
                return r.ReadInteger(row.name, *f, back);
        },
        row.field);
    if (row.after) row.after();
    return ok;
}

// Writes the field as it is in memory: the follow-up steps belong to reading and are not run here,
// so a value changed out of range during the session is corrected only at the next read.
bool writeRow(KyRegistryExW &r, const Row &row)
{
    return std::visit(
        [&](auto *f) {
            using T = std::remove_pointer_t<decltype(f)>;
            if constexpr (std::is_same_v<T, StrStore>)
                return r.WriteString(row.name, *f);
            else
                return r.WriteInteger(row.name, int32_t(*f)); // 64-bit fields: the low 32 bits
        },
        row.field);
}

// Opened with create: a preset key alone would answer an open without it,
// and leave the user no key to write to.  An existing key opens without a write.
bool openOrCreate(KyRegistryExW &r, const char16_t *key) { return r.OpenKey(key, true); }

// Gives empty paths a default inside the user data folder, for example "/data" and
// "scratchpad1.txt" make "/data/scratchpad1.txt"; paths already set are left alone. It must run
// before the section reads, so that stored paths replace these defaults and not the other way
// round.
void fillDefaults(prgclass &p)
{
    const StrStore &user = p.userDataFolder();
    const auto inUserFolder = [&user](StrStore &s, const char16_t *name) {
        if (s.isNotEmpty()) return;
        s = user;
        s << u"/" << name;
    };
    inUserFolder(p.config->ScratchPad1FileV210, u"scratchpad1.txt");
    inUserFolder(p.config->ScratchPad2FileV210, u"scratchpad2.txt");
    inUserFolder(p.batchWiz->DefaultReportFileV210, u"batchreport.html");
    inUserFolder(p.batchWiz->DefaultCSSFileV210, u"batchreporttemplate.css");
    InserterClass::fillDefaultPaths(p.vol.inserters, user);
}

} // namespace

// Marks the session as a first run and clears the flag bits that such a run must not start with.
// It has to follow the section reads, which would otherwise load Flags3 and Flags6 over the
// cleared bits.
void initialize_ForNewInstall()
{
    prg->vol.flags |= volatileclass::FLAG_FIRST_RUN;
    prg->iface->Flags3 &= ~interfaceclass::Flags3Bits::CLEARED_ON_FIRST_RUN;
    prg->iface->Flags6 &= ~interfaceclass::Flags6Bits::CLEARED_ON_FIRST_RUN;
}

// Goes on after a failure and returns false at the end if any step failed, so one bad value does
// not keep the others from being loaded.
bool ReadRegistryInfo()
{
    if (!prg || !prg->registry()) return false;
    KyRegistryExW &r = *prg->registry();
    KyRegistryExW::ReadBatch batch;
    r.reset(true);
    r.setRootKey(KyReg::Root::CurrentUser);
    bool ok = openOrCreate(r, kRoot);
    // A first start writes every default back: one write transaction for
    // them all instead of one for each value.
    std::optional<KyRegistryExW::WriteBatch> defaults;
    // Tested before anything is written, since the marker is set to 0 further down. The
    // transaction must also be open before the first read that writes a default back.
    if (ok && !r.ValueExists(u"FirstTimeAfterInstallEditorV210")) defaults.emplace();
    // The program folder stays that of the running program: the stored value
    // is kept up to date but never decides where code or data load from.
    StrStore installDir(prg->programFolder());
    ok = r.ReadString(u"InstallDirV210-x64", installDir,
                      KyRegistryExW::READ_WRITE_BACK | KyRegistryExW::READ_NO_EMPTY_BACK) &&
         ok;
    // After the program has been moved, the value read still names the former folder, and is
    // replaced here by the folder of the running program.
    if (!installDir.matchCase(prg->programFolder().c_str()))
        ok = r.WriteString(u"InstallDirV210-x64", prg->programFolder()) && ok;
    fillDefaults(*prg);
    // Starts as true so that a missing marker counts as a first start.
    bool firstRun = true;
    ok = r.ReadBool(u"FirstTimeAfterInstallEditorV210", firstRun) && ok;
    r.CloseKey();

    Locals locals;
    for (const Section &section : table(*prg, locals, &r)) {
        // The call stands to the left of && so that it is made even when ok is already false; the
        // reads in the loop below follow the same pattern.
        ok = openOrCreate(r, section.key) && ok;
        for (const Row &row : section.rows)
            ok = readRow(r, row) && ok;
        r.CloseKey();
    }
    // After any failed read the marker is not cleared, so the next start is treated as a first one
    // again.
    if (ok && firstRun) {
        initialize_ForNewInstall();
        // Opened again because the root key was closed before the sections were read.
        ok = r.OpenKey(kRoot, true) && ok;
        ok = r.WriteInteger(u"FirstTimeAfterInstallEditorV210", 0) && ok;
        r.CloseKey();
    }
    ok = r.done() && ok;
    if (defaults) ok = defaults->finish() && ok;
    return ok;
}

// The day is asked for through this pointer, so another function can be put in its place to give
// forgetOldUpdateMessage a chosen date.
QDate (*gSettingsToday)() = &QDate::currentDate;

// An approximate day count from average year and month lengths, meant only for comparing with
// other results of this function. 15 March 2024 gives 739245.76 + 91.32 + 15 + 0.5 = 739352.58,
// cut to 739352. Within a month the differences are exact; across a month end they can be a few
// days off: from 28 February to 1 March 2023 the count goes from 738969 to 738973.
int64_t KyDayNumber(const QDate &date)
{
    return int64_t(date.year() * 365.24 + date.month() * 30.44 + date.day() + 0.5);
}

// Drops the stored update message once its day number is 21 or more behind today: a message of day
// 739352 is kept on 739372 and dropped on 739373. The day number moves to today only when a
// message was really dropped; with no message nothing changes.
void forgetOldUpdateMessage(interfaceclass &i)
{
    constexpr int64_t kMessageDays = 21;
    const int64_t today = KyDayNumber(gSettingsToday());
    if (today - i.QuickUpdateCheckLastMessageDays >= kMessageDays && i.QuickUpdateCheckLastMessage.isNotEmpty()) {
        i.QuickUpdateCheckLastMessage.reset();
        i.QuickUpdateCheckLastMessageDays = today;
    }
}

// Unlike reading, this stops at the first failure: the remaining rows, sections and the scheme
// table are then not written.
bool writeToRegistry()
{
    if (!prg || !prg->registry()) return false;
    KyRegistryExW &r = *prg->registry();
    r.reset(false);
    r.setRootKey(KyReg::Root::CurrentUser);
    // The editor font is kept as a font object: its name and style are written.
    Locals locals;
    // Without a font object the name is written empty and the style as 0; on reading, an empty
    // name is replaced by the default font.
    if (prg->config->editorFont) {
        locals.fontName << prg->config->editorFont->family();
        locals.fontStyle = int32_t(fontStyle(*prg->config->editorFont));
    }
    locals.fontSize = prg->config->EditorFontSize;
    locals.resultsFontName = prg->iface->ResultsWindowFontName;
    // Must come before the next line, because it may change the day number that is copied there
    // for writing.
    forgetOldUpdateMessage(*prg->iface);
    locals.lastMessageDays = prg->iface->QuickUpdateCheckLastMessageDays;
    const BatchWizClass &b = *prg->batchWiz;
    // There are three cases. An open batch window that has a list file supplies its name. With no
    // such name, but the window opened at some time in this session, an empty name is stored.
    // Otherwise the row is left out of the write.
    if (const StrStore *list = gBatchWizardForm ? gBatchWizardForm->currentTargetListFile() : nullptr)
        locals.lastOpenListFile = *list;
    else if (prg->vol.flags.load() & volatileclass::FLAG_BATCH_WIZARD_OPENED)
        locals.lastOpenListFile.reset();
    else
        locals.writeLastOpenListFile = false; // the stored value stays
    // A working folder that is the temporary folder is stored empty, so it
    // keeps following the temporary folder.
    const StrStore &temp = prg->vol.tempFolder;
    // Letter case is ignored, so "/Temp" and "/temp" count as the same folder. When they match,
    // the local stays empty and the next read puts the temporary folder of that time in its place.
    const bool isTemp = b.WorkingDirectory.length() == temp.length() &&
                        kycrt::_wcsicmp(b.WorkingDirectory.c_str(), temp.c_str()) == 0;
    if (!isTemp) locals.workingDirectory = b.WorkingDirectory;
    KyRegistryExW::WriteBatch batch;
    bool ok = true;
    // The table is built only now, after every local has its final value, since the exit mark of
    // LastOpenListFile is copied during the call.
    for (const Section &section : table(*prg, locals, nullptr)) {
        if (!r.OpenKey(section.key, true)) {
            ok = false;
            break;
        }
        // A failed write leaves this loop but still reaches CloseKey; the check after it then ends
        // the outer loop.
        for (const Row &row : section.rows)
            if (row.exit && !(ok = writeRow(r, row))) break;
        r.CloseKey();
        if (!ok) break;
    }
    // The scheme table, when the main window built one.
    if (ok && prg->vol.parsers.size() > 0)
        ok = parserclass::writeToRegistry(&prg->vol.parsers, parserclass::kRegistryKey) >= 0;
    return batch.finish(ok) && r.done();
}
