#include "mainwindow/editor_MainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabBar>
#include <QVBoxLayout>

#include "app/commands/CommandArgumentStuff.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/engine/KyEngineBinding.h"
#include "app/interfaceclass.h"
#include "app/settings/KyFormPlacement.h"
#include "app/tips/KyTips.h"
#include "base/strings/KyException.h"
#include "base/text/FileStore.h"
#include "documents/KyDocuments.h"

TQVLMWForm *QVLMWForm = nullptr;

namespace {

QString qs(const char16_t *p) { return p ? QString::fromUtf16(p) : QString(); }
QString qs(const StrStore &s) { return QString::fromUtf16(s.c_str(), qsizetype(s.length())); }

constexpr const char16_t *kLastOpenFilesKey = u"Software\\Trinavel\\Pelmorin v4\\Editor\\LastOpenFiles";
// Status-bar flag bit: write the text to the debug log too.
constexpr unsigned STATUS_LOG = 0x20;
// How long an error or information text stays (ms); a normal one stays until replaced.
constexpr int kStatusHoldMs = 10000;

} // namespace

TQVLMWForm::TQVLMWForm(QWidget *owner) : QMainWindow(owner)
{
    KyDocuments::install(); // the document record's own code, before any record is made
    QVLMWForm = this;
    gMainForm = this;
    gExitServices = this;
    setObjectName(QStringLiteral("QVLMWForm"));
    setWindowTitle(QStringLiteral("Quorvale"));
    buildControls();
    if (prg && prg->iface) KyStuff::loadFormStuff(prg->iface->MainFormPosition, this, 0);
    if (prg) {
        prg->vol.flags |= volatileclass::FLAG_MAIN_FORM_BUILDING;
        prg->KyInitializeForm(this);
    }
    setSplashStatus(u"Entering main form constructor...");
    setSplashStatus(u"Initializing editors and other controls...");
    setSplashStatus(u"Initializing other properties...");
    if (prg && prg->iface && (prg->iface->Flags40 & interfaceclass::Flags40Bits::MAIN_FORM_MAXIMIZED))
        setWindowState(windowState() | Qt::WindowMaximized);
    if (prg) prg->vol.flags &= ~volatileclass::FLAG_MAIN_FORM_BUILDING;
    gCommandHooks.fileExit = [this] { FileExitClick(); };
    gCommandHooks.addNewFileTab = [this](const StrStore &path) {
        AddNewFileTabArgsClass args;
        args.set_filename(path);
        args.flags = AddNewFileTabArgsClass::FLAG_FROM_COMMAND;
        addNewFileTab(args);
    };
    gCommandHooks.showStartupTips = [] { ShowStartupTips(0); };
    loadDLL();
}

TQVLMWForm::~TQVLMWForm()
{
    if (prg) {
        constexpr unsigned kCloseNow = 11;
        closeALLFiles(kCloseNow);
        prg->beforeDeleteMainForm();
    }
    gCommandHooks.fileExit = nullptr;
    gCommandHooks.addNewFileTab = nullptr;
    gCommandHooks.showStartupTips = nullptr;
    if (gExitServices == this) gExitServices = nullptr;
    if (gMainForm == this) gMainForm = nullptr;
    if (QVLMWForm == this) QVLMWForm = nullptr;
}

void TQVLMWForm::buildControls()
{
    EditorMainMenuSPX = menuBar();
    EditorMainMenuSPX->setObjectName(QStringLiteral("EditorMainMenuSPX"));
    QMenu *file = EditorMainMenuSPX->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("FileMenu"));
    FileExit = file->addAction(QStringLiteral("E&xit"));
    FileExit->setObjectName(QStringLiteral("FileExit"));
    connect(FileExit, &QAction::triggered, this, &TQVLMWForm::FileExitClick);

    TabControl1Panel = new QWidget(this);
    TabControl1Panel->setObjectName(QStringLiteral("TabControl1Panel"));
    auto *layout = new QVBoxLayout(TabControl1Panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    LMDTabControl1 = new QTabBar(TabControl1Panel);
    LMDTabControl1->setObjectName(QStringLiteral("LMDTabControl1"));
    LMDTabControl1->setDocumentMode(true);
    LMDTabControl1->setExpanding(false);
    LMDEdit1 = new KyEditView(TabControl1Panel);
    LMDEdit1->setObjectName(QStringLiteral("LMDEdit1"));
    MasterEditDocument = new KyEditDocument(this);
    MasterEditDocument->setObjectName(QStringLiteral("MasterEditDocument"));
    MasterEditDocument->setReadOnly(true);
    LMDEdit1->setEditDocument(MasterEditDocument);
    layout->addWidget(LMDTabControl1);
    layout->addWidget(LMDEdit1, 1);
    setCentralWidget(TabControl1Panel);

    HTMLStatusBar = statusBar();
    HTMLStatusBar->setObjectName(QStringLiteral("HTMLStatusBar"));

    if (prg) {
        auto *rec = new tabinfoclass(LMDTabControl1, TabControl1Panel);
        rec->documents = &prg->vol.openDocuments;
        prg->vol.tabInfos.add(rec);
    }
    connect(LMDTabControl1, &QTabBar::currentChanged, this, &TQVLMWForm::TabControlChange);
    resize(900, 640);
}

