#pragma once
// The program's message boxes, called like the MessageBox function (owner,
// text, caption, type word; IDOK, IDYES ... or 100 upward for custom buttons)
// and shown as a task dialog with an instruction line.  KyTDInfo adds what a
// plain box cannot show: custom buttons, details, a footer, a verification
// box, links and a text input.  KyTaskDialogMBWDisable shows the same content
// in a plain message box.  Every box goes through KyMessageService.
#include <cstdint>

#include "app/dialogs/KyMessageService.h"
#include "base/strings/StrStore.h"
#include "base/strings/StringArrayStore.h"

class QWidget;

class KyTDInfo {
public:
    // Bits of flags.
    static constexpr uint32_t LINKS = 0x1;
    static constexpr uint32_t PROGRESS_MARQUEE = 0x2;
    static constexpr uint32_t COMMAND_LINKS = 0x4;
    static constexpr uint32_t ADD_CANCEL = 0x8;
    static constexpr uint32_t REMOVE_OK = 0x10;
    static constexpr uint32_t INSTRUCTION_ONCE = 0x20;
    static constexpr uint32_t FOOTER_ONCE = 0x40;
    static constexpr uint32_t DETAILS_ONCE = 0x80;
    static constexpr uint32_t VERIFY_CHECKED = 0x100;
    static constexpr uint32_t SAVE_BUTTONS = 0x200;
    static constexpr uint32_t NO_CANCEL = 0x400;
    static constexpr uint32_t RELOAD_BUTTONS = 0x800;
    static constexpr uint32_t RELOAD_ALL = 0x1000;
    // Escape and the close button answer IDCANCEL though no Cancel button is shown.
    static constexpr uint32_t ESCAPE_CLOSES = 0x2000;
    // Option words of setExpandedText and the footer setters.
    static constexpr unsigned OPTION_ONCE = 0x1;
    static constexpr unsigned OPTION_LINKS = 0x2;
    // Footer kinds.
    static constexpr int FOOTER_NONE = 0, FOOTER_INFORMATION = 1, FOOTER_WARNING = 2, FOOTER_ERROR = 3;
    static constexpr int FOOTER_PRESET_CHANGES_LOST = 1;
    static constexpr uint8_t INPUT_NONE = 6;

    KyTDInfo() = default;
    ~KyTDInfo();
    KyTDInfo(const KyTDInfo &) = delete;
    KyTDInfo &operator=(const KyTDInfo &) = delete;

    void addButton_Custom(const char16_t *caption);
    void setExpandedText(const char16_t *text, unsigned options);
    void setFooterInfo(const char16_t *text, unsigned options);
    void setFooterWarning(const char16_t *text, unsigned options);
    void setFooterWarning(int preset);
    KyMessageDescription::Icon getTDFooterIcon() const;

    StrStore instruction;
    StrStore *moreText = nullptr;
    StrStore *lessText = nullptr;
    StrStore *expandedText = nullptr;
    StrStore *footerText = nullptr;
    StrStore *inputText = nullptr;
    StringArrayStore *customButtons = nullptr;
    uint32_t flags = LINKS;
    int32_t defaultButton = -1;
    int32_t footerKind = FOOTER_NONE;
    uint8_t verifyState = 0;
    uint8_t inputType = INPUT_NONE;
    StrStore *verifyText = nullptr;
    QWidget *parentWindow = nullptr;
    bool useParentWindow = false;

private:
    void setFooter(const char16_t *text, unsigned options, int kind);
};

// The task dialog; returns the id of the button pressed (IDCANCEL when cancelled).
int KyTaskDialogMBW(QWidget *owner, const char16_t *text, const char16_t *caption, unsigned type,
                    const char16_t *instruction, KyTDInfo *info);
int KyTaskDialogMBW(QWidget *owner, const StrStore &text, const char16_t *caption, unsigned type,
                    const char16_t *instruction, KyTDInfo *info);
// The input form: the entered text goes back into info->inputText.
int KyInputTaskDialogMBW(QWidget *owner, const char16_t *text, const char16_t *caption, unsigned type,
                         const char16_t *instruction, KyTDInfo *info);
// The plain message box: text and footer only.
int KyTaskDialogMBWDisable(QWidget *window, const char16_t *text, const char16_t *caption, unsigned type,
                           const char16_t *instruction, KyTDInfo *info);

// The internal-error box; both return code.
int PMQError(int code, const char16_t *function, const char16_t *text);
int PMQError(int code, const char16_t *function, int kind);

// Adds a printer failure's message to text; false when the record got a hint footer.
bool KyPrinterException(const char16_t *message, StrStore &text, KyTDInfo *info);
