// Window placement, resolution scaling and bitmap resampling.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QMainWindow>
#include <QProcess>
#include <QScreen>
#include <QWidget>

#include "app/settings/KyFormPlacement.h"
#include "base/strings/IntStoreW.h"
#include "base/text/StrStoreEx.h"

namespace {

// Checks saving and restoring of window rectangles, DPI conversion and image resizing, using real
// Qt widgets. The tests run in two kinds of process: the Placement ones skip themselves when an
// environment variable marks a scaled child, and the PlacementScaled one runs only there, started
// by the parent from the same executable. A test that needs widgets first calls the accessor here,
// which builds one QApplication on first use and keeps it for the whole process. Its argc and argv
// are static because Qt refers to them for as long as the application object lives.
QApplication *app()
{
    static int argc = 1;
    static char name[] = "placement_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return a;
}

IntStoreW list(std::initializer_list<int> v)
{
    IntStoreW l;
    for (int x : v)
        l.push_back(x);
    return l;
}

std::vector<int> values(const IntStoreW &l)
{
    std::vector<int> v;
    for (uint64_t i = 0; i < l.size(); ++i)
        v.push_back(l[i]);
    return v;
}

bool scaledChild() { return qEnvironmentVariableIsSet("QV_PLACEMENT_SCALED_CHILD"); }

} // namespace

TEST(Placement, NormalWindowRoundTripAt96)
{
    if (scaledChild()) GTEST_SKIP();
    app();
    QWidget w;
    w.move(10, 20);
    w.resize(800, 600);
    IntStoreW stored;
    ASSERT_TRUE(KyStuff::saveFormStuff(stored, &w, 0));
    // The order is left, top, width, height, state word, DPI. A normal window gives state 2.
    EXPECT_EQ(values(stored), (std::vector<int>{10, 20, 800, 600, 2, 96}));

    // Flag 1 keeps the stored position; flag 4 marks it not to be restored.
    w.move(300, 300);
    // The list is input as well as output: the window is at 300, 300, yet 10, 20 survives from the
    // earlier save. The state word goes from 2 to 2 + 4 = 6.
    KyStuff::saveFormStuff(stored, &w, KyStuff::SAVE_KEEP_POSITION_VALUES | KyStuff::SAVE_DONT_RESTORE_POSITION);
    EXPECT_EQ(values(stored), (std::vector<int>{10, 20, 800, 600, 6, 96}));

    QWidget r;
    r.move(77, 88);
    ASSERT_TRUE(KyStuff::loadFormStuff(stored, &r, 0));
    EXPECT_EQ(r.size(), QSize(800, 600));
    EXPECT_EQ(r.pos(), QPoint(77, 88));                                   // position left alone
    // Four values are enough. Without a state word nothing blocks the position, so here it is
    // restored along with the size.
    ASSERT_TRUE(KyStuff::loadFormStuff(list({10, 20, 640, 480}), &r, 0)); // no state word
    EXPECT_EQ(r.geometry().size(), QSize(640, 480));
    EXPECT_EQ(r.pos(), QPoint(10, 20));
}

TEST(Placement, MaximisedWindowKeepsItsRestoreRectangle)
{
    if (scaledChild()) GTEST_SKIP();
    app();
    QWidget w;
    // The geometry is set before the maximised state, so Qt keeps it as the normal geometry that
    // the save has to pick up.
    w.setGeometry(40, 50, 700, 500);
    w.setWindowState(Qt::WindowMaximized);
    w.show();
    IntStoreW stored;
    KyStuff::saveFormStuff(stored, &w, 0);
    // State 3 is the 2 of a normal window plus 1 for maximised. The rectangle is the one to return
    // to, not the maximised size.
    EXPECT_EQ(values(stored), (std::vector<int>{40, 50, 700, 500, 3, 96}));

    QWidget r;
    ASSERT_TRUE(KyStuff::loadFormStuff(stored, &r, 0));
    EXPECT_TRUE(r.windowState() & Qt::WindowMaximized);
    // Restoring sets the maximised state without showing the window; that stays with the caller.
    EXPECT_FALSE(r.isVisible());
    EXPECT_EQ(r.normalGeometry(), QRect(40, 50, 700, 500));
}

