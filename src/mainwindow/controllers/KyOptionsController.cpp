// The Options menu over KyOptionsHost and the engine's settings.
#include "mainwindow/controllers/KyOptionsController.h"

#include <QAction>
#include <QFile>
#include <QMenu>

#include <utility>

#include "app/commands/CommandArgumentStuff.h"
#include "app/commands/KySmallCommands.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/editor_classdefs.h"
#include "app/editor_neighbours.h"
#include "app/engine/KyEngineBinding.h"
#include "app/fileinfoclass.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "app/tips/KyTips.h"
#include "base/strings/StringArrayStore.h"
#include "base/text/TextBridge.h"
#include "documents/KyDocuments.h"

namespace {

// Options dialog pages.
constexpr unsigned kOptionsGeneralPage = 0;
constexpr unsigned kOptionsToolsPage = 8;

// These notes do two jobs: they are the tooltip of a disabled item, and a non-null note is what
// marks a toggle as depending on an outside program.
constexpr const char *kNsgmlsMissing = "Not installed: DTD validation needs onsgmls (Debian package opensp) and the "
                                       "W3C DTDs (Debian package w3c-sgml-lib). The setting is kept.";
constexpr const char *kJSLintMissing = "Not installed: JSLint needs Node.js (Debian package nodejs) and the npm "
                                       "package @jslint-org/jslint beside the engine. The setting is kept.";
constexpr const char *kJSHintMissing = "Not installed: JSHint needs Node.js (Debian package nodejs) and the npm "
                                       "package jshint beside the engine. The setting is kept.";

// Each row ties a menu action's object name to an engine flag group, the bit in it and the note
// for a missing program. The popup, the click handler and the installed check all walk this table,
// so a name here must match the action's object name exactly or the row has no effect. A null note
// means nothing has to be installed.
const KyOptionsController::EngineToggle kToggles[] = {
    {"OptionsEnableAccessibilityChecking", QVE_CFG_FLAGS_ACCESSIBILITY, 0x100000, nullptr},
    {"OptionsEnableCSSChecking", QVE_CFG_FLAGS_CSS, 0x1, nullptr},
    {"OptionsEnableHTMLTidy", QVE_CFG_FLAGS_TIDY, 0x1, nullptr},
    {"OptionsEnableNsgmls", QVE_CFG_FLAGS_1030, QVE_OUTSIDE_CHECKER, kNsgmlsMissing},
    {"OptionsEnablePHP", QVE_CFG_FLAGS_PHP, 0x1, nullptr},
    {"OptionsEnableJavaScript", QVE_CFG_FLAGS_1032, 0x10000, nullptr},
    {"OptionsEnableSEO", QVE_CFG_FLAGS_SEO, 0x20000, nullptr},
    {"OptionsEnableJSLint", QVE_CFG_FLAGS_1037, QVE_OUTSIDE_CHECKER, kJSLintMissing},
    {"OptionsEnableMobile", QVE_CFG_FLAGS_1040, 0x10000, nullptr},
    {"OptionsEnableJSHint", QVE_CFG_FLAGS_1042, QVE_OUTSIDE_CHECKER, kJSHintMissing},
    {"OptionsEnableSecurity", QVE_CFG_FLAGS_1045, 0x10000, nullptr},
    {"OptionsEnableExtendedMessages", QVE_CFG_FLAGS_1001, 0x200, nullptr},
};

interfaceclass *ifc() { return prg ? prg->iface : nullptr; }
bool engineReady() { return prg && KyEngine::isBound(); }
bool firstStageDone() { return prg && prg->vol.firstIdle.load(); }

// An unbound engine reads as off, and so does any answer of zero or below; callers cannot tell
// these cases apart.
bool engineFlag(int32_t group, uint32_t bit)
{
    if (!engineReady()) return false;
    return KyEngine::PMQGetFlag(prg->cfghandle(), group, bit) > 0;
}

// Without a bound engine the request is dropped silently, so handlers that must not pretend to
// have changed something test engineReady first.
void setEngineFlag(int32_t group, uint32_t bit, bool on)
{
    if (engineReady()) KyEngine::PMQSetFlag(prg->cfghandle(), group, bit, on ? 1 : 0);
}

// The result is an empty string both when the engine is not bound and when it returns null for the
// id.
StrStore engineText(int32_t id)
{
    StrStore out;
    if (!engineReady()) return out;
    if (const char16_t *t = KyEngine::PMQGetStringW(prg->cfghandle(), id)) out = t;
    return out;
}

// Null marks the end of a numbered list as well as an unbound engine. The profile loops count n up
// from 0 until they meet it.
const char16_t *engineProfile(int32_t id, int64_t n)
{
    return engineReady() ? KyEngine::PMQGetString2W(prg->cfghandle(), id, n) : nullptr;
}

} // namespace

