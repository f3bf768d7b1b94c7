// Inserter toolbars and their entries: building from a file, submenus,
// reload in place, a broken file, and what a click does (insertion with
// Shift, XHTML and empty-selection variants, macros, the shell action).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QTemporaryDir>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include "app/dialogs/KyMessageService.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "documents/KyDocuments.h"
#include "editor/inserters/InserterToolbars.h"
#include "editor/inserters/KyTagsCommands.h"
#include "inserter_test_support.h"

namespace {

// Drives inserter toolbars from their XML file to the effect of a click. The fixture gives every
// inserter a hidden toolbar in the host's window; a test writes tag lines to a file, sets the
// inserter's bit in TextInserterFlags and calls update, which builds and shows the toolbar.
// Entries are then found by their displayed text and triggered, and the outcome is read from the
// host's text, status lines and Repeat Last record. The file has to be written before the update
// that reads it.
class InserterToolbar : public ::testing::Test {
protected:
    // All flags start cleared, so only a bit set by the test brings a toolbar up. The css and user
    // pointers refer to entries of the program's own list and are valid only while program lives.
    void SetUp() override
    {
        KyDocuments::install();
        program = std::make_unique<prgclass>(prg);
        program->iface->TextInserterFlags = 0;
        for (uint64_t i = 0; i < program->vol.inserters.size(); ++i) {
            InserterClass *ins = program->vol.inserters.at(i);
            auto *bar = new QToolBar(host.win.get());
            bar->setObjectName(QString::fromUtf16(ins->toolbarName.c_str()));
            host.win->addToolBar(bar);
            bar->hide();
            ins->toolbar = bar;
        }
        css = InserterClass::at(&program->vol.inserters, InserterClass::KIND_CSS, InserterClass::AT_BY_KIND);
        user = InserterClass::at(&program->vol.inserters, InserterClass::KIND_USER, InserterClass::AT_BY_KIND);
        host.record->editDocument = host.doc.get();
    }
    // The opener and starter lambdas capture local variables of a test by reference, so they must
    // be removed before another test could call them. The program goes before the host, whose
    // window owns the toolbars.
    void TearDown() override
    {
        host.record->editDocument = nullptr;
        KyInserters::setUrlOpener(nullptr);
        KyInserters::setProgramStarter(nullptr);
        program.reset();
    }
    // Writes the inserter's file from tag lines.
    void writeFile(InserterClass *ins, const QByteArray &tags)
    {
        const QString path = dir.filePath(QString::fromUtf16(ins->defaultFileName()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("<?xml version=\"1.0\"?>\n<pmqtaginserterconfiguration>\n" + tags +
                "\n</pmqtaginserterconfiguration>\n");
        f.close();
        ins->configFile = StrStore(path);
    }
    // Adds the inserter's bit to those already set, so toolbars shown earlier stay shown, and then
    // updates the whole list.
    void show(InserterClass *ins)
    {
        program->iface->TextInserterFlags |= uint32_t(ins->kind);
        KyInserters::update(&program->vol.inserters, InserterClass::UPDATE_SHOW);
    }
    // Top-level menu captions of a toolbar.
    static QStringList buttons(QToolBar *bar)
    {
        QStringList out;
        // Only direct children are searched, and those without a menu are passed over, so the list
        // holds just the menu buttons, in the order they were added.
        for (QToolButton *b : bar->findChildren<QToolButton *>(QString(), Qt::FindDirectChildrenOnly))
            if (b->menu()) out << b->text();
        return out;
    }
    // Compares case and all, which lets a test tell the "A" button from the "a" button. Returns
    // null when no caption matches.
    static QMenu *menu(QToolBar *bar, const QString &caption)
    {
        for (QToolButton *b : bar->findChildren<QToolButton *>(QString(), Qt::FindDirectChildrenOnly))
            if (b->menu() && b->text() == caption) return b->menu();
        return nullptr;
    }
    // Compares the text as displayed, so a doubled "&" or a prefix added by the toolbar has to be
    // part of the argument. Returns null when nothing matches.
    static QAction *entry(QMenu *m, const QString &text)
    {
        for (QAction *a : m->actions())
            if (a->text() == text) return a;
        return nullptr;
    }

    TestInserterHost host;
    std::unique_ptr<prgclass> program;
    QTemporaryDir dir;
    InserterClass *css = nullptr, *user = nullptr;
};

TEST_F(InserterToolbar, OnlyTheSetBitIsBuiltAndShown)
{
    writeFile(css, "<tag menu=\"Props\" inserttext=\"color: |;\"/>");
    // Assigned, not added, so that this is the only bit set.
    program->iface->TextInserterFlags = InserterClass::KIND_CSS;
    KyInserters::update(&program->vol.inserters, InserterClass::UPDATE_SHOW);
    for (uint64_t i = 0; i < program->vol.inserters.size(); ++i) {
        InserterClass *ins = program->vol.inserters.at(i);
        // Both conditions are checked for every inserter: the others must be neither built nor
        // visible, not merely hidden after being built.
        EXPECT_EQ(ins->built, ins == css);
        EXPECT_EQ(ins->toolbar->isVisible(), ins == css);
    }
    EXPECT_EQ(buttons(css->toolbar), QStringList{QStringLiteral("Props")});
}

TEST_F(InserterToolbar, MenusAndSubmenus)
{
    // The order of the tags is the point here. Tags 1 and 2 differ only in case and follow each
    // other; tag 4 returns to A and X after B came between; tag 5 uses "a" with another submenu
    // and so gets its own button. The two R&D tags are likewise parted by a plain entry of the
    // same menu.
    writeFile(user, "<tag menu=\"A\" submenu=\"X\" inserttext=\"1\"/>\n"
                    "<tag menu=\"a\" submenu=\"x\" inserttext=\"2\"/>\n"
                    "<tag menu=\"B\" inserttext=\"3\"/>\n"
                    "<tag menu=\"A\" submenu=\"X\" inserttext=\"4\"/>\n"
                    "<tag menu=\"a\" submenu=\"->P->Q->R\" inserttext=\"5\"/>\n"
                    "<tag menu=\"B\" flags=\"4\"/>\n"
                    "<tag menu=\"B\" inserttext=\"&amp;nbsp;\"/>\n"
                    "<tag menu=\"C\" submenu=\"R&amp;D\" inserttext=\"6\"/>\n"
                    "<tag menu=\"C\" inserttext=\"7\"/>\n"
                    "<tag menu=\"C\" submenu=\"R&amp;D\" inserttext=\"8\"/>");
    show(user);
    // Same menu and submenu in a row share the container whatever the case;
    // apart, "a" is a button of its own.
    EXPECT_EQ(buttons(user->toolbar),
              (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("a"), QStringLiteral("C")}));
    QMenu *a = menu(user->toolbar, QStringLiteral("A"));
    ASSERT_TRUE(a);
    // A holds nothing but the submenu X: all three of its tags named one, and all three ended up
    // in the same one.
    ASSERT_EQ(a->actions().size(), 1);
    QMenu *x = a->actions()[0]->menu();
    ASSERT_TRUE(x);
    QStringList inX;
    for (QAction *e : x->actions())
        inX << e->text();
    // None of these tags has a caption, so the entries show their inserted text.
    EXPECT_EQ(inX, (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("4")}));
    QMenu *lower = menu(user->toolbar, QStringLiteral("a"));
    ASSERT_TRUE(lower);
    QMenu *p = lower->actions()[0]->menu();
    // "->P->Q->R" makes three nested submenus. The chain tests each level before going into the
    // next, so a level that was not built fails the check instead of following a null menu.
    ASSERT_TRUE(p && p->actions()[0]->menu() && p->actions()[0]->menu()->actions()[0]->menu());
    EXPECT_EQ(p->actions()[0]->menu()->actions()[0]->menu()->actions()[0]->text(), QStringLiteral("5"));
    // A separator, and "&" shown as written.
    QMenu *b = menu(user->toolbar, QStringLiteral("B"));
    // Entry 3, the separator and the entity, although the tags for A and "a" stood between them in
    // the file.
    ASSERT_EQ(b->actions().size(), 3);
    EXPECT_TRUE(b->actions()[1]->isSeparator());
    // XML turns "&amp;nbsp;" into "&nbsp;"; the menu text doubles the ampersand because Qt takes a
    // single one as the mark of a shortcut letter.
    EXPECT_EQ(b->actions()[2]->text(), QStringLiteral("&&nbsp;"));
    // A submenu whose caption holds "&" is found again after another entry.
    QMenu *c = menu(user->toolbar, QStringLiteral("C"));
    ASSERT_TRUE(c);
    // The submenu and entry 7. A second R&D submenu would make it three.
    ASSERT_EQ(c->actions().size(), 2);
    QMenu *rd = c->actions()[0]->menu();
    ASSERT_TRUE(rd);
    // The title differs from the spelling in the file, so the lookup for tag 8 has to match "R&D"
    // against a caption with the ampersand doubled.
    EXPECT_EQ(rd->title(), QStringLiteral("R&&D"));
    QStringList inRd;
    for (QAction *e : rd->actions())
        inRd << e->text();
    EXPECT_EQ(inRd, (QStringList{QStringLiteral("6"), QStringLiteral("8")}));
}

// Hovering an entry shows its hint in the toolbar's caption; leaving it (for
// another entry, or closing the menu) brings the inserter's caption back.
TEST_F(InserterToolbar, HoverShowsTheHintAndLeavingTheCaption)
{
    writeFile(user, "<tag menu=\"A\" caption=\"one\" inserttext=\"1\"/>\n"
                    "<tag menu=\"A\" caption=\"two\" inserttext=\"2\"/>\n"
                    "<tag menu=\"A\" flags=\"4\"/>");
    show(user);
    QMenu *a = menu(user->toolbar, QStringLiteral("A"));
    ASSERT_TRUE(a);
    ASSERT_EQ(a->actions().size(), 3);
    const QString caption = QString::fromUtf16(user->caption.c_str());
    auto title = [&] { return user->toolbar->windowTitle(); };
    // The signals are emitted by hand, so neither a mouse nor an open menu is needed.
    emit a->hovered(a->actions()[0]);
    EXPECT_EQ(title(), QStringLiteral("one"));
    emit a->hovered(a->actions()[1]);
    EXPECT_EQ(title(), QStringLiteral("two"));
    emit a->hovered(a->actions()[2]); // the separator has no hint of its own
    EXPECT_EQ(title(), caption);
    // Puts a hint in the caption again; otherwise the check after aboutToHide would pass without
    // anything having been restored.
    emit a->hovered(a->actions()[0]);
    emit a->aboutToHide();
    EXPECT_EQ(title(), caption);
}

// Room for the first menu button of the toolbar and a little more.
int b0Width(QToolBar *bar)
{
    // The size hint covers caption and arrow; the 40 extra pixels leave some room beside the
    // button, but the window stays too narrow for all three.
    for (QToolButton *b : bar->findChildren<QToolButton *>(QString(), Qt::FindDirectChildrenOnly))
        if (b->menu()) return b->sizeHint().width() + 40;
    return 100;
}

// The drawn box of what differs between two pictures of one size.
QRect differing(const QImage &a, const QImage &b)
{
    // A default QRect is empty and grows by each differing pixel, so two equal pictures give an
    // empty box. The second picture must be at least as large as the first.
    QRect box;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) box |= QRect(x, y, 1, 1);
    return box;
}

