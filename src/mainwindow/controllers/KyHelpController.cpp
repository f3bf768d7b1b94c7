// The Help menu and update checks over KyHelpHost.  Every command returns
// at once while the program shuts down.
#include "mainwindow/controllers/KyHelpController.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDate>
#include <QPointer>
#include <QRegularExpression>
#include <QWidget>

#include <cstdlib>

#include "app/AccessControlW.h"
#include "app/GlobalConfigClass.h"
#include "app/controls/KyControlFunctions.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/interfaceclass.h"
#include "app/network/KySslContext.h"
#include "app/network/KyUpdateCheck.h"
#include "app/network/NetworkConfigClass.h"
#include "app/tips/KyTips.h"
#include "app/windowfuncs/KyWindowFunctions.h"
#include "platform/KyHttpCli.h"

namespace {

// One row of the link table: the menu item's form name and the page it opens. linkAddress()
// searches by name, so a name must match the string its click handler passes exactly.
struct LinkPage {
    const char *item;
    const char *address;
};

// The maker's pages, then the standards' own.
const LinkPage kLinkPages[] = {
    {"HelpOnline", "https://www.trinavel.example/quorvale/help/21/"},
    {"LinksPMQHome", "https://www.trinavel.example/"},
    {"LinksSupport", "https://www.trinavel.example/support/"},
    {"LinksSupportForum", "https://www.trinavel.example/forum/"},
    {"LinksRecommendedResources", "https://www.trinavel.example/resources/"},
    {"LinksWhatsNew", "https://www.trinavel.example/quorvale/news/"},
    {"LinksDownload", "https://www.trinavel.example/download/"},
    {"LinksReference", "https://www.trinavel.example/reference/?v="},
    {"LinksWorldWideWebConsortium", "https://www.w3.org/"},
    {"LinksSpecsHTML401", "https://www.w3.org/TR/html401/"},
    {"LinksSpecsXHTML10", "https://www.w3.org/TR/xhtml1/"},
    {"LinksSpecsXHTML11", "https://www.w3.org/TR/xhtml11/"},
    {"LinksSpecsHTML5", "https://www.w3.org/TR/2014/REC-html5-20141028/"},
    {"LinksSpecsHTML51", "https://www.w3.org/TR/html51/"},
    {"LinksSpecsHTML52", "https://www.w3.org/TR/html52/"},
    {"LinksSpecsHTML5WHATWG", "https://html.spec.whatwg.org/multipage/"},
    {"LinksSpecsCSS1", "https://www.w3.org/TR/CSS1/"},
    {"LinksSpecsCSS21", "https://www.w3.org/TR/CSS21/"},
    {"LinksSpecsCSS", "https://www.w3.org/Style/CSS/"},
    {"LinksSpecsAMPHTML", "https://amp.dev/documentation/guides-and-tutorials/learn/spec/amphtml/"},
    {"LinksWCAG10", "https://www.w3.org/TR/WCAG10/"},
    {"LinksWCAG20", "https://www.w3.org/TR/WCAG20/"},
    {"LinksSection508Accessibility", "https://www.section508.gov/"},
};

} // namespace

