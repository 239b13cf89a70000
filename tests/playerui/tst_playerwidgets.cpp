// The player's widgets: the track bar's position rules, geometry, mouse and keys, the
// crop rectangle's hit test, drags, minimum size, change report and kept control, the
// video area fed from another thread, and the clock text of the time labels.
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <thread>
#include <vector>

#include "player/ui/ClockText.h"
#include "player/ui/RectTracker.h"
#include "player/ui/TrackBar2.h"
#include "player/ui/VideoView.h"

using namespace vemaro;

// Registering the enum lets the hit-test table hold a TTrackerPart column, because QTest keeps
// each row's values in QVariant and QFETCH reads them back as that type.
Q_DECLARE_METATYPE(vemaro::TTrackerPart)

namespace {

// The event carries both the local point and its global position from mapToGlobal. sendEvent
// delivers it synchronously, so the widget's handler has already run when this returns, and the
// checks right after each call rely on that.
void SendMouse(QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QMouseEvent e(type, QPointF(local), QPointF(w->mapToGlobal(local)), button, buttons, modifiers);
  QApplication::sendEvent(w, &e);
}

// A horizontal bar 500 x 50 with user-drawn track and thumbs, as the forms use it.
struct TBar {
  TTrackBar2 bar;
  // Counts every change the bar reports through OnChange. Tests zero it after their setup so that
  // only the step under test is counted.
  int changes = 0;
  TBar(bool second = false) {
    bar.SetOrientation(TOrientation::Horizontal);
    bar.SetTrackStyle(TTrackStyle::trUserDrawn);
    bar.SetThumbStyle(TThumbStyle::tsUserDrawn);
    // With the thumb size of 20 this width leaves a track of 480 pixels, which the geometry and
    // mouse tables below are worked out from.
    bar.resize(500, 50);
    bar.SetSecondThumb(second);
    bar.OnChange = [this](TTrackBar2&) { ++changes; };
  }
};

}  // namespace

class TestPlayerWidgets : public QObject {
  Q_OBJECT

 private slots:
  // The other tests change only what they name and start from these values: for example, the upper
  // thumb at 10 and the thumb size 20 that makes a 500-wide bar's track 480 long.
  void trackBarDefaults() {
    TTrackBar2 bar;
    QCOMPARE(bar.Min(), 0);
    QCOMPARE(bar.Max(), 20);
    QCOMPARE(bar.PositionL(), 0);
    QCOMPARE(bar.PositionU(), 10);
    QVERIFY(!bar.SecondThumb());
    QCOMPARE(bar.SmallChange(), 1);
    QCOMPARE(bar.LargeChange(), 2);
    QCOMPARE(bar.Orientation(), TOrientation::Vertical);
    QCOMPARE(bar.ThumbSize(), 20);
    QCOMPARE(bar.size(), QSize(500, 50));
    QVERIFY(bar.focusPolicy() & Qt::ClickFocus);
  }

