// Every line stays readable: for every shipped colour scheme and every token
// class, the text against each background its line can carry at once (caret
// line, error/warning/message line, selection, search mark) has a contrast of
// at least 4.5:1; and the caret line gives way on a styled line however the
// marks came (a second validation with the caret on the line); and text
// typed, split or joined onto a marked line takes that line's text colour at
// once, not at the next validation.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>

#include <functional>

#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/edit/KyLineColours.h"
#include "app/prgconfigclass.h"
#include "edit_test_support.h"

namespace {

using namespace KyLineColours;

QString name(const QColor &c) { return c.name(); }

TEST(LineColours, EveryCombinationOfEverySchemeKeepsItsContrast)
{
    const QDir folder(QStringLiteral(QV_FIXTURES_DIR "/../../data/ParserSchemes/color"));
    const QStringList files = folder.entryList({QStringLiteral("*.xml")}, QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    const prgconfigclass defaults;
    // The styles' selection colours: Fusion, Windows, Breeze, Adwaita.
    const QColor selections[] = {QColor(0x30, 0x8C, 0xC6), QColor(0x00, 0x78, 0xD7), QColor(0x3D, 0xAE, 0xE9),
                                 QColor(0x35, 0x84, 0xE4)};
    const Mark marks[] = {Mark::None, Mark::Error, Mark::Warning, Mark::Message};
    int checked = 0;
    for (const QString &file : files) {
        KySchemeTable table;
        QString error;
        ASSERT_TRUE(table.loadColorScheme(file, folder.filePath(file), &error)) << error.toStdString();
        const KyColorScheme &scheme = *table.colorScheme(file);
        for (const QColor &selection : selections) {
            const Setting setting{prgconfigclass::toQColor(defaults.EditorBackgroundColor),
                                  prgconfigclass::toQColor(defaults.EditorFontColor),
                                  prgconfigclass::toQColor(defaults.EditorSelectedLineBgColor), selection};
            for (int token = 0; token < int(KyTokenClass::Count); ++token)
                for (const Mark mark : marks)
                    for (int bits = 0; bits < 8; ++bits) {
                        const Line line{(bits & 1) != 0, mark, (bits & 2) != 0, (bits & 4) != 0};
                        const Pair p = painted(scheme, KyTokenClass(token), setting, line);
                        const double ratio = contrast(p.text, p.background);
                        EXPECT_GE(ratio, kMinimumContrast)
                            << file.toStdString() << " token " << token << " mark " << int(mark) << " caret line "
                            << line.caretLine << " selected " << line.selected << " search mark " << line.searchMark
                            << " selection " << name(selection).toStdString() << ": " << name(p.text).toStdString()
                            << " on " << name(p.background).toStdString() << " is " << ratio;
                        ++checked;
                    }
        }
    }
    EXPECT_GT(checked, 0);
}

// The model paints as Scintilla does: the caret line over a plain line, the
// style's pair over a styled one, the selection over both, a search mark
// blended under the text.
TEST(LineColours, PaintedFollowsTheOrderOfTheLayers)
{
    KyColorScheme scheme;
    const Setting s{Qt::white, Qt::black, QColor(0xFC, 0xFF, 0xCE), QColor(0x30, 0x8C, 0xC6)};
    EXPECT_EQ(painted(scheme, KyTokenClass::Tag, s, {true, Mark::None, false, false}).background, s.caretLine);
    const Pair error = painted(scheme, KyTokenClass::Tag, s, {true, Mark::Error, false, false});
    EXPECT_EQ(error.background, markBackground(Mark::Error));
    EXPECT_EQ(error.text, QColor(Qt::white));
    const Pair selected = painted(scheme, KyTokenClass::Tag, s, {true, Mark::Error, true, false});
    EXPECT_EQ(selected.background, s.selection);
    EXPECT_EQ(selected.text, selectionText(s.selection));
    EXPECT_EQ(painted(scheme, KyTokenClass::Tag, s, {false, Mark::None, false, true}).background,
              over(searchMark(), Qt::white));
    EXPECT_NEAR(contrast(Qt::white, Qt::black), 21.0, 1e-9);
}

// The caret line is off exactly while the caret's line has a drawn style,
// also when the marks are cleared and set again under a caret that does not
// move (a second validation), and back on when the style goes.
TEST(LineColours, CaretLineGivesWayOnAStyledLineHoweverTheMarksCame)
{
    ShownView s;
    s.view->setText(QStringLiteral("one\ntwo\nthree\n"));
    for (int style = 1; style <= 3; ++style)
        s.view->SendScintilla(QsciScintillaBase::SCI_MARKERDEFINE, (unsigned long)style,
                              long(QsciScintillaBase::SC_MARK_BACKGROUND));
    s.view->setCaretLineWanted(true);
    KyEdit::setCursor(s.view.get(), 1, 1, 0);
    auto visible = [&] {
        QCoreApplication::processEvents();
        return s.view->SendScintilla(QsciScintillaBase::SCI_GETCARETLINEVISIBLE) != 0;
    };
    EXPECT_TRUE(visible());
    s.doc->setLineMark(1, 1); // the first validation
    EXPECT_FALSE(visible());
    for (int round = 0; round < 2; ++round) { // later validations: cleared, then set again
        s.doc->clearLineMarks();
        EXPECT_TRUE(visible());
        s.doc->setLineMark(1, round + 2);
        EXPECT_FALSE(visible());
    }
    KyEdit::setCursor(s.view.get(), 0, 1, 0);
    EXPECT_TRUE(visible());
    KyEdit::setCursor(s.view.get(), 1, 0, 0);
    EXPECT_FALSE(visible());
    // Line colours off: the style draws nothing, the caret line shows.
    s.view->SendScintilla(QsciScintillaBase::SCI_MARKERDEFINE, 3UL, long(QsciScintillaBase::SC_MARK_EMPTY));
    s.view->updateCaretLineShade();
    EXPECT_TRUE(visible());
    s.view->setCaretLineWanted(false);
    EXPECT_FALSE(visible());
}

// The text colour of a marked line comes from an indicator over its text:
// each character carries its own line's indicator (white on the error and
// message lines, black on warnings, none elsewhere) after every kind of edit
// (the editor commands the keys run).
TEST(LineColours, TextTypedOntoAMarkedLineTakesItsColourAtOnce)
{
    using Sci = QsciScintillaBase;
    ShownView s;
    KyEditView *v = s.view.get();
    auto mismatches = [&] {
        QStringList out;
        for (long line = 0; line < v->SendScintilla(Sci::SCI_GETLINECOUNT); ++line) {
            const int wanted = KyEditDocument::lineMarkTextIndicator(s.doc->lineMarkStyle(line));
            const long start = v->SendScintilla(Sci::SCI_POSITIONFROMLINE, (unsigned long)line);
            const long end = v->SendScintilla(Sci::SCI_GETLINEENDPOSITION, (unsigned long)line);
            for (long pos = start; pos < end; ++pos)
                for (int indicator : {KyEditView::kWhiteTextIndicator, KyEditView::kBlackTextIndicator}) {
                    const bool on = v->SendScintilla(Sci::SCI_INDICATORVALUEAT, (unsigned long)indicator, pos) != 0;
                    if (on != (indicator == wanted))
                        out << QStringLiteral("line %1 \"%2\" column %3 indicator %4")
                                   .arg(line)
                                   .arg(v->text(int(line)).trimmed())
                                   .arg(pos - start)
                                   .arg(indicator);
                }
        }
        return out;
    };
    const struct {
        const char *what;
        std::function<void()> edit;
    } edits[] = {
        {"typed at the error line's end",
         [&] {
             KyEdit::setCursor(v, 1, 3, 0);
             v->SendScintilla(Sci::SCI_ADDTEXT, 2UL, "xy");
         }},
        {"typed at the error line's start",
         [&] {
             KyEdit::setCursor(v, 1, 0, 0);
             v->SendScintilla(Sci::SCI_ADDTEXT, 2UL, "ab");
         }},
        {"typed at the warning line's end",
         [&] {
             KyEdit::setCursor(v, 2, 5, 0);
             v->SendScintilla(Sci::SCI_ADDTEXT, 1UL, "z");
         }},
        {"the error line split",
         [&] {
             KyEdit::setCursor(v, 1, 1, 0);
             v->SendScintilla(Sci::SCI_NEWLINE);
         }},
        {"lines pasted inside the error line", [&] { v->SendScintilla(Sci::SCI_INSERTTEXT, 5UL, "p\nq\nr"); }},
        {"the plain line joined onto the warning line",
         [&] {
             KyEdit::setCursor(v, 2, 5, 0);
             v->SendScintilla(Sci::SCI_CLEAR);
         }},
        {"the error line joined onto the plain line before it",
         [&] {
             KyEdit::setCursor(v, 1, 0, 0);
             v->SendScintilla(Sci::SCI_DELETEBACK);
         }},
    };
    for (const auto &e : edits) {
        v->setText(QStringLiteral("one\ntwo\nthree\nfour\n"));
        s.doc->setLineMark(1, 1);
        s.doc->setLineMark(2, 2);
        s.doc->paintLineMarkText({1, 2});
        ASSERT_EQ(mismatches(), QStringList{});
        e.edit();
        EXPECT_EQ(mismatches(), QStringList{}) << e.what << ": " << v->text().toStdString();
        s.doc->clearLineMarks();
    }
}

} // namespace
