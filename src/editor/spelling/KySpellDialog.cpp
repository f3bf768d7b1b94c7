// The Spelling dialog and the dialog check.
#include "editor/spelling/KySpellDialog.h"

#include <QEventLoop>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

#include "app/edit/KyEditView.h"
#include "app/settings/KyFormPlacement.h"
#include "base/settings/KyRegistryExW.h"
#include "base/text/StrStoreEx.h"
#include "base/text/TextBridge.h"
#include "editor/spelling/KySpellRun.h"
#include "platform/KySpellComponent.h"

namespace {

// Runs an interactive spell check as a loop over stops. KySpellDialogRun::run takes each stop from
// a KySpellRun, fills one TKySpellDialog with it, waits for an action and writes any correction
// back through the same KySpellRun. The dialog does not touch the document: its buttons, a double
// click on a suggestion and reject end in actionChosen, after which run reads the sentence and the
// suggestion. Those reads depend on showStop having been called for the current stop.
constexpr const char16_t *kPlacementValue = u"SpellDialogPosition";

void loadPlacement(QWidget *form)
{
    KyRegistryExW store(0);
    std::u16string text;
    // A missing key, a missing value and an empty value lead to the same fallback, so a first run
    // needs no stored placement.
    if (store.OpenKeyReadOnly(kSpellSettingsKey) && store.ReadString(kPlacementValue, text) && !text.empty()) {
        const StrStoreEx stored(text.c_str());
        KyStuff::loadFormStuff(stored, form, 0);
    } else {
        KyStuff::centerOnOwner(form);
    }
    store.done();
}

void savePlacement(QWidget *form)
{
    StrStoreEx stored;
    // Leaving before the key is opened keeps the previously stored placement when the form's state
    // cannot be gathered.
    if (!KyStuff::saveFormStuff(stored, form, 0)) return;
    KyRegistryExW store(0);
    if (store.OpenKey(kSpellSettingsKey, true)) store.WriteString(kPlacementValue, stored);
    store.done();
}

// What the user wrote over the sentence: the changed range of the original
// (always covering the word) and its new text.
struct Edit {
    int64_t from = 0, to = 0;
    std::u16string text;
};

Edit sentenceEdit(const std::u16string &was, const std::u16string &now, int64_t wordAt, int64_t wordEnd)
{
    size_t head = 0;
    while (head < was.size() && head < now.size() && was[head] == now[head])
        ++head;
    // Without this cut, a change in the middle or behind the word would give a range that starts
    // after the word's first letter.
    head = std::min<size_t>(head, size_t(wordAt));
    size_t tail = 0;
    // The first limit keeps the range's end at or behind the word's end. The second stops the
    // common end from overlapping the common start in the new text, where the unsigned length
    // below would wrap around.
    const size_t tailLimit = std::min(was.size() - size_t(wordEnd), now.size() - head);
    while (tail < tailLimit && was[was.size() - 1 - tail] == now[now.size() - 1 - tail])
        ++tail;
    return {int64_t(head), int64_t(was.size() - tail), now.substr(head, now.size() - tail - head)};
}

} // namespace

std::function<TKySpellDialog::Action(TKySpellDialog &)> KySpellDialogRun::answerer;