  // With a second thumb, the lower thumb stays at least one below the upper one (10 or 18 becomes
  // 9) and the upper stays one above the lower one (5 or 2 becomes 6). Without a second thumb the
  // lower thumb is only kept inside 0..20. A value already held reports no change.
  void trackBarPositionRules_data() {
    QTest::addColumn<bool>("second");
    QTest::addColumn<int>("startL");
    QTest::addColumn<int>("startU");
    QTest::addColumn<bool>("setUpper");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("wantL");
    QTest::addColumn<int>("wantU");
    QTest::addColumn<int>("wantChanges");
    QTest::newRow("lower above max") << false << 0 << 10 << false << 25 << 20 << 10 << 1;
    QTest::newRow("lower below min") << false << 5 << 10 << false << -3 << 0 << 10 << 1;
    QTest::newRow("lower same value") << false << 5 << 10 << false << 5 << 5 << 10 << 0;
    QTest::newRow("lower may pass upper without second thumb") << false << 0 << 10 << false << 15 << 15 << 10 << 1;
    QTest::newRow("lower onto upper") << true << 0 << 10 << false << 10 << 9 << 10 << 1;
    QTest::newRow("lower past upper") << true << 0 << 10 << false << 18 << 9 << 10 << 1;
    QTest::newRow("lower below min with two thumbs") << true << 4 << 10 << false << -1 << 0 << 10 << 1;
    QTest::newRow("upper above max") << true << 0 << 10 << true << 30 << 0 << 20 << 1;
    QTest::newRow("upper onto lower") << true << 5 << 10 << true << 5 << 5 << 6 << 1;
    QTest::newRow("upper below lower") << true << 5 << 10 << true << 2 << 5 << 6 << 1;
    QTest::newRow("upper same value") << true << 5 << 10 << true << 10 << 5 << 10 << 0;
  }
  void trackBarPositionRules() {
    QFETCH(bool, second);
    QFETCH(int, startL);
    QFETCH(int, startU);
    QFETCH(bool, setUpper);
    QFETCH(int, value);
    TBar b(second);
    // The upper thumb is set first so that the lower start is checked against the row's upper
    // value rather than a previous one.
    b.bar.SetPositionU(startU);
    b.bar.SetPositionL(startL);
    // Changes made while setting up the start are not part of the row's expectation.
    b.changes = 0;
    if (setUpper) b.bar.SetPositionU(value);
    else b.bar.SetPositionL(value);
    QTEST(b.bar.PositionL(), "wantL");
    QTEST(b.bar.PositionU(), "wantU");
    QTEST(b.changes, "wantChanges");
    // Setting the same value again changes nothing.
    if (setUpper) b.bar.SetPositionU(value);
    else b.bar.SetPositionL(value);
    QTEST(b.changes, "wantChanges");
  }

  void trackBarRangeKeepsThumbsInside() {
    TBar b;
    b.bar.SetPositionL(18);
    b.changes = 0;
    // Shrinking the range pulls the lower thumb from 18 down to the new maximum 10, and that move
    // is reported as one change.
    b.bar.SetMax(10);
    QCOMPARE(b.bar.PositionL(), 10);
    QCOMPARE(b.changes, 1);
  }

  // Position 10 of 0..20 lands at 240, half of the 480 track. The rectangle row keeps that origin,
  // so only the offset depends on the thumb style.
  void trackBarGeometry_data() {
    QTest::addColumn<int>("thumbStyle");
    QTest::addColumn<int>("position");
    QTest::addColumn<QPoint>("origin");
    QTest::addColumn<int>("offset");
    // Track length 500 - 20 = 480 over the range 0..20.
    QTest::newRow("user-drawn at min") << int(TThumbStyle::tsUserDrawn) << 0 << QPoint(0, 15) << 10;
    QTest::newRow("user-drawn in the middle") << int(TThumbStyle::tsUserDrawn) << 10 << QPoint(240, 15) << 10;
    QTest::newRow("user-drawn at max") << int(TThumbStyle::tsUserDrawn) << 20 << QPoint(480, 15) << 10;
    QTest::newRow("user-drawn truncates") << int(TThumbStyle::tsUserDrawn) << 7 << QPoint(168, 15) << 10;
    QTest::newRow("rectangle") << int(TThumbStyle::tsRaisedRectangle) << 10 << QPoint(240, 15) << 5;
  }
  void trackBarGeometry() {
    QFETCH(int, thumbStyle);
    QFETCH(int, position);
    TBar b;
    b.bar.SetThumbStyle(TThumbStyle(thumbStyle));
    // The track length is checked in every row because it must not depend on the thumb style.
    QCOMPARE(b.bar.TrackLength(), 480);
    QTEST(b.bar.ThumbOrigin(position), "origin");
    QTEST(b.bar.ThumbOffset(), "offset");
  }

