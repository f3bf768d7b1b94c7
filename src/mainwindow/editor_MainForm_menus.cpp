// The menu and toolbar table and what is built from it: the menus, the popup
// menus' items, the toolbar buttons, the shortcuts that move with the bold
// and italic option, and the editor key bindings the program's shortcuts take
// over.
#include <QAction>
#include <QHash>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>

#include "app/edit/KyEditView.h"
#include "app/interfaceclass.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/editor_MainForm.h"
#include "mainwindow/editor_MainForm_menus.h"

namespace {

using F = TQVLMWForm;
using B = KyBrowserController;
using P = KyPrintController;
using S = KySearchController;
using Sh = KyShellController;
using D = KyDocumentsController;
using V = KyValidationController;
using E = KyEditController;
using Vw = KyViewController;
using Hp = KyHelpController;
using O = KyOptionsController;
using Dh = KyDynamicHelpController;
using Sp = KySpellController;
using In = KyInsertersController;
using Tb = KyTabsController;
using Od = KyOpenDocumentsController;
using Op = KyOutsideProgramsController;
using Bt = KyBatchController;
using Dd = KyDragDropController;
using R = KyResultsController;
using K = KyMenuItemDef;
// Parent name that marks a top-level menu. The menu bar is a QMenuBar and so cannot sit in
// buildMenus' map of QMenu pointers, which is why that method compares a row's parent with this
// constant instead. The bar's own objectName is not consulted. The rows below list, in order,
// kind, name, caption, shortcut, parent and handler, with nullptr where a field does not apply.
constexpr const char *kBar = "EditorMainMenuSPX";

// clang-format off
const KyMenuItemDef kMenuTable[] = {
    // File
    {K::Submenu, "FileMenu", "&File", nullptr, kBar, nullptr},
    {K::Item, "FileNew", "&New", "Ctrl+N", "FileMenu", on<&D::FileNewClick>},
    {K::Submenu, "FileNewFromTemplate", "New from &Template", nullptr, "FileMenu", nullptr},
    {K::Item, "FileOpen", "&Open...", "Ctrl+O", "FileMenu", on<&D::FileOpenClick>},
    {K::Item, "FileOpenWithEncoding", "Open with Encoding...", nullptr, "FileMenu", on<&D::FileOpenWithEncodingClick>},
    {K::Item, "FileOpenFromTheWeb", "Open from the We&b...", "Shift+Ctrl+O", "FileMenu", on<&F::FileOpenFromTheWebClick>},
    {K::Submenu, "FileRecentFiles", "Recent &Files", nullptr, "FileMenu", nullptr},
    {K::Submenu, "FileOpenFromRecentFolder", "Open from Recent Fol&der...", nullptr, "FileMenu", nullptr},
    {K::Item, "FileOpenFileLocation", "Open File Location", nullptr, "FileMenu", on<&D::FileOpenFileLocationClick>},
    {K::Item, "FileCopyPathToClipboard", "Copy File Path to Clipboard", nullptr, "FileMenu",
     on<&D::FileCopyPathToClipboardClick>},
    {K::Separator, "FileSep1", nullptr, nullptr, "FileMenu", nullptr},
    {K::Item, "FileReload", "&Reload", "Shift+Ctrl+R", "FileMenu", on<&D::FileReloadClick>},
    {K::Item, "FileReloadAll", "R&eload All", nullptr, "FileMenu", on<&D::FileReloadAllClick>},
    {K::Separator, "FileSep2", nullptr, nullptr, "FileMenu", nullptr},
    {K::Item, "FileSave", "&Save", "Ctrl+S", "FileMenu", on<&D::FileSaveClick>},
    {K::Item, "FileSaveWithEncoding", "Save with Encoding...", nullptr, "FileMenu", on<&D::FileSaveWithEncodingClick>},
    {K::Item, "FileSaveAs", "Save &As...", "Shift+Ctrl+S", "FileMenu", on<&D::FileSaveAsClick>},
    {K::Submenu, "FileSaveAsToRecentFolder", "Save As to Recent Folder...", nullptr, "FileMenu", nullptr},
    {K::Item, "FileSaveCopy", "Save Cop&y/Backup...", nullptr, "FileMenu", on<&D::FileSaveCopyClick>},
    {K::Item, "FileSaveAll", "Sa&ve All", nullptr, "FileMenu", on<&D::FileSaveAllClick>},
    {K::Separator, "FileSep3", nullptr, nullptr, "FileMenu", nullptr},
    {K::Item, "FileClose", "&Close", "Ctrl+W", "FileMenu", on<&D::FileCloseClick>},
    {K::Item, "FileCloseAll", "C&lose All", "Shift+Ctrl+W", "FileMenu", on<&D::FileCloseAllClick>},
    {K::Item, "FileCloseComplete", "Close Co&mplete", "Alt+W", "FileMenu", on<&D::FileCloseCompleteClick>},
    {K::Separator, "FileSep4", nullptr, nullptr, "FileMenu", nullptr},
    {K::Item, "FilePrint", "&Print...", "Ctrl+P", "FileMenu", on<&P::FilePrintClick>},
    {K::Item, "FilePrintPreview", "Print Previe&w", nullptr, "FileMenu", on<&P::FilePrintPreviewClick>},
    {K::Submenu, "FilePrintOptionsSubmenu", "Pr&int Options", nullptr, "FileMenu", nullptr},
    {K::Check, "FilePrintLineNumbers", "Print &Line Numbers", nullptr, "FilePrintOptionsSubmenu",
     on<&P::FilePrintLineNumbersClick>},
    {K::Check, "FilePrintSpecialChars", "Print &Special Symbols", nullptr, "FilePrintOptionsSubmenu",
     on<&P::FilePrintSpecialCharsClick>},
    {K::Check, "FilePrintHiddenText", "Print &Hidden/Folded Text", nullptr, "FilePrintOptionsSubmenu",
     on<&P::FilePrintHiddenTextClick>},
    {K::Separator, "FilePrintOptionsSep1", nullptr, nullptr, "FilePrintOptionsSubmenu", nullptr},
    {K::Item, "FilePageSetup", "&Page Setup...", nullptr, "FilePrintOptionsSubmenu", on<&P::FilePageSetupClick>},
    {K::Item, "FilePrinterSetup", "P&rinter Setup...", nullptr, "FilePrintOptionsSubmenu", on<&P::FilePrinterSetupClick>},
    {K::Separator, "FileSep5", nullptr, nullptr, "FileMenu", nullptr},
    {K::Item, "FileExit", "E&xit", nullptr, "FileMenu", on<&F::FileExitClick>},

    // Edit
    {K::Submenu, "EditMenu", "&Edit", nullptr, kBar, nullptr},
    {K::Item, "EditUndo", "&Undo", "Ctrl+Z", "EditMenu", on<&E::EditUndoClick>},
    {K::Item, "EditRedo", "&Redo", "Ctrl+Y", "EditMenu", on<&E::EditRedoClick>},
    {K::Item, "EditRedoHidden", "&Redo", "Shift+Ctrl+Z", "EditHiddenItems", on<&E::EditRedoClick>},
    {K::Item, "EditUndoLastMajorChange", "Undo Major Change Or Tool", "Ctrl+Alt+Z", "EditMenu",
     on<&E::EditUndoLastMajorChangeClick>},
    {K::Item, "EditRedoLastMajorChange", "Redo Major Change Or Tool", "Ctrl+Alt+Y", "EditMenu",
     on<&E::EditRedoLastMajorChangeClick>},
    {K::Separator, "EditSep1", nullptr, nullptr, "EditMenu", nullptr},
    {K::Item, "EditCut", "Cu&t", "Ctrl+X", "EditMenu", on<&E::EditCutClick>},
    {K::Item, "EditCopy", "&Copy", "Ctrl+C", "EditMenu", on<&E::EditCopyClick>},
    {K::Item, "EditPaste", "&Paste", "Ctrl+V", "EditMenu", on<&E::EditPasteClick>},
    {K::Item, "EditSelectAll", "Se&lect All", "Ctrl+A", "EditMenu", on<&E::EditSelectAllClick>},
    {K::Submenu, "EditSelection", "Selectio&n", nullptr, "EditMenu", nullptr},
    {K::Item, "EditHiddenCut", "Cu&t (Ctrl+X)", "Shift+Del", "EditHiddenItems", on<&E::EditCutClick>},
    {K::Separator, "EditSep2", nullptr, nullptr, "EditMenu", nullptr},
    {K::Item, "EditDeleteLine", "Delete Entire Line", nullptr, "EditMenu", on<&E::EditDeleteLineClick>},
    {K::Item, "EditDeleteToEndOfLine", "Delete to End of Line", nullptr, "EditMenu", on<&E::EditDeleteToEndOfLineClick>},
    {K::Item, "EditDeleteWordToLeft", "Delete Word to Left", nullptr, "EditMenu", on<&E::EditDeleteWordToLeftClick>},
    {K::Item, "EditDeleteWordToRight", "Delete Word to Right", nullptr, "EditMenu", on<&E::EditDeleteWordToRightClick>},
    {K::Item, "EditDuplicateLine", "Duplicate Line", nullptr, "EditMenu", on<&E::EditDuplicateLineClick>},
    {K::Item, "EditHiddenShiftPlusEnter", "Hidden Shift+Enter", "Shift+Return", "EditHiddenItems", on<&E::EditHiddenShiftPlusEnterClick>},
    {K::Separator, "EditSep3", nullptr, nullptr, "EditMenu", nullptr},
    {K::Item, "EditGoToLine", "Go to Line/Char...", "Ctrl+G", "EditMenu", on<&E::EditGoToLineClick>},
    {K::Submenu, "EditToggleBookmark", "Toggle &Bookmark", nullptr, "EditMenu", nullptr},
    {K::Submenu, "EditGotoBookmark", "&Goto Bookmark", nullptr, "EditMenu", nullptr},
    {K::Item, "EditClearHighlights", "Clear Highlights", nullptr, "EditMenu", on<&E::EditClearHighlightsClick>},
    {K::Submenu, "FoldSubmenu", "Fol&d", nullptr, "EditMenu", nullptr},
    {K::Item, "EditFoldFoldAllTopFolds", "Fold All Top Folds", nullptr, "FoldSubmenu", on<&E::EditFoldFoldAllTopFoldsClick>},
    {K::Item, "EditFoldUnfoldAllTopFolds", "Unfold All Top Folds", nullptr, "FoldSubmenu", on<&E::EditFoldUnfoldAllTopFoldsClick>},
    {K::Item, "EditFoldFoldAll", "Fold All", nullptr, "FoldSubmenu", on<&E::EditFoldFoldAllClick>},
    {K::Item, "EditFoldUnfoldAll", "Unfold All", nullptr, "FoldSubmenu", on<&E::EditFoldUnfoldAllClick>},
    {K::Item, "EditFoldFoldCurrentTop", "Fold Current Top", nullptr, "FoldSubmenu", on<&E::EditFoldFoldCurrentTopClick>},
    {K::Item, "EditFoldFoldTopsHere", "Fold Tops Here", nullptr, "FoldSubmenu", on<&E::EditFoldFoldTopsHereClick>},
    {K::Item, "EditFoldFoldAllHere", "Fold All Here", nullptr, "FoldSubmenu", on<&E::EditFoldFoldAllHereClick>},
    {K::Item, "EditFoldUnfoldAllHere", "Unfold All Here", nullptr, "FoldSubmenu", on<&E::EditFoldUnfoldAllHereClick>},
    {K::Item, "EditFoldUnfoldTopsHere", "Unfold Tops Here", nullptr, "FoldSubmenu", on<&E::EditFoldUnfoldTopsHereClick>},
    {K::Item, "EditWithUltraEdit", "Edit with UEStudio/UltraEdit", nullptr, "EditMenu", on<&Op::EditWithUltraEditClick>},

    // Search
    {K::Submenu, "SearchMenu", "&Search", nullptr, kBar, nullptr},
    {K::Item, "SearchFind", "&Find...", "Ctrl+F", "SearchMenu", on<&S::SearchFindClick>},
    {K::Item, "SearchFindAllOpen", "Fin&d in All Open Documents...", nullptr, "SearchMenu", on<&S::SearchFindAllOpenClick>},
    {K::Item, "SearchFindAgain", "&Next", "F3", "SearchMenu", on<&S::SearchFindAgainClick>},
    {K::Item, "SearchFindPrevious", "&Previous", "Shift+F3", "SearchMenu", on<&S::SearchFindPreviousClick>},
    {K::Item, "SearchReplace", "&Replace...", "Ctrl+H", "SearchMenu", on<&S::SearchReplaceClick>},
    {K::Item, "SpTBXItem11", "&Replace...", "Ctrl+R", "SearchHiddenItems", on<&S::SearchReplaceClick>},
    {K::Item, "SearchReplaceAllOpen", "Replace in &All Open Documents...", nullptr, "SearchMenu", on<&S::SearchReplaceAllOpenClick>},
    {K::Item, "ViewLastReplaceAllOpenResults", "&View Last Replace All Open Results", nullptr, "SearchMenu", on<&S::ViewLastReplaceAllOpenResultsClick>},
    // Holds the replace options of the Options submenu too (initEditorCommands).
    {K::Submenu, "SearchReplaceIInAllOptions", "Replace in All Options", nullptr, "SearchMenu", nullptr},
    {K::Separator, "SearchSep1", nullptr, nullptr, "SearchMenu", nullptr},
    {K::Item, "SearchFindMatchingTag", "Find &Matching Tag", nullptr, "SearchMenu", on<&S::SearchFindMatchingTagClick>},
    {K::Separator, "SearchSep2", nullptr, nullptr, "SearchMenu", nullptr},
    {K::Submenu, "SearchOptionsSubmenuItem", "&Options", nullptr, "SearchMenu", nullptr},
    {K::Check, "SearchSearchContinues", "Search continues to &next document", nullptr, "SearchOptionsSubmenuItem", on<&S::SearchSearchContinuesClick>},
    {K::Check, "SearchDisplayContinueMessage", "Replace displays &continue message", nullptr, "SearchOptionsSubmenuItem", on<&S::SearchDisplayContinueMessageClick>},
    {K::Check, "SearchExcludeWBSource", "Replace &excludes WB Source document", nullptr, "SearchOptionsSubmenuItem", on<&S::SearchExcludeWBSourceClick>},
    {K::Item, "ClearFindReplaceHistory", "Clear Find and/or Replace &History", nullptr, "SearchMenu", on<&S::ClearFindReplaceHistoryClick>},

    // View
    {K::Submenu, "MainViewSubmenu", "&View", nullptr, kBar, nullptr},
    {K::Item, "ViewNextDocument", "Ne&xt Document", "Ctrl+Tab", "MainViewSubmenu", on<&Tb::ViewNextDocumentClick>},
    {K::Item, "ViewPreviousDocument", "&Previous Document", "Shift+Ctrl+Tab", "MainViewSubmenu", on<&Tb::ViewPreviousDocumentClick>},
    {K::Item, "ViewFirstDocument", "Fi&rst Document", nullptr, "MainViewSubmenu", on<&Tb::ViewFirstDocumentClick>},
    {K::Item, "ViewLastDocument", "&Last Document", nullptr, "MainViewSubmenu", on<&Tb::LastTabBtnClick>},
    {K::Separator, "ViewSep1", nullptr, nullptr, "MainViewSubmenu", nullptr},
    {K::Check, "ViewFullScreen", "F&ull Screen", "F11", "MainViewSubmenu", on<&Vw::ViewFullScreenClick>},
    {K::Check, "ViewWebBrowser", "&Web Browser", "F8", "MainViewSubmenu", on<&B::ViewWebBrowserClick>},
    {K::Item, "ViewExternalViewer", "View with Browser/External Viewer", "Alt+F8", "MainViewSubmenu", on<&Op::ViewExternalBtnClick>},
    {K::Submenu, "ViewEditorSubmenu", "&Editor", nullptr, "MainViewSubmenu", nullptr},
    {K::Check, "ViewSplitView", "&Split View", nullptr, "ViewEditorSubmenu", on<&Vw::ViewSplitViewClick>},
    {K::Check, "ViewHorzSplit", "&Horizontal Split", nullptr, "ViewEditorSubmenu", on<&Vw::ViewHorzSplitBtnClick>},
    {K::Separator, "ViewEditorSep1", nullptr, nullptr, "ViewEditorSubmenu", nullptr},
    {K::Check, "ViewGutter", "&Gutter", nullptr, "ViewEditorSubmenu", on<&Vw::ViewGutterClick>},
    {K::Check, "ViewLineNumbers", "Line &Numbers", nullptr, "ViewEditorSubmenu", on<&Vw::ViewLineNumbersClick>},
    {K::Check, "ViewFoldBar", "&Fold Bar", nullptr, "ViewEditorSubmenu", on<&Vw::ViewFoldBarClick>},
    {K::Check, "ViewBookmarkGutter", "&Bookmark Gutter", nullptr, "ViewEditorSubmenu", on<&Vw::ViewBookmarkGutterClick>},
    {K::Item, "ViewAllGutterBars", "&All Gutter Bars", nullptr, "ViewEditorSubmenu", on<&Vw::ViewAllGutterBarsClick>},
    {K::Check, "ViewWrapBookmark", "Wra&p Symbols", nullptr, "ViewEditorSubmenu", on<&Vw::ViewWrapBookmarkClick>},
    {K::Check, "ViewRightMargin", "&Right Margin", nullptr, "ViewEditorSubmenu", on<&Vw::ViewRightMarginClick>},
    {K::Check, "ViewHorzRuler", "Hori&zontal Ruler", nullptr, "ViewEditorSubmenu", on<&Vw::ViewHorzRulerClick>},
    {K::Check, "ViewVertRuler", "&Vertical Ruler", nullptr, "ViewEditorSubmenu", on<&Vw::ViewVertRulerClick>},
    {K::Check, "ViewSpecialSymbols", "Special S&ymbols", nullptr, "ViewEditorSubmenu", on<&Vw::ViewSymbolsButtonClick>},
    {K::Check, "ViewLineHighlighting", "Message L&ine Highlighting", nullptr, "ViewEditorSubmenu", on<&Vw::LineHighlightButtonClick>},
    {K::Check, "ViewWordWrap", "&Word Wrap", nullptr, "ViewEditorSubmenu", on<&Vw::OptionsWordWrapClick>},
    {K::Check, "ViewWordWrapAtMargin", "Wrap at &Margin", nullptr, "ViewEditorSubmenu", on<&Vw::OptionsWrapAtMarginClick>},
    {K::Check, "ViewMultiLineTabs", "Multi-line Document Tabs", nullptr, "ViewEditorSubmenu", on<&Vw::ViewMultiLineTabsClick>},
    {K::Check, "ViewEditorMainTabs", "Top &Tabs", nullptr, "ViewEditorSubmenu", on<&Vw::ViewEditorMainTabsClick>},
    {K::Submenu, "ViewWindows", "Win&dows", nullptr, "MainViewSubmenu", nullptr},
    {K::Check, "ViewResults", "&Results", "F9", "ViewWindows", on<&Vw::ViewWindowsResultsClick>},
    {K::Item, "ViewFocusResultsWindow", "&Focus Results Window", "Ctrl+F9", "ViewWindows", on<&R::ViewFocusResultsWindowClick>},
    {K::Item, "ViewNextResultsPage", "Ne&xt Results Page", "Shift+F9", "ViewWindows", on<&R::ViewNextResultsPageClick>},
    {K::Item, "ViewPreviousResultsPage", "Pre&vious Results Page", "Shift+Ctrl+F9", "ViewWindows", on<&R::ViewPreviousResultsPageClick>},
    {K::Check, "ViewMessage", "&Message Window", nullptr, "ViewWindows", on<&Vw::ViewMessageWindowClick>},
    {K::Check, "ViewStructure", "Document &Structure", nullptr, "ViewWindows", on<&Vw::ViewStructureClick>},
    {K::Check, "ViewOpenDocuments", "&Open Documents", nullptr, "ViewWindows", on<&Vw::ViewOpenDocumentsClick>},
    {K::Check, "ViewShell1", "Shell &1", "Alt+F9", "ViewWindows", on<&Sh::ViewShell1Click>},
    {K::Check, "ViewShell2", "Shell &2", nullptr, "ViewWindows", on<&Sh::ViewShell2Click>},
    {K::Item, "ViewRefreshShellWindows", "Refresh Shell Windows", "F5", "ViewWindows", on<&Sh::ViewRefreshShellWindowsClick>},
    {K::Submenu, "ViewWindowsResultsWindowTabs", "Results Window &Tabs", nullptr, "ViewWindows", nullptr},
    {K::Check, "ViewResultsPagesWarnings", "&Warnings", nullptr, "ViewWindowsResultsWindowTabs", on<&Vw::ViewResultsPagesWarningsClick>},
    {K::Check, "ViewResultsPagesLine", "L&ine", nullptr, "ViewWindowsResultsWindowTabs", on<&Vw::ViewResultsPagesLineClick>},
    {K::Check, "ViewResultsPagesGrouped", "&Grouped", nullptr, "ViewWindowsResultsWindowTabs", on<&Vw::ViewResultsPagesGroupedClick>},
    {K::Check, "ViewResultsPagesAccess", "&Access", nullptr, "ViewWindowsResultsWindowTabs", on<&Vw::ViewResultsPagesAccessibilityClick>},
    {K::Check, "ViewResultsPagesCSS", "&CSS", nullptr, "ViewWindowsResultsWindowTabs", on<&Vw::ViewResultsPagesStylesClick>},
    {K::Check, "ViewResultsPagesLinks", "Li&nks", nullptr, "ViewWindowsResultsWindowTabs", nullptr},
    {K::Check, "ViewResultsPagesStructure", "&Structure", nullptr, "ViewWindowsResultsWindowTabs", on<&Vw::ViewResultsPagesStructureClick>},
    {K::Check, "ViewResultsPagesScratch", "Scra&tch", nullptr, "ViewWindowsResultsWindowTabs", on<&Vw::ViewResultsPagesScratchClick>},
    {K::Item, "ViewResultsTabsAll", "A&ll", nullptr, "ViewWindowsResultsWindowTabs", on<&Vw::ViewResultsTabsAllClick>},
    {K::Submenu, "ViewToolbars", "&Toolbars", nullptr, "MainViewSubmenu", nullptr},
    {K::Check, "ViewToolbarsMain", "&Main Toolbar", nullptr, "ViewToolbars", on<&Vw::ViewToolbarsMainClick>},
    {K::Check, "ViewToolbarsFile", "&File Toolbar", nullptr, "ViewToolbars", on<&Vw::ViewToolbarsFileClick>},
    {K::Check, "ViewToolbarsEditor", "&Editor Toolbar", nullptr, "ViewToolbars", on<&Vw::ViewToolbarsEditorClick>},
    {K::Check, "ViewToolbarsAll", "&All", nullptr, "ViewToolbars", on<&Vw::ViewToolbarsAllClick>},
    {K::Check, "ViewToolbarsNone", "&None", nullptr, "ViewToolbars", on<&Vw::ViewToolbarsNoneClick>},
    {K::Check, "ViewToolbarsLockToolbars", "&Lock Toolbars", nullptr, "ViewToolbars", on<&Vw::ViewToolbarsLockToolbarsClick>},
    {K::Submenu, "ViewInserters", "&Inserters", nullptr, "MainViewSubmenu", nullptr},
    {K::Check, "ViewTagInserter", "&HTML", nullptr, "ViewInserters", on<&In::ViewTagInserterClick>},
    {K::Check, "ViewCSSInserter", "&CSS", nullptr, "ViewInserters", on<&In::ViewCSSInserterClick>},
    {K::Check, "ViewJavaScriptInserter", "&JavaScript", nullptr, "ViewInserters", on<&In::ViewJavaScriptInserterClick>},
    {K::Check, "ViewPHPInserter", "&PHP", nullptr, "ViewInserters", on<&In::ViewPHPInserterClick>},
    {K::Check, "ViewUserInserter", "&User", nullptr, "ViewInserters", on<&In::ViewUserInserterClick>},
    {K::Item, "ViewInsertersAll", "All", nullptr, "ViewInserters", on<&In::ViewInsertersAllClick>},
    {K::Item, "ViewInsertersNone", "None", nullptr, "ViewInserters", on<&In::ViewInsertersNoneClick>},
    {K::Submenu, "ViewMenus", "&Menus", nullptr, "MainViewSubmenu", nullptr},
    {K::Check, "ViewMenusDragAndDrop", "&Drag and Drop", nullptr, "ViewMenus", on<&Vw::ViewMenusDragAndDropClick>},
    {K::Check, "ViewMenusTag", "&Tags", nullptr, "ViewMenus", on<&Vw::ViewMenusTagClick>},
    {K::Check, "ViewMenusDynamicHelp", "Dynamic &Help", nullptr, "ViewMenus", on<&Dh::ViewMenusDynamicHelpClick>},
    {K::Submenu, "SpTBXSubmenuItem3", "Ot&her", nullptr, "MainViewSubmenu", nullptr},
    {K::Check, "ViewOtherWBControls", "Integrated &Web Browser Controls", nullptr, "SpTBXSubmenuItem3", on<&B::ViewOtherWBControlsClick>},
    {K::Check, "ViewLinkInfoPanel", "Lin&k Information Panel", nullptr, "SpTBXSubmenuItem3", nullptr},
    {K::Check, "ViewStatusBar", "&Status Bar", nullptr, "SpTBXSubmenuItem3", on<&Vw::ViewStatusBarClick>},
    {K::Item, "ViewRefreshMainWindow", "Refresh Main Window", nullptr, "MainViewSubmenu", on<&Vw::ViewRefreshMainWindowClick>},
    {K::Item, "ViewLog", "&View Validation Log", nullptr, "MainViewSubmenu", on<&O::OptionsLoggingViewClick>},

    // Tags (shown by the Tags menu option)
    {K::Submenu, "TagsMenu", "T&ags", nullptr, kBar, nullptr},
    {K::Item, "TagsStartTag", "&Start Tag <>", "Alt+,", "TagsMenu", on<&In::TagsInsertClick>},
    {K::Item, "TagsEndTag", "E&nd Tag </>", "Alt+.", "TagsMenu", on<&In::TagsInsertClick>},
    {K::Item, "TagsBold", "&Bold", nullptr, "TagsMenu", on<&In::TagsInsertClick>},
    {K::Item, "TagsItalic", "&Italic", nullptr, "TagsMenu", on<&In::TagsInsertClick>},
    {K::Item, "TagsUnderline", "&Underline", "Ctrl+U", "TagsMenu", on<&In::TagsInsertClick>},
    {K::Item, "TagsA", "&a", "Shift+Ctrl+A", "TagsMenu", on<&In::TagsInsertClick>},
    {K::Item, "TagsBlockquote", "blockquote", "Alt+Q", "TagsMenu", on<&In::TagsInsertClick>},
    {K::Item, "TagsBreak", "br", "Alt+B", "TagsMenu", on<&In::TagsInsertClick>},
    {K::Item, "TagsBreakAndNewline", "br+Ne&wline", "Ctrl+Return", "TagsMenu", on<&In::TagsInsertClick>},
    {K::Item, "TagsComment", "<!-- -->", "Alt+M", "TagsMenu", on<&In::TagsInsertClick>},
    {K::Item, "TagsHorizontalRule", "hr", "Alt+R", "TagsMenu", on<&In::TagsInsertClick>},
    {K::Item, "TagsParagraph", "p", "Alt+P", "TagsMenu", on<&In::TagsInsertClick>},
    {K::Item, "TagsColor", "Insert &Color", "Alt+I", "TagsMenu", on<&In::TagsColorClick>},
    {K::Item, "TagsInsertAutoEndTag", "Insert Aut&o End Tag", nullptr, "TagsMenu", on<&F::TagsInsertAutoEndTagClick>},
    {K::Item, "TagsRepeatLast", "Re&peat Last", "F4", "TagsMenu", on<&In::TagsRepeatLastClick>},
    {K::Item, "TagsRepeatLastHidden", "Hidden Repeat Last for Shift Support", "Shift+F4", "TagsHiddenItems", on<&In::TagsRepeatLastClick>},
    {K::Separator, "TagsSep1", nullptr, nullptr, "TagsMenu", nullptr},
    {K::Submenu, "TagsDeclarations", "&Declarations", nullptr, "TagsMenu", nullptr},
    {K::Item, "TagsHTML5", "HTML5", nullptr, "TagsDeclarations", on<&In::TagsInsertClick>},
    {K::Item, "TagsHTML401Strict", "HTML 4.01 &Strict", nullptr, "TagsDeclarations", on<&In::TagsInsertClick>},
    {K::Item, "TagsHTML401Transitional", "HTML 4.01 &Transitional", nullptr, "TagsDeclarations", on<&In::TagsInsertClick>},
    {K::Item, "TagsHTML401Frameset", "HTML 4.01 &Frameset", nullptr, "TagsDeclarations", on<&In::TagsInsertClick>},
    {K::Item, "TagsXHTML10Strict", "XHTML 1.0 Strict", nullptr, "TagsDeclarations", on<&In::TagsInsertClick>},
    {K::Item, "TagsXHTML10Transitional", "XHTML 1.0 Transitional", nullptr, "TagsDeclarations", on<&In::TagsInsertClick>},
    {K::Item, "TagsXHTML10Frameset", "XHTML 1.0 Frameset", nullptr, "TagsDeclarations", on<&In::TagsInsertClick>},
    {K::Item, "XHTML111", "XHTML 1.1", nullptr, "TagsDeclarations", on<&In::TagsInsertClick>},
    {K::Item, "TagsXHTMLBasic10", "XHTML Basic 1.0 Declaration", nullptr, "TagsDeclarations", on<&In::TagsInsertClick>},
    {K::Item, "TagsXHTMLBasic11", "XHTML Basic 1.1 Declaration", nullptr, "TagsDeclarations", on<&In::TagsInsertClick>},
    {K::Item, "TagsXMLDeclaration", "X&ML 1.0 Declaration", nullptr, "TagsDeclarations", on<&In::TagsInsertClick>},
    {K::Item, "TagsXMLUTF8Declaration", "&XML 1.0 Declaration (UTF-8)", nullptr, "TagsDeclarations", on<&In::TagsInsertClick>},
    {K::Item, "TagsWMLPrologue", "&WML 1.2 Prologue", nullptr, "TagsDeclarations", on<&In::TagsInsertClick>},
    {K::Submenu, "TagsEntities", "&Entities", nullptr, "TagsMenu", nullptr},
    {K::Item, "TagsEntitiesSpace", "&Non-breaking Space", "Shift+Alt+N", "TagsEntities", on<&In::TagsInsertClick>},
    {K::Item, "TagsEntitiesDoubleQuote", "&Double Quote", "Shift+Alt+'", "TagsEntities", on<&In::TagsInsertClick>},
    {K::Item, "TagsEntitiesLessThan", "&Less Than", "Shift+Alt+,", "TagsEntities", on<&In::TagsInsertClick>},
    {K::Item, "TagsEntitiesGreaterThan", "&Greater Than", "Shift+Alt+.", "TagsEntities", on<&In::TagsInsertClick>},
    {K::Item, "TagsEntitiesAmpersand", "&Ampersand", "Shift+Alt+7", "TagsEntities", on<&In::TagsInsertClick>},
    {K::Item, "TagsEntitiesCopyright", "&Copyright", "Shift+Alt+C", "TagsEntities", on<&In::TagsInsertClick>},
    {K::Item, "TagsEntitiesTrademark", "&Trademark", "Shift+Alt+T", "TagsEntities", on<&In::TagsInsertClick>},
    {K::Submenu, "TagsForms", "&Forms", nullptr, "TagsMenu", nullptr},
    {K::Item, "TagsFormsFORM", "&form", nullptr, "TagsForms", on<&In::TagsInsertClick>},
    {K::Item, "TagsFormsINPUT", "&input", nullptr, "TagsForms", on<&In::TagsInsertClick>},
    {K::Item, "TagsFormsSELECT", "&select", nullptr, "TagsForms", on<&In::TagsInsertClick>},
    {K::Item, "TagsFormsOPTION", "option", nullptr, "TagsForms", on<&In::TagsInsertClick>},
    {K::Item, "TagsFormsTEXTAREA", "&textarea", nullptr, "TagsForms", on<&In::TagsInsertClick>},
    {K::Submenu, "TagsFrames", "F&rames", nullptr, "TagsMenu", nullptr},
    {K::Item, "TagsFramesFRAME", "f&rame (avoid)", nullptr, "TagsFrames", on<&In::TagsInsertClick>},
    {K::Item, "TagsFramesFRAMESET", "&frameset (avoid)", nullptr, "TagsFrames", on<&In::TagsInsertClick>},
    {K::Item, "TagsFramesIFRAME", "&iframe", nullptr, "TagsFrames", on<&In::TagsInsertClick>},
    {K::Item, "TagsFramesNOFRAMES", "&noframes (avoid)", nullptr, "TagsFrames", on<&In::TagsInsertClick>},
    {K::Submenu, "TagsHeadings", "&Headings", nullptr, "TagsMenu", nullptr},
    {K::Item, "TagsHeadingsH1", "h&1", "Alt+1", "TagsHeadings", on<&In::TagsInsertClick>},
    {K::Item, "TagsHeadingsH2", "h&2", "Alt+2", "TagsHeadings", on<&In::TagsInsertClick>},
    {K::Item, "TagsHeadingsH3", "h&3", "Alt+3", "TagsHeadings", on<&In::TagsInsertClick>},
    {K::Item, "TagsHeadingsH4", "h&4", "Alt+4", "TagsHeadings", on<&In::TagsInsertClick>},
    {K::Item, "TagsHeadingsH5", "h&5", "Alt+5", "TagsHeadings", on<&In::TagsInsertClick>},
    {K::Item, "TagsHeadingsH6", "h&6", "Alt+6", "TagsHeadings", on<&In::TagsInsertClick>},
    {K::Submenu, "TagsLists", "&Lists", nullptr, "TagsMenu", nullptr},
    {K::Item, "TagsListsOL", "&ol", nullptr, "TagsLists", on<&In::TagsInsertClick>},
    {K::Item, "TagsListsUL", "&ul", nullptr, "TagsLists", on<&In::TagsInsertClick>},
    {K::Item, "TagsListsLI", "&li", nullptr, "TagsLists", on<&In::TagsInsertClick>},
    {K::Item, "TagsListsDD", "&dd", nullptr, "TagsLists", on<&In::TagsInsertClick>},
    {K::Item, "TagsListsDT", "d&t", nullptr, "TagsLists", on<&In::TagsInsertClick>},
    {K::Item, "TagsListsMENU", "&menu", nullptr, "TagsLists", on<&In::TagsInsertClick>},
    {K::Submenu, "TagsMedia", "&Media Embedding", nullptr, "TagsMenu", nullptr},
    {K::Item, "TagsMediaAPPLET", "&applet", nullptr, "TagsMedia", on<&In::TagsInsertClick>},
    {K::Item, "TagsMediaEMBED", "&embed", nullptr, "TagsMedia", on<&In::TagsInsertClick>},
    {K::Item, "TagsMediaIMG", "&img", nullptr, "TagsMedia", on<&In::TagsInsertClick>},
    {K::Item, "TagsMediaOBJECT", "&object", nullptr, "TagsMedia", on<&In::TagsInsertClick>},
    {K::Submenu, "TagsMeta", "Meta Ta&gs", nullptr, "TagsMenu", nullptr},
    {K::Item, "TagsMetaAuthor", "&Author", nullptr, "TagsMeta", on<&In::TagsInsertClick>},
    {K::Item, "TagsMetaCopyright", "&Copyright", nullptr, "TagsMeta", on<&In::TagsInsertClick>},
    {K::Item, "TagsMetaCSS1", "CSS", nullptr, "TagsMeta", on<&In::TagsInsertClick>},
    {K::Item, "TagsMetaDescription", "&Description", nullptr, "TagsMeta", on<&In::TagsInsertClick>},
    {K::Item, "TagsMetaKeywords", "&Keywords", nullptr, "TagsMeta", on<&In::TagsInsertClick>},
    {K::Item, "TagsMetaRSACiRating", "&RSACi Rating", nullptr, "TagsMeta", on<&In::TagsInsertClick>},
    {K::Submenu, "TagsTables", "&Tables", nullptr, "TagsMenu", nullptr},
    {K::Item, "TagsTablesTABLE", "&table", nullptr, "TagsTables", on<&In::TagsInsertClick>},
    {K::Item, "TagsTablesTR", "t&r", nullptr, "TagsTables", on<&In::TagsInsertClick>},
    {K::Item, "TagsTablesTH", "t&h", nullptr, "TagsTables", on<&In::TagsInsertClick>},
    {K::Item, "TagsTablesTD", "t&d", nullptr, "TagsTables", on<&In::TagsInsertClick>},
    {K::Item, "TagsTablesCAPTION", "&caption", nullptr, "TagsTables", on<&In::TagsInsertClick>},
    {K::Item, "TagsTablesTHEAD", "th&ead", nullptr, "TagsTables", on<&In::TagsInsertClick>},
    {K::Item, "TagsTablesTBODY", "t&body", nullptr, "TagsTables", on<&In::TagsInsertClick>},
    {K::Item, "TagsTablesTFOOT", "t&foot", nullptr, "TagsTables", on<&In::TagsInsertClick>},
    {K::Submenu, "TagsText", "Te&xt Formatting", nullptr, "TagsMenu", nullptr},
    {K::Item, "TagsTextACRONYM", "acronym", nullptr, "TagsText", on<&In::TagsInsertClick>},
    {K::Item, "TagsTextCITE", "cite", nullptr, "TagsText", on<&In::TagsInsertClick>},
    {K::Item, "TagsTextCODE", "code", nullptr, "TagsText", on<&In::TagsInsertClick>},
    {K::Item, "TagsTextDEL", "del", nullptr, "TagsText", on<&In::TagsInsertClick>},
    {K::Item, "TagsTextDFN", "dfn", nullptr, "TagsText", on<&In::TagsInsertClick>},
    {K::Item, "TagsTextEM", "em", nullptr, "TagsText", on<&In::TagsInsertClick>},
    {K::Item, "TagsTextINS", "ins", nullptr, "TagsText", on<&In::TagsInsertClick>},
    {K::Item, "TagsTextKBD", "kbd", nullptr, "TagsText", on<&In::TagsInsertClick>},
    {K::Item, "TagsTextQ", "q", nullptr, "TagsText", on<&In::TagsInsertClick>},
    {K::Item, "TagsTextS", "s", nullptr, "TagsText", on<&In::TagsInsertClick>},
    {K::Item, "TagsTextSAMP", "samp", nullptr, "TagsText", on<&In::TagsInsertClick>},
    {K::Item, "TagsTextSMALL", "small", nullptr, "TagsText", on<&In::TagsInsertClick>},
    {K::Item, "TagsTextSTRIKE", "strike", nullptr, "TagsText", on<&In::TagsInsertClick>},
    {K::Item, "TagsTextSTRONG", "strong", nullptr, "TagsText", on<&In::TagsInsertClick>},
    {K::Item, "TagsTextSUB", "sub", nullptr, "TagsText", on<&In::TagsInsertClick>},
    {K::Item, "TagsTextSUP", "sup", nullptr, "TagsText", on<&In::TagsInsertClick>},
    {K::Item, "TagsTextTT", "tt", nullptr, "TagsText", on<&In::TagsInsertClick>},
    {K::Item, "TagsTextVAR", "var", nullptr, "TagsText", on<&In::TagsInsertClick>},
    {K::Item, "TagsTextFONT", "&font", nullptr, "TagsText", on<&In::TagsInsertClick>},
    {K::Submenu, "TagsDateTime", "Insert Time&/Date", nullptr, "TagsMenu", nullptr},
    {K::Item, "TagsDateTimeDate", "Date Only", nullptr, "TagsDateTime", on<&In::TagsDateTimeClick>},
    {K::Item, "TagsDateTimeTime", "Time Only", nullptr, "TagsDateTime", on<&In::TagsDateTimeClick>},
    {K::Item, "TagsDateTimeDateTime", "Date then Time", "Shift+Ctrl+D", "TagsDateTime", on<&In::TagsDateTimeClick>},
    {K::Item, "TagsDateTimeTimeDate", "Time then Date", "Shift+Ctrl+T", "TagsDateTime", on<&In::TagsDateTimeClick>},
    {K::Item, "TagsDateTimeSetFormat", "Cu&stomize Time/Date Formats for Above Formats...", nullptr, "TagsDateTime", on<&In::TagsDateTimeSetFormatClick>},
    {K::Separator, "TagsDateTimeSep1", nullptr, nullptr, "TagsDateTime", nullptr},
    {K::Item, "TagsDateTimeDate2", "Month/Day/Year", nullptr, "TagsDateTime", on<&In::TagsDateTimeClick>},
    {K::Item, "TagsDateTimeDate3", "Date with Full Names", nullptr, "TagsDateTime", on<&In::TagsDateTimeClick>},
    {K::Item, "TagsDateTimeDateTime2", "Month/Day/Year Time", nullptr, "TagsDateTime", on<&In::TagsDateTimeClick>},
    {K::Item, "TagsDateTimeDateTime3", "Date (full names) Time", nullptr, "TagsDateTime", on<&In::TagsDateTimeClick>},

    // Drag and drop (shown by its menu option)
    {K::Submenu, "DragAndDropMenu", "&Drag and Drop", nullptr, kBar, nullptr},
    {K::Check, "DragDropUseValidator", "Use &Validator", nullptr, "DragAndDropMenu", on<&Dd::DragDropUseValidatorClick>},
    {K::Check, "DragDropUseTool", "Use Selected &Tool", nullptr, "DragAndDropMenu", on<&Dd::DragDropUseToolClick>},
    {K::Check, "DragDropViewDragDropWindow", "Show Drag and Drop &Window", nullptr, "DragAndDropMenu", on<&Dd::DragDropViewDragDropWindowClick>},
    {K::Item, "DragDropOptions", "&Options...", nullptr, "DragAndDropMenu", on<&Dd::DragDropOptionsClick>},

    // Tools
    {K::Submenu, "Tools1", "&Tools", nullptr, kBar, nullptr},
    {K::Item, "ToolsValidate", "&Validate", "F6", "Tools1", on<&F::ToolsValidateClick>},
    {K::Item, "ToolsValidateAll", "Validate &All Open Documents", "Alt+F6", "Tools1", on<&F::ToolsValidateAllClick>},
    {K::Item, "ToolsValidateWithBatchWizard", "Validate with Batch &Wizard", "Shift+F2", "Tools1", on<&Bt::ToolsValidateWithBatchWizardClick>},
    {K::Item, "ToolsValidateAllWithBatchWizard", "Validate All with Batch Wi&zard", "Alt+F2", "Tools1", on<&Bt::ToolsValidateAllWithBatchWizardClick>},
    {K::Item, "RevalidateLastDocument1", "&Revalidate Last Document", nullptr, "Tools1", on<&F::RevalidateLastDocument1Click>},
    {K::Check, "ValidateDisplayResultsMessage", "&Display 'Validate All' Results Message", nullptr, "Tools1", on<&V::ToolsValidateShowValidateAllMessageClick>},
    {K::Separator, "ToolsSep1", nullptr, nullptr, "Tools1", nullptr},
    {K::Item, "ToolsSpellCheck", "S&pell Check...", "F7", "Tools1", on<&Sp::ToolsSpellCheckClick>},
    {K::Item, "ToolsSpellCheckAll", "Spell Check All...", "Shift+F7", "Tools1", on<&Sp::ToolsSpellCheckAllClick>},
    {K::Item, "ToolsBatchWizard", "V&idar Ozidov", nullptr, "Tools1", on<&Bt::ToolsBatchWizardMenuClick>},
    {K::Item, "ToolsTidy", "Pretty Print/Fix Dialog...", nullptr, "Tools1", on<&F::ToolsTidyClick>},
    {K::Item, "ToolsTidyNoDialog", "Pretty Print/Fix", nullptr, "Tools1", on<&F::ToolsTidyClick>},
    {K::Submenu, "ToolsTidyProfilesSubmenu", "Select Current Profile", nullptr, "Tools1", nullptr},
    {K::Item, "ToolsQuote", "Quick &Quote Attribute Values", nullptr, "Tools1", on<&F::ToolsQuoteClick>},
    {K::Item, "ToolsLowercase", "Quick &Lowercase Tags", nullptr, "Tools1", on<&F::ToolsLowercaseClick>},
    {K::Item, "ToolsUppercase", "Quick &Uppercase Tags", nullptr, "Tools1", on<&F::ToolsUppercaseClick>},
    {K::Item, "ToolsStrip", "Quick R&emove Tags/Extract Text", nullptr, "Tools1", on<&F::ToolsStripClick>},
    {K::Item, "ToolsConvert", "&Convert Text File Format...", nullptr, "Tools1", on<&F::ToolsConvertClick>},
    {K::Item, "ToolsTemplate", "&Template", nullptr, "Tools1", on<&F::ToolsTemplateClick>},
    {K::Separator, "ToolsSep2", nullptr, nullptr, "Tools1", nullptr},
    {K::Item, "ToolsToolsOptions", "Tools &Options...", nullptr, "Tools1", on<&O::ToolsToolsOptionsClick>},
    {K::Item, "ToolsHelp", "&Help with Tools", nullptr, "Tools1", on<&Hp::ToolsHelpClick>},

    // Options
    {K::Submenu, "Options", "&Options", nullptr, kBar, nullptr},
    {K::Item, "OptionsEditorOptions", "&Editor Options...", nullptr, "Options", on<&O::OptionsEditorOptionsClick>},
    {K::Item, "OptionsSpellChecker", "S&pelling Options...", nullptr, "Options", on<&Sp::OptionsSpellCheckerClick>},
    {K::Check, "OptionsLiveSpell", "Live Spelling", nullptr, "Options", on<&Sp::OptionsLiveSpellClick>},
    {K::Item, "OptionsValidatorEngineOptions2", "Validator En&gine Options...", "Ctrl+F4", "Options", on<&O::OptionsValidatorEngineOptionsClick>},
    {K::Submenu, "OptionsValidatorEngineOptions", "&Validator Engine Options", nullptr, "Options", nullptr},
    {K::Check, "OptionsEnableHTMLTidy", "Enable HTML &Tidy Messages", nullptr, "OptionsValidatorEngineOptions", on<&F::OptionsEngineToggleClick>},
    {K::Check, "OptionsEnableCSSChecking", "Enable &CSS Syntax Checking", nullptr, "OptionsValidatorEngineOptions", on<&F::OptionsEngineToggleClick>},
    {K::Check, "OptionsEnableAccessibilityChecking", "Enable &Accessibility Checking", nullptr, "OptionsValidatorEngineOptions", on<&F::OptionsEngineToggleClick>},
    {K::Check, "OptionsEnableNsgmls", "Enable &Nsgmls Messages", nullptr, "OptionsValidatorEngineOptions", on<&F::OptionsEngineToggleClick>},
    {K::Check, "OptionsEnablePHP", "Enable &PHP Syntax Messages", nullptr, "OptionsValidatorEngineOptions", on<&F::OptionsEngineToggleClick>},
    {K::Check, "OptionsEnableJavaScript", "Enable Ja&vaScript Lint Messages", nullptr, "OptionsValidatorEngineOptions", on<&F::OptionsEngineToggleClick>},
    {K::Check, "OptionsEnableSEO", "Enable S&EO Messages", nullptr, "OptionsValidatorEngineOptions", on<&F::OptionsEngineToggleClick>},
    {K::Check, "OptionsEnableJSLint", "Enable &JSLint Messages", nullptr, "OptionsValidatorEngineOptions", on<&F::OptionsEngineToggleClick>},
    {K::Check, "OptionsEnableMobile", "Enable &Mobile Messages", nullptr, "OptionsValidatorEngineOptions", on<&F::OptionsEngineToggleClick>},
    {K::Check, "OptionsEnableJSHint", "Enable JS&Hint Messages", nullptr, "OptionsValidatorEngineOptions", on<&F::OptionsEngineToggleClick>},
    {K::Check, "OptionsEnableSecurity", "Enable &Security Messages", nullptr, "OptionsValidatorEngineOptions", on<&F::OptionsEngineToggleClick>},
    {K::Check, "OptionsEnableExtendedMessages", "Enable E&xtended Messages", nullptr, "OptionsValidatorEngineOptions", on<&F::OptionsEngineToggleClick>},
    {K::Separator, "OptionsValidatorEngineOptionsSep1", nullptr, nullptr, "OptionsValidatorEngineOptions", nullptr},
    {K::Submenu, "OptionsEditConfigurationFiles", "Edit Configuration &Files", nullptr, "OptionsValidatorEngineOptions", nullptr},
    {K::Item, "OptionsValidatorEngineOptionsEditLinkCheckerConfig", "&Link Checker", nullptr, "OptionsEditConfigurationFiles", on<&O::OptionsValidatorEngineOptionsEditLinkCheckerConfigClick>},
    {K::Item, "OptionsValidatorEngineOptionsEditHTMLTidyProfiles", "&HTML Tidy Profiles", nullptr, "OptionsEditConfigurationFiles", on<&O::OptionsValidatorEngineOptionsEditHTMLTidyProfilesClick>},
    {K::Item, "OptionsValidatorEngineOptionsEditMessageIDConfig", "&Message ID", nullptr, "OptionsEditConfigurationFiles", on<&O::OptionsValidatorEngineOptionsEditMessageIDConfigClick>},
    {K::Separator, "OptionsEditConfigurationFilesSep1", nullptr, nullptr, "OptionsEditConfigurationFiles", nullptr},
    {K::Item, "OptionsValidatorEngineOptionsReloadMessageIDConfig", "&Reload Message ID Config", nullptr, "OptionsEditConfigurationFiles", on<&O::OptionsValidatorEngineOptionsReloadMessageIDConfigClick>},
    {K::Separator, "OptionsValidatorEngineOptionsSep2", nullptr, nullptr, "OptionsValidatorEngineOptions", nullptr},
    {K::Submenu, "SetDefaultValidationMode", "Set Default &Validation Mode", nullptr, "OptionsValidatorEngineOptions", nullptr},
    {K::Submenu, "OptionsHTMLConfigurationEditor", "C&onfiguration Editor", nullptr, "Options", nullptr},
    {K::Item, "TBXItem3", "&Edit Configuration...", "Ctrl+F5", "OptionsHTMLConfigurationEditor", on<&O::OptionsHTMLConfigurationEditorClick>},
    {K::Separator, "OptionsHTMLConfigurationEditorSep1", nullptr, nullptr, "OptionsHTMLConfigurationEditor", nullptr},
    {K::Item, "SettingsHTMLConfigLoad1", "&Load...", nullptr, "OptionsHTMLConfigurationEditor", on<&O::SettingsHTMLConfigLoad1Click>},
    {K::Item, "SettingsHTMLConfigSave1", "&Save", nullptr, "OptionsHTMLConfigurationEditor", on<&O::SettingsHTMLConfigSave1Click>},
    {K::Item, "SettingsHTMLConfigSaveAs1", "Save &As...", nullptr, "OptionsHTMLConfigurationEditor", on<&O::SettingsHTMLConfigSaveAs1Click>},
    {K::Item, "SettingsHTMLConfigClean1", "&Clean", nullptr, "OptionsHTMLConfigurationEditor", on<&O::SettingsHTMLConfigClean1Click>},
    {K::Item, "SettingsHTMLConfigReset1", "&Reset", nullptr, "OptionsHTMLConfigurationEditor", on<&O::SettingsHTMLConfigReset1Click>},
    {K::Separator, "OptionsHTMLConfigurationEditorSep2", nullptr, nullptr, "OptionsHTMLConfigurationEditor", nullptr},
    {K::Check, "OptionsConfigurationShowAdvanced", "Show Advanced Options", nullptr, "OptionsHTMLConfigurationEditor", on<&O::OptionsConfigurationShowAdvancedClick>},
    {K::Item, "OptionsHTMLConfigExportPrograms", "Export programs to file", nullptr, "OptionsHTMLConfigurationEditor", on<&O::OptionsHTMLConfigExportProgramsClick>},
    {K::Item, "OptionsHTMLConfigImportPrograms", "Import programs from file", nullptr, "OptionsHTMLConfigurationEditor", on<&O::OptionsHTMLConfigImportProgramsClick>},
    {K::Submenu, "OptionsLogging", "&Logging", nullptr, "Options", nullptr},
    {K::Check, "OptionsLoggingEnable", "&Enable Logging", "Alt+F5", "OptionsLogging", on<&O::OptionsLoggingEnableClick>},
    {K::Item, "OptionsLoggingView", "&View Log", nullptr, "OptionsLogging", on<&O::OptionsLoggingViewClick>},
    {K::Item, "OptionsLoggingDelete", "&Delete Log", nullptr, "OptionsLogging", on<&O::OptionsLoggingDeleteClick>},
    {K::Separator, "OptionsSep1", nullptr, nullptr, "Options", nullptr},
    {K::Check, "OptionsSyntaxHighlighting", "&Syntax Highlighting", nullptr, "Options", on<&O::OptionsSyntaxHighlightingClick>},
    {K::Check, "OptionsWordWrap", "&Word Wrap", nullptr, "Options", on<&Vw::OptionsWordWrapClick>},
    {K::Check, "OptionsWrapAtMargin", "Wrap at &Margin", nullptr, "Options", on<&Vw::OptionsWrapAtMarginClick>},
    {K::Check, "OptionsOfflineMode", "O&ffline Mode", nullptr, "Options", on<&O::OptionsOfflineModeClick>},
    {K::Submenu, "OptionsInserters", "&Inserters", nullptr, "Options", nullptr},
    {K::Submenu, "OptionsCSSInserter", "&CSS", nullptr, "OptionsInserters", nullptr},
    {K::Item, "OptionsCSSInserterEdit", "&Edit Configuration", nullptr, "OptionsCSSInserter", on<&In::OptionsCSSInserterEditClick>},
    {K::Item, "OptionsCSSInserterReload", "&Reload Configuration", nullptr, "OptionsCSSInserter", on<&In::OptionsCSSInserterReloadClick>},
    {K::Submenu, "OptionsTagInserter", "&HTML", nullptr, "OptionsInserters", nullptr},
    {K::Item, "OptionsTagInserterEdit", "&Edit Configuration", nullptr, "OptionsTagInserter", on<&In::OptionsTagInserterEditClick>},
    {K::Item, "OptionsTagInserterReload", "&Reload Configuration", nullptr, "OptionsTagInserter", on<&In::OptionsTagInserterReloadClick>},
    {K::Submenu, "OptionsJavaScriptInserter", "&JavaScript", nullptr, "OptionsInserters", nullptr},
    {K::Item, "OptionsJavaScriptInserterEdit", "&Edit Configuration", nullptr, "OptionsJavaScriptInserter", on<&In::OptionsJavaScriptInserterEditClick>},
    {K::Item, "OptionsJavaScriptInserterReload", "&Reload Configuration", nullptr, "OptionsJavaScriptInserter", on<&In::OptionsJavaScriptInserterReloadClick>},
    {K::Submenu, "OptionsPHPInserter", "&PHP", nullptr, "OptionsInserters", nullptr},
    {K::Item, "OptionsPHPInserterEdit", "&Edit Configuration", nullptr, "OptionsPHPInserter", on<&In::OptionsPHPInserterEditClick>},
    {K::Item, "OptionsPHPInserterReload", "&Reload Configuration", nullptr, "OptionsPHPInserter", on<&In::OptionsPHPInserterReloadClick>},
    {K::Submenu, "OptionsUserInserter", "&User", nullptr, "OptionsInserters", nullptr},
    {K::Item, "OptionsUserInserterEdit", "&Edit Configuration", nullptr, "OptionsUserInserter", on<&In::OptionsUserInserterEditClick>},
    {K::Item, "OptionsUserInserterReload", "&Reload Configuration", nullptr, "OptionsUserInserter", on<&In::OptionsUserInserterReloadClick>},

    // Help
    {K::Submenu, "HelpMenu", "&Help", nullptr, kBar, nullptr},
    {K::Item, "CopyProgramInfoToClipboard", "Copy Program Info to Clipboard", nullptr, "HelpMenu", on<&Op::CopyProgramInfoToClipboardClick>},
    {K::Item, "HelpContents", "&Help", "Ctrl+F1", "HelpMenu", on<&Hp::HelpContentsClick>},
    {K::Item, "HelpOnline", "&Online Help", nullptr, "HelpMenu", on<&Hp::HelpOnlineClick>},
    {K::Separator, "HelpSep1", nullptr, nullptr, "HelpMenu", nullptr},
    {K::Item, "LinksPMQHome", "Ho&me Page", nullptr, "HelpMenu", on<&Hp::LinksPMQHomeClick>},
    {K::Item, "LinksSupport", "&Support Page", nullptr, "HelpMenu", on<&Hp::LinksSupportClick>},
    {K::Item, "LinksSupportForum", "Support &Forum", nullptr, "HelpMenu", on<&Hp::LinksSupportForumClick>},
    {K::Item, "LinksRecommendedResources", "&Recommended Resources", nullptr, "HelpMenu", on<&Hp::LinksRecommendedResourcesClick>},
    {K::Item, "LinksWhatsNew", "What's &New?", nullptr, "HelpMenu", on<&Hp::LinksWhatsNewClick>},
    {K::Separator, "HelpSep2", nullptr, nullptr, "HelpMenu", nullptr},
    {K::Item, "HelpStartupTips", "Startup &Tips", nullptr, "HelpMenu", on<&Hp::HelpStartupTipsClick>},
    {K::Item, "HelpCheckVersion", "Check for &Updates", nullptr, "HelpMenu", on<&Hp::HelpCheckVersionClick>},
    {K::Item, "HelpAboutPMQ", "&About Quorvale", nullptr, "HelpMenu", on<&Hp::HelpAboutPMQClick>},

    // Toolbars
    {K::Item, "FileNewBtn", "New", nullptr, "FileToolbarSPX", on<&D::FileNewClick>},
    {K::Item, "FileOpenBtn", "Open", nullptr, "FileToolbarSPX", on<&D::FileOpenClick>},
    {K::Item, "FileSaveBtn", "Save", nullptr, "FileToolbarSPX", on<&D::FileSaveClick>},
    {K::Item, "FileSaveAllBtn", "Save All", nullptr, "FileToolbarSPX", on<&D::FileSaveAllClick>},
    {K::Item, "FileCloseBtn", "Close", nullptr, "FileToolbarSPX", on<&D::FileCloseClick>},
    {K::Item, "FileReloadBtn", "Reload", nullptr, "FileToolbarSPX", on<&D::FileReloadClick>},
    {K::Item, "FileReloadAllBtn", "Reload All", nullptr, "FileToolbarSPX", on<&D::FileReloadAllClick>},
    {K::Item, "FilePrintSubmenuBtn", "&Print...", nullptr, "FileToolbarSPX", on<&P::FilePrintClick>},
    {K::Item, "TBItem10", "Print Preview", nullptr, "FileToolbarSPX", on<&P::FilePrintPreviewClick>},
    {K::Item, "ValidateBigBtn", "Validate", nullptr, "MainToolbarSPX", on<&F::ToolsValidateClick>},
    {K::Item, "TidyBtn", "Pretty Print/Fix", nullptr, "MainToolbarSPX", on<&F::ToolsTidyClick>},
    {K::Item, "SpellCheckBigBtn", "Spell Check", nullptr, "MainToolbarSPX", on<&Sp::ToolsSpellCheckClick>},
    {K::Item, "EditUndoBtn", "Undo", nullptr, "MainToolbarSPX", on<&E::EditUndoClick>},
    {K::Item, "EditRedoBtn", "Redo", nullptr, "MainToolbarSPX", on<&E::EditRedoClick>},
    {K::Item, "EditCutBtn", "Cut", nullptr, "MainToolbarSPX", on<&E::EditCutClick>},
    {K::Item, "EditCopyBtn", "Copy", nullptr, "MainToolbarSPX", on<&E::EditCopyClick>},
    {K::Item, "EditPasteBtn", "Paste", nullptr, "MainToolbarSPX", on<&E::EditPasteClick>},
    {K::Item, "HelpContentsBtn", "Help", nullptr, "MainToolbarSPX", on<&Hp::HelpContentsClick>},
    {K::Item, "FirstTabBtn", "First Document", nullptr, "EditorToolbarSPX", on<&Tb::ViewFirstDocumentClick>},
    {K::Item, "LastTabBtn", "Last Document", nullptr, "EditorToolbarSPX", on<&Tb::LastTabBtnClick>},
    {K::Check, "ViewSplitViewBtn", "Split View", nullptr, "EditorToolbarSPX", on<&Vw::ViewSplitViewClick>},
    {K::Check, "ViewHorzSplitBtn", "Horizontal Split", nullptr, "EditorToolbarSPX", on<&Vw::ViewHorzSplitBtnClick>},
    {K::Check, "ViewGutterBtn", "Gutter", nullptr, "EditorToolbarSPX", on<&Vw::ViewGutterClick>},
    {K::Check, "ViewLineNumbersBtn", "Line Numbers", nullptr, "EditorToolbarSPX", on<&Vw::ViewLineNumbersClick>},
    {K::Check, "ViewSymbolsBtn", "Special Symbols", nullptr, "EditorToolbarSPX", on<&Vw::ViewSymbolsButtonClick>},
    {K::Check, "OptionsWordWrapBtn", "Word Wrap", nullptr, "EditorToolbarSPX", on<&Vw::OptionsWordWrapClick>},
    {K::Check, "LineHighlightButton", "Line Highlighting", nullptr, "EditorToolbarSPX", on<&Vw::LineHighlightButtonClick>},
    {K::Check, "ViewFullScreenBtn", "Full Screen", nullptr, "EditorToolbarSPX", on<&Vw::ViewFullScreenClick>},
    {K::Check, "ViewBrowserBtn", "Web Browser", nullptr, "EditorToolbarSPX", on<&B::ViewWebBrowserClick>},
    {K::Item, "ViewExternalBtn", "External Viewer", nullptr, "EditorToolbarSPX", on<&Op::ViewExternalBtnClick>},
    {K::Check, "ViewShell1Btn", "Shell 1", nullptr, "EditorToolbarSPX", on<&Sh::ViewShell1Click>},
    {K::Item, "SearchFindAllOpenBtn", "Find in All Open Documents", nullptr, "MainToolbarSPX", on<&S::SearchFindAllOpenClick>},
    {K::Item, "IndentBtn", "Indent", nullptr, "EditorToolbarSPX", on<&E::IndentBtnClick>},
    {K::Item, "UnindentBtn", "Unindent", nullptr, "EditorToolbarSPX", on<&E::UnindentBtnClick>},

    // Popups
    {K::Item, "GenericEditPopupCopyLink", "Copy Link", nullptr, "GenericEditPopup", on<&E::GenericEditPopupCopyLinkClick>},
    {K::Item, "GenericEditPopupOpenLink", "Open Link", nullptr, "GenericEditPopup", on<&E::GenericEditPopupOpenLinkClick>},
    {K::Separator, "GenericEditPopupLinkSep", nullptr, nullptr, "GenericEditPopup", nullptr},
    {K::Item, "GenericMemoPopupCut", "Cu&t (Ctrl+X)", nullptr, "GenericEditPopup", on<&E::GenericMemoPopupCutClick>},
    {K::Item, "GenericMemoPopupCopy", "&Copy (Ctrl+C)", nullptr, "GenericEditPopup", on<&E::GenericMemoPopupCopyClick>},
    {K::Item, "GenericMemoPopupPaste", "&Paste (Ctrl+V)", nullptr, "GenericEditPopup", on<&E::GenericMemoPopupPasteClick>},
    {K::Item, "GenericMemoPopupSelectAll", "Se&lect All", nullptr, "GenericEditPopup", on<&E::GenericMemoPopupSelectAllClick>},
    {K::Separator, "GenericMemoPopupPrintSep", nullptr, nullptr, "GenericEditPopup", nullptr},
    {K::Item, "GenericMemoPopupPrint", "P&rint...", nullptr, "GenericEditPopup", on<&E::GenericMemoPopupPrintClick>},
    {K::Item, "EditorPopupCopyLink", "Copy Link", nullptr, "EditorPopupMenu", on<&E::EditorPopupCopyLinkClick>},
    {K::Item, "EditorPopupOpenLink", "Open Link", nullptr, "EditorPopupMenu", on<&E::EditorPopupOpenLinkClick>},
    {K::Item, "EditorPopupOpenColorLink", "Open Color URL", nullptr, "EditorPopupMenu", on<&E::EditorPopupOpenColorLinkClick>},
    {K::Separator, "EditorPopupLinkSep", nullptr, nullptr, "EditorPopupMenu", nullptr},
    {K::Item, "EditorPopupCut", "Cu&t", nullptr, "EditorPopupMenu", on<&E::EditCutClick>},
    {K::Item, "EditorPopupCopy", "&Copy", nullptr, "EditorPopupMenu", on<&E::EditCopyClick>},
    {K::Item, "EditorPopupPaste", "&Paste", nullptr, "EditorPopupMenu", on<&E::EditPasteClick>},
    {K::Item, "EditorPopupSelectAll", "Select &All", nullptr, "EditorPopupMenu", on<&E::EditSelectAllClick>},
    {K::Submenu, "EditorPopupSelection", "Selectio&n", nullptr, "EditorPopupMenu", nullptr},
    {K::Item, "EditorPopupIndent", "&Indent", nullptr, "EditorPopupSelection", on<&E::IndentBtnClick>},
    {K::Item, "EditorPopupUnindent", "U&nindent", nullptr, "EditorPopupSelection", on<&E::UnindentBtnClick>},
    {K::Separator, "EditorPopupSelectionSep1", nullptr, nullptr, "EditorPopupSelection", nullptr},
    {K::Item, "EditorPopupCapitalize", "Capitalize Words", nullptr, "EditorPopupSelection", on<&E::EditorPopupCapitalizeClick>},
    {K::Item, "EditorPopupLowercase", "Change to &Lowercase", nullptr, "EditorPopupSelection", on<&E::EditorPopupLowercaseClick>},
    {K::Item, "EditorPopupUppercase", "Change to &Uppercase", nullptr, "EditorPopupSelection", on<&E::EditorPopupUppercaseClick>},
    {K::Item, "EditorPopupInvertCase", "Inver&t Case", nullptr, "EditorPopupSelection", on<&E::EditorPopupInvertCaseClick>},
    {K::Separator, "EditorPopupSelectionSep2", nullptr, nullptr, "EditorPopupSelection", nullptr},
    {K::Submenu, "EditorPopupEncloseSubmenu", "&Enclose Lines", nullptr, "EditorPopupSelection", nullptr},
    {K::Item, "EditorPopupEncloseInLI", "in <&li> ... </li>", nullptr, "EditorPopupEncloseSubmenu", on<&E::EditorPopupEncloseInLIClick>},
    {K::Item, "EditorPopupEncloseInP", "in <&p> ... </p>", nullptr, "EditorPopupEncloseSubmenu", on<&E::EditorPopupEncloseInPClick>},
    {K::Item, "EditorPopupEncloseInCustomElement", "in a &Custom Element...", nullptr, "EditorPopupEncloseSubmenu", on<&E::EditorPopupEncloseInCustomElementClick>},
    {K::Item, "EditorPopupEndInBR", "End Lines in <&br>", nullptr, "EditorPopupSelection", on<&E::EditorPopupEndInBRClick>},
    {K::Submenu, "EditorPopupRemoveSubmenu", "&Remove", nullptr, "EditorPopupSelection", nullptr},
    {K::Item, "EditorPopupRemoveAllBlankLines", "&All Blank Lines", nullptr, "EditorPopupRemoveSubmenu", on<&E::EditorPopupRemoveAllBlankLinesClick>},
    {K::Item, "EditorPopupRemoveEveryOtherLineBreak", "&Double Line Breaks", nullptr, "EditorPopupRemoveSubmenu", on<&E::EditorPopupRemoveEveryOtherLineBreakClick>},
    {K::Item, "EditorPopupRemoveDuplicateLines", "D&uplicate Nonempty Lines", nullptr, "EditorPopupRemoveSubmenu", on<&E::EditorPopupRemoveDuplicateLinesClick>},
    {K::Item, "EditorPopupRemoveExtraBlankLines", "E&xtra Blank Lines", nullptr, "EditorPopupRemoveSubmenu", on<&E::EditorPopupRemoveExtraBlankLinesClick>},
    {K::Item, "EditorPopupRemoveLineBreaks", "&Line Breaks (Join Lines)", nullptr, "EditorPopupRemoveSubmenu", on<&E::EditorPopupRemoveLineBreaksClick>},
    {K::Item, "EditorPopupRemoveTags", "&Tags", nullptr, "EditorPopupRemoveSubmenu", on<&E::EditorPopupRemoveTagsClick>},
    {K::Item, "EditorPopupWhitespaceAtLineEnds", "&Whitespace at Line Ends", nullptr, "EditorPopupRemoveSubmenu", on<&E::EditorPopupWhitespaceAtLineEndsClick>},
    {K::Item, "EditorPopupWhitespaceAtLineStarts", "Whitespace at Line Starts", nullptr, "EditorPopupRemoveSubmenu", on<&E::EditorPopupWhitespaceAtLineStartsClick>},
    {K::Item, "EditorPopupWhitespaceAtLineStartAndEnds", "Whitespace at Line Start and Ends", nullptr, "EditorPopupRemoveSubmenu", on<&E::EditorPopupWhitespaceAtLineStartAndEndsClick>},
    {K::Item, "EditorPopupWhitespaceChars", "W&hitespace Characters (All)", nullptr, "EditorPopupRemoveSubmenu", on<&E::EditorPopupWhitespaceCharsClick>},
    {K::Submenu, "EditPopupSortLinesSubmenu", "&Sort Lines", nullptr, "EditorPopupSelection", nullptr},
    {K::Item, "EditPopupSortLinesCaseAscending", "Case-Sensitive (A-Z)", nullptr, "EditPopupSortLinesSubmenu", on<&E::EditPopupSortLinesCaseAscendingClick>},
    {K::Item, "EditPopupSortLinesCaseDescending", "Case-Sensitive (Z-A)", nullptr, "EditPopupSortLinesSubmenu", on<&E::EditPopupSortLinesCaseDescendingClick>},
    {K::Item, "EditPopupSortLinesNoCaseAscending", "Case-Insensitive (A-Z)", nullptr, "EditPopupSortLinesSubmenu", on<&E::EditPopupSortLinesNoCaseAscendingClick>},
    {K::Item, "EditPopupSortLinesNoCaseDescending", "Case-Insensitive (Z-A)", nullptr, "EditPopupSortLinesSubmenu", on<&E::EditPopupSortLinesNoCaseDescendingClick>},
    {K::Submenu, "EditorPopupConvertSubmenu", "C&onvert", nullptr, "EditorPopupSelection", nullptr},
    {K::Item, "EditorPopupConvertToEntities", "&Change <>&& to Entities", nullptr, "EditorPopupConvertSubmenu", on<&E::EditorPopupConvertToEntitiesClick>},
    {K::Item, "ConvertNonASCIIToReferences", "Change All Non-ASCII to References", nullptr, "EditorPopupConvertSubmenu", on<&E::ConvertNonASCIIToReferencesClick>},
    {K::Item, "ConvertToReferences", "Change All to References", nullptr, "EditorPopupConvertSubmenu", on<&E::ConvertToReferencesClick>},
    {K::Item, "EditorPopupChangeReferencesToChars", "Change References to Chars", nullptr, "EditorPopupConvertSubmenu", on<&E::EditorPopupChangeReferencesToCharsClick>},
    {K::Item, "NormalizeUnicodeFormC", "Normalize (Unicode Form C)", nullptr, "EditorPopupConvertSubmenu", on<&E::NormalizeUnicodeFormCClick>},
    {K::Item, "EditorPopupURLDecode", "URL Decode", nullptr, "EditorPopupConvertSubmenu", on<&E::EditorPopupURLDecodeClick>},
    {K::Item, "EditorPopupURLEncode", "URL Encode", nullptr, "EditorPopupConvertSubmenu", on<&E::EditorPopupURLEncodeClick>},
    {K::Item, "EditorPopupOpenFile", "&Open File", nullptr, "EditorPopupMenu", on<&E::EditorPopupOpenFileClick>},
    {K::Item, "TBXItem5", "Go to Line/Char...", nullptr, "EditorPopupMenu", on<&E::EditGoToLineClick>},
    {K::Separator, "EditorPopupSep1", nullptr, nullptr, "EditorPopupMenu", nullptr},
    {K::Item, "EditorPopupValidate", "&Validate", nullptr, "EditorPopupMenu", on<&F::ToolsValidateClick>},
    {K::Item, "EditorPopupValidateWithWizard", "Validate with Wi&zard", nullptr, "EditorPopupMenu", on<&Bt::ToolsValidateWithBatchWizardClick>},
    {K::Item, "EditorPopupSpellCheck", "Spe&ll Check", nullptr, "EditorPopupMenu", on<&Sp::EditorPopupSpellCheckClick>},
    {K::Item, "EditorPopupSave", "&Save", nullptr, "EditorPopupMenu", on<&D::FileSaveClick>},
    {K::Item, "EditorPopupClose", "Clos&e", nullptr, "EditorPopupMenu", on<&D::FileCloseClick>},
    {K::Item, "EditorPopupReload", "&Reload", nullptr, "EditorPopupMenu", on<&D::FileReloadClick>},
    {K::Item, "EditorPopupHelp", "&Help", nullptr, "EditorPopupMenu", on<&Hp::EditorPopupHelpClick>},
    {K::Item, "ShellListNewFolder", "&New Folder", nullptr, "ShellListPopupMenu", on<&Sh::ShellListNewFolderClick>},
    {K::Separator, "ShellListSep1", nullptr, nullptr, "ShellListPopupMenu", nullptr},
    {K::Item, "ShellListRefresh", "&Refresh", nullptr, "ShellListPopupMenu", on<&Sh::ViewRefreshShellWindowsClick>},
    {K::Item, "HideStatusBar", "&Hide Status Bar", nullptr, "StatusBarPopupMenu", on<&Vw::HideStatusBarClick>},
    {K::Item, "ResultsListRefresh", "&Refresh View", nullptr, "ResultsPopupMenu", on<&R::ResultsListRefreshClick>},
    {K::Item, "HideResultsWindow", "Hide Results Window", nullptr, "ResultsPopupMenu", on<&Vw::HideResultsWindowClick>},
    {K::Item, "SpTBXItem9", "More Op&tions...", nullptr, "ResultsPopupMenu", on<&O::SpTBXItem9Click>},
    {K::Item, "OpenedClose", "&Close", nullptr, "OpenDocsPopup", on<&Od::OpenedCloseClick>},
    {K::Item, "OpenedSave", "&Save", nullptr, "OpenDocsPopup", on<&Od::OpenedSaveClick>},
    {K::Separator, "OpenedSep1", nullptr, nullptr, "OpenDocsPopup", nullptr},
    {K::Item, "OpenedValidateAll", "&Validate All", nullptr, "OpenDocsPopup", on<&F::ToolsValidateAllClick>},
    {K::Separator, "OpenedSep2", nullptr, nullptr, "OpenDocsPopup", nullptr},
    {K::Item, "OpenedCopyPath", "Copy as Path", nullptr, "OpenDocsPopup", on<&Od::OpenedCopyPathClick>},
    {K::Separator, "OpenedSep3", nullptr, nullptr, "OpenDocsPopup", nullptr},
    {K::Item, "OpenedAutoSize", "&AutoSize Columns", nullptr, "OpenDocsPopup", on<&Od::OpenedAutoSizeClick>},
    {K::Item, "OpenedRefresh", "&Refresh", nullptr, "OpenDocsPopup", on<&Od::OpenedRefreshClick>},
    {K::Item, "HideLinkInformationPanelMenuItem", "&Hide Link Information Panel", nullptr, "LinkInfoPanelPopupMenu", nullptr},
    {K::Item, "SpTBXItem3", "Customize Toolbar", nullptr, "TrevikSubmenu", nullptr},
    {K::Item, "TrevikGeneratePHPInserterConfig", "Create PHP Inserter", nullptr, "TrevikSubmenu", on<&In::TrevikGeneratePHPInserterConfigClick>},
};
// clang-format on

} // namespace

