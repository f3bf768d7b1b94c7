// The view follows the interface flag words: updateView applies the editor
// settings and lays out toolbars, panels, full screen, the results window and
// the split view; updateView2 refreshes single pieces chosen by a bit set; the
// toggles (KyViewController) change one bit and ask for the refresh.  Toolbar and panel
// positions are the two nested main windows' and the window's own saveState,
// kept as binary values under the interface key.
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeView>

#include <cstdio>

#include "app/controls/KyControlSetup.h"
#include "app/edit/KyEditSetup.h"
#include "app/edit/KyEditView.h"
#include "app/edit/KyWordWrap.h"
#include "app/editor_neighbours.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "app/settings/KyFormPlacement.h"
#include "documents/KyDocuments.h"
#include "mainwindow/KyDocumentTabBar.h"
#include "mainwindow/editor_MainForm.h"
#include "mainwindow/editor_MainForm_hosts.h"
#include "platform/KyRegistry.h"
#include "results/KyResultsWindow.h"

namespace {

using B40 = interfaceclass::Flags40Bits;
using B2 = interfaceclass::Flags2V45Bits;
using B3 = interfaceclass::Flags3Bits;
using B4 = interfaceclass::Flags4Bits;
using B5 = interfaceclass::Flags5Bits;
using O40 = prgconfigclass::Flags40Bits;

constexpr const char16_t *kInterfaceKey = u"Software\\Trinavel\\Pelmorin v4\\Editor\\Interface";
// The layouts saved at exit: the window's toolbars, the editors' panels and
// toolbar, the results window's docks.
constexpr const char16_t *kWindowLayoutValue = u"MainWindowLayout";
constexpr const char16_t *kEditorsLayoutValue = u"EditorsLayout";
constexpr const char16_t *kResultsLayoutValue = u"ResultsLayout";
// Bumped when the layout of the nested windows changes shape.
constexpr int kLayoutVersion = 1;
// The results window at most takes this share of the editors-and-results area.
constexpr double kResultsMaxShare = 0.85;
// In unscaled units, like HorzSplit1Position. The minimum is applied before the share cap, so the
// cap wins in a small area: with an area of 160 the panel gets 136, not 150.
constexpr int kResultsMinHeight = 150;

// Null while prg or its interface settings do not exist, so callers test the result before reading
// a flag word.
interfaceclass *ifc() { return prg ? prg->iface : nullptr; }

// True when word and mask share at least one bit; with a mask of several bits it does not test
// that they are all set.
bool has(uint32_t word, uint32_t bit) { return (word & bit) != 0; }
// The splitter handler asks this so that pane movements before the first idle, while the window is
// still being laid out, do not overwrite the stored split position.
bool ready() { return prg && prg->vol.firstIdle.load(); }

// One results tab and the setting bit that shows it.
struct ResultsTabBit {
    // Members of the window and of the settings are held as member pointers, so one static table
    // serves the loop in updateResultsWindowVisibleTabs, which binds them with this->* and i->*.
    QWidget *TQVLMWForm::*sheet;
    uint32_t interfaceclass::*word;
    uint32_t bit;
};
// MessagesSheet has no row here: no setting hides it through this table, and that is why it can
// serve as the page to fall back on.
const ResultsTabBit kResultsTabs[] = {
    {&TQVLMWForm::WarningsSheet, &interfaceclass::Flags5, B5::TAB_WARNINGS},
    {&TQVLMWForm::LineSheet, &interfaceclass::Flags4, B4::TAB_LINE},
    {&TQVLMWForm::GroupedSheet, &interfaceclass::Flags3, B3::TAB_GROUPED},
    {&TQVLMWForm::AccessibilitySheet, &interfaceclass::Flags3, B3::TAB_ACCESS},
    {&TQVLMWForm::StylesSheet, &interfaceclass::Flags3, B3::TAB_CSS},
    {&TQVLMWForm::LinksSheet, &interfaceclass::Flags3, B3::TAB_LINKS},
    {&TQVLMWForm::StructureSheet, &interfaceclass::Flags3, B3::TAB_STRUCTURE},
    {&TQVLMWForm::ScratchSheet, &interfaceclass::Flags3, B3::TAB_SCRATCH},
};

// The Links page columns: index, setting word and bit, default width at 96 DPI.
struct LinkColumn {
    // Index in the model of the links list. The table has no row for index 3, so setLinkColumns
    // leaves that column as it is.
    int column;
    uint32_t interfaceclass::*word;
    uint32_t bit;
    int defaultWidth;
};
const LinkColumn kLinkColumns[] = {
    {0, &interfaceclass::Flags4, B4::LINKS_ORDER_COLUMN, 50},
    {1, &interfaceclass::Flags4, B4::LINKS_LINK_COLUMN, 150},
    {2, &interfaceclass::Flags4, B4::LINKS_ABSOLUTE_COLUMN, 200},
    {4, &interfaceclass::Flags4, B4::LINKS_TYPE_COLUMN, 100},
    {5, &interfaceclass::Flags4, B4::LINKS_BYTES_COLUMN, 60},
    {6, &interfaceclass::Flags3, B3::LINKS_CONTENT_TYPE_COLUMN, 150},
    {7, &interfaceclass::Flags4, B4::LINKS_COMMENT_COLUMN, 600},
};

// Check marks of the items and buttons that mirror one bit.
struct CheckBit {
    // The name given to setMenuChecked. A button and a menu item that mirror the same bit need a
    // row each, otherwise one of them would keep a stale mark.
    const char *name;
    uint32_t interfaceclass::*word;
    uint32_t bit;
};
// Rows are set in order and from the stored bits alone. Marks that depend on something else, such
// as a wrap held off by size or the count of toolbars, are worked out after the table in
// updateCheckedMenuItems.
const CheckBit kCheckBits[] = {
    {"ViewSplitViewBtn", &interfaceclass::Flags40, B40::SPLIT_VIEW},
    {"ViewSplitView", &interfaceclass::Flags40, B40::SPLIT_VIEW},
    {"ViewHorzSplitBtn", &interfaceclass::Flags40, B40::HORIZONTAL_SPLIT},
    {"ViewHorzSplit", &interfaceclass::Flags40, B40::HORIZONTAL_SPLIT},
    {"ViewGutterBtn", &interfaceclass::Flags40, B40::GUTTER},
    {"ViewGutter", &interfaceclass::Flags40, B40::GUTTER},
    {"ViewLineNumbersBtn", &interfaceclass::Flags40, B40::LINE_NUMBERS},
    {"ViewLineNumbers", &interfaceclass::Flags40, B40::LINE_NUMBERS},
    {"ViewFullScreenBtn", &interfaceclass::Flags40, B40::FULL_SCREEN},
    {"ViewFullScreen", &interfaceclass::Flags40, B40::FULL_SCREEN},
    {"OptionsWordWrapBtn", &interfaceclass::Flags40, B40::WORD_WRAP},
    {"ViewWordWrap", &interfaceclass::Flags40, B40::WORD_WRAP},
    {"ViewWordWrapAtMargin", &interfaceclass::Flags40, B40::WRAP_AT_MARGIN},
    {"ViewSymbolsBtn", &interfaceclass::Flags2V45, B2::SPECIAL_SYMBOLS},
    {"ViewSpecialSymbols", &interfaceclass::Flags2V45, B2::SPECIAL_SYMBOLS},
    {"ViewBookmarkGutter", &interfaceclass::Flags4, B4::BOOKMARK_GUTTER},
    {"ViewFoldBar", &interfaceclass::Flags4, B4::FOLD_BAR},
    {"ViewMultiLineTabs", &interfaceclass::Flags5, B5::MULTI_LINE_TABS},
    {"ViewRightMargin", &interfaceclass::Flags40, B40::RIGHT_MARGIN},
    {"ViewEditorMainTabs", &interfaceclass::Flags4, B4::TOP_TABS},
    {"ViewWrapBookmark", &interfaceclass::Flags3, B3::WRAP_MARKS},
    {"ViewHorzRuler", &interfaceclass::Flags3, B3::HORZ_RULER},
    {"ViewVertRuler", &interfaceclass::Flags3, B3::VERT_RULER},
    {"ViewToolbarsEditor", &interfaceclass::Flags2V45, B2::EDITOR_TOOLBAR},
    {"ViewToolbarsFile", &interfaceclass::Flags3, B3::FILE_TOOLBAR},
    {"ViewToolbarsMain", &interfaceclass::Flags40, B40::MAIN_TOOLBAR},
    {"ViewToolbarsLockToolbars", &interfaceclass::Flags4, B4::LOCK_TOOLBARS},
    {"ViewMessage", &interfaceclass::Flags3, B3::MESSAGE_WINDOW},
    {"ViewResults", &interfaceclass::Flags40, B40::RESULTS_WINDOW},
    {"ViewStructure", &interfaceclass::Flags3, B3::STRUCTURE_WINDOW},
    {"ViewOpenDocuments", &interfaceclass::Flags3, B3::OPEN_DOCUMENTS_WINDOW},
    {"ViewShell1", &interfaceclass::Flags4, B4::SHELL1_WINDOW},
    {"ViewShell2", &interfaceclass::Flags4, B4::SHELL2_WINDOW},
    {"ViewMenusDragAndDrop", &interfaceclass::Flags4, B4::DRAG_DROP_MENU},
    {"ViewMenusTag", &interfaceclass::Flags4, B4::TAGS_MENU},
    {"ViewMenusDynamicHelp", &interfaceclass::Flags5, B5::DYNAMIC_HELP},
    {"ViewOtherWBControls", &interfaceclass::Flags5, B5::WB_CONTROLS},
    {"ViewLinkInfoPanel", &interfaceclass::Flags2V45, B2::LINK_INFO_PANEL},
    {"ViewStatusBar", &interfaceclass::Flags40, B40::STATUS_BAR},
    {"DragDropViewDragDropWindow", &interfaceclass::Flags40, B40::DRAG_DROP_WINDOW_SHOWN},
    {"ViewResultsPagesWarnings", &interfaceclass::Flags5, B5::TAB_WARNINGS},
    {"ViewResultsPagesLine", &interfaceclass::Flags4, B4::TAB_LINE},
    {"ViewResultsPagesGrouped", &interfaceclass::Flags3, B3::TAB_GROUPED},
    {"ViewResultsPagesAccess", &interfaceclass::Flags3, B3::TAB_ACCESS},
    {"ViewResultsPagesCSS", &interfaceclass::Flags3, B3::TAB_CSS},
    {"ViewResultsPagesLinks", &interfaceclass::Flags3, B3::TAB_LINKS},
    {"ViewResultsPagesStructure", &interfaceclass::Flags3, B3::TAB_STRUCTURE},
    {"ViewResultsPagesScratch", &interfaceclass::Flags3, B3::TAB_SCRATCH},
};

} // namespace

