// The Options and Tools menus over the engine: its option groups, offline
// mode, its dialogs and configuration commands, logging, the tidy profiles
// and the Tools menu's enabled states.
//
// The menus keep no copy of an engine setting: every popup reads the engine
// again, so a change made anywhere else (the options dialog, the batch
// checker's menu) shows the next time a menu opens.
#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>

#include <utility>

#include "app/commands/KySmallCommands.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/editor_neighbours.h"
#include "app/engine/KyEngineBinding.h"
#include "app/engine/KyJobRunner.h"
#include "app/fileinfoclass.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "app/tips/KyTips.h"
#include "base/text/TextBridge.h"
#include "documents/KyDocuments.h"
#include "mainwindow/editor_MainForm.h"
#include "mainwindow/editor_MainForm_menus.h"

namespace {

using F = TQVLMWForm;

// Options dialog pages.
constexpr unsigned kOptionsGeneralPage = 0;
constexpr unsigned kOptionsToolsPage = 8;

constexpr const char *kLinuxNote = "Not checked by the engine on Linux; the setting is kept.";

const F::EngineToggle kToggles[] = {
    {"OptionsEnableAccessibilityChecking", QVE_CFG_FLAGS_ACCESSIBILITY, 0x100000, nullptr},
    {"OptionsEnableCSSChecking", QVE_CFG_FLAGS_CSS, 0x1, nullptr},
    {"OptionsEnableHTMLTidy", QVE_CFG_FLAGS_TIDY, 0x1, nullptr},
    {"OptionsEnableNsgmls", QVE_CFG_FLAGS_1030, 0x1, kLinuxNote},
    {"OptionsEnablePHP", QVE_CFG_FLAGS_PHP, 0x1, nullptr},
    {"OptionsEnableJavaScript", QVE_CFG_FLAGS_1032, 0x10000, nullptr},
    {"OptionsEnableSEO", QVE_CFG_FLAGS_SEO, 0x20000, nullptr},
    {"OptionsEnableJSLint", QVE_CFG_FLAGS_1037, 0x1, kLinuxNote},
    {"OptionsEnableMobile", QVE_CFG_FLAGS_1040, 0x10000, nullptr},
    {"OptionsEnableJSHint", QVE_CFG_FLAGS_1042, 0x1, kLinuxNote},
    {"OptionsEnableSecurity", QVE_CFG_FLAGS_1045, 0x10000, nullptr},
    {"OptionsEnableExtendedMessages", QVE_CFG_FLAGS_1001, 0x200, nullptr},
};

interfaceclass *ifc() { return prg ? prg->iface : nullptr; }
bool engineReady() { return prg && KyEngine::isBound(); }
bool firstStageDone() { return prg && prg->vol.firstIdle.load(); }

bool engineFlag(int32_t group, uint32_t bit)
{
    if (!engineReady()) return false;
    return KyEngine::PMQGetFlag(prg->cfghandle(), group, bit) > 0;
}

void setEngineFlag(int32_t group, uint32_t bit, bool on)
{
    if (engineReady()) KyEngine::PMQSetFlag(prg->cfghandle(), group, bit, on ? 1 : 0);
}

StrStore engineText(int32_t id)
{
    StrStore out;
    if (!engineReady()) return out;
    if (const char16_t *t = KyEngine::PMQGetStringW(prg->cfghandle(), id)) out = t;
    return out;
}

const char16_t *engineProfile(int32_t id, int64_t n)
{
    return engineReady() ? KyEngine::PMQGetString2W(prg->cfghandle(), id, n) : nullptr;
}

// Whether a row of the menu table has a handler (rows without one stay disabled).
bool hasHandler(const char *name)
{
    size_t n = 0;
    const KyMenuItemDef *table = TQVLMWForm::menuTable(&n);
    for (size_t i = 0; i < n; ++i)
        if (qstrcmp(table[i].name, name) == 0) return table[i].handler != nullptr;
    return false;
}

} // namespace

const TQVLMWForm::EngineToggle *TQVLMWForm::engineToggles(size_t *count)
{
    if (count) *count = sizeof(kToggles) / sizeof(kToggles[0]);
    return kToggles;
}