const KyOptionsController::EngineToggle *KyOptionsController::engineToggles(size_t *count)
{
    if (count) *count = sizeof(kToggles) / sizeof(kToggles[0]);
    return kToggles;
}

KyOptionsController::KyOptionsController(KyOptionsHost &host) : m_host(host) {}

KyOptionsController::~KyOptionsController() = default;

// ---------------------------------------------------------------------------
// the Editor Options dialog

void KyOptionsController::initEditorOptions()
{
    // The hooks are global and capture this controller, while the destructor does not clear them.
    // doneEditorOptions therefore has to run before the controller is destroyed, or a later
    // command would call into a dead object.
    gCommandHooks.openEditorOptions = [this] { OptionsEditorOptionsClickWork(nullptr, 0); };
    gCommandHooks.openEditorOptionsFileTypes = [this] {
        OptionsEditorOptionsClickWork(nullptr, EDITOR_OPTIONS_FILE_TYPES);
    };
    // "-1" and "-2" from another start: the engine's two windows.
    gCommandHooks.showValidatorOptions = [this] { OptionsValidatorEngineOptionsClick(); };
    gCommandHooks.openConfigurationEditor = [this] { OptionsHTMLConfigurationEditorClick(); };
}

void KyOptionsController::doneEditorOptions()
{
    gCommandHooks.openEditorOptions = nullptr;
    gCommandHooks.openEditorOptionsFileTypes = nullptr;
    gCommandHooks.showValidatorOptions = nullptr;
    gCommandHooks.openConfigurationEditor = nullptr;
}

void KyOptionsController::OptionsEditorOptionsClick() { OptionsEditorOptionsClickWork(nullptr, 0); }

void KyOptionsController::SpTBXItem9Click() { OptionsEditorOptionsClickWork(nullptr, EDITOR_OPTIONS_RESULTS_WINDOW); }

// NOT_SHOWN covers shutdown, a program whose first idle stage is not finished, and a dialog that
// is already open. CANCELED and SAVED are returned only after the dialog has run.
int KyOptionsController::OptionsEditorOptionsClickWork(QObject *, unsigned flags)
{
    if (m_host.isShuttingDown() || !prg || !prg->vol.firstIdle) return EDITOR_OPTIONS_NOT_SHOWN;
    // One dialog at a time: a second request brings the open one to the front, and the page it
    // asked for is ignored.
    if (m_host.editorOptionsShown()) {
        m_host.raiseEditorOptions();
        return EDITOR_OPTIONS_NOT_SHOWN;
    }
    // The file types bit is tested first, so it wins if both bits are set. With neither bit the
    // page is EDITOR_PAGE_KEPT.
    const int page = (flags & EDITOR_OPTIONS_FILE_TYPES)       ? EDITOR_PAGE_FILE_TYPES
                     : (flags & EDITOR_OPTIONS_RESULTS_WINDOW) ? EDITOR_PAGE_RESULTS_WINDOW
                                                               : EDITOR_PAGE_KEPT;
    if (!m_host.runEditorOptions(page)) return EDITOR_OPTIONS_CANCELED;
    // Settings are applied only after the dialog was accepted; a cancel has already returned
    // above.
    m_host.applyEditorOptions();
    return EDITOR_OPTIONS_SAVED;
}

