// The preview controller over a fake host and a fake view, with no main
// window and no browser: what may be previewed, Back and Forward in either
// mode, the preview after a selection, a save, a reload and a close of the
// previewed document, and browse mode's page source landing in the WB Source
// document.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTabBar>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "../app/scoped_answers.h"
#include "app/controls/KyBrowserWait.h"
#include "app/edit/KyEditDocument.h"
#include "app/editor_classdefs.h"
#include "app/fileinfoclass.h"
#include "app/interfaceclass.h"
#include "base/text/TextBridge.h"
#include "browser/KyBrowserView.h"
#include "controller_fixture.h"
#include "documents/KyDocuments.h"
#include "mainwindow/KyTabSelection.h"
#include "mainwindow/controllers/KyPreviewController.h"

namespace {

using Controller = KyPreviewController;
using B40 = interfaceclass::Flags40Bits;
using B2 = interfaceclass::Flags2V45Bits;

// A view that shows whatever it is sent to at once.
class FakeView : public KyBrowserView {
public:
    QWidget *widget() override { return &page; }
    // The address changes within the call and nothing reports the end of a load, so tests call the
    // controller's completion methods themselves.
    void load(const QUrl &url) override
    {
        loads.push_back(url);
        address = url;
    }
    void reload() override { ++reloads; }
    void stop() override { ++stops; }
    void back() override { ++backs; }
    void forward() override { ++forwards; }
    QUrl url() const override { return address; }
    QString title() const override { return {}; }
    bool isLoading() const override { return false; }
    // The history is a pair set by the test, back first and forward second; back() and forward()
    // only count and leave it alone.
    bool canGoBack() const override { return history.first; }
    bool canGoForward() const override { return history.second; }
    void findText(const QString &) override {}
    void print(QPrinter *) override {}
    void setPreviewRoot(const QString &r) override { root = r; }
    // The same method is given for whatever address is asked about, so a test sets it before it
    // starts a capture.
    QString lastMainFrameMethod(const QUrl &) override { return method; }
    // The page answers the capture's poll at once.
    void runIsolatedScript(const QString &, std::function<void(const QVariant &)> done) override
    {
        // The script itself is ignored. The answer is given the view, so a case can change the
        // address in the middle of a capture; with no answer set, the callback is not called.
        if (done && answer) done(answer(*this));
    }

