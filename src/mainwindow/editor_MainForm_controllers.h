#pragma once
// The window's controllers, one slot each beside the host the window serves
// it through.  A slot's host is made with its controller (on the controller's
// first use, the documents' with the window) and outlives it; the slots go in
// reverse order of this list, before the window's own members.
#include <memory>

#include "mainwindow/editor_MainForm.h"

template <class Controller, class Host>
class KyControllerSlot {
public:
    // The controller, made with a WindowHost over the window on first use.
    template <class WindowHost>
    Controller &make(TQVLMWForm &window)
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

class TQVLMWForm::Controllers {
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
};
