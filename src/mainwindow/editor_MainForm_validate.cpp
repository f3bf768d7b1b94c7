// The validation commands of the main window: validating the current
// document, a given one and every open document (the runs, their queue and
// Validate All are KyValidationController's; this file is its host), the
// validation modes and fixed items of the Validate button and the
// default-mode submenus, revalidating the last validated file, the quick
// text tools, converting a chosen file, and the outside style-sheet checker
// (never found here: it says so).
#include <QAction>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/dialogs/KyMessageService.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/engine/KyJobRunner.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "base/strings/KyException.h"
#include "documents/KyDocuments.h"
#include "mainwindow/editor_MainForm.h"
#include "mainwindow/editor_MainForm_hosts.h"
#include "mainwindow/editor_MainForm_menus.h"

namespace {

// selectTab option that handles a file changed on disk.
constexpr unsigned SEL_CHECK_FILE_CHANGE = 0x40000;
// The engine is told that Validate All has finished.
constexpr int64_t kValidateAllDone = 1;
// Engine mode flags (4006): "link check only" offered.
constexpr int64_t MODE_FLAG_LINKS_ONLY = 0x1;

// Null while the program state or its interface settings are absent, so both users below test the
// result.
interfaceclass *ifc() { return prg ? prg->iface : nullptr; }

// False until firstIdle has been set, and the commands that ask it then do nothing and show no
// message. True also means that prg is not null, which ToolsConvertClick relies on.
bool ready() { return prg && prg->vol.firstIdle.load(); }

// Gives -1 when there is no program state; the engine calls below pass that value on as it is.
int64_t config() { return prg ? prg->cfghandle() : -1; }

} // namespace

// Call this once, after the actions and the main toolbar exist. It builds the menu through
// updateView2_32_Aux, which throws if it is run a second time.
void TQVLMWForm::initValidateCommands()
{
    // The Validate button opens its mode menu beside its own click.
    m_validateMenu = new QMenu(this);
    m_validateMenu->setObjectName(QStringLiteral("ValidateBigBtnMenu"));
    // The menu has to exist by now, since this call adds the fixed items to it.
    updateView2_32_Aux();
    // The validation modes are filled in each time the menu is about to open, so they follow the
    // document that is active then.
    connect(m_validateMenu, &QMenu::aboutToShow, this, &TQVLMWForm::ValidateBigBtnPopup);
    if (QAction *button = action("ValidateBigBtn")) {
        button->setMenu(m_validateMenu);
        // A button that is not on this toolbar still gets the menu, but its popup mode is left
        // alone.
        if (auto *tool = qobject_cast<QToolButton *>(MainToolbarSPX->widgetForAction(button)))
            tool->setPopupMode(QToolButton::MenuButtonPopup);
    }
    // Looked up by object name, so renaming that submenu would leave it without its modes, and no
    // error would be shown.
    if (auto *options = findChild<QMenu *>(QStringLiteral("SetDefaultValidationMode")))
        connect(options, &QMenu::aboutToShow, this,
                [this, options] { controllers().validation().OnValidationModePopup(options); });
    // The tick comes from the saved flag and is off when the interface settings are missing.
    if (QAction *summary = action("ValidateDisplayResultsMessage"))
        summary->setChecked(ifc() && (ifc()->Flags4 & interfaceclass::Flags4Bits::VALIDATE_ALL_SUMMARY));
}

// ---------------------------------------------------------------------------
// running: the controller's, over this host

