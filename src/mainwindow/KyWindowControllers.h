#pragma once
// The main window's controllers, one slot each beside the host the window serves
// it through.  A slot's host is made with its controller (on the controller's
// first use, the documents' with the window) and outlives it; the slots go in
// reverse order of this list, before the window's own members.
#include <memory>

#include "mainwindow/controllers/KyBrowserController.h"
#include "mainwindow/controllers/KyClipboardController.h"
#include "mainwindow/controllers/KyDocumentsController.h"
#include "mainwindow/controllers/KyDynamicHelpController.h"
#include "mainwindow/controllers/KyEditController.h"
#include "mainwindow/controllers/KyHelpController.h"
#include "mainwindow/controllers/KyIdleController.h"
#include "mainwindow/controllers/KyInsertersController.h"
#include "mainwindow/controllers/KyLinksController.h"
#include "mainwindow/controllers/KyOpenDocumentsController.h"
#include "mainwindow/controllers/KyOptionsController.h"
#include "mainwindow/controllers/KyPrintController.h"
#include "mainwindow/controllers/KyResultsController.h"
#include "mainwindow/controllers/KySearchController.h"
#include "mainwindow/controllers/KyShellController.h"
#include "mainwindow/controllers/KySpellController.h"
#include "mainwindow/controllers/KyStatusController.h"
#include "mainwindow/controllers/KyTabsController.h"
#include "mainwindow/controllers/KyTemplatesController.h"
#include "mainwindow/controllers/KyValidationController.h"
#include "mainwindow/controllers/KyViewController.h"

template <class Controller, class Host>
class KyControllerSlot {
public:
    // The controller, made with a WindowHost over the window on first use.
    template <class WindowHost, class Window>
    Controller &make(Window &window)
    {
        if (!m_controller) {
            m_host = std::make_unique<WindowHost>(window);
            m_controller = std::make_unique<Controller>(*m_host);
        }
        return *m_controller;
    }
    // Null until made.
    Controller *get() const { return m_controller.get(); }

private:
    std::unique_ptr<Host> m_host;
    std::unique_ptr<Controller> m_controller;
};

class KyWindowControllers {
public:
    KyControllerSlot<KySearchController, KySearchHost> search;
    KyControllerSlot<KyShellController, KyShellHost> shell;
    KyControllerSlot<KyPrintController, KyPrintHost> print;
    KyControllerSlot<KySpellController, KySpellHost> spell;
    KyControllerSlot<KyLinksController, KyLinksHost> links;
    KyControllerSlot<KyBrowserController, KyBrowserHost> browser;
    KyControllerSlot<KyIdleController, KyIdleHost> idle;
    KyControllerSlot<KyValidationController, KyValidationHost> validation;
    KyControllerSlot<KyEditController, KyEditHost> edit;
    KyControllerSlot<KyViewController, KyViewHost> view;
    KyControllerSlot<KyHelpController, KyHelpHost> help;
    KyControllerSlot<KyOptionsController, KyOptionsHost> options;
    KyControllerSlot<KyDynamicHelpController, KyDynamicHelpHost> dynamicHelp;
    KyControllerSlot<KyTemplatesController, KyTemplatesHost> templates;
    KyControllerSlot<KyDocumentsController, KyDocumentsHost> documents;
    KyControllerSlot<KyClipboardController, KyClipboardHost> clipboard;
    KyControllerSlot<KyInsertersController, KyInsertersHost> inserters;
    KyControllerSlot<KyResultsController, KyResultsHost> results;
    KyControllerSlot<KyStatusController, KyStatusHost> status;
    KyControllerSlot<KyTabsController, KyTabsHost> tabs;
    KyControllerSlot<KyOpenDocumentsController, KyOpenDocumentsHost> openDocuments;
};
