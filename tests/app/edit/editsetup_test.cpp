// The set-up helpers against the program's settings: roles, options,
// documents moved into views, glyphs, selections and flashing lines.  The
// main window is a recorder of what the helpers attach.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QMenu>

#include "app/GlobalConfigClass.h"
#include "app/edit/KyEdit.h"
#include "app/edit/KyEditSetup.h"
#include "app/edit/KyMemo.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "app/schemes/parserclass.h"
#include "edit_test_support.h"

namespace {

using Sci = QsciScintillaBase;

// Stands in for the main window behind gMainForm. Lookups by name answer with the object the test
// has set, and with null for unknown names. Handler names, resets and view flags are recorded for
// the tests to compare; the status bar and tab calls do nothing.
struct RecordingMainWindow : KyMainWindowServices {
    void setStatusBarText(const char16_t *, unsigned) override {}
    void selectTab(QTabBar *, fileinfoclass *, unsigned, unsigned *) override {}
    void selectTabWithIndex(QTabBar *, int64_t, unsigned, unsigned *) override {}
    QObject *formComponent(const char16_t *name) const override
    {
        const QString n = QString::fromUtf16(name);
        if (n == QLatin1String("LMDScratchPad1EditDoc")) return pad1;
        if (n == QLatin1String("LMDResultsMessageEditDoc")) return results;
        if (n == QLatin1String("GenericEditPopup")) return popup;
        if (n == QLatin1String("LMDEdit1")) return mainEdit;
        return nullptr;
    }
    // Keeps the order of attachment but not the object, so a test has to clear the list between
    // two views to know whose handlers it holds.
    void attachHandler(QObject *, const char16_t *handler) override { attached << QString::fromUtf16(handler); }
    void resetEditViewState() override { ++resets; }
    void updateView2(unsigned flags) override { view2Flags << int(flags); }