void KyOptionsController::initMenus()
{
    // A menu the host does not have is skipped. The menu is also the connection's context object,
    // so the connection ends with the menu, but the lambda still needs this controller to be alive
    // whenever the menu opens.
    auto onPopup = [this](const char *name, void (KyOptionsController::*handler)()) {
        if (QMenu *m = m_host.menu(name))
            QObject::connect(m, &QMenu::aboutToShow, m, [this, handler] { (this->*handler)(); });
    };
    onPopup("Options", &KyOptionsController::OptionsPopup);
    onPopup("OptionsValidatorEngineOptions", &KyOptionsController::OptionsValidatorEngineOptionsPopup);
    onPopup("OptionsHTMLConfigurationEditor", &KyOptionsController::OptionsHTMLConfigurationEditorPopup);
    onPopup("OptionsLogging", &KyOptionsController::OptionsLoggingPopup);
    onPopup("ToolsTidyProfilesSubmenu", &KyOptionsController::ToolsTidyProfilesSubmenuPopup);
    // Sets the outside checkers' enabled state once at the start, so it is already right before
    // the menu is first opened.
    updateCheckerItems();
    // The Pretty Print button's menu: the profiles go above its separator.
    m_tidyButtonMenu = new QMenu(m_host.dialogParent());
    m_tidyButtonMenu->setObjectName(QStringLiteral("TidyBtnMenu"));
    m_tidyButtonMenu->setToolTipsVisible(true);
    // This separator is the fixed point of the menu. ToolsTidyProfilesSubmenuPopup asks the host
    // for it by this object name and inserts the profiles in front of it.
    QAction *sep = m_tidyButtonMenu->addSeparator();
    sep->setObjectName(QStringLiteral("TidyToolbarSeparator"));
    // These three entries come after the separator and stay for the life of the menu; the rebuild
    // of the profiles takes out only what it put in itself.
    for (auto [name, caption] : {std::pair{"TidyWithDialogBtn", "Pretty Print/Fix Dialog..."},
                                 std::pair{"TidyNoDialogBtn", "Pretty Print/Fix"}, std::pair{"TidyHelpBtn", "Help"}}) {
        QAction *a = m_tidyButtonMenu->addAction(QString::fromUtf8(caption));
        a->setObjectName(QLatin1String(name));
    }
    // The button's menu and the Tools submenu share one handler, so opening either of them brings
    // both up to date.
    QObject::connect(m_tidyButtonMenu, &QMenu::aboutToShow, m_tidyButtonMenu,
                     [this] { ToolsTidyProfilesSubmenuPopup(); });
    if (QAction *button = m_host.action("TidyBtn")) m_host.setButtonMenu(button, m_tidyButtonMenu);
}
// ---------------------------------------------------------------------------
// Options menu

void KyOptionsController::OptionsValidatorEngineOptionsPopup()
{
    if (m_host.isShuttingDown()) return;
    // The ticks are read from the engine each time the menu opens, because the same flags can
    // change elsewhere, for example through a configuration that was loaded or reset.
    for (const EngineToggle &t : kToggles)
        m_host.setMenuChecked(t.item, engineFlag(t.group, t.bit));
    updateCheckerItems();
    // Unlike the toggles above, this tick comes from the interface settings and not from the
    // engine.
    m_host.setMenuChecked("ValidateDisplayResultsMessage",
                          ifc() && (ifc()->Flags4 & interfaceclass::Flags4Bits::VALIDATE_ALL_SUMMARY));
}

bool KyOptionsController::checkerInstalled(const EngineToggle &t)
{
    // A toggle without a note counts as installed. For the others the engine reports the program
    // through a second bit in the same flag group as the toggle itself.
    return !t.missingNote || engineFlag(t.group, QVE_OUTSIDE_CHECKER_FOUND);
}

void KyOptionsController::updateCheckerItems()
{
    // Asked at every popup: a checker installed meanwhile is offered at once.
    for (const EngineToggle &t : kToggles) {
        QAction *a = m_host.action(t.item);
        // Toggles without a note are passed over, so their enabled state and tooltips are not
        // touched here.
        if (!a || !t.missingNote) continue;
        const bool installed = checkerInstalled(t);
        a->setEnabled(installed);
        a->setToolTip(installed ? QString() : QString::fromUtf8(t.missingNote));
        // When the tooltip was just set empty, Qt answers with the action's own text, so an
        // installed checker shows its caption in the status bar and a missing one shows the note.
        a->setStatusTip(a->toolTip());
    }
}

// One handler serves the whole table: the clicked action is matched by object name, and an action
// that is not in the table changes nothing.
void KyOptionsController::engineToggleClicked(QAction *a)
{
    if (!a || m_host.isShuttingDown()) return;
    for (const EngineToggle &t : kToggles) {
        if (a->objectName() != QLatin1String(t.item)) continue;
        // The item shows the state the menu read; the click asks for the other.
        const bool on = !a->isChecked();
        setEngineFlag(t.group, t.bit, on);
        // The tick follows the requested state and is not read back; the next popup takes it from
        // the engine again.
        a->setChecked(on);
        return;
    }
}