TKySpellDialog::TKySpellDialog(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("SpellingDialog"));
    setWindowTitle(QStringLiteral("Spelling"));
    NotFoundLabel = new QLabel(this);
    NotFoundLabel->setObjectName(QStringLiteral("NotFoundLabel"));
    SentenceEdit = new QTextEdit(this);
    SentenceEdit->setObjectName(QStringLiteral("SentenceEdit"));
    SentenceEdit->setAcceptRichText(false);
    // Tab moves on to the next control; as a typed character it would count as an edit of the
    // sentence.
    SentenceEdit->setTabChangesFocus(true);
    auto *suggestionsLabel = new QLabel(QStringLiteral("&Suggestions:"), this);
    SuggestionsList = new QListWidget(this);
    SuggestionsList->setObjectName(QStringLiteral("SuggestionsList"));
    suggestionsLabel->setBuddy(SuggestionsList);

    // The action is captured by value because the connection outlives this call; the button
    // pointer is taken by reference so that the member itself is set.
    auto button = [this](QPushButton *&b, const char *name, const char *caption, Action action) {
        b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QLatin1String(name));
        // An auto-default button would take over Enter when focused. With this off, ChangeBtn
        // stays the default whichever button has the focus.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, action] { emit actionChosen(action); });
    };
    button(IgnoreBtn, "IgnoreBtn", "&Ignore", Ignore);
    button(IgnoreAllBtn, "IgnoreAllBtn", "I&gnore All", IgnoreAll);
    button(AddBtn, "AddBtn", "&Add", Add);
    button(ChangeBtn, "ChangeBtn", "&Change", Change);
    button(ChangeAllBtn, "ChangeAllBtn", "Change A&ll", ChangeAll);
    button(CancelBtn, "CancelBtn", "Cancel", Cancel);
    ChangeBtn->setDefault(true);
    connect(SuggestionsList, &QListWidget::itemDoubleClicked, this, [this] { emit actionChosen(Change); });

    auto *grid = new QGridLayout(this);
    grid->addWidget(NotFoundLabel, 0, 0);
    grid->addWidget(SentenceEdit, 1, 0, 3, 1);
    grid->addWidget(IgnoreBtn, 1, 1);
    grid->addWidget(IgnoreAllBtn, 2, 1);
    grid->addWidget(AddBtn, 3, 1);
    grid->addWidget(suggestionsLabel, 4, 0);
    grid->addWidget(SuggestionsList, 5, 0, 3, 1);
    grid->addWidget(ChangeBtn, 5, 1);
    grid->addWidget(ChangeAllBtn, 6, 1);
    grid->addWidget(CancelBtn, 7, 1, Qt::AlignBottom);
}

void TKySpellDialog::showStop(const std::u16string &sentence, int64_t wordAt, int64_t wordLength, bool repeated,
                              const std::vector<std::u16string> &suggestions)
{
    stopRepeated = repeated;
    stopWord = sentence.substr(size_t(wordAt), size_t(wordLength));
    NotFoundLabel->setText(repeated ? QStringLiteral("Repeated word:") : QStringLiteral("Not in dictionary:"));
    SentenceEdit->setPlainText(toQString(sentence));
    // QTextCursor positions count UTF-16 units, as wordAt and wordLength do, so they need no
    // conversion. The cursor must come after setPlainText, which replaces the content it points
    // into.
    QTextCursor c(SentenceEdit->document());
    c.setPosition(int(wordAt));
    c.setPosition(int(wordAt + wordLength), QTextCursor::KeepAnchor);
    QTextCharFormat red;
    red.setForeground(Qt::red);
    c.mergeCharFormat(red);
    c.clearSelection();
    SentenceEdit->setTextCursor(c);
    SuggestionsList->clear();
    for (const std::u16string &s : suggestions)
        SuggestionsList->addItem(toQString(s));
    // Preselecting the first suggestion lets Change work at once. With an empty list there is no
    // current item and chosenSuggestion returns an empty text.
    if (SuggestionsList->count()) SuggestionsList->setCurrentRow(0);
    // A repeated word is deleted by Change; AddBtn has nothing to add then.
    AddBtn->setEnabled(!repeated);
    ChangeAllBtn->setEnabled(!repeated);
}

std::u16string TKySpellDialog::sentenceText() const { return SentenceEdit->toPlainText().toStdU16String(); }

std::u16string TKySpellDialog::chosenSuggestion() const
{
    const QListWidgetItem *item = SuggestionsList->currentItem();
    return item ? item->text().toStdU16String() : std::u16string();
}

// The base class's reject is not called, so the dialog stays open here; run hides it once its loop
// has ended.
void TKySpellDialog::reject() { emit actionChosen(Cancel); }

