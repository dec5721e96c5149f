/*
 * Checks the rule that keeps windows and dialogs inside the primary screen's available area. The
 * pure KeepOnScreen clamp is checked against a fixed area, and MoveOnScreen against unshown
 * widgets. The remaining tests show real windows and wait on ui::PlacementPending until the rule
 * lets a window go, then check that the frame lies inside the area, that size is lost only where
 * the frame cannot fit, and that later moves and resizes are honoured as given. Some tests hand
 * themselves to test::RunOnDesk to run on a bare, window-managed or offscreen desk of a set size,
 * and the settings form and message boxes are checked on such screens.
 */
#include "ui/platform/ScreenPlacement.h"
#include "tests/support/VirtualMainLoop.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/ui/dialogs/DialogTestSupport.h"
#include "tests/ui/platform/OnScreenTestSupport.h"
#include "ui/dialogs/MessageService.h"
#include "ui/dialogs/SettingsForm.h"
#include "ui/texts/Texts.h"

#include <QDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace qrb::ui {
namespace {

// One table row: a frame given to KeepOnScreen and the top-left it must come back with, and a name
// for the failure message.
struct TPlacementCase {
    const char* Name;
    QRect Frame;
    QPoint Expected;
};

TEST(ScreenPlacementTest, FrameIsMovedInsideTheAvailableArea) {
    // A 1000 x 700 area below a 30 px panel.
    const QRect area(0, 30, 1000, 700);
    // The area spans x 0..999 and y 30..729. So a 300 x 200 frame at x 900 ends at 1000 - 300 =
    // 700, and at y 650 ends at 730 - 200 = 530. A frame wider or taller than the area is pinned
    // to the left or top edge, not centred.
    const TPlacementCase cases[] = {
        {"inside stays", QRect(100, 100, 300, 200), QPoint(100, 100)},
        {"past the right edge", QRect(900, 100, 300, 200), QPoint(700, 100)},
        {"past the bottom edge", QRect(100, 650, 300, 200), QPoint(100, 530)},
        {"left of the screen", QRect(-50, 100, 300, 200), QPoint(0, 100)},
        {"under the panel", QRect(100, 0, 300, 200), QPoint(100, 30)},
        {"wider than the area", QRect(400, 100, 1200, 200), QPoint(0, 100)},
        {"taller than the area", QRect(100, 200, 300, 900), QPoint(100, 30)},
        {"exactly fits at the corner", QRect(700, 530, 300, 200), QPoint(700, 530)},
    };
    // Every row is checked even after a failure, and the streamed name tells which row failed.
    for (const auto& c : cases)
        EXPECT_EQ(KeepOnScreen(c.Frame, area), c.Expected) << c.Name;
}

TEST(ScreenPlacementTest, WindowMovedPastTheScreenEdgeComesBackInside) {
    test::EnsureApplication();
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    QWidget window;
    window.resize(200, 100);
    // A 200 px wide window placed 50 px before the right edge cannot fit there, so it must be
    // pulled left. Its top lies inside the area and must not change.
    MoveOnScreen(&window, QPoint(area.right() - 50, area.top() + 10));
    EXPECT_LE(window.frameGeometry().right(), area.right());
    EXPECT_EQ(window.frameGeometry().top(), area.top() + 10);
}

TEST(ScreenPlacementTest, AWindowNeverShownIsPlacedByTheSizeItWillShowWith) {
    test::EnsureApplication();
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    QWidget window;
    window.setMinimumSize(120, 80);
    // Before its first show the window reports a placeholder size far larger than it will be.
    ASSERT_GT(window.size().width(), 120);
    // Only 201 px remain up to the right edge. That is room for the 120 px the window will show
    // with, but not for the larger placeholder size, so it stays here only if MoveOnScreen goes by
    // the real size.
    const QPoint wanted(area.right() - 200, area.top() + 10);
    MoveOnScreen(&window, wanted);
    EXPECT_EQ(window.frameGeometry().topLeft(), wanted);
}

// ---- The placement rule every window and dialog of the program is shown under ---------------

QRect PrimaryArea() {
    // EXPECT rather than ASSERT, because a fatal assertion needs a void function. With no screen
    // the area is an empty QRect.
    QScreen* screen = QGuiApplication::primaryScreen();
    EXPECT_NE(screen, nullptr);
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

TEST(ScreenPlacementTest, ADialogWhoseFrameComesAfterItsShowIsMovedInOnceTheFrameIsThere) {
    test::EnsureApplication();
    const QRect area = PrimaryArea();
    const struct {
        const char* Name;
        QPoint Corner; // where the window's bottom-right or top-left corner touches the area's
        bool BottomRight;
    } cases[] = {
        {"bottom right", area.bottomRight(), true},
        {"top left", area.topLeft(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QDialog dialog;
        dialog.setWindowFlag(Qt::FramelessWindowHint);
        dialog.resize(300, 200);
        // QRect's bottomRight is inclusive, so a 300 x 200 window whose top-left is 299 and 199 px
        // before it has its last pixel on the area's last pixel.
        dialog.move(c.BottomRight ? c.Corner - QPoint(299, 199) : c.Corner);
        dialog.show();
        QApplication::processEvents();
        // Without its frame the dialog fits exactly.
        ASSERT_EQ(dialog.frameGeometry(), dialog.geometry());
        ASSERT_TRUE(test::Inside(dialog.frameGeometry(), area));
        ASSERT_NO_FATAL_FAILURE(test::FrameNow(dialog));
        // From here the dialog has a frame that adds to its size, so it would stick out past the
        // corner unless it is moved back in.
        ASSERT_NE(dialog.frameGeometry(), dialog.geometry());
        EXPECT_TRUE(test::Inside(dialog.frameGeometry(), area));
        // The area has room for the framed dialog, so it must be moved, not shrunk.
        EXPECT_EQ(dialog.size(), QSize(300, 200));

        // Once the frame is known, the window is where the user puts it, also half off the screen.
        const QPoint dragged(area.right() - 100, area.top() + 10);
        // A point 100 px before the right edge leaves most of the 300 px dialog off the screen,
        // which the rule must not undo.
        dialog.move(dragged);
        QApplication::processEvents();
        EXPECT_EQ(dialog.frameGeometry().topLeft(), dragged);
    }
}

TEST(ScreenPlacementTest, AFrameThatComesAfterTheWindowWasLetGoIsPlacedOnTheScreenOnce) {
    test::EnsureApplication();
    const QRect area = PrimaryArea();
    const struct {
        const char* Name;
        QRect Geometry; // without the frame
    } cases[] = {
        {"on the bottom edge", QRect(area.left() + 40, area.bottom() - 199, 300, 200)},
        {"on the right edge", QRect(area.right() - 299, area.top() + 40, 300, 200)},
        {"as tall as the area", QRect(area.left() + 40, area.top(), 300, area.height())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QDialog dialog;
        dialog.setWindowFlag(Qt::FramelessWindowHint);
        dialog.setMinimumSize(100, 100);
        // Each geometry ends on an area edge or fills its height, so any frame added later pushes
        // it out.
        dialog.setGeometry(c.Geometry);
        dialog.show();
        // The window manager is slow: the rule lets the window go before its frame is drawn.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ui::PlacementPending(dialog); }, 10000));
        ASSERT_EQ(dialog.geometry(), c.Geometry);
        ASSERT_NO_FATAL_FAILURE(test::FrameNow(dialog));
        ASSERT_NE(dialog.frameGeometry(), dialog.geometry());
        EXPECT_TRUE(test::Inside(dialog.frameGeometry(), area));
        // Shrunk only where the frame does not fit otherwise.
        const QSize margins = dialog.frameGeometry().size() - dialog.size();
        // The frame margins are subtracted before bounding. The two edge cases keep 300 x 200, and
        // the full-height case loses its vertical margins. The 100 x 100 minimum leaves room for
        // that shrink.
        EXPECT_EQ(dialog.size(), c.Geometry.size().boundedTo(area.size() - margins));

        // Then the window is where the user puts it, also half off the screen.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ui::PlacementPending(dialog); }, 10000));
        const QPoint dragged(area.right() - 100, area.bottom() - 50);
        dialog.move(dragged);
        // This gives any late placement a chance to run before the position is checked.
        QTest::qWait(50);
        EXPECT_EQ(dialog.frameGeometry().topLeft(), dragged);
    }
}

TEST(ScreenPlacementTest, AWindowLargerThanTheAreaIsShrunkToItAsFarAsItsLayoutAllows) {
    test::EnsureApplication();
    const QRect area = PrimaryArea();
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* tall = new QLabel(QStringLiteral("tall"), &dialog);
    // Taller than the screen: the layout does not let it shrink so far.
    tall->setMinimumSize(100, area.height() + 50);
    layout->addWidget(tall);
    dialog.resize(area.width() + 300, area.height() + 200);
    dialog.move(area.topLeft() + QPoint(40, 30));
    dialog.show();
    QApplication::processEvents();
    const QRect frame = dialog.frameGeometry();
    // Width can shrink, so the frame fills the area exactly across. Height cannot, so the frame
    // starts at the area's top and the dialog stays at its minimum height.
    EXPECT_EQ(frame.left(), area.left());
    EXPECT_EQ(frame.width(), area.width());
    EXPECT_EQ(frame.top(), area.top());
    EXPECT_EQ(dialog.height(), dialog.minimumHeight());
    EXPECT_GT(dialog.height(), area.height());
}

TEST(ScreenPlacementTest, AWindowInsideIsNeitherMovedNorResized) {
    test::EnsureApplication();
    const QRect area = PrimaryArea();
    QWidget window;
    window.setGeometry(area.left() + 2, area.top() + 2, 400, 300);
    window.show();
    QApplication::processEvents();
    // A window 2 px inside the corner, with room for its frame, keeps the exact geometry it was
    // given.
    EXPECT_EQ(window.geometry(), QRect(area.left() + 2, area.top() + 2, 400, 300));
    EXPECT_TRUE(test::Inside(window.frameGeometry(), area));
}

// ---- Let go: a window without a frame, and one that grows after its frame is drawn ----------

// A window shown without a frame is, once the rule has let it go, where a program puts it, also
// off the screen's edge, and as large as it is made.
void ExpectLaterMoveAndResizeAsGiven(bool frameless) {
    // Runs with or without the frameless hint. The other caller runs it on a desk without a window
    // manager, so in both cases no frame is drawn.
    test::EnsureApplication();
    const QRect area = PrimaryArea();
    QWidget window;
    window.setWindowFlag(Qt::FramelessWindowHint, frameless);
    window.resize(300, 200);
    window.move(area.topLeft() + QPoint(20, 20));
    window.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isVisible() && !ui::PlacementPending(window); }, 10000))
        << "the placement rule never lets the window go";
    // No frame means frame and geometry must match. Otherwise the later moves would meet a frame
    // the rule still reacts to.
    ASSERT_EQ(window.frameGeometry(), window.geometry());
    // A negative x puts the window partly off the screen, and the 5000 x 5000 resize below exceeds
    // any test screen. The waits of 300 ms give the rule time to undo either one, which it must
    // not.
    window.move(-150, 50);
    QTest::qWait(300);
    EXPECT_EQ(window.pos(), QPoint(-150, 50));
    window.resize(5000, 5000);
    QTest::qWait(300);
    EXPECT_EQ(window.geometry(), QRect(-150, 50, 5000, 5000));
}

TEST(PlacementLetsGo, AFramelessWindowTakesALaterMoveAndResizeAsGiven) {
    ExpectLaterMoveAndResizeAsGiven(true);
}

TEST(PlacementLetsGo, AWindowWithoutAWindowManagerTakesALaterMoveAndResizeAsGiven) {
    // When not already on such a desk, the test hands itself to RunOnDesk with a bare 1024 x 768
    // desk and returns.
    if (!test::OnDesk()) return test::RunOnDesk(test::TDesk::Bare, QSize(1024, 768));
    ExpectLaterMoveAndResizeAsGiven(false);
}

// Grows the window by a pixel at its first expose, as a layout that settles late does.
class TGrowAtExpose : public QObject {
public:
    // Both widgets are held by reference, so they must outlive the filter. The test keeps all
    // three in the same scope.
    TGrowAtExpose(QWidget& window, QWidget& inner) : window_(window), inner_(inner) {}
    // Set once the window has grown, so it grows only at the first expose. The test also waits on
    // this flag.
    bool Grown = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Expose also arrives when a window is hidden. isExposed() filters those out, so growth
        // happens only when it actually becomes visible.
        if (event->type() == QEvent::Expose && !Grown && static_cast<QWindow*>(watched)->isExposed()) {
            Grown = true;
            inner_.setMinimumWidth(inner_.minimumWidth() + 1);
            // Activating the layout applies the new minimum width now, not after the rule has
            // placed the window.
            window_.layout()->activate();
        }
        // Returning false lets the expose go on to the window.
        return false;
    }

private:
    QWidget& window_;
    QWidget& inner_;
};

TEST(PlacementLetsGo, AWindowThatGrowsAfterItsFrameIsDrawnStillEndsOnTheScreen) {
    if (!test::OnDesk()) return test::RunOnDesk(test::TDesk::Openbox, QSize(800, 600));
    test::EnsureApplication();
    const QRect area = PrimaryArea();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* inner = new QWidget(&window);
    inner->setMinimumSize(300, 150);
    layout->addWidget(inner);
    // Past the right edge: the rule moves it in until its frame touches the edge.
    window.move(area.right() - 100, area.top() + 40);
    // winId() creates the native window, so windowHandle() below is non-null before show.
    window.winId(); // its window handle, for the filter
    TGrowAtExpose grow(window, *inner);
    window.windowHandle()->installEventFilter(&grow);
    // This is the width before growth, which the later check must exceed.
    const int width = window.minimumSizeHint().width();
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return grow.Grown && !ui::PlacementPending(window); }, 10000));
    QTest::qWait(300);
    // Without a drawn frame this test checks nothing of interest, so it stops here.
    ASSERT_NE(window.frameGeometry(), window.geometry()) << "openbox drew no frame";
    EXPECT_GT(window.width(), width);
    EXPECT_TRUE(test::Inside(window.frameGeometry(), area));
    // Moved in to the edge (openbox may settle its frame a pixel narrower after the move).
    EXPECT_LE(area.right() - window.frameGeometry().right(), 1);
}

