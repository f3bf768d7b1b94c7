/*
 * Builds the context menu of the result views once, then brings its items up to date as the menu
 * and its two option submenus open. The opening handlers take the active message, store its id or
 * pointer as item data and set the ticks from the engine. The click handlers read that data back
 * and write the engine's configuration, so they act on the message seen at the last opening.
 * Option toggles flip bits in the shared interface words instead. Exports pass the window's
 * current document to the message exporter. Work outside the menu goes through hooks, which are
 * tested before they are called.
 */
#include "results/KyResultsPopup.h"
#include "documents/KyDocuments.h"

#include <QMenu>
#include <QTabWidget>
#include <QTreeView>

#include "app/dialogs/KyMessageService.h"
#include "app/edit/KyEdit.h"
#include "app/engine/KyEngineBinding.h"
#include "app/fileinfoclass.h"
#include "base/text/TextBridge.h"
#include "documents/fileinfoclass_internal.h"
#include "documents/msginfoclass.h"
#include "results/KyMessageExport.h"
#include "results/KyResultsWindow.h"

namespace {

// Given to the updateView hook when Use Larger Font is switched; the other refresh values stand
// directly in the toggle table.
constexpr unsigned UPDATE_RESULTS_FONTS = 0x200000;
// Engine message-type override codes, in the order of the items.
constexpr int kTypeCodes[] = {1, 2, 4, 3, 5};
// Codes, names and captions are parallel arrays read with one index, so an entry has to be added
// or moved in all three, and the loop limits of 5 changed with them. Index 2 is the Message item
// with code 4, and index 3 the Comment item with code 3.
constexpr const char *kTypeItems[] = {"ResultsPopupChangeToError", "ResultsPopupChangeToWarning",
                                      "ResultsPopupChangeToMessage", "ResultsPopupChangeToComment",
                                      "ResultsPopupChangeToDefault"};
constexpr const char *kTypeCaptions[] = {"&Error", "&Warning", "&Message", "&Comment", "&Default"};
// New-tab file types of the exports.
constexpr int FILETYPE_XML_EXPORT = 22;
constexpr const char *kNoIdHint = "This message does not have a message ID so some options are not available.";

// Null while there is no program object, so callers test the result before they touch a flags
// word.
interfaceclass *iface() { return ::prg ? ::prg->iface : nullptr; }

QString plain(const QString &caption) { return QString(caption).remove(u'&'); }

bool isFlagItem(const QAction *a)
{
    // Flag items have no object name, so their captions identify them. The permanent Flag Options
    // item begins with none of these phrases and survives. If the captions made in
    // messageOptionsAboutToShow change, this test has to change too, or old flag items would pile
    // up at each opening.
    const QString c = plain(a->text());
    return c.contains(u" Flag ") &&
           (c.startsWith(u"Disable Flag ") || c.startsWith(u"Enable Flag ") || c.startsWith(u"What Does Flag "));
}

// Separators at the top of a menu go until another item comes first.
void removeLeadingSeparators(QMenu *menu)
{
    // Deleting an action also takes it out of its menu, so the list is read anew on each pass. The
    // loop ends at the first real item, hidden or not, or when the menu is empty.
    while (!menu->actions().isEmpty() && menu->actions().first()->isSeparator())
        delete menu->actions().first();
}

} // namespace

KyResultsPopup::KyResultsPopup(KyResultsWindow *window, QWidget *parent, Hooks hooks)
    : QObject(parent), m_window(window), m_hooks(std::move(hooks))
{
    build();
    // The menu opens over every message list and tree.
    for (const char *name :
         {"ResultsListView", "ResultsErrorsListView", "ResultsWarningsListView", "ResultsLineListView",
          "ResultsTreeViewNew", "AccessibilityTreeView", "StyleMessagesTreeView"}) {
        // A name for which the window has no view is skipped, and so are all of them when there is
        // no window.
        QTreeView *v = window ? window->view(name) : nullptr;
        if (!v) continue;
        v->setContextMenuPolicy(Qt::CustomContextMenu);
        // A scroll area reports this position relative to its viewport, not to its outer frame, so
        // the viewport has to do the mapping to the screen.
        connect(v, &QWidget::customContextMenuRequested, this,
                [this, v](const QPoint &at) { m_menu->popup(v->viewport()->mapToGlobal(at)); });
    }
}