    // Not owned: a test points these at its own local objects before it calls a helper that looks
    // them up.
    QObject *pad1 = nullptr, *results = nullptr, *popup = nullptr, *mainEdit = nullptr;
    QStringList attached;
    QList<int> view2Flags;
    int resets = 0;
};

class EditSetup : public ::testing::Test {
protected:
    void SetUp() override
    {
        editTestApp();
        // The tests reach the settings through the global prg, which is handed to the constructor
        // here, so this has to run before them.
        program = std::make_unique<prgclass>(prg);
        gMainForm = &window;
    }
    void TearDown() override
    {
        // The window is a member of the fixture and is destroyed after this method, so the global
        // pointer is cleared here and can't outlive it.
        gMainForm = nullptr;
        program.reset();
    }
    RecordingMainWindow window;
    std::unique_ptr<prgclass> program;
};

TEST_F(EditSetup, RolesAttachTheirHandlersAndPopups)
{
    QMenu popup;
    KyEditDocument pad;
    window.popup = &popup;
    window.pad1 = &pad;
    prg->config->TabWidth = 3;
    prg->config->IndentWidth = 2;

    KyEditView editor;
    KyInitializeEdit(&editor, 0);
    EXPECT_EQ(window.attached, (QStringList{"EditGetLineAttributes", "EditorPopupMenu", "EditEnter",
                                            "LMDEditStatusChanged", "LMDEdit1AfterCommand", "LMDEdit1BeforeCommand"}));
    EXPECT_EQ(editor.tabWidth(), 3);
    EXPECT_EQ(editor.indentationWidth(), 2);
    EXPECT_EQ(editor.SendScintilla(Sci::SCI_GETSCROLLWIDTHTRACKING), 1);

    window.attached.clear();
    KyEditView structure;
    KyInitializeEdit(&structure, EDIT_ROLE_STRUCTURE);
    EXPECT_EQ(window.attached, (QStringList{"GenericEditPopup", "StructureEditGetLineAttributes"}));
    EXPECT_TRUE(structure.isReadOnly());
    EXPECT_FALSE(structure.tabKeyAllowed);
    EXPECT_EQ(structure.contextMenuPolicy(), Qt::CustomContextMenu);

    KyEditDocument before;
    before.setReadOnly(true);
    KyEditView scratch;
    // The scratch pad role swaps this read-only document for pad 1. Both are writable afterwards,
    // so the old document doesn't stay locked once the view has left it.
    scratch.setEditDocument(&before);
    KyInitializeEdit(&scratch, EDIT_ROLE_SCRATCH_PAD_1);
    EXPECT_EQ(scratch.editDocument(), &pad);
    EXPECT_FALSE(before.isReadOnly());
    EXPECT_FALSE(pad.isReadOnly());
    EXPECT_TRUE(scratch.tabKeyAllowed);
    EXPECT_EQ(scratch.wrapMode(), QsciScintilla::WrapWord);

    // Role 0x40 gets only the common settings.
    window.attached.clear();
    KyEditView common;
    KyInitializeEdit(&common, 0x40);
    EXPECT_TRUE(window.attached.isEmpty());
    EXPECT_EQ(common.tabWidth(), 3);
    EXPECT_FALSE(common.isReadOnly());
    EXPECT_TRUE(common.property("popupMenu").isNull());

    // Widths no editor takes reset the settings and refresh the secondary views.
    prg->config->TabWidth = 0;
    // Tab width 0 resets both widths, to 4 and 1, although the indent width of 2 had been accepted
    // before. The single entry in view2Flags shows that none of the earlier calls, made with width
    // 3, refreshed the secondary views.
    KyInitializeEdit(&common, 0x40);
    EXPECT_EQ(prg->config->TabWidth, 4);
    EXPECT_EQ(prg->config->IndentWidth, 1);
    EXPECT_EQ(common.tabWidth(), 4);
    EXPECT_EQ(window.view2Flags, QList<int>{4});
}

TEST_F(EditSetup, OptionsFollowTheInterfaceFlags)
{
    KyEditView view;
    prg->iface->Flags4 |= interfaceclass::Flags4Bits::FOLD_BAR;
    prg->iface->Flags4 &= ~interfaceclass::Flags4Bits::BOOKMARK_GUTTER;
    prg->iface->Flags40 |= interfaceclass::Flags40Bits::LINE_NUMBERS;
    prg->iface->Flags2V45 |= interfaceclass::Flags2V45Bits::SPECIAL_SYMBOLS;
    prg->iface->Flags3 &= ~interfaceclass::Flags3Bits::WRAP_MARKS;
    // One call applies margins, special characters and wrap marks together. The flags are a mix of
    // on and off, so a helper that shows or hides everything alike fails.
    KySetLMDEditOption(&view, EDIT_OPTION_ALL);
    EXPECT_GT(view.marginWidth(kLineNumberMargin), 0);
    EXPECT_EQ(view.marginWidth(kBookmarkMargin), 0);
    EXPECT_GT(view.marginWidth(kFoldMargin), 0);
    EXPECT_EQ(view.whitespaceVisibility(), QsciScintilla::WsVisible);
    EXPECT_TRUE(view.eolVisibility());
    EXPECT_EQ(view.SendScintilla(Sci::SCI_GETWRAPVISUALFLAGS), Sci::SC_WRAPVISUALFLAG_NONE);

    // Turns these options round from their first state, so a call that leaves the view as it was
    // fails the checks below. This time the gutter and the special characters are applied by a
    // call each.
    prg->iface->Flags4 = (prg->iface->Flags4 & ~interfaceclass::Flags4Bits::FOLD_BAR) |
                         interfaceclass::Flags4Bits::BOOKMARK_GUTTER;
    prg->iface->Flags2V45 &= ~interfaceclass::Flags2V45Bits::SPECIAL_SYMBOLS;
    prg->iface->Flags3 |= interfaceclass::Flags3Bits::WRAP_MARKS;
    KySetLMDEditOption(&view, EDIT_OPTION_GUTTER);
    KySetLMDEditOption(&view, EDIT_OPTION_SPECIAL_CHARS);
    EXPECT_EQ(view.marginWidth(kFoldMargin), 0);
    EXPECT_GT(view.marginWidth(kBookmarkMargin), 0);
    EXPECT_EQ(view.whitespaceVisibility(), QsciScintilla::WsInvisible);
    EXPECT_EQ(view.SendScintilla(Sci::SCI_GETWRAPVISUALFLAGS), Sci::SC_WRAPVISUALFLAG_END);

    KySetLMDEditOption(&view, 4); // no such kind: nothing
    KySetLMDEditOption(nullptr, 0);
}

TEST_F(EditSetup, DocumentsMoveIntoViewsWithPreciseScrollBarsUpToTheLimit)
{
    prg->iface->EditorPreciseScrollbarsMaxSize = 10;
    KyEditView view;
    KyEditDocument small, large;
    // With a limit of 10, the small document has exactly 10 characters and the large one 11. The
    // pair pins the edge: a document as long as the limit still gets scroll width tracking.
    KyEdit::addLine(&small, u"0123456789");
    KyEdit::addLine(&large, u"0123456789a");
    KySetEditDocument(&view, &small);
    EXPECT_EQ(view.editDocument(), &small);
    EXPECT_EQ(view.SendScintilla(Sci::SCI_GETSCROLLWIDTHTRACKING), 1);
    KySetEditDocument(&view, &large);
    EXPECT_EQ(view.SendScintilla(Sci::SCI_GETSCROLLWIDTHTRACKING), 0);
    EXPECT_EQ(window.resets, 2);
    // A null document changes nothing: the view keeps the large one, and no reset is counted, as
    // the memo's call below brings the count from 2 to just 3.
    KySetEditDocument(&view, nullptr);
    EXPECT_EQ(view.editDocument(), &large);

    KyMemo memo;
    QTextDocument source;
    source.setPlainText(QStringLiteral("shared"));
    KySetEditDocument(&memo, &source);
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("shared"));
    EXPECT_EQ(window.resets, 3);