// ---------------------------------------------------------------------------
// updateView

void TQVLMWForm::applyEditorSettings(KyEditView *view)
{
    // Does nothing without a view or settings. Everything is set from the flag words on each call,
    // both on and off, so it can be repeated after a change without knowing the former state.
    interfaceclass *i = ifc();
    if (!view || !i) return;
    const uint32_t f40 = i->Flags40;
    view->setEdgeMode(has(f40, B40::RIGHT_MARGIN) ? QsciScintilla::EdgeLine : QsciScintilla::EdgeNone);
    view->setBackspaceUnindents(has(f40, B40::BACKSPACE_UNINDENTS));
    view->setIndentationsUseTabs(has(f40, B40::USE_TABS));
    view->setAutoIndent(has(f40, B40::AUTO_INDENT));
    view->setCaretLineWanted(has(i->Flags4, B4::HIGHLIGHT_CARET_LINE));
    view->setKeepTrailingBlanks(has(i->Flags3, B3::KEEP_TRAILING_BLANKS));
    view->setRulers(has(i->Flags3, B3::HORZ_RULER), has(i->Flags3, B3::VERT_RULER));
    view->setWrapVisualFlags(
        has(i->Flags3, B3::WRAP_MARKS) ? QsciScintilla::WrapFlagByText : QsciScintilla::WrapFlagNone,
        has(i->Flags3, B3::WRAP_MARKS) ? QsciScintilla::WrapFlagInMargin : QsciScintilla::WrapFlagNone);
    // The caret may pass the line end unless it is bound to the characters.
    view->SendScintilla(QsciScintillaBase::SCI_SETVIRTUALSPACEOPTIONS,
                        has(f40, B40::CARET_IN_TEXT) ? 0 : QsciScintillaBase::SCVS_USERACCESSIBLE);
    // Must stay ahead of the gutter step below: whatever margin widths the options give, the zero
    // widths set afterwards win.
    KySetLMDEditOption(view, EDIT_OPTION_ALL);
    // The gutter switch shows or hides every margin at once.
    if (!has(f40, B40::GUTTER)) {
        // Scintilla numbers its default margins 0 to 4. Leaving one out would keep a strip of the
        // gutter on screen.
        for (int m = 0; m < 5; ++m)
            view->setMarginWidth(m, 0);
    }
    KySetWordWrap(view, has(f40, B40::WORD_WRAP));
    if (prg && prg->config) {
        // The column is set even when the edge line is switched off above, so turning the line on
        // later finds it in the right place.
        view->setEdgeColumn(prg->config->RightMargin);
        // Wrap at the margin: the text area ends at the margin column.
        if (has(f40, B40::WORD_WRAP) && has(f40, B40::WRAP_AT_MARGIN)) {
            // At least one column, so a stored margin of zero or less cannot give an empty or
            // negative text width.
            const int col = std::max(1, prg->config->RightMargin);
            const int width = view->fontMetrics().horizontalAdvance(QLatin1Char('x')) * col;
            // The right margin takes up what the text does not need. With column 80, characters 8
            // pixels wide and a viewport of 1000, the text gets 640 and the margin 360; with a
            // viewport of 600 the difference is negative and the margin becomes 0. The value holds
            // for the present viewport width and font, so it must be worked out again when either
            // changes.
            const int rightMargin = std::max(0, view->viewport()->width() - width);
            view->SendScintilla(QsciScintillaBase::SCI_SETMARGINRIGHT, 0, long(rightMargin));
        } else {
            // Clears the margin left by an earlier call with wrapping at the margin; without this
            // the text area would stay narrow after the option is switched off.
            view->SendScintilla(QsciScintillaBase::SCI_SETMARGINRIGHT, 0, 0L);
        }
    }
}