// Gives -1 without a program object. Handlers call this at the click, so they use the handle that
// is current then and not one kept from build.
int64_t KyResultsPopup::config() const { return ::prg ? ::prg->vol.configHandle : -1; }

QAction *KyResultsPopup::item(const char *objectName) const
{
    // Items belong to the menu they are in, and submenus to the menu: one search finds them all.
    return m_menu->findChild<QAction *>(QString::fromLatin1(objectName));
}

// The object name is the key for item(), which searches the whole menu tree, so it has to be
// unique across all submenus.
QAction *KyResultsPopup::add(QMenu *menu, const char *name, const char *caption)
{
    QAction *a = menu->addAction(QString::fromUtf8(caption));
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

QMenu *KyResultsPopup::addMenu(QMenu *menu, const char *name, const char *caption)
{
    QMenu *sub = menu->addMenu(QString::fromUtf8(caption));
    // The name goes on the submenu's action and not on the submenu, because item() finds actions
    // only. Enabling or hiding that action does the same to the entry in the parent menu.
    sub->menuAction()->setObjectName(QString::fromLatin1(name));
    return sub;
}

// Runs once, from the constructor. The order of the calls is the order on screen, and the handlers
// connected here depend on item data that the opening handlers fill in later.
void KyResultsPopup::build()
{
    m_menu = new QMenu(qobject_cast<QWidget *>(parent()));
    m_menu->setObjectName(QStringLiteral("ResultsPopupMenu"));
    connect(m_menu, &QMenu::aboutToShow, this, &KyResultsPopup::aboutToShow);

    m_messageOptions = addMenu(m_menu, "ResultsPopupMessageOptions", "&Message Options");
    connect(m_messageOptions, &QMenu::aboutToShow, this, &KyResultsPopup::messageOptionsAboutToShow);
    QMenu *types = addMenu(m_messageOptions, "ResultsPopupChangeMessageTypeToSubmenu", "Change &Message Type to");
    for (int i = 0; i < 5; ++i) {
        QAction *a = add(types, kTypeItems[i], kTypeCaptions[i]);
        a->setCheckable(true);
        // The message id comes from messageOptionsAboutToShow, which stores it as the item's data.
        // Missing data converts to 0, and then the click changes nothing. The tick left by the
        // click is provisional: the next opening for a message with an id sets all five from the
        // engine.
        connect(a, &QAction::triggered, this, [a, code = kTypeCodes[i], this] {
            const int id = a->data().toInt();
            if (id > 0 && KyEngine::isBound())
                KyEngine::PMQSetInteger2(config(), QVE_CFG_MESSAGE_TYPE_OVERRIDE, id, code);
        });
    }
    QAction *byId = add(m_messageOptions, "ResultsPopupDisableMessageUsingID", "&Disable using Message ID");
    QAction *byText = add(m_messageOptions, "ResultsPopupDisableMessageUsingExactMatch",
                          "Disable using E&xact Text Match");
    for (QAction *a : {byId, byText}) {
        a->setCheckable(true);
        // Ticked means disabled: the engine is told 0 for a tick, 1 for none.
        connect(a, &QAction::triggered, this, [a, byId, this](bool ticked) {
            // Borrowed pointer to the message that was active when the submenu last opened; null
            // until the item has been given one.
            auto *m = static_cast<msginfoclass *>(a->data().value<void *>());
            if (!m || !KyEngine::isBound()) return;
            // The text key is chosen as in messageOptionsAboutToShow, extra text before plain
            // text. If the two choices differed, the tick would be read from another engine entry
            // than the one written here.
            if (a == byId)
                KyEngine::PMQSetInteger2(config(), QVE_CFG_MESSAGE_ENABLED, m->messageId, ticked ? 0 : 1);
            else
                KyEngine::PMQSetInteger4W(config(), QVE_CFG_MESSAGE_TEXT_ENABLED,
                                          (m->extraText ? *m->extraText : m->text).c_str(), ticked ? 0 : 1);
        });
    }
    m_messageOptions->addSeparator();
    connect(add(m_messageOptions, "ResultsPopupFlagOptions", "&Flag Options"), &QAction::triggered, this, [this] {
        // The page is read at the click. With the style sheet page in front the dialog opens on
        // 512; with another page, or none, on 256.
        const QWidget *page = m_window->pages() ? m_window->pages()->currentWidget() : nullptr;
        if (m_hooks.showValidatorOptions)
            m_hooks.showValidatorOptions(page && page->objectName() == u"StylesSheet" ? 512 : 256);
    });
    connect(add(m_messageOptions, "ResultsPopupMessageIDOptions", "Message ID &Options"), &QAction::triggered, this,
            [this] {
                if (m_hooks.showValidatorOptions) m_hooks.showValidatorOptions(64);
            });
    connect(add(m_messageOptions, "ResultsPopupQuickHelp", "&Quick Help"), &QAction::triggered, this, [] {
        if (KyEngine::isBound()) KyEngine::PMQDisplayMessage(nullptr, QVE_REQUEST_QUICK_HELP, 0);
    });
    m_menu->addSeparator()->setObjectName(QStringLiteral("ResultsPopupMessageOptionsSeparator"));

    m_otherOptions = addMenu(m_menu, "ResultsPopupOptions", "&Other Options");
    struct Toggle {
        const char *name, *caption;
        uint32_t interfaceclass::*word;
        uint32_t bit;
        unsigned refresh;
    };
    // Static because the handlers keep a reference to their entry after build has returned. The
    // member pointer names the flags word, so one handler serves bits spread over four words. A
    // refresh of 0 asks for no update of the views after the flip.
    static const Toggle toggles[] = {
        {"ResultsPopupOptionsJumpToFirst", "&Jump to First Error or Warning", &interfaceclass::Flags2V45,
         interfaceclass::Flags2V45Bits::JUMP_TO_FIRST_ERROR, 0},
        {"ResultsPopupOptionsSelectText", "&Select Text", &interfaceclass::Flags2V45,
         interfaceclass::Flags2V45Bits::SELECT_TEXT, 0x1000},
        {"ResultsPopupOptionsSingleClickFocus", "Single &Click Focus", &interfaceclass::Flags2V45,
         interfaceclass::Flags2V45Bits::SINGLE_CLICK_FOCUS, 0},
        {"ResultsPopupOptionsShowToolTips", "Show &Tool Tips", &interfaceclass::Flags2V45,
         interfaceclass::Flags2V45Bits::RESULTS_TOOLTIPS, 0x400},
        {"ResultsPopupOptionsUseLargerFont", "&Use Larger Font", &interfaceclass::Flags4,
         interfaceclass::Flags4Bits::LARGER_RESULTS_FONTS, UPDATE_RESULTS_FONTS},
        {"ResultsPopupOptionsMsgWindowShowsAll", "Message Window Shows &All Messages", &interfaceclass::Flags5,
         interfaceclass::Flags5Bits::MSG_WINDOW_SHOWS_ALL, 0},
        {"ResultsPopupOptionsShowMessageWindow", "View &Message Window", &interfaceclass::Flags3,
         interfaceclass::Flags3Bits::MESSAGE_WINDOW, 0},
        {"ResultsPopupOptionsAlwaysShowMsgWindow", "Always Show Message Window (Lock)", &interfaceclass::Flags3,
         interfaceclass::Flags3Bits::MESSAGE_WINDOW_ALWAYS, 0},
    };
    for (const Toggle &t : toggles) {
        QAction *a = add(m_otherOptions, t.name, t.caption);
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, &t] {
            // With the viewMessageWindow hook set, the View menu's command does the whole job and
            // the bit is not flipped here. Flipping it as well would undo what that command has
            // just changed.
            if (t.word == &interfaceclass::Flags3 && t.bit == interfaceclass::Flags3Bits::MESSAGE_WINDOW &&
                m_hooks.viewMessageWindow)
                m_hooks.viewMessageWindow();
            else if (interfaceclass *i = iface())
                toggle(&(i->*t.word), t.bit, t.refresh);
        });
    }
    // Ticks are read from the flags words at each opening, so changes made elsewhere show up.
    // Without an interface object every option comes up unticked.
    connect(m_otherOptions, &QMenu::aboutToShow, this, [this] {
        interfaceclass *i = iface();
        for (const Toggle &t : toggles)
            if (QAction *a = item(t.name)) a->setChecked(i && (i->*t.word & t.bit));
    });

    add(m_menu, "ResultsPopupValidateHTML", "&Validate");
    QMenu *links = addMenu(m_menu, "ResultsPopupLinks", "&Links");
    links->menuAction()->setEnabled(false); // the Links page's commands come with it
    QMenu *copy = addMenu(m_menu, "ResultsPopupCopyToClipboard", "Copy Messages to Clipboard");
    QMenu *save = addMenu(m_menu, "ResultsPopupSaveToFile", "Save Messages to File");
    // The two commands speak different flag sets: copyFlags go straight to KyMessageExport, while
    // saveFlags are EXPORT_ values that exportToTextFunction translates first.
    struct Export {
        const char *caption;
        unsigned copyFlags, saveFlags;
    };
    static const Export exports[] = {{"As &CSV", KyMessageExport::CSV, EXPORT_NEW_DOCUMENT | EXPORT_CSV},
                                     {"As &Text", 0, EXPORT_NEW_DOCUMENT},
                                     {"As &XML", KyMessageExport::XML, EXPORT_NEW_DOCUMENT | EXPORT_XML},
                                     {"&Selected Only", KyMessageExport::SELECTED, EXPORT_SELECTED}};
    for (const Export &e : exports) {
        connect(copy->addAction(QString::fromUtf8(e.caption)), &QAction::triggered, this, [this, flags = e.copyFlags] {
            fileinfoclass *doc = m_window->hooks().currentDocument ? m_window->hooks().currentDocument() : nullptr;
            if (!doc) return;
            KyMessageExport::exportMessages(doc, nullptr, flags);
            if (!(flags & KyMessageExport::SELECTED) && m_hooks.focusEditor) m_hooks.focusEditor();
        });
        connect(save->addAction(QString::fromUtf8(e.caption)), &QAction::triggered, this,
                [this, flags = e.saveFlags] { exportToTextFunction(flags); });
    }
    connect(add(m_menu, "ResultsListClear", "&Clear Results"), &QAction::triggered, this, [this] {
        if (m_hooks.clearResults) m_hooks.clearResults();
    });
}

