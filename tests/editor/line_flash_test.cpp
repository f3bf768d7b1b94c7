// Line flashing: the run-time list's entries drawn on a shown view, their
// timer from the first paint with the line on screen, and the entries that
// go with a document, a view or another document shown.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>
#include <QStringList>

#include <memory>

#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditSetup.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/editor_neighbours.h"
#include "app/prgconfigclass.h"
#include "editor/edittools/KyLineFlash.h"
#include "inserter_test_support.h"

namespace {

using Sci = QsciScintillaBase;
constexpr uint32_t kGreen = 0x008000; // 0x00BBGGRR

class LineFlash : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Long enough for a paint on a loaded machine under a sanitizer to come
        // before the flash ends.
        program.config->EditorFocusTime = 300;
        win = std::make_unique<QMainWindow>();
        view = new KyEditView(win.get());
        win->setCentralWidget(view);
        win->resize(500, 200);
        QStringList lines;
        for (int i = 0; i < 200; ++i)
            lines << QStringLiteral("line %1").arg(i);
        load(doc, lines.join(u'\n'));
        load(other, QStringLiteral("another\ntext\n"));
        view->setEditDocument(&doc);
        KyLineFlash::attach(view);
        win->show();
        QCoreApplication::processEvents();
        paint();
    }
    void TearDown() override
    {
        win.reset();
        program.vol.flashLines.reset();
    }
    static void load(KyEditDocument &d, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        d.setUtf8Text(utf8.constData(), size_t(utf8.size()), false);
    }
    void paint()
    {
        view->viewport()->repaint();
        QCoreApplication::processEvents();
    }
    KyLineFlash::List &list() { return *program.vol.flashLines; }
    int64_t offsetOfLine(int line) { return view->lineStartOffset(line) + 2; }
    static bool flashed(KyEditView &v, int line)
    {
        return v.SendScintilla(Sci::SCI_MARKERGET, (unsigned long)line) & (1 << KyLineFlash::kFlashMarker);
    }
    // Lets the flash timers run out.
    static void waitPastFlash()
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    QApplication *application = inserterTestApp(); // before any widget or document
    prgclass program{prg};
    KyEditDocument doc, other;
    std::unique_ptr<QMainWindow> win;
    KyEditView *view = nullptr;
};

TEST_F(LineFlash, DrawnAboveLineMarksForItsTimeThenGone)
{
    doc.setLineMark(3, KyEditDocument::kFirstLineMarkStyle);
    ASSERT_TRUE(KyEditFlashLineWithOffset(view, offsetOfLine(3), kGreen));
    ASSERT_TRUE(KyEditFlashLineWithOffset(view, offsetOfLine(3), kGreen)); // the newer stays alone
    ASSERT_EQ(list().size(), 1u);
    int painted = 0;
    QObject::connect(view, &QsciScintillaBase::SCN_PAINTED, [&] { ++painted; });
    paint();
    EXPECT_GT(painted, 0);
    EXPECT_TRUE(flashed(*view, 3));
    ASSERT_TRUE(list().at(0)->timer);
    // The flash's colour wins over the line mark's.
    const int y = int(view->SendScintilla(Sci::SCI_POINTYFROMPOSITION, 0UL,
                                          view->SendScintilla(Sci::SCI_POSITIONFROMLINE, 3UL))) +
                  2;
    const QImage image = view->viewport()->grab().toImage();
    EXPECT_EQ(image.pixelColor(image.width() - 10, y), QColor(0x00, 0x80, 0x00));

    waitPastFlash();
    EXPECT_FALSE(flashed(*view, 3));
    EXPECT_FALSE(FlashLineClass::getEditWithOffset(list(), view, offsetOfLine(3)));
    EXPECT_EQ(list().size(), 0u); // the search deleted the finished entry
}

TEST_F(LineFlash, TimerStartsWhenTheLineIsFirstOnScreen)
{
    ASSERT_TRUE(KyEditFlashLineWithOffset(view, offsetOfLine(150), kGreen));
    paint();
    ASSERT_EQ(list().size(), 1u);
    EXPECT_FALSE(list().at(0)->timer);
    EXPECT_EQ(KyLineFlash::getEditWithScrollLine(list(), view, 150), list().at(0));
    view->SendScintilla(Sci::SCI_SETFIRSTVISIBLELINE, 148UL);
    paint();
    EXPECT_TRUE(list().at(0)->timer);
    EXPECT_TRUE(flashed(*view, 150));
}

TEST_F(LineFlash, EntriesGoWithTheirDocumentAndView)
{
    // Another document shown before the line was drawn (it was off screen):
    // the flash is dropped.
    ASSERT_TRUE(KyEditFlashLineWithOffset(view, offsetOfLine(150), kGreen));
    view->setEditDocument(&other);
    paint();
    EXPECT_EQ(list().size(), 0u);

    // Drawn, then another document shown: the timer ends it without drawing
    // on the new one, and the old one keeps no mark.
    view->setEditDocument(&doc);
    ASSERT_TRUE(KyEditFlashLineWithOffset(view, offsetOfLine(1), kGreen));
    paint();
    ASSERT_TRUE(flashed(*view, 1));
    view->setEditDocument(&other);
    waitPastFlash();
    EXPECT_FALSE(flashed(doc.editor(), 1));
    EXPECT_FALSE(flashed(*view, 1));

    // A closed document's entries leave the list.
    {
        KyEditDocument closing;
        load(closing, QStringLiteral("a\nb\n"));
        view->setEditDocument(&closing);
        ASSERT_TRUE(KyEditFlashLineWithOffset(view, 1, kGreen));
        paint();
        ASSERT_EQ(list().size(), 1u);
        view->setEditDocument(&doc);
    }
    EXPECT_EQ(list().size(), 0u);

    // And a gone view's.
    ASSERT_TRUE(KyEditFlashLineWithOffset(view, offsetOfLine(2), kGreen));
    win.reset();
    EXPECT_EQ(list().size(), 0u);
}

} // namespace