// Gives callers read access to the rows without copying them. The array has static storage, so the
// pointer stays valid for the whole run and must not be freed. There is no end marker row, so a
// caller that walks the table needs the count. One that passes null for count gets the pointer
// alone.
const KyMenuItemDef *TQVLMWForm::menuTable(size_t *count)
{
    // The division works because kMenuTable is still a true array here, not a pointer: 3 rows of
    // 48 bytes would give 144 / 48 = 3. Rows can therefore be added or removed without keeping a
    // number in step.
    if (count) *count = sizeof(kMenuTable) / sizeof(kMenuTable[0]);
    // The array turns into a pointer to its first row at this point, so its length is lost to the
    // caller unless count was asked for.
    return kMenuTable;
}

// Finds an action by its table name in two steps: first the hash that buildMenus fills, then a
// search of the form's object tree. The result is null when neither step finds the name, so
// callers either test it or rely on the row being in the table. Submenu names do not lead to an
// action here, because the QAction behind a submenu is named with "Item" at the end.
QAction *TQVLMWForm::action(const char *name) const
{
    // Wraps the caller's characters without copying them, which is enough because the key is used
    // only during this call. Names are compared exactly, upper and lower case included.
    const QLatin1String key(name);
    // A table action keeps its name; one removed or renamed since is searched for.
    if (QAction *a = m_actionsByName.value(key); a && a->objectName() == key) return a;
    // The search goes through children at every depth, so it also reaches actions that were never
    // put in the hash, such as separators, which belong to their menu, and submenu actions. It
    // costs a walk of the object tree, against one hash lookup for an ordinary table action.
    return findChild<QAction *>(key);
}

