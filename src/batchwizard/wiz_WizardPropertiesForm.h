#pragma once
// TWizardPropertiesForm, the "Target Properties" dialog: shows one target of
// the batch window's list and, on OK, stores what the user changed into it.
// Only the pages that fit the target's kind are shown (folder, URL).  The
// caller sets `target` (and `showMode`) before showing and reads
// `targetChanged` after the dialog closes; the dialog never owns the target.
//
// User name and password are compared exactly when stored: a password whose
// only change is its letter case is a different password.  Passwords reach
// the target's request descriptor, whose storage files them in the secret
// store, never in a list file.
#include <QDialog>

#include <cstdint>

#include "base/strings/StrStore.h"

class BatchWizTargetClass;
class TKyListEditorForm;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;

class TWizardPropertiesForm : public QDialog {
    Q_OBJECT
public:
    // --- showMode ---------------------------------------------------------------------
    static constexpr uint32_t SHOW_NEW_TARGET = 0x1;   // open on "Follow Links"
    static constexpr uint32_t SHOW_FOLLOW_LINKS = 0x2; // switch following links on
    static constexpr const char16_t *kDefaultList = u"(default)";

    explicit TWizardPropertiesForm(QWidget *owner);
    ~TWizardPropertiesForm() override;

    // OK: checks the "limit to" text of a URL target (a question may keep the
    // dialog open), stores and closes.
    void OKBtnClick();
    void CancelBtnClick();
    // Stores every field into the target; sets targetChanged when anything changed.
    void SaveOptions();
    // Sets or clears bits in word; targetChanged when the word changed.  The old bits.
    uint32_t SaveOptionsAux(bool on, uint32_t &word, uint32_t bits);
    // Called by the exit sequence; nothing to do.
    void exiting() {}

    BatchWizTargetClass *target = nullptr;
    bool targetChanged = false;
    uint32_t showMode = 0;

    // --- the form's controls (their names are their objectNames) --------------------
    QTabWidget *PageControl;
    QWidget *GeneralSheet, *FileSpecificSheet, *FolderSpecificSheet, *URLSpecificSheet, *FollowLinksSheet,
        *LimitToAgeSheet;
    QPushButton *OKBtn, *CancelBtn, *HelpBtn;
    // General
    QLineEdit *TargetEdit;
    QCheckBox *ProcessTargetCheckBox, *NeverValidateCheckBox;
    // Folder Specific
    QCheckBox *IncludeSubdirectoriesCheckBox, *ExcludeUnderscoreDirsCheckBox;
    // URL Specific
    QLineEdit *AgentEdit, *PostDataEdit, *LangEdit, *UsernameEdit, *PasswordEdit;
    QLabel *UsernameLabel, *PasswordLabel;
    QPushButton *PostDataEditButton;
    QCheckBox *UseUPCheckBox;
    // Follow Links
    QCheckBox *FollowLinksCheckBox;
    QLineEdit *LimitToEdit, *ExtensionsEdit, *Extensions_NoFollowEdit, *MIMETypesEdit, *DepthEdit;
    QLabel *LimitToLabel, *ExtensionsLabel, *Extensions_NoFollowLabel, *MIMETypesLabel, *DepthLabel, *DepthNoteLabel;
    QPushButton *MIMETypesEditButton;
    // Limit to Age
    QLineEdit *DaysLimitEdit;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildPages();
    void FormShow();
    void showPage(QWidget *page, bool shown);
    void UseUPCheckBoxClick();
    void UpdateFollowLinksCheckBox();
    void MIMETypesEditButtonClick();
    void PostDataEditButtonClick();
    void HelpBtnClick();
    bool limitToIsAccepted();

    StrStore textBuffer;
    TKyListEditorForm *mimeListEditor = nullptr;
    TKyListEditorForm *postDataEditor = nullptr;
};

// The batch window's one properties dialog, made on first use (null before).
extern TWizardPropertiesForm *WizardPropertiesForm;
