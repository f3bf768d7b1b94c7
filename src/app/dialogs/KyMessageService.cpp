// The message service: the presenter in use, the test answers from the
// environment, and the text rules every presenter shares (plain texts, only
// anchors live, only web and mail links opened).
#include "app/dialogs/KyMessageService.h"

#include <QApplication>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <cstdio>
#include <map>

#include "app/dialogs/KyFocusKeeper.h"
#include "app/dialogs/KyTaskDialogWidget.h"

// Carries a box description to whoever can answer it and brings the answer back. show first
// shortens the texts through bounded, then tries the installed presenter, the answers scripted in
// the environment and, on the UI thread, the widgets; failing these it writes to stderr and takes
// unansweredResult. The installed presenter and the one-time read of the environment share
// gPresenterMutex, while the unattended switch is a separate atomic.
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
    // verifyAnswer counts only for a box that has a verification box; the others get their own
    // state back.
    a.verifyChecked = box.verifyText.isEmpty() ? box.verifyChecked : verifyAnswer;
    // Only a null inputAnswer keeps the box's own text; an empty one that is not null is entered
    // as an empty answer.
    a.inputText = inputAnswer.isNull() ? box.inputText : inputAnswer;
    return a;
}

namespace {

std::mutex gPresenterMutex;
std::shared_ptr<KyMessagePresenter> gPresenter;
bool gEnvironmentRead = false;
std::atomic<bool> gUnattended{false};

// Answers from QUORVALE_TEST_ANSWERS, read once per process.
std::shared_ptr<KyMessagePresenter> environmentAnswers()
{
    static std::shared_ptr<KyMessagePresenter> fromEnvironment;
    // The caller must hold gPresenterMutex, as this flag is a plain bool. The same object is
    // returned on each call, so its position in the id list carries on from box to box; null means
    // the variable is not set.
    if (!gEnvironmentRead) {
        gEnvironmentRead = true;
        if (qEnvironmentVariableIsSet("QUORVALE_TEST_ANSWERS")) {
            std::vector<int> ids;
            for (const QString &part : qEnvironmentVariable("QUORVALE_TEST_ANSWERS").split(u',', Qt::SkipEmptyParts)) {
                bool ok = false;
                const int id = part.trimmed().toInt(&ok);
                // Parts that are not numbers are skipped: "6, x,2" gives 6 and 2. With no number
                // at all the presenter still exists and answers IDCANCEL to every box.
                if (ok) ids.push_back(id);
            }
            fromEnvironment = std::make_shared<KyScriptedAnswers>(std::move(ids), true);
        }
    }
    return fromEnvironment;
}

// Task and Input forms share the task dialog widget. The class has no state, so show can create
// one for each box.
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
    // After the swap the parameter holds the previous presenter, which goes to the caller, so it
    // is not destroyed while the mutex is held.
    std::swap(gPresenter, presenter);
    return presenter;
}

QStringList acceleratorClashes(const KyMessageDescription &box)
{
    // The letter after a single '&' ("&&" is an ampersand), lower case.
    auto letterOf = [](const QString &caption) -> QChar {
        // In "&&Save &As" the first pair is skipped as a literal ampersand and the result is 'a'.
        // The bound leaves out a trailing '&', which has no letter after it.
        for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
            if (caption[i] != u'&') continue;
            if (caption[i + 1] != u'&') return caption[i + 1].toLower();
            ++i;
        }
        return {};
    };
    QStringList captions;
    for (const KyMessageDescription::Button &b : box.buttons)
        captions << b.caption;
    if (!box.verifyText.isEmpty()) captions << box.verifyText;
    std::map<char16_t, QStringList> byLetter;
    for (const QString &c : captions)
        if (const QChar letter = letterOf(c); !letter.isNull()) byLetter[letter.unicode()] << c;
    QStringList out;
    for (const auto &[letter, shared] : byLetter)
        if (shared.size() > 1)
            out << QStringLiteral("'%1' in %2").arg(QChar(letter), shared.join(QStringLiteral(", ")));
    return out;
}