    KyEditDocument results;
    window.results = &results;
    // The flag leads to the results document through formComponent, so window.results has to be
    // set first.
    updateView2Aux(&view, VIEW2_RESULTS_MESSAGES);
    EXPECT_EQ(view.editDocument(), &results);
}

TEST_F(EditSetup, DocumentsTakeTheHtmlSchemeAndTheChangeHandler)
{
    prg->iface->EditorMaxLineLengthToParse = 777;
    KyEditDocument plain;
    KyInitializeEditDoc(&plain, EDITDOC_HTML_SCHEME); // no HTML row yet: no scheme
    EXPECT_TRUE(plain.syntaxScheme.isEmpty());
    EXPECT_EQ(plain.maxLineLengthToParse, 777);
    EXPECT_TRUE(window.attached.isEmpty());

    // Adds the row that EDITDOC_HTML_SCHEME needs. The scheme expected below is "HTML", the text
    // of the third argument, not "HyperText".
    parserclass::initializeParser(&prg->vol.parsers, u"HyperText", u"HTML", 1, u"html;htm", u"", u"", 0x1);
    KyEditDocument doc;
    KyInitializeEditDoc(&doc, EDITDOC_HTML_SCHEME | EDITDOC_CHANGE_HANDLER);
    EXPECT_EQ(doc.syntaxScheme, QStringLiteral("HTML"));
    EXPECT_EQ(doc.colorScheme, QStringLiteral("default"));
    EXPECT_EQ(window.attached, QStringList{"LMDDocChanged"});
    KyInitializeEditDoc(nullptr, EDITDOC_CHANGE_HANDLER);
    // Still 1 from the call before: a null document attaches no handler.
    EXPECT_EQ(window.attached.size(), 1);
}

TEST_F(EditSetup, SpecialCharacterGlyphsByFont)
{
    KyEditView view;
    // Font names match whatever their case, as "lucida console" and "VERDANA" show, and as a
    // whole: "Courier" gets other glyphs than "Courier New".
    struct Row {
        const char *font;
        char16_t tail, head, space;
    } rows[] = {
        {"Courier New", 9472, 9658, 8729}, {"lucida console", 9472, 9658, 8729}, {"Consolas", 8213, 0xBB, 8729},
        {"VERDANA", 8213, 0xBB, 8729},     {"Courier", 0xBB, 0xBB, 0xB7},        {"DejaVu Sans Mono", 0xBB, 0xBB, 8729},
    };
    // One view serves all rows, so a call has to replace the tail, head and blank left by the font
    // before it.
    for (const Row &r : rows) {
        updateView2Aux_SpecialChars(&view, QLatin1String(r.font));
        EXPECT_EQ(view.glyphs.tabTail, QString(QChar(r.tail))) << r.font;
        EXPECT_EQ(view.glyphs.tabHead, QString(QChar(r.head))) << r.font;
        EXPECT_EQ(view.glyphs.space, QString(QChar(r.space))) << r.font;
    }
}

