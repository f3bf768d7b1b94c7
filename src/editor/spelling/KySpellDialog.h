#pragma once
// The Spelling dialog and the check it runs.  The dialog shows each stop in
// its sentence with the word in red; the sentence can be edited in place, and
// Change then writes what was edited (or the chosen suggestion when nothing
// was).  The check lives in KySpellDialogRun: one modal dialog for the whole
// check, one undo step per change.  The dialog's placement is kept with the
// spelling settings.  UI thread only.
#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class KySpellComponent;
class KyEditView;
class QLabel;
class QListWidget;
class QPushButton;
class QTextEdit;

class TKySpellDialog : public QDialog {
    Q_OBJECT
public:
    enum Action { Change, ChangeAll, Ignore, IgnoreAll, Add, Cancel };

    explicit TKySpellDialog(QWidget *owner);

    // Shows a stop: the sentence, the word's place in it, what it is.
    void showStop(const std::u16string &sentence, int64_t wordAt, int64_t wordLength, bool repeated,
                  const std::vector<std::u16string> &suggestions);
    std::u16string sentenceText() const;
    // The chosen suggestion; empty when none.
    std::u16string chosenSuggestion() const;
    // The word of the stop shown.
    std::u16string stopWord;
    bool stopRepeated = false;

    QLabel *NotFoundLabel = nullptr;
    QTextEdit *SentenceEdit = nullptr;
    QListWidget *SuggestionsList = nullptr;
    QPushButton *ChangeBtn = nullptr, *ChangeAllBtn = nullptr, *IgnoreBtn = nullptr, *IgnoreAllBtn = nullptr,
                *AddBtn = nullptr, *CancelBtn = nullptr;

signals:
    void actionChosen(int action);

protected:
    void reject() override; // Escape and the close button cancel the check
};

// The settings key that keeps the dialog's placement with the spelling settings.
constexpr const char16_t *kSpellSettingsKey = u"Software\\Trinavel\\Pelmorin v4\\DictionaryV10";

class KySpellDialogRun {
public:
    struct Result {
        bool canceled = false;
        int64_t wordsChecked = 0;
    };
    // Answers the dialog at each stop in tests (the dialog is filled, not
    // shown); without one the dialog waits for the user.
    static std::function<TKySpellDialog::Action(TKySpellDialog &)> answerer;
    // Told when Add could not write the user's list.
    std::function<void(const std::u16string &word)> onAddFailed;

    Result run(KySpellComponent &checker, KyEditView &view, bool selectionOnly, QWidget *owner);
};