void TQVLMWForm::initToolsOptionsHelpMenus()
{
    auto onPopup = [this](const char *menu, void (TQVLMWForm::*handler)()) {
        if (auto *m = findChild<QMenu *>(QLatin1String(menu))) connect(m, &QMenu::aboutToShow, this, handler);
    };
    onPopup("Options", &F::OptionsPopup);
    onPopup("OptionsValidatorEngineOptions", &F::OptionsValidatorEngineOptionsPopup);
    onPopup("OptionsHTMLConfigurationEditor", &F::OptionsHTMLConfigurationEditorPopup);
    onPopup("OptionsLogging", &F::OptionsLoggingPopup);
    onPopup("ToolsTidyProfilesSubmenu", &F::ToolsTidyProfilesSubmenuPopup);
    onPopup("Tools1", &F::Tools1Popup);
    for (const EngineToggle &t : kToggles) {
        QAction *a = action(t.item);
        if (!a || !t.linuxNote) continue;
        a->setEnabled(false);
        a->setToolTip(QString::fromUtf8(t.linuxNote));
        a->setStatusTip(a->toolTip());
    }
    // The Pretty Print button's menu: the profiles go above its separator.
    TidyBtnMenu = new QMenu(this);
    TidyBtnMenu->setObjectName(QStringLiteral("TidyBtnMenu"));
    TidyBtnMenu->setToolTipsVisible(true);
    QAction *sep = TidyBtnMenu->addSeparator();
    sep->setObjectName(QStringLiteral("TidyToolbarSeparator"));
    for (auto [name, caption] : {std::pair{"TidyWithDialogBtn", "Pretty Print/Fix Dialog..."},
                                 std::pair{"TidyNoDialogBtn", "Pretty Print/Fix"}, std::pair{"TidyHelpBtn", "Help"}}) {
        QAction *a = TidyBtnMenu->addAction(QString::fromUtf8(caption));
        a->setObjectName(QLatin1String(name));
    }
    connect(action("TidyWithDialogBtn"), &QAction::triggered, this, &F::ToolsTidyClick);
    connect(action("TidyNoDialogBtn"), &QAction::triggered, this, &F::ToolsTidyClick);
    connect(action("TidyHelpBtn"), &QAction::triggered, this, &F::TidyHelpBtnClick);
    connect(TidyBtnMenu, &QMenu::aboutToShow, this, &F::ToolsTidyProfilesSubmenuPopup);
    if (QAction *button = action("TidyBtn")) {
        button->setMenu(TidyBtnMenu);
        if (auto *tool = qobject_cast<QToolButton *>(MainToolbarSPX->widgetForAction(button)))
            tool->setPopupMode(QToolButton::MenuButtonPopup);
    }
}

// ---------------------------------------------------------------------------
// Options menu

void TQVLMWForm::OptionsValidatorEngineOptionsPopup()
{
    if (isShuttingDown()) return;
    for (const EngineToggle &t : kToggles)
        setMenuChecked(t.item, engineFlag(t.group, t.bit));
    setMenuChecked("ValidateDisplayResultsMessage",
                   ifc() && (ifc()->Flags4 & interfaceclass::Flags4Bits::VALIDATE_ALL_SUMMARY));
}

void TQVLMWForm::OptionsEngineToggleClick()
{
    auto *a = qobject_cast<QAction *>(sender());
    if (!a || isShuttingDown()) return;
    for (const EngineToggle &t : kToggles) {
        if (a->objectName() != QLatin1String(t.item)) continue;
        // The item shows the state the menu read; the click asks for the other.
        const bool on = !a->isChecked();
        setEngineFlag(t.group, t.bit, on);
        a->setChecked(on);
        return;
    }
}

void TQVLMWForm::OptionsPopup()
{
    if (isShuttingDown() || !ifc()) return;
    const bool offline = engineFlag(QVE_CFG_FLAGS_1004, QVE_CFG1004_OFFLINE);
    setMenuChecked("OptionsLiveSpell", ifc()->Flags3 & interfaceclass::Flags3Bits::LIVE_SPELLING);
    setMenuChecked("OptionsOfflineMode", offline);
    setMenuChecked("OptionsSyntaxHighlighting",
                   prg->config && (prg->config->Flags40 & prgconfigclass::Flags40Bits::SYNTAX_HIGHLIGHTING));
    setMenuChecked("OptionsWordWrap", ifc()->Flags40 & interfaceclass::Flags40Bits::WORD_WRAP);
    setMenuChecked("OptionsWrapAtMargin", ifc()->Flags40 & interfaceclass::Flags40Bits::WRAP_AT_MARGIN);
    // The batch checker has the same item; both show the engine's one flag.
    if (auto *batch = dynamic_cast<QObject *>(gBatchWizardForm)) {
        if (auto *item = batch->findChild<QAction *>(QStringLiteral("OptionsOfflineMode"))) item->setChecked(offline);
    }
}