TEST_F(EditSetup, ViewFontsNameTheFamilyThatDraws)
{
    const QStringList families = QFontDatabase::families();
    if (families.isEmpty()) GTEST_SKIP() << "no fonts installed";
    EXPECT_EQ(GlobalConfigClass::installedFontFamily(families.first()), families.first());
    // A family that is not installed: the one drawing in its place, so each
    // size and style of it does not search the fallbacks again.
    const QString missing = QStringLiteral("No Such Family Quorvale");
    const QString drawn = GlobalConfigClass::installedFontFamily(missing);
    // QFontInfo reports the font Qt really uses, where QFont::family would only repeat the missing
    // name.
    EXPECT_EQ(drawn, QFontInfo(QFont(missing)).family());
    EXPECT_TRUE(families.contains(drawn, Qt::CaseInsensitive)) << drawn.toStdString();
    prg->config->editorFont->setFamily(missing);
    QFont f;
    prg->config->getMemoFont(nullptr, &f, 0);
    EXPECT_EQ(f.family(), drawn);
    EXPECT_EQ(prg->config->editorFont->family(), missing); // the stored choice stays
}

TEST_F(EditSetup, SelectionsNormalizeAndLinesFlash)
{
    ShownView s;
    s.view->setText(QStringLiteral("abcdef\nline two"));
    // The first number is the caret, the second the anchor. Normalizing swaps them to anchor 1 and
    // caret 5, and "bcde" stays selected.
    s.view->SendScintilla(Sci::SCI_SETSELECTION, 1UL, 5L); // caret before anchor
    KyLMDNormalizeSelection(s.view.get());
    EXPECT_EQ(s.view->SendScintilla(Sci::SCI_GETANCHOR), 1);
    EXPECT_EQ(s.view->SendScintilla(Sci::SCI_GETCURRENTPOS), 5);

    // No flash list yet: no flash.
    EXPECT_FALSE(KyEditFlashLineWithOffset(s.view.get(), 8, 0x00FF00));
    prg->vol.flashLines = std::make_unique<PointerArrayManagerT<FlashLineClass>>(true);
    EXPECT_TRUE(KyEditFlashLineWithOffset(s.view.get(), 8, 0x00FF00));
    EXPECT_TRUE(KyEditFlashLineWithOffset(s.view.get(), 8, 0x0000FF)); // replaces the entry for that offset
    ASSERT_EQ(prg->vol.flashLines->size(), 1u);
    EXPECT_EQ(prg->vol.flashLines->at(0)->color1, 0x0000FFu);
    EXPECT_EQ(prg->vol.flashLines->at(0)->document, s.doc.get());

    // The caret flashes its line only with the interface option on.
    prg->iface->Flags4 &= ~interfaceclass::Flags4Bits::FLASH_FOCUS_LINE;
    // With the option off, CURSOR_FLASH adds nothing and the list keeps its one entry.
    KyEdit::setCursor(s.view.get(), 1, 2, KyEdit::CURSOR_FLASH);
    EXPECT_EQ(prg->vol.flashLines->size(), 1u);
    prg->iface->Flags4 |= interfaceclass::Flags4Bits::FLASH_FOCUS_LINE;
    KyEdit::setCursor(s.view.get(), 1, 2, KyEdit::CURSOR_FLASH);
    ASSERT_EQ(prg->vol.flashLines->size(), 2u);
    EXPECT_EQ(prg->vol.flashLines->at(1)->offset, 9);
    EXPECT_EQ(prg->vol.flashLines->at(1)->color1, prg->config->EditorFocusLineBgColor);
    EXPECT_EQ(prg->vol.flashLines->at(1)->color2, 0xFFFFFFu);

    KySetLineStyle(s.doc.get(), 1, 2);
    EXPECT_EQ(KyEdit::getLineStyle(s.doc.get(), 1), 2);
}

} // namespace