namespace {

// The quick check's flag word always carries this bit.
constexpr unsigned kQuickCheckFlag = 0x20000;
// Counted in UTF-16 units after decoding, so it bounds the text that gets parsed and shown.
constexpr int kQuickReplyLimit = 512;
constexpr int32_t kFullCheckDays = 14;
// Versions: this program, and the oldest the automatic update takes.
constexpr int32_t kThisVersion = 210400;
// The offer refuses a record below this before comparing it with kThisVersion.
constexpr int32_t kOldestUpdate = 169901;
// Status kinds the update texts use.
constexpr unsigned kRefusal = KyHelpHost::STATUS_NOTICE_NAVY | KyHelpHost::STATUS_BEEP | KyHelpHost::STATUS_STRIP_TAGS;
constexpr unsigned kQuickNotice = KyHelpHost::STATUS_NOTICE_NAVY | KyHelpHost::STATUS_STRIP_TAGS |
                                  KyHelpHost::STATUS_UPDATE_NOTICE;

// The program object and its parts can be null, so callers test the result of these helpers on
// each use instead of assuming a window implies a configuration.
interfaceclass *ifc() { return prg ? prg->iface : nullptr; }
AccessControlW *state() { return prg ? prg->accessControl : nullptr; }
bool autoUpdateOn() { return ifc() && (ifc()->Flags5 & interfaceclass::Flags5Bits::AUTOMATIC_UPDATE); }

// Takes back the mark that an update is on offer. OUT_OF_DATE in Flags6 is a separate bit and
// stays as it was.
void clearFreeUpdate()
{
    if (ifc()) ifc()->Flags5 &= ~interfaceclass::Flags5Bits::FREE_UPDATE;
}

// Where the separator "::" of a quick reply starts (-1: none).  Tokens are
// ":NAME:" and may stand side by side (":BEEP::MSGBOX:"), so a "::" that
// belongs to tokens is passed over.
qsizetype quickSeparator(const QString &reply)
{
    // A name needs at least one character between its colons, so a bare "::" never matches as a
    // token. Being static, the pattern is built once.
    static const QRegularExpression token(QStringLiteral(":[A-Z0-9_]+:"));
    // For ":BEEP::MSGBOX:::Hello" the first token moves i from 0 to 6 and the second to 14, where
    // no token fits and "::" is found, so 14 is returned. The bound keeps i + 1 readable; an empty
    // or one-character reply gives -1.
    for (qsizetype i = 0; i + 1 < reply.size();) {
        // The match is anchored at i. Without that the expression would search ahead and could
        // jump over the separator to a token-like word in the message.
        const QRegularExpressionMatch m = token.match(reply, i, QRegularExpression::NormalMatch,
                                                      QRegularExpression::AnchorAtOffsetMatchOption);
        if (m.hasMatch()) {
            i = m.capturedEnd();
            continue;
        }
        if (reply.at(i) == u':' && reply.at(i + 1) == u':') return i;
        ++i;
    }
    return -1;
}

} // namespace

// m_children has no parent of its own. It is both the owner of the check objects and the context
// of their connections, so its deletion ends the callbacks that capture this.
KyHelpController::KyHelpController(KyHelpHost &host) : m_host(host), m_children(std::make_unique<QObject>()) {}

// Defined here, not in the header, because deleting m_children needs the full QObject type and the
// header only declares it.
KyHelpController::~KyHelpController() = default;

int32_t KyHelpController::today() const
{
    return dayNumber(updateDateSource ? updateDateSource() : QDate::currentDate());
}

void KyHelpController::deleteUpdateCheckClients()
{
    // Deleting the client also removes its requestDone connection, so a late reply cannot reach
    // the controller. The full checker is only cancelled: it remains a child of m_children and
    // m_updateCheck stays valid.
    delete m_quickCheck;
    m_quickCheck = nullptr;
    if (m_updateCheck) m_updateCheck->cancelCheck();
}

void KyHelpController::releaseIdleQuickCheck()
{
    // A busy client is left alone because deleting it would drop the request whose reply is still
    // awaited.
    if (m_quickCheck && !m_quickCheck->isBusy()) {
        delete m_quickCheck;
        m_quickCheck = nullptr;
    }
}


QString KyHelpController::linkAddress(const char *item)
{
    for (const LinkPage &p : kLinkPages) {
        // The whole name is compared, with case. An unknown or null name falls through to the
        // empty string, which openLinkItem() takes as nothing to open.
        if (qstrcmp(p.item, item) != 0) continue;
        QString address = QString::fromLatin1(p.address);
        // The reference page is told which version's reference to show.
        if (address.endsWith(QLatin1String("?v="))) address += QString::fromUtf16(KyEngine::kProgramVersionText);
        return address;
    }
    return QString();
}

void KyHelpController::openLinkItem(const char *item)
{
    if (m_host.isShuttingDown() || !KyEngine::isBound()) return;
    const QString address = linkAddress(item);
    if (address.isEmpty()) return;
    // The temporary UTF-16 string lives until the end of this statement, so the pointer is good
    // only for the duration of the call.
    KyEngine::PMQDisplayHelpW(m_host.dialogParent(), QVE_REQUEST_OPEN_ADDRESS, address.toStdU16String().c_str(), 0);
}