    QWidget page;
    QUrl address;
    QString root;
    // Loads and reloads are kept apart, because showing the same copy again must be a reload and
    // not a second load.
    std::vector<QUrl> loads;
    int reloads = 0, stops = 0, backs = 0, forwards = 0;
    std::pair<bool, bool> history{false, false};
    QString method = QStringLiteral("GET");
    std::function<QVariant(FakeView &)> answer;
};

// Idle and complete from the start, so a wait on the browser has nothing to wait for.
class FakeWaitable : public KyBrowserWaitable {
public:
    bool isBusy() const override { return false; }
    void stop() override {}
    bool isComplete() const override { return true; }
};

// Plays the window around the preview panel. Tests set the current document, the page the panel
// lies in and whether it is hidden; what the controller asks for is recorded. The tab bar and the
// list of open documents are real, so changes to them last from one step to the next.
class FakePreviewHost : public FakeWindowHost<KyPreviewHost> {
public:
    struct Selection {
        int index;
        unsigned flags;
    };
    // One switch takes away the view and its waitable together, so the controller cannot meet one
    // without the other.
    KyBrowserView *view() override { return hasView ? &theView : nullptr; }
    KyBrowserWaitable *waitable() override { return hasView ? &theWaitable : nullptr; }
    void switchOn() override { ++switchedOn; }
    bool hasNavigated() const override { return navigated; }
    void setNavigated() override { navigated = true; }
    bool hiddenBehindTab() const override { return hidden; }
    // With modePage 2, asking for the preview page compares 2 with 1 and gives false, and asking
    // for the browser page gives true. With 0 both are false, the case of a panel outside the mode
    // pages.
    bool inModePage(bool preview) const override { return modePage == (preview ? 1 : 2); }
    // Only records the request. It changes neither modePage nor the mode, so a test sees that the
    // controller left the mode to the page change.
    void showModePage(bool preview) override { shownPages.push_back(preview ? 1 : 2); }
    QString addressText() const override { return address; }
    void setAddressText(const QString &text) override { address = text; }
    void setAddressItems(const QStringList &list) override { items = list; }
    void setBackForward(bool b, bool f) override { backForward = {b, f}; }
    void setBackForwardTips(const QString &b, const QString &f) override { tips = {b, f}; }
    void restartReloadTimer() override { ++timerRestarts; }
    QTabBar *currentTabControl() override { return &tabs; }
    // This and activeDocument() return the same pointer, which tests set by hand; selecting a tab
    // in the fake bar does not alter it.
    fileinfoclass *currentTabDocument() override { return current; }
    fileinfoclass *activeDocument() override { return current; }
    // Moves the bar as well as recording the call, so the next Back or Forward starts from the tab
    // just selected.
    void selectTabWithIndex(QTabBar *t, int index, unsigned flags) override
    {
        EXPECT_EQ(t, &tabs);
        selections.push_back({index, flags});
        tabs.setCurrentIndex(index);
    }
    void selectDocument(fileinfoclass *doc, unsigned) override { selected.push_back(doc); }
    // Creates the document that browse mode's page source goes into. It is marked as the source
    // and put in the list of open documents, where a later lookup can find it.
    fileinfoclass *addSourceDocument(bool) override
    {
        auto *doc = new fileinfoclass(&prg->vol.openDocuments);
        KyDocuments::setWBSource(*doc, true);
        prg->vol.openDocuments.add(doc);
        return doc;
    }
    // Called once a capture has filled its document, so the size of this list is the number of
    // captures.
    void sourceLoaded(fileinfoclass *doc) override { loaded.push_back(doc); }
    void validateCurrent() override { ++validations; }

