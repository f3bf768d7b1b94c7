// The Open From the Web dialog.
#include "documents/web/TOpenFromWebForm.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/GlobalConfigClass.h"
#include "app/commands/KySmallCommands.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/interfaceclass.h"
#include "app/settings/KyFormPlacement.h"
#include "app/startup/KyExitSequence.h"
#include "app/tips/KyTips.h"
#include "base/helpers/KyHelpers.h"
#include "base/settings/KyRegistryExW.h"
#include "base/strings/StringArrayStore.h"
#include "base/text/TextBridge.h"
#include "documents/fileinfoextraclass.h"
#include "documents/web/TKyListEditorForm.h"

namespace {

constexpr const char16_t *kNotSpecified = u"(not specified)";
constexpr const char16_t *kProductAddress = u"https://www.trinavel.example/";
constexpr const char16_t *kEditorKey = u"Software\\Trinavel\\Pelmorin v4\\Editor\\";
constexpr unsigned kSeed = StringArrayStore::ADD_REMOVE_EQUAL | StringArrayStore::ADD_CASE;
constexpr unsigned kAppend = kSeed | StringArrayStore::ADD_AT_END;
constexpr unsigned kRemember = kSeed | StringArrayStore::ADD_EMPTY_RESULT;
constexpr unsigned kReadUserLists = 0x1;
constexpr unsigned kReadAllLists = 0x2;
constexpr int kDeleteUserNamesAndPasswords = 1; // DeleteRegistryInfo kind

// The built-in agents by group; each group is added when the stored list is
// older than its version.
const char16_t *const kGroupA[] = {
    u"Mozilla/2.0 (compatible)",
    u"Mozilla/3.0 (compatible)",
    u"Mozilla/4.0 (compatible)",
    u"Mozilla/4.5 (compatible)",
    u"Mozilla/4.7 [en]",
    u"Mozilla/5.0 (compatible)",
    u"Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/535.11 (KHTML, like Gecko) Chrome/17.0.963.78 Safari/535.11",
    u"Opera/9.80 (Windows NT 6.1; U; en) Presto/2.10.229 Version/11.60",
    u"Mozilla/5.0 (Windows NT 6.3; WOW64; Trident/7.0; rv:11.0) like Gecko",
    u"Mozilla/5.0 (Linux; Android 5.0.2; VS980 4G Build/LRX22G) AppleWebKit/537.36 (KHTML, like Gecko) "
    u"Chrome/42.0.2311.109 Mobile Safari/537.36",
    u"Mozilla/5.0 (iPod touch; CPU iPhone OS 8_2 like Mac OS X) AppleWebKit/600.1.4 (KHTML, like Gecko) "
    u"Version/8.0 Mobile/12D508 Safari/600.1.4",
    u"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/42.0.2311.135 "
    u"Safari/537.36 Edge/12.10240",
};

struct AgentGroup {
    int32_t below; // added to lists older than this version
    std::vector<const char16_t *> agents;
};

const std::vector<AgentGroup> &agentGroups()
{
    static const std::vector<AgentGroup> groups = {
        {90230, {u"(not specified)"}},
        {110110,
         {u"Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; Trident/5.0)",
          u"Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.2; WOW64; Trident/6.0)"}},
        {131029,
         {u"Mozilla/5.0 (Windows NT 6.3; WOW64; rv:24.0) Gecko/20100101 Firefox/24.0",
          u"Mozilla/5.0 (Windows NT 6.3; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/30.0.1599.101 "
          u"Safari/537.36",
          u"Mozilla/5.0 (Windows NT 6.3; Trident/7.0; rv:11.0) like Gecko",
          u"Mozilla/5.0 (iPad; CPU OS 6_1_3 like Mac OS X) AppleWebKit/536.26 (KHTML, like Gecko) Version/6.0 "
          u"Mobile/10B329 Safari/8536.25"}},
        {150209,
         {u"Mozilla/5.0 (Windows NT 6.3; WOW64; Trident/7.0; rv:11.0) like Gecko",
          u"Mozilla/5.0 (Linux; Android 5.0.2; VS980 4G Build/LRX22G) AppleWebKit/537.36 (KHTML, like Gecko) "
          u"Chrome/42.0.2311.109 Mobile Safari/537.36",
          u"Mozilla/5.0 (iPod touch; CPU iPhone OS 8_2 like Mac OS X) AppleWebKit/600.1.4 (KHTML, like Gecko) "
          u"Version/8.0 Mobile/12D508 Safari/600.1.4"}},
        {169900,
         {u"Mozilla/5.0 (Linux; Android 6.0; VS986 Build/MRA58K) AppleWebKit/537.36 (KHTML, like Gecko) "
          u"Chrome/53.0.2785.124 Mobile Safari/537.36",
          u"Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/54.0.2840.59 "
          u"Safari/537.36",
          u"Mozilla/5.0 (Linux; Android 6.0.1; Nexus 7 Build/MOB30X) AppleWebKit/537.36 (KHTML, like Gecko) "
          u"Chrome/53.0.2785.124 Safari/537.36",
          u"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_11_6) AppleWebKit/602.1.50 (KHTML, like Gecko) Version/10.0 "
          u"Safari/602.1.50",
          u"Mozilla/5.0 (iPad; CPU OS 10_0_2 like Mac OS X) AppleWebKit/601.1 (KHTML, like Gecko) "
          u"CriOS/53.0.2785.109 Mobile/14A456 Safari/601.1.46",
          u"Mozilla/5.0 (iPad; CPU OS 10_0_2 like Mac OS X) AppleWebKit/602.1.50 (KHTML, like Gecko) Version/10.0 "
          u"Mobile/14A456 Safari/602.1"}},
        // A list stored at 189907 already has this group.
        {189907,
         {u"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/71.0.3578.98 "
          u"Safari/537.36",
          u"Mozilla/5.0 (iPad; CPU OS 12_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/12.0 "
          u"Mobile/15E148 Safari/604.1",
          u"Mozilla/5.0 (Linux; Android 9; Pixel 2) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/71.0.3578.83 "
          u"Mobile Safari/537.36",
          u"Mozilla/5.0 (iPhone; CPU iPhone OS 12_1_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
          u"Version/12.0 Mobile/15E148 Safari/604.1"}},
        {TOpenFromWebForm::kAgentsUpgradeBelow,
         {u"Mozilla/5.0 (Windows NT 10.0; WOW64; Trident/7.0; rv:11.0) like Gecko",
          u"Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:85.0) Gecko/20100101 Firefox/85.0",
          u"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/88.0.4324.104 "
          u"Safari/537.36",
          u"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/88.0.4324.96 "
          u"Safari/537.36 Edg/88.0.705.56",
          u"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_6) AppleWebKit/605.1.15 (KHTML, like Gecko) "
          u"Version/14.0.3 Safari/605.1.15",
          u"Mozilla/5.0 (Linux; Android 11; Pixel 3) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/88.0.4324.93 "
          u"Mobile Safari/537.36",
          u"Mozilla/5.0 (iPhone; CPU iPhone OS 14_4 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
          u"Version/14.0.3 Mobile/15E148 Safari/604.1"}},
    };
    return groups;
}

interfaceclass *settings() { return prg ? prg->iface : nullptr; }
KyRegistryExW *registry() { return prg ? prg->registry() : nullptr; }

// The six lists: the interface settings' own, or this run's when there are none.
struct Lists {
    StringArrayStore *urls, *agents, *languages, *usernames, *passwords, *postData;
};

Lists lists()
{
    if (interfaceclass *i = settings())
        return {&i->openFromWebUrls,      &i->openFromWebAgents,    &i->openFromWebAcceptLanguages,
                &i->openFromWebUsernames, &i->openFromWebPasswords, &i->openFromWebPOSTData};
    static StringArrayStore u{30}, a{30}, l{30}, n{20}, p{20}, d{30};
    return {&u, &a, &l, &n, &p, &d};
}

const char16_t *const kUrlsKey = u"OpenFromWeb";
const char16_t *const kAgentsKey = u"OpenFromWebAgents";
const char16_t *const kLanguagesKey = u"OpenFromWebAcceptLanguages";
const char16_t *const kUsernamesKey = u"OpenFromWebUsernames";
const char16_t *const kPasswordsKey = u"OpenFromWebPasswords";
const char16_t *const kPostDataKey = u"OpenFromWebPOSTData";

void fill(QComboBox *box, const StringArrayStore &list)
{
    box->clear();
    for (uint64_t i = 0; i < list.size(); ++i)
        box->addItem(list.at(i) ? toQString(*list.at(i)) : QString());
    box->setEditText(list.size() && list.at(uint64_t(0)) ? toQString(*list.at(uint64_t(0))) : QString());
}

QComboBox *combo(QWidget *parent, const char *name)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    return c;
}