KySpellDialogRun::Result KySpellDialogRun::run(KySpellComponent &checker, KyEditView &view, bool selectionOnly,
                                               QWidget *owner)
{
    Result result;
    KySpellRun words(checker, view, selectionOnly);
    TKySpellDialog dialog(owner);
    int chosen = TKySpellDialog::Cancel;
    QEventLoop wait;
    // The event loop is also the connection's context. It is destroyed before chosen and dialog,
    // which removes the connection before the captured locals go.
    QObject::connect(&dialog, &TKySpellDialog::actionChosen, &wait, [&](int action) {
        chosen = action;
        wait.quit();
    });
    KySpellHit hit;
    bool shown = false;
    while (words.next(hit)) {
        int64_t from = 0, wordAt = 0;
        const std::u16string sentence = words.sentence(hit, from, wordAt);
        const int64_t wordLength = int64_t(hit.word.size());
        // A repeated hit starts at the blank, not at the word. For "the the" the hit is 3 to 7 and
        // wordAt is 3, so the second word sits at 3 + 4 - 3 = 4.
        const int64_t wordInSentence = hit.repeated ? wordAt + (hit.end - hit.start) - wordLength : wordAt;
        dialog.showStop(sentence, wordInSentence, wordLength, hit.repeated,
                        hit.repeated ? std::vector<std::u16string>() : checker.suggestions(hit.word));
        // The document shows the stop too.
        view.SendScintilla(QsciScintillaBase::SCI_SETSEL, (unsigned long)view.positionFromOffset(hit.start),
                           long(view.positionFromOffset(hit.end)));
        if (answerer) {
            chosen = answerer(dialog);
        } else {
            // Showing at the first stop means that a check without stops opens no window, and that
            // the placement is loaded once, leaving the dialog where the user moves it.
            if (!shown) {
                loadPlacement(&dialog);
                // Modality has to be set before show, since changing it on a visible window has no
                // effect until it is shown again.
                dialog.setWindowModality(Qt::ApplicationModal);
                dialog.show();
                shown = true;
            }
            // If the loop ends without an action, the check is cancelled; otherwise the previous
            // stop's choice would be applied again.
            chosen = TKySpellDialog::Cancel;
            wait.exec();
        }
        const std::u16string now = dialog.sentenceText();
        const bool edited = now != sentence;
        switch (chosen) {
        case TKySpellDialog::Change:
        case TKySpellDialog::ChangeAll: {
            if (edited) {
                const Edit e = sentenceEdit(sentence, now, wordInSentence, wordInSentence + wordLength);
                const bool justTheWord = e.from == wordInSentence && e.to == wordInSentence + wordLength;
                if (chosen == TKySpellDialog::ChangeAll && justTheWord && !hit.repeated)
                    words.changeAll(hit, e.text);
                else
                    words.replace(from + e.from, from + e.to, e.text);
            } else if (hit.repeated) {
                // The range takes the blank along with the second word, so "the the cat" becomes
                // "the cat" with one space.
                words.replace(hit.start, hit.end, std::u16string());
            } else if (const std::u16string s = dialog.chosenSuggestion(); !s.empty()) {
                // With no suggestion chosen this is not reached: the word stays as it is and the
                // check goes on.
                if (chosen == TKySpellDialog::ChangeAll)
                    words.changeAll(hit, s);
                else
                    words.replace(hit.start, hit.end, s);
            }
            break;
        }
        // Ignore All, Add and Ignore drop whatever was typed over the sentence.
        case TKySpellDialog::IgnoreAll: checker.ignoreAlways(hit.word); break;
        case TKySpellDialog::Add:
            // A failed add is reported when a handler is set, and does not end the check.
            if (!checker.addWord(hit.word) && onAddFailed) onAddFailed(hit.word);
            break;
        case TKySpellDialog::Ignore: break;
        default: result.canceled = true; break;
        }
        // A break inside the switch leaves just the switch, hence the flag. Changes made at
        // earlier stops stay in the document.
        if (result.canceled) break;
    }
    // Runs driven by answerer never set shown, so they leave the stored placement alone.
    if (shown) {
        savePlacement(&dialog);
        dialog.hide();
    }
    result.wordsChecked = words.wordsChecked();
    return result;
}