// A menu button shows its whole caption and its drop-down arrow beside it,
// in the plain and the first (bold, with an icon) button: the caption's
// pixels (a twin without the menu against one without the caption either)
// and the arrow's (the button against the twin without the menu) do not meet.
TEST_F(InserterToolbar, MenuButtonsShowTheirCaptionAndArrowApart)
{
    // Three captions of different length, from ten letters down to a single one, so that both wide
    // and narrow buttons are measured.
    writeFile(user, "<tag menu=\"HTML\" inserttext=\"1\"/>\n<tag menu=\"Characters\" inserttext=\"2\"/>\n"
                    "<tag menu=\"W\" inserttext=\"3\"/>");
    show(user);
    QApplication::processEvents();
    int checked = 0;
    for (QToolButton *b : user->toolbar->findChildren<QToolButton *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!b->menu()) continue;
        // Copies everything that affects the drawing except the menu, and the caption only on
        // request, so two pictures differ in one feature alone. The twin is grabbed without being
        // shown and deleted at once, so it does not stay behind in the toolbar.
        auto twin = [&](bool caption) {
            auto *t = new QToolButton(user->toolbar);
            t->setFont(b->font());
            t->setIcon(b->icon());
            t->setIconSize(b->iconSize());
            t->setToolButtonStyle(b->toolButtonStyle());
            t->setAutoRaise(b->autoRaise());
            if (caption) t->setText(b->text());
            t->setGeometry(b->geometry());
            const QImage picture = t->grab().toImage();
            delete t;
            return picture;
        };
        const QImage shown = b->grab().toImage(), captionOnly = twin(true), neither = twin(false);
        // The twin with a caption less the one without leaves the caption's pixels; the real
        // button less the captioned twin leaves the arrow's.
        const QRect caption = differing(captionOnly, neither), arrow = differing(shown, captionOnly);
        // An empty box intersects nothing, so without these two checks a button that drew no
        // caption or no arrow would pass the test below.
        ASSERT_FALSE(caption.isEmpty()) << b->text().toStdString();
        ASSERT_FALSE(arrow.isEmpty()) << b->text().toStdString() << ": no arrow drawn";
        EXPECT_FALSE(caption.intersects(arrow))
            << b->text().toStdString() << ": caption " << caption.left() << ".." << caption.right() << ", arrow "
            << arrow.left() << ".." << arrow.right();
        // The whole caption is inside the button (never cut at either side).
        EXPECT_GT(caption.left(), 0) << b->text().toStdString();
        // right() is the last column drawn and width() - 1 the last column of the button, so at
        // least one column has to stay free. The left side is held to the same rule.
        EXPECT_LT(caption.right(), b->width() - 1) << b->text().toStdString();
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
        ++checked;
    }
    // Proves that the loop met all three buttons; with none found it would have checked nothing.
    EXPECT_EQ(checked, 3);
    // A crowded row: the buttons that still show keep their whole width (the
    // others wait in the toolbar's extension menu).
    host.win->resize(b0Width(user->toolbar), host.win->height());
    // The layout reacts to the new width through events, so they have to be handled before
    // visibility is read.
    QApplication::processEvents();
    int shown = 0;
    for (QToolButton *b : user->toolbar->findChildren<QToolButton *>(QString(), Qt::FindDirectChildrenOnly))
        if (b->menu() && b->isVisible()) {
            ++shown;
            EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString() << " squeezed";
        }
    // At least one button has to have given way; otherwise the row was not crowded and the width
    // check above proved nothing.
    EXPECT_LT(shown, 3);
}