void KyHelpController::showHelpTopic(const char16_t *topic)
{
    // The engine's entry points are called only once it is bound; before that a help command does
    // nothing, as with openLinkItem().
    if (m_host.isShuttingDown() || !KyEngine::isBound()) return;
    KyEngine::PMQDisplayHelpW(m_host.dialogParent(), QVE_REQUEST_HELP_TOPIC, topic, 0);
}

void KyHelpController::HelpContentsClick() { showHelpTopic(u"getting_started.htm"); }
void KyHelpController::HelpGettingStartedClick() { showHelpTopic(u"getting_started.htm"); }
void KyHelpController::ToolsHelpClick() { showHelpTopic(u"tools.htm"); }
void KyHelpController::EditorPopupHelpClick() { showHelpTopic(u"selected_text_processing.htm"); }
void KyHelpController::TidyHelpBtnClick() { showHelpTopic(u"html_tidy_tool.htm"); }

void KyHelpController::HelpStartupTipsClick()
{
    if (!m_host.isShuttingDown()) ShowStartupTips(KY_STARTUP_TIPS_FORCE | KY_STARTUP_TIPS_FOCUS);
}

void KyHelpController::HelpOnlineClick() { openLinkItem("HelpOnline"); }
void KyHelpController::LinksPMQHomeClick() { openLinkItem("LinksPMQHome"); }
void KyHelpController::LinksSupportClick() { openLinkItem("LinksSupport"); }
void KyHelpController::LinksSupportForumClick() { openLinkItem("LinksSupportForum"); }
void KyHelpController::LinksRecommendedResourcesClick() { openLinkItem("LinksRecommendedResources"); }
void KyHelpController::LinksWhatsNewClick() { openLinkItem("LinksWhatsNew"); }
void KyHelpController::LinksDownloadClick() { openLinkItem("LinksDownload"); }
void KyHelpController::LinksReferenceClick() { openLinkItem("LinksReference"); }

void KyHelpController::AskQuestionClick()
{
    if (m_host.isShuttingDown()) return;
    m_host.setStatusText(u"Opening web page to ask a question, please wait...", KyWindowHost::STATUS_NOTICE);
    KyAskQuestion();
}

void KyHelpController::SendFeedbackClick()
{
    if (m_host.isShuttingDown()) return;
    m_host.setStatusText(u"Opening web page to send feedback, please wait...", KyWindowHost::STATUS_NOTICE);
    KySendFeedback();
}


int32_t KyHelpController::dayNumber(const QDate &date)
{
    // An approximate day count from average year and month lengths, truncated after adding a half:
    // 10 March 2024 gives 739245.76 + 91.32 + 10 + 0.5, so 739347. Compare it only with other
    // results of this function. Differences across a month end can be off by a few days, and
    // stored dates depend on the formula, so changing it shifts every schedule.
    return int32_t(date.year() * 365.24 + date.month() * 30.44 + date.day() + 0.5);
}