  // Shift-presses step by the small change of 1 toward the press: 5 becomes 6 for a press at 400,
  // and 15 becomes 14 for one at 20. A press at 245 falls inside thumb 10's span 240..260, so it
  // starts a drag instead of a jump.
  void trackBarMouse_data() {
    QTest::addColumn<bool>("second");
    QTest::addColumn<int>("startL");
    QTest::addColumn<int>("startU");
    QTest::addColumn<int>("pressX");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<int>("wantL");
    QTest::addColumn<int>("wantU");
    QTest::addColumn<bool>("dragging");
    // (x - 10) * 20 / 480: a press at 250 jumps to 10.
    QTest::newRow("jump") << false << 0 << 10 << 250 << false << 10 << 10 << false;
    QTest::newRow("shift steps toward the press") << false << 5 << 10 << 400 << true << 6 << 10 << false;
    QTest::newRow("shift steps back") << false << 15 << 10 << 20 << true << 14 << 10 << false;
    QTest::newRow("press on the thumb drags it") << false << 10 << 10 << 245 << false << 10 << 10 << true;
    // Lower thumb 2 spans 48..68, upper 15 starts at 360: the midpoint is 214.
    QTest::newRow("left of the midpoint moves the lower thumb") << true << 2 << 15 << 200 << false << 7 << 15 << false;
    QTest::newRow("right of the midpoint moves the upper thumb") << true << 2 << 15 << 230 << false << 2 << 9 << false;
    // With thumbs at 2 and 4 the lower spans 48..68 and the upper 96..116, so the press at 60
    // lands on the lower thumb.
    QTest::newRow("press on the lower of two close thumbs drags it") << true << 2 << 4 << 60 << false << 2 << 4 << true;
  }
  void trackBarMouse() {
    QFETCH(bool, second);
    QFETCH(int, startL);
    QFETCH(int, startU);
    QFETCH(int, pressX);
    QFETCH(bool, shift);
    QFETCH(bool, dragging);
    TBar b(second);
    b.bar.SetPositionU(startU);
    b.bar.SetPositionL(startL);
    SendMouse(&b.bar, QEvent::MouseButtonPress, {pressX, 25}, Qt::LeftButton, Qt::LeftButton,
              shift ? Qt::ShiftModifier : Qt::NoModifier);
    QTEST(b.bar.PositionL(), "wantL");
    QTEST(b.bar.PositionU(), "wantU");
    QCOMPARE(b.bar.TrackingL() || b.bar.TrackingU(), dragging);
    // Whatever the press did, a release ends any drag, so neither tracking flag stays set.
    SendMouse(&b.bar, QEvent::MouseButtonRelease, {pressX, 25}, Qt::LeftButton, Qt::NoButton);
    QVERIFY(!b.bar.TrackingL() && !b.bar.TrackingU());
  }

  void trackBarDragFollowsMouse() {
    TBar b(true);
    b.bar.SetPositionU(15);
    b.bar.SetPositionL(2);
    // The upper thumb at 15 spans 360..380, so a press at 370 grabs it rather than jumping.
    SendMouse(&b.bar, QEvent::MouseButtonPress, {370, 25}, Qt::LeftButton, Qt::LeftButton);
    QVERIFY(b.bar.TrackingU());
    // (442 - 10) * 20 / 480 = 18, and the dragged thumb follows the mouse to it.
    SendMouse(&b.bar, QEvent::MouseMove, {442, 25}, Qt::NoButton, Qt::LeftButton);
    QCOMPARE(b.bar.PositionU(), 18);
    // The mouse at 10 maps to 0, but the upper thumb stops at the lower thumb's 2 plus one.
    SendMouse(&b.bar, QEvent::MouseMove, {10, 25}, Qt::NoButton, Qt::LeftButton);
    QCOMPARE(b.bar.PositionU(), 3);  // never onto the lower thumb
    SendMouse(&b.bar, QEvent::MouseButtonRelease, {10, 25}, Qt::LeftButton, Qt::NoButton);
    // Once released, mouse moves without a button leave the thumb where it was.
    SendMouse(&b.bar, QEvent::MouseMove, {442, 25}, Qt::NoButton, Qt::NoButton);
    QCOMPARE(b.bar.PositionU(), 3);
  }