// Flips the bit in place, then reports the change. The lock option has its own path: switching it
// on while the Message Window is hidden also sets the window's own bit, provided
// mayShowMessageWindow agrees or is not set. Switching it off leaves the window as it is. Both
// directions update the check marks and leave the refresh argument unused.
void KyResultsPopup::toggle(uint32_t *word, uint32_t bit, unsigned refresh)
{
    *word ^= bit;
    if (bit == interfaceclass::Flags3Bits::MESSAGE_WINDOW_ALWAYS) {
        if ((*word & bit) && iface() && !(iface()->Flags3 & interfaceclass::Flags3Bits::MESSAGE_WINDOW)) {
            // Locking a hidden Message Window shows it.
            if (m_hooks.statusText)
                m_hooks.statusText(
                    u"Showing the Message Window because the option to always show it is being turned on.");
            if (!m_hooks.mayShowMessageWindow || m_hooks.mayShowMessageWindow()) {
                iface()->Flags3 |= interfaceclass::Flags3Bits::MESSAGE_WINDOW;
                if (m_hooks.updateView) m_hooks.updateView(0);
            }
        }
        if (m_hooks.updateCheckedMenuItems) m_hooks.updateCheckedMenuItems();
        return;
    }
    if (refresh && m_hooks.updateView) m_hooks.updateView(refresh);
}