KyUpdateCheck *KyHelpController::updateChecker()
{
    // The checker is built on first use and then kept, so its callbacks are connected once.
    // Creating it again would leave a second set attached to the old object.
    if (m_updateCheck) return m_updateCheck;
    m_updateCheck = new KyUpdateCheck(m_host.dialogParent(), m_children.get());
    // Decides whether a found update is downloaded: true only after the user answers Yes, false on
    // every other path. The callback looks up state and settings when it runs, since they may have
    // changed after the checker was built.
    m_updateCheck->offer = [this] {
        AccessControlW *ac = state();
        if (!ac || !ac->automaticUpdate || !autoUpdateOn()) return false;
        // This refers into the record that automaticUpdate holds, so it must not be used after a
        // reset(). Each reset below is followed at once by a return.
        AccessControlW::AutoUpdateClass &record = *ac->automaticUpdate;
        m_host.setStatusText(u"Update check complete.", KyWindowHost::STATUS_NOTICE_NAVY);
        if (record.version < kOldestUpdate) return false;
        // With kThisVersion at 210400, a record of 210400 is dropped and the free-update mark
        // cleared, while 210401 goes on to the question.
        if (record.version <= kThisVersion) {
            ac->automaticUpdate.reset();
            clearFreeUpdate();
            return false;
        }
        m_host.setStatusText(u"A free update is available. Download it now?", KyWindowHost::STATUS_NOTICE_NAVY);
        KyTDInfo info;
        info.flags = 0; // the description is the server's text: plain
        info.verifyText = new StrStore(u"Disable automatic updates");
        info.setFooterInfo(u"You can continue to use Quorvale while the update is downloaded.", 0);
        // The box runs its own event loop, in which the focused widget may be destroyed. QPointer
        // then turns null and the focus is not restored to a dead object.
        QPointer<QWidget> focus = QApplication::focusWidget();
        const int answer = KyTaskDialogMBW(m_host.dialogParent(), record.description, u"Update Available",
                                           MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND,
                                           u"A free update is available. Download it now?", &info);
        if (focus) focus->setFocus();
        // The tick counts whichever button was pressed: ticking it and answering Yes turns off
        // later automatic updates but still accepts this one.
        if (info.verifyState && ifc()) ifc()->Flags5 &= ~interfaceclass::Flags5Bits::AUTOMATIC_UPDATE;
        // Dropping the record is what marks the offer as declined. The checkDone handler clears
        // FREE_UPDATE when it finds no record while automatic updates are on.
        if (answer != IDYES) {
            ac->automaticUpdate.reset();
            return false;
        }
        if (ifc()) {
            ifc()->Flags5 |= interfaceclass::Flags5Bits::FREE_UPDATE;
            ifc()->Flags6 |= interfaceclass::Flags6Bits::OUT_OF_DATE;
        }
        m_host.setStatusText(u"Downloading software update now.", KyWindowHost::STATUS_NOTICE_NAVY);
        return true;
    };
    // Using m_children as context drops this connection with the controller, even though the
    // lambda holds a bare this.
    QObject::connect(m_updateCheck, &KyUpdateCheck::checkDone, m_children.get(), [this](bool replied) {
        if (m_host.isShuttingDown()) return;
        if (!replied) {
            m_host.displayMessage(
                u"Make sure Quorvale has Internet access (check your firewall).\n\nIt is also possible "
                u"that the update check server may be down.",
                u"Quorvale: Update Check Failed", KyWindowHost::BOX_ERROR, u"A problem occurred checking for updates.");
            return;
        }
        AccessControlW *ac = state();
        if (autoUpdateOn() && ac && !ac->automaticUpdate) clearFreeUpdate();
        // Once a download is under way this text would overwrite the notice that it has started.
        if (!m_updateCheck->isDownloading())
            m_host.setStatusText(u"Update check complete.", KyWindowHost::STATUS_NOTICE_NAVY);
    });
    QObject::connect(m_updateCheck, &KyUpdateCheck::downloadDone, m_children.get(), [this](bool verified) {
        if (m_host.isShuttingDown()) return;
        if (verified) {
            m_host.setStatusText(u"Software update downloaded.", KyWindowHost::STATUS_NOTICE_NAVY);
            return;
        }
        const QString text =
            QStringLiteral("Update download failed (HTTP status code %1).").arg(m_updateCheck->downloadStatusCode());
        m_host.setStatusText(text.toStdU16String().c_str(), KyWindowHost::STATUS_ERROR | KyWindowHost::STATUS_BEEP);
    });
    return m_updateCheck;
}

// Entry point for the menu, the About box and the quick check. One checker serves them all, so a
// request made while it is checking or downloading is refused, not queued; UC_SILENT only
// suppresses the refusal text.
void KyHelpController::updateCheck(QObject *sender, unsigned flags)
{
    if (m_host.isShuttingDown() || !state()) return;
    KyUpdateCheck *checker = updateChecker();
    const bool silent = flags & UC_SILENT;
    if (checker->isChecking()) {
        if (!silent) m_host.setStatusText(u"Already checking for updates.", kRefusal);
        return;
    }
    if (checker->isDownloading()) {
        if (!silent) m_host.setStatusText(u"A software update is currently downloading.", kRefusal);
        return;
    }
    // The null test matters because action() may return null for a missing item. Without it a
    // background check with a null sender would equal that null and be marked as coming from the
    // menu.
    if (sender && sender == m_host.action("HelpCheckVersion")) flags |= AccessControlW::CHECK_FROM_MENU;
    if (sender && sender == m_host.action("HelpAboutPMQ")) flags |= AccessControlW::CHECK_FROM_ABOUT;
    checker->updateCheck(flags, KyGetHandle(sender, KY_HANDLE_WANTED));
}