// Builds the interface in one pass over the table, then wires the menus that must refresh when
// they open, and last hands out the bold and italic keys. The popup menus and toolbars must
// already exist and carry their object names, since both are read without a null test. It is meant
// to run once: a second call would add another set of menus and actions beside the first. Views
// should go through setupEditorKeys after it, because that method reads the shortcuts registered
// here.
void TQVLMWForm::buildMenus()
{
    // Maps a menu's object name to the menu, so that a row can name its parent as text. It starts
    // with the popup menus and grows as submenu rows are handled. It lives only for this call, and
    // what needs a menu later captures or connects to it before the method ends.
    QHash<QString, QMenu *> menus;
    // The popup menus are created elsewhere, so the table has no submenu row for them and they
    // must be entered before the loop starts. The key is the object name: rows whose parent is
    // "EditorPopupMenu" reach that menu only if it bears exactly that name.
    for (QMenu *popup :
         {DockPopup, ResultsTabsPopup, EditorPopupMenu, GenericEditPopup, OpenDocsPopup, ShellListPopupMenu,
          LinkInfoPanelPopupMenu, ResultsPopupMenu, StatusBarPopupMenu, TrevikSubmenu})
        menus.insert(popup->objectName(), popup);
    // Toolbars need a map of their own because they are not QMenu objects. A parent name is looked
    // up in both maps, and the kind of container decides later how the action is added.
    QHash<QString, QToolBar *> bars;
    for (QToolBar *bar : {MainToolbarSPX, FileToolbarSPX, EditorToolbarSPX})
        bars.insert(bar->objectName(), bar);

    // Starts at zero and is filled in by menuTable on the next line.
    size_t n = 0;
    // Goes through the public accessor, so this loop sees the same rows and the same count as
    // other callers of menuTable.
    const KyMenuItemDef *table = menuTable(&n);
    // Table order matters twice. It is the order in which entries appear in their menu or toolbar,
    // and a submenu's row must come before the rows that name it as parent, because the map holds
    // only the submenus built so far. FilePrintOptionsSubmenu, for example, precedes
    // FilePrintLineNumbers. Were they swapped, the check item would be created but would show up
    // in no menu.
    for (size_t i = 0; i < n; ++i) {
        // A reference into the static table, so no row is copied and its text pointers remain
        // valid after the loop has moved on.
        const KyMenuItemDef &row = table[i];
        // Rows without a real container still carry a parent name, such as "EditHiddenItems" or
        // "SearchHiddenItems". These names match nothing in either map, and that is what keeps the
        // items off the screen.
        const QString parent = QLatin1String(row.parent);
        // Null when the parent is the menu bar, a toolbar or one of the hidden groups. The code
        // below takes null as a normal case and not as an error.
        QMenu *menu = menus.value(parent);
        // Null for rows that belong to a menu or to a hidden group. With both pointers null, an
        // item row still yields an action that can be reached through its shortcut.
        QToolBar *bar = bars.value(parent);
        // Submenus are handled first and leave the loop early, because they produce a QMenu
        // instead of a command. The shortcut and handler columns are not read on this path, and
        // the submenu rows hold nullptr there.
        if (row.kind == K::Submenu) {
            // Stays null when the parent is neither the bar nor a menu known so far, which the
            // test below picks up.
            QMenu *sub = nullptr;
            // The bar is tested before the map, since its name is not in the map. FileMenu names
            // kBar and becomes a top-level menu, while FileRecentFiles names FileMenu and is
            // nested inside it. Either way addMenu creates the new menu as a child of its
            // container, which then owns it. Captions are decoded as UTF-8, and an ampersand marks
            // the letter for keyboard access.
            if (parent == QLatin1String(kBar))
                sub = EditorMainMenuSPX->addMenu(QString::fromUtf8(row.caption));
            else if (menu)
                sub = menu->addMenu(QString::fromUtf8(row.caption));
            // A submenu with an unknown parent is dropped without a message. It never enters the
            // map, so the rows beneath it find no menu either: nested submenus and separators
            // vanish with it, while items survive as shortcut-only actions.
            if (!sub) continue;
            // The table name becomes the object name, which serves as the key in the map below and
            // lets other code find the menu by findChild.
            sub->setObjectName(QLatin1String(row.name));
            // The entry that represents the submenu in its parent is a QAction of its own, and it
            // gets a separate name made by adding "Item": the menu FileMenu has the action
            // FileMenuItem. Code that wants to hide or disable the entry through action() has to
            // use that longer name.
            sub->menuAction()->setObjectName(QLatin1String(row.name) + QLatin1String("Item"));
            // From here on, later rows can use this menu as their parent, and the wiring after the
            // loop can look it up by name.
            menus.insert(sub->objectName(), sub);
            // Skips the command part below, which would otherwise build a second, unrelated action
            // under the submenu's name.
            continue;
        }
        // Shared by the separator and command branches, and null until one of them creates an
        // action.
        QAction *a = nullptr;
        // Separators leave the loop before the command code because their caption is nullptr and
        // they have neither shortcut nor handler. They are also kept out of m_actionsByName and
        // are not added to the form.
        if (row.kind == K::Separator) {
            // The menu creates and owns its separator. A separator row whose parent is a toolbar
            // has no effect, since only the menu map is used here.
            if (menu) a = menu->addSeparator();
            // The name allows a separator to be found later, for instance to hide it together with
            // the entries it divides. The test covers the case where no menu was found and nothing
            // was created.
            if (a) a->setObjectName(QLatin1String(row.name));
            // Ends the row here even if no separator was made, so that a missing parent does not
            // turn the row into a command.
            continue;
        }
        // The form is the parent and therefore the owner, whichever container shows the action.
        // Menus and toolbars only refer to it, so removing an action from one of them does not
        // delete it. A menu entry and its toolbar twin, such as FileSave and FileSaveBtn, are two
        // separate actions that share a handler.
        a = new QAction(QString::fromUtf8(row.caption), this);
        // Must come before the hash insert below, which uses the object name as its key, and
        // action() later compares this same name to tell whether a hash entry still holds.
        a->setObjectName(QLatin1String(row.name));
        // With a name that occurs twice, the first action keeps the hash entry and action() goes
        // on returning that one. The later action still works from its menu or key but cannot be
        // reached by name.
        if (!m_actionsByName.contains(a->objectName())) m_actionsByName.insert(a->objectName(), a);
        // Decided by the row's kind alone. ViewGutter is a Check row and can show a mark, while
        // ViewAllGutterBars, in the same submenu, is an Item row and cannot. The trigger code
        // below asks the action for this property to know whether there is a mark to restore.
        a->setCheckable(row.kind == K::Check);
        // Toolbar and popup rows leave this field null because their commands already have the key
        // on a menu row. If two enabled actions in one window had the same key, Qt would report it
        // as ambiguous and run neither. A second key for a command therefore gets a hidden row of
        // its own, as EditRedoHidden does with Shift+Ctrl+Z.
        if (row.shortcut) {
            // The text is parsed into a key code plus modifiers, so the order in which modifiers
            // are written does not matter: "Shift+Ctrl+S" and "Ctrl+Shift+S" are the same
            // sequence. Return names the main Enter key, which Qt keeps apart from the one on the
            // numeric keypad.
            a->setShortcut(QKeySequence(QString::fromUtf8(row.shortcut)));
            // The key works wherever the focus is within the form's window, not only in the widget
            // that shows the action. It stays silent while another top-level window is active.
            a->setShortcutContext(Qt::WindowShortcut);
        }
        // A null handler is allowed and marks an entry that is shown without a command, as
        // ViewLinkInfoPanel is. The other branch greys it out.
        if (row.handler) {
            // Copies the function pointer so the lambda can capture it by value. Capturing the
            // loop's local reference by reference would leave it dangling once the loop ends.
            const KyCommandFn handler = row.handler;
            // The signal is triggered and not toggled, so the handler runs for a click or a key
            // press but not when code changes the mark through setChecked. Without that
            // difference, setMenuChecked would set off the command it is reporting on. The form is
            // the context object, so the connection ends when either the form or the action is
            // destroyed.
            connect(a, &QAction::triggered, this, [this, handler, a] {
                // A toggle's check mark follows the setting, not the click.
                if (a->isCheckable()) a->setChecked(!a->isChecked());
                // Runs after the mark has been put back, so whatever mark the handler sets is the
                // one that stays. With the mark off, a click makes Qt turn it on, the line above
                // turns it off again, and the handler then changes the setting. In the reverse
                // order the restore would undo the handler's own update. The handler receives the
                // form and not the action, so rows that share a handler, such as TagsBold and
                // TagsItalic, look the same in its argument.
                handler(*this);
            });
        } else {
            // A disabled action is drawn grey and ignores clicks as well as its shortcut. It
            // remains in the menu and in the hash, so other code can still find it by name and
            // enable it.
            a->setEnabled(false);
        }
        // The menu is tried first and the toolbar second, so an action goes into one container at
        // most. For a toolbar, adding the action also makes the toolbar create the button that the
        // print code below asks for. If both pointers are null, nothing is shown, and the next
        // step is what keeps the action usable.
        if (menu)
            menu->addAction(a);
        else if (bar)
            bar->addAction(a);
        // This is also the sole registration for rows in the hidden groups: EditHiddenCut sits in
        // no menu, and Shift+Del reaches it only because the form holds the action. It fills the
        // list returned by actions() too, from which setupEditorKeys learns the keys to take from
        // the editor.
        addAction(a); // shortcuts work while the menu bar is hidden (full screen)
    }
    // The JavaScript Lint switch stays in the form, out of sight.
    if (QAction *a = findChild<QAction *>(QStringLiteral("OptionsEnableJavaScript"))) a->setVisible(false);
    // The rows with this parent were built like the others, so their actions exist and can be
    // found by name. Only the way to reach them on screen is closed here, after the loop has
    // filled the menu.
    if (TrevikSubmenu) {
        // Hides the entry that would open this menu from whatever holds it. The menu object itself
        // is kept.
        TrevikSubmenu->menuAction()->setVisible(false);
        // Disables the menu as a widget, in addition to hiding its entry. The enabled state of the
        // actions inside it is separate and is left as the loop set it.
        TrevikSubmenu->setEnabled(false);
    }
    // The check marks of the submenus follow the settings when they open.
    for (const char *name : {"MainViewSubmenu", "ViewEditorSubmenu", "ViewToolbars", "ViewWindows", "ViewMenus",
                             "SpTBXSubmenuItem3", "ViewWindowsResultsWindowTabs"}) {
        // Each listed menu is connected on its own because aboutToShow is sent by the menu that
        // opens, not by its parent: opening ViewToolbars sends its own signal after
        // MainViewSubmenu has sent one. Refreshing at that moment means a setting changed from
        // elsewhere still shows correctly. A name that is not in the map is skipped.
        if (QMenu *m = menus.value(QLatin1String(name)))
            connect(m, &QMenu::aboutToShow, this, &TQVLMWForm::updateCheckedMenuItems);
    }
    // The major-change items show what they can do while the Edit menu is
    // open; their keys always work (with nothing to swap they do nothing).
    if (QMenu *m = menus.value(QStringLiteral("EditMenu"))) {
        // The controller is fetched inside the lambda, at the time the menu opens, and not while
        // the menus are being built. The state it works out is therefore that of the document
        // current at that moment.
        connect(m, &QMenu::aboutToShow, this, [this] { controllers().edit().Edit1Popup(); });
        // The counterpart of the connection above. A disabled action does not answer to its
        // shortcut, so an item greyed while the menu was open would leave Ctrl+Alt+Z or Ctrl+Alt+Y
        // dead after the menu closed, even once there was something to swap.
        connect(m, &QMenu::aboutToHide, this, [this] {
            // The result of action() is used without a null test, so both rows have to stay in the
            // table under these names. Renaming one there means renaming it here as well.
            for (const char *name : {"EditUndoLastMajorChange", "EditRedoLastMajorChange"})
                action(name)->setEnabled(true);
        });
    }
    // Same pattern as the Edit menu, but with no aboutToHide counterpart: the rows of this menu
    // have no shortcuts that a greyed state could block.
    if (QMenu *m = menus.value(QStringLiteral("DragAndDropMenu")))
        connect(m, &QMenu::aboutToShow, this, [this] { controllers().dragDrop().DragAndDropMenuPopup(); });
    // The lookup after the loop succeeds because FilePrintOptionsSubmenu has its own row under
    // FileMenu. The toolbar part sits inside this test because without the menu there would be
    // nothing to drop down.
    if (QMenu *m = menus.value(QStringLiteral("FilePrintOptionsSubmenu"))) {
        // One connection serves both places where the menu appears, since the File menu and the
        // toolbar button share the same QMenu object and it signals whichever way it is opened.
        connect(m, &QMenu::aboutToShow, this, [this] { controllers().print().FilePrintOptionsSubmenuPopup(); });
        // The File toolbar's Print button drops down the same options.
        if (auto *button = qobject_cast<QToolButton *>(
                FileToolbarSPX->widgetForAction(action("FilePrintSubmenuBtn")))) {
            // The button only refers to the menu and does not take ownership, so the menu still
            // belongs to the File menu it was built under. The cast yields null if the toolbar has
            // no tool button for this action, and then the drop-down is left out.
            button->setMenu(m);
            // Splits the button in two: the main part triggers its own action, which prints, and
            // the arrow beside it opens the options. With the default mode, the menu would appear
            // only after the button had been held down for a while.
            button->setPopupMode(QToolButton::MenuButtonPopup);
        }
    }
    // The document navigation items show what they can do while the View
    // menu is open; their keys always work.
    if (QMenu *view = menus.value(QStringLiteral("MainViewSubmenu"))) {
        // The four names are kept in an array so that the closing handler can loop over them. They
        // are string literals, which last for the whole run, so the pointers stay good long after
        // this method has returned.
        const char *const navigation[] = {"ViewNextDocument", "ViewPreviousDocument", "ViewFirstDocument",
                                          "ViewLastDocument"};
        // Only the opening of the View menu itself leads here. Its submenus send their own
        // signals, so the state of these four items is worked out once per opening.
        connect(view, &QMenu::aboutToShow, this, [this] { controllers().tabs().updateNavigationItems(); });
        // The array is captured by value, because the local one is gone when the menu closes.
        // Turning the items back on restores Ctrl+Tab and Shift+Ctrl+Tab, which a disabled action
        // would not answer. As in the Edit menu, the result of action() is not tested, so the four
        // rows must exist.
        connect(view, &QMenu::aboutToHide, this, [this, navigation] {
            for (const char *name : navigation)
                action(name)->setEnabled(true);
        });
    }
    applyShortcutsForBoldItalic();
}