void TQVLMWForm::updateView(unsigned flags)
{
    // viewsEnabled doubles as the guard against re-entry: it is false during the layout below, so
    // a call that comes back here from a show, hide or window state change returns at once.
    if (isShuttingDown() || !viewsEnabled || !ifc()) return;
    interfaceclass &i = *ifc();
    // Editor view settings.
    applyEditorSettings(LMDEdit1);
    applyEditorSettings(LMDEdit2);
    // The short way for changes that concern the editors alone: the settings are applied and the
    // marks refreshed, but no toolbar, panel or window state is touched.
    if (flags & UV_EDITOR_ONLY) {
        updateCheckedMenuItems();
        return;
    }
    // A minimised window has no useful sizes to lay out against. The editors' settings have been
    // applied by now; the layout and the check marks are left alone.
    if (windowState() & Qt::WindowMinimized) return;
    // Painting is held back until the end so the steps do not show one by one. From here on there
    // must be no early return: it would leave the window unpainted, and past the next few lines
    // viewsEnabled false as well.
    setUpdatesEnabled(false);
    QTabBar *tabs = getCurrentTabControl();
    // A tab bar with tabs but no current one would give no document to the lookup below, so the
    // first tab is chosen.
    if (tabs && tabs->currentIndex() < 0 && tabs->count() > 0) tabs->setCurrentIndex(0);
    if (tabs && !(flags & UV_NO_DOCUMENT)) {
        if (fileinfoclass *doc = fileinfoclass::getFileInfoClassPtr(tabs, -1)) doc->update();
    }
    viewsEnabled = false;
    // Comes before the full screen switch: updateTRect ignores a full screen window, so this is
    // the last moment at which the normal placement can be recorded.
    if (!(flags & UV_NO_PLACEMENT)) updateTRect();

    MainToolbarSPX->setVisible(has(i.Flags40, B40::MAIN_TOOLBAR));
    FileToolbarSPX->setVisible(has(i.Flags3, B3::FILE_TOOLBAR));
    EditorToolbarSPX->setVisible(has(i.Flags2V45, B2::EDITOR_TOOLBAR));
    // The forced setting is written back into the ordinary bit, so that the panel and the
    // ViewMessage check mark, which both read that bit, agree.
    if (has(i.Flags3, B3::MESSAGE_WINDOW_ALWAYS)) i.Flags3 |= B3::MESSAGE_WINDOW;
    MessagePanelSPX->setVisible(has(i.Flags3, B3::MESSAGE_WINDOW));
    updateView_Window_DocumentStructure();
    Shell1DockablePanelSPX->setVisible(has(i.Flags4, B4::SHELL1_WINDOW));
    Shell2DockablePanelSPX->setVisible(has(i.Flags4, B4::SHELL2_WINDOW));
    updateView_Window_OpenDocuments();

    // The tabs over the editors, by the browser controls' availability.
    controllers().browser().updateView_WBEnabled(false);

    if (has(i.Flags40, B40::FULL_SCREEN)) {
        // Taken on entry alone, while fullScreenState is still 0; a later pass in full screen
        // would otherwise overwrite it. The full screen bit is masked out so that restoring it
        // really leaves full screen. A window that was maximised comes back maximised.
        if (fullScreenState == 0) stateBeforeFullScreen = windowState() & ~Qt::WindowFullScreen;
        HTMLStatusBar->hide();
        if (m_activeEditView) m_activeEditView->setFocus();
        // The state is marked before setWindowState, so code run by the window state change
        // already sees 1. Further passes in full screen skip this and do not set the window state
        // again.
        if (fullScreenState != 1) {
            fullScreenState = 1;
            setWindowState(windowState() | Qt::WindowFullScreen);
        }
        // In full screen the results need both bits: the window must be wanted at all, and wanted
        // in full screen too.
        updateResultsView(has(i.Flags40, B40::RESULTS_IN_FULL_SCREEN) && has(i.Flags40, B40::RESULTS_WINDOW) ? 1 : 0,
                          0);
    } else {
        // The earlier state is put back only when this window had entered full screen here. In an
        // ordinary pass fullScreenState is 0 and the user's maximised or normal state is not
        // disturbed.
        if (fullScreenState == 1) setWindowState(stateBeforeFullScreen);
        LinksPanel->setVisible(has(i.Flags2V45, B2::LINK_INFO_PANEL));
        HTMLStatusBar->setVisible(has(i.Flags40, B40::STATUS_BAR));
        updateResultsView(has(i.Flags40, B40::RESULTS_WINDOW) ? 1 : 0, 0);
        fullScreenState = 0;
    }
    // Follows the panel changes because the mark of ViewShell1Btn is read from the panel's real
    // visibility, not from a bit.
    updateCheckedMenuItems();
    updateView_SplitView();
    // The browser panel follows its switch (and starts hidden where it takes a page's place).
    updateView_WB(flags);
    // updateView2Int does not test viewsEnabled, so it still runs here while the guard is down.
    if (flags & UV_ALSO_VIEW2) updateView2Int(V2_ALL);
    setUpdatesEnabled(true);
    viewsEnabled = true;
}

