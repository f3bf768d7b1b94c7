// The target properties dialog: pages by the target's kind, the "limit to"
// question on OK, and storing each field only when it changed.
#include "batchwizard/wiz_WizardPropertiesForm.h"

#include <algorithm>

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/dialogs/KyTaskDialog.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/interfaceclass.h"
#include "app/settings/KyFormPlacement.h"
#include "base/text/TextBridge.h"
#include "batchwizard/wiz_BatchWizTargetClass.h"
#include "documents/fileinfoextraclass.h"
#include "documents/web/TKyListEditorForm.h"

// Lets the user view and edit one batch target, copying its values into widgets on show and back
// into the target on OK. The constructor builds every page once; each non-spontaneous show runs
// FormShow, which picks the pages for the current target and fills the fields from it. Edits stay
// in the widgets until OKBtnClick passes the limit check and calls SaveOptions, so Cancel has
// nothing to undo. FormShow clears targetChanged and the save code sets it at each store, so after
// closing it tells whether the target was altered. Both directions share textBuffer as scratch
// space, and both wipe it after a password has passed through.
TWizardPropertiesForm *WizardPropertiesForm = nullptr;

namespace {

using T = BatchWizTargetClass;

// The height is a lower bound, raised in the constructor when the layouts ask for more; the width
// is a minimum, so the dialog can be widened but not made taller.
constexpr int kFixedHeight = 341, kMinWidth = 600, kEditButtonWidth = 40;
// Used by HelpBtnClick when the current page matches no row of kPageHelp.
const char16_t *const kDefaultHelpTopic = u"wizard_target_properties_dialog.htm";

// Holds a pointer to a member rather than to a widget, because the table exists before any form
// does; HelpBtnClick resolves it against its own instance.
struct PageHelp {
    QWidget *TWizardPropertiesForm::*page;
    const char16_t *topic;
};
const PageHelp kPageHelp[] = {
    {&TWizardPropertiesForm::GeneralSheet, u"wizard_target_properties_general.htm"},
    {&TWizardPropertiesForm::FileSpecificSheet, u"wizard_target_properties_file_specific.htm"},
    {&TWizardPropertiesForm::FolderSpecificSheet, u"wizard_target_properties_folder_specific.htm"},
    {&TWizardPropertiesForm::URLSpecificSheet, u"wizard_target_properties_url_specific.htm"},
    {&TWizardPropertiesForm::FollowLinksSheet, u"wizard_target_properties_follow_links.htm"},
    {&TWizardPropertiesForm::LimitToAgeSheet, u"wizard_target_properties_limit_to_age.htm"},
};

// Adds a tab and gives its page a vertical layout. Tabs appear in the order of these calls, and
// the object name is an identifier separate from the visible caption.
QWidget *newPage(QTabWidget *pages, const char *name, const QString &caption)
{
    auto *page = new QWidget(pages);
    page->setObjectName(QString::fromLatin1(name));
    pages->addTab(page, caption);
    // Constructing the layout with the page as parent installs it as the page's layout, which is
    // where layoutOf later finds it.
    new QVBoxLayout(page);
    return page;
}

// The unchecked cast holds for pages made by newPage, which have a QVBoxLayout. A page with
// another layout type, or none, must not be passed here or to addCheck and addNote.
QVBoxLayout *layoutOf(QWidget *page) { return static_cast<QVBoxLayout *>(page->layout()); }

QCheckBox *addCheck(QWidget *page, const char *name, const QString &caption)
{
    auto *box = new QCheckBox(caption, page);
    box->setObjectName(QString::fromLatin1(name));
    layoutOf(page)->addWidget(box);
    return box;
}

// Notes are one line unless they must wrap: word-wrapped labels make the
// pages' layouts ask for heights by width, which is slow to show.
QLabel *addNote(QWidget *page, const QString &text, bool wrap = false)
{
    auto *label = new QLabel(text, page);
    label->setWordWrap(wrap);
    layoutOf(page)->addWidget(label);
    return label;
}

// A labelled edit in a form layout (an optional button beside it).
QLineEdit *addRow(QFormLayout *form, QWidget *page, const char *name, const QString &caption, QLabel **label,
                  QPushButton **button = nullptr, const char *buttonName = nullptr)
{
    auto *edit = new QLineEdit(page);
    edit->setObjectName(QString::fromLatin1(name));
    auto *l = new QLabel(caption, page);
    // The buddy makes the caption's & shortcut move focus to the edit. It is set by hand because
    // QFormLayout does this itself only when given the caption as a string.
    l->setBuddy(edit);
    // Callers ask for the label when it must be enabled and disabled together with its edit, and
    // pass nullptr otherwise.
    if (label) *label = l;
    if (!button) {
        form->addRow(l, edit);
        return edit;
    }
    *button = new QPushButton(QStringLiteral("..."), page);
    (*button)->setMaximumWidth(kEditButtonWidth);
    (*button)->setObjectName(QString::fromLatin1(buttonName));
    (*button)->setAutoDefault(false);
    auto *row = new QHBoxLayout;
    // The stretch of 1 gives spare width to the edit, while the button stays within
    // kEditButtonWidth.
    row->addWidget(edit, 1);
    row->addWidget(*button);
    form->addRow(l, row);
    return edit;
}

// A follow-links list as the field shows it: "(default)" for the global list.
QString listText(const StrStore *list)
{
    // A null pointer means the target has no list of its own. SaveOptions makes the reverse step,
    // turning the \"(default)\" text back into a null pointer, so both must use the same
    // kDefaultList.
    return list ? toQString(*list) : toQString(TWizardPropertiesForm::kDefaultList);
}

// The list field's hint: the tooltip before '|', the long text after it.
void setListHint(QLineEdit *edit, const char16_t *head, const StrStore &globalDefault)
{
    // With the head \"Extensions to follow (comma separated list)|Use \" and a global list of
    // \"htm,html\", the tooltip becomes \"Extensions to follow (comma separated list)\" and the
    // status tip becomes: Use \"(default)\" for \"htm,html\".
    const QString hint = toQString(head) + QStringLiteral("\"(default)\" for \"") + toQString(globalDefault) +
                         QLatin1Char('"');
    // The first bar is the one in the head, so a bar inside the global list would stay in the
    // status tip. A head passed here therefore needs its own bar.
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    edit->setToolTip(hint.left(bar));
    edit->setStatusTip(hint.mid(bar + 1));
}

} // namespace