void TQVLMWForm::loadDLL()
{
    if (!prg) return;
    if (!prg->vol.engineModule) {
        // A failure was shown and "-Quit" queued: the first idle pass closes the window.
        if (prg->vol.loadDLL(this, 0) < 0) return;
    }
    if (!prg->vol.engineModule) throw Exception(kCannotLoadEngine);
    // The engine keeps the window as an opaque value to hand back.
    KyEngine::PMQSetInteger3(kEngineApplicationWindow, int64_t(reinterpret_cast<intptr_t>(this)));
}

bool TQVLMWForm::isShuttingDown() const { return !prg || prg->vol.shutdown.load() || QCoreApplication::closingDown(); }

// ---------------------------------------------------------------------------
// services

void TQVLMWForm::setStatusBarText(const char16_t *text, unsigned flags)
{
    if (!HTMLStatusBar) return;
    const bool held = flags & (STATUS_ERROR | STATUS_INFO);
    HTMLStatusBar->showMessage(qs(text), held ? kStatusHoldMs : 0);
    if ((flags & STATUS_LOG) && prg && (prg->configFlags & GlobalConfigClass::CONFIG_DEBUG_LOG) && text)
        prg->DebugLog(text);
}

void TQVLMWForm::displayMessage(const char16_t *text, const char16_t *caption, unsigned type,
                                const char16_t *instruction)
{
    KyTaskDialogMBW(this, text, caption, type, instruction, nullptr);
}

void TQVLMWForm::selectTab(QTabBar *tabs, fileinfoclass *doc, unsigned flags, unsigned *out)
{
    if (!tabs) tabs = LMDTabControl1;
    selectTabWithIndex(tabs, fileinfoclass::getFileInfoClassIndex(tabs, doc), flags, out);
}

void TQVLMWForm::selectTabWithIndex(QTabBar *tabs, int64_t index, unsigned, unsigned *out)
{
    if (out) *out = 0;
    if (!tabs || index < 0 || index >= tabs->count()) return;
    if (tabs->currentIndex() == int(index))
        TabControlChange(int(index));
    else
        tabs->setCurrentIndex(int(index));
}

void *TQVLMWForm::shownDocument(QWidget *editView) const
{
    auto *view = qobject_cast<KyEditView *>(editView);
    return view ? view->editDocument() : nullptr;
}

QObject *TQVLMWForm::formComponent(const char16_t *name) const
{
    const QString n = qs(name);
    if (n == QLatin1String("LMDEdit1")) return LMDEdit1;
    if (n == QLatin1String("MasterEditDocument")) return MasterEditDocument;
    if (n == QLatin1String("LMDTabControl1")) return LMDTabControl1;
    if (n == QLatin1String("HTMLStatusBar")) return HTMLStatusBar;
    return findChild<QObject *>(n);
}

fileinfoclass *TQVLMWForm::getActiveFileInfoClassPtr() const
{
    return fileinfoclass::getFileInfoClassPtr(LMDTabControl1, -1);
}

void TQVLMWForm::showDocument(fileinfoclass *doc)
{
    auto *edit = doc ? static_cast<KyEditDocument *>(doc->editDocument) : nullptr;
    LMDEdit1->setEditDocument(edit ? edit : MasterEditDocument);
    StrStore name;
    if (doc) doc->getFileName(name, fileinfoclass::NAME_FULL_PATH);
    setWindowTitle(name.isEmpty() ? QStringLiteral("Quorvale") : qs(name) + QStringLiteral(" - Quorvale"));
}

void TQVLMWForm::TabControlChange(int index)
{
    if (isShuttingDown()) return;
    showDocument(fileinfoclass::getFileInfoClassPtr(LMDTabControl1, index));
}