class KyWindowHosts::WindowValidationHost : public HostBase<KyValidationHost> {
public:
    using HostBase::HostBase;
    bool selectCurrentTab() override { return selectCurrentTabOfWindow(); }
    fileinfoclass *activeDocument() override { return w.getActiveFileInfoClassPtr(); }
    std::vector<fileinfoclass *> openDocuments() override
    {
        // Copies the pointers, so a caller's loop is not upset when the open list changes. The
        // documents are not owned by the copy, and a pointer is of no use once its document has
        // been closed.
        std::vector<fileinfoclass *> out;
        if (!prg) return out;
        const fileinfoclass::List &list = prg->vol.openDocuments;
        for (uint64_t k = 0; k < list.size(); ++k)
            out.push_back(list.at(k));
        return out;
    }
    void selectDocument(fileinfoclass *doc, bool checkFileChange) override
    {
        // The null bar means the current one. selectTabEx shifts 0x40000 right by 17, which makes
        // it bit 0x2 of the file check; without the flag the document is selected with no options.
        w.selectTabEx(nullptr, doc, checkFileChange ? SEL_CHECK_FILE_CHANGE : 0, nullptr);
    }
    void repaint() override { w.update(); }
    void openDocumentDialog(QObject *sender) override
    {
        w.controllers().documents().openWithDialog(sender == w.action("FileOpenWithEncoding"), nullptr, nullptr, -1, 0);
    }
    int startValidation(fileinfoclass *doc, int mode, unsigned jobFlags, QObject *context,
                        std::function<void(int)> done) override
    {
        // The callback is moved on, so done is empty after this call.
        return KyBackgroundValidation::start(doc, mode, jobFlags, context, std::move(done));
    }
    bool validationRunning() override { return KyBackgroundValidation::running(); }
    bool reloadingMany() override
    {
        constexpr uint64_t kManyDocuments = 20;
        // The limit itself does not count as many: 20 open documents answer false, 21 answer true,
        // and only while a reload of all documents is active.
        return w.controllers().documents().reloadAllActive() && prg && prg->vol.openDocuments.size() > kManyDocuments;
    }
    const fileinfoclass *validationDocument() override { return KyBackgroundValidation::document(); }
    int64_t resultCount(fileinfoclass *doc, int code) override { return KyDocuments::getInteger(*doc, code); }
    void showResultsWindow() override { w.controllers().view().ViewWindowsResultsClick(); }
    void updateResults(fileinfoclass *doc, unsigned flags, unsigned jumpFlags) override
    {
        w.updateResults(doc, flags, jumpFlags);
    }
    Page resultsPage() override
    {
        // Told apart by widget, not by page number, so the pages can be reordered freely. A page
        // not named here counts as Other, and a new one needs its own line.
        const QWidget *page = w.ResultsPageControl->currentWidget();
        if (page == w.MessagesSheet) return Page::Messages;
        if (page == w.StylesSheet) return Page::Styles;
        if (page == w.AccessibilitySheet) return Page::Accessibility;
        if (page == w.GroupedSheet) return Page::Grouped;
        return Page::Other;
    }
    void showMessagesPage() override { w.ResultsPageControl->setCurrentWidget(w.MessagesSheet); }
    void updateStatusLine() override { w.updateStatusBarText(); }
    void updateDocumentTab(fileinfoclass *doc) override { w.updateDocumentTabs(doc, 0); }
    void tellEngineValidateAllDone() override
    {
        // Without a bound engine there is nobody to tell, and the call is skipped.
        if (KyEngine::isBound()) KyEngine::PMQSetInteger3(QVE_ENGINE_16006, kValidateAllDone);
    }
    bool showSummary(const QString &text) override
    {
        KyMessageDescription box;
        box.caption = QStringLiteral("Quorvale: Validate All Results");
        box.instruction = QStringLiteral("The 'validate all' results are...");
        box.icon = KyMessageDescription::Icon::Information;
        box.text = text;
        box.verifyText = QStringLiteral("Show these results");
        box.verifyChecked = true;
        box.topmost = true;
        box.buttons = {{IDOK, QStringLiteral("OK")}};
        // The box has only an OK button, so what is returned is the tick: true as long as the user
        // left "Show these results" ticked.
        return KyMessageService::show(box, &w).verifyChecked;
    }
    void startLinkCheck() override
    {
        w.controllers().links().LinksPlayBtnClickAux(KyLinksController::CHECK_USER |
                                                     KyLinksController::CHECK_TAB_FIRST);
    }
    bool engineReady() override { return KyEngine::isBound(); }
    int engineModeCount() override { return int(KyEngine::PMQGetIntegerEZ(config(), QVE_CFG_MODE_COUNT)); }
    QString engineModeName(int mode) override
    {
        const char16_t *name = KyEngine::PMQGetString2W(config(), QVE_CFG_MODE_NAME, mode);
        // A mode without a name gives an empty string. fromUtf16 copies the characters, so the
        // result does not depend on the engine's buffer.
        return name ? QString::fromUtf16(name) : QString();
    }
    bool jsLintModeListed() override
    {
        return KyEngine::PMQGetFlag(config(), QVE_CFG_FLAGS_1032, QVE_CFG1032_EMBEDDED_JS) != 0;
    }
    bool linkCheckOnlyOffered() override
    {
        // Only bit 0x1 of the mode flags is looked at; the other bits have no effect here.
        return KyEngine::PMQGetIntegerEZ(config(), QVE_CFG_MODE_FLAGS) & MODE_FLAG_LINKS_ONLY;
    }
};

