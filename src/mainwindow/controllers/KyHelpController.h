#pragma once
// The Help menu and update checking.  Help topics go to the engine's help
// request, which shows the program's own help document; web pages open
// through the engine's address request in the desktop's browser, every
// address from one table.  The quick update check (one small request at most
// every few days, whose one-line reply marks the program out of date and puts
// a notice on the status bar) goes only to the maker's update server over
// verified TLS; its reply is read up to 512 characters and shown as plain
// text.  The full check and the package download are KyUpdateCheck's; the
// controller owns it, the quick check's client and the day source, and asks
// the questions around them.  UI thread only.
#include <QDate>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

#include "mainwindow/controllers/KyWindowHost.h"

class KyHttpCli;
class KyUpdateCheck;
class QAction;
class QObject;

// What the Help menu needs of the main window beyond every host's part: its
// items (an update check knows where it was asked from).
class KyHelpHost : public KyWindowHost {
public:
    // Status-line kinds of the update notices; the values are the window's own.
    static constexpr unsigned STATUS_STRIP_TAGS = 0x20;
    static constexpr unsigned STATUS_UPDATE_NOTICE = 0x40;
    static constexpr unsigned STATUS_UPDATE_NOTICE_BOX = 0x80;

    // A menu item by its form name; null when none.
    virtual QAction *action(const char *name) const = 0;
};

class KyHelpController {
public:
    // updateCheck flag: a background check says nothing when it cannot start.
    static constexpr unsigned UC_SILENT = 0x8000;
    // goQuickUpdateCheck flag: ask now, whatever the schedule, and show nothing.
    static constexpr unsigned QUC_FORCED = 0x1;

    explicit KyHelpController(KyHelpHost &host);
    ~KyHelpController();
    KyHelpController(const KyHelpController &) = delete;
    KyHelpController &operator=(const KyHelpController &) = delete;

    // --- help topics and web pages ---
    // Help topics (engine request 35002) and web pages (35001).
    void showHelpTopic(const char16_t *topic);
    // The address a link item opens (empty for an unknown name).
    static QString linkAddress(const char *item);
    void openLinkItem(const char *item);
    void HelpContentsClick();
    void HelpGettingStartedClick();
    void ToolsHelpClick();
    void EditorPopupHelpClick();
    void TidyHelpBtnClick();
    void HelpStartupTipsClick();
    void HelpOnlineClick();
    void LinksPMQHomeClick();
    void LinksSupportClick();
    void LinksSupportForumClick();
    void LinksRecommendedResourcesClick();
    void LinksWhatsNewClick();
    void LinksDownloadClick();
    void LinksReferenceClick();
    void AskQuestionClick();
    void SendFeedbackClick();

    // --- update checks ---
    void HelpCheckVersionClick();
    void HelpAboutPMQClick();
    // The full check, asked from sender (the menu item, the About box, or
    // null); refused with a status text while a check or download runs.
    void updateCheck(QObject *sender, unsigned flags);
    KyUpdateCheck *updateChecker();
    // The quick check when it is due (or QUC_FORCED), then the full check's schedule.
    void goQuickUpdateCheck(unsigned flags);
    QString quickUpdateCheckURL(unsigned flags) const;
    // A quick check's reply: its tokens set the update bits, its text goes
    // to the status bar.
    void QuickUC_processString(const QString &reply);
    // The running or last quick check's client; null when none.
    KyHttpCli *quickCheckClient() const { return m_quickCheck; }
    // Frees the quick check's client unless it is still busy.
    void releaseIdleQuickCheck();
    // At exit: both checks' clients go, busy or not (a download stays for its question).
    void deleteUpdateCheckClients();
    // Today's day number for the update schedule (tests inject a date).
    std::function<QDate()> updateDateSource;
    static int32_t dayNumber(const QDate &date);

private:
    int32_t today() const;

    KyHelpHost &m_host;
    // The parent of the checks' objects: they go with the controller.
    std::unique_ptr<QObject> m_children;
    KyHttpCli *m_quickCheck = nullptr;
    KyUpdateCheck *m_updateCheck = nullptr;
};