// ---------------------------------------------------------------------------
// updateView2

int TQVLMWForm::updateView2Int(unsigned bits)
{
    // Also returned when there are no interface settings, not just at shutdown. A completed
    // refresh returns 0.
    if (isShuttingDown() || !ifc()) return V2_SHUTTING_DOWN;
    interfaceclass &i = *ifc();
    if (bits & V2_ALL) {
        // Minimise buttons of the two dockable windows: a Qt dock widget has
        // none; floating is what stands for it.
        bits |= V2_ALL_BITS;
    }
    if (bits & V2_VALIDATION_MODES) updateView_ValidationModePopup();
    if (bits & V2_OPEN_CAPTION) updateView_OpenCaption();
    // Moves the edge line in the two main editors without going through the whole of
    // applyEditorSettings.
    if ((bits & V2_RIGHT_MARGIN) && prg && prg->config) {
        LMDEdit1->setEdgeColumn(prg->config->RightMargin);
        LMDEdit2->setEdgeColumn(prg->config->RightMargin);
    }
    if ((bits & V2_DOCUMENTS) && prg) KyDocuments::updateAll(&prg->vol.openDocuments, 1);
    if (bits & V2_EDITOR_SETTINGS) {
        // V2_SECONDARY_FULL only modifies this step: without V2_EDITOR_SETTINGS it has no effect.
        const unsigned mode = (bits & V2_SECONDARY_FULL) ? 3 : 1;
        for (KyEditView *v : {LMDEdit1, LMDEdit2, LMDStructureEdit, LMDStructureEdit2, LMDScratchPad1Edit,
                              LMDScratchPad2Edit, ResultsProgressEdit})
            updateView2Aux(v, mode);
        // The batch checker's progress view, while its window (ours, though no Qt child) exists.
        if (auto *batch = dynamic_cast<QWidget *>(gBatchWizardForm))
            updateView2Aux(batch->findChild<KyEditView *>(QStringLiteral("LMDBatchProgressEdit")), mode);
        // The Message Window is refreshed with a mode of its own, not with the one chosen above;
        // the results font step further down uses the same one.
        updateView2Aux(ResultsMessageEdit, VIEW2_RESULTS_MESSAGES);
    }
    if (bits & V2_LINE_HIGHLIGHTING) update_LineHighlighting();
    if (bits & V2_BROWSER_PANEL) {
        // The browser's own status bar needs three things together: the panel floats, it is on
        // screen, and the setting asks for the bar. Docked, the bar is hidden whatever the setting
        // says.
        WBStatusBar->setVisible(WebBrowserPanelSPX->isFloating() && WebBrowserPanelSPX->isVisible() &&
                                has(i.Flags3, B3::WB_FLOATING_STATUS_BAR));
        // The browser's page without the browser in it gives way to the page
        // that holds the editors.
        if (MainPageControl->currentWidget() == BrowserSheet && (!has(i.Flags40, B40::WEB_BROWSER) || !WBInTabDock()))
            bringEditorPageForward();
    }
    // The check marks have no bit of their own here: they are refreshed along with line
    // highlighting, after its new state has been applied.
    if (bits & V2_LINE_HIGHLIGHTING) updateCheckedMenuItems();
    if ((bits & V2_PLACEMENT) && prg) updateTRect();
    if (bits & V2_TEMPLATES) controllers().templates().UpdateView_NewTemplates();
    if (bits & V2_RESULTS_TABS) updateResultsWindowVisibleTabs();
    // The results window object may not exist yet, in which case the setting is not passed on.
    if ((bits & V2_RESULTS_TOOLTIPS) && m_resultsWindow)
        m_resultsWindow->setShowToolTips(has(i.Flags2V45, B2::RESULTS_TOOLTIPS));
    if (bits & V2_SHORTCUTS) applyShortcutsForBoldItalic();
    if (bits & V2_MENUS) {
        // The entry in the menu bar is the menu's action. Hiding the QMenu itself would only close
        // its popup and leave the entry in place.
        if (QMenu *m = findChild<QMenu *>(QStringLiteral("DragAndDropMenu")))
            m->menuAction()->setVisible(has(i.Flags4, B4::DRAG_DROP_MENU));
        if (QMenu *m = findChild<QMenu *>(QStringLiteral("TagsMenu")))
            m->menuAction()->setVisible(has(i.Flags4, B4::TAGS_MENU));
    }
    if (bits & V2_TAB_CONTROLS) {
        // Several rows while the option is on and the documents are not too many.
        for (QTabBar *t : {LMDTabControl1, LMDTabControl2}) {
            // The look is applied first and the multiLine property read afterwards, so a value set
            // in that call counts at once. A bar without the property reads as false and gets a
            // single row.
            KyInitializeTabControl(t, TABS_LOOK);
            if (auto *documentTabs = qobject_cast<KyDocumentTabBar *>(t))
                documentTabs->setMultiLine(t->property("multiLine").toBool());
        }
    }
    if (bits & V2_RESULTS_FONTS) {
        // Starts from the panel's present font, so an empty font name keeps the family and only
        // the size changes. Child widgets inherit the font from the panel unless they set their
        // own.
        QFont f = ResultsPanel->font();
        if (!i.ResultsWindowFontName.isEmpty())
            f.setFamily(
                QString::fromUtf16(i.ResultsWindowFontName.c_str(), qsizetype(i.ResultsWindowFontName.length())));
        f.setPointSize(i.getResultsWindow_PageControlFontSize());
        ResultsPanel->setFont(f);
        // The trees' rows grow with the font by themselves; the Message Window is told.
        updateView2Aux(ResultsMessageEdit, VIEW2_RESULTS_MESSAGES);
    }
    // V2_ALWAYS_DRAG, too, is only a modifier: it counts when V2_TOOLBAR_DRAG is also set.
    if (bits & V2_TOOLBAR_DRAG) updateView_ToolbarLock((bits & V2_ALWAYS_DRAG) ? 1 : 0);
    if (bits & V2_LINK_COLUMNS) setLinkColumns();
    if (bits & V2_LIVE_SPELLING) controllers().spell().setLiveSpelling(has(i.Flags3, B3::LIVE_SPELLING));
    if (bits & V2_CLIPBOARD) controllers().clipboard().updateChain();
    if (bits & V2_REPAINT_EDITORS) {
        LMDEdit1->viewport()->update();
        LMDEdit2->viewport()->update();
    }
    return 0;
}

