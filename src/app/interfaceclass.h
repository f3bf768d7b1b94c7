#pragma once
// The interface settings of one run: window placements, splitters, the six
// interface flag words, tips, the quick update check, dialog folders, the
// results font, histories and the file-dialog filters.
#include <cstdint>

#include "base/strings/StrStore.h"
#include "base/strings/StringArrayStore.h"
#include "base/text/StrStoreEx.h"

class KyRegistryExW;
class volatileclass;

class interfaceclass {
public:
    // Known bits of the interface flag words, one set per word.
    struct Flags40Bits {
        static constexpr uint32_t STORE_LAST_NORMAL_PLACEMENT = 0x800;
        static constexpr uint32_t DRAG_DROP_WINDOW_SHOWN = 0x1000;
        static constexpr uint32_t MAIN_FORM_MAXIMIZED = 0x4000;
    };
    struct Flags2V45Bits {
        static constexpr uint32_t ASK_BEFORE_SECOND_INSTANCE = 0x10000000;
    };
    struct Flags3Bits {
        static constexpr uint32_t DELETE_WEB_PASSWORDS_AT_EXIT = 0x40;
        static constexpr uint32_t CLEARED_ON_FIRST_RUN = 0x2000;
    };
    struct Flags4Bits {
        static constexpr uint32_t LARGER_RESULTS_FONTS = 0x40;
    };
    struct Flags5Bits {
        static constexpr uint32_t AUTOMATIC_UPDATE = 0x400000;
    };
    struct TipFlagsBits {
        static constexpr uint32_t SHOW_AT_STARTUP = 0x2;
    };
    struct Flags6Bits {
        static constexpr uint32_t CLEARED_ON_FIRST_RUN = 0x2;
    };

    enum ViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };

    static constexpr const char16_t *kFileFiltersKey = u"Software\\Trinavel\\Pelmorin v4\\Editor\\Shell\\FileFilters";

    interfaceclass(KyRegistryExW *store, volatileclass &vol);
    ~interfaceclass() = default;
    interfaceclass(const interfaceclass &) = delete;
    interfaceclass &operator=(const interfaceclass &) = delete;

    int getDialogFilterIndex(int fileType, const StrStore &fileName) const;
    int getDefaultJobSubtype_AsInt() const;
    void setDefaultJobSubtype(int n);
    int getResultsWindow_PageControlFontSize() const;
    int getResultsWindow_TreeViewItemHeight(int dpi) const;
    static int getViewStyleInt(ViewStyle style);
    static ViewStyle getViewStyleViewStyle(int n);
    bool isAutoUpdateEnabled() const { return (Flags5 & Flags5Bits::AUTOMATIC_UPDATE) != 0; }

    int32_t MaxDocsWithMultilineTabs = 100;
    int32_t HorzSplit2PositionV16 = 40;
    int32_t HorzSplit2Position2V16 = 40;
    int32_t HorzSplit1Position = 150; // pixels at 96 DPI
    int32_t EditorSplitPositionV16 = 50;
    uint32_t Flags40 = 0x0DC2058F;
    uint32_t Flags2V45 = 0x3AB70200;
    uint32_t Flags3 = 0x35FFCBF1;
    uint32_t Flags4 = 0x3EFFFF00;
    uint32_t Flags5 = 0x7F7FFF01;
    uint32_t Flags6 = 0x3FFF0000;
    uint32_t TextInserterFlags = 0xFFD;
    int32_t DragDropWindowTop = 20;
    int32_t DragDropWindowLeft = 20;

    // The eight history lists.
    StringArrayStore recentFiles{15};
    StringArrayStore openFromWebUrls{30};
    StringArrayStore openFromWebAgents{30};
    StringArrayStore openFromWebAcceptLanguages{30};
    StringArrayStore openFromWebUsernames{20};
    StringArrayStore openFromWebPasswords{20}; // secret: kept in the keyring
    StringArrayStore openFromWebPOSTData{30};
    StringArrayStore recentFolders{15};

    StrStore SelectedFolder;
    StrStore SelectedFolder2;
    // Placements and column widths as integer-list texts.
    StrStoreEx BatchWizardFormPosition, BatchWizardPropertiesFormPosition, BatchWizardOptionsFormPosition;
    StrStoreEx ShellList1ColumnWidths, ShellList2ColumnWidths;
    int32_t ScratchPadSplitPositionV16 = 50;
    int32_t StructureSplitPositionV16 = 40;
    int32_t ShellListFileFilter = 0;
    int32_t ShellListFileFilter2 = 0;
    int32_t OpenedFilesSortBy = 3;
    StringArrayStore webBrowserAddresses{20};

    // 1-based positions of filters in the filter text.
    int32_t filterWebFiles = 1, filterCSSFiles = 1, filterCSVFiles = 1, filterHTMLFiles = 1, filterJavaScriptFiles = 1,
            filterPHPFiles = 1, filterTextFiles = 1, filterXMLFiles = 1;
    StrStore filterText;
    StringArrayStore fileFilters{20};

    StrStore LastOpenFileFolder, LastSaveFileFolder;
    StrStore ResultsWindowFontName;
    uint32_t TipFlags = 0x3FFFFFFF;
    uint32_t TipFlags2 = 0x7FFFFFFF;
    int32_t TipCurrentIndex = -1;
    int32_t QuickUpdateCheckLastDate = 0;
    int32_t QuickUpdateCheckDays = 7;
    StrStoreEx OpenFromWebProgressFormPosition, OpenFromWebFormPosition, PrintPreviewFormPosition,
        EditorOptionsFormPosition, MainFormPosition, EditorSearchDlgOptions;
    uint32_t EditorMaxLineLengthToParse = 2000;
    uint32_t EditorPreciseScrollbarsMaxSize = 200000;
    StrStore DefaultValidationMode{u"Errors only"};
    StrStore QuickUpdateCheckLastMessage;
    int64_t QuickUpdateCheckLastMessageDays = 0;
    StrStoreEx TipFormPosition; // the tips window's placement

private:
    void buildFileFilters(KyRegistryExW *store, volatileclass &vol);
};