void KyResultsPopup::aboutToShow()
{
    fileinfoclass *doc = m_window->hooks().currentDocument ? m_window->hooks().currentDocument() : nullptr;
    // Handle 0 counts as a result; a negative one means there is nothing to clear or copy.
    const bool result = doc && doc->resultHandle >= 0;
    item("ResultsListClear")->setEnabled(result);
    item("ResultsPopupCopyToClipboard")->setEnabled(result);
    QAction *options = item("ResultsPopupMessageOptions");
    // The Links page's own items take the message options' place.
    const QWidget *page = m_window->pages() ? m_window->pages()->currentWidget() : nullptr;
    const bool onLinks = page && page->objectName() == u"LinksSheet";
    setMessageOptionsVisible(!onLinks);
    const msginfoclass *m = m_window->activeMessage();
    options->setEnabled(m != nullptr);
    // The tip names the id only if the engine reports state 1 for the message ID configuration. An
    // unbound engine leads to the problem text, and an id of 0 or less, or no message at all, to
    // the fixed hint.
    if (m && m->messageId > 0)
        options->setStatusTip(KyEngine::isBound() && KyEngine::PMQGetIntegerEZ(config(), QVE_CFG_MESSAGE_ID_STATE) == 1
                                  ? QStringLiteral("This message's ID is %1.").arg(m->messageId)
                                  : QStringLiteral("There is a problem with the message ID configuration so some "
                                                   "options are not available."));
    else
        options->setStatusTip(QString::fromLatin1(kNoIdHint));
    // Message Options stays the first action even when hidden, so the named separator behind it is
    // not at the top and survives this call, ready to be shown again.
    removeLeadingSeparators(m_menu);
}