void KyOptionsController::OptionsPopup()
{
    // A non-null ifc() also proves that prg is set, which the use of prg->config below relies on.
    if (m_host.isShuttingDown() || !ifc()) return;
    const bool offline = engineFlag(QVE_CFG_FLAGS_1004, QVE_CFG1004_OFFLINE);
    m_host.setMenuChecked("OptionsLiveSpell", ifc()->Flags3 & interfaceclass::Flags3Bits::LIVE_SPELLING);
    m_host.setMenuChecked("OptionsOfflineMode", offline);
    m_host.setMenuChecked("OptionsSyntaxHighlighting",
                          prg->config && (prg->config->Flags40 & prgconfigclass::Flags40Bits::SYNTAX_HIGHLIGHTING));
    m_host.setMenuChecked("OptionsWordWrap", ifc()->Flags40 & interfaceclass::Flags40Bits::WORD_WRAP);
    m_host.setMenuChecked("OptionsWrapAtMargin", ifc()->Flags40 & interfaceclass::Flags40Bits::WRAP_AT_MARGIN);
    // The batch checker has the same item; both show the engine's one flag.
    if (auto *batch = dynamic_cast<QObject *>(gBatchWizardForm)) {
        if (auto *item = batch->findChild<QAction *>(QStringLiteral("OptionsOfflineMode"))) item->setChecked(offline);
    }
}

void KyOptionsController::OptionsOfflineModeClick()
{
    if (m_host.isShuttingDown() || !engineReady()) return;
    // The old state is kept because it is needed twice after the flag has changed: for the new
    // tick and for deciding on the link check. Going from offline to online clears the flag,
    // removes the tick and may start a check; going offline starts none.
    const bool wasOffline = engineFlag(QVE_CFG_FLAGS_1004, QVE_CFG1004_OFFLINE);
    setEngineFlag(QVE_CFG_FLAGS_1004, QVE_CFG1004_OFFLINE, !wasOffline);
    m_host.setMenuChecked("OptionsOfflineMode", !wasOffline);
    // Back online: the automatic link check catches up on the current document.
    if (wasOffline && ifc() && (ifc()->Flags2V45 & interfaceclass::Flags2V45Bits::AUTO_LINK_CHECK))
        m_host.checkLinksAutomatically();
}

void KyOptionsController::OptionsSyntaxHighlightingClick()
{
    if (m_host.isShuttingDown() || !firstStageDone() || !prg->config) return;
    // The exclusive or flips just this bit and leaves the other settings in the same word alone.
    prg->config->Flags40 ^= prgconfigclass::Flags40Bits::SYNTAX_HIGHLIGHTING;
    m_host.setMenuChecked("OptionsSyntaxHighlighting",
                          prg->config->Flags40 & prgconfigclass::Flags40Bits::SYNTAX_HIGHLIGHTING);
    m_host.updateCheckedMenuItems();
    // The flag sits in the shared configuration, so the whole list of open documents is updated
    // and not just the current one.
    KyDocuments::updateAll(&prg->vol.openDocuments, 0);
}

void KyOptionsController::OptionsValidatorEngineOptionsClick()
{
    if (m_host.isShuttingDown() || !firstStageDone()) return;
    ShowValidatorOptions(m_host.dialogParent(), kOptionsGeneralPage);
}

void KyOptionsController::ToolsToolsOptionsClick()
{
    if (m_host.isShuttingDown() || !firstStageDone()) return;
    ShowValidatorOptions(m_host.dialogParent(), kOptionsToolsPage);
}

void KyOptionsController::OptionsHTMLConfigurationEditorClick()
{
    if (m_host.isShuttingDown() || !firstStageDone()) return;
    ShowHTMLConfigurationEditor(m_host.dialogParent(), 0, 0);
}

void KyOptionsController::OptionsValidatorEngineOptionsEditLinkCheckerConfigClick()
{
    if (m_host.isShuttingDown()) return;
    // The engine is asked for the file's name at each click, so a changed setting is followed
    // without any path being kept here.
    m_host.openFile(engineText(QVE_CFG_LINKCHECK_FILE));
}