// ---- The settings dialog on small screens ----------------------------------------------------

class SettingsDialogOnAScreen : public ::testing::TestWithParam<QSize> {};

TEST_P(SettingsDialogOnAScreen, IsAsTallAsItsLayoutNeedsAndEveryControlHasItsRoom) {
    // Each screen size runs on an offscreen desk of exactly that size, which the area check below
    // confirms.
    if (!test::OnDesk()) return test::RunOnDesk(test::TDesk::Offscreen, GetParam());
    test::EnsureApplication();
    // These scoped objects replace the main loop, the message service, modal handling and the
    // firmware library for the rest of the test.
    test::TInstalledVirtualMainLoop loop;
    TScriptedMessageService script;
    TScopedMessageService installed(script);
    test::TModalScript modal;
    test::TNoFirmwareLibrary noLibrary;
    const QRect area = PrimaryArea();
    ASSERT_EQ(area.size(), GetParam());
    // Both languages are run, since label widths and so the size hint differ.
    for (const uint16_t lang : {LangGerman, LangEnglish}) {
        SetLangOffset(lang);
        const std::string where = lang == LangGerman ? "settings de" : "settings en";
        TSettings settings;
        settings.Interfaces = device::kMaskUSB | device::kMaskLAN;
        settings.TimedReCheck = true;
        TSettingsForm form;
        form.LoadOptions(settings, {"127.0.0.1:15000", "127.0.0.2:15000"});
        form.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ui::PlacementPending(form); }, 10000));
        EXPECT_TRUE(test::Inside(form.frameGeometry(), area)) << where;
        // Its size hint, where the screen has room for it.
        const QSize room = area.size() - (form.frameGeometry().size() - form.size());
        // The form must reach its size hint wherever the screen is big enough. Where the hint
        // exceeds the screen, it only has to fill that.
        const QSize hint = form.sizeHint().boundedTo(room);
        EXPECT_GE(form.width(), hint.width()) << where;
        EXPECT_GE(form.height(), hint.height()) << where;
        test::ExpectWholeLayout(form, room.height(), where);
        test::ExpectControlsGetTheirSizeHints(form, where);
    }
    // The language is set back so that later tests start in English.
    SetLangOffset(LangEnglish);
}

