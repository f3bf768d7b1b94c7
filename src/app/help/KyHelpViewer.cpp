/*
 * Shows the shipped help document in one reusable window and moves it to a named topic. Requests
 * arrive through engineCallback, which carries them to the GUI thread and hands them to showTopic.
 * That creates or reuses the window held in gViewer and calls open, which sets the browser's
 * source to the document with the topic as its fragment. Clicked links take a separate path
 * through onAnchor, which ends in open again for links within the help. The topic list read at
 * construction decides which names open accepts.
 */
#include "app/help/KyHelpViewer.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QPointer>
#include <QRegularExpression>
#include <QStyle>
#include <QTextBrowser>
#include <QThread>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/KyShippedData.h"
#include "base/helpers/KyHelpers.h"

namespace {

// The pointer turns null by itself when the window is destroyed, so showTopic then builds a new
// one instead of using a dead object.
QPointer<KyHelpViewer> gViewer;

// A document that can't be opened gives an empty string, hence no topics, and open then falls back
// to the contents for every name.
QString readDocument()
{
    QFile f(KyHelpViewer::documentPath());
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}

bool isWeb(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

QString KyHelpViewer::documentPath() { return KyShippedDataPath(QStringLiteral("help/quorvale-help.html")); }

QStringList KyHelpViewer::topics(const QString &html)
{
    // For <a name="getting_started.htm"> the capture is getting_started.htm. The match is
    // case-sensitive and needs name as the first attribute after the a.
    static const QRegularExpression anchor(QStringLiteral("<a\\s+name=\"([^\"]+)\""));
    QStringList out;
    for (auto it = anchor.globalMatch(html); it.hasNext();)
        out << it.next().captured(1);
    return out;
}

QStringList KyHelpViewer::documentTopics() { return topics(readDocument()); }

KyHelpViewer *KyHelpViewer::instance() { return gViewer.data(); }

KyHelpViewer::KyHelpViewer() : QDialog(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("HelpViewerWindow"));
    setWindowTitle(QStringLiteral("Quorvale Help"));
    // Closing hides the window and keeps it alive, so the next showTopic finds the same object
    // with its browsing history.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    auto button = [this, bar](const char *name, const QString &text, QStyle::StandardPixmap icon) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        // The ampersand marks the shortcut letter in the button text; a tooltip would show it as a
        // plain character.
        b->setToolTip(QString(text).remove(QLatin1Char('&')));
        b->setIcon(style()->standardIcon(icon));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        bar->addWidget(b);
        return b;
    };
    m_back = button("HelpViewerBack", QStringLiteral("&Back"), QStyle::SP_ArrowBack);
    m_forward = button("HelpViewerForward", QStringLiteral("&Forward"), QStyle::SP_ArrowForward);
    m_contents = button("HelpViewerContents", QStringLiteral("&Contents"), QStyle::SP_DirHomeIcon);
    bar->addStretch(1);
    layout->addLayout(bar);
    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("HelpViewer"));
    // Every link goes through onAnchor: web pages leave for the desktop's browser.
    m_browser->setOpenLinks(false);
    m_browser->setOpenExternalLinks(false);
    layout->addWidget(m_browser, 1);
    // With no history yet both buttons start disabled; the availability signals connected below
    // switch them from then on.
    m_back->setEnabled(false);
    m_forward->setEnabled(false);
    connect(m_back, &QToolButton::clicked, m_browser, &QTextBrowser::backward);
    connect(m_forward, &QToolButton::clicked, m_browser, &QTextBrowser::forward);
    connect(m_contents, &QToolButton::clicked, this, [this] { open(QLatin1String(kContents)); });
    connect(m_browser, &QTextBrowser::backwardAvailable, m_back, &QToolButton::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, m_forward, &QToolButton::setEnabled);
    connect(m_browser, &QTextBrowser::anchorClicked, this, &KyHelpViewer::onAnchor);
    resize(640, 560);
    m_topics = documentTopics();
}

QString KyHelpViewer::currentTopic() const { return m_browser->source().fragment(); }

void KyHelpViewer::open(const QString &topic)
{
    const QString shown = m_topics.contains(topic) ? topic : QLatin1String(kContents);
    QUrl url = QUrl::fromLocalFile(documentPath());
    url.setFragment(shown);
    m_browser->setSource(url);
}

// A link such as "#contents" has an empty scheme and is opened by its fragment. Schemes other than
// http, https and file are ignored.
void KyHelpViewer::onAnchor(const QUrl &url)
{
    if (isWeb(url)) {
        OpenURL(this, url.toString(QUrl::FullyEncoded).toStdU16String().c_str(), 0);
        return;
    }
    // Links inside the document name a topic by its anchor.
    if (url.scheme().isEmpty() || url.isLocalFile()) open(url.fragment());
}

KyHelpViewer *KyHelpViewer::showTopic(const QString &topic)
{
    // The cast fails for a missing application and for a plain QCoreApplication alike, and a
    // widget can be made in neither case.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return nullptr;
    if (!gViewer) gViewer = new KyHelpViewer;
    gViewer->open(topic);
    gViewer->show();
    gViewer->raise();
    gViewer->activateWindow();
    return gViewer;
}

int32_t KyHelpViewer::engineCallback(void *, const char16_t *topic)
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app) return 0;
    const QString name = topic ? QString::fromUtf16(topic) : QString();
    // A blocking queued call to the thread it is made from would deadlock, so the GUI thread calls
    // showTopic directly.
    if (QThread::currentThread() == app->thread()) {
        showTopic(name);
        return 0;
    }
    QMetaObject::invokeMethod(
        app, [name] { showTopic(name); }, Qt::BlockingQueuedConnection);
    return 0;
}
