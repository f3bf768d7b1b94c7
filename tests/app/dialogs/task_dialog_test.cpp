// A box is exactly as tall as its content: no empty strip under its last
// row (nor a resize handle the window manager would add to a box that can be
// resized), and no control cut, whatever the box carries.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <ostream>

#include "app/dialogs/KyTaskDialogWidget.h"

// Shows dialogs built from message descriptions and compares their height with the geometry of
// their own controls. box() fills a common description that each case then adjusts, and
// heightFaults() turns a visible dialog into a list of deviations, so an empty list is a pass. A
// dialog has to be shown and its events processed before it is measured, because only then has its
// layout settled. PrintTo makes a failed comparison show the texts in quotes.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Created on the first call and shared by the tests after it. It is never deleted, and argc and
// argv are static because QApplication keeps referring to them.
QApplication *app()
{
    static int argc = 1;
    static char name[] = "task_dialog_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return a;
}

const QString kLongText = QStringLiteral(
    "The document could not be saved in the encoding chosen, because some of its characters have no place in it. "
    "Choose another encoding, or change the characters that the encoding cannot hold, and save again.");

// What is wrong with the shown box's height: the strip below its lowest
// control beyond the layout's margin, a control reaching past the bottom,
// a wrapped text shorter than its lines.
QStringList heightFaults(QDialog &box)
{
    QStringList out;
    int lowest = 0;
    // Direct children only: their geometry is in the box's own coordinates, so it can be compared
    // with the box's height. Deeper widgets have coordinates relative to another parent.
    for (QWidget *w : box.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        // Hidden controls take no room, and a child that is a window has its position in screen
        // coordinates.
        if (!w->isVisible() || w->isWindow()) continue;
        // QRect::bottom() is top + height - 1, hence the + 1: a control at y 10 with height 20 has
        // bottom 29 and ends at 30.
        lowest = std::max(lowest, w->geometry().bottom() + 1);
        if (auto *label = qobject_cast<QLabel *>(w);
            label && label->wordWrap() && label->height() < label->heightForWidth(label->width()))
            out << QStringLiteral("%1 cut: %2 of %3")
                       .arg(label->objectName())
                       .arg(label->height())
                       .arg(label->heightForWidth(label->width()));
    }
    const int margin = box.layout()->contentsMargins().bottom();
    // Equality catches both directions. With content to 180 and a margin of 9, a height of 200
    // leaves an empty strip and one of 185 cuts into the margin.
    if (box.height() != lowest + margin)
        out << QStringLiteral("height %1, content to %2 and a margin of %3").arg(box.height()).arg(lowest).arg(margin);
    // A fixed size shows as equal minimum and maximum sizes.
    if (box.minimumSize() != box.maximumSize()) out << QStringLiteral("resizable");
    return out;
}

// The callback runs last, so a case can replace the defaults, such as the two buttons, as well as
// add to them.
KyMessageDescription box(const std::function<void(KyMessageDescription &)> &with)
{
    KyMessageDescription d;
    d.caption = QStringLiteral("Quorvale: A Box");
    d.instruction = QStringLiteral("What would you like to do?");
    d.icon = KyMessageDescription::Icon::Question;
    d.buttons = {{IDOK, QStringLiteral("OK")}, {IDCANCEL, QStringLiteral("Cancel")}};
    with(d);
    return d;
}

TEST(TaskDialog, TheBoxIsAsTallAsItsContent)
{
    app();
    const struct {
        const char *what;
        KyMessageDescription box;
    } cases[] = {
        {"buttons only", box([](KyMessageDescription &) {})},
        {"a verification box", box([](KyMessageDescription &d) {
             d.verifyText = QStringLiteral("&Show this at startup");
             d.verifyChecked = true;
             d.buttons = {{IDCUSTOMBUTTON, QStringLiteral("&Continue using Quorvale")},
                          {IDCUSTOMBUTTON + 1, QStringLiteral("Validate a &URL")}};
         })},
        {"a long text and a footer", box([](KyMessageDescription &d) {
             d.text = kLongText;
             d.footer = kLongText;
             d.footerIcon = KyMessageDescription::Icon::Warning;
         })},
        {"command links", box([](KyMessageDescription &d) {
             d.text = kLongText;
             d.commandLinks = true;
             d.buttons = {{IDCUSTOMBUTTON, QStringLiteral("Add &file target(s)")},
                          {IDCUSTOMBUTTON + 1, QStringLiteral("Add fol&der target")}};
         })},
        {"an input line", box([](KyMessageDescription &d) {
             d.form = KyMessageDescription::Form::Input;
             d.inputType = 0;
             d.inputText = QStringLiteral("https://example.com/");
         })},
        {"a long caption", box([](KyMessageDescription &d) {
             d.caption = QStringLiteral("Quorvale: ") + QString(60, QLatin1Char('w'));
         })},
    };
    for (const auto &c : cases) {
        KyTaskDialogWidget dialog(c.box, nullptr);
        dialog.show();
        QApplication::processEvents();
        EXPECT_EQ(heightFaults(dialog), QStringList{}) << c.what;
        dialog.hide();
    }
}

// The details open and close: the box follows, still exactly its content.
TEST(TaskDialog, TheBoxFollowsItsDetails)
{
    app();
    KyTaskDialogWidget dialog(box([](KyMessageDescription &d) {
                                  d.text = kLongText;
                                  d.details = kLongText + QStringLiteral("\n\n") + kLongText;
                                  d.moreText = QStringLiteral("More information");
                                  d.lessText = QStringLiteral("Less information");
                                  d.verifyText = QStringLiteral("Do not show this again");
                              }),
                              nullptr);
    dialog.show();
    QApplication::processEvents();
    EXPECT_EQ(heightFaults(dialog), QStringList{});
    // The reference height, taken while the details are still closed.
    const int closed = dialog.height();
    auto *toggle = dialog.findChild<QToolButton *>(QStringLiteral("detailsToggle"));
    ASSERT_TRUE(toggle);
    // Opening comes first, so the second pass proves that the box shrinks again after it has
    // grown.
    for (const bool open : {true, false}) {
        toggle->setChecked(open);
        QApplication::processEvents();
        EXPECT_EQ(dialog.findChild<QLabel *>(QStringLiteral("details"))->isVisible(), open);
        EXPECT_EQ(heightFaults(dialog), QStringList{}) << "details open: " << open;
        // Compares two truth values: open details must make the box taller than before, and closed
        // ones must not leave it any taller.
        EXPECT_EQ(dialog.height() > closed, open);
    }
}

// The plain box keeps its caption's room without a row of its own below the buttons.
TEST(TaskDialog, ThePlainBoxIsAsTallAsItsContent)
{
    app();
    // Stays in the list, and fails the test, if the timer finds no message box to measure.
    QStringList faults{QStringLiteral("never shown")};
    // Queued before run(), which blocks in the box's modal loop. The timer fires inside that loop,
    // measures the box and rejects it, so that run() can return.
    QTimer::singleShot(0, [&] {
        if (auto *shown = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            QApplication::processEvents();
            faults = heightFaults(*shown);
            shown->reject();
        }
    });
    KyMessageDescription d = box([](KyMessageDescription &b) {
        b.form = KyMessageDescription::Form::Plain;
        b.text = kLongText;
    });
    KyPlainMessageBox::run(d, nullptr);
    EXPECT_EQ(faults, QStringList{});
}

} // namespace