void KyHelpController::HelpCheckVersionClick() { updateCheck(m_host.action("HelpCheckVersion"), 0); }

void KyHelpController::HelpAboutPMQClick()
{
    if (m_host.isShuttingDown() || !KyEngine::isBound()) return;
    // The About box answers 1 when the user asked it to check for updates.
    constexpr int32_t kAboutCheckForUpdates = 1;
    // The box has closed by the time the check starts. Passing the About item as sender lets
    // updateCheck() add CHECK_FROM_ABOUT.
    if (KyEngine::PMQDisplayMessage(m_host.dialogParent(), QVE_REQUEST_ABOUT, 1) == kAboutCheckForUpdates)
        updateCheck(m_host.action("HelpAboutPMQ"), 0);
}

// ---------------------------------------------------------------------------
// quick check

QString KyHelpController::quickUpdateCheckURL(unsigned flags) const
{
    QString server = AccessControlW::updateServer();
    if (!server.endsWith(QLatin1Char('/'))) server += QLatin1Char('/');
    // Each arg() fills the lowest marker left, so the order of the calls must follow %1 to %4.
    // They apply to the literal alone, before it is joined to the server, so a percent sign in the
    // server address is untouched. With flags 0, f is 131072; with QUC_FORCED it is 131073.
    return server + QStringLiteral("php/quickupdatecheck.php?majorv=V210&minorv=%1&r=0&f=%2&f2=%3&platform=%4")
                        .arg(kThisVersion)
                        .arg(flags | kQuickCheckFlag)
                        .arg(AccessControlW::updateCheck_GetOrFlags())
                        .arg(QString::fromUtf16(GlobalConfigClass::getPlatform()));
}

// Sends the small request when forced or due, without waiting for the reply. An unforced call then
// also works out whether the full check is due, whether or not a request was sent.
void KyHelpController::goQuickUpdateCheck(unsigned flags)
{
    if (m_host.isShuttingDown() || !ifc()) return;
    const int32_t today = this->today();
    const bool forced = flags & QUC_FORCED;
    // The absolute difference makes the check due after the clock is set back as well. With an
    // interval of 7 and a last day of 739340, it is due from 739347 on. A quiet start holds back
    // the scheduled request but not a forced one.
    const bool due = (ifc()->Flags4 & interfaceclass::Flags4Bits::QUICK_UPDATE_CHECK) &&
                     std::abs(today - ifc()->QuickUpdateCheckLastDate) >= ifc()->QuickUpdateCheckDays &&
                     !(prg->vol.flags.load() & volatileclass::FLAG_QUIET_START);
    if (forced || due) {
        // At most one quick check exists. Deleting the former client abandons any request it still
        // has running, along with its handler.
        delete m_quickCheck;
        auto *client = new KyHttpCli(m_children.get());
        m_quickCheck = client;
        client->setSslContext(PMQGetSslContext());
        client->URL = quickUpdateCheckURL(flags);
        NetworkConfigClass::initializeTHttpCli(client, prg->cfghandle());
        client->agent = QString::fromUtf16(AccessControlW::kAgent);
        // The buffer is a child of the client, so it is freed with it if the request never
        // finishes.
        auto *received = new QBuffer(client);
        received->open(QIODevice::WriteOnly);
        client->rcvdStream = received;
        QObject::connect(client, &KyHttpCli::requestDone, m_children.get(),
                         [this, client, received, forced](int error) {
                             if (m_host.isShuttingDown()) return;
                             // Failures are quiet: the day stays, so the next start asks again.
                             const int status = client->statusCode();
                             if (error != KyHttpCli::ERROR_NONE || status < 200 || status > 299) return;
                             // The client must let go of the buffer before it is deleted, or it
                             // would keep a dangling pointer. The data is copied into reply first,
                             // and deleteLater() puts off the deletion until control is back in
                             // the event loop.
                             client->rcvdStream = nullptr;
                             const QString reply = QString::fromUtf8(received->data()).left(kQuickReplyLimit);
                             received->deleteLater();
                             // A forced check discards its reply, so it changes neither the update
                             // bits nor the stored day.
                             if (!forced) QuickUC_processString(reply);
                         });
        if (prg->configFlags & GlobalConfigClass::CONFIG_DEBUG_LOG)
            prg->DebugLog(u"goQuickUpdateCheck(): about to make HTTP request");
        // Started last, when the stream and the handler are in place to take the reply.
        client->getAsync();
        if (forced) return;
    }
    // The full check's schedule.
    if (KyEngine::PMQSetInteger3) KyEngine::PMQSetInteger3(QVE_ENGINE_QUICK_CHECK_RAN, 1);
    // If the engine lacks this entry, -1 stands for no known day. It lies far more than
    // kFullCheckDays from any present day number, so the full check counts as due.
    const int64_t lastFull = KyEngine::PMQGetInteger3EZ ? KyEngine::PMQGetInteger3EZ(QVE_ENGINE_LAST_FULL_CHECK_DAY)
                                                        : -1;
    // A last day in the future means the clock went back, and also counts as due. This only raises
    // a flag; the idle controller's five-minute timer reads it later and queues the check command.
    if (lastFull > today || std::abs(lastFull - today) >= kFullCheckDays)
        prg->vol.flags |= volatileclass::FLAG_QUICK_UPDATE_CHECK;
}

