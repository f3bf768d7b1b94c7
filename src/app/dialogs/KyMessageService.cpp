// The message service: the presenter in use, the test answers from the
// environment, and the text rules every presenter shares (plain texts, only
// anchors live, only web and mail links opened).
#include "app/dialogs/KyMessageService.h"

#include <QApplication>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include <cstdio>

#include "app/dialogs/KyTaskDialogWidget.h"

KyScriptedAnswers::KyScriptedAnswers(std::vector<int> answers, bool toStderr)
    : m_answers(std::move(answers)), m_toStderr(toStderr)
{}

KyMessageAnswer KyScriptedAnswers::present(const KyMessageDescription &box, QWidget *)
{
    seen.push_back(box);
    if (m_toStderr) {
        const QByteArray line = (box.caption + QStringLiteral(" | ") + box.instruction).toUtf8();
        std::fprintf(stderr, "%s\n", line.constData());
        std::fflush(stderr);
    }
    KyMessageAnswer a;
    a.id = m_next < m_answers.size() ? m_answers[m_next++] : int(IDCANCEL);
    a.verifyChecked = box.verifyText.isEmpty() ? box.verifyChecked : verifyAnswer;
    a.inputText = inputAnswer.isNull() ? box.inputText : inputAnswer;
    return a;
}

namespace {

std::mutex gPresenterMutex;
std::shared_ptr<KyMessagePresenter> gPresenter;
bool gEnvironmentRead = false;

// Answers from QUORVALE_TEST_ANSWERS, read once per process.
std::shared_ptr<KyMessagePresenter> environmentAnswers()
{
    static std::shared_ptr<KyMessagePresenter> fromEnvironment;
    if (!gEnvironmentRead) {
        gEnvironmentRead = true;
        if (qEnvironmentVariableIsSet("QUORVALE_TEST_ANSWERS")) {
            std::vector<int> ids;
            for (const QString &part : qEnvironmentVariable("QUORVALE_TEST_ANSWERS").split(u',', Qt::SkipEmptyParts)) {
                bool ok = false;
                const int id = part.trimmed().toInt(&ok);
                if (ok) ids.push_back(id);
            }
            fromEnvironment = std::make_shared<KyScriptedAnswers>(std::move(ids), true);
        }
    }
    return fromEnvironment;
}

class KyWidgetPresenter : public KyMessagePresenter {
public:
    KyMessageAnswer present(const KyMessageDescription &box, QWidget *owner) override
    {
        return box.form == KyMessageDescription::Form::Plain ? KyPlainMessageBox::run(box, owner)
                                                             : KyTaskDialogWidget::run(box, owner);
    }
};

} // namespace

namespace KyMessageService {

std::shared_ptr<KyMessagePresenter> setPresenter(std::shared_ptr<KyMessagePresenter> presenter)
{
    std::lock_guard<std::mutex> g(gPresenterMutex);
    std::swap(gPresenter, presenter);
    return presenter;
}

KyMessageAnswer show(const KyMessageDescription &box, QWidget *owner)
{
    std::shared_ptr<KyMessagePresenter> presenter;
    {
        std::lock_guard<std::mutex> g(gPresenterMutex);
        presenter = gPresenter ? gPresenter : environmentAnswers();
    }
    if (presenter) return presenter->present(box, owner);
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (app && QThread::currentThread() == app->thread()) {
        KyWidgetPresenter widgets;
        return widgets.present(box, owner);
    }
    // No one to ask: say it on stderr and take the cautious answer.
    const QByteArray line =
        (box.caption + QStringLiteral(": ") + box.instruction + QStringLiteral(" ") + box.text).toUtf8();
    std::fprintf(stderr, "%s\n", line.constData());
    KyMessageAnswer a;
    a.verifyChecked = box.verifyChecked;
    a.inputText = box.inputText;
    return a;
}

bool isOpenableLink(const QString &link)
{
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}

QString richText(const QString &text, bool links)
{
    auto escape = [](const QString &s) {
        return s.toHtmlEscaped()
            .replace(QStringLiteral("\r\n"), QStringLiteral("<br>"))
            .replace(u'\n', QStringLiteral("<br>"));
    };
    if (!links) return escape(text);
    static const QRegularExpression anchor(QStringLiteral(R"re(<a\s+href\s*=\s*"([^"<>]*)"\s*>(.*?)</a\s*>)re"),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::DotMatchesEverythingOption);
    QString out;
    qsizetype at = 0;
    for (auto it = anchor.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += escape(text.mid(at, m.capturedStart() - at));
        out += QStringLiteral("<a href=\"") + m.captured(1).toHtmlEscaped() + QStringLiteral("\">") +
               escape(m.captured(2)) + QStringLiteral("</a>");
        at = m.capturedEnd();
    }
    out += escape(text.mid(at));
    return out;
}

} // namespace KyMessageService
