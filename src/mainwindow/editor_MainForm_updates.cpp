// The window's side of update checking: the quick check (one small request
// at most every few days, whose one-line reply marks the program out of date
// and puts a notice on the status bar), the schedule of the full check, the
// menu and About box commands, and the questions and texts around the full
// check and the package download, which KyUpdateCheck runs.
//
// The quick check goes only to the maker's update server over verified TLS;
// its reply is read up to 512 characters and shown as plain text.
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDate>
#include <QPointer>
#include <QRegularExpression>

#include <cstdlib>

#include "app/AccessControlW.h"
#include "app/GlobalConfigClass.h"
#include "app/commands/CommandArgumentStuff.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/engine/KyEngineBinding.h"
#include "app/interfaceclass.h"
#include "app/network/KySslContext.h"
#include "app/network/KyUpdateCheck.h"
#include "app/network/NetworkConfigClass.h"
#include "mainwindow/editor_MainForm.h"
#include "platform/KyHttpCli.h"

namespace {

// The quick check's flag word always carries this bit.
constexpr unsigned kQuickCheckFlag = 0x20000;
constexpr int kQuickReplyLimit = 512;
constexpr int32_t kFullCheckDays = 14;
// Versions: this program, and the oldest the automatic update takes.
constexpr int32_t kThisVersion = 210400;
constexpr int32_t kOldestUpdate = 169901;
// Status kinds the update texts use.
constexpr unsigned kRefusal = TQVLMWForm::ST_NOTICE_NAVY | TQVLMWForm::ST_BEEP | TQVLMWForm::ST_STRIP_TAGS;
constexpr unsigned kQuickNotice = TQVLMWForm::ST_NOTICE_NAVY | TQVLMWForm::ST_STRIP_TAGS | TQVLMWForm::ST_UPDATE_NOTICE;

// Null until the program state and its interface settings exist, so the users of this and of
// state() test the result.
interfaceclass *ifc() { return prg ? prg->iface : nullptr; }
AccessControlW *state() { return prg ? prg->accessControl : nullptr; }
bool autoUpdateOn() { return ifc() && (ifc()->Flags5 & interfaceclass::Flags5Bits::AUTOMATIC_UPDATE); }

void clearFreeUpdate()
{
    if (ifc()) ifc()->Flags5 &= ~interfaceclass::Flags5Bits::FREE_UPDATE;
}

// Where the separator "::" of a quick reply starts (-1: none).  Tokens are
// ":NAME:" and may stand side by side (":BEEP::MSGBOX:"), so a "::" that
// belongs to tokens is passed over.
qsizetype quickSeparator(const QString &reply)
{
    static const QRegularExpression token(QStringLiteral(":[A-Z0-9_]+:"));
    // Stopping one short of the end keeps reply.at(i + 1) within the string; an empty or
    // one-character reply gives -1.
    for (qsizetype i = 0; i + 1 < reply.size();) {
        const QRegularExpressionMatch m = token.match(reply, i, QRegularExpression::NormalMatch,
                                                      QRegularExpression::AnchorAtOffsetMatchOption);
        // In ":BEEP::MSGBOX:::Hello" the tokens end at 6 and 14. No token starts at 14, so the
        // "::" there is the separator and the text begins at 16.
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

// An approximate day count, good only for comparing intervals. 1 March 2024 gives 739245.76 +
// 91.32 + 1 + 0.5, cut to 739338, while 29 February gives 739336. Around the end of a month a
// difference can be off by a few days.
int32_t TQVLMWForm::dayNumber(const QDate &date)
{
    return int32_t(date.year() * 365.24 + date.month() * 30.44 + date.day() + 0.5);
}

KyUpdateCheck *TQVLMWForm::updateChecker()
{
    // Made once and then reused, so the two connections below exist only once and each signal is
    // handled a single time.
    if (m_updateCheck) return m_updateCheck;
    m_updateCheck = new KyUpdateCheck(this, this);
    // Answers true only after the user has said yes. Each earlier way out returns false, and some
    // also drop the update record.
    m_updateCheck->offer = [this] {
        AccessControlW *ac = state();
        if (!ac || !ac->automaticUpdate || !autoUpdateOn()) return false;
        AccessControlW::AutoUpdateClass &record = *ac->automaticUpdate;
        setStatusBarTextEx(u"Update check complete.", ST_NOTICE_NAVY);
        if (record.version < kOldestUpdate) return false;
        // A record for 210400 or lower is dropped as nothing new, and 210401 goes on to the
        // question. One below 169901 was already turned down above, with its record left in place.
        if (record.version <= kThisVersion) {
            // The reference named record points into automaticUpdate, so it must not be read after
            // this reset or the one below.
            ac->automaticUpdate.reset();
            clearFreeUpdate();
            return false;
        }
        setStatusBarTextEx(u"A free update is available. Download it now?", ST_NOTICE_NAVY);
        KyTDInfo info;
        info.flags = 0; // the description is the server's text: plain
        info.verifyText = new StrStore(u"Disable automatic updates");
        info.setFooterInfo(u"You can continue to use Quorvale while the update is downloaded.", 0);
        // The focused widget may be destroyed while the dialog is open. The QPointer then turns
        // null and the focus is left alone.
        QPointer<QWidget> focus = QApplication::focusWidget();
        const int answer = KyTaskDialogMBW(this, record.description, u"Update Available",
                                           MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND,
                                           u"A free update is available. Download it now?", &info);
        if (focus) focus->setFocus();
        // Read before the answer is looked at, so ticking the box takes effect with No as well as
        // with Yes.
        if (info.verifyState && ifc()) ifc()->Flags5 &= ~interfaceclass::Flags5Bits::AUTOMATIC_UPDATE;
        // Anything but Yes, closing the dialog included, drops the record.
        if (answer != IDYES) {
            ac->automaticUpdate.reset();
            return false;
        }
        if (ifc()) {
            ifc()->Flags5 |= interfaceclass::Flags5Bits::FREE_UPDATE;
            ifc()->Flags6 |= interfaceclass::Flags6Bits::OUT_OF_DATE;
        }
        setStatusBarTextEx(u"Downloading software update now.", ST_NOTICE_NAVY);
        return true;
    };
    connect(m_updateCheck, &KyUpdateCheck::checkDone, this, [this](bool replied) {
        if (isShuttingDown()) return;
        if (!replied) {
            displayMessage(u"Make sure Quorvale has Internet access (check your firewall).\n\nIt is also possible "
                           u"that the update check server may be down.",
                           u"Quorvale: Update Check Failed", DM_ERROR, u"A problem occurred checking for updates.");
            return;
        }
        AccessControlW *ac = state();
        // The check was answered but left no update record, so a free-update mark from an earlier
        // reply no longer holds.
        if (autoUpdateOn() && ac && !ac->automaticUpdate) clearFreeUpdate();
        // While a download runs, the message about it stays on the status bar.
        if (!m_updateCheck->isDownloading()) setStatusBarTextEx(u"Update check complete.", ST_NOTICE_NAVY);
    });
    connect(m_updateCheck, &KyUpdateCheck::downloadDone, this, [this](bool verified) {
        if (isShuttingDown()) return;
        if (verified) {
            setStatusBarTextEx(u"Software update downloaded.", ST_NOTICE_NAVY);
            return;
        }
        const QString text =
            QStringLiteral("Update download failed (HTTP status code %1).").arg(m_updateCheck->downloadStatusCode());
        // The converted string is a temporary that lives until the call returns, so the pointer is
        // good only for that long.
        setStatusBarTextEx(text.toStdU16String().c_str(), ST_ERROR | ST_BEEP);
    });
    return m_updateCheck;
}

void TQVLMWForm::updateCheck(QObject *sender, unsigned flags)
{
    if (isShuttingDown() || !state()) return;
    KyUpdateCheck *checker = updateChecker();
    const bool silent = flags & UC_SILENT;
    // Only one check or download runs at a time. A silent caller is turned away without a message
    // or a beep.
    if (checker->isChecking()) {
        if (!silent) setStatusBarTextEx(u"Already checking for updates.", kRefusal);
        return;
    }
    if (checker->isDownloading()) {
        if (!silent) setStatusBarTextEx(u"A software update is currently downloading.", kRefusal);
        return;
    }
    // The sender serves only to mark where the request came from; a null or other sender adds no
    // bit.
    if (sender && sender == action("HelpCheckVersion")) flags |= AccessControlW::CHECK_FROM_MENU;
    if (sender && sender == action("HelpAboutPMQ")) flags |= AccessControlW::CHECK_FROM_ABOUT;
    checker->updateCheck(flags);
}

// Passes the menu action itself and not sender(), so the check is marked as coming from the menu
// whoever calls this.
void TQVLMWForm::HelpCheckVersionClick() { updateCheck(action("HelpCheckVersion"), 0); }

void TQVLMWForm::HelpAboutPMQClick()
{
    if (isShuttingDown() || !KyEngine::isBound()) return;
    // The About box answers 1 when the user asked it to check for updates.
    constexpr int32_t kAboutCheckForUpdates = 1;
    if (KyEngine::PMQDisplayMessage(this, QVE_REQUEST_ABOUT, 1) == kAboutCheckForUpdates)
        updateCheck(action("HelpAboutPMQ"), 0);
}

// ---------------------------------------------------------------------------
// quick check

QString TQVLMWForm::quickUpdateCheckURL(unsigned flags) const
{
    QString server = AccessControlW::updateServer();
    // Adds the slash only if it is missing, so the server setting may be written either way.
    if (!server.endsWith(QLatin1Char('/'))) server += QLatin1Char('/');
    // With flags 0, minorv becomes 210400 and f becomes 131072, which is 0x20000 in decimal.
    return server + QStringLiteral("php/quickupdatecheck.php?majorv=V210&minorv=%1&r=0&f=%2&f2=%3&platform=%4")
                        .arg(kThisVersion)
                        .arg(flags | kQuickCheckFlag)
                        .arg(AccessControlW::updateCheck_GetOrFlags())
                        .arg(QString::fromUtf16(GlobalConfigClass::getPlatform()));
}

void TQVLMWForm::goQuickUpdateCheck(unsigned flags)
{
    if (isShuttingDown() || !ifc()) return;
    // updateDateSource replaces the system clock when it is set. QuickUC_processString uses the
    // same source, so the stored day and today's are comparable.
    const int32_t today = dayNumber(updateDateSource ? updateDateSource() : QDate::currentDate());
    const bool forced = flags & QUC_FORCED;
    // The absolute value also makes the check due when the stored day lies in the future: with an
    // interval of 3 days, a stored day 10 ahead counts as due.
    const bool due = (ifc()->Flags4 & interfaceclass::Flags4Bits::QUICK_UPDATE_CHECK) &&
                     std::abs(today - ifc()->QuickUpdateCheckLastDate) >= ifc()->QuickUpdateCheckDays &&
                     !(prg->vol.flags.load() & volatileclass::FLAG_QUIET_START);
    if (forced || due) {
        // Deleting the former client also ends its connection, so a late answer to an older
        // request cannot reach the handler below.
        delete quickUpdateCheckClient;
        auto *client = new KyHttpCli(this);
        quickUpdateCheckClient = client;
        client->setSslContext(PMQGetSslContext());
        client->URL = quickUpdateCheckURL(flags);
        NetworkConfigClass::initializeTHttpCli(client, prg->cfghandle());
        client->agent = QString::fromUtf16(AccessControlW::kAgent);
        // The buffer is a child of the client, so it goes with it if the request is abandoned.
        auto *received = new QBuffer(client);
        received->open(QIODevice::WriteOnly);
        client->rcvdStream = received;
        connect(client, &KyHttpCli::requestDone, this, [this, client, received, forced](int error) {
            if (isShuttingDown()) return;
            // Failures are quiet: the day stays, so the next start asks again.
            const int status = client->statusCode();
            if (error != KyHttpCli::ERROR_NONE || status < 200 || status > 299) return;
            // The client must let go of the buffer before that is scheduled for deletion.
            client->rcvdStream = nullptr;
            const QString reply = QString::fromUtf8(received->data()).left(kQuickReplyLimit);
            received->deleteLater();
            // A forced check only makes the request; its reply changes no flags and shows nothing.
            if (!forced) QuickUC_processString(reply);
        });
        if (prg->configFlags & GlobalConfigClass::CONFIG_DEBUG_LOG)
            prg->DebugLog(u"goQuickUpdateCheck(): about to make HTTP request");
        // The request runs on its own from here, so the full check's schedule below is worked out
        // before the reply is in.
        client->getAsync();
        if (forced) return;
    }
    // The full check's schedule.
    if (KyEngine::PMQSetInteger3) KyEngine::PMQSetInteger3(QVE_ENGINE_QUICK_CHECK_RAN, 1);
    const int64_t lastFull = KyEngine::PMQGetInteger3EZ ? KyEngine::PMQGetInteger3EZ(QVE_ENGINE_LAST_FULL_CHECK_DAY)
                                                        : -1;
    // Without an engine lastFull is -1, which is far more than 14 days from today, so the check is
    // due. A last check 8 days ago is not, 14 days ago is, and a day in the future is too.
    if (lastFull > today || std::abs(lastFull - today) >= kFullCheckDays)
        prg->vol.flags |= volatileclass::FLAG_QUICK_UPDATE_CHECK;
}

void TQVLMWForm::QuickUC_processString(const QString &reply)
{
    if (reply.isEmpty() || !ifc()) return;
    interfaceclass &i = *ifc();
    const qsizetype sep = quickSeparator(reply);
    if (sep >= 0) {
        const QString tokens = reply.left(sep);
        auto has = [&tokens](const char *token) { return tokens.contains(QLatin1String(token)); };
        unsigned kinds = 0;
        if (has(":BEEP:")) kinds |= ST_BEEP;
        if (has(":MSGBOX:")) kinds |= ST_UPDATE_NOTICE_BOX;
        if (has(":FREEUPDATEAVAIL:")) {
            i.Flags5 |= interfaceclass::Flags5Bits::FREE_UPDATE;
            i.Flags6 |= interfaceclass::Flags6Bits::OUT_OF_DATE;
        } else {
            // A reply without the free-update token withdraws an earlier offer. The out-of-date
            // mark differs: with neither of its tokens present it stays as it was.
            i.Flags5 &= ~interfaceclass::Flags5Bits::FREE_UPDATE;
        }
        // Tested after the free-update token, so ":UPTODATE:" also clears the mark that token has
        // just set, unless ":OUTOFDATE:" is present as well.
        if (has(":OUTOFDATE:"))
            i.Flags6 |= interfaceclass::Flags6Bits::OUT_OF_DATE;
        else if (has(":UPTODATE:"))
            i.Flags6 &= ~interfaceclass::Flags6Bits::OUT_OF_DATE;
        // Stored only for a reply with a separator. Any other reply leaves the day as it was, and
        // the check stays due.
        i.QuickUpdateCheckLastDate = dayNumber(updateDateSource ? updateDateSource() : QDate::currentDate());
        const QString text = reply.mid(sep + 2).trimmed();
        setStatusBarTextEx(text.toStdU16String().c_str(), kQuickNotice | kinds);
    }
    AccessControlW *ac = state();
    // Reached without a separator too, since the free-update mark may date from an earlier reply.
    // An update that is already prepared for installing starts no new check.
    if (autoUpdateOn() && (i.Flags5 & interfaceclass::Flags5Bits::FREE_UPDATE) && ac &&
        (!ac->automaticUpdate || !ac->automaticUpdate->isUpdateReadyToInstall()))
        updateCheck(nullptr, UC_SILENT);
}
