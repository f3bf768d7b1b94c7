#pragma once
// The Open From the Web dialog: the user describes an HTTP request (URL,
// agent, Accept-Language, POST data, optionally a user name and password),
// each box offering the values used before.  On OK the caller takes a new
// request record from getFileInfoExtraClass().
//
// The six lists belong to the interface settings and persist in the registry;
// user names and passwords only in lists kept by the secret store, so the
// registry database never holds them.
#include <QDialog>
#include <QString>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPushButton;
class StringArrayStore;
class TKyListEditorForm;
class fileinfoextraclass;

class TOpenFromWebForm : public QDialog {
    Q_OBJECT
public:
    // Mode word.
    static constexpr uint32_t MODE_TARGET = 0x1;
    static constexpr uint32_t MODE_OPEN = 0x2;
    static constexpr uint32_t MODE_PASSWORD_SECURITY = 0x4;
    // List versions.
    static constexpr int32_t kLanguagesVersion = 90191;
    static constexpr int32_t kPostDataVersion = 150205;
    static constexpr int32_t kAgentsVersion = 210006;
    static constexpr int32_t kAgentsUpgradeBelow = 210006;

    explicit TOpenFromWebForm(QWidget *owner);
    ~TOpenFromWebForm() override;

    uint32_t mode = 0;
    fileinfoextraclass *getFileInfoExtraClass();
    void KyUpdate();
    void registryOperation(unsigned flags);

    // The registry key of a list, under the program's Editor key.
    static std::u16string listKey(const char16_t *name);
    // Seeds the three built-in lists when empty and upgrades the agent list;
    // true when the agent list changed (it is then written at once).
    static bool seedAndUpgradeLists(StringArrayStore &agents, StringArrayStore &languages, StringArrayStore &postData);

    QGroupBox *GroupBox1;
    QComboBox *URLCombo, *AgentCombo, *UsernameCombo, *PasswordCombo, *LangCombo, *PostDataCombo;
    QLineEdit *PasswordEdit;
    QCheckBox *UseUPCheckBox, *HTTP11CheckBox;
    QLabel *URLLabel, *AgentLabel, *UsernameLabel, *PasswordLabel, *Label1, *Label2, *Label3;
    QPushButton *PostDataEditButton, *NewAgentHelpButton, *LangHelpButton, *OKBtn, *CancelBtn, *OptionsButton;
    QMenu *OptionsPopupMenu;
    QAction *OpenFromWebCloseProgressWhenDone, *OpenFromWebDefaultToHTTP11, *OpenFromWebEnableCookies,
        *OpenFromWebKeepProgressOnTop, *ProgressOptionsSep, *OpenFromWebDelFromRegistry,
        *OpenFromWebEditViewProxyOptions, *OpenFromWebHelp;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildControls();
    void FormShow();
    void OKBtnClick();
    void UseUPCheckBoxClick();
    void AgentHelpButtonClick();
    void LangHelpButtonClick();
    void PostDataEditButtonClick();
    void OptionsPopupMenuPopup();
    void DeleteFromRegistryBtnClick();
    bool remember(StringArrayStore &list, const QString &text, const char16_t *key, unsigned regFlags);
    void readLists(unsigned which);

    TKyListEditorForm *m_postDataEditor = nullptr;
    bool m_shown = false;
    bool m_placedBeforeShow = false;
};