void TQVLMWForm::applyShortcutsForBoldItalic()
{
    // The chain stops at the first null pointer, so without a program object or its settings the
    // result is false and the keys go to TagsBold and TagsItalic. The bit test yields true for any
    // nonzero result.
    const bool strongEm = prg && prg->iface && (prg->iface->Flags3 & interfaceclass::Flags3Bits::STRONG_EM_KEYS);
    // Built once and shared by both pairs, so the two sets of commands cannot drift apart in the
    // keys they use.
    const QKeySequence ctrlB(QStringLiteral("Ctrl+B")), ctrlI(QStringLiteral("Ctrl+I"));
    // An empty QKeySequence removes the shortcut. With the option on, this action gets Ctrl+B and
    // TagsBold ends up with none, and with it off the reverse holds. An action that cannot be
    // found is passed over.
    if (QAction *a = action("TagsTextSTRONG")) a->setShortcut(strongEm ? ctrlB : QKeySequence());
    // The same choice for Ctrl+I: em has the key while the option is on and gives it up otherwise.
    if (QAction *a = action("TagsTextEM")) a->setShortcut(strongEm ? ctrlI : QKeySequence());
    // Uses the opposite arms of the strong line. Exactly one of the two actions must end with
    // Ctrl+B, because Qt treats a key held by two enabled actions in one window as ambiguous and
    // would run neither. Both may hold it briefly between these statements, but no key press is
    // handled in that time.
    if (QAction *a = action("TagsBold")) a->setShortcut(strongEm ? QKeySequence() : ctrlB);
    if (QAction *a = action("TagsItalic")) a->setShortcut(strongEm ? QKeySequence() : ctrlI);
}