  // The lower thumb starts at 5. Page keys move it by the large change of 2 and arrow keys by the
  // small change of 1. With a second thumb, Shift moves the upper thumb from 10 instead, and
  // PageDown takes it to 8.
  void trackBarKeys_data() {
    QTest::addColumn<bool>("second");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<int>("wantL");
    QTest::addColumn<int>("wantU");
    QTest::newRow("page up") << false << int(Qt::Key_PageUp) << false << 7 << 10;
    QTest::newRow("page down") << false << int(Qt::Key_PageDown) << false << 3 << 10;
    QTest::newRow("right") << false << int(Qt::Key_Right) << false << 6 << 10;
    QTest::newRow("up") << false << int(Qt::Key_Up) << false << 6 << 10;
    QTest::newRow("left") << false << int(Qt::Key_Left) << false << 4 << 10;
    QTest::newRow("down") << false << int(Qt::Key_Down) << false << 4 << 10;
    QTest::newRow("shift without second thumb") << false << int(Qt::Key_Right) << true << 6 << 10;
    QTest::newRow("shift moves the upper thumb") << true << int(Qt::Key_Right) << true << 5 << 11;
    QTest::newRow("shift page down moves the upper thumb") << true << int(Qt::Key_PageDown) << true << 5 << 8;
  }
  void trackBarKeys() {
    QFETCH(bool, second);
    QFETCH(int, key);
    QFETCH(bool, shift);
    TBar b(second);
    b.bar.SetPositionL(5);
    QTest::keyClick(&b.bar, Qt::Key(key), shift ? Qt::ShiftModifier : Qt::NoModifier);
    QTEST(b.bar.PositionL(), "wantL");
    QTEST(b.bar.PositionU(), "wantU");
  }

  void trackBarDrawEvents() {
    TBar b(true);
    b.bar.SetPositionU(15);
    b.bar.SetPositionL(2);
    int tracks = 0;
    std::vector<QPoint> thumbs;
    b.bar.OnDrawTrack = [&](TTrackBar2&, QPainter&) { ++tracks; };
    b.bar.OnDrawThumb = [&](TTrackBar2&, QPainter&, int x, int y) { thumbs.emplace_back(x, y); };
    // grab() paints the bar offscreen and calls the handlers: the track once, then each thumb at
    // its origin. For positions 2 and 15 the origins are 48 and 360 (2 * 24 and 15 * 24), lower
    // thumb first.
    b.bar.grab();
    QCOMPARE(tracks, 1);
    QCOMPARE(thumbs, (std::vector<QPoint>{{48, 15}, {360, 15}}));
    // The built-in styles paint without the handlers, in both orientations.
    for (TOrientation o : {TOrientation::Horizontal, TOrientation::Vertical})
      for (TThumbStyle s : {TThumbStyle::tsRectangle, TThumbStyle::tsLoweredRectangle, TThumbStyle::tsLargePointer}) {
        // A bar left at its defaults apart from these settings, with no draw handlers set, has to
        // paint through its own style code.
        TTrackBar2 plain;
        plain.SetOrientation(o);
        plain.SetThumbStyle(s);
        plain.SetSecondThumb(true);
        QVERIFY(!plain.grab().isNull());
      }
  }