TEST_F(InserterToolbar, ReloadShowsNewItemsInTheOldPlace)
{
    writeFile(user, "<tag menu=\"M\" inserttext=\"old\"/>");
    show(user);
    // Moves the toolbar to the left, away from the top area where addToolBar puts it by default,
    // so a reload that merely added it anew would be noticed. removeToolBar also hides it, hence
    // the show.
    host.win->removeToolBar(user->toolbar);
    host.win->addToolBar(Qt::LeftToolBarArea, user->toolbar);
    user->toolbar->show();
    QAction *old = entry(menu(user->toolbar, QStringLiteral("M")), QStringLiteral("old"));
    // Makes the old entry the one to repeat before the reload removes it.
    host.repeatLast.record(old, RepeatLastClass::KIND_INSERTER_ITEM);
    // Goes to the same path as before, so the reload finds the new content without any change to
    // the inserter.
    writeFile(user, "<tag menu=\"M\" inserttext=\"new\"/><tag menu=\"N\" inserttext=\"more\"/>");
    KyInserters::TagInserterFunction(InserterClass::KIND_USER, KyInserters::RELOAD);
    EXPECT_EQ(buttons(user->toolbar), (QStringList{QStringLiteral("M"), QStringLiteral("N")}));
    EXPECT_TRUE(entry(menu(user->toolbar, QStringLiteral("M")), QStringLiteral("new")));
    EXPECT_EQ(host.win->toolBarArea(user->toolbar), Qt::LeftToolBarArea);
    EXPECT_TRUE(user->toolbar->isVisible());
    // F4 has nothing to repeat: the entry it held is gone.
    EXPECT_FALSE(host.repeatLast.isSet());
}

