#pragma once
// The one way a message reaches the user.  A call describes the whole box
// (buttons with their result ids in order, default, icon, footer, details,
// verification box, input field) and hands the description to a presenter:
// the task dialog, the plain message box, or an answerer for tests.  With
// QUORVALE_TEST_ANSWERS set (result ids, comma-separated) the boxes are not
// shown: the ids answer in order (IDCANCEL once they run out) and each box
// writes "caption | instruction" to stderr.  When no one can answer (no
// widget application, an offscreen or minimal platform, or the program is
// ending on a signal) a box writes its texts to stderr and takes its
// unanswered result at once.  Texts are shortened line by line before any
// presenter sees them, so an outside file name or server text cannot make a
// box unbounded.
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

class QWidget;

// Results, as the MessageBox call numbers them.
enum KyMessageResult : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDABORT = 3,
    IDRETRY = 4,
    IDIGNORE = 5,
    IDYES = 6,
    IDNO = 7,
    IDTRYAGAIN = 10,
    IDCONTINUE = 11,
    IDCUSTOMBUTTON = 100, // the first custom button
};

// Type word bits, as the MessageBox call numbers them.
enum KyMessageType : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ABORTRETRYIGNORE = 0x2,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_CANCELTRYCONTINUE = 0x6,
    MB_TYPEMASK = 0xF,
    MB_ICONHAND = 0x10,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONWARNING = 0x30,
    MB_ICONASTERISK = 0x40,
    MB_ICONINFORMATION = 0x40,
    MB_ICONMASK = 0xF0,
    MB_SETFOREGROUND = 0x10000,
    MB_TOPMOST = 0x40000,
};

struct KyMessageDescription {
    enum class Form { Task, Input, Plain };
    enum class Icon { None, Error, Question, Warning, Information };
    struct Button {
        int id;
        QString caption; // with '&' mnemonics
        bool operator==(const Button &o) const { return id == o.id && caption == o.caption; }
    };

    Form form = Form::Task;
    QString caption, instruction, text;
    std::vector<Button> buttons; // in the order shown
    int defaultButton = -1;      // -1: the presenter's own choice
    bool allowCancel = true;     // Escape and the close button answer IDCANCEL
    Icon icon = Icon::None;
    QString footer;
    Icon footerIcon = Icon::None;
    QString details, moreText, lessText;
    QString verifyText; // empty: no verification box
    bool verifyChecked = false;
    bool links = false;        // <a href="..."> anchors in the texts are live
    bool marquee = false;      // a busy bar
    bool commandLinks = false; // custom buttons as command links
    bool topmost = false;
    int inputType = 6; // 6 none; 0 line, 1 memo, 2 combo edit, 3 combo list, 4 date, 7 time, 8 password
    QString inputText;
};

struct KyMessageAnswer {
    int id = IDCANCEL;
    bool verifyChecked = false;
    QString inputText;
};

class KyMessagePresenter {
public:
    virtual ~KyMessagePresenter() = default;
    virtual KyMessageAnswer present(const KyMessageDescription &box, QWidget *owner) = 0;
};

// Answers from a list of ids, in order (IDCANCEL once it runs out), and keeps
// every description it was given.
class KyScriptedAnswers : public KyMessagePresenter {
public:
    explicit KyScriptedAnswers(std::vector<int> answers = {}, bool toStderr = false);
    KyMessageAnswer present(const KyMessageDescription &box, QWidget *owner) override;
    std::vector<KyMessageDescription> seen;
    QString inputAnswer; // entered into input boxes
    bool verifyAnswer = false;

private:
    std::vector<int> m_answers;
    size_t m_next = 0;
    bool m_toStderr;
};

namespace KyMessageService {

// Shows a box through the current presenter.  Without a widget application
// (batch use, tests) and no presenter installed, or while unattended, the
// box is written to stderr and takes unansweredResult.
KyMessageAnswer show(const KyMessageDescription &box, QWidget *owner);

// No one can answer a box: set by the program for an offscreen or minimal
// platform and when a signal ends it.  Any thread.
void setUnattended(bool unattended);
bool unattended();
// True for the platform plugins that have no one in front of them.
bool isUnattendedPlatform(const QString &platformName);
// What a box closed without an answer gives: Cancel when it may be
// dismissed, else its default button, else its first button.
int unansweredResult(const KyMessageDescription &box);

// The longest line a box shows (in UTF-16 units) and its caption's length;
// details, which may be long by design, get a total bound.
constexpr qsizetype kMaxBoxLine = 400;
constexpr qsizetype kMaxBoxCaption = 200;
constexpr qsizetype kMaxBoxDetails = 65536;
// text shortened to at most max units by an ellipsis in the middle, keeping
// both ends (a long path keeps its folder start and its file name).
QString elideMiddle(const QString &text, qsizetype max);
// Every line of text longer than maxLine shortened by elideMiddle.
QString elideLines(const QString &text, qsizetype maxLine);
// The box with its texts bounded as above.
KyMessageDescription bounded(const KyMessageDescription &box);

// The accelerator letters two controls of a box share (its buttons and its
// verification box), one "'x' in A, B" each; empty when every letter leads
// to one control.  Alt+letter on a shared one would only move the focus.
QStringList acceleratorClashes(const KyMessageDescription &box);

// Installs a presenter for this process (tests); null restores the default.
// Returns the previous one.
std::shared_ptr<KyMessagePresenter> setPresenter(std::shared_ptr<KyMessagePresenter> presenter);

// The texts of a box as rich text: everything escaped, then only
// <a href="..."> anchors made live again.  Plain text when links is false.
QString richText(const QString &text, bool links);
// True for the link schemes a box may open: http, https, mailto.
bool isOpenableLink(const QString &link);

} // namespace KyMessageService
