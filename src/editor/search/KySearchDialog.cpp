// The find and replace dialogs.
#include "editor/search/KySearchDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/edit/KyEditView.h"

namespace KySearch {

// Empty unless assigned. execDialog consults it on each pass of its loop, so a function that keeps
// accepting the same bad pattern would keep that loop running.
std::function<int(KySearchDialog &)> dialogAnswerer;

// Removing the text before putting it in front moves a repeated entry instead of duplicating it.
// The comparison is case-sensitive, so Foo and foo are separate entries. With 100 entries stored,
// a new one makes 101 and the oldest is dropped.
void addToHistory(QStringList &history, const QString &text)
{
    if (text.isEmpty()) return;
    history.removeAll(text);
    history.prepend(text);
    while (history.size() > DlgOptions::kHistoryLimit)
        history.removeLast();
}

namespace {

// The button is made without a parent; adding it to a layout already installed on a group box
// gives it to that box. The button group only makes its members exclusive and does not own them.
QRadioButton *radio(const QString &caption, QButtonGroup *group, QLayout *layout)
{
    auto *r = new QRadioButton(caption);
    group->addButton(r);
    layout->addWidget(r);
    return r;
}

QComboBox *historyCombo(const QStringList &items, const char *name)
{
    auto *c = new QComboBox;
    c->setObjectName(QLatin1String(name));
    c->setEditable(true);
    // Pressing Enter in the field must not add an item, because the lists are refilled from the
    // histories, which addToHistory alone orders and limits.
    c->setInsertPolicy(QComboBox::NoInsert);
    c->addItems(items);
    // Preselects the newest entry, so the last text is ready to use again; with no history, -1
    // leaves the field blank.
    c->setCurrentIndex(items.isEmpty() ? -1 : 0);
    c->setMinimumContentsLength(30);
    return c;
}

} // namespace

KySearchDialog::KySearchDialog(QWidget *parent, const QString &caption, bool replace, const DlgOptions &o)
    : QDialog(parent), m_replace(replace)
{
    setWindowTitle(caption);
    setObjectName(replace ? QStringLiteral("ReplaceDialog") : QStringLiteral("FindDialog"));
    auto *top = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    searchCombo = historyCombo(o.Searches, "SearchCombo");
    form->addRow(tr("&Text to find:"), searchCombo);
    // In the find dialog replaceCombo and the two replace buttons stay null, so code that uses
    // them must check for that, as args does.
    if (replace) {
        replaceCombo = historyCombo(o.Replaces, "ReplaceCombo");
        form->addRow(tr("Re&place with:"), replaceCombo);
    }
    top->addLayout(form);
    errorLabel = new QLabel;
    errorLabel->setObjectName(QStringLiteral("ErrorLabel"));
    errorLabel->setWordWrap(true);
    errorLabel->setStyleSheet(QStringLiteral("color: #b00000"));
    errorLabel->hide();
    top->addWidget(errorLabel);

    auto *grid = new QGridLayout;
    auto *opts = new QGroupBox(tr("Options"));
    auto *ol = new QVBoxLayout(opts);
    caseBox = new QCheckBox(tr("&Case sensitive"));
    regexpBox = new QCheckBox(tr("Re&gular expressions"));
    substituteBox = new QCheckBox(tr("Regular expression &substitution"));
    wordsBox = new QCheckBox(tr("&Whole words only"));
    confirmBox = new QCheckBox(tr("Co&nfirm replace"));
    for (QCheckBox *b : {caseBox, regexpBox, substituteBox, wordsBox, confirmBox})
        ol->addWidget(b);
    // These boxes are hidden, not left out, so args and the lines below can use the pointers in
    // both modes. A hidden box may still be ticked from the stored options, which is why args also
    // tests m_replace.
    if (!replace) {
        substituteBox->hide();
        confirmBox->hide();
    }
    caseBox->setChecked(o.Options & SO_CASE_SENSITIVE);
    regexpBox->setChecked(o.Options & SO_REGEXP);
    substituteBox->setChecked(o.Options & SO_REGEXP_SUBSTITUTE);
    wordsBox->setChecked(o.Options & SO_WHOLE_WORDS);
    confirmBox->setChecked(o.Options & SO_CONFIRM_REPLACE);
    grid->addWidget(opts, 0, 0, 2, 1);

    auto *dir = new QGroupBox(tr("Direction"));
    auto *dl = new QVBoxLayout(dir);
    auto *dg = new QButtonGroup(this);
    forwardRadio = radio(tr("Forwar&d"), dg, dl);
    backwardRadio = radio(tr("&Backward"), dg, dl);
    (o.Direction == DIR_BACKWARD ? backwardRadio : forwardRadio)->setChecked(true);
    grid->addWidget(dir, 0, 1);
    auto *origin = new QGroupBox(tr("Origin"));
    auto *gl = new QVBoxLayout(origin);
    auto *gg = new QButtonGroup(this);
    fromCaretRadio = radio(tr("From c&ursor"), gg, gl);
    fromStartRadio = radio(tr("&Entire scope"), gg, gl);
    (o.Start == START_TEXT ? fromStartRadio : fromCaretRadio)->setChecked(true);
    grid->addWidget(origin, 1, 1);
    auto *scope = new QGroupBox(tr("Replace all in"));
    auto *sl = new QVBoxLayout(scope);
    auto *sg = new QButtonGroup(this);
    allTextRadio = radio(tr("All te&xt"), sg, sl);
    selectionRadio = radio(tr("Se&lected text"), sg, sl);
    (o.ReplaceAllBounds == BOUNDS_SELECTION ? selectionRadio : allTextRadio)->setChecked(true);
    grid->addWidget(scope, 2, 1);
    if (!replace) scope->hide();
    top->addLayout(grid);

    auto *buttons = new QDialogButtonBox;
    findButton = buttons->addButton(replace ? tr("&Find") : tr("&OK"), QDialogButtonBox::AcceptRole);
    findButton->setDefault(true);
    if (replace) {
        replaceButton = buttons->addButton(tr("&Replace"), QDialogButtonBox::AcceptRole);
        replaceAllButton = buttons->addButton(tr("Replace &All"), QDialogButtonBox::AcceptRole);
        // Find, Replace and Replace All all close the dialog with the same Accepted result, so the
        // recorded action is the only thing that tells execDialog which one was pressed.
        connect(replaceButton, &QPushButton::clicked, this, [this] { m_action = ActReplace; });
        connect(replaceAllButton, &QPushButton::clicked, this, [this] { m_action = ActReplaceAll; });
    }
    // Needed although m_action starts as ActFind: the same dialog runs again after a bad pattern,
    // and an earlier Replace would otherwise still be recorded when Find is pressed.
    connect(findButton, &QPushButton::clicked, this, [this] { m_action = ActFind; });
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    top->addWidget(buttons);
    // Only the width is remembered; the height comes from the layout, since the replace dialog has
    // more rows. Zero means no width has been stored yet.
    if (o.findDialogWidth > 0) resize(o.findDialogWidth, sizeHint().height());
}

// Reads the widgets afresh at each call and changes nothing, so storeInto and execDialog get equal
// values as long as the fields are not touched in between.
Args KySearchDialog::args() const
{
    Args a;
    a.search = searchCombo->currentText();
    if (replaceCombo) a.replace = replaceCombo->currentText();
    unsigned o = 0;
    if (caseBox->isChecked()) o |= SO_CASE_SENSITIVE;
    if (regexpBox->isChecked()) o |= SO_REGEXP;
    if (m_replace && substituteBox->isChecked()) o |= SO_REGEXP_SUBSTITUTE;
    if (wordsBox->isChecked()) o |= SO_WHOLE_WORDS;
    if (m_replace && confirmBox->isChecked()) o |= SO_CONFIRM_REPLACE;
    a.options = o;
    a.direction = backwardRadio->isChecked() ? DIR_BACKWARD : DIR_FORWARD;
    a.start = fromStartRadio->isChecked() ? START_TEXT : START_CARET;
    return a;
}

void KySearchDialog::storeInto(DlgOptions &o) const
{
    const Args a = args();
    addToHistory(o.Searches, a.search);
    // An empty replace text is a real choice; the history keeps only non-empty ones.
    if (m_replace) addToHistory(o.Replaces, a.replace);
    // The find dialog leaves the replace-only options as they were.
    const unsigned keep = m_replace ? 0 : (SO_REGEXP_SUBSTITUTE | SO_CONFIRM_REPLACE);
    // Suppose substitution and case sensitivity are stored and the find dialog is accepted with
    // the case box cleared: keep saves the substitution bit, a.options brings no case bit, and
    // only substitution remains.
    o.Options = (o.Options & keep) | a.options;
    o.Direction = a.direction;
    o.Start = a.start;
    // Each dialog writes only what it shows: the bounds come from the replace dialog, the width
    // from the find dialog.
    if (m_replace) o.ReplaceAllBounds = selectionRadio->isChecked() ? BOUNDS_SELECTION : BOUNDS_ALL_TEXT;
    if (!m_replace) o.findDialogWidth = width();
}

// Nothing hides the label again. That suits execDialog, where each later pass either returns or
// comes back here with a new text.
void KySearchDialog::showError(const QString &text)
{
    errorLabel->setText(text);
    errorLabel->show();
}

// One dialog object serves the whole loop, so what the user typed survives a bad pattern. Every
// outcome except BadPattern leaves the function.
int execDialog(QWidget *parent, const QString &caption, bool replace, KyEditView *view, DlgOptions &options,
               ViewSearch &state, const std::function<void(const QString &)> &showMessage)
{
    KySearchDialog dialog(parent, caption, replace, options);
    for (;;) {
        const int answer = dialogAnswerer ? dialogAnswerer(dialog) : dialog.exec();
        // Canceling skips the store below, so this pass changes neither the options nor the view's
        // state; anything accepted in an earlier pass with a bad pattern stays stored.
        if (answer != QDialog::Accepted) return RESULT_CANCELED;
        // Comes before the search, so the text enters the history whether or not it is found, and
        // replaceAll below reads the bounds just chosen.
        dialog.storeInto(options);
        Args a = dialog.args();
        state.args = a;
        Report r;
        // Cleared on every pass because the record outlives the dialog; a value left from an
        // earlier Replace All would mislead the default case at the end.
        options.WasReplaceAllChosen = false;
        if (!replace || dialog.chosen() == KySearchDialog::ActFind) {
            r = findNext(view, a);
            state.state = STATE_FIND;
        } else if (dialog.chosen() == KySearchDialog::ActReplace) {
            // The first match from the origin is replaced; F3 goes on replacing.
            r = findNext(view, a);
            // Without a match nothing is replaced, and r remains the search's own report, whose
            // outcome the switch below turns into the result.
            if (r.outcome == Outcome::Found) {
                // Only the local copy changes, so that replaceNext works from the caret instead of
                // going back to the origin the user chose.
                a.start = START_CARET;
                r = replaceNext(view, a);
            }
            options.LastNumberOfReplacements = r.count;
            state.state = STATE_REPLACE;
        } else {
            r = replaceAll(view, a, options.ReplaceAllBounds);
            options.LastNumberOfReplacements = r.count;
            options.WasReplaceAllChosen = true;
            state.replacements = r.count;
            state.state = STATE_REPLACE;
        }
        // Later searches go on from the caret.
        state.args.start = START_CARET;
        // The continue in the first case belongs to the for loop, not the switch: it shows the
        // same dialog again with the error visible.
        switch (r.outcome) {
        case Outcome::BadPattern: dialog.showError(r.message); continue; // the user corrects the pattern
        case Outcome::LimitReached:
            if (showMessage) showMessage(r.message);
            return RESULT_NOT_FOUND;
        case Outcome::Found: return RESULT_FOUND;
        case Outcome::Canceled: return RESULT_CANCELED;
        // Takes the outcomes not named above. A Replace All that made 3 replacements counts as
        // found and one that made 0 as not found; after a single find or replace the flag is
        // false, so the result is not found.
        default: return options.WasReplaceAllChosen && r.count > 0 ? RESULT_FOUND : RESULT_NOT_FOUND;
        }
    }
}

} // namespace KySearch