void information(QWidget *owner, const char16_t *caption, const char16_t *heading, const QString &text,
                 const char16_t *footer)
{
    KyTDInfo info;
    if (footer) info.setFooterInfo(footer, 0);
    KyTaskDialogMBW(owner, StrStore(text), caption, MB_ICONINFORMATION, heading, footer ? &info : nullptr);
}

} // namespace

std::u16string TOpenFromWebForm::listKey(const char16_t *name) { return std::u16string(kEditorKey) + name; }

bool TOpenFromWebForm::seedAndUpgradeLists(StringArrayStore &agents, StringArrayStore &languages,
                                           StringArrayStore &postData)
{
    if (languages.size() == 0) {
        for (const char16_t *l :
             {u"de", u"en", u"en-ca", u"en-gb", u"en-us", u"es", u"it", u"ja", u"fr", u"pt", kNotSpecified})
            languages.addStringEx2(l, kSeed);
        languages.version = kLanguagesVersion;
    }
    if (agents.size() == 0) {
        for (const char16_t *a : kGroupA)
            agents.addStringEx2(a, kSeed);
        StrStore own;
        GlobalConfigClass::getDefaultAgent(own, 0x1 | 0x2);
        agents.addStringEx2(own, kSeed);
    }
    if (postData.size() == 0) {
        postData.addStringEx2(fileinfoextraclass::kNone, kSeed);
        postData.version = kPostDataVersion;
    }
    if (agents.version >= kAgentsUpgradeBelow) return false;
    int64_t coming = 0;
    for (const AgentGroup &g : agentGroups())
        if (agents.version < g.below) coming += int64_t(g.agents.size());
    // Room first, so that the new agents are not cut off at the end.
    if (agents.maxCount >= 0)
        while (int64_t(agents.size()) > std::max<int64_t>(agents.maxCount - coming, 0))
            agents.removePointerAtIndex(agents.size() - 1);
    for (const AgentGroup &g : agentGroups())
        if (agents.version < g.below)
            for (const char16_t *a : g.agents)
                agents.addStringEx2(a, kAppend);
    agents.version = kAgentsVersion;
    return true;
}