  void trackerHitTest_data() {
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<TTrackerPart>("part");
    QTest::addColumn<int>("cursor");
    // A 100 x 80 tracker: midpoint handles start at 47 (x) and 37 (y).
    QTest::newRow("top-left") << QPoint(1, 1) << TTrackerPart::TopLeft << int(Qt::SizeFDiagCursor);
    QTest::newRow("bottom-right") << QPoint(98, 78) << TTrackerPart::BottomRight << int(Qt::SizeFDiagCursor);
    QTest::newRow("bottom-left") << QPoint(0, 79) << TTrackerPart::BottomLeft << int(Qt::SizeBDiagCursor);
    QTest::newRow("top-right") << QPoint(99, 0) << TTrackerPart::TopRight << int(Qt::SizeBDiagCursor);
    QTest::newRow("left") << QPoint(2, 39) << TTrackerPart::Left << int(Qt::SizeHorCursor);
    QTest::newRow("right") << QPoint(97, 37) << TTrackerPart::Right << int(Qt::SizeHorCursor);
    QTest::newRow("top") << QPoint(51, 4) << TTrackerPart::Top << int(Qt::SizeVerCursor);
    QTest::newRow("bottom") << QPoint(47, 77) << TTrackerPart::Bottom << int(Qt::SizeVerCursor);
    QTest::newRow("inside") << QPoint(30, 20) << TTrackerPart::Inside << int(Qt::SizeAllCursor);
    QTest::newRow("inside next to a handle") << QPoint(5, 5) << TTrackerPart::Inside << int(Qt::SizeAllCursor);
    // Any point of an edge, beside the handles, on or either side of the outline.
    QTest::newRow("top edge outside the outline") << QPoint(30, 1) << TTrackerPart::Top << int(Qt::SizeVerCursor);
    QTest::newRow("left edge inside the outline") << QPoint(4, 20) << TTrackerPart::Left << int(Qt::SizeHorCursor);
    QTest::newRow("right edge") << QPoint(96, 60) << TTrackerPart::Right << int(Qt::SizeHorCursor);
    QTest::newRow("bottom edge") << QPoint(80, 75) << TTrackerPart::Bottom << int(Qt::SizeVerCursor);
    QTest::newRow("near two edges") << QPoint(97, 3) << TTrackerPart::TopRight << int(Qt::SizeBDiagCursor);
    QTest::newRow("outside") << QPoint(120, 20) << TTrackerPart::None << int(Qt::ArrowCursor);
  }
  void trackerHitTest() {
    QFETCH(QPoint, point);
    QFETCH(TTrackerPart, part);
    QWidget parent;
    // The tracker needs a parent widget. Its hit test works in its own coordinates, so only its
    // 100 x 80 size matters here, not its position.
    TRectTracker tracker(&parent);
    tracker.setGeometry(100, 100, 100, 80);
    QCOMPARE(tracker.PartAt(point), part);
    QTEST(int(TRectTracker::CursorFor(part)), "cursor");
    // A move with no button held must also set the widget's cursor to the shape CursorFor gives
    // for the part under the point.
    SendMouse(&tracker, QEvent::MouseMove, point, Qt::NoButton, Qt::NoButton);
    QTEST(int(tracker.cursor().shape()), "cursor");
  }