TEST_F(InserterToolbar, BrokenFileShowsTheBoxOnceAndClearsTheBit)
{
    // The tag is never closed, so the closing root tag lands inside it and the file is not
    // well-formed XML.
    writeFile(user, "<tag menu=\"M\" inserttext=\"x\"");
    auto answers = std::make_shared<KyScriptedAnswers>();
    auto previous = KyMessageService::setPresenter(answers);
    // Still starting (no engine configuration): silent, the bit stays.
    program->vol.configHandle = -1;
    // With the handle at -1 the failed load must neither show a box nor clear the bit, so that a
    // later update tries again.
    show(user);
    EXPECT_TRUE(program->iface->TextInserterFlags & InserterClass::KIND_USER);
    EXPECT_EQ(answers->seen.size(), 0u);
    program->vol.configHandle = 1;
    KyInserters::update(&program->vol.inserters, InserterClass::UPDATE_SHOW);
    // The second update runs with the bit already cleared by the first, and must not bring up the
    // box again.
    KyInserters::update(&program->vol.inserters, InserterClass::UPDATE_SHOW);
    EXPECT_FALSE(program->iface->TextInserterFlags & InserterClass::KIND_USER);
    // An ASSERT, because the next line reads the first element, which an empty list does not have.
    ASSERT_EQ(answers->seen.size(), 1u);
    EXPECT_TRUE(answers->seen[0].caption.contains(QStringLiteral("Failed to Load Inserter Configuration")));
    EXPECT_FALSE(user->toolbar->isVisible());
    KyMessageService::setPresenter(previous);
    // Back to -1, the value used above for a program still starting, before the fixture destroys
    // the program.
    program->vol.configHandle = -1;
}