void TQVLMWForm::setLinkColumns()
{
    interfaceclass *i = ifc();
    if (!i || !LinksListView->model()) return;
    // Scales the default widths to the screen: at 96 DPI the factor is 1, at 144 DPI it is 1.5, so
    // a default of 150 becomes 225 pixels.
    const double ratio = double(LinksListView->logicalDpiX()) / 96.0;
    for (const LinkColumn &c : kLinkColumns) {
        // Guards against a model with fewer columns than the table knows.
        if (c.column >= LinksListView->model()->columnCount()) continue;
        if (!has(i->*c.word, c.bit)) {
            LinksListView->setColumnHidden(c.column, true);
            continue;
        }
        // Must be read before the column is shown in the next line. Only a column that was hidden
        // or has no width gets the default; one already showing keeps the width the user dragged
        // it to.
        const bool wasHidden = LinksListView->isColumnHidden(c.column);
        LinksListView->setColumnHidden(c.column, false);
        if (wasHidden || LinksListView->columnWidth(c.column) == 0)
            LinksListView->setColumnWidth(c.column, int(c.defaultWidth * ratio));
    }
}

// ---------------------------------------------------------------------------
// single pieces

void TQVLMWForm::updateResultsView(int show, unsigned flags)
{
    // show is 1 to show, 0 to hide and -1 to keep the present state, which with RESULTS_VIEW_FORCE
    // lays the panel out again. Without that flag a request for the state the panel is already in
    // does nothing, so repeated passes of updateView do not move the splitter.
    if (isShuttingDown() || !ifc()) return;
    interfaceclass &i = *ifc();
    // isHidden tells whether the panel itself was hidden. isVisible would also be false while the
    // main window is not on screen, and an open panel would then be taken for a closed one.
    const bool visible = !ResultsPanel->isHidden();
    if (show == -1) show = visible ? 1 : 0;
    if ((visible && show == 0) || (!visible && (flags & RESULTS_VIEW_FORCE) && show == 0)) {
        // The height has to be taken before hide, and only from a panel that is showing. It is
        // stored unscaled, so it can be scaled again for the screen on the next show.
        if (visible) i.HorzSplit1Position = unscaled(ResultsPanel->height());
        ResultsPanel->hide();
        return;
    }
    if (show == 1 && (!visible || (flags & RESULTS_VIEW_FORCE))) {
        ResultsPanel->show();
        // First the minimum, then the cap. In an area of 800 a stored 100 becomes 150 and a stored
        // 750 becomes 680. The corrected value stays in the settings. An area of 0, before any
        // layout, skips the cap.
        if (i.HorzSplit1Position < kResultsMinHeight) i.HorzSplit1Position = kResultsMinHeight;
        const int area = unscaled(EditorAndResultsPanel->height());
        if (area > 0 && i.HorzSplit1Position > kResultsMaxShare * area)
            i.HorzSplit1Position = int(kResultsMaxShare * area);
        const int h = scaled(i.HorzSplit1Position);
        const int total = EditorAndResultsPanel->height();
        // The editors get what remains beside the splitter handle: of 900 pixels with a height of
        // 300 and a handle of 5, 595 go to the editors and 300 to the results. If the area is not
        // larger than the wanted height, the splitter keeps its sizes.
        if (total > h) EditorAndResultsPanel->setSizes({total - h - EditorAndResultsPanel->handleWidth(), h});
        // Queued when the panel newly appears and startup is over, not for a forced layout of a
        // panel already open.
        if (!visible && prg && prg->vol.firstIdle.load())
            prg->vol.addCommand(u"-IFACETIPFLAGRESULTSMESSAGETAB", volatileclass::COMMAND_REPLACE_EQUAL);
    }
}