TOpenFromWebForm::TOpenFromWebForm(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("OpenFromWebForm"));
    if (prg) prg->KyInitializeForm(this);
    buildControls();
    // Only the width is the user's: the boxes are one line each.
    setFixedHeight(sizeHint().height());
    readLists(kReadAllLists);
    const uint32_t flags40 = settings() ? settings()->Flags40 : 0;
    const uint32_t flags4 = settings() ? settings()->Flags4 : 0;
    UseUPCheckBox->setChecked(flags40 & interfaceclass::Flags40Bits::OPEN_FROM_WEB_CREDENTIALS);
    HTTP11CheckBox->setChecked(flags4 & interfaceclass::Flags4Bits::DEFAULT_HTTP11);
    const Lists l = lists();
    if (seedAndUpgradeLists(*l.agents, *l.languages, *l.postData))
        l.agents->writeToRegistry(registry(), KyReg::Root::CurrentUser, listKey(kAgentsKey), -1, 0);
    if (interfaceclass *i = settings()) {
        KyStuff::loadFormStuff_Prepare(i->OpenFromWebFormPosition, this);
        // Placed before the first show: the window manager then puts the frame
        // where the frame was, while a move during the show would put the
        // inside there and the window would climb a title bar each time.
        m_placedBeforeShow = KyStuff::loadFormStuff(i->OpenFromWebFormPosition, this, 0);
    }
    // The caption with its triangle keeps the button's Alt+N.
    QString options = QString::fromUtf16(KyStuff::getString(1));
    if (options.startsWith(QLatin1String("Options"))) options.insert(5, QLatin1Char('&'));
    OptionsButton->setText(options);
}

TOpenFromWebForm::~TOpenFromWebForm() = default;

