// Recent files and folders: the two lists of the interface settings, the
// items built from them (the File menu's Recent Files, the Open button's
// drop-down, the two folder submenus) and the record of the documents open at
// exit.  File identity is case-sensitive here, so two paths that differ only
// in letter case are two entries.  Menu captions double every '&' (a
// mnemonic); the handlers take the raw text from the item, never the caption.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

#include "app/controls/WindowControl.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "base/settings/KyRegistryExW.h"
#include "base/strings/StringArrayStore.h"
#include "base/text/TextBridge.h"
#include "mainwindow/editor_MainForm.h"

namespace {

using A = AddNewFileTabArgsClass;

constexpr const char16_t *kReopenKey = u"Software\\Trinavel\\Pelmorin v4\\Editor\\Reopen";
constexpr const char16_t *kReopenFoldersKey = u"Software\\Trinavel\\Pelmorin v4\\Editor\\ReopenFolders";
constexpr const char16_t *kLastOpenFilesKey = u"Software\\Trinavel\\Pelmorin v4\\Editor\\LastOpenFiles";
// List insertion: the new entry on top, equal ones (exact text) removed.
constexpr unsigned kRecentInsert = StringArrayStore::ADD_CALLER_BIT | StringArrayStore::ADD_REMOVE_EQUAL |
                                   StringArrayStore::ADD_CASE;
constexpr int64_t kOwnCount = -2;
// Open dialog flags: ask for the encoding with the code page preselected.
constexpr unsigned kOpenDialogWithEncoding = 7;
constexpr uint64_t kCodePageOption = 0;

QString menuCaption(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

// The folder of a path: a trailing '/' dropped, then the last component.
StrStore folderOf(const char16_t *path)
{
    std::u16string p(path);
    if (p.size() > 1 && p.back() == u'/') p.pop_back();
    const size_t slash = p.rfind(u'/');
    if (slash == std::u16string::npos) return StrStore();
    return StrStore(p.substr(0, slash).c_str());
}

} // namespace

void TQVLMWForm::initRecentFiles()
{
    FileRecentFiles = findChild<QMenu *>(QStringLiteral("FileRecentFiles"));
    FileOpenFromRecentFolder = findChild<QMenu *>(QStringLiteral("FileOpenFromRecentFolder"));
    FileSaveAsToRecentFolder = findChild<QMenu *>(QStringLiteral("FileSaveAsToRecentFolder"));
    // The Open button's drop-down: the recent folders, a separator, then the files.
    FileOpenBtnMenu = new QMenu(this);
    FileOpenBtnMenu->setObjectName(QStringLiteral("FileOpenBtnMenu"));
    TBXSubmenuItem2 = FileOpenBtnMenu->addMenu(QStringLiteral("Open from Recent Folder"));
    TBXSubmenuItem2->setObjectName(QStringLiteral("TBXSubmenuItem2"));
    FileOpenBtnMenu->addSeparator();
    if (QAction *open = action("FileOpenBtn")) {
        if (auto *button = qobject_cast<QToolButton *>(FileToolbarSPX->widgetForAction(open))) {
            button->setMenu(FileOpenBtnMenu);
            button->setPopupMode(QToolButton::MenuButtonPopup);
        }
    }
    connect(FileOpenFromRecentFolder, &QMenu::aboutToShow, this, &TQVLMWForm::UpdateOpenFromFolderMenu);
    connect(TBXSubmenuItem2, &QMenu::aboutToShow, this, &TQVLMWForm::UpdateOpenFromFolderMenu);
    connect(FileSaveAsToRecentFolder, &QMenu::aboutToShow, this, &TQVLMWForm::UpdateSaveAsToFolderMenu);
    if (!prg || !prg->iface) return;
    KyRegistryExW *store = prg->registry();
    prg->iface->recentFiles.readFromRegistry(store, KyReg::Root::CurrentUser, kReopenKey, kRecentMax,
                                             StringArrayStore::REG_PATH_VALUES);
    prg->iface->recentFolders.readFromRegistry(store, KyReg::Root::CurrentUser, kReopenFoldersKey, kRecentMax,
                                               StringArrayStore::REG_PATH_VALUES);
    UpdateReopenMenu(prg->iface->recentFiles);
}

bool TQVLMWForm::UpdateReopenMenu(const StringArrayStore &list)
{
    // The drop-down keeps its first two items.
    const QList<QAction *> dropDown = FileOpenBtnMenu->actions();
    for (qsizetype k = 2; k < dropDown.size(); ++k)
        delete dropDown[k];
    qDeleteAll(FileRecentFiles->actions());
    bool any = false;
    for (uint64_t i = 0; i < list.size() && i < uint64_t(kRecentMax); ++i) {
        const StrStore *entry = list.at(i);
        if (!entry) continue;
        const QString path = toQString(*entry);
        for (QMenu *menu : {FileRecentFiles, FileOpenBtnMenu}) {
            QAction *a = menu->addAction(menuCaption(path));
            a->setStatusTip(QStringLiteral("Open \"%1\".").arg(path));
            a->setData(qulonglong(i));
            connect(a, &QAction::triggered, this, [this, i] { FileReopenClickKy(i); });
        }
        any = true;
    }
    if (any) {
        for (QMenu *menu : {FileRecentFiles, FileOpenBtnMenu}) {
            menu->addSeparator();
            QAction *clear = menu->addAction(QStringLiteral("Clear Recent Files List"));
            if (menu == FileOpenBtnMenu)
                clear->setStatusTip(QStringLiteral("Clear all entries in the recent files list."));
            connect(clear, &QAction::triggered, this, &TQVLMWForm::FileReopenClearRecentFilesList);
        }
    }
    return true;
}

void TQVLMWForm::updateAllReopenLists(const char16_t *path, codepage_t codePage)
{
    if (!prg || !prg->iface || !path || !*path) return;
    interfaceclass *i = prg->iface;
    if (i->recentFiles.addStringEx2(path, kRecentInsert)) {
        if (codePage > 0) i->recentFiles.setIntOption(0, kCodePageOption, codePage);
        UpdateReopenMenu(i->recentFiles);
    }
    const StrStore folder = folderOf(path);
    if (!folder.isEmpty()) i->recentFolders.addStringEx2(folder, kRecentInsert);
}

void TQVLMWForm::removeFromRecentFiles(const StrStore &path)
{
    if (!prg || !prg->iface) return;
    StringArrayStore &list = prg->iface->recentFiles;
    for (uint64_t k = list.size(); k-- > 0;) {
        const StrStore *entry = list.at(k);
        if (entry && entry->matchCase(path.c_str())) list.removePointerAtIndex(k);
    }
    UpdateReopenMenu(list);
}

void TQVLMWForm::FileReopenClickKy(uint64_t index)
{
    if (!prg || !prg->iface) return;
    const StringArrayStore &list = prg->iface->recentFiles;
    const StrStore *entry = index < list.size() ? list.at(index) : nullptr;
    if (!entry || entry->isEmpty()) return;
    const codepage_t cp = list.getIntOption(index, kCodePageOption);
    const StrStore path = *entry; // opening rebuilds the list
    if (shiftKeyDown()) {
        FileOpenClickAuxEx(nullptr, nullptr, path.c_str(), cp, kOpenDialogWithEncoding);
        return;
    }
    A args;
    args.set_filename(path);
    if (cp >= 0) args.codePage = cp;
    args.flags = A::FLAG_FROM_RECENT;
    addNewFileTab(args);
}

void TQVLMWForm::FileReopenClearRecentFilesList()
{
    if (!prg || !prg->iface) return;
    if (KyTaskDialogMBW(this, u"Are you sure you want to clear the recent files list?", u"Quorvale: Clear List?",
                        MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND, u"Are you sure?", nullptr) != IDYES) {
        setStatusBarTextEx(u"Clear canceled.", ST_NOTICE);
        return;
    }
    prg->iface->recentFiles.clear();
    UpdateReopenMenu(prg->iface->recentFiles);
    setStatusBarTextEx(u"Recent files list cleared.", ST_NOTICE);
}

void TQVLMWForm::FileRecentFolderClearList()
{
    if (!prg || !prg->iface) return;
    if (KyTaskDialogMBW(this, u"Are you sure you want to clear the recent folder list?", u"Quorvale: Clear List?",
                        MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND, u"Are you sure?", nullptr) != IDYES) {
        setStatusBarTextEx(u"Clear canceled.", ST_NOTICE);
        return;
    }
    prg->iface->recentFolders.clear();
    setStatusBarTextEx(u"Recent folder list cleared.", ST_NOTICE);
}

void TQVLMWForm::fillFolderMenu(QMenu *menu, bool save)
{
    menu->clear();
    if (!prg || !prg->iface) return;
    std::vector<QString> folders;
    const StringArrayStore &list = prg->iface->recentFolders;
    for (uint64_t k = 0; k < list.size(); ++k) {
        if (const StrStore *f = list.at(k)) folders.push_back(toQString(*f));
    }
    std::stable_sort(folders.begin(), folders.end(),
                     [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    if (folders.size() > size_t(kRecentMax)) folders.resize(size_t(kRecentMax));
    for (const QString &folder : folders) {
        QAction *a = menu->addAction(menuCaption(folder));
        a->setData(folder);
        if (save) {
            a->setStatusTip(QStringLiteral("Save to folder \"%1\".").arg(folder));
            connect(a, &QAction::triggered, this,
                    [this, folder] { FileSaveToFolderClickKy(StrStore(folder.toStdU16String().c_str())); });
        } else {
            a->setStatusTip(QStringLiteral("Open from folder \"%1\".").arg(folder));
            connect(a, &QAction::triggered, this, [this, folder] { FileReopenFromFolderClickKy(folder); });
        }
    }
    if (folders.empty()) return;
    menu->addSeparator();
    QAction *clear = menu->addAction(QStringLiteral("Clear Recent Folders List"));
    clear->setStatusTip(QStringLiteral("Clear all entries in the recent folders list."));
    connect(clear, &QAction::triggered, this, &TQVLMWForm::FileRecentFolderClearList);
}

void TQVLMWForm::UpdateOpenFromFolderMenu()
{
    fillFolderMenu(FileOpenFromRecentFolder, false);
    fillFolderMenu(TBXSubmenuItem2, false);
}

void TQVLMWForm::UpdateSaveAsToFolderMenu() { fillFolderMenu(FileSaveAsToRecentFolder, true); }

void TQVLMWForm::FileReopenFromFolderClickKy(const QString &folder)
{
    if (folder.isEmpty()) return;
    FileOpenClickAuxEx(nullptr, folder.toStdU16String().c_str(), nullptr, -1, 0);
}

void TQVLMWForm::SaveLastOpenFiles(unsigned flags)
{
    if (!prg || !prg->config || !prg->iface) return;
    if (!(prg->config->Flags40 & prgconfigclass::Flags40Bits::REOPEN_LAST_FILES)) return;
    StringArrayStore names;
    for (int t = 0; t < LMDTabControl1->count(); ++t) {
        const fileinfoclass *d = fileinfoclass::getFileInfoClassPtr(LMDTabControl1, t);
        if (!d || !d->isFile) continue;
        int64_t at = -1;
        names.addStringEx2(
            d->rawFileName,
            StringArrayStore::ADD_AT_END | StringArrayStore::ADD_NO_CUT | StringArrayStore::ADD_EMPTY_TOO, &at);
        if (at >= 0 && d->sourceCodePage > 0) names.setIntOption(uint64_t(at), kCodePageOption, d->sourceCodePage);
    }
    if (lastOpenFilesCopy && *lastOpenFilesCopy == names) return;
    KyRegistryExW *store = prg->registry();
    if (!store) return;
    store->reset(false);
    store->setRootKey(KyReg::Root::CurrentUser);
    store->DeleteKey(kLastOpenFilesKey);
    unsigned regFlags = StringArrayStore::REG_PATH_VALUES;
    if (flags & SLOF_KEEP_OPEN) regFlags |= StringArrayStore::REG_KEEP_OPEN;
    names.writeToRegistry(store, KyReg::Root::CurrentUser, kLastOpenFilesKey, kOwnCount, regFlags);
    lastOpenFilesCopy = std::make_unique<StringArrayStore>(names);
}

namespace {

constexpr const char16_t *kEditorKey = u"Software\\Trinavel\\Pelmorin v4\\Editor";
constexpr const char16_t *kReopeningGuard = u"ReopeningLastDocs";
constexpr int32_t kReopeningRunning = 0x1;
// Past this many documents the reopening shows the busy cursor.
constexpr uint64_t kBusyCursorDocuments = 5;

void writeReopeningGuard(KyRegistryExW *store, int32_t value)
{
    store->reset(false);
    store->setRootKey(KyReg::Root::CurrentUser);
    if (store->OpenKey(kEditorKey, true)) store->WriteInteger(kReopeningGuard, value);
    store->done();
}

} // namespace

void TQVLMWForm::reopenLastDocuments()
{
    if (!prg || !prg->config || !(prg->config->Flags40 & prgconfigclass::Flags40Bits::REOPEN_LAST_FILES)) return;
    KyRegistryExW *store = prg->registry();
    if (!store) return;
    int32_t guard = 0;
    store->reset(true);
    store->setRootKey(KyReg::Root::CurrentUser);
    if (store->OpenKeyReadOnly(kEditorKey)) store->ReadInteger(kReopeningGuard, guard, 0);
    store->done();
    // Still set: the last reopening never finished (a crash on one of them).
    if (guard & kReopeningRunning) {
        writeReopeningGuard(store, 0);
        setStatusBarTextEx(u"Not reopening documents because of a possible problem last time.", ST_ERROR);
        return;
    }
    setSplashStatus(u"Reopening last opened documents...");
    StringArrayStore list;
    list.readFromRegistry(store, KyReg::Root::CurrentUser, kLastOpenFilesKey, kOwnCount,
                          StringArrayStore::REG_PATH_VALUES);
    const uint64_t count = list.size();
    WindowControl busy(WindowControl::SAVE_CURSOR, this);
    if (count > kBusyCursorDocuments) busy.setBusyCursor();
    if (count > 0) {
        StrStore text(u"Reopening ");
        text << StrStore(int64_t(count)) << u" last opened " << StrStore::pluralize(u"document", int64_t(count))
             << u"...";
        setStatusBarTextEx(text.c_str(), ST_NOTICE);
    }
    writeReopeningGuard(store, kReopeningRunning);
    constexpr unsigned kReopenFlags = A::FLAG_NO_SCREENING | A::FLAG_NO_VALIDATE | A::FLAG_NO_PREVIEW |
                                      A::FLAG_NO_SELECT | A::FLAG_NO_RECENT | A::FLAG_MULTI_OPEN;
    for (uint64_t k = 0; k < count; ++k) {
        const StrStore *entry = list.at(k);
        if (!entry) continue;
        A args;
        args.set_filename(*entry);
        args.codePage = std::max(list.getIntOption(k, kCodePageOption), -1);
        args.flags = kReopenFlags;
        if (addNewFileTab(args) == OPEN_CANCEL_ALL) break;
    }
    writeReopeningGuard(store, 0);
    for (QTabBar *tabs : {LMDTabControl1, LMDTabControl2})
        if (tabs->count() > 0) selectTabWithIndex(tabs, 0, SEL_NO_PREVIEW, nullptr);
    checkNumDocumentsOpen();
    if (count > 0) setStatusBarTextEx(u"Done reopening documents.", 0);
    updateView2Int(V2_SECONDARY_FULL | V2_EDITOR_SETTINGS);
}

void TQVLMWForm::writeRecentLists(unsigned regFlags)
{
    KyRegistryExW *store = prg ? prg->registry() : nullptr;
    if (!store || !prg->iface) return;
    regFlags |= StringArrayStore::REG_PATH_VALUES;
    prg->iface->recentFiles.writeToRegistry(store, KyReg::Root::CurrentUser, kReopenKey, kRecentMax, regFlags);
    prg->iface->recentFolders.writeToRegistry(store, KyReg::Root::CurrentUser, kReopenFoldersKey, kRecentMax, regFlags);
}