void TQVLMWForm::updateView_SplitView()
{
    interfaceclass *i = ifc();
    if (!i) return;
    if (has(i->Flags40, B40::SPLIT_VIEW)) {
        // Qt names the direction in which the panes follow one another, the setting names the
        // dividing line: a horizontal split stacks the editors and so needs Qt::Vertical.
        LMDEditsSplitter->setOrientation(has(i->Flags40, B40::HORIZONTAL_SPLIT) ? Qt::Vertical : Qt::Horizontal);
        // The second view is filled only at the moment its panel appears. Later passes leave the
        // document shown there alone.
        if (TabControl2Panel->isHidden()) {
            TabControl2Panel->show();
            showDocumentInView(tabRecord(LMDTabControl2), fileinfoclass::getFileInfoClassPtr(LMDTabControl2, -1));
        }
    } else if (!TabControl2Panel->isHidden()) {
        TabControl2Panel->hide();
        // The second editor may have been the active one. Commands that go through
        // m_activeEditView must not act on an editor that is no longer on screen, so the first one
        // takes over along with the focus.
        m_activeEditView = LMDEdit1;
        LMDEdit1->setFocus();
    }
    // The direction commands mean nothing without a split, so they are disabled together with it.
    if (QAction *a = action("ViewHorzSplitBtn")) a->setEnabled(has(i->Flags40, B40::SPLIT_VIEW));
    if (QAction *a = action("ViewHorzSplit")) a->setEnabled(has(i->Flags40, B40::SPLIT_VIEW));
}

void TQVLMWForm::updateResultsWindowVisibleTabs()
{
    interfaceclass *i = ifc();
    if (!i) return;
    bool activeHidden = false;
    // Hiding the current tab moves the page control on by itself: remember it first.
    QWidget *active = ResultsPageControl->currentWidget();
    for (const ResultsTabBit &t : kResultsTabs) {
        QWidget *sheet = this->*t.sheet;
        const bool on = has(i->*t.word, t.bit);
        ResultsPageControl->setTabVisible(ResultsPageControl->indexOf(sheet), on);
        // Compares with the page remembered before the loop, since currentWidget may already have
        // moved on to a neighbour.
        if (!on && active == sheet) activeHidden = true;
    }
    if (activeHidden) ResultsPageControl->setCurrentWidget(MessagesSheet);
}

void TQVLMWForm::update_LineHighlighting()
{
    interfaceclass *i = ifc();
    if (!i || !prg || !prg->config) return;
    // Three conditions: the option is on, the program is not shutting down, and, if highlighting
    // is tied to the results, the results window is wanted. With HIGHLIGHT_ONLY_WITH_RESULTS set
    // and the results window off, the outcome is off even though the option is on.
    const bool on = has(prg->config->Flags40, O40::LINE_HIGHLIGHTING) && !isShuttingDown() &&
                    (!has(i->Flags5, B5::HIGHLIGHT_ONLY_WITH_RESULTS) || has(i->Flags40, B40::RESULTS_WINDOW));
    // Going through the open documents is spared when the outcome is the same as last time;
    // m_lineHighlightingOn holds the state last applied.
    if (on == m_lineHighlightingOn) return;
    m_lineHighlightingOn = on;
    KyDocuments::updateAll(&prg->vol.openDocuments, 2);
}