void KyResultsPopup::setMessageOptionsVisible(bool visible)
{
    // The entry and its separator are hidden and not deleted, so item() still finds the submenu's
    // items and a later opening can bring them back. No member holds the separator, hence the
    // search by name.
    m_messageOptions->menuAction()->setVisible(visible);
    for (QAction *a : m_menu->actions())
        if (a->objectName() == u"ResultsPopupMessageOptionsSeparator") a->setVisible(visible);
    // The image stays in the menu's column: Other Options carries it while Message Options is away.
    m_otherOptions->menuAction()->setIcon(visible ? QIcon() : m_messageOptions->menuAction()->icon());
}

// Fits the submenu to the active message in a fixed order: old flag items go, then the separator
// they leave at the top, then new flag items come in, and last the permanent items get their data
// and ticks. Clicks depend on this data, so it has to be renewed whenever the submenu opens for a
// message.
void KyResultsPopup::messageOptionsAboutToShow()
{
    msginfoclass *m = m_window->activeMessage();
    QAction *options = item("ResultsPopupMessageOptions");
    if (!m) {
        options->setEnabled(false);
        return;
    }
    // The loop walks the copy that actions() returns, so deleting an item from the menu does not
    // disturb the iteration.
    for (QAction *a : m_messageOptions->actions())
        if (isFlagItem(a)) delete a;
    removeLeadingSeparators(m_messageOptions);
    options->setEnabled(true);
    setMessageOptionsVisible(true);
    const int64_t cfg = config();
    const bool bound = KyEngine::isBound();
    // The first flag's items come first: the second flag's go in first, both at the top.
    QAction *top = m_messageOptions->actions().value(0);
    if (m->flagNumber1 > 0 || m->flagNumber2 > 0) top = m_messageOptions->insertSeparator(top);
    // Each flag adds two items above top, and top then moves up to the upper one. With flagNumber1
    // = 10 and flagNumber2 = 20 the pair for 20 goes above the separator and the pair for 10 above
    // that: change 10, explain 10, change 20, explain 20, separator. A number of 0 or less adds
    // nothing.
    for (int flag : {m->flagNumber2, m->flagNumber1}) {
        if (flag <= 0) continue;
        const bool on = bound && KyEngine::PMQGetFlag(cfg, QVE_CFG_FLAG_SET, uint32_t(flag)) != 0;
        auto *what = new QAction(QStringLiteral("What Does Flag %1 do?").arg(flag), m_messageOptions);
        what->setStatusTip(QStringLiteral("Open the help file and go to the description of this flag."));
        connect(what, &QAction::triggered, this, [flag] {
            if (KyEngine::isBound()) KyEngine::PMQDisplayHelp(nullptr, QVE_REQUEST_FLAG_HELP, flag, 0);
        });
        m_messageOptions->insertAction(top, what);
        auto *change = new QAction(on ? QStringLiteral("Disable Flag %1 (currently enabled)").arg(flag)
                                      : QStringLiteral("Enable Flag %1 (currently disabled)").arg(flag),
                                   m_messageOptions);
        change->setStatusTip(QStringLiteral("%1 this flag which normally (but not always) affects whether this "
                                            "message and similar messages are displayed.")
                                 .arg(on ? "Disable" : "Enable"));
        // The state is fixed in the handler so that the action matches its caption. setEngineFlag
        // asks the engine again, in case the flag has changed since the submenu opened.
        connect(change, &QAction::triggered, this, [this, flag, on] { setEngineFlag(flag, !on); });
        m_messageOptions->insertAction(what, change);
        top = change;
    }
    QAction *byText = item("ResultsPopupDisableMessageUsingExactMatch");
    QAction *byId = item("ResultsPopupDisableMessageUsingID");
    byText->setData(QVariant::fromValue(static_cast<void *>(m)));
    byId->setData(QVariant::fromValue(static_cast<void *>(m)));
    const StrStore &text = m->extraText ? *m->extraText : m->text;
    // The engine's 0 means disabled, which is the ticked state. Without an engine the item shows
    // no tick.
    byText->setChecked(bound && KyEngine::PMQGetInteger4EZW(cfg, QVE_CFG_MESSAGE_TEXT_ENABLED, text.c_str()) == 0);
    byText->setEnabled(m->canDisableByText);
    const bool hasId = m->messageId > 0;
    item("ResultsPopupChangeMessageTypeToSubmenu")->setEnabled(hasId);
    byId->setEnabled(hasId && m->canDisableByText);
    // Everything below needs a positive id. The items it would set are already out of reach, as
    // byId and the type submenu have just been disabled.
    if (!hasId) return;
    byId->setChecked(bound && KyEngine::PMQGetInteger2EZ(cfg, QVE_CFG_MESSAGE_ENABLED, m->messageId) == 0);
    // Without an engine the type is 0, which matches none of the codes 1 to 5, so no type is
    // ticked.
    const int64_t type = bound ? KyEngine::PMQGetInteger2EZ(cfg, QVE_CFG_MESSAGE_TYPE_OVERRIDE, m->messageId) : 0;
    for (int i = 0; i < 5; ++i) {
        QAction *a = item(kTypeItems[i]);
        a->setData(m->messageId);
        a->setChecked(type == kTypeCodes[i]);
    }
}