TEST_F(InserterToolbar, ClickInsertsWithShiftXhtmlAndEmptySelectionVariants)
{
    // After the C++ and XML escapes the first text is <ul>\r\t|\r\b</ul>. In the result \r starts
    // a line, \t indents it, the bar becomes the caret or encloses the selection, and \b takes one
    // indent back, so the closing tag lines up with the opening one.
    writeFile(user, "<tag menu=\"M\" caption=\"ul\" inserttext=\"&lt;ul&gt;\\r\\t|\\r\\b&lt;/ul&gt;\"/>\n"
                    "<tag menu=\"M\" caption=\"nbsp\" inserttext=\"&amp;nbsp;\"/>\n"
                    "<tag menu=\"M\" caption=\"br\" inserttext=\"&lt;br&gt;\" flags=\"64\"/>\n"
                    "<tag menu=\"M\" caption=\"shift\" inserttext=\"b\" shiftprependtext=\"a\"/>");
    show(user);
    QMenu *m = menu(user->toolbar, QStringLiteral("M"));
    ASSERT_TRUE(m);
    struct Case {
        const char *name;
        const char16_t *before;
        const char *entry;
        bool shift, xhtml;
        const char16_t *after;
    } cases[] = {
        {"empty indented line between the tags", u"|", "ul", false, false, u"<ul>\n\t|\n</ul>"},
        {"a selection is enclosed, no x", u"{a}", "ul", false, false, u"<ul>\n\t{a}\n</ul>"},
        {"entity", u"|", "nbsp", false, false, u"&nbsp;|"},
        {"entity with Shift", u"|", "nbsp", true, false, u"\u00a0|"},
        {"br in HTML", u"|", "br", false, false, u"<br>|"},
        {"br in XHTML", u"|", "br", false, true, u"<br />|"},
        {"shift text", u"|", "\u2022 shift", true, false, u"ab|"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString before = QString::fromUtf16(c.before);
        if (c.xhtml) before.prepend(QStringLiteral("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\">\n"));
        host.load(before);
        // The expected list is indented with a tab, so the view must not indent with spaces.
        host.view->setIndentationsUseTabs(true);
        // The host reports this as the state of the Shift key when the entry is triggered.
        host.shift = c.shift;
        QAction *a = entry(m, QString::fromUtf8(c.entry));
        ASSERT_TRUE(a);
        a->trigger();
        QString got = host.marked();
        // Drops the doctype line that was put in front, so both kinds of document compare with the
        // same short text.
        if (c.xhtml) got = got.mid(got.indexOf(QLatin1Char('\n')) + 1);
        EXPECT_EQ(got, QString::fromUtf16(c.after));
        // Each click replaces the record of the one before, so this checks the entry just
        // triggered.
        EXPECT_EQ(host.repeatLast.item.data(), a);
        EXPECT_EQ(host.repeatLast.kind, RepeatLastClass::KIND_INSERTER_ITEM);
    }
    host.shift = false;
    // An entry of a hidden toolbar does nothing.
    user->toolbar->hide();
    // The menu still exists while its toolbar is hidden, so the entry can be triggered; the text
    // must stay empty with the caret where it was.
    host.load(QStringLiteral("|"));
    entry(m, QStringLiteral("nbsp"))->trigger();
    EXPECT_EQ(host.marked(), QStringLiteral("|"));
}

TEST_F(InserterToolbar, Macros)
{
    // One variable is set and the other removed, so the result does not depend on the environment
    // the test was started in.
    qputenv("QV_INSERTER_TEST_VAR", "value");
    qunsetenv("QV_INSERTER_UNSET_VAR");
    ticlass item;
    host.record->rawFileName = StrStore(u"/site/docs/page.html");
    // Each source is expanded with or without a current document. An unset variable and an unknown
    // name both become empty text without an error. An error does not discard the result: "a %1 b"
    // without a document still gives "a  b" with both spaces, and "x%oops" keeps the "x" before
    // the unfinished macro.
    struct Case {
        const char16_t *source;
        bool document;
        const char16_t *result;
        const char16_t *error;
    } cases[] = {
        {u"100%% sure", true, u"100% sure", u""},
        {u"v%qvl_version%", true, u"v21.0400", u""},
        {u"[%QV_INSERTER_TEST_VAR%][%QV_INSERTER_UNSET_VAR%][%qvl_other%]", true, u"[value][][]", u""},
        {u"%1", true, u"/site/docs/page.html", u""},
        {u"%4", true, u"page.html", u""},
        {u"a %1 b", false, u"a  b", u"used %1 but no current document"},
        {u"x%oops", true, u"x", u"missing end '%' for start '%' at \"%oops\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.source).toStdString());
        // When false, the host returns no current document, which is the case %1 has to report.
        host.documentActive = c.document;
        QString error, result;
        InserterMenuItemClick_ShellExecute_Aux(&item, error, result, QString::fromUtf16(c.source));
        EXPECT_EQ(result, QString::fromUtf16(c.result));
        EXPECT_EQ(error, QString::fromUtf16(c.error));
    }
    // %2: the selection's first line as a path next to the document.
    host.documentActive = true;
    // Only "img\a b.png" counts, as the newline ends the path. Its backslash becomes a slash, the
    // space stays, and the directory of /site/docs/page.html goes in front.
    host.load(QStringLiteral("{img\\a b.png\nmore}"));
    QString error, result;
    InserterMenuItemClick_ShellExecute_Aux(&item, error, result, QStringLiteral("%2"));
    EXPECT_EQ(result, QStringLiteral("/site/docs/img/a b.png"));
    EXPECT_EQ(error, QString());
}

TEST_F(InserterToolbar, ShellActionKeepsEachArgumentWhole)
{
    // A script that writes its arguments, one a line.
    const QString script = dir.filePath(QStringLiteral("record.sh")), out = dir.filePath(QStringLiteral("args.txt"));
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Writes to a temporary name and then renames it, so the file the test waits for appears
        // only when its content is complete.
        f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$QV_ARGS_OUT.tmp\"\nmv "
                "\"$QV_ARGS_OUT.tmp\" \"$QV_ARGS_OUT\"\n");
        f.close();
        // Without the execute permission the script could not be started.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The script learns its output path from the environment it inherits, so this has to be set
    // before the click.
    qputenv("QV_ARGS_OUT", out.toLocal8Bit());
    host.record->rawFileName = StrStore(u"/site/page.html");
    // After XML decoding the parameters are --v %qvl_version% "%2" "two words". The quotes group
    // words and are not passed on.
    writeFile(user, "<tag menu=\"M\" caption=\"run\" shellexecute=\"" + script.toUtf8() +
                        "\" shellparams=\"--v %qvl_version% &quot;%2&quot; &quot;two words&quot;\"/>\n"
                        "<tag menu=\"M\" caption=\"doc\" shellexecute=\"%1\"/>");
    show(user);
    QMenu *m = menu(user->toolbar, QStringLiteral("M"));
    // The selection holds a semicolon, spaces and quotes, the characters that would split or end
    // an argument if the command line were built as one string and parsed again.
    host.load(QStringLiteral("{x; \"y\" z}"));
    entry(m, QStringLiteral("run"))->trigger();
    QFile args(out);
    // The script runs as a process of its own, so the test polls for the file: 500 turns of 10 ms,
    // about five seconds at most.
    for (int i = 0; i < 500 && !args.exists(); ++i)
        QThread::msleep(10);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    // Four lines mean four arguments: the selection came through whole, with its inner quotes,
    // behind the directory of the document.
    EXPECT_EQ(QString::fromUtf8(args.readAll()), QStringLiteral("--v\n21.0400\n/site/x; \"y\" z\ntwo words\n"));
    // %1 names a document: it is opened, never started; without one nothing starts.
    QList<QUrl> opened;
    QStringList started;
    KyInserters::setUrlOpener([&](const QUrl &u) {
        opened << u;
        return true;
    });
    KyInserters::setProgramStarter([&](const QString &p, const QStringList &) {
        started << p;
        return true;
    });
    // The document is now the executable script itself, so a click that started it instead of
    // opening it would show up in the started list.
    host.record->rawFileName = StrStore(script);
    entry(m, QStringLiteral("doc"))->trigger();
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(script)});
    EXPECT_TRUE(started.isEmpty());
    host.documentActive = false;
    // Emptied so that the checks below see only the second click, made without a current document.
    opened.clear();
    entry(m, QStringLiteral("doc"))->trigger();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(started.isEmpty());
    // The reason is the error text the macro expansion gives for %1 without a document.
    EXPECT_EQ(host.statuses.last(), QStringLiteral("shellexecute failed; reason: used %1 but no current document"));
}

} // namespace