void TQVLMWForm::OptionsOfflineModeClick()
{
    if (isShuttingDown() || !engineReady()) return;
    const bool wasOffline = engineFlag(QVE_CFG_FLAGS_1004, QVE_CFG1004_OFFLINE);
    setEngineFlag(QVE_CFG_FLAGS_1004, QVE_CFG1004_OFFLINE, !wasOffline);
    setMenuChecked("OptionsOfflineMode", !wasOffline);
    // Back online: the automatic link check catches up on the current document.
    if (wasOffline && ifc() && (ifc()->Flags2V45 & interfaceclass::Flags2V45Bits::AUTO_LINK_CHECK))
        linksController().LinksPlayBtnClickAux(KyLinksController::CHECK_NO_TAB | KyLinksController::CHECK_AUTOMATIC |
                                               KyLinksController::CHECK_FORCE);
}

void TQVLMWForm::OptionsSyntaxHighlightingClick()
{
    if (isShuttingDown() || !firstStageDone() || !prg->config) return;
    prg->config->Flags40 ^= prgconfigclass::Flags40Bits::SYNTAX_HIGHLIGHTING;
    setMenuChecked("OptionsSyntaxHighlighting",
                   prg->config->Flags40 & prgconfigclass::Flags40Bits::SYNTAX_HIGHLIGHTING);
    updateCheckedMenuItems();
    KyDocuments::updateAll(&prg->vol.openDocuments, 0);
}

void TQVLMWForm::OptionsValidatorEngineOptionsClick()
{
    if (isShuttingDown() || !firstStageDone()) return;
    ShowValidatorOptions(this, kOptionsGeneralPage);
}

void TQVLMWForm::ToolsToolsOptionsClick()
{
    if (isShuttingDown() || !firstStageDone()) return;
    ShowValidatorOptions(this, kOptionsToolsPage);
}

void TQVLMWForm::OptionsHTMLConfigurationEditorClick()
{
    if (isShuttingDown() || !firstStageDone()) return;
    ShowHTMLConfigurationEditor(this, 0, 0);
}

void TQVLMWForm::OptionsValidatorEngineOptionsEditLinkCheckerConfigClick()
{
    if (isShuttingDown()) return;
    addNewFileTab(engineText(QVE_CFG_LINKCHECK_FILE));
}

void TQVLMWForm::OptionsValidatorEngineOptionsEditHTMLTidyProfilesClick()
{
    if (isShuttingDown()) return;
    addNewFileTab(engineText(QVE_CFG_TIDY_PROFILES_FILE));
}

void TQVLMWForm::OptionsValidatorEngineOptionsEditMessageIDConfigClick()
{
    if (isShuttingDown() || !engineReady()) return;
    const char16_t *file = KyEngine::PMQGetStringW(prg->cfghandle(), QVE_CFG_MESSAGE_ID_FILE);
    if (!file) return;
    const StrStore name(file);
    if (ifc())
        showTipOnForm(nullptr,
                      u"If changes are made to the message ID configuration file then be sure to save the file and "
                      u"then reload it by choosing 'Options->Validator Engine Options->Edit Configuration "
                      u"Files->Reload Message ID Config'.",
                      &ifc()->TipFlags, interfaceclass::TipFlagsBits::MESSAGE_ID, 0);
    addNewFileTab(name);
}

namespace {

int configCommand(QWidget *window, uint32_t command)
{
    if (!engineReady()) return -1;
    return KyEngine::PMQHTMLConfiguration(window, prg->cfghandle(), command);
}

} // namespace

void TQVLMWForm::OptionsValidatorEngineOptionsReloadMessageIDConfigClick()
{
    if (!isShuttingDown()) configCommand(this, QVE_CONFIG_RELOAD_MESSAGE_IDS);
}