void TQVLMWForm::updateCheckedMenuItems()
{
    interfaceclass *i = ifc();
    if (!i) return;
    for (const CheckBit &c : kCheckBits)
        setMenuChecked(c.name, has(i->*c.word, c.bit));
    // A large document held unwrapped shows wrap off: the command wraps it.
    if (m_activeEditView && KyWrapPause::heldBySize(m_activeEditView))
        for (const char *name : {"OptionsWordWrapBtn", "ViewWordWrap", "OptionsWordWrap"})
            setMenuChecked(name, false);
    const bool lineHighlight = prg && prg->config && has(prg->config->Flags40, O40::LINE_HIGHLIGHTING);
    setMenuChecked("LineHighlightButton", lineHighlight);
    setMenuChecked("ViewLineHighlighting", lineHighlight);
    // Shows whether the panel is really on screen, unlike ViewShell1 in the table, which shows the
    // stored bit. The two can differ, for instance while the main window is hidden.
    setMenuChecked("ViewShell1Btn", Shell1DockablePanelSPX->isVisible());
    // Counts how many of the three toolbars are wanted: 3 marks All, 0 marks None, and with 1 or 2
    // neither is marked.
    const uint32_t toolbars = (has(i->Flags2V45, B2::EDITOR_TOOLBAR) ? 1 : 0) +
                              (has(i->Flags3, B3::FILE_TOOLBAR) ? 1 : 0) + (has(i->Flags40, B40::MAIN_TOOLBAR) ? 1 : 0);
    setMenuChecked("ViewToolbarsAll", toolbars == 3);
    setMenuChecked("ViewToolbarsNone", toolbars == 0);
    if (prg && prg->config) {
        setMenuChecked("DragDropUseValidator", has(prg->config->Flags40, O40::DROP_USE_VALIDATOR));
        setMenuChecked("DragDropUseTool", has(prg->config->Flags40, O40::DROP_USE_DEFAULT_TOOL));
    }
}

void TQVLMWForm::updateView_Window_DocumentStructure()
{
    interfaceclass *i = ifc();
    if (!i) return;
    if (!has(i->Flags3, B3::STRUCTURE_WINDOW)) {
        StructureDockablePanelSPX->hide();
    } else if (StructureDockablePanelSPX->isHidden()) {
        StructureDockablePanelSPX->show();
        StructureDockablePanelSPX->setMinimumSize(scaled(100), scaled(100));
    }
}

void TQVLMWForm::updateView_Window_OpenDocuments()
{
    interfaceclass *i = ifc();
    if (!i) return;
    if (!has(i->Flags3, B3::OPEN_DOCUMENTS_WINDOW)) {
        OpenDockablePanelSPX->hide();
    } else if (OpenDockablePanelSPX->isHidden()) {
        OpenDockablePanelSPX->show();
        OpenDockablePanelSPX->setMinimumSize(scaled(100), scaled(100));
    }
    // Comes after the show above, because the caption is not written while the panel is hidden. A
    // panel that was closed while documents were opened thus gets the right count when it returns.
    updateView_OpenCaption();
}

void TQVLMWForm::updateView_OpenCaption()
{
    // With three open documents the title reads "(3) Open Documents".
    if (OpenDockablePanelSPX->isHidden() || !prg) return;
    OpenDockablePanelSPX->setWindowTitle(
        QStringLiteral("(%1) Open Documents").arg(qulonglong(prg->vol.openDocuments.size())));
}

void TQVLMWForm::updateView_ToolbarLock(unsigned flags)
{
    interfaceclass *i = ifc();
    // The toolbars are fixed only if the caller does not ask to unlock, settings exist,
    // LOCK_TOOLBARS is set and the window carries MW_TOOLBAR_LOCK. If any one of these fails they
    // can be moved.
    const bool allow = (flags & TOOLBARS_UNLOCK) || !i || !has(i->Flags4, B4::LOCK_TOOLBARS) ||
                       !(mwFlags & MW_TOOLBAR_LOCK);
    for (QToolBar *bar : {MainToolbarSPX, FileToolbarSPX, EditorToolbarSPX})
        bar->setMovable(allow);
}

void TQVLMWForm::updateTRect()
{
    // Before the first idle, or while the window is not shown, its geometry is not yet the user's,
    // so nothing is recorded.
    if (!prg || QCoreApplication::closingDown() || !prg->vol.firstIdle.load() || !isVisible()) return;
    // Keeps lastNormalPlacement what its name says: the last normal placement survives while the
    // window is minimised, maximised or in full screen.
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) return;
    if (KyStuff::saveFormStuff(prg->vol.lastNormalPlacement, this, 0)) prg->vol.lastNormalPlacementSet = true;
}

// ---------------------------------------------------------------------------
// toolbar and panel positions

namespace {

KyReg::Key interfaceKey(bool writable)
{
    // Without a database, or if opening fails, the key comes back not valid; both callers test
    // valid() before using it.
    std::shared_ptr<KyReg::Database> db = KyReg::Database::currentUser();
    KyReg::Key key;
    if (!db) return key;
    db->openKey(db->root(writable), kInterfaceKey, writable, writable, key);
    return key;
}

QByteArray readLayout(const KyReg::Key &key, const char16_t *name)
{
    KyReg::Value v;
    // A missing value, a value of another type or a key that is not valid all give an empty array.
    // Qt's restoreState refuses that and leaves the arrangement as it is.
    if (!key.valid() || key.query(name, v) != KyReg::OK || v.type != KyReg::REG_BINARY) return {};
    return QByteArray(reinterpret_cast<const char *>(v.bytes.data()), qsizetype(v.bytes.size()));
}

bool writeLayout(const KyReg::Key &key, const char16_t *name, const QByteArray &state)
{
    KyReg::Value v;
    v.type = KyReg::REG_BINARY;
    v.bytes.assign(state.begin(), state.end());
    return key.set(name, v) == KyReg::OK;
}

} // namespace

void TQVLMWForm::loadToolbarPositions(unsigned flags)
{
    // Runs once per window unless a reload is asked for; a second run would undo what the user has
    // moved since.
    if (!(flags & TOOLBARS_RELOAD) && (mwFlags & MW_TOOLBARS_LOADED)) return;
    // Set before the key is opened, so a failed attempt is not repeated by later calls without
    // TOOLBARS_RELOAD.
    mwFlags |= MW_TOOLBARS_LOADED;
    const KyReg::Key key = interfaceKey(false);
    if (!key.valid()) return;
    // Qt accepts a state only if its version equals the one given to saveState, so both sides use
    // kLayoutVersion. Toolbars and docks are matched by object name; renaming one loses its stored
    // place.
    restoreState(readLayout(key, kWindowLayoutValue), kLayoutVersion);
    EditorsAndWBPanel->restoreState(readLayout(key, kEditorsLayoutValue), kLayoutVersion);
    ResultsPanel->restoreState(readLayout(key, kResultsLayoutValue), kLayoutVersion);
}

