#pragma once
// The main window's controllers, one slot each beside the host the window serves
// it through.  A slot's host is made with its controller (on the controller's
// first use, the documents' with the window) and outlives it; the slots go in
// reverse order of this list, before the window's own members.
#include <memory>

#include "mainwindow/controllers/KyBatchController.h"
#include "mainwindow/controllers/KyBrowserController.h"
#include "mainwindow/controllers/KyClipboardController.h"
#include "mainwindow/controllers/KyDocumentsController.h"
#include "mainwindow/controllers/KyDragDropController.h"
#include "mainwindow/controllers/KyDynamicHelpController.h"
#include "mainwindow/controllers/KyEditController.h"
#include "mainwindow/controllers/KyHelpController.h"
#include "mainwindow/controllers/KyIdleController.h"
#include "mainwindow/controllers/KyInsertersController.h"
#include "mainwindow/controllers/KyLinksController.h"
#include "mainwindow/controllers/KyOpenDocumentsController.h"
#include "mainwindow/controllers/KyOptionsController.h"
#include "mainwindow/controllers/KyOutsideProgramsController.h"
#include "mainwindow/controllers/KyPreviewController.h"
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

class TQVLMWForm;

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
    // Makes the documents' controller: the window's first steps need it.
    explicit KyWindowControllers(TQVLMWForm &window);

    // Each made on first use with its host over the window; defined beside
    // that host in the window's source file of the part it serves.
    KySearchController &search();
    KyShellController &shell();
    KyPrintController &print();
    KySpellController &spell();
    KyLinksController &links();
    KyBrowserController &browser();
    KyIdleController &idle();
    KyValidationController &validation();
    KyEditController &edit();
    KyViewController &view();
    KyHelpController &help();
    KyOptionsController &options();
    KyDynamicHelpController &dynamicHelp();
    KyTemplatesController &templates();
    KyDocumentsController &documents();
    KyClipboardController &clipboard();
    KyInsertersController &inserters();
    KyResultsController &results();
    KyStatusController &status();
    KyTabsController &tabs();
    KyOpenDocumentsController &openDocuments();
    KyOutsideProgramsController &outsidePrograms();
    KyBatchController &batch();
    KyDragDropController &dragDrop();
    KyPreviewController &preview();

    // The same, null until made, for work that must not make one.
    KySearchController *searchIfMade() const { return m_search.get(); }
    KyShellController *shellIfMade() const { return m_shell.get(); }
    KySpellController *spellIfMade() const { return m_spell.get(); }
    KyIdleController *idleIfMade() const { return m_idle.get(); }

private:
    TQVLMWForm &m_window;
    KyControllerSlot<KySearchController, KySearchHost> m_search;
    KyControllerSlot<KyShellController, KyShellHost> m_shell;
    KyControllerSlot<KyPrintController, KyPrintHost> m_print;
    KyControllerSlot<KySpellController, KySpellHost> m_spell;
    KyControllerSlot<KyLinksController, KyLinksHost> m_links;
    KyControllerSlot<KyBrowserController, KyBrowserHost> m_browser;
    KyControllerSlot<KyIdleController, KyIdleHost> m_idle;
    KyControllerSlot<KyValidationController, KyValidationHost> m_validation;
    KyControllerSlot<KyEditController, KyEditHost> m_edit;
    KyControllerSlot<KyViewController, KyViewHost> m_view;
    KyControllerSlot<KyHelpController, KyHelpHost> m_help;
    KyControllerSlot<KyOptionsController, KyOptionsHost> m_options;
    KyControllerSlot<KyDynamicHelpController, KyDynamicHelpHost> m_dynamicHelp;
    KyControllerSlot<KyTemplatesController, KyTemplatesHost> m_templates;
    KyControllerSlot<KyDocumentsController, KyDocumentsHost> m_documents;
    KyControllerSlot<KyClipboardController, KyClipboardHost> m_clipboard;
    KyControllerSlot<KyInsertersController, KyInsertersHost> m_inserters;
    KyControllerSlot<KyResultsController, KyResultsHost> m_results;
    KyControllerSlot<KyStatusController, KyStatusHost> m_status;
    KyControllerSlot<KyTabsController, KyTabsHost> m_tabs;
    KyControllerSlot<KyOpenDocumentsController, KyOpenDocumentsHost> m_openDocuments;
    KyControllerSlot<KyOutsideProgramsController, KyOutsideProgramsHost> m_outsidePrograms;
    KyControllerSlot<KyBatchController, KyBatchHost> m_batch;
    KyControllerSlot<KyDragDropController, KyDragDropHost> m_dragDrop;
    KyControllerSlot<KyPreviewController, KyPreviewHost> m_preview;
};