// Builds the widgets, lays them out, sizes the window and then connects the signals, in that
// order, since each step uses what the one before created. No target is read here; that waits for
// FormShow.
TWizardPropertiesForm::TWizardPropertiesForm(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("WizardPropertiesForm"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // prg and prg->iface are tested before each use in this class, so the form can also be built
    // without them.
    if (prg) prg->KyInitializeForm(this);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    // Must come before the size hint and the connections below: the hint measures these pages, and
    // the connect calls use the check boxes and edit buttons created here.
    buildPages();

    auto button = [this](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        // Push buttons in a QDialog are auto-default unless told otherwise, and a focused one
        // would then take the Enter key. Turning it off leaves Enter with OK.
        b->setAutoDefault(false);
        return b;
    };
    OKBtn = button("OKBtn", QStringLiteral("OK"));
    OKBtn->setDefault(true);
    CancelBtn = button("CancelBtn", QStringLiteral("Cancel"));
    HelpBtn = button("HelpBtn", QStringLiteral("Help"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    buttons->addWidget(HelpBtn);
    auto *top = new QVBoxLayout(this);
    top->addWidget(PageControl, 1);
    top->addLayout(buttons);

    setMinimumWidth(kMinWidth);
    // The fixed height, unless the platform's fonts need more to show every row.
    setFixedHeight(std::max(kFixedHeight, sizeHint().height()));

    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
    connect(HelpBtn, &QPushButton::clicked, this, [this] { HelpBtnClick(); });
    // clicked is emitted for user actions and not for setChecked, so code that ticks a box must
    // call the matching update method itself, as FormShow does.
    connect(UseUPCheckBox, &QCheckBox::clicked, this, [this] { UseUPCheckBoxClick(); });
    connect(FollowLinksCheckBox, &QCheckBox::clicked, this, [this] { UpdateFollowLinksCheckBox(); });
    connect(MIMETypesEditButton, &QPushButton::clicked, this, [this] { MIMETypesEditButtonClick(); });
    connect(PostDataEditButton, &QPushButton::clicked, this, [this] { PostDataEditButtonClick(); });

    // The same placement record is prepared here, loaded in FormShow and saved in hideEvent.
    if (prg && prg->iface) KyStuff::loadFormStuff_Prepare(prg->iface->BatchWizardPropertiesFormPosition, this);
}

TWizardPropertiesForm::~TWizardPropertiesForm()
{
    // Clears the global when it points at this instance, so destroying a second form does not drop
    // the pointer to another one.
    if (WizardPropertiesForm == this) WizardPropertiesForm = nullptr;
}

// Creates all six pages whatever the target, because the form can be shown again for a target of
// another kind; FormShow then chooses which tabs are visible. Labels that are greyed out along
// with their fields are kept in members, the others are not.
void TWizardPropertiesForm::buildPages()
{
    GeneralSheet = newPage(PageControl, "GeneralSheet", QStringLiteral("General"));
    auto *general = new QFormLayout;
    layoutOf(GeneralSheet)->addLayout(general);
    TargetEdit = addRow(general, GeneralSheet, "TargetEdit", QStringLiteral("&Target:"), nullptr);
    ProcessTargetCheckBox = addCheck(GeneralSheet, "ProcessTargetCheckBox",
                                     QStringLiteral("&Process this target when the target list is processed, "
                                                    "otherwise the target is ignored."));
    NeverValidateCheckBox = addCheck(GeneralSheet, "NeverValidateCheckBox",
                                     QStringLiteral("&Never validate this target (N flag). Only tools other than the "
                                                    "validation tool will be used on this target."));
    layoutOf(GeneralSheet)->addStretch(1);

    FileSpecificSheet = newPage(PageControl, "FileSpecificSheet", QStringLiteral("File Specific"));
    addNote(FileSpecificSheet, QStringLiteral("There are no file specific options."));
    layoutOf(FileSpecificSheet)->addStretch(1);

    FolderSpecificSheet = newPage(PageControl, "FolderSpecificSheet", QStringLiteral("Folder Specific"));
    IncludeSubdirectoriesCheckBox = addCheck(FolderSpecificSheet, "IncludeSubdirectoriesCheckBox",
                                             QStringLiteral("&Include subfolders (also includes all folders within "
                                                            "the subfolders) (I flag)"));
    ExcludeUnderscoreDirsCheckBox = addCheck(FolderSpecificSheet, "ExcludeUnderscoreDirsCheckBox",
                                             QStringLiteral("&When including subfolders, exclude folders that begin "
                                                            "with an underscore (_) or are named CVS"));
    layoutOf(FolderSpecificSheet)->addStretch(1);

    URLSpecificSheet = newPage(PageControl, "URLSpecificSheet", QStringLiteral("URL Specific"));
    auto *url = new QFormLayout;
    layoutOf(URLSpecificSheet)->addLayout(url);
    AgentEdit = addRow(url, URLSpecificSheet, "AgentEdit", QStringLiteral("&Agent:"), nullptr);
    PostDataEdit = addRow(url, URLSpecificSheet, "PostDataEdit", QStringLiteral("P&OST Data:"), nullptr,
                          &PostDataEditButton, "PostDataEditButton");
    LangEdit = addRow(url, URLSpecificSheet, "LangEdit", QStringLiteral("&Lang:"), nullptr);
    // Built by hand because addCheck would append the box to the page's vertical layout, below the
    // whole form. As a form row it sits between the language and the user name.
    UseUPCheckBox = new QCheckBox(QStringLiteral("U&se username and password (required for some requests) (P flag)"),
                                  URLSpecificSheet);
    UseUPCheckBox->setObjectName(QStringLiteral("UseUPCheckBox"));
    url->addRow(UseUPCheckBox);
    UsernameEdit = addRow(url, URLSpecificSheet, "UsernameEdit", QStringLiteral("&Username:"), &UsernameLabel);
    PasswordEdit = addRow(url, URLSpecificSheet, "PasswordEdit", QStringLiteral("&Password:"), &PasswordLabel);
    layoutOf(URLSpecificSheet)->addStretch(1);

    FollowLinksSheet = newPage(PageControl, "FollowLinksSheet", QStringLiteral("Follow Links"));
    FollowLinksCheckBox = addCheck(FollowLinksSheet, "FollowLinksCheckBox",
                                   QStringLiteral("&Follow links - follow and validate links contained in this "
                                                  "target when validating (L flag)"));
    auto *follow = new QFormLayout;
    layoutOf(FollowLinksSheet)->addLayout(follow);
    LimitToEdit = addRow(follow, FollowLinksSheet, "LimitToEdit", QStringLiteral("&Limit to:"), &LimitToLabel);
    ExtensionsEdit = addRow(follow, FollowLinksSheet, "ExtensionsEdit", QStringLiteral("Follow &ext:"),
                            &ExtensionsLabel);
    Extensions_NoFollowEdit = addRow(follow, FollowLinksSheet, "Extensions_NoFollowEdit", QStringLiteral("&No follow:"),
                                     &Extensions_NoFollowLabel);
    MIMETypesEdit = addRow(follow, FollowLinksSheet, "MIMETypesEdit", QStringLiteral("&MIME:"), &MIMETypesLabel,
                           &MIMETypesEditButton, "MIMETypesEditButton");
    DepthEdit = addRow(follow, FollowLinksSheet, "DepthEdit", QStringLiteral("&Depth limit:"), &DepthLabel);
    DepthNoteLabel = new QLabel(QStringLiteral("Use -1 for no limit; 0 is the same as not following any links"),
                                FollowLinksSheet);
    // The empty caption keeps the note in the field column, directly under the depth edit.
    follow->addRow(QString(), DepthNoteLabel);
    addNote(FollowLinksSheet,
            QStringLiteral("NOTE: When validating, some links may not be followed in documents with too many errors "
                           "or warnings."),
            true);
    layoutOf(FollowLinksSheet)->addStretch(1);

    LimitToAgeSheet = newPage(PageControl, "LimitToAgeSheet", QStringLiteral("Limit to Age"));
    DaysLimitEdit = new QLineEdit(LimitToAgeSheet);
    DaysLimitEdit->setObjectName(QStringLiteral("DaysLimitEdit"));
    // The layout follows the order of the add calls, not of construction, so the label lands above
    // the edit although the edit was created first. The edit has to exist already for setBuddy.
    auto *daysLabel = addNote(LimitToAgeSheet,
                              QStringLiteral("Limit to documents modified within this number of days (0 for no "
                                             "limit)"));
    daysLabel->setBuddy(DaysLimitEdit);
    layoutOf(LimitToAgeSheet)->addWidget(DaysLimitEdit);
    addNote(LimitToAgeSheet,
            QStringLiteral("NOTE: Use .01 for 15 mins, .021 for 30m, .042 for 1h, .083 for 2h, .167 "
                           "for 4h, .333 for 8h, .5 for 12h, etc."),
            true);
    layoutOf(LimitToAgeSheet)->addStretch(1);
}

void TWizardPropertiesForm::showPage(QWidget *page, bool shown)
{
    // A hidden tab is also a disabled one: the page control's Ctrl+Tab skips
    // only disabled tabs, and would otherwise open a page not shown.
    const int index = PageControl->indexOf(page);
    PageControl->setTabVisible(index, shown);
    PageControl->setTabEnabled(index, shown);
}

void TWizardPropertiesForm::showEvent(QShowEvent *event)
{
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored. Running FormShow for them would reload the fields and discard what the user has
    // typed.
    if (!event->spontaneous()) FormShow();
    QDialog::showEvent(event);
}

void TWizardPropertiesForm::hideEvent(QHideEvent *event)
{
    // Both accept and reject hide the dialog, so the placement is saved after OK and Cancel alike.
    // Spontaneous hides, such as minimising, are skipped.
    if (!event->spontaneous() && prg && prg->iface)
        KyStuff::saveFormStuff(prg->iface->BatchWizardPropertiesFormPosition, this,
                               KyStuff::SAVE_DONT_RESTORE_POSITION);
    QDialog::hideEvent(event);
}

// Resets the tabs and the changed mark, then fills the fields from target. Without a target it
// stops after the reset, leaving the General and Follow Links tabs and whatever text the fields
// held.
void TWizardPropertiesForm::FormShow()
{
    if (prg && prg->iface) KyStuff::loadFormStuff(prg->iface->BatchWizardPropertiesFormPosition, this, 0);
    KyStuff::centerOnOwner(this);
    // Goes to the General page before others are hidden, so the page left open by the previous
    // show is not the current one when its tab disappears.
    PageControl->setCurrentWidget(GeneralSheet);
    for (QWidget *page : {FileSpecificSheet, FolderSpecificSheet, URLSpecificSheet, LimitToAgeSheet})
        showPage(page, false);
    showPage(FollowLinksSheet, true);
    targetChanged = false;
    if (!target) return;
    T &t = *target;

    // textBuffer is filled here and reused by the getStringAux calls below, so each result is
    // copied into a widget before the next call.
    t.getFullTarget(textBuffer);
    setWindowTitle(QStringLiteral("Target Properties for ") + toQString(textBuffer));
    TargetEdit->setText(toQString(textBuffer));
    ProcessTargetCheckBox->setChecked(t.TargetFlags & T::FLAG_PROCESS);
    NeverValidateCheckBox->setChecked(t.TargetFlags & T::FLAG_NEVER_VALIDATE);

    if (t.TargetFlags & T::FLAG_FOLDER) {
        showPage(FolderSpecificSheet, true);
        showPage(LimitToAgeSheet, true);
        IncludeSubdirectoriesCheckBox->setChecked(t.TargetFlags & T::FLAG_SUBFOLDERS);
        ExcludeUnderscoreDirsCheckBox->setChecked(t.TargetFlags & T::FLAG_SKIP_UNDERSCORE_CVS);
        // Fifteen significant digits let a typed value such as .167 print as 0.167 and read back
        // as the same number, so an untouched field does not count as a change in SaveOptions.
        DaysLimitEdit->setText(QString::number(t.DaysLimit, 'g', 15));
    }
    if (t.isURL()) {
        showPage(URLSpecificSheet, true);
        AgentEdit->setText(toQString(t.getStringAux(textBuffer, T::STR_AGENT)));
        LangEdit->setText(toQString(t.getStringAux(textBuffer, T::STR_LANGUAGE)));
        UsernameEdit->setText(toQString(t.getStringAux(textBuffer, T::STR_USERNAME)));
        PasswordEdit->setText(toQString(t.getStringAux(textBuffer, T::STR_PASSWORD)));
        // The password was the last string read into the buffer, so the wipe has to follow its
        // copy into PasswordEdit.
        KyAuthStore::wipe(textBuffer);
        const bool mask = prg && prg->iface &&
                          (prg->iface->Flags3 & interfaceclass::Flags3Bits::DELETE_WEB_PASSWORDS_AT_EXIT);
        PasswordEdit->setEchoMode(mask ? QLineEdit::Password : QLineEdit::Normal);
        // kNone stands in both when there is no Request and when the Request has no post data.
        // SaveOptions builds its comparison text with the same rule, so an untouched field
        // compares equal.
        PostDataEdit->setText(t.Request && t.Request->postData ? toQString(*t.Request->postData)
                                                               : toQString(fileinfoextraclass::kNone));
        UseUPCheckBox->setChecked(t.getInteger(T::INT_SENDS_CREDENTIALS) != 0);
        // setChecked does not emit clicked, so the credential fields are enabled or disabled here
        // by a direct call.
        UseUPCheckBoxClick();
    }

    FollowLinksCheckBox->setChecked(t.TargetFlags & T::FLAG_FOLLOW_LINKS);
    LimitToEdit->setText(toQString(t.getStringAux(textBuffer, T::STR_LIMIT_TO)));
    ExtensionsEdit->setText(listText(t.FLExtensions));
    Extensions_NoFollowEdit->setText(listText(t.FLExtNoFollow));
    MIMETypesEdit->setText(listText(t.FLMimeTypes));
    DepthEdit->setText(QString::number(t.getInteger(T::INT_DEPTH)));
    // Must follow the setText on LimitToEdit: with the box ticked and the field empty this call
    // fills in a default, which a later setText would overwrite.
    UpdateFollowLinksCheckBox();
    // Supplies the hint texts when there is no global batch wizard object. It is a local of the
    // function because global may refer to it until the hints are set.
    const BatchWizClass defaults;
    const BatchWizClass &global = prg && prg->batchWiz ? *prg->batchWiz : defaults;
    setListHint(ExtensionsEdit, u"Extensions to follow (comma separated list)|Use ", global.FollowLinksDefaultExt2);
    setListHint(Extensions_NoFollowEdit, u"Extensions NOT to follow (comma separated list)|Use ",
                global.FollowLinksDefaultNoFollowExt);
    setListHint(MIMETypesEdit, u"MIME types to follow (comma separated list)|Use ", global.FollowLinksDefaultMIMETypes);

    // Each showMode bit is a one-time request, cleared once honoured so that the next show opens
    // normally. Both may be set: this one selects the page, the next one ticks the box without
    // changing the page.
    if (showMode & SHOW_NEW_TARGET) {
        PageControl->setCurrentWidget(FollowLinksSheet);
        showMode &= ~SHOW_NEW_TARGET;
    }
    if (showMode & SHOW_FOLLOW_LINKS) {
        FollowLinksCheckBox->setChecked(true);
        // Enables the fields and supplies a missing limit, as a user's click would. The flag
        // itself reaches the target when SaveOptions runs.
        UpdateFollowLinksCheckBox();
        showMode &= ~SHOW_FOLLOW_LINKS;
    }
}

void TWizardPropertiesForm::UseUPCheckBoxClick()
{
    const bool on = UseUPCheckBox->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{UsernameEdit, PasswordEdit, UsernameLabel, PasswordLabel})
        w->setEnabled(on);
}

// Enables the follow-links fields with their labels, and supplies a limit when following is on and
// none is given. The text goes into the widget alone; if OK is pressed, SaveOptions compares it
// with the stored limit and stores it when different.
void TWizardPropertiesForm::UpdateFollowLinksCheckBox()
{
    const bool on = FollowLinksCheckBox->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{
             LimitToEdit, ExtensionsEdit, Extensions_NoFollowEdit, MIMETypesEdit, MIMETypesEditButton, DepthEdit,
             LimitToLabel, ExtensionsLabel, Extensions_NoFollowLabel, MIMETypesLabel, DepthLabel, DepthNoteLabel})
        w->setEnabled(on);
    if (on && LimitToEdit->text().isEmpty() && target) {
        StrStore limit;
        // The default is derived from the text now in TargetEdit, not from the stored target, so
        // an edit not yet saved is taken into account.
        target->getDefaultLimitToText(limit, StrStore(TargetEdit->text()).c_str());
        LimitToEdit->setText(toQString(limit));
    }
}

void TWizardPropertiesForm::MIMETypesEditButtonClick()
{
    // The list editor is given the edit itself, with a comma as separator; the target is not
    // involved until SaveOptions reads the field.
    TKyListEditorForm::editList(this, mimeListEditor, MIMETypesEdit, u',');
}

void TWizardPropertiesForm::PostDataEditButtonClick()
{
    // The editor works on a copy, written back when it returns true; on false the field keeps its
    // text.
    StrStore post(PostDataEdit->text());
    if (TKyListEditorForm::editList_PostData(this, postDataEditor, post)) PostDataEdit->setText(toQString(post));
}

void TWizardPropertiesForm::HelpBtnClick()
{
    const char16_t *topic = kDefaultHelpTopic;
    // Compares the page widget and not the tab index, so the order of the tabs and of the table
    // rows need not agree.
    for (const PageHelp &p : kPageHelp)
        if (this->*p.page == PageControl->currentWidget()) topic = p.topic;
    if (KyEngine::PMQDisplayHelpW) KyEngine::PMQDisplayHelpW(this, QVE_REQUEST_HELP_TOPIC, topic, 0);
}

// Returns true when OK may go on. It asks the user when a URL target does not begin with the limit
// text, and a refusal leads back to the limit field. The texts come from the widgets, but whether
// the target is a URL comes from the stored target, as nothing has been saved yet.
bool TWizardPropertiesForm::limitToIsAccepted()
{
    if (!target || !target->isURL()) return true;
    const QString limit = LimitToEdit->text();
    const QString text = TargetEdit->text();
    // An empty limit restricts nothing that could be compared, and an empty target has no
    // beginning to test, so neither raises the question.
    if (limit.isEmpty() || text.isEmpty()) return true;
    if (text.startsWith(limit, Qt::CaseInsensitive)) return true;
    // Forgives a trailing slash missing from the target: the limit \"host/docs/\" is cut to
    // \"host/docs\", which the target \"host/docs\" does begin with.
    if (limit.endsWith(QLatin1Char('/')) && text.startsWith(limit.chopped(1), Qt::CaseInsensitive)) return true;
    // A limit starting with an asterisk is not compared as a plain prefix, so it is accepted as it
    // stands.
    if (limit.startsWith(QLatin1Char('*'))) return true;
    KyTDInfo info;
    info.setFooterInfo(u"Any followed links from this target must begin with the 'limit to' text. If the 'limit to' "
                       u"text is not set correctly, then links may not be followed. See the documentation for more "
                       u"information.",
                       0);
    const int answer = KyTaskDialogMBW(
        this,
        u"The target does not begin with the 'limit to' text. This may cause links not to be "
        u"followed.\n\nDo you want to continue anyway? Select 'Yes' to ignore this issue. Select "
        u"'No' to go back and fix this.",
        u"Quorvale: Continue?", MB_YESNO | MB_ICONQUESTION, nullptr, &info);
    // Any answer other than Yes keeps the dialog open with nothing stored.
    if (answer == IDYES) return true;
    // The page is made current before its field gets the focus, since a widget on a hidden page
    // cannot take keyboard focus yet.
    PageControl->setCurrentWidget(FollowLinksSheet);
    LimitToEdit->setFocus();
    return false;
}

void TWizardPropertiesForm::OKBtnClick()
{
    // The check comes before SaveOptions, so going back to correct the limit leaves the target
    // untouched.
    if (!limitToIsAccepted()) return;
    SaveOptions();
    accept();
}

void TWizardPropertiesForm::CancelBtnClick() { reject(); }

// Sets or clears bits in word and marks the target changed if the word really differs. With word
// 5, bits 2 and on true, word becomes 7, a change, and 0 is returned for the old state; a second
// such call leaves 7, marks nothing and returns 2.
uint32_t TWizardPropertiesForm::SaveOptionsAux(bool on, uint32_t &word, uint32_t bits)
{
    const uint32_t old = word;
    word = on ? (word | bits) : (word & ~bits);
    if (word != old) targetChanged = true;
    return old & bits;
}

// Copies the widgets into the target, comparing each field with the stored value first so that
// targetChanged reflects real edits. Fields on the folder and URL pages are read only for targets
// of that kind, since FormShow does not fill them otherwise and they may hold text from an earlier
// target.
void TWizardPropertiesForm::SaveOptions()
{
    if (!target) return;
    T &t = *target;
    // A field that differs from the value (exactly, or ignoring case) is stored.
    auto differs = [](const QString &field, const StrStore &value, Qt::CaseSensitivity cs) {
        return field.compare(toQString(value), cs) != 0;
    };
    const QString text = TargetEdit->text();
    // The target text is stored before the folder and URL tests below, which therefore see the
    // target as it is after this store.
    if (differs(text, t.getFullTarget(textBuffer), Qt::CaseSensitive)) {
        t.setString(StrStore(text).c_str(), T::SET_TARGET);
        targetChanged = true;
    }
    SaveOptionsAux(ProcessTargetCheckBox->isChecked(), t.TargetFlags, T::FLAG_PROCESS);
    SaveOptionsAux(NeverValidateCheckBox->isChecked(), t.TargetFlags, T::FLAG_NEVER_VALIDATE);

    if (t.TargetFlags & T::FLAG_FOLDER) {
        SaveOptionsAux(IncludeSubdirectoriesCheckBox->isChecked(), t.TargetFlags, T::FLAG_SUBFOLDERS);
        SaveOptionsAux(ExcludeUnderscoreDirsCheckBox->isChecked(), t.TargetFlags, T::FLAG_SKIP_UNDERSCORE_CVS);
        bool ok = false;
        // FormShow writes the number with a decimal point whatever the system language, so it is
        // read back by the same C locale rules.
        double days = QLocale::c().toDouble(DaysLimitEdit->text().trimmed(), &ok);
        // Text that is not a number, including an empty field, becomes 0, meaning no limit. An
        // unreadable depth is treated differently: it keeps the old value.
        if (!ok) days = 0;
        if (days != t.DaysLimit) {
            t.DaysLimit = days;
            targetChanged = true;
        }
    }

    // Without a Request none of the URL fields are stored; the post data code below dereferences
    // it.
    if (t.isURL() && t.Request) {
        // Pairs each edit with two codes, as reading and writing the same string use separate
        // constants.
        struct Field {
            QLineEdit *edit;
            unsigned get, set;
            Qt::CaseSensitivity cs;
        };
        // Credentials compare exactly: a password changed only in letter case is a new password.
        const Field fields[] = {
            {AgentEdit, T::STR_AGENT, T::SET_AGENT, Qt::CaseInsensitive},
            {LangEdit, T::STR_LANGUAGE, T::SET_LANGUAGE, Qt::CaseInsensitive},
            {UsernameEdit, T::STR_USERNAME, T::SET_USERNAME, Qt::CaseSensitive},
            {PasswordEdit, T::STR_PASSWORD, T::SET_PASSWORD, Qt::CaseSensitive},
        };
        for (const Field &f : fields) {
            if (!differs(f.edit->text(), t.getStringAux(textBuffer, f.get), f.cs)) continue;
            StrStore value(f.edit->text());
            t.setString(value.c_str(), f.set);
            // This copy may hold the password, so it is wiped on every pass, before it goes out of
            // scope.
            KyAuthStore::wipe(value);
            targetChanged = true;
        }
        // Runs after the loop because each comparison reads a stored string, the password among
        // them, through this buffer.
        KyAuthStore::wipe(textBuffer);
        const QString post = PostDataEdit->text();
        const QString current = t.Request->postData ? toQString(*t.Request->postData)
                                                    : toQString(fileinfoextraclass::kNone);
        if (post != current) {
            t.Request->setSendStream(post);
            targetChanged = true;
        }
        const bool send = UseUPCheckBox->isChecked();
        // Compares as yes or no, so a stored value that is nonzero but not 1 is left alone while
        // the box stays ticked.
        if (send != (t.getInteger(T::INT_SENDS_CREDENTIALS) != 0)) {
            t.setInteger(nullptr, send ? 1 : 0, T::SETINT_CREDENTIALS);
            targetChanged = true;
        }
    }

    SaveOptionsAux(FollowLinksCheckBox->isChecked(), t.TargetFlags, T::FLAG_FOLLOW_LINKS);
    // Letter case is ignored here, matching the case-insensitive prefix test in limitToIsAccepted;
    // a limit changed in case alone is not stored.
    if (differs(LimitToEdit->text(), t.getStringAux(textBuffer, T::STR_LIMIT_TO), Qt::CaseInsensitive)) {
        t.setString(StrStore(LimitToEdit->text()).c_str(), T::SET_LIMIT_TO);
        targetChanged = true;
    }
    // Ties an edit to the target's list pointer and to the table that keeps the text. The tables
    // are static members of the target class, so all targets share them.
    struct List {
        QLineEdit *edit;
        const StrStore *T::*pointer;
        StringArrayStoreEx *table;
    };
    const List lists[] = {
        {ExtensionsEdit, &T::FLExtensions, &T::mflextensions},
        {Extensions_NoFollowEdit, &T::FLExtNoFollow, &T::mflextensions_nofollow},
        {MIMETypesEdit, &T::FLMimeTypes, &T::mflmimetypes},
    };
    for (const List &l : lists) {
        const QString field = l.edit->text();
        // An untouched field ends here, including one showing \"(default)\" for a null pointer, so
        // no table entry is added for it.
        if (field.compare(listText(t.*l.pointer), Qt::CaseInsensitive) == 0) continue;
        // The target holds a pointer to an entry of the shared table and does not own it, so the
        // old pointer is replaced without being deleted.
        t.*l.pointer = field == toQString(kDefaultList) ? nullptr : l.table->getOrAdd(StrStore(field));
        targetChanged = true;
    }

    bool ok = false;
    const qlonglong depth = DepthEdit->text().trimmed().toLongLong(&ok);
    // An empty field or text such as \"2.5\" is no whole number and ends the method here. The
    // depth must therefore stay the last field saved, or later steps would be skipped.
    if (!ok) return; // the depth stays as it was
    if (depth != t.getInteger(T::INT_DEPTH)) {
        t.setInteger(nullptr, depth, T::SETINT_DEPTH);
        targetChanged = true;
    }
}
