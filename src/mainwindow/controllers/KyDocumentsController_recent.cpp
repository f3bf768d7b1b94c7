// The documents controller: recent files and folders, and the record of the
// documents open at exit.  File identity is case-sensitive here, so two paths
// that differ only in letter case are two entries.  Menu captions double
// every '&' (a mnemonic); the handlers take the raw text from the item, never
// the caption.
#include "mainwindow/controllers/KyDocumentsController.h"

#include <QAction>
#include <QMenu>
#include <QTabBar>

#include <algorithm>
#include <vector>

#include "app/controls/WindowControl.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/fileinfoclass.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "app/startup/KyStartup.h"
#include "base/settings/KyRegistryExW.h"
#include "base/strings/StringArrayStore.h"
#include "base/text/TextBridge.h"

namespace {

using A = AddNewFileTabArgsClass;

interfaceclass *ifc() { return prg ? prg->iface : nullptr; }

constexpr const char16_t *kLastOpenFilesKey = u"Software\\Trinavel\\Pelmorin v4\\Editor\\LastOpenFiles";
constexpr const char16_t *kEditorKey = u"Software\\Trinavel\\Pelmorin v4\\Editor";
// Set to 1 in the registry before the first document is reopened and back to 0 after the last, so
// a 1 found at the next start means that the loop was cut short.
constexpr const char16_t *kReopeningGuard = u"ReopeningLastDocs";
constexpr int32_t kReopeningRunning = 0x1;
// Past this many documents the reopening shows the busy cursor.
constexpr uint64_t kBusyCursorDocuments = 5;
// List insertion: the new entry on top, equal ones (exact text) removed.
constexpr unsigned kRecentInsert = StringArrayStore::ADD_CALLER_BIT | StringArrayStore::ADD_REMOVE_EQUAL |
                                   StringArrayStore::ADD_CASE;
constexpr int64_t kOwnCount = -2;
constexpr uint64_t kCodePageOption = 0;

// A menu takes a single '&' as the mark of a shortcut letter, so "R&D.txt" goes in as "R&&D.txt"
// and shows as written.
QString menuCaption(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

// The folder of a path: a trailing '/' dropped, then the last component.
StrStore folderOf(const char16_t *path)
{
    // "/home/a/x.txt" gives "/home/a", and "/home/a/" gives "/home". A name without a slash, or a
    // file right under the root such as "/x.txt", gives an empty string, which
    // updateAllReopenLists does not add.
    std::u16string p(path);
    if (p.size() > 1 && p.back() == u'/') p.pop_back();
    const size_t slash = p.rfind(u'/');
    if (slash == std::u16string::npos) return StrStore();
    return StrStore(p.substr(0, slash).c_str());
}

void writeReopeningGuard(KyRegistryExW *store, int32_t value)
{
    // The registry object is reset here and ended with done(), so callers must not count on a key
    // they had open before. If the key cannot be opened, nothing is written and nothing is
    // reported.
    store->reset(false);
    store->setRootKey(KyReg::Root::CurrentUser);
    if (store->OpenKey(kEditorKey, true)) store->WriteInteger(kReopeningGuard, value);
    store->done();
}

} // namespace

// ---------------------------------------------------------------------------
// recent files and folders

void KyDocumentsController::readRecentLists()
{
    interfaceclass *i = ifc();
    if (!i) return;
    KyRegistryExW *store = prg->registry();
    i->recentFiles.readFromRegistry(store, KyReg::Root::CurrentUser, interfaceclass::kRecentFilesKey, kRecentMax,
                                    StringArrayStore::REG_PATH_VALUES);
    i->recentFolders.readFromRegistry(store, KyReg::Root::CurrentUser, interfaceclass::kRecentFoldersKey, kRecentMax,
                                      StringArrayStore::REG_PATH_VALUES);
    updateReopenMenu(i->recentFiles);
}

// Rebuilds both menus from the list. The actions hold list indexes, not paths, so this must run
// after each change to the recent files, or a click would open another file than its caption says.
bool KyDocumentsController::updateReopenMenu(const StringArrayStore &list)
{
    QMenu *recent = m_host.recentFilesMenu(), *dropDown = m_host.openButtonMenu();
    // The drop-down keeps its first two items.
    const QList<QAction *> old = dropDown->actions();
    // actions() returned a copy of the list, so deleting an action, which also takes it out of the
    // menu, does not disturb the walk.
    for (qsizetype k = 2; k < old.size(); ++k)
        delete old[k];
    qDeleteAll(recent->actions());
    bool any = false;
    for (uint64_t i = 0; i < list.size() && i < uint64_t(kRecentMax); ++i) {
        const StrStore *entry = list.at(i);
        if (!entry) continue;
        const QString path = toQString(*entry);
        for (QMenu *menu : {recent, dropDown}) {
            QAction *a = menu->addAction(menuCaption(path));
            a->setStatusTip(QStringLiteral("Open \"%1\".").arg(path));
            a->setData(qulonglong(i));
            // The index is the position in the list, not in the menu: if entry 1 is null, the
            // second menu item still opens entry 2.
            QObject::connect(a, &QAction::triggered, menu, [this, i] { FileReopenClickKy(i); });
        }
        any = true;
    }
    if (any) {
        for (QMenu *menu : {recent, dropDown}) {
            menu->addSeparator();
            QAction *clear = menu->addAction(QStringLiteral("Clear Recent Files List"));
            if (menu == dropDown) clear->setStatusTip(QStringLiteral("Clear all entries in the recent files list."));
            QObject::connect(clear, &QAction::triggered, menu, [this] { FileReopenClearRecentFilesList(); });
        }
    }
    return true;
}

void KyDocumentsController::updateAllReopenLists(const char16_t *path, codepage_t codePage)
{
    interfaceclass *i = ifc();
    if (!i || !path || !*path) return;
    if (i->recentFiles.addStringEx2(path, kRecentInsert)) {
        // The insertion put the path on top, so entry 0 is the one to mark. A code page of 0 or
        // below is not recorded.
        if (codePage > 0) i->recentFiles.setIntOption(0, kCodePageOption, codePage);
        updateReopenMenu(i->recentFiles);
    }
    const StrStore folder = folderOf(path);
    if (!folder.isEmpty()) i->recentFolders.addStringEx2(folder, kRecentInsert);
}

void KyDocumentsController::removeFromRecentFiles(const StrStore &path)
{
    interfaceclass *i = ifc();
    if (!i) return;
    StringArrayStore &list = i->recentFiles;
    // Counts down because a removal shifts the entries behind it, which have been looked at by
    // then. The test comes before the decrement, so the body still runs for index 0 and is not
    // entered for an empty list.
    for (uint64_t k = list.size(); k-- > 0;) {
        const StrStore *entry = list.at(k);
        if (entry && entry->matchCase(path.c_str())) list.removePointerAtIndex(k);
    }
    updateReopenMenu(list);
}

void KyDocumentsController::FileReopenClickKy(uint64_t index)
{
    interfaceclass *i = ifc();
    if (!i) return;
    const StringArrayStore &list = i->recentFiles;
    const StrStore *entry = index < list.size() ? list.at(index) : nullptr;
    if (!entry || entry->isEmpty()) return;
    const codepage_t cp = list.getIntOption(index, kCodePageOption);
    const StrStore path = *entry; // opening rebuilds the list
    if (m_host.shiftKeyDown()) {
        openWithDialog(false, nullptr, path.c_str(), cp, OPEN_DIALOG_WITH_ENCODING);
        return;
    }
    A args;
    args.set_filename(path);
    // A negative value means that no code page is recorded, and args then keeps its own default.
    if (cp >= 0) args.codePage = cp;
    args.flags = A::FLAG_FROM_RECENT;
    addNewFileTab(args);
}

namespace {

// Asks before a list is cleared; true when the user agreed.
bool confirmClear(KyDocumentsHost &host, const char16_t *text)
{
    if (KyTaskDialogMBW(host.dialogParent(), text, u"Quorvale: Clear List?",
                        MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND, u"Are you sure?", nullptr) == IDYES)
        return true;
    host.setStatusText(u"Clear canceled.", KyWindowHost::STATUS_NOTICE);
    return false;
}

} // namespace

void KyDocumentsController::FileReopenClearRecentFilesList()
{
    interfaceclass *i = ifc();
    if (!i || !confirmClear(m_host, u"Are you sure you want to clear the recent files list?")) return;
    i->recentFiles.clear();
    updateReopenMenu(i->recentFiles);
    m_host.setStatusText(u"Recent files list cleared.", KyWindowHost::STATUS_NOTICE);
}

void KyDocumentsController::FileRecentFolderClearList()
{
    interfaceclass *i = ifc();
    if (!i || !confirmClear(m_host, u"Are you sure you want to clear the recent folder list?")) return;
    // No menu is rebuilt here, since fillFolderMenu refills its menu from the list whenever it is
    // called.
    i->recentFolders.clear();
    m_host.setStatusText(u"Recent folder list cleared.", KyWindowHost::STATUS_NOTICE);
}

// Serves the save and the open menu alike; save picks the handler. The actions capture the folder
// text, not an index, so they stay right when the list changes after the menu was filled.
void KyDocumentsController::fillFolderMenu(QMenu *menu, bool save)
{
    menu->clear();
    interfaceclass *i = ifc();
    if (!i) return;
    std::vector<QString> folders;
    const StringArrayStore &list = i->recentFolders;
    for (uint64_t k = 0; k < list.size(); ++k) {
        if (const StrStore *f = list.at(k)) folders.push_back(toQString(*f));
    }
    // The menu is alphabetical while the list has the newest first. The stable sort keeps folders
    // that differ only in letter case in list order, the more recent one first.
    std::stable_sort(folders.begin(), folders.end(),
                     [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    if (folders.size() > size_t(kRecentMax)) folders.resize(size_t(kRecentMax));
    for (const QString &folder : folders) {
        QAction *a = menu->addAction(menuCaption(folder));
        a->setData(folder);
        if (save) {
            a->setStatusTip(QStringLiteral("Save to folder \"%1\".").arg(folder));
            QObject::connect(a, &QAction::triggered, menu,
                             [this, folder] { FileSaveToFolderClickKy(StrStore(folder.toStdU16String().c_str())); });
        } else {
            a->setStatusTip(QStringLiteral("Open from folder \"%1\".").arg(folder));
            QObject::connect(a, &QAction::triggered, menu, [this, folder] { FileReopenFromFolderClickKy(folder); });
        }
    }
    if (folders.empty()) return;
    menu->addSeparator();
    QAction *clear = menu->addAction(QStringLiteral("Clear Recent Folders List"));
    clear->setStatusTip(QStringLiteral("Clear all entries in the recent folders list."));
    QObject::connect(clear, &QAction::triggered, menu, [this] { FileRecentFolderClearList(); });
}

void KyDocumentsController::FileReopenFromFolderClickKy(const QString &folder)
{
    if (folder.isEmpty()) return;
    openWithDialog(false, folder.toStdU16String().c_str(), nullptr, -1, 0);
}

// Records the files in tab order with their code pages for reopenLastDocuments. Untitled documents
// are left out, as they have no file to open. With the option off, an earlier record stays in the
// registry.
void KyDocumentsController::saveLastOpenFiles(unsigned flags)
{
    if (!prg || !prg->config || !prg->iface) return;
    if (!(prg->config->Flags40 & prgconfigclass::Flags40Bits::REOPEN_LAST_FILES)) return;
    StringArrayStore names;
    QTabBar *tabs = m_host.tabControl(0);
    for (int t = 0; tabs && t < tabs->count(); ++t) {
        const fileinfoclass *d = fileinfoclass::getFileInfoClassPtr(tabs, t);
        if (!d || !d->isFile) continue;
        int64_t at = -1;
        // at receives the index of the new entry, so the code page set below lands on this
        // document.
        names.addStringEx2(
            d->rawFileName,
            StringArrayStore::ADD_AT_END | StringArrayStore::ADD_NO_CUT | StringArrayStore::ADD_EMPTY_TOO, &at);
        if (at >= 0 && d->sourceCodePage > 0) names.setIntOption(uint64_t(at), kCodePageOption, d->sourceCodePage);
    }
    // A list equal to the one written last needs no registry access. On the first call there is no
    // copy yet, and the list is written.
    if (m_lastOpenFilesCopy && *m_lastOpenFilesCopy == names) return;
    KyRegistryExW *store = prg->registry();
    if (!store) return;
    store->reset(false);
    store->setRootKey(KyReg::Root::CurrentUser);
    // Deleting the key first removes what a longer list left behind: after five documents and then
    // two, the old entries three to five could otherwise be read back.
    store->DeleteKey(kLastOpenFilesKey);
    unsigned regFlags = StringArrayStore::REG_PATH_VALUES;
    if (flags & SLOF_KEEP_OPEN) regFlags |= StringArrayStore::REG_KEEP_OPEN;
    names.writeToRegistry(store, KyReg::Root::CurrentUser, kLastOpenFilesKey, kOwnCount, regFlags);
    m_lastOpenFilesCopy = std::make_unique<StringArrayStore>(names);
}

void KyDocumentsController::reopenLastDocuments()
{
    if (!prg || !prg->config || !(prg->config->Flags40 & prgconfigclass::Flags40Bits::REOPEN_LAST_FILES)) return;
    KyRegistryExW *store = prg->registry();
    if (!store) return;
    // The 0 stands when the key or the value is missing, as on a first start, and the reopening
    // goes ahead.
    int32_t guard = 0;
    store->reset(true);
    store->setRootKey(KyReg::Root::CurrentUser);
    if (store->OpenKeyReadOnly(kEditorKey)) store->ReadInteger(kReopeningGuard, guard, 0);
    store->done();
    // Still set: the last reopening never finished (a crash on one of them).
    if (guard & kReopeningRunning) {
        // Cleared before the return, so the documents are passed over for this start alone and the
        // next one tries them again.
        writeReopeningGuard(store, 0);
        m_host.setStatusText(u"Not reopening documents because of a possible problem last time.",
                             KyWindowHost::STATUS_ERROR);
        return;
    }
    setSplashStatus(u"Reopening last opened documents...");
    StringArrayStore list;
    list.readFromRegistry(store, KyReg::Root::CurrentUser, kLastOpenFilesKey, kOwnCount,
                          StringArrayStore::REG_PATH_VALUES);
    const uint64_t count = list.size();
    WindowControl busy(WindowControl::SAVE_CURSOR, m_host.dialogParent());
    if (count > kBusyCursorDocuments) busy.setBusyCursor();
    if (count > 0) {
        StrStore text(u"Reopening ");
        text << StrStore(int64_t(count)) << u" last opened " << StrStore::pluralize(u"document", int64_t(count))
             << u"...";
        m_host.setStatusText(text.c_str(), KyWindowHost::STATUS_NOTICE);
    }
    // Has to be in the registry before the first document loads, as a crash leaves no chance to
    // write it. A break on OPEN_CANCEL_ALL still reaches the write of 0 below.
    writeReopeningGuard(store, kReopeningRunning);
    constexpr unsigned kReopenFlags = A::FLAG_NO_SCREENING | A::FLAG_NO_VALIDATE | A::FLAG_NO_PREVIEW |
                                      A::FLAG_NO_SELECT | A::FLAG_NO_RECENT | A::FLAG_MULTI_OPEN;
    for (uint64_t k = 0; k < count; ++k) {
        const StrStore *entry = list.at(k);
        if (!entry) continue;
        A args;
        args.set_filename(*entry);
        // Values below -1 become -1, which stands for no code page; a recorded 1252 passes
        // unchanged.
        args.codePage = std::max(list.getIntOption(k, kCodePageOption), -1);
        args.flags = kReopenFlags;
        if (addNewFileTab(args) == OPEN_CANCEL_ALL) break;
    }
    writeReopeningGuard(store, 0);
    // The tabs were opened with FLAG_NO_SELECT, so the first tab of each bar is selected once here
    // instead of one selection per document.
    for (int which : {0, 1}) {
        QTabBar *tabs = m_host.tabControl(which);
        if (tabs && tabs->count() > 0) m_host.selectTabWithIndex(tabs, 0, SEL_NO_PREVIEW, nullptr);
    }
    checkNumDocumentsOpen();
    if (count > 0) m_host.setStatusText(u"Done reopening documents.", KyWindowHost::STATUS_PLAIN);
    m_host.updateView2(VIEW2_AFTER_REOPEN);
}

// The caller's flags get REG_PATH_VALUES added because readRecentLists reads with it; the two must
// agree.
void KyDocumentsController::writeRecentLists(unsigned regFlags)
{
    KyRegistryExW *store = prg ? prg->registry() : nullptr;
    if (!store || !prg->iface) return;
    regFlags |= StringArrayStore::REG_PATH_VALUES;
    prg->iface->recentFiles.writeToRegistry(store, KyReg::Root::CurrentUser, interfaceclass::kRecentFilesKey,
                                            kRecentMax, regFlags);
    prg->iface->recentFolders.writeToRegistry(store, KyReg::Root::CurrentUser, interfaceclass::kRecentFoldersKey,
                                              kRecentMax, regFlags);
}