INSTANTIATE_TEST_SUITE_P(Screens, SettingsDialogOnAScreen,
                         ::testing::Values(QSize(1024, 768), QSize(800, 600)), [](const auto& info) {
                             // Names each instance by the screen size, for example 1024x768.
                             return std::to_string(info.param.width()) + "x" +
                                    std::to_string(info.param.height());
                         });

// ---- Message boxes ------------------------------------------------------------------------

TEST(MessageBoxTest, AShortBoxIsWideEnoughForItsTitleBesideTheFramesIconAndButtons) {
    test::EnsureApplication();
    TWidgetMessageService service;
    TScopedMessageService installed(service);
    const QRect area = PrimaryArea();
    // Both languages are run for each text, since the title's width differs with the language.
    for (const int lang : {LangEnglish, LangGerman}) {
        SetLangOffset(lang);
        for (const std::string& text : {std::string("23.5 °C"), GetText(1044)}) {
            SCOPED_TRACE(::testing::Message() << lang << ": " << text);
            bool seen = false;
            // The callback runs when the box is shown modally. `seen` proves that it ran at all.
            test::OnNextModal([&](QDialog& box) {
                seen = true;
                const int title = QFontMetrics(QApplication::font()).horizontalAdvance(box.windowTitle());
                // At least 120 px beyond the title's text width, for the frame's icon and buttons
                // beside it.
                EXPECT_GE(box.width(), title + 120) << box.windowTitle().toStdString();
                EXPECT_TRUE(test::Inside(box.frameGeometry(), area));
                // Only visible labels and buttons are checked, and each must get its full size
                // hint.
                for (QWidget* w : box.findChildren<QWidget*>()) {
                    if (!w->isVisible() ||
                        (qobject_cast<QLabel*>(w) == nullptr && qobject_cast<QPushButton*>(w) == nullptr))
                        continue;
                    EXPECT_GE(w->width(), w->sizeHint().width()) << w->objectName().toStdString();
                    EXPECT_GE(w->height(), w->sizeHint().height()) << w->objectName().toStdString();
                }
            });
            Messages().ShowMessage(text);
            EXPECT_TRUE(seen);
        }
    }
    SetLangOffset(LangEnglish);
}

} // namespace
} // namespace qrb::ui