// Asks first whether to switch the flag and, once it is switched, whether to validate again. The
// engine is written only after a Yes to the first question. Each way out hands the focus to the
// editor if the hook is set.
void KyResultsPopup::setEngineFlag(int flag, bool on)
{
    const int64_t cfg = config();
    // An unbound engine reads as flag off. A request to disable then ends in the notice below,
    // while a request to enable still asks but writes nothing, because the binding is tested again
    // before the write.
    const bool isOn = KyEngine::isBound() && KyEngine::PMQGetFlag(cfg, QVE_CFG_FLAG_SET, uint32_t(flag)) != 0;
    KyMessageDescription box;
    box.icon = KyMessageDescription::Icon::Information;
    if (isOn == on) {
        box.caption = on ? QStringLiteral("Quorvale: Flag Already Enabled")
                         : QStringLiteral("Quorvale: Flag Already Disabled");
        box.instruction = on ? QStringLiteral("This flag is already enabled.")
                             : QStringLiteral("This flag has already been disabled.");
        box.text = on ? QStringLiteral("Tag name program flag %1 is already enabled.").arg(flag)
                      : QStringLiteral("Tag name program flag %1 has already been disabled.").arg(flag);
        box.buttons = {{IDOK, QStringLiteral("OK")}};
        KyMessageService::show(box, nullptr);
        if (m_hooks.focusEditor) m_hooks.focusEditor();
        return;
    }
    const char *verb = on ? "enable" : "disable";
    const char *Verb = on ? "Enable" : "Disable";
    const char16_t *description = KyEngine::isBound() ? KyEngine::PMQGetString2W(cfg, QVE_CFG_FLAG_DESCRIPTION, flag)
                                                      : nullptr;
    box.icon = KyMessageDescription::Icon::Question;
    box.caption = QStringLiteral("Quorvale: %1 Flag?").arg(Verb);
    box.instruction = QStringLiteral("%1 flag %2?").arg(Verb).arg(flag);
    // The description and the last verb go in with one two-value arg call, which replaces both
    // markers in a single pass. In separate calls, a percent sign followed by a digit inside the
    // description could be taken for a marker. A null or empty description shows as not available.
    box.text = QStringLiteral(
                   "Are you sure that you want to %1 tag name program flag %2? This will affect all messages "
                   "and functionality tied to this flag.\n\nFlag description: %3\n\n%4 this flag?")
                   .arg(verb)
                   .arg(flag)
                   .arg(description && *description ? toQString(description) : QStringLiteral("(not available)"), Verb);
    box.footer = QStringLiteral("For specific information about each flag and what it does, please see the "
                                "documentation. If you disable this flag, then you can reenable it later in the "
                                "Validator Engine Options.");
    box.buttons = {{IDYES, QStringLiteral("&Yes")}, {IDNO, QStringLiteral("&No")}};
    if (KyMessageService::show(box, nullptr).id == IDYES && KyEngine::isBound()) {
        KyEngine::PMQSetFlag(cfg, QVE_CFG_FLAG_SET, uint32_t(flag), on ? 1 : 0);
        const char *done = on ? "has been enabled." : "has been disabled.";
        KyMessageDescription ask;
        ask.icon = KyMessageDescription::Icon::Question;
        ask.caption = QStringLiteral("Quorvale: Flag %1").arg(on ? "Enabled" : "Disabled");
        ask.instruction = QStringLiteral("Flag %1 %2").arg(flag).arg(done);
        ask.text = QStringLiteral("Flag %1 %2 The change will take effect at the next validation.\n\nDo you want to "
                                  "revalidate this document now?")
                       .arg(flag)
                       .arg(QString::fromLatin1(done));
        ask.buttons = {{IDYES, QStringLiteral("&Yes")}, {IDNO, QStringLiteral("&No")}};
        // A No here keeps the flag as just set and only leaves out the new validation.
        if (KyMessageService::show(ask, nullptr).id == IDYES && m_window->hooks().validate)
            m_window->hooks().validate(1);
    }
    if (m_hooks.focusEditor) m_hooks.focusEditor();
}