void KyOptionsController::OptionsValidatorEngineOptionsEditHTMLTidyProfilesClick()
{
    if (m_host.isShuttingDown()) return;
    m_host.openFile(engineText(QVE_CFG_TIDY_PROFILES_FILE));
}

void KyOptionsController::OptionsValidatorEngineOptionsEditMessageIDConfigClick()
{
    if (m_host.isShuttingDown() || !engineReady()) return;
    // The engine is asked directly instead of through engineText so that a null name can end the
    // command here, before a tip about editing the file appears.
    const char16_t *file = KyEngine::PMQGetStringW(prg->cfghandle(), QVE_CFG_MESSAGE_ID_FILE);
    if (!file) return;
    const StrStore name(file);
    if (ifc())
        showTipOnForm(nullptr,
                      u"If changes are made to the message ID configuration file then be sure to save the file and "
                      u"then reload it by choosing 'Options->Validator Engine Options->Edit Configuration "
                      u"Files->Reload Message ID Config'.",
                      &ifc()->TipFlags, interfaceclass::TipFlagsBits::MESSAGE_ID, 0);
    m_host.openFile(name);
}

// Runs one of the engine's configuration commands with the window's dialog parent. The answer is
// -1 when the engine is not bound and otherwise the engine's own; the reset command looks at it,
// while the load, save, clean, import and export commands ignore it.
int KyOptionsController::configCommand(uint32_t command)
{
    if (!engineReady()) return -1;
    return KyEngine::PMQHTMLConfiguration(m_host.dialogParent(), prg->cfghandle(), command);
}

void KyOptionsController::OptionsValidatorEngineOptionsReloadMessageIDConfigClick()
{
    if (!m_host.isShuttingDown()) configCommand(QVE_CONFIG_RELOAD_MESSAGE_IDS);
}

void KyOptionsController::SettingsHTMLConfigLoad1Click()
{
    if (!m_host.isShuttingDown()) configCommand(QVE_CONFIG_LOAD_FILE);
}

void KyOptionsController::SettingsHTMLConfigSave1Click()
{
    if (!m_host.isShuttingDown()) configCommand(QVE_CONFIG_SAVE);
}

void KyOptionsController::SettingsHTMLConfigSaveAs1Click()
{
    if (!m_host.isShuttingDown()) configCommand(QVE_CONFIG_SAVE_AS);
}

void KyOptionsController::SettingsHTMLConfigClean1Click()
{
    if (!m_host.isShuttingDown()) configCommand(QVE_CONFIG_CLEAN);
}

void KyOptionsController::SettingsHTMLConfigReset1Click()
{
    if (m_host.isShuttingDown() || !firstStageDone()) return;
    // Any non-zero answer means the engine reset it.
    if (configCommand(QVE_CONFIG_RESET) != 0)
        m_host.setStatusText(u"The configuration has been reset.", KyWindowHost::STATUS_NOTICE);
    else
        m_host.setStatusText(u"The configuration reset has been canceled.", KyWindowHost::STATUS_NOTICE);
}

void KyOptionsController::OptionsHTMLConfigExportProgramsClick()
{
    if (!m_host.isShuttingDown()) configCommand(QVE_CONFIG_EXPORT_PROGRAMS);
}

void KyOptionsController::OptionsHTMLConfigImportProgramsClick()
{
    if (!m_host.isShuttingDown()) configCommand(QVE_CONFIG_IMPORT_PROGRAMS);
}

void KyOptionsController::OptionsHTMLConfigurationEditorPopup()
{
    if (m_host.isShuttingDown() || !ifc()) return;
    const bool advanced = ifc()->Flags2V45 & interfaceclass::Flags2V45Bits::ADVANCED_CONFIG;
    m_host.setMenuChecked("OptionsConfigurationShowAdvanced", advanced);
    // The program import and export entries are hidden, not just disabled, while advanced options
    // are off. An entry the host does not know is skipped.
    for (const char *name : {"OptionsHTMLConfigExportPrograms", "OptionsHTMLConfigImportPrograms"})
        if (QAction *a = m_host.action(name)) a->setVisible(advanced);
}

