/*
 * Carries out small menu and dialog actions, several of them by calling the engine through
 * function pointers in KyEngine. These pointers and prg can be null, so each is tested before use,
 * and the command then returns its failure value without calling the engine.
 */
#include "app/commands/KySmallCommands.h"

#include <QApplication>
#include <QFileInfo>
#include <QWidget>

#include "app/KyMainWindowMessage.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/engine/KyEngineCalls.h"

StrStore GetOpenLocalFileName(const char16_t *fileName, const char16_t *folder)
{
    StrStore out;
    out.reserve(256);
    if (folder && *folder) out << folder << u'/';
    if (fileName) out << fileName;
    return out;
}

bool OpenLocalFile(QWidget *window, const char16_t *fileName, const char16_t *folder)
{
    if (!KyEngine::PMQDisplayHelpW) return false;
    const StrStore path = GetOpenLocalFileName(fileName, folder);
    return KyEngine::PMQDisplayHelpW(window, QVE_REQUEST_OPEN_ADDRESS, path.c_str(), 0) >= 0;
}

int ShowHTMLConfigurationEditor(QWidget *owner, unsigned engineFlags, unsigned windowChoice)
{
    (void)windowChoice; // the engine's editor is a Qt dialog; it centres on the active window itself
    if (!prg) return -1;
    const int64_t cfg = prg->cfghandle();
    // A missing entry point returns -1 silently; only a call that was made and failed shows a
    // message.
    if (!KyEngine::PMQOpenConfigurationEditor) return -1;
    const int rc = KyEngine::PMQOpenConfigurationEditor(owner, cfg, engineFlags);
    if (rc < 0) displayStandardMessage(KyEngineCalls::MSG_CONFIG_EDITOR, -1);
    return rc;
}

namespace {
void (*validatorOptionsHold)(bool) = nullptr;
} // namespace

void setValidatorOptionsHold(void (*hold)(bool)) { validatorOptionsHold = hold; }

bool ShowValidatorOptions(QWidget *window, unsigned engineFlags)
{
    if (!prg || !KyEngine::PMQOpenValidatorOptions) return false;
    static constexpr int ACCEPTED = 1;
    // Kept in a local so that the calls with true and false reach the same function, even if
    // setValidatorOptionsHold() is called while the dialog is open.
    void (*const hold)(bool) = validatorOptionsHold;
    if (hold) hold(true);
    const bool accepted = KyEngine::PMQOpenValidatorOptions(window, prg->cfghandle(), engineFlags) == ACCEPTED;
    if (hold) hold(false);
    return accepted;
}

void setWindowOnTopStatus(QWidget *window, bool onTop, bool show)
{
    if (!window) return;
    // Must be read before setWindowFlag(), after which the window is hidden and the answer would
    // be false.
    const bool wasVisible = window->isVisible();
    // Lets show() below put a topmost window on screen without taking the focus from the active
    // one.
    window->setAttribute(Qt::WA_ShowWithoutActivating, onTop);
    window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    // Changing a window flag hides the window; it comes back as it was unless asked to show.
    if (show || wasVisible) window->show();
}

bool CheckLogFilename(const char16_t *fileName)
{
    if (fileName && QFileInfo::exists(QString::fromUtf16(fileName))) return true;
    KyShowMessage(u"There is currently no log file on disk.", u"Quorvale: No Log File On Disk",
                  KyMainWindowMessage::SHOW_INFO, u"No log file.");
    return false;
}