// Clears from one editor view the key bindings that clash with the form's shortcuts. The bindings
// belong to the view's own command set, so each new view has to be passed in, and only after
// buildMenus has added the actions to the form. It works from a snapshot: a shortcut added later
// is not taken from views already handled.
void TQVLMWForm::setupEditorKeys(KyEditView *view)
{
    // A null view is accepted and leaves everything as it is.
    if (!view) return;
    // The editor's own bindings would take these keys before the window's
    // shortcuts see them: the program's commands win.
    QList<QKeySequence> ours;
    // Reads the form's own action list, which buildMenus fills with the command rows. This takes
    // in hidden rows and actions in popup menus, but not separators or submenu entries.
    for (const QAction *a : actions()) {
        // Many commands have no shortcut, and their empty sequences are left out. Only the main
        // shortcut of an action is read. Whether the action is enabled is not asked, so a command
        // that is greyed for the moment still keeps its key away from the editor.
        if (!a->shortcut().isEmpty()) ours << a->shortcut();
    }
    // Goes through every command the editor component knows, since any of them may be bound to one
    // of our keys. The commands themselves remain in place and only lose keys.
    for (QsciCommand *cmd : view->standardCommands()->commands()) {
        // A command can have two bindings, and each is checked separately, so one may be cleared
        // while the other survives. The two values are copied into the list before the loop body
        // runs, which makes it harmless that the body changes them.
        for (int k : {cmd->key(), cmd->alternateKey()}) {
            // Zero means that no key is bound in that slot, so there is nothing to compare or
            // clear.
            if (k == 0) continue;
            // The editor stores a key as one integer with the modifiers combined into it, and
            // wrapping it in a QKeySequence makes it comparable with the shortcuts. Ctrl+Z, for
            // example, matches the shortcut of EditUndo, so undo then goes through the program's
            // handler. A shortcut made of several key presses in a row would not match a single
            // editor key.
            if (!ours.contains(QKeySequence(k))) continue;
            // Setting the key to zero unbinds it, so the press is no longer consumed by the editor
            // and can reach the window's shortcut. The comparison selects the slot that k came
            // from.
            if (cmd->key() == k) cmd->setKey(0);
            // Tested independently and not as an else branch, so a command that has the same key
            // in both slots loses both in one pass.
            if (cmd->alternateKey() == k) cmd->setAlternateKey(0);
        }
    }
}

// Lets other code show a setting's state on a table entry by name. The mark changes without
// running the entry's command, because buildMenus connects handlers to triggered, which setChecked
// does not send. A menu entry and its toolbar button are separate actions, so ViewGutter and
// ViewGutterBtn each need a call of their own.
void TQVLMWForm::setMenuChecked(const char *name, bool on)
{
    // An unknown name is ignored. The name should belong to a Check row, since those are the ones
    // buildMenus makes checkable.
    if (QAction *a = action(name)) a->setChecked(on);
}