int TQVLMWForm::addNewFileTab(AddNewFileTabArgsClass &args)
{
    if (!prg || args.fileName.isEmpty()) return -1;
    FileStore text;
    constexpr flags_t kLoadFlags = FileStore::LoadDetectDeclarations | FileStore::LoadRefuseBinary;
    if (text.loadFileEx(args.fileName.c_str(), "rb", -1, kLoadFlags) != FileStore::LoadOk) {
        StrStore status(u"Cannot open \"");
        status << args.fileName << u"\"";
        if (text.error && text.error->isError()) {
            status << u": ";
            text.error->getError_Append(status);
        }
        setStatusBarText(status.c_str(), STATUS_ERROR);
        return -1;
    }
    auto *doc = new fileinfoclass(&prg->vol.openDocuments);
    KyEditDocument *edit = doc->editDocument;
    edit->codePage = text.codePage;
    edit->beginUpdate();
    for (uint64_t i = 0; i < text.size(); ++i) {
        const StrStore *line = text.at(i);
        KyEdit::addLine(edit, line ? line->c_str() : u"");
    }
    edit->endUpdate();
    edit->editor().SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    edit->editor().SendScintilla(QsciScintillaBase::SCI_SETSAVEPOINT);
    edit->setReadOnly(true);

    doc->setFileName(args.fileName);
    doc->sourceCodePage = text.codePage;
    prg->vol.openDocuments.add(doc);
    tabinfoclass::addNewTabNew(&prg->vol.tabInfos, &prg->vol.openDocuments, doc);
    selectTab(LMDTabControl1, doc, 0, nullptr);
    StrStore status(u"Opened \"");
    status << args.fileName << u"\" (read-only).";
    setStatusBarText(status.c_str(), STATUS_NORMAL);
    return 0;
}

int TQVLMWForm::closeALLFiles(unsigned flags)
{
    // Documents are read-only: there is nothing unsaved to ask about; without
    // CLOSE_NOW the call only asks.
    constexpr unsigned CLOSE_NOW = 0x1;
    if (!prg || !(flags & CLOSE_NOW)) return 0;
    LMDEdit1->setEditDocument(MasterEditDocument);
    const QSignalBlocker quiet(LMDTabControl1);
    while (LMDTabControl1->count() > 0)
        LMDTabControl1->removeTab(LMDTabControl1->count() - 1);
    PointerArrayManagerT<fileinfoclass> &docs = prg->vol.openDocuments;
    docs.clear(); // each record releases its edit document
    return 0;
}

void TQVLMWForm::SaveLastOpenFiles(unsigned)
{
    if (!prg) return;
    StringArrayStore names;
    const PointerArrayManagerT<fileinfoclass> &docs = prg->vol.openDocuments;
    for (uint64_t i = 0; i < docs.size(); ++i) {
        const fileinfoclass *d = docs.at(i);
        if (d && d->isFile)
            names.addStringEx2(d->rawFileName, StringArrayStore::ADD_AT_END | StringArrayStore::ADD_NO_CUT);
    }
    KyRegistryExW *store = prg->registry();
    if (!store) return;
    store->reset(false);
    store->DeleteKey(kLastOpenFilesKey);
    constexpr int64_t kCountAll = -2;
    names.writeToRegistry(store, KyReg::Root::CurrentUser, kLastOpenFilesKey, kCountAll, 0);
    store->CloseKey();
}

void TQVLMWForm::updateTRect()
{
    if (!prg || isShuttingDown() || !prg->vol.firstIdle.load() || !isVisible()) return;
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) return;
    if (KyStuff::saveFormStuff(prg->vol.lastNormalPlacement, this, 0)) prg->vol.lastNormalPlacementSet = true;
}

void TQVLMWForm::FileExitClick() { close(); }

void TQVLMWForm::closeEvent(QCloseEvent *event)
{
    const bool canClose = ShutdownFunction();
    event->setAccepted(canClose);
    if (canClose) QCoreApplication::quit();
}

void TQVLMWForm::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    updateTRect();
}

void TQVLMWForm::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    updateTRect();
}

// ---------------------------------------------------------------------------
// idle

void TQVLMWForm::ApplicationEvents1Idle()
{
    if (isShuttingDown()) return;
    if (prg->vol.flags.load() & volatileclass::FLAG_QUIT_REQUESTED) {
        close();
        return;
    }
    ++m_idleCount;
    if (m_idleCount == 1) {
        m_firstIdleTick = prg->getTickCount();
        prg->vol.firstIdle = true;
        CloseSplashForm();
        updateTRect();
    } else if (m_idleCount == kTipsIdlePass) {
        prg->vol.addCommand(u"-ShowStartupTips", volatileclass::COMMAND_REPLACE_EQUAL);
    }
    CommandArgumentStuff::process();
    if (prg->vol.flags.load() & volatileclass::FLAG_QUIT_REQUESTED) close();
}