void TQVLMWForm::SettingsHTMLConfigLoad1Click()
{
    if (!isShuttingDown()) configCommand(this, QVE_CONFIG_LOAD_FILE);
}

void TQVLMWForm::SettingsHTMLConfigSave1Click()
{
    if (!isShuttingDown()) configCommand(this, QVE_CONFIG_SAVE);
}

void TQVLMWForm::SettingsHTMLConfigSaveAs1Click()
{
    if (!isShuttingDown()) configCommand(this, QVE_CONFIG_SAVE_AS);
}

void TQVLMWForm::SettingsHTMLConfigClean1Click()
{
    if (!isShuttingDown()) configCommand(this, QVE_CONFIG_CLEAN);
}

void TQVLMWForm::SettingsHTMLConfigReset1Click()
{
    if (isShuttingDown() || !firstStageDone()) return;
    // Any non-zero answer means the engine reset it.
    if (configCommand(this, QVE_CONFIG_RESET) != 0)
        setStatusBarTextEx(u"The configuration has been reset.", ST_NOTICE);
    else
        setStatusBarTextEx(u"The configuration reset has been canceled.", ST_NOTICE);
}

void TQVLMWForm::OptionsHTMLConfigExportProgramsClick()
{
    if (!isShuttingDown()) configCommand(this, QVE_CONFIG_EXPORT_PROGRAMS);
}

void TQVLMWForm::OptionsHTMLConfigImportProgramsClick()
{
    if (!isShuttingDown()) configCommand(this, QVE_CONFIG_IMPORT_PROGRAMS);
}

void TQVLMWForm::OptionsHTMLConfigurationEditorPopup()
{
    if (isShuttingDown() || !ifc()) return;
    const bool advanced = ifc()->Flags2V45 & interfaceclass::Flags2V45Bits::ADVANCED_CONFIG;
    setMenuChecked("OptionsConfigurationShowAdvanced", advanced);
    for (const char *name : {"OptionsHTMLConfigExportPrograms", "OptionsHTMLConfigImportPrograms"})
        if (QAction *a = action(name)) a->setVisible(advanced);
}

void TQVLMWForm::OptionsConfigurationShowAdvancedClick()
{
    if (isShuttingDown() || !ifc()) return;
    const bool wasOn = ifc()->Flags2V45 & interfaceclass::Flags2V45Bits::ADVANCED_CONFIG;
    ifc()->Flags2V45 ^= interfaceclass::Flags2V45Bits::ADVANCED_CONFIG;
    setMenuChecked("OptionsConfigurationShowAdvanced", !wasOn);
    if (!wasOn) setStatusBarTextEx(u"Advanced options enabled.", ST_NOTICE);
}

// ---------------------------------------------------------------------------
// Logging

void TQVLMWForm::OptionsLoggingPopup()
{
    if (!isShuttingDown()) setMenuChecked("OptionsLoggingEnable", engineFlag(QVE_CFG_FLAGS_1006, QVE_CFG1006_LOGGING));
}

void TQVLMWForm::OptionsLoggingEnableClick()
{
    if (isShuttingDown() || !engineReady()) return;
    const bool on = !engineFlag(QVE_CFG_FLAGS_1006, QVE_CFG1006_LOGGING);
    setEngineFlag(QVE_CFG_FLAGS_1006, QVE_CFG1006_LOGGING, on);
    setMenuChecked("OptionsLoggingEnable", on);
    updateCheckedMenuItems();
}

void TQVLMWForm::OptionsLoggingViewClick()
{
    if (isShuttingDown() || !firstStageDone()) return;
    if (ifc())
        showTipOnForm(nullptr,
                      u"To enable or disable logging, go to the 'Logging' page in the Validator Engine Options. If "
                      u"logging has never been enabled, then the log file will not contain any logging "
                      u"information.\n\nLogging can be used to keep a record of validation activity in a text-based "
                      u"log file. The log file can include the number of errors and warnings generated for each "
                      u"document validated as well as the time and date of each validation (and more).",
                      &ifc()->TipFlags, interfaceclass::TipFlagsBits::LOGGING, 0);
    const StrStore log = engineText(QVE_CFG_LOG_FILE);
    if (CheckLogFilename(log.c_str())) addNewFileTab(log);
}