// With EXPORT_NEW_DOCUMENT the messages are written into a new tab, which is then offered for
// saving, so the tab has to be filled before saveAs runs. Without that flag the exporter is called
// with no target document.
void KyResultsPopup::exportToTextFunction(unsigned flags)
{
    fileinfoclass *doc = m_window->hooks().currentDocument ? m_window->hooks().currentDocument() : nullptr;
    if (!doc || (flags & EXPORT_LINKS)) return; // link exports come with the Links page
    // CSV and XML only pick a format. A call with EXPORT_CSV alone, 0x20, therefore ends here.
    if (!(flags & (EXPORT_NEW_DOCUMENT | EXPORT_SELECTED | EXPORT_MESSAGES))) return;
    // The CSV and selected bits pass through unchanged, so their values have to agree with the
    // exporter's; XML is translated. As CSV arrives as 0x60 and leaves as 0x20, since the
    // new-document bit concerns this method alone.
    const unsigned exportFlags = (flags & (EXPORT_CSV | EXPORT_SELECTED)) |
                                 ((flags & EXPORT_XML) ? unsigned(KyMessageExport::XML) : 0u);
    if (flags & EXPORT_NEW_DOCUMENT) {
        const bool xml = flags & EXPORT_XML, csv = flags & EXPORT_CSV;
        // The source document was fetched before this call, so it stays the source even if the new
        // tab becomes the current one. XML wins over CSV for the type and name when both bits are
        // set. If no tab opens, nothing is exported.
        fileinfoclass *target = m_hooks.newTab ? m_hooks.newTab(xml   ? FILETYPE_XML_EXPORT
                                                                : csv ? fileinfoclass::FILETYPE_CSV_EXPORT
                                                                      : fileinfoclass::FILETYPE_TEXTFILE,
                                                                xml   ? u"messageexport.xml"
                                                                : csv ? u"messageexport.csv"
                                                                      : u"messageexport.txt")
                                               : nullptr;
        if (!target) return;
        KyMessageExport::exportMessages(doc, target, exportFlags | KyMessageExport::TO_DOCUMENT);
        if (m_hooks.focusEditor) m_hooks.focusEditor();
        if (m_hooks.saveAs) m_hooks.saveAs(target);
        return;
    }
    KyMessageExport::exportMessages(doc, nullptr, exportFlags);
    if (!(flags & EXPORT_SELECTED) && m_hooks.focusEditor) m_hooks.focusEditor();
}