namespace {

// A shell action whose program is missing or cannot start says so in the
// status text, naming the file text of the item.
TEST_F(InserterToolbar, ShellActionThatCannotStartSaysSo)
{
    // A real executable file, so the "refused" entry passes the search for the program and gets as
    // far as the starter.
    const QString tool = dir.filePath(QStringLiteral("tool.sh"));
    {
        QFile f(tool);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Three ways to fail: an absolute path that does not exist, a bare name to be searched for,
    // and a file that is there but will not start.
    writeFile(user, "<tag menu=\"M\" caption=\"gone\" shellexecute=\"/nonexistent/qv-tool\"/>\n"
                    "<tag menu=\"M\" caption=\"unknown\" shellexecute=\"qv-no-such-tool-anywhere\"/>\n"
                    "<tag menu=\"M\" caption=\"refused\" shellexecute=\"" +
                        tool.toUtf8() + "\"/>");
    show(user);
    QMenu *m = menu(user->toolbar, QStringLiteral("M"));
    // The starter stands for a program the system refuses to run.
    QStringList started;
    // Notes each program it is asked to start and then reports failure, so the test also sees
    // which entries reached it.
    KyInserters::setProgramStarter([&](const QString &p, const QStringList &) {
        started << p;
        return false;
    });
    // The two programs that cannot be found report 2, the one whose start fails reports 5. Each
    // message quotes the program as the file gives it.
    const struct {
        const char *caption;
        QString text;
    } cases[] = {
        {"gone", QStringLiteral("ShellExecute() failed with return value of 2. Does \"/nonexistent/qv-tool\" exist?")},
        {"unknown",
         QStringLiteral("ShellExecute() failed with return value of 2. Does \"qv-no-such-tool-anywhere\" exist?")},
        {"refused",
         QStringLiteral("ShellExecute() failed with return value of 5. Does \"") + tool + QStringLiteral("\" exist?")},
    };
    for (const auto &c : cases) {
        // Emptied before each click, so a size of 1 means that this click wrote exactly one status
        // text.
        host.statuses.clear();
        entry(m, QString::fromLatin1(c.caption))->trigger();
        ASSERT_EQ(host.statuses.size(), 1) << c.caption;
        EXPECT_EQ(host.statuses.last(), c.text);
    }
    // Only the existing tool was handed to the starter; the other two failed before it was called.
    EXPECT_EQ(started, QStringList{tool});
}

} // namespace
