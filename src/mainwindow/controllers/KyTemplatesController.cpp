// The templates' menu over KyTemplatesHost and the template folders.
#include "mainwindow/controllers/KyTemplatesController.h"

#include <QAction>
#include <QMenu>

#include "app/KyShippedData.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/editor_classdefs.h"
#include "app/fileinfoclass.h"
#include "app/interfaceclass.h"
#include "app/tips/KyTips.h"
#include "app/windowfuncs/KyWindowFunctions.h"
#include "base/text/StrStoreEx.h"
#include "base/text/TextBridge.h"
#include "mainwindow/controllers/KyDocumentsController.h"

namespace {

using A = AddNewFileTabArgsClass;

constexpr const char16_t *kTemplatesFolder = u"NewTemplates";
constexpr const char16_t *kMoreFolder = u"More";
constexpr unsigned kOpenTemplateFlags = A::FLAG_TEMPORARY_COPY | A::FLAG_NO_SCREENING | A::FLAG_NO_VALIDATE |
                                        A::FLAG_NO_RECENT | A::FLAG_MARK_SAVED;
// Run-time flag word bit: the template menu is built (cleared by Refresh).
constexpr uint32_t kTemplatesMenuBuilt = 0x04;
constexpr int32_t kFileTypeRobots = 39;
constexpr int32_t kFileTypePhp = 33;

// Qt takes a single ampersand in a menu text as the mark of a shortcut letter, so "Q&A" must be
// passed as "Q&&A" to show as written.
QString menuCaption(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

bool isRobots(const QString &name)
{
    return name.compare(QLatin1String("robots"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("robots.txt"), Qt::CaseInsensitive) == 0;
}

bool containsNoCase(const QString &text, const char *part)
{
    return text.contains(QLatin1String(part), Qt::CaseInsensitive);
}

} // namespace

// The user's folder is empty when there is no program object or no user data folder, so callers
// must test for that before adding a file pattern. A kind that is neither user nor "More" gives
// the shipped folder.
QString KyTemplatesController::templateFolder(int kind) const
{
    if (kind == TEMPLATES_USER) {
        const QString user = prg ? toQString(prg->userDataFolder()) : QString();
        return user.isEmpty() ? QString() : user + u'/' + QString::fromUtf16(kTemplatesFolder);
    }
    const QString shipped = shippedTemplatesFolder.isEmpty() ? KyShippedDataPath(QString::fromUtf16(kTemplatesFolder))
                                                             : shippedTemplatesFolder;
    return kind == TEMPLATES_MORE ? shipped + u'/' + QString::fromUtf16(kMoreFolder) : shipped;
}

KyTemplatesController::KyTemplatesController(KyTemplatesHost &host) : m_host(host) {}

// Must run before the menu can be filled, since UpdateView_NewTemplates does nothing while m_menu
// is null. Call it once: each further call would add another popup connection.
void KyTemplatesController::initTemplates()
{
    m_menu = m_host.menu("FileNewFromTemplate");
    if (!m_menu) return;
    QObject::connect(m_menu, &QMenu::aboutToShow, m_menu, [this] { FileNewFromTemplatePopup(); });
    // The New button drops down the same items.
    if (QAction *button = m_host.action("FileNewBtn")) m_host.setButtonDropDown(button, m_menu);
}

void KyTemplatesController::FileNewFromTemplatePopup() { m_host.refreshTemplatesMenu(); }

// Fills the menu in the order blank document, user templates, shipped templates, "More", then
// Refresh and Quick Help. The built bit lives in the program's flag word, not in this object, and
// makes later calls return at once until FileNewTemplateRefresh clears it.
void KyTemplatesController::UpdateView_NewTemplates()
{
    if (!prg || !m_menu) return;
    if (prg->vol.flags.load() & kTemplatesMenuBuilt) return;
    // QMenu::clear() does not delete submenus, so an old "More" would stay behind as a child of
    // the menu at each rebuild. The loop walks the list actions() returned, which the deletions do
    // not change.
    for (QAction *a : m_menu->actions())
        if (QMenu *sub = a->menu()) delete sub; // takes its item along
    m_menu->clear();
    QAction *blank = m_menu->addAction(QStringLiteral("Blank Document"));
    blank->setObjectName(QStringLiteral("FileNewBlankDocument"));
    if (QAction *fileNew = m_host.action("FileNew")) {
        blank->setIcon(fileNew->icon());
        blank->setStatusTip(fileNew->statusTip());
    }
    QObject::connect(blank, &QAction::triggered, blank, [this] { m_host.newBlankDocument(); });
    m_menu->addSeparator();
    for (int kind : {TEMPLATES_USER, TEMPLATES_ALL_USERS}) {
        PointerArrayManagerT<StrStoreEx> names(true);
        const QString folder = templateFolder(kind);
        if (!folder.isEmpty())
            KyLoadTemplatesFromFile(names, (folder + QStringLiteral("/*.txt")).toStdU16String().c_str());
        AddTemplatesToFileNewFromTemplate(m_menu, names, kind);
    }
    PointerArrayManagerT<StrStoreEx> more(true);
    KyLoadTemplatesFromFile(more, (templateFolder(TEMPLATES_MORE) + QStringLiteral("/*.txt")).toStdU16String().c_str());
    // The submenu is added only when it would have entries, so an empty "More" never shows.
    if (more.size() > 0) {
        QMenu *sub = m_menu->addMenu(QStringLiteral("More"));
        sub->setObjectName(QStringLiteral("FileNewFromTemplateMore"));
        AddTemplatesToFileNewFromTemplate(sub, more, TEMPLATES_MORE);
        m_menu->addSeparator();
    }
    QAction *refresh = m_menu->addAction(QStringLiteral("Refresh"));
    refresh->setStatusTip(QStringLiteral("Refresh new document templates to update for newly added templates."));
    QObject::connect(refresh, &QAction::triggered, refresh, [this] { FileNewTemplateRefresh(); });
    QAction *help = m_menu->addAction(QStringLiteral("Quick Help"));
    help->setStatusTip(QStringLiteral("Help about editing and adding new document templates."));
    QObject::connect(help, &QAction::triggered, help, [this] { FileNewTemplateQuickHelp(); });
    // Set last, once every item is in place.
    prg->vol.flags |= kTemplatesMenuBuilt;
}

// Appends one item or separator per name, in the order given. Each item carries what
// FileNewWithTemplate needs to find its file again, so the names list is not needed after this
// returns.
void KyTemplatesController::AddTemplatesToFileNewFromTemplate(QMenu *menu,
                                                              const PointerArrayManagerT<StrStoreEx> &names, int kind)
{
    // Reduces the kind to one of the three tags: 1 stays 1, 2 has no user bit and stays 2, and 0
    // stays 0.
    const int tag = (kind & TEMPLATES_USER) ? TEMPLATES_USER : (kind & TEMPLATES_MORE);
    for (uint64_t i = 0; i < names.size(); ++i) {
        const StrStoreEx *entry = names.at(i);
        if (!entry) continue;
        const QString name = toQString(*entry);
        // Names come without their extension, so the file "MyNewTemplate-.txt" arrives as
        // "MyNewTemplate-" and gives a separator where it sorts.
        if (name.endsWith(u'-')) {
            menu->addSeparator();
            continue;
        }
        QAction *item = menu->addAction(menuCaption(name));
        // The icon is taken from the top menu even when the items go into "More", so m_menu must
        // be set here.
        item->setIcon(m_menu->menuAction()->icon());
        // The raw name and the folder kind travel with the item; the caption
        // has its ampersands doubled.
        item->setData(QVariantList{name, tag});
        item->setStatusTip((isRobots(name) ? QStringLiteral("New robots.txt file using \"%1.txt\" as a template.")
                                           : QStringLiteral("New document using \"%1.txt\" as a template."))
                               .arg(name));
        QObject::connect(item, &QAction::triggered, item, [this, item] { FileNewWithTemplate(item); });
    }
    // Closes the group; an empty folder adds nothing, which avoids two separators in a row.
    if (names.size() > 0) menu->addSeparator();
}

void KyTemplatesController::FileNewTemplateRefresh()
{
    if (!prg) return;
    // The bit must be cleared before the host is asked to refresh, or UpdateView_NewTemplates
    // would return early and keep the old items.
    prg->vol.flags &= ~kTemplatesMenuBuilt;
    m_host.refreshTemplatesMenu();
    m_host.displayMessage(u"New document templates refreshed.", u"", KyTemplatesHost::BOX_NONE,
                          u"Templates refreshed.");
}

void KyTemplatesController::FileNewTemplateQuickHelp()
{
    const QString text =
        QStringLiteral(
            "New current-user document templates are stored in the \"%1\" folder. New all-user document templates "
            "are stored in the \"%2\" folder. The existing templates may be edited or new ones may be created by "
            "creating new *.txt files in the appropriate folder.\n\nNote that when the template menu is created, "
            "current-user templates appear before all-user templates and the template filenames are "
            "alphabetized.\n\nEnding the template filename with a '-' causes it to be a separator. Example: "
            "\"MyNewTemplate-.txt\". The actual filenames ending in '-' will not appear in the template menu "
            "because they will only result in a new separator. The filename before the '-' is used to determine "
            "where the separator will go because it is alphabetized with the other filenames.")
            .arg(templateFolder(TEMPLATES_USER), templateFolder(TEMPLATES_ALL_USERS));
    KyTDInfo info;
    info.setFooterInfo(u"If a new template is added, then Quorvale must be restarted or the Refresh menu option "
                       u"chosen so that the new template becomes available.",
                       0);
    m_host.displayMessageWithInfo(text.toStdU16String().c_str(), u"Quorvale: New Document Template Help",
                                  KyWindowHost::BOX_NO_STATUS | KyWindowHost::BOX_INFO,
                                  u"Information about adding and editing templates.", &info);
}

// Rebuilds the template's path from the item's data, sets the flags and file type from its name,
// and returns the host's result. An item without the name and kind pair opens nothing and gives
// OPEN_NO_RECORD.
int KyTemplatesController::FileNewWithTemplate(QAction *item)
{
    if (!item || !prg) return KyDocumentsController::OPEN_NO_RECORD;
    const QVariantList data = item->data().toList();
    if (data.size() != 2) return KyDocumentsController::OPEN_NO_RECORD;
    const QString name = data[0].toString();
    const int kind = data[1].toInt();
    // The raw name is used, not the caption, whose doubled ampersands would name another file. An
    // unknown kind falls back to the shipped folder.
    const QString path = templateFolder(kind == TEMPLATES_USER || kind == TEMPLATES_MORE ? kind : TEMPLATES_ALL_USERS) +
                         u'/' + name + QStringLiteral(".txt");
    const bool olderHtml = containsNoCase(name, "XHTML 1") || containsNoCase(name, "HTML 4");
    // The tip needs the interface object for its flags; without one it is skipped and the template
    // still opens.
    if (olderHtml && prg->iface)
        showTipOnForm(nullptr,
                      u"We recommend that new documents use HTML5, but be careful when using the parts of HTML5 that "
                      u"are not yet stable and well-supported.\n\nUsing HTML5 should improve document structure, "
                      u"compatibility, and accessibility.",
                      &prg->iface->TipFlags, interfaceclass::TipFlagsBits::HTML5_TEMPLATE, 0);
    // A name that also mentions HTML is a page, not a script: "JavaScript" sets the flag, while
    // "HTML5 with JavaScript" does not.
    const bool script = containsNoCase(name, "JavaScript") && !olderHtml && !containsNoCase(name, "HTML 5") &&
                        !containsNoCase(name, "HTML5");
    A args;
    args.set_filename(StrStore(path.toStdU16String().c_str()));
    args.codePage = -1;
    args.flags = kOpenTemplateFlags | (script ? A::FLAG_AS_JAVASCRIPT : 0);
    if (path.contains(QLatin1String("robots.txt"), Qt::CaseInsensitive))
        args.fileType = kFileTypeRobots;
    else if ((name + QStringLiteral(".txt")).compare(QLatin1String("PHP.txt"), Qt::CaseInsensitive) == 0)
        args.fileType = kFileTypePhp;
    return m_host.openTemplate(args);
}