void KyOptionsController::OptionsConfigurationShowAdvancedClick()
{
    if (m_host.isShuttingDown() || !ifc()) return;
    // Read before the flip, since the tick and the message depend on the change. If the bit was
    // set, wasOn is true, the bit is cleared, the tick goes and no message is shown; if it was
    // clear, the tick appears with the message.
    const bool wasOn = ifc()->Flags2V45 & interfaceclass::Flags2V45Bits::ADVANCED_CONFIG;
    ifc()->Flags2V45 ^= interfaceclass::Flags2V45Bits::ADVANCED_CONFIG;
    m_host.setMenuChecked("OptionsConfigurationShowAdvanced", !wasOn);
    if (!wasOn) m_host.setStatusText(u"Advanced options enabled.", KyWindowHost::STATUS_NOTICE);
}

// ---------------------------------------------------------------------------
// Logging

void KyOptionsController::OptionsLoggingPopup()
{
    if (!m_host.isShuttingDown())
        m_host.setMenuChecked("OptionsLoggingEnable", engineFlag(QVE_CFG_FLAGS_1006, QVE_CFG1006_LOGGING));
}

void KyOptionsController::OptionsLoggingEnableClick()
{
    if (m_host.isShuttingDown() || !engineReady()) return;
    // Holds the new state, the opposite of what the engine reports now, and is used for both the
    // engine and the tick so the two agree.
    const bool on = !engineFlag(QVE_CFG_FLAGS_1006, QVE_CFG1006_LOGGING);
    setEngineFlag(QVE_CFG_FLAGS_1006, QVE_CFG1006_LOGGING, on);
    m_host.setMenuChecked("OptionsLoggingEnable", on);
    m_host.updateCheckedMenuItems();
}

void KyOptionsController::OptionsLoggingViewClick()
{
    if (m_host.isShuttingDown() || !firstStageDone()) return;
    // The tip is offered before the file name is checked, so it can explain an empty or absent log
    // even when no file is opened afterwards.
    if (ifc())
        showTipOnForm(nullptr,
                      u"To enable or disable logging, go to the 'Logging' page in the Validator Engine Options. If "
                      u"logging has never been enabled, then the log file will not contain any logging "
                      u"information.\n\nLogging can be used to keep a record of validation activity in a text-based "
                      u"log file. The log file can include the number of errors and warnings generated for each "
                      u"document validated as well as the time and date of each validation (and more).",
                      &ifc()->TipFlags, interfaceclass::TipFlagsBits::LOGGING, 0);
    const StrStore log = engineText(QVE_CFG_LOG_FILE);
    // The log is opened only if CheckLogFilename accepts the name; the delete command applies the
    // same test.
    if (CheckLogFilename(log.c_str())) m_host.openFile(log);
}

// The order matters: the name is checked, the user confirms, an open copy is closed, and only then
// is the file removed. Each refusal on the way returns with the file still on disk.
void KyOptionsController::OptionsLoggingDeleteClick()
{
    if (m_host.isShuttingDown()) return;
    const StrStore log = engineText(QVE_CFG_LOG_FILE);
    if (!CheckLogFilename(log.c_str())) return;
    if (KyTaskDialogMBW(m_host.dialogParent(), u"Are you sure you want to delete the log file?",
                        u"Quorvale: Delete Log File?", MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND,
                        u"Delete log file?", nullptr) != IDYES)
        return;
    // Shutdown may have begun while the question was on the screen. In that case the document list
    // is not searched and no further question is asked.
    if (!m_host.isShuttingDown()) {
        // Paths are case-sensitive here: only the log file itself is closed.
        fileinfoclass *open = nullptr;
        // The search ends at the first match. Null entries and documents without a file name are
        // passed over, so a new unnamed document cannot be taken for the log.
        for (uint64_t i = 0; i < prg->vol.openDocuments.size() && !open; ++i) {
            fileinfoclass *doc = prg->vol.openDocuments.at(i);
            if (doc && doc->getRawFileName().isNotEmpty() && toQString(doc->getRawFileName()) == toQString(log))
                open = doc;
        }
        if (open) {
            // A second question, because closing the log's tab goes beyond the deletion already
            // agreed to. Cancel keeps both the tab and the file.
            if (KyTaskDialogMBW(m_host.dialogParent(),
                                u"The log file is currently open in the editor. Deleting the log file will close it.",
                                u"Quorvale: Log File Will Close", MB_OKCANCEL | MB_ICONQUESTION | MB_SETFOREGROUND,
                                u"The log file will close when deleted.", nullptr) == IDCANCEL)
                return;
            // The close can be refused, and then the file is kept as well, so no open document is
            // left without its file.
            if (!m_host.closeDocument(open)) return;
        }
    }
    // QFile::remove deletes the file outright and does not use the trash, so there is no way back
    // after this call.
    if (!QFile::remove(toQString(log)))
        m_host.displayMessage(
            u"An error occurred while attempting to delete the log file. The log file could not be deleted.",
            u"Quorvale: Error Deleting Log File", KyWindowHost::BOX_ERROR, u"Can't delete log file.");
}

