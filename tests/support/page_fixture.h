#pragma once

#include "runtime/page_container.h"
#include "runtime/value.h"
#include "support/http_fixture.h"
#include "support/test_clock.h"
#include "support/test_host.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

namespace kelmoro::test {

// Everything a screen test needs around one page, in the order a page meets
// it: the frame clock under the test's hand, a recording host that answers
// "flutter_bury_channel" with true, a loopback API server that the shared
// HTTP client points at, the host's display metrics, and a page container of
// the window's size that holds the page. Fingers go through the window, as a
// touch does, so they reach whatever stands under the point.
//
//     PageFixture f;                                    // 375 × 667
//     f.api.setReply("/api/v1/x", {200, R"({"error":0,"data":{}})"});
//     auto* page = f.open(new MyPage(...), "my_page");
//     f.clock.advance(500);
//     QVERIFY(f.tap(f.find<QWidget>("ok_button")));
class PageFixture {
public:
    // Sets up the display metrics for `window` (logical pixels, pixel ratio
    // `dpr`), starts the API server, resets the HTTP client and points its
    // base URL at the server. Fails the process when no local port is free.
    explicit PageFixture(QSize window = QSize(375, 667), double dpr = 1.0);
    // Closes the page (its own dispose runs), then forgets the display metrics.
    ~PageFixture();
    PageFixture(const PageFixture&) = delete;
    PageFixture& operator=(const PageFixture&) = delete;

    // Pushes `page` into the container under `pageName` with `params`, shows
    // the window and runs the set-up a page queues once it stands in its
    // container. Give the API its replies before this.
    template<class Page>
    Page* open(Page* page, const QString& pageName, const Value& params = Value::object())
    {
        openPage(page, pageName, params);
        return page;
    }

    // The page opened last (null before open()).
    QWidget* page() const { return m_page; }
    // A descendant of the page by objectName (null when there is none).
    template<class T = QWidget>
    T* find(const QString& objectName) const
    {
        return m_page ? m_page->findChild<T*>(objectName) : nullptr;
    }
    // Where `widget` stands on the page, in logical pixels.
    QRect geometryOf(const QWidget* widget) const;
    // Whether the centre of `widget` can be seen in the window (not scrolled away or hidden).
    bool isShown(const QWidget* widget) const;

    // The host rotates or resizes its window: new display metrics, then the
    // container takes the new size and the events it causes are run.
    void resize(QSize window, double dpr = 1.0);

    // A finger taps the centre of `widget` where it stands now. False (with
    // a warning) when that point is not shown, so nothing was tapped.
    bool tap(const QWidget* widget);
    // A finger taps a point of the page (logical pixels).
    void tap(QPoint pagePoint);
    // A finger presses at `from`, moves to `to` over `ms` in 16 ms frames
    // (the clock steps one frame before each move), then lifts at `to`; both
    // points in page coordinates. Time does not move after the lift: step
    // the clock to let a fling glide.
    void swipe(QPoint from, QPoint to, int ms = 300);

    ManualClock clock;
    TestHost host;
    HttpFixture api;
    PageContainer container;

private:
    void openPage(QWidget* page, const QString& pageName, const Value& params);
    QPoint inWindow(QPoint pagePoint) const;
    QWindow* window();

    QPointer<QWidget> m_page;
};

} // namespace kelmoro::test
