#pragma once
// The find and replace dialogs and the state they share: the options record
// every dialog is given (histories, options, direction, origin, replace-all
// bounds) and each view's last search arguments and state.  Running a dialog
// also runs its first search, so a bad pattern is shown in the dialog itself
// (never as "not found") and the user can correct it.
#include <QDialog>
#include <QStringList>

#include <functional>

#include "editor/search/KySearchOps.h"

class KyEditView;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace KySearch {

// The options record given to every find and replace dialog.
struct DlgOptions {
    QStringList Searches; // newest first
    QStringList Replaces;
    int ReplaceAllBounds = BOUNDS_ALL_TEXT;
    unsigned Position = 0;
    unsigned Options = 0;
    int Direction = DIR_FORWARD;
    int Start = START_CARET;
    int64_t LastNumberOfReplacements = 0;
    bool WasReplaceAllChosen = false;
    int findDialogWidth = 0;
    static constexpr int kHistoryLimit = 100;
};

// A view's search state.
constexpr int STATE_NONE = 0, STATE_FIND = 1, STATE_REPLACE = 2;
struct ViewSearch {
    Args args;
    int state = STATE_NONE;
    int64_t replacements = 0;
};

// Dialog results, as the commands read them.
constexpr int RESULT_FOUND = 0, RESULT_NOT_FOUND = 1, RESULT_CANCELED = 2;

class KySearchDialog : public QDialog {
    Q_OBJECT
public:
    KySearchDialog(QWidget *parent, const QString &caption, bool replace, const DlgOptions &options);

    // The dialog's choices written back into the record (histories too).
    void storeInto(DlgOptions &options) const;
    Args args() const;
    // What the user pressed: find, replace, replace all.
    enum Action { ActFind, ActReplace, ActReplaceAll };
    Action chosen() const { return m_action; }
    // Shows a pattern error in the dialog.
    void showError(const QString &text);

    QComboBox *searchCombo = nullptr;
    QComboBox *replaceCombo = nullptr;
    QCheckBox *caseBox = nullptr, *regexpBox = nullptr, *substituteBox = nullptr, *wordsBox = nullptr,
              *confirmBox = nullptr;
    QRadioButton *forwardRadio = nullptr, *backwardRadio = nullptr, *fromCaretRadio = nullptr,
                 *fromStartRadio = nullptr, *allTextRadio = nullptr, *selectionRadio = nullptr;
    QPushButton *findButton = nullptr, *replaceButton = nullptr, *replaceAllButton = nullptr;
    QLabel *errorLabel = nullptr;

private:
    bool m_replace;
    Action m_action = ActFind;
};

// Runs the dialog and its first search on the view: RESULT_FOUND,
// RESULT_NOT_FOUND or RESULT_CANCELED.  The view's arguments and state and
// the options record are updated; replacements go to LastNumberOfReplacements.
// A limit reached shows its message (through showMessage) and counts as not found.
int execDialog(QWidget *parent, const QString &caption, bool replace, KyEditView *view, DlgOptions &options,
               ViewSearch &state, const std::function<void(const QString &)> &showMessage);

// Tests answer the dialog here: the function gets the shown dialog and
// returns QDialog::Accepted (after setting its fields and chosen action
// through the buttons) or Rejected.  Unset: the dialog runs modally.
extern std::function<int(KySearchDialog &)> dialogAnswerer;

// Adds text to the front of a history (once, at most kHistoryLimit entries).
void addToHistory(QStringList &history, const QString &text);

} // namespace KySearch