void KyHelpController::QuickUC_processString(const QString &reply)
{
    if (reply.isEmpty() || !ifc()) return;
    interfaceclass &i = *ifc();
    // A reply without a separator changes no bits, shows nothing and leaves the stored day alone,
    // so the quick check stays due. The test for a full check at the end still runs.
    const qsizetype sep = quickSeparator(reply);
    if (sep >= 0) {
        const QString tokens = reply.left(sep);
        // Tokens are sought only before the separator, so words in the message cannot set flags.
        // Both colons are part of the name, which keeps one token from matching inside a longer
        // one.
        auto has = [&tokens](const char *token) { return tokens.contains(QLatin1String(token)); };
        unsigned kinds = 0;
        if (has(":BEEP:")) kinds |= KyWindowHost::STATUS_BEEP;
        if (has(":MSGBOX:")) kinds |= KyHelpHost::STATUS_UPDATE_NOTICE_BOX;
        // An available free update implies out of date. A reply without this token withdraws an
        // earlier offer by clearing FREE_UPDATE.
        if (has(":FREEUPDATEAVAIL:")) {
            i.Flags5 |= interfaceclass::Flags5Bits::FREE_UPDATE;
            i.Flags6 |= interfaceclass::Flags6Bits::OUT_OF_DATE;
        } else {
            i.Flags5 &= ~interfaceclass::Flags5Bits::FREE_UPDATE;
        }
        // OUTOFDATE wins if both tokens are sent, and with neither the bit keeps its value. Since
        // this runs after the free-update step, UPTODATE can clear the OUT_OF_DATE bit just set
        // there.
        if (has(":OUTOFDATE:"))
            i.Flags6 |= interfaceclass::Flags6Bits::OUT_OF_DATE;
        else if (has(":UPTODATE:"))
            i.Flags6 &= ~interfaceclass::Flags6Bits::OUT_OF_DATE;
        i.QuickUpdateCheckLastDate = today();
        // Skips the two colons: in ":BEEP::MSGBOX:::Hello" sep is 14, so the text starts at 16 and
        // is "Hello".
        const QString text = reply.mid(sep + 2).trimmed();
        m_host.setStatusText(text.toStdU16String().c_str(), kQuickNotice | kinds);
    }
    AccessControlW *ac = state();
    // Goes on to the full check by itself only if automatic updates are on, an update is on offer
    // and no package is ready to install, which avoids fetching one again. FREE_UPDATE may still
    // be set from an earlier reply. The null sender and UC_SILENT keep it from being taken for a
    // user's request.
    if (autoUpdateOn() && (i.Flags5 & interfaceclass::Flags5Bits::FREE_UPDATE) && ac &&
        (!ac->automaticUpdate || !ac->automaticUpdate->isUpdateReadyToInstall()))
        updateCheck(nullptr, UC_SILENT);
}