    FakeView theView;
    FakeWaitable theWaitable;
    QTabBar tabs;
    bool hasView = true, navigated = false, hidden = false;
    int modePage = 0; // the panel in no page (0), the Preview (1) or the Browser page (2)
    std::vector<int> shownPages;
    fileinfoclass *current = nullptr;
    QString address;
    QStringList items;
    std::pair<bool, bool> backForward{false, false};
    std::pair<QString, QString> tips;
    int switchedOn = 0, timerRestarts = 0, validations = 0;
    // Tab selections keep their flags so the focus rule can be checked; documents selected
    // directly are listed separately below.
    std::vector<Selection> selections;
    std::vector<fileinfoclass *> selected, loaded;
};

class PreviewController : public ControllerTest<FakePreviewHost, Controller> {
protected:
    void configure() override
    {
        KyDocuments::install(); // the records free what the documents layer attached
        prg->vol.firstIdle = true;
        // The building flag is cleared and the first idle pass marked as done, so commands act as
        // they do in a running window.
        prg->vol.flags &= ~volatileclass::FLAG_MAIN_FORM_BUILDING;
        // On, in preview mode, refreshing after a save.
        prg->iface->Flags40 |= B40::WEB_BROWSER;
        prg->iface->Flags2V45 |= B2::BROWSER_PREVIEW_MODE | B2::REFRESH_BROWSER_ON_SAVE;
        // Both are off by default here, so a counted reload or validation comes from the step
        // under test. The capture test turns validation on itself.
        prg->iface->Flags2V45 &= ~(B2::WB_AUTO_REFRESH | B2::WB_AUTO_VALIDATE);
    }
    void ready() override { host->theView.page.show(); }
    // Changes the setting only; buttons and tips follow when the controller is told. Static, so
    // that the captureless steps of the save test can call it.
    static void previewMode(bool on)
    {
        if (on)
            prg->iface->Flags2V45 |= B2::BROWSER_PREVIEW_MODE;
        else
            prg->iface->Flags2V45 &= ~B2::BROWSER_PREVIEW_MODE;
    }
    // An open document of a file in the test's folder with that text.
    fileinfoclass *open(const char *name, const char16_t *text = u"<title>t</title><p>text</p>")
    {
        // Only the name points into the folder: no file is written, and the text is held by the
        // edit document alone. What the preview shows must therefore come from the text in memory.
        auto *doc = new fileinfoclass(&prg->vol.openDocuments);
        KyDocuments::setFileName(*doc, StrStore(dir.filePath(QLatin1String(name))));
        doc->editDocument->appendLine(text, std::char_traits<char16_t>::length(text));
        prg->vol.openDocuments.add(doc);
        return doc;
    }
    static void setText(fileinfoclass *doc, const QString &text)
    {
        // The length passed on is in UTF-8 bytes, which can be more than the number of characters.
        const QByteArray bytes = text.toUtf8();
        doc->editDocument->setUtf8Text(bytes.constData(), size_t(bytes.size()), true);
    }
    // The preview is loaded from a copy beside the document: page.html gives ~qvl_wb_page.html in
    // the same folder.
    QString copyOf(const char *name) const { return dir.filePath(QStringLiteral("~qvl_wb_") + QLatin1String(name)); }
    // A missing or unreadable file gives empty bytes, so a contains() check on it simply fails.
    static QByteArray read(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    ScopedAnswers boxes;
};

TEST_F(PreviewController, WhatCanBePreviewed)
{
    struct Case {
        const char *address;
        bool can;
    } cases[] = {
        {"/x/page.HTML", true},       {"/x/page.php", true},          {"/x/style.css", false},
        {"/x/readme", false},         {"https://example.org/", true}, {"http://h/a.css", true},
        {"file:///x/page.htm", true}, {"file:///x/a.css", false},     {"", false},
    };
    for (const Case &c : cases) {
        const StrStore a(QString::fromLatin1(c.address).toStdU16String().c_str());
        // A local address goes by its extension, in any case of letters, and one without an
        // extension is refused. A web address is accepted whatever it ends in: a.css passes with
        // http and fails with file.
        EXPECT_EQ(controller->WBCanPreview(&a, Controller::WBP_ADDRESS), c.can) << c.address;
        // The kind must fit the overload: text asked about as a document is refused, and so is a
        // document asked about as an address further down.
        EXPECT_FALSE(controller->WBCanPreview(&a, Controller::WBP_DOCUMENT))
            << c.address << ": not asked as an address";
    }
    const StrStore folder(dir.path().toStdU16String().c_str());
    // A folder is fine as an address, while a document that turns out to be a folder is refused
    // below.
    EXPECT_TRUE(controller->WBCanPreview(&folder, Controller::WBP_ADDRESS));

    // A document: by its name, a folder never, the WB Source document never with its content.
    QDir(dir.path()).mkdir(QStringLiteral("site.html"));
    fileinfoclass untitled;
    // The second argument is the length in UTF-16 units: three for the opening tag, three for the
    // word and four for the closing tag make 10.
    untitled.editDocument->appendLine(u"<p>new</p>", 10);
    fileinfoclass *page = open("page.html");
    fileinfoclass *css = open("style.css");
    // Its name ends in .html although a directory lies there, so judging by the extension alone
    // would accept it.
    fileinfoclass *folderDoc = open("site.html");
    fileinfoclass source;
    KyDocuments::setWBSource(source, true);
    const unsigned both = Controller::WBP_DOCUMENT | Controller::WBP_CONTENT;
    EXPECT_TRUE(controller->WBCanPreview(&untitled, both));
    EXPECT_TRUE(controller->WBCanPreview(page, both));
    EXPECT_FALSE(controller->WBCanPreview(page, Controller::WBP_ADDRESS));
    EXPECT_FALSE(controller->WBCanPreview(css, both));
    EXPECT_FALSE(controller->WBCanPreview(folderDoc, both));
    // The source document passes on its own but not with the content flag, unlike the untitled and
    // the saved page, which pass with both.
    EXPECT_TRUE(controller->WBCanPreview(&source, Controller::WBP_DOCUMENT));
    EXPECT_FALSE(controller->WBCanPreview(&source, both));
    // The cast picks the overload for documents; a bare nullptr would fit the one for addresses
    // too.
    EXPECT_FALSE(controller->WBCanPreview(static_cast<fileinfoclass *>(nullptr), both));
}

TEST_F(PreviewController, BackAndForwardFollowTheMode)
{
    // Preview mode: they move between the documents, round the ends, keeping the focus.
    controller->WBUpdateForPreviewMode();
    // Both are enabled although the fake view has no history, since in this mode they do not
    // depend on it.
    EXPECT_EQ(host->backForward, std::make_pair(true, true));
    EXPECT_EQ(host->tips.first, QStringLiteral("Preview Previous Document"));
    EXPECT_EQ(host->tips.second, QStringLiteral("Preview Next Document"));
    for (int i = 0; i < 3; ++i)
        host->tabs.addTab(QString::number(i));
    host->tabs.setCurrentIndex(0);
    // From tab 0, Back wraps to 2, Forward wraps from there to 0, and Forward again goes to 1.
    controller->WBBackBtnClick();
    controller->WBForwardBtnClick();
    controller->WBForwardBtnClick();
    ASSERT_EQ(host->selections.size(), 3u);
    EXPECT_EQ(host->selections[0].index, 2);
    EXPECT_EQ(host->selections[1].index, 0);
    EXPECT_EQ(host->selections[2].index, 1);
    EXPECT_EQ(host->selections[0].flags, KyTabSelection::SEL_NO_FOCUS);
    prg->vol.firstIdle = false;
    controller->WBBackBtnClick();
    EXPECT_EQ(host->selections.size(), 3u) << "not before the first idle pass";
    // The view's own history was not touched by any of the clicks made in preview mode.
    EXPECT_EQ(host->theView.backs, 0);

    // Browse mode: the view's history, which they follow as a load ends.
    previewMode(false);
    // The first idle flag is still cleared from the step above, so what follows also shows that
    // browse mode's buttons do not wait for it.
    host->theView.history = {true, false};
    controller->WBUpdateForPreviewMode();
    EXPECT_EQ(host->backForward, std::make_pair(true, false));
    EXPECT_EQ(host->tips.first, QStringLiteral("Back"));
    controller->WBBackBtnClick();
    controller->WBForwardBtnClick();
    EXPECT_EQ(host->theView.backs, 1);
    EXPECT_EQ(host->theView.forwards, 1);
    EXPECT_EQ(host->selections.size(), 3u);
    host->theView.history = {false, true};
    prg->iface->Flags40 &= ~B40::WEB_BROWSER; // no capture: only the buttons
    // The history was changed without telling the controller; the buttons take over the new pair
    // when the load is reported as complete.
    controller->WBDocumentComplete();
    EXPECT_EQ(host->backForward, std::make_pair(false, true));
    host->hasView = false;
    controller->WBUpdateForPreviewMode();
    EXPECT_EQ(host->backForward, std::make_pair(false, false)) << "no view, no history";
}

// The Options menu's modes: from the other mode's page, that page's
// neighbour comes forward (its page change sets the mode); elsewhere the mode
// changes at once, and preview mode shows the current document.
TEST_F(PreviewController, TheOptionsMenusModes)
{
    // Preview mode loads the current document as soon as it is switched on, so there has to be one
    // for the third case.
    host->current = open("page.html");
    struct Case {
        const char *name;
        bool preview; // the mode before
        int modePage; // where the panel lies
        bool clickPreview;
        bool previewAfter;
        // Pages use the host's numbers, 1 for Preview and 2 for Browser; an empty list means that
        // no page was asked for.
        std::vector<int> shown;
        size_t loads;
    } cases[] = {
        {"browse, docked", true, 0, false, false, {}, 0},
        {"browse, from the Preview page", true, 1, false, true, {2}, 0},
        {"preview, docked", false, 0, true, true, {}, 1},
        {"preview, from the Browser page", false, 2, true, false, {1}, 0},
    };
    for (const Case &c : cases) {
        // The mode and the panel's place are set directly for each case, and both records are
        // emptied so the expected values stand for one click.
        previewMode(c.preview);
        host->modePage = c.modePage;
        host->shownPages.clear();
        host->theView.loads.clear();
        if (c.clickPreview)
            controller->WBOptionsPreviewClick();
        else
            controller->WBOptionsBrowseClick();
        // From the Preview page, Browse asks for page 2 and the mode stays preview here, because
        // the fake has no page change to follow. With the panel docked the mode flips at once.
        EXPECT_EQ(bool(prg->iface->Flags2V45 & B2::BROWSER_PREVIEW_MODE), c.previewAfter) << c.name;
        EXPECT_EQ(host->shownPages, c.shown) << c.name;
        EXPECT_EQ(host->theView.loads.size(), c.loads) << c.name;
    }
    // Left over from the third case, where the mode was changed by the command itself; the helper
    // that sets the mode does not touch the tips.
    EXPECT_EQ(host->tips.first, QStringLiteral("Preview Previous Document"));
    prg->vol.firstIdle = false;
    previewMode(true);
    host->modePage = 0;
    controller->WBOptionsBrowseClick();
    EXPECT_TRUE(prg->iface->Flags2V45 & B2::BROWSER_PREVIEW_MODE) << "not before the first idle pass";
}

TEST_F(PreviewController, ThePreviewFollowsSelectionSaveReloadAndClose)
{
    fileinfoclass *page = open("page.html");
    fileinfoclass *other = open("other.html");
    fileinfoclass *css = open("style.css");
    const QUrl copy = QUrl::fromLocalFile(copyOf("page.html"));

    // Selected: previewed from its copy, the address shown, the timer started again.
    host->current = page;
    controller->WBPreviewSelected(page);
    ASSERT_EQ(host->theView.loads, std::vector<QUrl>{copy});
    EXPECT_EQ(controller->wbPreviewedDocument(), page);
    EXPECT_EQ(host->address, copy.toLocalFile());
    EXPECT_EQ(toQString(controller->previewPath()), copy.toLocalFile());
    EXPECT_TRUE(host->navigated);
    EXPECT_EQ(host->timerRestarts, 1);
    // The root is the parent of the document's folder, in canonical form so that a symbolic link
    // in the temporary path does not spoil the comparison.
    EXPECT_EQ(host->theView.root, QFileInfo(dir.path() + QStringLiteral("/..")).canonicalFilePath());
    EXPECT_TRUE(read(copy.toLocalFile()).contains("<p>text</p>"));
    // Three selections that must not load, each for a reason of its own: the document is shown
    // already, a style sheet cannot be previewed, and the panel is hidden behind another page.
    controller->WBPreviewSelected(page);
    host->current = css;
    controller->WBPreviewSelected(css);
    host->hidden = true;
    host->current = other;
    controller->WBPreviewSelected(other);
    EXPECT_EQ(host->theView.loads.size(), 1u) << "shown already, not previewable, or hidden behind a page";
    // The page is made current again, because the reload steps below depend on the previewed
    // document being the current one.
    host->hidden = false;
    host->current = page;

    struct Step {
        const char *name;
        void (*act)(Controller &, fileinfoclass *page, fileinfoclass *other);
        // A running total over all the steps, not the reloads of one: 1, 1, 1, 1, 2, 2. Only the
        // first save and the first reading again add to it.
        int reloads; // the view's reloads after the step
    } steps[] = {
        {"the previewed document saved", [](Controller &c, fileinfoclass *p, fileinfoclass *) { c.WBAfterSave(p); }, 1},
        {"another document saved", [](Controller &c, fileinfoclass *, fileinfoclass *o) { c.WBAfterSave(o); }, 1},
        {"saved without the option",
         [](Controller &c, fileinfoclass *p, fileinfoclass *) {
             // The option is put back within the step, as the mode is in the next one, so that
             // each step starts from the same settings.
             prg->iface->Flags2V45 &= ~B2::REFRESH_BROWSER_ON_SAVE;
             c.WBAfterSave(p);
             prg->iface->Flags2V45 |= B2::REFRESH_BROWSER_ON_SAVE;
         },
         1},
        {"saved in browse mode",
         [](Controller &c, fileinfoclass *p, fileinfoclass *) {
             previewMode(false);
             c.WBAfterSave(p);
             previewMode(true);
         },
         1},
        {"the previewed document read again",
         [](Controller &c, fileinfoclass *p, fileinfoclass *) { c.WBAfterReload(p); }, 2},
        {"another document read again", [](Controller &c, fileinfoclass *, fileinfoclass *o) { c.WBAfterReload(o); },
         2},
    };
    for (const Step &s : steps) {
        // The text names the step, so the copy on disk tells which step wrote it last.
        setText(page, QStringLiteral("<p>%1</p>").arg(QLatin1String(s.name)));
        s.act(*controller, page, other);
        EXPECT_EQ(host->theView.reloads, s.reloads) << s.name;
        EXPECT_EQ(host->theView.loads.size(), 1u) << s.name << ": the same address reloads";
    }
    // The fifth step's text is still there although a sixth text was set afterwards, so a step
    // that does not refresh does not write the copy either.
    EXPECT_TRUE(read(copy.toLocalFile()).contains("the previewed document read again"))
        << "the copy is written again from the text";
    // Read again while another document is current: not the one shown.
    host->current = other;
    // The page is still the previewed document, yet with another one current its reading again
    // adds no reload.
    controller->WBAfterReload(page);
    EXPECT_EQ(host->theView.reloads, 2);
    host->current = page;

    // Closed: forgotten, and a document that comes back at the record's
    // address is a new one to preview.
    controller->documentClosing(page);
    EXPECT_EQ(controller->wbPreviewedDocument(), nullptr);
    controller->WBAfterSave(page);
    EXPECT_EQ(host->theView.reloads, 2);
    controller->WBPreviewSelected(page);
    // A second load and not a reload, which shows that nothing of the closed document was
    // remembered.
    EXPECT_EQ(host->theView.loads.size(), 2u);
    EXPECT_EQ(controller->wbPreviewedDocument(), page);
}

TEST_F(PreviewController, BrowseModeCapturesThePageSourceOnce)
{
    previewMode(false);
    const QString file = dir.filePath(QStringLiteral("served.html"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<title>Served</title><p>served</p>");
    }
    // Set directly, without load(), as if the user had followed a link to the file; the completion
    // call below does the rest.
    host->theView.address = QUrl::fromLocalFile(file);
    EXPECT_EQ(controller->KyWBDocumentComplete(Controller::WBC_FROM_LOAD), Controller::WBC_DONE);
    EXPECT_EQ(host->address, file);
    ASSERT_EQ(host->loaded.size(), 1u);
    fileinfoclass *source = host->loaded[0];
    EXPECT_TRUE(source->isWBSource());
    EXPECT_EQ(source->editDocument->text(), QStringLiteral("<title>Served</title><p>served</p>"));
    // The base address is the file the page came from, in the same plain path form as the address
    // box.
    EXPECT_EQ(toQString(source->basehref), file);
    // The lookup finds the document the host has just created and does not make another.
    EXPECT_EQ(controller->getFileInfoClassPtr(nullptr, Controller::WBSRC_LOOK_UP), source);
    EXPECT_EQ(host->validations, 0) << "validated only when asked";

    // The same address again leaves the source alone; a refresh takes it again.
    setText(source, QStringLiteral("changed"));
    // A modified source counts as edited by hand and is set aside at the next capture, so the mark
    // is cleared to keep this a plain source document.
    source->editDocument->setModified(false);
    EXPECT_EQ(controller->KyWBDocumentComplete(Controller::WBC_FROM_LOAD), Controller::WBC_DONE);
    // The replaced text survives because the address was captured before. Only the refresh that
    // follows takes the page again, into the same document.
    EXPECT_EQ(source->editDocument->text(), QStringLiteral("changed"));
    EXPECT_EQ(controller->KyWBDocumentComplete(Controller::WBC_AFTER_REFRESH), Controller::WBC_DONE);
    EXPECT_TRUE(source->editDocument->text().contains(QLatin1String("Served")));

    // Edited by hand: it stays a document of its own, and a fresh one takes
    // the page, validated at once when asked.
    setText(source, QStringLiteral("my edits"));
    source->editDocument->setModified(true);
    prg->iface->Flags2V45 |= B2::WB_AUTO_VALIDATE;
    EXPECT_EQ(controller->KyWBDocumentComplete(Controller::WBC_AFTER_REFRESH), Controller::WBC_DONE);
    // The edited document loses its mark as the source, which keeps the edits and leaves the
    // lookup free to return the new one.
    EXPECT_FALSE(source->isWBSource());
    EXPECT_EQ(source->editDocument->text(), QStringLiteral("my edits"));
    fileinfoclass *fresh = controller->getFileInfoClassPtr(nullptr, Controller::WBSRC_LOOK_UP);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, source);
    EXPECT_TRUE(fresh->editDocument->text().contains(QLatin1String("Served")));
    EXPECT_EQ(host->validations, 1);
    // The host validates whatever is current, so the fresh document has to be selected first or
    // another one would be checked.
    EXPECT_EQ(host->selected, std::vector<fileinfoclass *>{fresh}) << "shown before it is validated";

    // Nothing is captured in preview mode, with the browser off, or when the page is gone.
    const size_t captures = host->loaded.size();
    previewMode(true);
    // Preview mode reports the same result as a successful capture; the unchanged count at the end
    // shows that nothing was taken.
    EXPECT_EQ(controller->KyWBDocumentComplete(Controller::WBC_AFTER_REFRESH), Controller::WBC_DONE);
    previewMode(false);
    prg->iface->Flags40 &= ~B40::WEB_BROWSER;
    EXPECT_EQ(controller->KyWBDocumentComplete(Controller::WBC_AFTER_REFRESH), Controller::WBC_OFF);
    prg->iface->Flags40 |= B40::WEB_BROWSER;
    // The source of a local page is read from its file, so removing the file makes the capture
    // fail and puts a message on the status line.
    QFile::remove(file);
    EXPECT_EQ(controller->KyWBDocumentComplete(Controller::WBC_AFTER_REFRESH), Controller::WBC_NO_SOURCE);
    EXPECT_EQ(host->status.back(), QStringLiteral("Error loading browser source. More: WBSaveHtmlToStream() failed."));
    EXPECT_EQ(host->loaded.size(), captures);
}

// A web page's source is the bytes its own document fetched: never a resent
// form, never the bytes of a document the page has left.
TEST_F(PreviewController, AWebPagesSourceIsTakenOnlyFromItsOwnDocument)
{
    // Nothing needs to listen at this loopback address, since the fake view answers in place of a
    // fetch.
    const QUrl url(QStringLiteral("http://127.0.0.1:9/page"));
    // Builds the answer a page gives: whether the fetch worked, the content type, the bytes in
    // Base64 and the address of the answering document. Both values are captured by copy because
    // the answer runs after this call has returned.
    const auto reply = [](const QUrl &href, bool ok = true) {
        return [href, ok](FakeView &) -> QVariant {
            return QVariantMap{{QStringLiteral("ok"), ok},
                               {QStringLiteral("type"), QStringLiteral("text/html; charset=utf-8")},
                               {QStringLiteral("data"), QStringLiteral("PHA+eDwvcD4=")}, // <p>x</p>
                               {QStringLiteral("href"), href.toString()}};
        };
    };
    struct Case {
        const char *name;
        const char *method;
        std::function<QVariant(FakeView &)> answer;
        // 0 means the bytes were taken, -1 that the fetch failed and -2 that the page came from a
        // form and is not asked for again. A stale answer belongs to another document. The served
        // case answers with #part added, so a fragment does not make a page another one.
        int result;
        QByteArray bytes;
    } cases[] = {
        {"served", "GET", reply(QUrl(QStringLiteral("http://127.0.0.1:9/page#part"))), 0, "<p>x</p>"},
        {"a resent form", "POST", reply(url), -2, {}},
        {"the fetch failed", "GET", reply(url, false), -1, {}},
        {"another document answered",
         "GET",
         reply(QUrl(QStringLiteral("http://127.0.0.1:9/next"))),
         Controller::SOURCE_STALE,
         {}},
        {"the page's document went",
         "GET",
         [](FakeView &) { return QVariant(QStringLiteral("gone")); },
         Controller::SOURCE_STALE,
         {}},
        {"the view moved on meanwhile",
         "GET",
         [reply, url](FakeView &v) {
             // The view moves before the answer is given, and the answer names the original
             // address. Checking the answer alone would accept it, so the view's address must be
             // compared again.
             v.address = QUrl(QStringLiteral("http://127.0.0.1:9/next"));
             return reply(url)(v);
         },
         Controller::SOURCE_STALE,
         {}},
    };
    for (const Case &c : cases) {
        // Set again for each case, because the last one leaves the view at a different address.
        host->theView.address = url;
        host->theView.method = QLatin1String(c.method);
        host->theView.answer = c.answer;
        QByteArray bytes;
        QString type;
        EXPECT_EQ(controller->WBSaveHtmlToStream(bytes, type), c.result) << c.name;
        // A failure's bytes are not looked at.
        if (c.result != -1) {
            // For a form or a stale answer the expected bytes are empty: nothing of a refused
            // answer may reach the caller.
            EXPECT_EQ(bytes, c.bytes) << c.name;
        }
        if (c.result == 0) {
            EXPECT_EQ(type, QStringLiteral("text/html; charset=utf-8")) << c.name;
        }
    }
}

TEST_F(PreviewController, GoKeepsTheAddressOnTopOfTheHistory)
{
    auto &history = prg->iface->webBrowserAddresses;
    // Empties the history first, so the outcome does not depend on what the settings start with.
    controller->WBOptionsClearHistoryClick();
    controller->WBLoadHistoryIntoBox();
    EXPECT_EQ(host->items.size(), 1) << "a home page when the history is empty";
    previewMode(false);
    // The third address repeats the first. The list goes from #1 to #2, #1 and then to #1, #2: the
    // repeated entry moves to the top and is not added twice.
    for (const char *a : {"about:blank#1", "about:blank#2", "about:blank#1"}) {
        host->address = QLatin1String(a);
        controller->WBGoButtonClick();
    }
    EXPECT_EQ(host->theView.loads.back(), QUrl(QStringLiteral("about:blank#1")));
    // At least two, as the next lines read the first two entries; the list may hold more than was
    // typed.
    ASSERT_GE(host->items.size(), 2);
    EXPECT_EQ(host->items[0], QStringLiteral("about:blank#1"));
    EXPECT_EQ(host->items[1], QStringLiteral("about:blank#2"));
    EXPECT_EQ(host->items.count(QStringLiteral("about:blank#1")), 1);
    EXPECT_EQ(host->status.back(), QStringLiteral("Navigating to: about:blank#1"));
    controller->WBOptionsClearHistoryClick();
    // Clearing empties the list in the box and the stored history together, unlike the load at the
    // start, which offered a home page for an empty history.
    EXPECT_TRUE(host->items.isEmpty());
    EXPECT_EQ(host->address, QStringLiteral("about:blank#1")) << "the box keeps its text";
    EXPECT_EQ(history.size(), 0u);
}

} // namespace