KyValidationController &KyWindowControllers::validation()
{
    return m_validation.make<KyWindowHosts::WindowValidationHost>(m_window);
}

void TQVLMWForm::ToolsValidateClick()
{
    // sender() is read here, inside the slot, because it is meaningful only while a signal is
    // being handled.
    if (ready()) controllers().validation().ValidateIt(sender(), nullptr, -1, KyValidationController::VAL_CURRENT);
}

void TQVLMWForm::ToolsValidateAllClick()
{
    if (ready()) controllers().validation().ToolsValidateAllClickWork(sender(), 0);
}

void TQVLMWForm::RevalidateLastDocument1Click()
{
    if (ready()) KyRevalidateLastDocument(sender());
}

// ---------------------------------------------------------------------------
// modes

void TQVLMWForm::ValidateBigBtnPopup() { updateView_ValidationModePopup(); }

void TQVLMWForm::updateView_ValidationModePopup()
{
    const fileinfoclass *doc = getActiveFileInfoClassPtr();
    // The document's own job subtype is passed along to the menu filling, or -1 when no document
    // is active.
    controllers().validation().fillModeItems(m_validateMenu, doc ? doc->get_jobsubtype() : -1);
}

void TQVLMWForm::updateView2_32_Aux()
{
    // A second run would add every fixed item twice, so it throws. The flag is set before the
    // first item is added, which means a run that broke off halfway cannot be repeated either.
    if (mwFlags & MW_VALIDATE_ITEMS) throw Exception(u"items already added");
    mwFlags |= MW_VALIDATE_ITEMS;
    // Added first, so all the fixed items come after it, and named so that it can be found again.
    m_validateMenu->addSeparator()->setObjectName(QStringLiteral("ValidateBigBtnSep"));
    // The keys are shown beside the captions; the Tools menu's items own them.
    auto add = [this](const char *name, const QString &caption, const char *keys, const QString &hint,
                      KyCommandFn handler) {
        // Qt shows the part after a tab character in the shortcut column without registering a
        // shortcut. "Validate &Current Document" with "F6" thus displays the key but does not
        // claim it a second time, which would make the key ambiguous.
        auto *a = new QAction(keys ? caption + QLatin1Char('\t') + QLatin1String(keys) : caption, m_validateMenu);
        a->setObjectName(QLatin1String(name));
        a->setStatusTip(hint);
        // The handler is a plain function that takes the window, so this one lambda serves items
        // of the window and of its batch controller alike.
        connect(a, &QAction::triggered, this, [this, handler] { handler(*this); });
        m_validateMenu->addAction(a);
        return a;
    };
    // The one item whose pointer is kept; the others are reachable by object name.
    validateCurrentItem = add("validateCurrentItem", QStringLiteral("Validate &Current Document"), "F6",
                              QStringLiteral("Validate (check syntax) current document. (F6)"),
                              on<&TQVLMWForm::ToolsValidateClick>);
    add("validateAllItem", QStringLiteral("Validate &All Open Documents"), "Alt+F6",
        QStringLiteral("Validate (check syntax) all open documents."), on<&TQVLMWForm::ToolsValidateAllClick>);
    add("validateWithBatchWizardItem", QStringLiteral("Validate with Batch &Wizard"), "Shift+F2",
        QStringLiteral("Validate (check syntax) the current document using the Vidar Ozidov. (Shift+F2)"),
        on<&KyBatchController::ToolsValidateWithBatchWizardClick>);
    add("validateAllWithBatchWizardItem", QStringLiteral("Validate All with Batch Wi&zard"), "Alt+F2",
        QStringLiteral("Validate (check syntax) all open documents using the Vidar Ozidov."),
        on<&KyBatchController::ToolsValidateAllWithBatchWizardClick>);
    // Decided once, when the menu is built. A path that turns up later adds no item until the
    // window is created again.
    if (controllers().validation().getTopStylePath().isNotEmpty()) {
        m_validateMenu->addSeparator();
        add("validateTopStyleItem", QStringLiteral("Validate Style Sheet with TopStyle"), nullptr,
            QStringLiteral("Validate the current style sheet with TopStyle (TopStyle must be installed)."),
            on<&TQVLMWForm::ValidateStyleSheetwithTopStyle1Click>);
    }
    m_validateMenu->addSeparator();
    QMenu *defaults = m_validateMenu->addMenu(QStringLiteral("Set Default &Validation Mode"));
    defaults->setObjectName(QStringLiteral("ValidateBigBtnDefaultMode"));
    defaults->menuAction()->setStatusTip(QStringLiteral("Set the default validation mode."));
    // This submenu is filled by the same controller call as SetDefaultValidationMode. The lambda
    // can hold the bare pointer because the signal comes from that very menu.
    connect(defaults, &QMenu::aboutToShow, this,
            [this, defaults] { controllers().validation().OnValidationModePopup(defaults); });
}

