/*
 * Builds the surroundings of one page and drives it with mouse events sent to the window. Display
 * metrics, host answer, API server and HTTP client are ready before openPage pushes the page,
 * since its set-up may use them. Taps and swipes take page coordinates, which need an open page to
 * be mapped.
 */
#include "support/page_fixture.h"

#include "common/net/dio_util.h"
#include "runtime/display.h"

#include <QCoreApplication>
#include <QTest>
#include <QWindow>

#include <algorithm>

namespace kelmoro::test {

namespace {
const QString kBury = QStringLiteral("flutter_bury_channel");
} // namespace

PageFixture::PageFixture(QSize window, double dpr)
{
    HostDisplay::setWindow(QSizeF(window), dpr);
    host.answer(kBury, QString(), Value(true));
    if (!api.start())
        qFatal("PageFixture: no local port for the API server");
    // The client is shared through instance(), so it is reset before it gets this fixture's port.
    net::DioUtil::resetForTest();
    net::HttpConfig config;
    config.options.baseUrl = api.baseUrl();
    net::DioUtil::instance().setConfig(config);
    container.resize(window);
}

PageFixture::~PageFixture()
{
    // The container (the last member) goes first, with the page in it, while
    // the host and the server the page may still talk to exist.
    HostDisplay::reset();
}

void PageFixture::openPage(QWidget* page, const QString& pageName, const Value& params)
{
    m_page = page;
    container.push(page, pageName, ContainerManager::instance().nextUniqueId(pageName), params);
    container.show();
    QCoreApplication::processEvents(); // the page's set-up runs once it stands in its container
}

QRect PageFixture::geometryOf(const QWidget* widget) const
{
    // mapTo needs the page to be an ancestor of `widget`.
    return QRect(widget->mapTo(m_page.data(), QPoint(0, 0)), widget->size());
}

bool PageFixture::isShown(const QWidget* widget) const
{
    if (!widget || !widget->isVisible())
        return false;
    // The centre alone decides: a widget partly scrolled out still counts while its centre shows.
    // visibleRegion leaves out what parents clip.
    const QPoint centre = widget->rect().center();
    if (!widget->visibleRegion().contains(centre))
        return false;
    const QPoint inContainer = widget->mapTo(&container, centre);
    return container.rect().contains(inContainer);
}

void PageFixture::resize(QSize window, double dpr)
{
    HostDisplay::setWindow(QSizeF(window), dpr);
    container.resize(window);
    QCoreApplication::processEvents();
}

QWindow* PageFixture::window()
{
    // The handle exists once the container has been shown, so gestures must come after openPage.
    return container.windowHandle();
}

QPoint PageFixture::inWindow(QPoint pagePoint) const
{
    return m_page->mapTo(m_page->window(), pagePoint);
}

bool PageFixture::tap(const QWidget* widget)
{
    if (!isShown(widget)) {
        qWarning("PageFixture::tap: %s is not shown, nothing tapped",
                 widget ? qPrintable(widget->objectName()) : "(null)");
        return false;
    }
    tap(geometryOf(widget).center());
    return true;
}

void PageFixture::tap(QPoint pagePoint)
{
    QTest::mouseClick(window(), Qt::LeftButton, {}, inWindow(pagePoint));
}

void PageFixture::swipe(QPoint from, QPoint to, int ms)
{
    QTest::mousePress(window(), Qt::LeftButton, {}, inWindow(from));
    // Whole frames, at least one: 300 ms gives 18 moves, and the clock gains 288 ms.
    const int steps = std::max(1, ms / 16);
    for (int i = 1; i <= steps; ++i) {
        clock.advance(16);
        // Multiplying before dividing keeps rounding errors from adding up, and the last move
        // lands exactly on `to`. From y 400 to y 100 in 18 steps, the first move goes to 383.
        QTest::mouseMove(window(), inWindow(from + (to - from) * i / steps));
    }
    QTest::mouseRelease(window(), Qt::LeftButton, {}, inWindow(to));
}

} // namespace kelmoro::test
