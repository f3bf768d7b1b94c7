#pragma once
// The main window's update check and update download, as one non-visual
// object the window owns: the full check with its 20-second watchdog, and
// the download of an offered package and its signature into the update
// folder.  A package is recorded (AutoUpdateFilename, AutoUpdateVersion) only
// after a complete download from the maker's origin whose signature verifies;
// every failure leaves neither file nor record.
#include <QBuffer>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>

class KyHttpCli;
class QFile;
class QWidget;

class KyUpdateCheck : public QObject {
    Q_OBJECT
public:
    static constexpr int kWatchdogMs = 20000;
    // Check flag: a background check shows no status texts and offers no
    // waiting package.
    static constexpr uint32_t SILENT = 0x8000;

    explicit KyUpdateCheck(QWidget *form = nullptr, QObject *parent = nullptr);
    ~KyUpdateCheck() override;

    // Starts the full check with the given check flags (0x4 from the menu
    // item, 0x8 from the About box, 0x200000 automatic); false when a check
    // or a download is running, or the user installs a ready update instead.
    bool updateCheck(uint32_t flags, QWidget *window = nullptr);
    bool isChecking() const { return m_client != nullptr; }
    bool isDownloading() const;
    void abortDownload();
    // Ends a running check without an answer (a download goes on).
    void cancelCheck();
    void setWatchdogInterval(int ms) { m_watchdog.setInterval(ms); }
    // Asked before an offered package is downloaded; false (or a record it
    // removed) downloads nothing.  Without it every offer is taken.
    std::function<bool()> offer;
    // The HTTP status of the last failed download (0 when none came).
    int downloadStatusCode() const { return m_downloadStatus; }

signals:
    void checkDone(bool replied);
    void downloadDone(bool verified);

private:
    void onCheckDone();
    void onWatchdog();
    void startDownload();
    void onPackageDone(int error);
    void onSignatureDone(int error);
    void onLocationChange(const QString &from, const QString &to);
    void fail(const QString &why);
    bool replyComplete(const KyHttpCli *client) const;

    QWidget *m_form;
    KyHttpCli *m_client = nullptr;
    QTimer m_watchdog;
    std::unique_ptr<QFile> m_part;
    QBuffer m_signature;
    bool m_failed = false;
    bool m_silent = false;
    int m_downloadStatus = 0;
};
