#pragma once
// One-call commands of menus and dialogs: opening a local file through the
// engine, the engine's configuration editor and options dialog, keeping a
// window on top, and the log-file check.
#include <cstdint>

#include "base/strings/StrStore.h"

class QWidget;

// Window choice bits of ShowHTMLConfigurationEditor.
constexpr unsigned KY_OWNER_BATCH_WIZARD = 0x1;
constexpr unsigned KY_OWNER_DRAG_DROP = 0x2;

// folder + "/" (when the folder is given and not empty), then the file name.
StrStore GetOpenLocalFileName(const char16_t *fileName, const char16_t *folder);
// Opens the file through the engine (request 35001); false on an engine failure.
bool OpenLocalFile(QWidget *window, const char16_t *fileName, const char16_t *folder);
// The engine's configuration editor over the chosen window; a failure is shown
// and its negative result returned.
int ShowHTMLConfigurationEditor(QWidget *owner, unsigned engineFlags, unsigned windowChoice);
// The engine's options dialog; true when the user accepted changes.
bool ShowValidatorOptions(QWidget *window, unsigned engineFlags);
// Called with true as the options dialog opens and with false once it has
// closed; the main window holds off its preview's refresh meanwhile.
void setValidatorOptionsHold(void (*hold)(bool));
void setWindowOnTopStatus(QWidget *window, bool onTop, bool show);
// True when the log file exists; otherwise says so.
bool CheckLogFilename(const char16_t *fileName);