void TQVLMWForm::saveToolbarPositions(unsigned)
{
    // A window nobody saw was never laid out: the user's layout stays as it was.
    if (prg && prg->vol.windowsUnseen) return;
    const KyReg::Key key = interfaceKey(true);
    if (!key.valid()) return;
    const std::shared_ptr<KyReg::Database> &db = key.database();
    // The three layouts go into one batch, and endWriteBatch is told whether all the writes
    // succeeded.
    db->beginWriteBatch();
    bool ok = writeLayout(key, kWindowLayoutValue, saveState(kLayoutVersion));
    // The write stands to the left of &&, so it is carried out even when an earlier one failed; ok
    // still ends up false.
    ok = writeLayout(key, kEditorsLayoutValue, EditorsAndWBPanel->saveState(kLayoutVersion)) && ok;
    ok = writeLayout(key, kResultsLayoutValue, ResultsPanel->saveState(kLayoutVersion)) && ok;
    if (!db->endWriteBatch(ok)) std::fprintf(stderr, "quorvale: the toolbar positions could not be saved\n");
}

// ---------------------------------------------------------------------------
// the toggles' host (the commands are KyViewController's)

class KyWindowHosts::WindowViewHost : public HostBase<KyViewHost> {
public:
    using HostBase::HostBase;
    void updateView(unsigned flags) override { w.updateView(flags); }
    // Passes the bits on unchanged, which is why the assertions below tie the host's constants to
    // the window's. The result code is dropped, so the controller does not learn that a refresh
    // was refused at shutdown.
    void updateParts(unsigned bits) override { w.updateView2Int(bits); }
    void updateCheckedMenuItems() override { w.updateCheckedMenuItems(); }
    void updateSplitView() override { w.updateView_SplitView(); }
    void updateStructureWindow() override { w.updateView_Window_DocumentStructure(); }
    void updateOpenDocumentsWindow() override { w.updateView_Window_OpenDocuments(); }
    void updateLineHighlighting() override { w.update_LineHighlighting(); }
    void repaintWindow() override
    {
        // update only schedules a paint for later; repaint draws the window at once, before the
        // command returns.
        w.update();
        w.repaint();
    }
    KyEditView *activeEditView() const override { return w.m_activeEditView; }
    KyEditView *documentView(int index) const override
    {
        // Index 0 is the first editor and 1 the second; any other index gives null, which the
        // caller has to expect.
        return index == 0 ? w.LMDEdit1 : index == 1 ? w.LMDEdit2 : nullptr;
    }
    QAction *action(const char *name) const override { return w.action(name); }
    // Without a results window there is nothing to object, so closing is allowed.
    bool canCloseMessageWindow() override { return !w.m_resultsWindow || w.m_resultsWindow->canCloseMessageWindow(); }
    void showResults() override { w.updateResults(nullptr, 0, 0); }
};

// The host hands these numbers straight to the window. If one side is renumbered the build stops
// here, instead of a toggle refreshing the wrong piece. A further PART constant passed through
// updateParts needs a line here too.
static_assert(KyViewHost::VIEW_EDITOR_ONLY == TQVLMWForm::UV_EDITOR_ONLY &&
              KyViewHost::PART_LINE_HIGHLIGHTING == TQVLMWForm::V2_LINE_HIGHLIGHTING &&
              KyViewHost::PART_RESULTS_TABS == TQVLMWForm::V2_RESULTS_TABS &&
              KyViewHost::PART_MENUS == TQVLMWForm::V2_MENUS &&
              KyViewHost::PART_TAB_CONTROLS == TQVLMWForm::V2_TAB_CONTROLS &&
              KyViewHost::PART_TOOLBAR_DRAG == TQVLMWForm::V2_TOOLBAR_DRAG);

KyViewController &KyWindowControllers::view() { return m_view.make<KyWindowHosts::WindowViewHost>(m_window); }

// ---------------------------------------------------------------------------
// the splitters

void TQVLMWForm::EditorResultsSplitterMoved()
{
    // The height of a hidden panel is not one the user chose, so it must not replace the stored
    // one.
    if (isShuttingDown() || ResultsPanel->isHidden() || !ifc()) return;
    interfaceclass &i = *ifc();
    int h = unscaled(ResultsPanel->height());
    if (h < kResultsMinHeight) h = kResultsMinHeight;
    const int area = unscaled(EditorAndResultsPanel->height());
    // The same limits as in updateResultsView, so a position stored here is not changed at the
    // next show in the same area. In an area of 600 a height of 560 is stored as 510.
    if (area > 0 && h > kResultsMaxShare * area) h = int(kResultsMaxShare * area);
    i.HorzSplit1Position = h;
}

void TQVLMWForm::LMDEditsSplitterChange()
{
    if (!ready() || !ifc()) return;
    // value() gives 0 for a missing entry, so a splitter with fewer than two panes fails the test
    // below instead of reading past the list.
    const QList<int> sizes = LMDEditsSplitter->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    // Stored as the first pane's whole percentage, rounded down: 300 and 500 give 37. A second
    // pane of size 0, hidden or collapsed, is not recorded, so the last real split is kept.
    if (total > 0 && sizes.value(1) > 0) ifc()->EditorSplitPositionV16 = sizes.value(0) * 100 / total;
}