// ---------------------------------------------------------------------------
// Tidy profiles

void KyOptionsController::ToolsTidyProfilesSubmenuPopup()
{
    // Brings both profile menus in line with the engine's list. The stored names are compared with
    // the engine's first, and the actions are rebuilt only on a difference; otherwise just the
    // ticks are refreshed.
    if (m_host.isShuttingDown()) return;
    if (!m_tidyProfiles) m_tidyProfiles = std::make_unique<StringArrayStore>();
    StringArrayStore &list = *m_tidyProfiles;
    bool same = true;
    // Both lists are walked by the same index until both end. With A, B stored and A, B, C in the
    // engine, n = 2 finds no stored name but a C, so the lists differ. The comparison respects
    // case, so a profile renamed only in case also causes a rebuild.
    for (int64_t n = 0;; ++n) {
        const StringArrayStoreObject *mine = list.at(uint64_t(n));
        const char16_t *theirs = engineProfile(QVE_CFG_TIDY_PROFILE_NAME, n);
        if (!mine && !theirs) break;
        if (!mine || !theirs || !mine->matchCase(theirs)) {
            same = false;
            break;
        }
    }
    if (same) {
        ToolsTidyProfilesUpdateCurrentProfile();
        return;
    }
    list.clear();
    for (int64_t n = 0;; ++n) {
        const char16_t *name = engineProfile(QVE_CFG_TIDY_PROFILE_NAME, n);
        if (!name) break;
        // Names are added at the end so that a name's position here equals its number in the
        // engine. The hint lookup and the click handler both depend on that.
        list.addStringEx2(StrStore(name), StringArrayStore::ADD_AT_END | StringArrayStore::ADD_NO_CUT);
    }
    auto *submenu = m_host.menu("ToolsTidyProfilesSubmenu");
    QAction *before = m_host.action("TidyToolbarSeparator");
    // actions() returns a list of its own, so removing from the menu inside the loop does not
    // disturb the iteration. Profile items are known by the start of their tooltip, since their
    // tag holds an index; the separator and the reload item are known by the marker tag.
    for (QAction *a : m_tidyButtonMenu->actions()) {
        if (a->toolTip().startsWith(QLatin1String("Profile hint: ")) || a->data().toInt() == kTidyProfileMarker) {
            m_tidyButtonMenu->removeAction(a);
            // Deletion waits for the event loop, so an action that is still in use by the current
            // event is not destroyed under it.
            a->deleteLater();
        }
    }
    // QMenu::clear deletes the actions the menu owns, which is why the items below are created
    // with their menu as parent. No marker is needed here, as the whole submenu is rebuilt.
    if (submenu) submenu->clear();
    auto makeItem = [this](const QString &caption, const QString &hint, int tag, QMenu *menu) {
        // Qt takes a single & in a caption as a shortcut mark, so it is doubled: a profile named
        // "Fix & Wrap" becomes "Fix && Wrap" and is displayed with one &.
        auto *a = new QAction(QString(caption).replace(QLatin1Char('&'), QStringLiteral("&&")), menu);
        a->setToolTip(hint);
        a->setStatusTip(hint);
        a->setData(tag);
        a->setCheckable(true);
        // The unchanged name is kept beside the caption, because the caption may have doubled
        // ampersands and would then no longer equal the engine's name.
        a->setProperty("profileName", caption);
        QObject::connect(a, &QAction::triggered, a, [this, a] { TidyProfileClick(a); });
        return a;
    };
    for (uint64_t n = 0; n < list.size(); ++n) {
        const QString name = toQString(*list.at(n));
        const char16_t *hintText = engineProfile(QVE_CFG_TIDY_PROFILE_HINT, int64_t(n));
        // The text "Profile hint: " is also what the removal loop above looks for. If it is
        // changed in one place only, old profiles stay in the button's menu and pile up with each
        // rebuild.
        const QString hint = QStringLiteral("Profile hint: ") +
                             (hintText && *hintText ? QString::fromUtf16(hintText) : QStringLiteral("(not available)"));
        // Every profile gets a separate action for each menu, because each menu owns and deletes
        // its own items. Both carry the same index as their tag.
        if (submenu) submenu->addAction(makeItem(name, hint, int(n), submenu));
        // Inserting before the same separator each time keeps the engine's order: the first
        // profile goes in, then the second lands between it and the separator.
        m_tidyButtonMenu->insertAction(before, makeItem(name, hint, int(n), m_tidyButtonMenu));
    }
    auto makeReload = [this](QMenu *menu, int tag) {
        auto *a = new QAction(QStringLiteral("Reload Profiles"), menu);
        a->setObjectName(QStringLiteral("TidyReloadProfiles"));
        a->setToolTip(QStringLiteral("Reload the Pretty Print/Fix HTML Tool profiles."));
        a->setStatusTip(a->toolTip());
        if (QAction *reload = m_host.action("FileReload")) a->setIcon(reload->icon());
        // In the submenu the tag is 0, since clear removes the item anyway; in the button's menu
        // it is the marker, without which the next rebuild would leave a second reload item.
        a->setData(tag);
        QObject::connect(a, &QAction::triggered, a, [this] { TidyReloadProfilesClick(); });
        return a;
    };
    if (submenu) {
        submenu->addSeparator();
        submenu->addAction(makeReload(submenu, 0));
    }
    // This separator belongs to the rebuilt part and so gets the marker. The button's menu then
    // reads: profiles, this separator, Reload Profiles, the fixed separator and the three fixed
    // entries.
    auto *markerSep = new QAction(m_tidyButtonMenu);
    markerSep->setSeparator(true);
    markerSep->setData(kTidyProfileMarker);
    m_tidyButtonMenu->insertAction(before, markerSep);
    m_tidyButtonMenu->insertAction(before, makeReload(m_tidyButtonMenu, kTidyProfileMarker));
    // The new actions start without ticks, so the current profile has to be marked after they are
    // in place.
    ToolsTidyProfilesUpdateCurrentProfile();
}

