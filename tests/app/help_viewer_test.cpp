// The program's help: every topic name the sources pass has its section in
// the shipped document, and the viewer shows topics, falls back to the
// contents, keeps its history and hands web links to the desktop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>

#include "app/help/KyHelpViewer.h"
#include "base/helpers/KyHelpers.h"
#include "qv_test_env.h"

namespace {

QApplication &app()
{
    static int argc = 1;
    static char name[] = "help_viewer_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return *a;
}

// Every "name.htm" string literal in the program's sources outside the script language.
QSet<QString> topicLiterals()
{
    static const QRegularExpression literal(QStringLiteral("\"([A-Za-z0-9_]+\\.htm)\""));
    QSet<QString> out;
    QDirIterator it(QStringLiteral(QV_FIXTURES_DIR "/../../src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The script language's tables name web pages ("default.htm"), not help topics.
        if (path.contains(QLatin1String("/src/script/"))) continue;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QString text = QString::fromUtf8(f.readAll());
        for (auto m = literal.globalMatch(text); m.hasNext();)
            out.insert(m.next().captured(1));
    }
    return out;
}

} // namespace

TEST(HelpDocument, EveryTopicTheSourcesNameHasItsSection)
{
    const QStringList topics = KyHelpViewer::documentTopics();
    ASSERT_TRUE(topics.contains(QLatin1String(KyHelpViewer::kContents)));
    EXPECT_EQ(topics.size(), QSet<QString>(topics.begin(), topics.end()).size()) << "an anchor is named twice";
    const QSet<QString> literals = topicLiterals();
    // The scan itself works: topics the menus are known to pass are found.
    ASSERT_TRUE(literals.contains(QStringLiteral("getting_started.htm")));
    ASSERT_TRUE(literals.contains(QStringLiteral("validate_a_url.htm")));
    for (const QString &topic : literals)
        EXPECT_TRUE(topics.contains(topic)) << topic.toStdString() << " has no section in the help";
}

TEST(HelpDocument, EveryLinkInsideTheDocumentLeadsToASection)
{
    QFile f(KyHelpViewer::documentPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(f.readAll());
    const QStringList topics = KyHelpViewer::topics(html);
    static const QRegularExpression internal(QStringLiteral("href=\"#([^\"]+)\""));
    int links = 0;
    for (auto m = internal.globalMatch(html); m.hasNext(); ++links) {
        const QString target = m.next().captured(1);
        EXPECT_TRUE(topics.contains(target)) << target.toStdString();
    }
    EXPECT_GT(links, 5);
}

TEST(HelpViewer, ShowsTopicsKeepsHistoryAndSendsWebLinksOut)
{
    app();
    QList<QUrl> opened;
    const KyStuff::UrlOpener previous = KyStuff::setUrlOpener([&](const QUrl &url) {
        opened << url;
        return true;
    });
    KyHelpViewer *viewer = KyHelpViewer::showTopic(QStringLiteral("tools.htm"));
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->currentTopic(), QStringLiteral("tools.htm"));
    EXPECT_TRUE(viewer->isVisible());
    // The engine's callback reaches the same window.
    EXPECT_EQ(KyHelpViewer::engineCallback(nullptr, u"no_such_page.htm"), 0);
    EXPECT_EQ(KyHelpViewer::instance(), viewer);
    EXPECT_EQ(viewer->currentTopic(), QStringLiteral("contents"));

    auto *back = viewer->findChild<QToolButton *>(QStringLiteral("HelpViewerBack"));
    auto *forward = viewer->findChild<QToolButton *>(QStringLiteral("HelpViewerForward"));
    auto *contents = viewer->findChild<QToolButton *>(QStringLiteral("HelpViewerContents"));
    ASSERT_TRUE(back && forward && contents);
    EXPECT_TRUE(back->isEnabled());
    back->click();
    EXPECT_EQ(viewer->currentTopic(), QStringLiteral("tools.htm"));
    EXPECT_TRUE(forward->isEnabled());
    forward->click();
    EXPECT_EQ(viewer->currentTopic(), QStringLiteral("contents"));
    KyHelpViewer::showTopic(QStringLiteral("wizard_main.htm"));
    contents->click();
    EXPECT_EQ(viewer->currentTopic(), QStringLiteral("contents"));

    // A link inside the document moves within it; a web link leaves for the desktop.
    emit viewer->browser()->anchorClicked(QUrl(QStringLiteral("#html_tidy_tool.htm")));
    EXPECT_EQ(viewer->currentTopic(), QStringLiteral("html_tidy_tool.htm"));
    EXPECT_TRUE(opened.isEmpty());
    emit viewer->browser()->anchorClicked(QUrl(QStringLiteral("https://www.trinavel.example/quorvale/help/21/")));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().host(), QStringLiteral("www.trinavel.example"));
    EXPECT_EQ(viewer->currentTopic(), QStringLiteral("html_tidy_tool.htm"));
    KyStuff::setUrlOpener(previous);
    viewer->hide();
}
