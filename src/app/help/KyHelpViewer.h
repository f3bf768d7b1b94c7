#pragma once
// The program's help: one HTML document (data/help/quorvale-help.html) with
// a section per topic name the program asks for, each opened by an anchor
// named after the topic ("getting_started.htm").  The engine's help request
// (35002) reaches the one viewer window through the callback registered
// here; a topic the document lacks opens its contents.  The window runs on
// the GUI thread; a request from another thread waits for it there.
// Without a widget application nothing is shown and the answer is 0.
#include <QDialog>
#include <QString>
#include <QStringList>

#include <cstdint>

class QTextBrowser;
class QToolButton;
class QUrl;

class KyHelpViewer : public QDialog {
    Q_OBJECT
public:
    // The section every unknown topic opens.
    static constexpr const char *kContents = "contents";

    // The shipped document.
    static QString documentPath();
    // The topic names the document has sections for (its anchor names).
    static QStringList topics(const QString &html);
    static QStringList documentTopics();

    // Shows the topic in the viewer window, making the window on first use;
    // returns the window (null without a widget application).
    static KyHelpViewer *showTopic(const QString &topic);
    // The viewer window while it exists.
    static KyHelpViewer *instance();
    // The engine's help callback (PMQSetPointer id 30005).
    static int32_t engineCallback(void *wnd, const char16_t *topic);

    QTextBrowser *browser() const { return m_browser; }
    // The anchor shown last.
    QString currentTopic() const;

private:
    KyHelpViewer();
    void open(const QString &topic);
    void onAnchor(const QUrl &url);

    QTextBrowser *m_browser;
    QToolButton *m_back, *m_forward, *m_contents;
    QStringList m_topics;
};