TEST(Placement, BrokenTextsRestoreNothingAndCanCentre)
{
    if (scaledChild()) GTEST_SKIP();
    app();
    QMainWindow owner;
    owner.setGeometry(100, 100, 800, 600);
    QWidget dlg(&owner, Qt::Dialog);
    dlg.resize(200, 100);
    dlg.move(0, 0);
    // Three values are too few for a rectangle. Without the centring flag a failed load must leave
    // the dialog where it was.
    EXPECT_FALSE(KyStuff::loadFormStuff(list({1, 2, 3}), &dlg, 0));
    EXPECT_EQ(dlg.pos(), QPoint(0, 0));
    EXPECT_FALSE(KyStuff::loadFormStuff(list({}), &dlg, KyStuff::LOAD_CENTER_ON_FAILURE));
    // The distance is the sum of the x and y differences; 2 leaves room for integer rounding of
    // the two centres.
    EXPECT_LE((dlg.frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(), 2);
    // Moved away again, so that the centring done above cannot satisfy the next check.
    dlg.move(0, 0);
    KyStuff::loadFormStuff_Prepare(true, &dlg);
    EXPECT_LE((dlg.frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(), 2);
    EXPECT_FALSE(KyStuff::loadFormStuffAux(list({1, 2, 3, 4}), nullptr));
}

TEST(Placement, OffDesktopPlacementsAreClampedBack)
{
    if (scaledChild()) GTEST_SKIP();
    app();
    const QRect d = KyStuff::desktopRect();
    // Computed from position plus size because QRect::bottom() and right() are one less than these
    // edges.
    const int bottom = d.y() + d.height(), right = d.x() + d.width();
    // On an 800 by 600 desktop at 0, 0 the first case moves top from 570 to 600 - 200 = 400, and
    // the third moves left from 900 to 500 and top from -40 to 0.
    struct Case {
        int left, top, width, height, wantLeft, wantTop;
        bool changed;
    } cases[] = {
        {100, bottom - 30, 300, 200, 100, bottom - 200, true}, // too near the bottom
        {-5000, 10, 300, 200, d.x(), 10, true},                // far left
        {right + 100, d.y() - 40, 300, 200, right - 300, d.y(), true},
        {50, 60, 300, 200, 50, 60, false},
    };
    for (const auto &c : cases) {
        int l = c.left, t = c.top;
        // Left and top are changed in place, and the return value tells whether either moved. The
        // size is only read.
        EXPECT_EQ(KyCheckFormBounds(l, t, c.width, c.height), c.changed);
        EXPECT_EQ(l, c.wantLeft);
        EXPECT_EQ(t, c.wantTop);
    }
    QWidget w;
    ASSERT_TRUE(KyStuff::loadFormStuff(list({-5000, 20, 300, 200, 2, 96}), &w, 0));
    EXPECT_EQ(w.pos(), QPoint(d.x(), 20));
}

TEST(Placement, DpiHelpersAtNormalResolution)
{
    if (scaledChild()) GTEST_SKIP();
    app();
    QWidget w;
    EXPECT_EQ(KyDPI::getDPI(nullptr), 96);
    EXPECT_EQ(KyDPI::getDPI(&w), 96);
    EXPECT_EQ(KyDPI::scale(&w, 10), 10);
    EXPECT_FALSE(KyDPI::isAbnormalDPI(nullptr));
    EXPECT_FALSE(KyDPI::shouldUseHighDPIIcons(&w));
    EXPECT_EQ(KyDPI::getDPI_PrimaryMonitor(), 96);
    QFont f;
    f.setPixelSize(16);
    // 16 pixels at 96 per inch are 16 * 72 / 96 = 12 points. A font set in points, as below, keeps
    // its number.
    EXPECT_EQ(KyDPI::scale_normalize_font_size(&f), 12);
    f.setPointSize(9);
    EXPECT_EQ(KyDPI::scale_normalize_font_size(&f), 9);
    EXPECT_EQ(KyDPI::scale_normalize_font_size(nullptr), 0);
}

// Runs in a child whose screen has device pixel ratio 1.5 (144 pixels per inch).
TEST(PlacementScaled, SavesAt96AndRestoresAtOtherResolution)
{
    if (!scaledChild()) GTEST_SKIP() << "runs in the scaled child";
    app();
    QWidget w;
    ASSERT_EQ(KyDPI::getDPI(&w), 144);
    EXPECT_EQ(KyDPI::scale(&w, 10), 15);
    EXPECT_EQ(KyDPI::scale_normalize(&w, 15), 10);
    // 144 counts as higher than normal but does not yet call for the high DPI icons.
    EXPECT_FALSE(KyDPI::shouldUseHighDPIIcons(&w));
    EXPECT_TRUE(KyDPI::isHigherThanNormalDPI(&w));
    // 800 x 600 device pixels at 10, 20 device pixels.
    w.move(10 / 1.5 + 0.5, 20 / 1.5 + 0.5);
    // Qt sizes are in device-independent units: 800 / 1.5 is 533.3, taken up to 534, and 600 / 1.5
    // is 400.
    w.resize(534, 400);
    IntStoreW stored;
    KyStuff::saveFormStuff(stored, &w, 0);
    const auto v = values(stored);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[2], 534);
    EXPECT_EQ(v[3], 400);
    EXPECT_EQ(v[4], 2);
    EXPECT_EQ(v[5], 144);
    // A 96-unit size comes back as device pixels scaled by 1.5.
    QWidget r;
    KyStuff::loadFormStuff(list({30, 30, 533, 400, 2, 96}), &r, 0);
    // The size is taken over as Qt units, while the position is divided by the ratio: 30 / 1.5 =
    // 20.
    EXPECT_EQ(r.size(), QSize(533, 400));
    EXPECT_EQ(r.pos(), QPoint(20, 20));
}

TEST(Placement, ScaledScreenInAChildProcess)
{
    if (scaledChild()) GTEST_SKIP();
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QV_PLACEMENT_SCALED_CHILD"), QStringLiteral("1"));
    // Qt reads the scale factor when the application object starts, so this process cannot change
    // its own and a second one is needed.
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1.5"));
    p.setProcessEnvironment(env);
    p.start(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(),
            {QStringLiteral("--gtest_filter=PlacementScaled.*")});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QByteArray out = p.readAllStandardOutput() + p.readAllStandardError();
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    // The exit code alone is not enough: a run in which the test was skipped also ends with 0.
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

TEST(Placement, ResizeBitmapKeepsFlatColourAndRefusesTinyImages)
{
    if (scaledChild()) GTEST_SKIP();
    QImage src(8, 6, QImage::Format_RGB888);
    src.fill(QColor(10, 200, 77));
    QImage dst(20, 15, QImage::Format_RGB888);
    // Black differs from the source colour, so a pixel the resize did not write shows up.
    dst.fill(Qt::black);
    ASSERT_TRUE(ResizeBitmap(dst, src));
    for (int y = 0; y < dst.height(); ++y)
        for (int x = 0; x < dst.width(); ++x)
            ASSERT_EQ(dst.pixelColor(x, y), QColor(10, 200, 77)) << x << "," << y;
    // A horizontal ramp stays ordered left to right.
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x)
            src.setPixelColor(x, y, QColor(x * 30, 0, 0));
    // Eight columns with red 0 to 210 shrink to four. Only the order is checked, with equal
    // neighbours allowed, so the exact filter is left open.
    QImage half(4, 4, QImage::Format_RGB888);
    ASSERT_TRUE(ResizeBitmap(half, src));
    for (int x = 1; x < 4; ++x)
        EXPECT_LE(half.pixelColor(x - 1, 2).red(), half.pixelColor(x, 2).red());
    QImage tiny(3, 3, QImage::Format_RGB888);
    // Here the source is too small, while the 4 x 4 target above was accepted. The next refusal is
    // about the target's pixel format, not its size.
    EXPECT_FALSE(ResizeBitmap(dst, tiny));
    QImage wrong(8, 8, QImage::Format_ARGB32);
    EXPECT_FALSE(ResizeBitmap(wrong, src));
}

TEST(Placement, StoredAsIntegerListText)
{
    if (scaledChild()) GTEST_SKIP();
    app();
    QWidget w;
    w.move(10, 20);
    w.resize(800, 600);
    StrStoreEx stored;
    ASSERT_TRUE(KyStuff::saveFormStuff(stored, &w, 0));
    // The 6 in second place equals the number of values after it, and those have the same order as
    // in the list form.
    EXPECT_EQ(std::u16string(stored.c_str()), u"1,6,10,20,800,600,2,96,");
    QWidget r;
    ASSERT_TRUE(KyStuff::loadFormStuff(stored, &r, 0));
    EXPECT_EQ(r.size(), QSize(800, 600));
    EXPECT_FALSE(KyStuff::loadFormStuff(StrStoreEx(u"not a list"), &r, 0));
}