KyMessageAnswer show(const KyMessageDescription &unboundedBox, QWidget *owner)
{
    // Everything below, stderr output included, uses the shortened copy and not the argument.
    const KyMessageDescription box = bounded(unboundedBox);
#ifndef QT_NO_DEBUG
    // Every box a run builds, answered by a person or not, gives each letter once.
    const QStringList clashes = acceleratorClashes(box);
    Q_ASSERT_X(clashes.isEmpty(), "KyMessageService::show",
               qPrintable(box.instruction + QStringLiteral(": ") + clashes.join(QStringLiteral("; "))));
#endif
    std::shared_ptr<KyMessagePresenter> presenter;
    {
        std::lock_guard<std::mutex> g(gPresenterMutex);
        // The shared pointer is copied under the lock and used after it is released. So
        // setPresenter can replace the presenter while a box is up, and a box that leads to
        // another show does not block on this mutex, which is not recursive.
        presenter = gPresenter ? gPresenter : environmentAnswers();
    }
    if (presenter) return presenter->present(box, owner);
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    // Widgets may only be used on the application's own thread, so a call from a worker takes the
    // stderr path below, as does a program without a QApplication.
    if (app && QThread::currentThread() == app->thread() && !unattended()) {
        // The keys go back where they were once the box closed.
        KyFocusKeeper keep(owner);
        KyWidgetPresenter widgets;
        return widgets.present(box, owner);
    }
    // No one to ask: say it on stderr and take the answer of a box closed unanswered.
    QString said = box.caption;
    // An instruction equal to the caption is written once; the task dialog calls copy the caption
    // there when they have no instruction.
    if (!box.instruction.isEmpty() && box.instruction != box.caption)
        said += (said.isEmpty() ? QString() : QStringLiteral(": ")) + box.instruction;
    for (const QString &part : {box.text, box.footer})
        if (!part.isEmpty()) said += u'\n' + part;
    std::fprintf(stderr, "%s\n", said.toUtf8().constData());
    std::fflush(stderr);
    KyMessageAnswer a;
    a.id = unansweredResult(box);
    a.verifyChecked = box.verifyChecked;
    a.inputText = box.inputText;
    return a;
}

void setUnattended(bool on) { gUnattended = on; }

bool unattended() { return gUnattended.load(); }

bool isUnattendedPlatform(const QString &platformName)
{
    return platformName == QLatin1String("offscreen") || platformName == QLatin1String("minimal") ||
           platformName == QLatin1String("minimalegl");
}

int unansweredResult(const KyMessageDescription &box)
{
    // A Yes/No box that may be dismissed gives IDCANCEL although it has no such button. If it may
    // not, a default of IDNO gives IDNO, and a default of -1 matches neither button and gives the
    // first, IDYES.
    if (box.allowCancel) return IDCANCEL;
    for (const KyMessageDescription::Button &b : box.buttons)
        if (b.id == box.defaultButton) return b.id;
    return box.buttons.empty() ? int(IDCANCEL) : box.buttons.front().id;
}

QString elideMiddle(const QString &text, qsizetype max)
{
    if (text.size() <= max) return text;
    static const QString ellipsis(QChar(0x2026));
    if (max <= ellipsis.size()) return ellipsis;
    // The odd unit goes to the head: "abcdefghij" with max 6 has 5 units left beside the ellipsis,
    // head 3 and tail 2, giving "abc…ij".
    qsizetype head = (max - ellipsis.size() + 1) / 2, tail = max - ellipsis.size() - head;
    // Never split a surrogate pair.
    if (head > 0 && text.at(head - 1).isHighSurrogate()) --head;
    if (tail > 0 && text.at(text.size() - tail).isLowSurrogate()) --tail;
    return text.left(head) + ellipsis + text.right(tail);
}

QString elideLines(const QString &text, qsizetype maxLine)
{
    // A first pass looks for a long line, so the usual short text is returned without being split
    // and joined. Setting at to end + 1 also ends the loop on an empty text or after a trailing
    // newline.
    bool anyLong = false;
    for (qsizetype at = 0; at <= text.size() && !anyLong;) {
        qsizetype end = text.indexOf(u'\n', at);
        if (end < 0) end = text.size();
        anyLong = end - at > maxLine;
        at = end + 1;
    }
    if (!anyLong) return text;
    QStringList lines = text.split(u'\n');
    for (QString &l : lines)
        l = elideMiddle(l, maxLine);
    return lines.join(u'\n');
}

KyMessageDescription bounded(const KyMessageDescription &box)
{
    // inputText is left at full length, because it can come back unchanged as the answer and
    // shortening it would alter the user's value.
    KyMessageDescription b = box;
    b.caption = elideMiddle(b.caption, kMaxBoxCaption);
    b.instruction = elideLines(b.instruction, kMaxBoxLine);
    b.text = elideLines(b.text, kMaxBoxLine);
    b.footer = elideLines(b.footer, kMaxBoxLine);
    b.verifyText = elideMiddle(b.verifyText, kMaxBoxLine);
    b.details = elideMiddle(b.details, kMaxBoxDetails);
    for (KyMessageDescription::Button &button : b.buttons)
        button.caption = elideMiddle(button.caption, kMaxBoxLine);
    return b;
}

bool isOpenableLink(const QString &link)
{
    const QUrl url(link, QUrl::StrictMode);
    // A relative link has an empty scheme and is refused below, as are file links.
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}

QString richText(const QString &text, bool links)
{
    auto escape = [](const QString &s) {
        // Escaping comes first, so the br tags put in afterwards stay live. "\r\n" is replaced
        // before '\n', otherwise each pair would leave a stray '\r'.
        return s.toHtmlEscaped()
            .replace(QStringLiteral("\r\n"), QStringLiteral("<br>"))
            .replace(u'\n', QStringLiteral("<br>"));
    };
    if (!links) return escape(text);
    // Only an anchor whose single attribute is a double-quoted href matches; any other markup is
    // shown as text. The caption match is lazy, so two anchors in one text are not joined into
    // one.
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