// ---------------------------------------------------------------------------
// the outside style-sheet checker

void TQVLMWForm::ValidateStyleSheetwithTopStyle1Click()
{
    if (!ready()) return;
    if (controllers().validation().getTopStylePath().isEmpty()) {
        KyTDInfo info;
        // The footer contains an anchor, so it is given OPTION_LINKS; the update question's footer
        // is plain text and passes 0.
        info.setFooterInfo(u"TopStyle is available from its maker's web site, <a "
                           u"href=\"https://www.topstyle4.com/\">https://www.topstyle4.com/</a>.",
                           KyTDInfo::OPTION_LINKS);
        displayMessage(u"This feature requires TopStyle Pro 2.0 or greater. A compatible version of TopStyle was not "
                       u"found on this system.",
                       u"Quorvale: TopStyle Not Found", DM_INFO, u"Can't find a compatible version of TopStyle.",
                       &info);
    }
}

// ---------------------------------------------------------------------------
// quick tools

void TQVLMWForm::runQuickTool(int tool)
{
    // The one readiness test for the four text tools below, which differ only in the tool number
    // they pass.
    if (!ready()) return;
    runTool(this, tool, KyJobRunner::TOOL_INTO_DOCUMENT);
    updateCaption(nullptr, nullptr);
}

void TQVLMWForm::ToolsLowercaseClick() { runQuickTool(QVE_TOOL_LOWERCASE); }

void TQVLMWForm::ToolsUppercaseClick() { runQuickTool(QVE_TOOL_UPPERCASE); }

void TQVLMWForm::ToolsStripClick() { runQuickTool(QVE_TOOL_STRIP); }

void TQVLMWForm::ToolsTemplateClick() { runQuickTool(QVE_TOOL_TEMPLATE); }

void TQVLMWForm::ToolsConvertClick()
{
    if (!ready()) return;
    // May be null even when ready() is true, so its settings are guarded. The dialog then opens
    // without a folder or filter.
    interfaceclass *i = ifc();
    KyFileDialogRequest request;
    request.title = QStringLiteral("Select File to Convert");
    if (i) {
        request.folder = QString::fromUtf16(i->LastOpenFileFolder.c_str());
        request.filter = i->qtFilterText();
        request.filterIndex = i->ConvertFilterIndex;
    }
    if (prg->config) request.defaultSuffix = QString::fromUtf16(prg->config->DefaultFileExtension.c_str());
    const KyFileDialogAnswer answer = runFileDialog(request);
    // Leaves before anything is stored, so a cancelled dialog keeps the former path and filter
    // choice.
    if (!answer.accepted || answer.files.isEmpty()) return;
    // runTool receives no file name, so the path has to be in place before the call. Only the
    // first chosen file is taken.
    prg->vol.validationPath = StrStore(answer.files.first().toStdU16String().c_str());
    // Kept apart from the folder, which is only read here: the next conversion offers the same
    // filter, while the last open folder stays unchanged.
    if (i) i->ConvertFilterIndex = answer.filterIndex;
    runTool(this, QVE_TOOL_CONVERT, KyJobRunner::FILE_MODE);
}