void KyOptionsController::ToolsTidyProfilesUpdateCurrentProfile()
{
    const StrStore current = engineText(QVE_CFG_TIDY_PROFILE);
    const QString name = toQString(current);
    // The actions of both menus are gathered into one list, so a choice made in one shows in the
    // other. A missing submenu is left out.
    QList<QAction *> items = m_tidyButtonMenu->actions();
    if (auto *submenu = m_host.menu("ToolsTidyProfilesSubmenu")) items += submenu->actions();
    // Profiles are compared by name, and each one that does not match is unticked, which leaves
    // the ticks exclusive without an action group. Separators and reload items are not checkable
    // and are passed over.
    for (QAction *a : items)
        if (a->isCheckable()) a->setChecked(a->property("profileName").toString() == name);
}

void KyOptionsController::TidyProfileClick(QAction *item)
{
    if (!item || m_host.isShuttingDown() || !engineReady() || !m_tidyProfiles) return;
    const int n = item->data().toInt();
    // The tag is an index into the stored names. A negative one is turned away before the cast,
    // which would make it a huge unsigned number, and when no name is stored at the index nothing
    // is sent to the engine.
    const StringArrayStoreObject *name = n >= 0 ? m_tidyProfiles->at(uint64_t(n)) : nullptr;
    if (name) KyEngine::PMQSetStringW(prg->cfghandle(), QVE_CFG_TIDY_PROFILE, name->c_str());
    // Qt has already flipped the clicked item by now, so choosing the current profile again would
    // untick it. Reading the engine's value back restores the tick.
    ToolsTidyProfilesUpdateCurrentProfile();
}

void KyOptionsController::TidyReloadProfilesClick()
{
    if (m_host.isShuttingDown()) return;
    configCommand(QVE_CONFIG_RELOAD_TIDY_PROFILES);
    // Emptying the stored names makes the next popup differ from the engine at n = 0 as soon as it
    // has a profile, which forces a rebuild. That also refreshes hints that changed under an
    // unchanged name, which the name comparison alone would miss.
    if (m_tidyProfiles) m_tidyProfiles->clear();
}