void TQVLMWForm::OptionsLoggingDeleteClick()
{
    if (isShuttingDown()) return;
    const StrStore log = engineText(QVE_CFG_LOG_FILE);
    if (!CheckLogFilename(log.c_str())) return;
    if (KyTaskDialogMBW(this, u"Are you sure you want to delete the log file?", u"Quorvale: Delete Log File?",
                        MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND, u"Delete log file?", nullptr) != IDYES)
        return;
    if (!isShuttingDown()) {
        // Paths are case-sensitive here: only the log file itself is closed.
        fileinfoclass *open = nullptr;
        for (uint64_t i = 0; i < prg->vol.openDocuments.size() && !open; ++i) {
            fileinfoclass *doc = prg->vol.openDocuments.at(i);
            if (doc && doc->getRawFileName().isNotEmpty() && toQString(doc->getRawFileName()) == toQString(log))
                open = doc;
        }
        if (open) {
            if (KyTaskDialogMBW(this,
                                u"The log file is currently open in the editor. Deleting the log file will close it.",
                                u"Quorvale: Log File Will Close", MB_OKCANCEL | MB_ICONQUESTION | MB_SETFOREGROUND,
                                u"The log file will close when deleted.", nullptr) == IDCANCEL)
                return;
            QTabBar *tabs = getCurrentTabControl();
            if (closeFileTab(tabs, open,
                             KyDocumentsController::CLOSE_OFFER_CANCEL | KyDocumentsController::CLOSE_DISCARD) !=
                KyDocumentsController::CLOSED)
                return;
        }
    }
    if (!QFile::remove(toQString(log)))
        displayMessage(u"An error occurred while attempting to delete the log file. The log file could not be deleted.",
                       u"Quorvale: Error Deleting Log File", DM_ERROR, u"Can't delete log file.");
}

// ---------------------------------------------------------------------------
// Tidy profiles

void TQVLMWForm::ToolsTidyProfilesSubmenuPopup()
{
    if (isShuttingDown()) return;
    if (!tidyProfilesMenu) tidyProfilesMenu = std::make_unique<StringArrayStore>();
    StringArrayStore &list = *tidyProfilesMenu;
    bool same = true;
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
        list.addStringEx2(StrStore(name), StringArrayStore::ADD_AT_END | StringArrayStore::ADD_NO_CUT);
    }
    auto *submenu = findChild<QMenu *>(QStringLiteral("ToolsTidyProfilesSubmenu"));
    QAction *before = action("TidyToolbarSeparator");
    for (QAction *a : TidyBtnMenu->actions()) {
        if (a->toolTip().startsWith(QLatin1String("Profile hint: ")) || a->data().toInt() == kTidyProfileMarker) {
            TidyBtnMenu->removeAction(a);
            a->deleteLater();
        }
    }
    if (submenu) submenu->clear();
    auto makeItem = [this](const QString &caption, const QString &hint, int tag, QMenu *menu) {
        auto *a = new QAction(QString(caption).replace(QLatin1Char('&'), QStringLiteral("&&")), menu);
        a->setToolTip(hint);
        a->setStatusTip(hint);
        a->setData(tag);
        a->setCheckable(true);
        a->setProperty("profileName", caption);
        connect(a, &QAction::triggered, this, [this, a] { TidyProfileClick(a); });
        return a;
    };
    for (uint64_t n = 0; n < list.size(); ++n) {
        const QString name = toQString(*list.at(n));
        const char16_t *hintText = engineProfile(QVE_CFG_TIDY_PROFILE_HINT, int64_t(n));
        const QString hint = QStringLiteral("Profile hint: ") +
                             (hintText && *hintText ? QString::fromUtf16(hintText) : QStringLiteral("(not available)"));
        if (submenu) submenu->addAction(makeItem(name, hint, int(n), submenu));
        TidyBtnMenu->insertAction(before, makeItem(name, hint, int(n), TidyBtnMenu));
    }
    auto makeReload = [this](QMenu *menu, int tag) {
        auto *a = new QAction(QStringLiteral("Reload Profiles"), menu);
        a->setObjectName(QStringLiteral("TidyReloadProfiles"));
        a->setToolTip(QStringLiteral("Reload the Pretty Print/Fix HTML Tool profiles."));
        a->setStatusTip(a->toolTip());
        if (QAction *reload = action("FileReload")) a->setIcon(reload->icon());
        a->setData(tag);
        connect(a, &QAction::triggered, this, &F::TidyReloadProfilesClick);
        return a;
    };
    if (submenu) {
        submenu->addSeparator();
        submenu->addAction(makeReload(submenu, 0));
    }
    auto *markerSep = new QAction(TidyBtnMenu);
    markerSep->setSeparator(true);
    markerSep->setData(kTidyProfileMarker);
    TidyBtnMenu->insertAction(before, markerSep);
    TidyBtnMenu->insertAction(before, makeReload(TidyBtnMenu, kTidyProfileMarker));
    ToolsTidyProfilesUpdateCurrentProfile();
}