  // Side edges ignore the other axis: the left edge dragged by (-20, 7) gives x 80 and width 120
  // with y unchanged. Resizing never goes below 10 pixels, but neither edges nor moves are held
  // inside the parent, as the 480-high and x -50 rows show.
  void trackerDrag_data() {
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<QRect>("bounds");
    // Start: (100, 100) 100 x 80 inside a 400 x 400 parent.
    QTest::newRow("left edge out") << QPoint(2, 39) << QPoint(-20, 7) << QRect(80, 100, 120, 80);
    QTest::newRow("left edge in stops at 10") << QPoint(2, 39) << QPoint(200, 0) << QRect(190, 100, 10, 80);
    QTest::newRow("right edge out") << QPoint(97, 39) << QPoint(50, 0) << QRect(100, 100, 150, 80);
    QTest::newRow("right edge in stops at 10") << QPoint(97, 39) << QPoint(-200, 0) << QRect(100, 100, 10, 80);
    QTest::newRow("top edge in stops at 10") << QPoint(49, 2) << QPoint(0, 300) << QRect(100, 170, 100, 10);
    QTest::newRow("bottom edge out past the parent") << QPoint(49, 77) << QPoint(0, 400)
                                                     << QRect(100, 100, 100, 480);
    QTest::newRow("top-left corner") << QPoint(1, 1) << QPoint(-10, -10) << QRect(90, 90, 110, 90);
    QTest::newRow("bottom-right corner in") << QPoint(98, 78) << QPoint(-500, -500) << QRect(100, 100, 10, 10);
    QTest::newRow("bottom-left corner") << QPoint(1, 78) << QPoint(30, 10) << QRect(130, 100, 70, 90);
    QTest::newRow("move") << QPoint(30, 30) << QPoint(30, 40) << QRect(130, 140, 100, 80);
    QTest::newRow("move past the parent's edge") << QPoint(30, 30) << QPoint(-150, 0) << QRect(-50, 100, 100, 80);
    // The press at (30, 1) is on the top edge, so the 40 downward moves only the top: y 140,
    // height 80 - 40 = 40, and the 30 sideways is dropped.
    QTest::newRow("any point of an edge") << QPoint(30, 1) << QPoint(30, 40) << QRect(100, 140, 100, 40);
  }
  void trackerDrag() {
    QFETCH(QPoint, press);
    QFETCH(QPoint, delta);
    QWidget parent;
    parent.resize(400, 400);
    TRectTracker tracker(&parent);
    tracker.setGeometry(100, 100, 100, 80);
    std::vector<QRect> changes;
    int moves = 0;
    QRect seenByMoveHandler;
    // OnChange is given the rectangle 2 pixels inside the tracker's geometry. For example, bounds
    // (80, 100, 120, 80) are reported as (82, 102, 116, 76).
    tracker.OnChange = [&](TCustomRectTracker&, const QRect& r) { changes.push_back(r); };
    tracker.OnMouseMove = [&](TCustomRectTracker& t, QMouseEvent&) {
      ++moves;
      seenByMoveHandler = t.geometry();
    };
    // The mouse travels in parent coordinates, in steps, as a real drag does; each
    // event is given in the tracker's coordinates of that moment.
    const QPoint start = tracker.mapToParent(press);
    SendMouse(&tracker, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    const int steps = 10;
    for (int i = 1; i <= steps; ++i) {
      const QPoint at = start + delta * i / steps;
      // Each point is mapped with the tracker's geometry at that moment, because the tracker has
      // already moved or resized under the earlier steps.
      SendMouse(&tracker, QEvent::MouseMove, tracker.mapFromParent(at), Qt::NoButton, Qt::LeftButton);
    }
    const QPoint end = tracker.mapFromParent(start + delta);
    SendMouse(&tracker, QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
    QFETCH(QRect, bounds);
    QCOMPARE(tracker.geometry(), bounds);
    // The owner's move handler runs after the tracker applied the drag.
    QCOMPARE(moves, steps);
    QCOMPARE(seenByMoveHandler, bounds);
    // A drag that ends where it started reports nothing; any other drag reports exactly once,
    // however many moves it took.
    if (bounds == QRect(100, 100, 100, 80)) {
      QVERIFY(changes.empty());
    } else {
      QCOMPARE(changes.size(), size_t(1));
      QCOMPARE(changes[0], bounds.adjusted(2, 2, -2, -2));
    }
  }

  void trackerEdgeComesBackUnderTheMouse() {
    // After the edge stopped at 10 pixels, it grows again only once the mouse is back
    // where the edge is.
    QWidget parent;
    parent.resize(400, 400);
    TRectTracker tracker(&parent);
    tracker.setGeometry(100, 100, 100, 80);
    // The press is 3 pixels left of the right edge at 100, so the edge keeps that gap to the mouse
    // from then on.
    SendMouse(&tracker, QEvent::MouseButtonPress, {97, 39}, Qt::LeftButton, Qt::LeftButton);
    SendMouse(&tracker, QEvent::MouseMove, {0, 39}, Qt::NoButton, Qt::LeftButton);  // parent x 100
    QCOMPARE(tracker.width(), 10);
    SendMouse(&tracker, QEvent::MouseMove, {5, 39}, Qt::NoButton, Qt::LeftButton);  // still left of the edge
    QCOMPARE(tracker.width(), 10);
    // Local 27 is parent 127. The edge sits 3 past the mouse at 130, so the width is 130 - 100 =
    // 30.
    SendMouse(&tracker, QEvent::MouseMove, {27, 39}, Qt::NoButton, Qt::LeftButton);
    QCOMPARE(tracker.width(), 30);
  }

  void trackerKeepsItsControlInside() {
    QWidget parent;
    parent.resize(400, 400);
    QWidget control(&parent);
    control.setGeometry(50, 50, 100, 100);
    TRectTracker tracker(&parent);
    parent.show();
    // Taking a control wraps the tracker around it with 5 pixels on each side: (50, 50, 100, 100)
    // becomes (45, 45, 110, 110).
    tracker.SetAcControl(&control);
    QCOMPARE(tracker.geometry(), QRect(45, 45, 110, 110));
    // The reverse also holds: moving or resizing the tracker places the control 5 pixels inside
    // it, so (20, 30, 200, 60) gives (25, 35, 190, 50).
    tracker.setGeometry(20, 30, 200, 60);
    QCOMPARE(control.geometry(), QRect(25, 35, 190, 50));
    tracker.move(0, 0);
    QCOMPARE(control.geometry(), QRect(5, 5, 190, 50));
    QVERIFY(!tracker.grab().isNull());
  }

  void videoViewShowsPicturesFromThePlayersThread() {
    TVideoView view;
    view.resize(100, 80);
    view.show();
    QCOMPARE(view.ScreenWidth(), 100);
    QCOMPARE(view.ScreenHeight(), 80);
    QVERIFY(!view.HasPicture());
    // A 4 x 2 red picture laid out at (10, 20), 40 x 30, handed over on another thread.
    std::vector<uint8_t> red(4 * 2 * 3);
    // In BGR24 the third byte of each pixel is red, and the stride of 12 is 4 pixels times 3
    // bytes.
    for (size_t i = 0; i < red.size(); i += 3) red[i + 2] = 255;
    TVideoPicture picture;
    picture.Format = pfBGR24;
    picture.Width = 4;
    picture.Height = 2;
    picture.Planes[0] = red.data();
    picture.Strides[0] = 12;
    std::thread([&] { view.ShowPicture(picture, {10, 20, 40, 30}, 100, 80); }).join();
    QVERIFY(view.HasPicture());
    QImage shown = view.Snapshot();
    // The picture is scaled into its rectangle, which covers x 10..49 and y 20..49. The four
    // points checked as black lie one pixel outside each side.
    QCOMPARE(shown.pixelColor(10, 20), QColor(255, 0, 0));
    QCOMPARE(shown.pixelColor(49, 49), QColor(255, 0, 0));
    for (QPoint outside : {QPoint(9, 20), QPoint(50, 49), QPoint(10, 19), QPoint(49, 50)})
      QCOMPARE(shown.pixelColor(outside), QColor(Qt::black));
    // The repaint reaches the main thread by itself; a paint shows the kept picture.
    QTRY_VERIFY(!view.grab().isNull());
    QCOMPARE(view.grab().toImage().pixelColor(30, 30), QColor(255, 0, 0));
    // Clear is also called off the main thread and drops the kept picture, so the snapshot goes
    // back to black.
    std::thread([&] { view.Clear(); }).join();
    QVERIFY(!view.HasPicture());
    QCOMPARE(view.Snapshot().pixelColor(30, 30), QColor(Qt::black));
    // A resize is the new output size; a click takes the focus.
    view.resize(64, 48);
    QCOMPARE(view.ScreenWidth(), 64);
    QCOMPARE(view.ScreenHeight(), 48);
    view.activateWindow();
    QTest::mouseClick(&view, Qt::LeftButton);
    // The view counts as focused when it is either the application's focus widget or its window's,
    // which holds even if the window is not the active one.
    QCOMPARE(QApplication::focusWidget() == &view || view.window()->focusWidget() == &view, true);
  }

  // Rounding goes to the nearest second with ties to even: 2.5 s gives 2 and 3.5 s gives 4, while
  // 3725.6 s gives 3726, shown as 1:02:06. Hours have no leading zero and grow past 9, and
  // anything below zero shows as 0:00:00.
  void clockText_data() {
    QTest::addColumn<qint64>("microseconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0:00:00";
    QTest::newRow("hours without leading zeros") << qint64(3725000000) << "1:02:05";
    QTest::newRow("rounded up") << qint64(3725600000) << "1:02:06";
    QTest::newRow("tie to even, down") << qint64(2500000) << "0:00:02";
    QTest::newRow("tie to even, up") << qint64(3500000) << "0:00:04";
    QTest::newRow("negative counts as 0") << qint64(-4000000) << "0:00:00";
    QTest::newRow("unknown duration") << qint64(-1) << "0:00:00";
    QTest::newRow("long") << qint64(36061000000) << "10:01:01";
  }
  void clockText() {
    QFETCH(qint64, microseconds);
    QTEST(ClockText(NearestSeconds(microseconds)), "text");
  }
};

// QTEST_MAIN creates the widget application and runs each private slot, feeding every _data row to
// its test. The class is declared in this file, so the moc output is included after it.
QTEST_MAIN(TestPlayerWidgets)
#include "tst_playerwidgets.moc"