void TOpenFromWebForm::hideEvent(QHideEvent *event)
{
    // Kept as the dialog goes, while its frame is still known: a hidden
    // window's position no longer counts the window manager's frame.
    const bool shuttingDown = !prg || prg->vol.shutdown.load();
    if (interfaceclass *i = settings(); i && m_shown && !shuttingDown && !event->spontaneous())
        KyStuff::saveFormStuff(i->OpenFromWebFormPosition, this, 0);
    QDialog::hideEvent(event);
}

void TOpenFromWebForm::buildControls()
{
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setMinimumWidth(600);
    GroupBox1 = new QGroupBox(QStringLiteral("Enter HTTP request information"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    URLCombo = combo(GroupBox1, "URLCombo");
    URLCombo->setMaxVisibleItems(20);
    AgentCombo = combo(GroupBox1, "AgentCombo");
    UsernameCombo = combo(GroupBox1, "UsernameCombo");
    PasswordCombo = combo(GroupBox1, "PasswordCombo");
    LangCombo = combo(GroupBox1, "LangCombo");
    PostDataCombo = combo(GroupBox1, "PostDataCombo");
    PasswordEdit = new QLineEdit(GroupBox1);
    PasswordEdit->setObjectName(QStringLiteral("PasswordEdit"));
    PasswordEdit->setEchoMode(QLineEdit::Password);
    auto label = [this](const char *name, const QString &text, QWidget *buddy) {
        auto *l = new QLabel(text, GroupBox1);
        l->setObjectName(QString::fromLatin1(name));
        if (buddy) l->setBuddy(buddy);
        return l;
    };
    URLLabel = label("URLLabel", QStringLiteral("U&RL:"), URLCombo);
    AgentLabel = label("AgentLabel", QStringLiteral("&Agent:"), AgentCombo);
    UsernameLabel = label("UsernameLabel", QStringLiteral("&Username:"), UsernameCombo);
    PasswordLabel = label("PasswordLabel", QStringLiteral("&Password:"), PasswordCombo);
    Label1 = label("Label1", QStringLiteral("&Lang:"), LangCombo);
    Label2 = label("Label2", QStringLiteral("If specified, sets the 'Accept-Language' header"), nullptr);
    Label3 = label("Label3", QStringLiteral("P&OST Data:"), PostDataCombo);
    UseUPCheckBox = new QCheckBox(QStringLiteral("U&se username and password (required for some requests)"), GroupBox1);
    UseUPCheckBox->setObjectName(QStringLiteral("UseUPCheckBox"));
    HTTP11CheckBox = new QCheckBox(QStringLiteral("HTTP/1.1 request (otherwise HTTP/1.0)"), GroupBox1);
    HTTP11CheckBox->setObjectName(QStringLiteral("HTTP11CheckBox"));
    auto button = [this](QWidget *parent, const char *name, const QString &text) {
        auto *b = new QPushButton(text, parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        return b;
    };
    PostDataEditButton = button(GroupBox1, "PostDataEditButton", QStringLiteral("..."));
    PostDataEditButton->setToolTip(QStringLiteral("Edit"));
    NewAgentHelpButton = button(GroupBox1, "NewAgentHelpButton", QStringLiteral("?"));
    LangHelpButton = button(GroupBox1, "LangHelpButton", QStringLiteral("?"));
    OKBtn = button(this, "OKBtn", QStringLiteral("&OK"));
    OKBtn->setDefault(true);
    CancelBtn = button(this, "CancelBtn", QStringLiteral("&Cancel"));
    OptionsButton = button(this, "OptionsButton", QStringLiteral("Optio&ns"));

    auto *grid = new QGridLayout(GroupBox1);
    grid->addWidget(URLLabel, 0, 0);
    grid->addWidget(URLCombo, 0, 1, 1, 2);
    grid->addWidget(AgentLabel, 1, 0);
    grid->addWidget(AgentCombo, 1, 1);
    grid->addWidget(NewAgentHelpButton, 1, 2);
    grid->addWidget(Label1, 2, 0);
    grid->addWidget(LangCombo, 2, 1);
    grid->addWidget(LangHelpButton, 2, 2);
    grid->addWidget(Label2, 3, 1);
    grid->addWidget(Label3, 4, 0);
    grid->addWidget(PostDataCombo, 4, 1);
    grid->addWidget(PostDataEditButton, 4, 2);
    grid->addWidget(UseUPCheckBox, 5, 1);
    grid->addWidget(UsernameLabel, 6, 0);
    grid->addWidget(UsernameCombo, 6, 1);
    grid->addWidget(PasswordLabel, 7, 0);
    grid->addWidget(PasswordCombo, 7, 1);
    grid->addWidget(PasswordEdit, 7, 1);
    grid->addWidget(HTTP11CheckBox, 8, 1);
    auto *buttons = new QHBoxLayout();
    buttons->addWidget(OptionsButton);
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox1);
    layout->addLayout(buttons);

    OptionsPopupMenu = new QMenu(this);
    OptionsPopupMenu->setObjectName(QStringLiteral("OptionsPopupMenu"));
    auto item = [this](const char *name, const QString &text, bool checkable) {
        QAction *a = OptionsPopupMenu->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        a->setCheckable(checkable);
        return a;
    };
    OpenFromWebCloseProgressWhenDone = item("OpenFromWebCloseProgressWhenDone",
                                            QStringLiteral("Close Progress Window When Done"), true);
    OpenFromWebDefaultToHTTP11 = item("OpenFromWebDefaultToHTTP11", QStringLiteral("Default to HTTP/1.1"), true);
    OpenFromWebEnableCookies = item("OpenFromWebEnableCookies", QStringLiteral("Enable Cookies"), true);
    OpenFromWebKeepProgressOnTop = item("OpenFromWebKeepProgressOnTop", QStringLiteral("Keep Progress Window on Top"),
                                        true);
    ProgressOptionsSep = OptionsPopupMenu->addSeparator();
    OpenFromWebDelFromRegistry = item("OpenFromWebDelFromRegistry", QStringLiteral("&Delete Passwords from Registry"),
                                      false);
    OptionsPopupMenu->addSeparator();
    OpenFromWebEditViewProxyOptions = item("OpenFromWebEditViewProxyOptions",
                                           QStringLiteral("Edit/View &Proxy Options"), false);
    OptionsPopupMenu->addSeparator();
    OpenFromWebHelp = item("OpenFromWebHelp", QStringLiteral("&Help"), false);

    auto bit = [](QAction *a, uint32_t interfaceclass::*word, uint32_t mask) {
        QObject::connect(a, &QAction::triggered, a, [word, mask](bool on) {
            if (interfaceclass *i = settings()) i->*word = on ? (i->*word | mask) : (i->*word & ~mask);
        });
    };
    bit(OpenFromWebCloseProgressWhenDone, &interfaceclass::Flags4,
        interfaceclass::Flags4Bits::CLOSE_PROGRESS_WHEN_DONE);
    bit(OpenFromWebDefaultToHTTP11, &interfaceclass::Flags4, interfaceclass::Flags4Bits::DEFAULT_HTTP11);
    bit(OpenFromWebEnableCookies, &interfaceclass::Flags5, interfaceclass::Flags5Bits::COOKIES);
    bit(OpenFromWebKeepProgressOnTop, &interfaceclass::Flags4, interfaceclass::Flags4Bits::KEEP_PROGRESS_ON_TOP);
    connect(OptionsPopupMenu, &QMenu::aboutToShow, this, [this] { OptionsPopupMenuPopup(); });
    connect(OptionsButton, &QPushButton::clicked, this,
            [this] { OptionsPopupMenu->popup(OptionsButton->mapToGlobal(OptionsButton->rect().bottomLeft())); });
    connect(OpenFromWebDelFromRegistry, &QAction::triggered, this, [this] { DeleteFromRegistryBtnClick(); });
    connect(OpenFromWebEditViewProxyOptions, &QAction::triggered, this, [this] {
        constexpr unsigned kNetworkPage = 2;
        ShowValidatorOptions(this, kNetworkPage);
    });
    connect(OpenFromWebHelp, &QAction::triggered, this, [this] {
        if (KyEngine::isBound()) KyEngine::PMQDisplayHelpW(this, QVE_REQUEST_HELP_TOPIC, u"validate_a_url.htm", 0);
    });
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(UseUPCheckBox, &QCheckBox::clicked, this, [this] { UseUPCheckBoxClick(); });
    connect(HTTP11CheckBox, &QCheckBox::clicked, this, [this] { UseUPCheckBoxClick(); });
    connect(NewAgentHelpButton, &QPushButton::clicked, this, [this] { AgentHelpButtonClick(); });
    connect(LangHelpButton, &QPushButton::clicked, this, [this] { LangHelpButtonClick(); });
    connect(PostDataEditButton, &QPushButton::clicked, this, [this] { PostDataEditButtonClick(); });
}

void TOpenFromWebForm::readLists(unsigned which)
{
    KyRegistryExW *store = registry();
    if (!store) return;
    const Lists l = lists();
    auto read = [store](StringArrayStore *list, const char16_t *key, unsigned flags) {
        list->clear();
        list->readFromRegistry(store, KyReg::Root::CurrentUser, listKey(key), -1, flags);
    };
    if (which & kReadAllLists) {
        read(l.urls, kUrlsKey, 0);
        read(l.agents, kAgentsKey, 0);
        read(l.languages, kLanguagesKey, 0);
        read(l.postData, kPostDataKey, 0);
    }
    read(l.usernames, kUsernamesKey, StringArrayStore::REG_SECRET);
    read(l.passwords, kPasswordsKey, StringArrayStore::REG_SECRET);
}

void TOpenFromWebForm::registryOperation(unsigned flags)
{
    if (flags & kReadUserLists) readLists(kReadUserLists);
}

void TOpenFromWebForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TOpenFromWebForm::FormShow()
{
    m_shown = true;
    if (interfaceclass *i = settings(); i && !m_placedBeforeShow)
        KyStuff::loadFormStuff(i->OpenFromWebFormPosition, this, 0);
    m_placedBeforeShow = false;
    const bool open = mode & MODE_OPEN;
    if (mode & MODE_TARGET) {
        OpenFromWebEnableCookies->setVisible(false);
        setWindowTitle(QStringLiteral("Enter URL Target to Add"));
        OKBtn->setText(QStringLiteral("Continue"));
    } else if (open) {
        setWindowTitle(QStringLiteral("Open From the Web"));
        OKBtn->setText(QStringLiteral("OK"));
    }
    const bool security = settings() && (settings()->Flags3 & interfaceclass::Flags3Bits::DELETE_WEB_PASSWORDS_AT_EXIT);
    mode = security ? (mode | MODE_PASSWORD_SECURITY) : (mode & ~MODE_PASSWORD_SECURITY);
    PasswordEdit->setVisible(security);
    PasswordCombo->setVisible(!security);
    PasswordEdit->setMinimumWidth(PasswordCombo->width());
    PasswordLabel->setBuddy(security ? static_cast<QWidget *>(PasswordEdit) : PasswordCombo);
    const Lists l = lists();
    if (l.urls->size() == 0) l.urls->addStringEx2(kProductAddress, kSeed);
    fill(URLCombo, *l.urls);
    fill(AgentCombo, *l.agents);
    fill(PostDataCombo, *l.postData);
    fill(LangCombo, *l.languages);
    for (QAction *a : {OpenFromWebCloseProgressWhenDone, OpenFromWebKeepProgressOnTop, ProgressOptionsSep}) {
        a->setEnabled(open);
        a->setVisible(open);
    }
    KyUpdate();
    UseUPCheckBoxClick();
}

void TOpenFromWebForm::KyUpdate()
{
    const Lists l = lists();
    fill(UsernameCombo, *l.usernames);
    PasswordEdit->clear();
    PasswordCombo->clear();
    if (!(mode & MODE_PASSWORD_SECURITY)) fill(PasswordCombo, *l.passwords);
}

void TOpenFromWebForm::UseUPCheckBoxClick()
{
    const bool on = UseUPCheckBox->isChecked();
    for (QWidget *w :
         std::initializer_list<QWidget *>{UsernameCombo, PasswordCombo, PasswordEdit, UsernameLabel, PasswordLabel})
        w->setEnabled(on);
}

bool TOpenFromWebForm::remember(StringArrayStore &list, const QString &text, const char16_t *key, unsigned regFlags)
{
    const bool ok = list.addStringEx2(StrStore(text), kRemember);
    if (!ok)
        KyTaskDialogMBW(this, StrStore(u"addString() Error"), u"Quorvale: Error", MB_ICONERROR, u"Error!", nullptr);
    list.writeToRegistry(registry(), KyReg::Root::CurrentUser, listKey(key), -1, regFlags);
    return ok;
}

// The URL without the password of its user information: a password typed
// into the URL is used for the request but never kept in the history.
static QString urlForHistory(const QString &text)
{
    return QString::fromUtf16(fileinfoextraclass::urlWithoutPassword(StrStore(text)).c_str());
}

void TOpenFromWebForm::OKBtnClick()
{
    if (URLCombo->currentText().isEmpty()) {
        KyTaskDialogMBW(this, StrStore(u"Please enter a URL."), u"Quorvale: Enter URL", MB_ICONERROR, u"URL needed.",
                        nullptr);
        URLCombo->setFocus();
        return;
    }
    QString url = URLCombo->currentText().trimmed();
    if (!url.startsWith(QStringLiteral("http"), Qt::CaseInsensitive)) url.prepend(QStringLiteral("http://"));
    if (url != URLCombo->currentText()) URLCombo->setEditText(url);
    const Lists l = lists();
    auto orText = [](const QString &t, const char16_t *fallback) {
        return t.isEmpty() ? QString::fromUtf16(fallback) : t;
    };
    remember(*l.urls, urlForHistory(url), kUrlsKey, 0);
    remember(*l.agents, orText(AgentCombo->currentText(), kNotSpecified), kAgentsKey, 0);
    remember(*l.postData, orText(PostDataCombo->currentText(), fileinfoextraclass::kNone), kPostDataKey, 0);
    remember(*l.languages, orText(LangCombo->currentText(), kNotSpecified), kLanguagesKey, 0);
    if (UseUPCheckBox->isChecked()) {
        remember(*l.usernames, UsernameCombo->currentText(), kUsernamesKey, StringArrayStore::REG_SECRET);
        if (!(mode & MODE_PASSWORD_SECURITY))
            remember(*l.passwords, PasswordCombo->currentText(), kPasswordsKey, StringArrayStore::REG_SECRET);
    }
    if ((mode & MODE_TARGET) && UseUPCheckBox->isChecked()) {
        if (interfaceclass *i = settings())
            showTipOnForm(this,
                          u"SECURITY NOTICE: A password has been used.\n\nNote that usernames are stored in Vidar "
                          u"Ozidov target list files when Vidar Ozidov target lists are saved; passwords are kept in "
                          u"the desktop keyring (for this session only when no keyring is available).",
                          &i->TipFlags, interfaceclass::TipFlagsBits::PASSWORD_USED, 0);
    }
    accept();
}

fileinfoextraclass *TOpenFromWebForm::getFileInfoExtraClass()
{
    auto *r = new fileinfoextraclass();
    r->url = StrStore(URLCombo->currentText());
    const QString agent = AgentCombo->currentText();
    r->setAgent(agent.compare(QString::fromUtf16(kNotSpecified), Qt::CaseInsensitive) == 0 ? StrStore()
                                                                                           : StrStore(agent));
    r->setSendStream(PostDataCombo->currentText());
    const QString lang = LangCombo->currentText();
    if (lang.compare(QString::fromUtf16(kNotSpecified), Qt::CaseInsensitive) != 0) r->acceptLanguage = StrStore(lang);
    r->setUsername(UsernameCombo->currentText());
    if (!PasswordEdit->isHidden()) {
        r->setPassword(PasswordEdit->text());
    } else if (!PasswordCombo->isHidden()) {
        r->setPassword(PasswordCombo->currentText());
    } else {
        r->setPassword(StrStore());
        KyTaskDialogMBW(this, StrStore(u"Error 2004011400"), u"Quorvale: Error 2004011400", MB_ICONERROR, u"Error!",
                        nullptr);
    }
    if (!OpenFromWebEnableCookies->isVisible() && (mode & MODE_TARGET)) {
        // Target requests leave the cookie choice to the batch checker.
    } else if (!(settings() && (settings()->Flags5 & interfaceclass::Flags5Bits::COOKIES))) {
        r->flags |= fileinfoextraclass::FLAG_NO_ENGINE_COOKIES;
    }
    if (!HTTP11CheckBox->isChecked()) r->flags |= fileinfoextraclass::FLAG_HTTP10;
    if (UseUPCheckBox->isChecked()) r->flags |= fileinfoextraclass::FLAG_SEND_CREDENTIALS;
    return r;
}

void TOpenFromWebForm::OptionsPopupMenuPopup()
{
    const uint32_t f4 = settings() ? settings()->Flags4 : 0, f5 = settings() ? settings()->Flags5 : 0;
    OpenFromWebCloseProgressWhenDone->setChecked(f4 & interfaceclass::Flags4Bits::CLOSE_PROGRESS_WHEN_DONE);
    OpenFromWebDefaultToHTTP11->setChecked(f4 & interfaceclass::Flags4Bits::DEFAULT_HTTP11);
    OpenFromWebEnableCookies->setChecked(f5 & interfaceclass::Flags5Bits::COOKIES);
    OpenFromWebKeepProgressOnTop->setChecked(f4 & interfaceclass::Flags4Bits::KEEP_PROGRESS_ON_TOP);
}

void TOpenFromWebForm::DeleteFromRegistryBtnClick()
{
    const int answer = KyTaskDialogMBW(
        this,
        StrStore(u"Do you want to delete the username and password entries from the registry? If deleted, then the "
                 u"usernames and passwords will no longer appear as selections in the dialog box and security will "
                 u"be increased."),
        u"Quorvale: Delete Registry Entries?", MB_YESNO | MB_ICONQUESTION,
        u"Delete usernames and passwords from registry?", nullptr);
    if (answer != IDYES) return;
    const Lists l = lists();
    l.usernames->clear();
    l.passwords->clear();
    DeleteRegistryInfo(this, kDeleteUserNamesAndPasswords, DELETE_REGISTRY_REPORT);
    registryOperation(kReadUserLists);
    KyUpdate();
}

void TOpenFromWebForm::AgentHelpButtonClick()
{
    information(this, u"Quorvale: Agent Quick Help", u"About the 'Agent' header...",
                QStringLiteral(
                    "The 'Agent' sets the 'User-Agent' header that is used to tell the web server what user agent or "
                    "web browser (and possibly other information like operating system) is requesting the document. "
                    "It can be used to trick the server into thinking a certain agent and OS is being used. Some web "
                    "servers may return different pages depending on the agent. If this is the case, then specify "
                    "what agent to use depending on what is being tested.\n\nSome examples agents are below:\n\n"
                    "Internet Explorer 8: \"Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.0; WOW64; Trident/4.0; "
                    "SLCC1; .NET CLR 2.0.50727; Media Center PC 5.0; .NET CLR 3.5.30729; .NET CLR 3.0.30729)\"\n\n"
                    "Internet Explorer 7: \"Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1; .NET CLR 1.1.4322; "
                    ".NET CLR 2.0.50727; .NET CLR 3.0.04506.30; .NET CLR 3.0.04506.648)\"\n\nFirefox 1.5: "
                    "\"Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.8.0.4) Gecko/20060508 Firefox/1.5.0.4\"\n\n"
                    "Opera 9.62: \"Opera/9.62 (Windows NT 5.1; U; de) Presto/2.1.1\""),
                u"If the web server doesn't care which agent is used (this is common), then the 'Agent' value should "
                u"not matter. Use \"(not specified)\" to NOT set an agent.");
}

void TOpenFromWebForm::LangHelpButtonClick()
{
    information(this, u"Quorvale: Accept-Language Quick Help", u"About the 'Accept-Language' header...",
                QStringLiteral("The 'Accept-Language' header is used to tell the web server what language the client "
                               "prefers/accepts. Some web servers may be configured to return different pages "
                               "depending on 'Accept-Language'. If this is the case, then specify what "
                               "'Accept-Language' value to use depending on what is being tested.\n\nSome example "
                               "'Accept-Language' header values are below:\n\nde = German\nen = English\nen-gb = "
                               "English (United Kingdom)\nen-us = English (United States)\nen-us, en = English (United "
                               "States) then English\nes = Spanish"),
                u"If the web server doesn't care which language is accepted/requested (this is common), then the "
                u"'Accept-Language' value should not matter. Use \"(not specified)\" to NOT set a language.");
}

void TOpenFromWebForm::PostDataEditButtonClick()
{
    StrStore text(PostDataCombo->currentText());
    if (TKyListEditorForm::editList_PostData(this, m_postDataEditor, text)) PostDataCombo->setEditText(toQString(text));
}
