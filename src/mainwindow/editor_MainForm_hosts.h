#pragma once
// The part of every controller host that the main window answers the same
// way: its dialogs belong to the window, and status text, message boxes and
// check marks are the window's own.
#include <QTabBar>

#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/KyWindowHosts.h"
#include "mainwindow/editor_MainForm.h"

template <class Host>
class KyWindowHosts::HostBase : public Host {
public:
    explicit HostBase(TQVLMWForm &window) : w(window) {}
    QWidget *dialogParent() override { return &w; }
    void setStatusText(const char16_t *text, unsigned kind) override { w.setStatusBarTextEx(text, kind); }
    int displayMessage(const char16_t *text, const char16_t *caption, unsigned kind,
                       const char16_t *instruction) override
    {
        return w.displayMessage(text, caption, kind, instruction);
    }
    void setMenuChecked(const char *name, bool on) override { w.setMenuChecked(name, on); }
    bool isShuttingDown() const override { return w.isShuttingDown(); }

protected:
    // Selects the first tab of the current tab control when none is
    // selected; false when there is no tab control.
    bool selectCurrentTabOfWindow()
    {
        QTabBar *tabs = w.getCurrentTabControl();
        if (!tabs) return false;
        if (tabs->currentIndex() < 0 && tabs->count() > 0) tabs->setCurrentIndex(0);
        return true;
    }

    TQVLMWForm &w;
};

static_assert(KyWindowHost::STATUS_ERROR == TQVLMWForm::ST_ERROR &&
              KyWindowHost::STATUS_NOTICE == TQVLMWForm::ST_NOTICE &&
              KyWindowHost::STATUS_NOTICE_NAVY == TQVLMWForm::ST_NOTICE_NAVY &&
              KyWindowHost::STATUS_BEEP == TQVLMWForm::ST_BEEP);
static_assert(KyWindowHost::BOX_ERROR == TQVLMWForm::DM_ERROR && KyWindowHost::BOX_INFO == TQVLMWForm::DM_INFO &&
              KyWindowHost::BOX_QUESTION == TQVLMWForm::DM_QUESTION &&
              KyWindowHost::BOX_NO_STATUS == TQVLMWForm::DM_NO_STATUS &&
              KyWindowHost::BOX_LITERAL_BACKSLASH_N == TQVLMWForm::DM_LITERAL_BACKSLASH_N);