void TQVLMWForm::ToolsTidyProfilesUpdateCurrentProfile()
{
    const StrStore current = engineText(QVE_CFG_TIDY_PROFILE);
    const QString name = toQString(current);
    QList<QAction *> items = TidyBtnMenu->actions();
    if (auto *submenu = findChild<QMenu *>(QStringLiteral("ToolsTidyProfilesSubmenu"))) items += submenu->actions();
    for (QAction *a : items)
        if (a->isCheckable()) a->setChecked(a->property("profileName").toString() == name);
}

void TQVLMWForm::TidyProfileClick(QAction *item)
{
    if (!item || isShuttingDown() || !engineReady() || !tidyProfilesMenu) return;
    const int n = item->data().toInt();
    const StringArrayStoreObject *name = n >= 0 ? tidyProfilesMenu->at(uint64_t(n)) : nullptr;
    if (name) KyEngine::PMQSetStringW(prg->cfghandle(), QVE_CFG_TIDY_PROFILE, name->c_str());
    ToolsTidyProfilesUpdateCurrentProfile();
}

void TQVLMWForm::TidyReloadProfilesClick()
{
    if (isShuttingDown()) return;
    configCommand(this, QVE_CONFIG_RELOAD_TIDY_PROFILES);
    if (tidyProfilesMenu) tidyProfilesMenu->clear();
}

// ---------------------------------------------------------------------------
// Tools menu

void TQVLMWForm::Tools1Popup()
{
    if (!prg || isShuttingDown() || !m_activeEditView) return;
    if (!(mwFlags & MW_TOOLS_MENU_READY)) {
        mwFlags |= MW_TOOLS_MENU_READY;
        getUltraEditPath();
        const bool editor = ultraEditPath->length() > 0;
        for (const char *name : {"EditWithUltraEdit", "ToolsUltraEditSep"})
            if (QAction *a = action(name)) a->setVisible(editor);
    }
    KyEditDocument *doc = m_activeEditView->editDocument();
    const bool hasText = doc && !KyEdit::isEmpty(m_activeEditView);
    const bool writable = doc && !doc->isReadOnly();
    auto enable = [this](const char *name, bool on) {
        // Commands not built yet stay disabled whatever the document.
        if (QAction *a = action(name)) a->setEnabled(on && hasHandler(name));
    };
    enable("ToolsSpellCheck", hasText && writable);
    enable("EditWithUltraEdit", hasText);
    for (const char *name : {"ToolsTidy", "ToolsTidyNoDialog", "ToolsLowercase", "ToolsUppercase", "ToolsStrip",
                             "ToolsTemplate", "ToolsQuote"})
        enable(name, hasText && writable);
}

void TQVLMWForm::ToolsTidyClick()
{
    if (!prg || isShuttingDown() || !prg->vol.firstIdle.load()) return;
    QObject *from = sender();
    const bool noDialog = from && (from == action("ToolsTidyNoDialog") || from == action("TidyNoDialogBtn"));
    runTool(this, noDialog ? QVE_TOOL_TIDY2 : QVE_TOOL_TIDY, KyJobRunner::TOOL_INTO_DOCUMENT);
    updateCaption(nullptr, nullptr);
}

void TQVLMWForm::ToolsQuoteClick()
{
    if (!prg || isShuttingDown()) return;
    runTool(this, QVE_TOOL_QUOTE, KyJobRunner::TOOL_INTO_DOCUMENT);
    updateCaption(nullptr, nullptr);
}
