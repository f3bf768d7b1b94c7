#pragma once
// The hosts the window serves its controllers through, one per controller,
// each defined in its part's source file.  Friends of the window, they reach
// its private parts; the flag names are the window's own.
#include "mainwindow/KyBrowserFlags.h"
#include "mainwindow/KyStatusBarKinds.h"
#include "mainwindow/KyTabSelection.h"
#include "mainwindow/KyViewUpdateBits.h"

struct KyWindowHosts : KyStatusBarKinds, KyViewUpdateBits, KyTabSelection, KyBrowserFlags {
    template <class Host>
    class HostBase;
    class WindowSearchHost;
    class WindowShellHost;
    class WindowPrintHost;
    class WindowSpellHost;
    class WindowLinksHost;
    class WindowBrowserHost;
    class WindowIdleHost;
    class WindowValidationHost;
    class WindowEditHost;
    class WindowViewHost;
    class WindowHelpHost;
    class WindowOptionsHost;
    class WindowDynamicHelpHost;
    class WindowTemplatesHost;
    class WindowDocumentsHost;
    class WindowClipboardHost;
    class WindowInsertersHost;
    class WindowResultsHost;
    class WindowStatusHost;
    class WindowTabsHost;
    class WindowOpenDocumentsHost;
    class WindowOutsideProgramsHost;
    class WindowBatchHost;
    class WindowDragDropHost;
    class WindowPreviewHost;
};
