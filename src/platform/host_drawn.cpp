// The host-drawn platform plugin, built into the module. Pages paint into
// raster images as on any platform; the flush that would put them on a screen
// hands them to the host instead, paced by the module's frame clock. Built
// against Qt 6.4's platform interface (see the README for the version rule).
#include "platform/host_drawn.h"

#include "runtime/frame_clock.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QPointer>
#include <QWindow>
#include <QtPlugin>

#include <QtCore/private/qeventdispatcher_unix_p.h>
#include <QtCore/private/qobject_p.h>
#include <QtGui/private/qfontconfigdatabase_p.h>
#include <QtGui/private/qunixeventdispatcher_qpa_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformbackingstore.h>
#include <QtGui/qpa/qplatformintegration.h>
#include <QtGui/qpa/qplatformintegrationplugin.h>
#include <QtGui/qpa/qplatformscreen.h>
#include <QtGui/qpa/qplatformtheme.h>
#include <QtGui/qpa/qplatformwindow.h>
#include <QtGui/qpa/qwindowsysteminterface.h>

#include <QMutex>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>

// Moves the pixels of `rect` by `offset` within the image (Qt's raster scroll).
Q_GUI_EXPORT void qt_scrollRectInImage(QImage& image, const QRect& rect, const QPoint& offset);

namespace kelmoro::platform {
namespace {

constexpr qint64 kFrameMs = 16; // one display frame of the module's clock

struct Handlers {
    FrameHandler frame;
    SemanticsHandler semantics;
    QMutex wakeupLock; // the wake-up handler is read from any thread
    WakeupHandler wakeup;
    QSizeF screenSize{375, 667};
    qreal ratio = 1.0;
    bool running = false;
};

Handlers& handlers()
{
    static Handlers h;
    return h;
}

void wakeHost(qint64 delayMs)
{
    Handlers& h = handlers();
    QMutexLocker lock(&h.wakeupLock);
    if (h.wakeup)
        h.wakeup(delayMs);
}

// The device pixels a logical region covers, grown to whole pixels.
QRegion toDevice(const QRegion& logical, qreal ratio, const QRect& bounds)
{
    if (ratio == 1.0)
        return logical & bounds;
    QRegion device;
    for (const QRect& r : logical) {
        const int left = int(std::floor(r.x() * ratio));
        const int top = int(std::floor(r.y() * ratio));
        const int right = int(std::ceil((r.x() + r.width()) * ratio));
        const int bottom = int(std::ceil((r.y() + r.height()) * ratio));
        device += QRect(left, top, right - left, bottom - top);
    }
    return device & bounds;
}

// --- the loop ---------------------------------------------------------------

// The usual loop of a platform plugin, which also tells the host when it needs
// to run: at once when something is posted (from any thread), else when its
// next timer is due.
class WakingDispatcher : public QUnixEventDispatcherQPA {
public:
    void wakeUp() override
    {
        QUnixEventDispatcherQPA::wakeUp();
        if (!m_woken.exchange(true))
            wakeHost(0);
    }

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override
    {
        m_woken.store(false);
        const bool did = QUnixEventDispatcherQPA::processEvents(flags);
        wakeHost(m_woken.load() ? 0 : nextTimerDelay());
        // Something posted while the delay was on its way must not be slept past.
        if (m_woken.load())
            wakeHost(0);
        return did;
    }

private:
    qint64 nextTimerDelay()
    {
        auto* d = static_cast<QEventDispatcherUNIXPrivate*>(QObjectPrivate::get(this));
        timespec wait{};
        if (!d->timerList.timerWait(wait))
            return -1;
        return qint64(wait.tv_sec) * 1000 + (wait.tv_nsec + 999999) / 1000000;
    }

    std::atomic<bool> m_woken{false};
};

// --- the screen and its windows --------------------------------------------

class DrawnScreen : public QPlatformScreen {
public:
    QRect geometry() const override
    {
        const QSizeF s = handlers().screenSize;
        return QRect(0, 0, int(std::ceil(s.width())), int(std::ceil(s.height())));
    }
    int depth() const override { return 32; }
    QImage::Format format() const override { return QImage::Format_ARGB32_Premultiplied; }
    // 96 on both counts: no scaling of Qt's own, the ratio alone decides.
    QDpi logicalDpi() const override { return {96, 96}; }
    QDpi logicalBaseDpi() const override { return {96, 96}; }
    qreal devicePixelRatio() const override { return handlers().ratio; }
    qreal refreshRate() const override { return 1000.0 / kFrameMs; }
    QString name() const override { return QStringLiteral("host"); }
};

class DrawnWindow : public QPlatformWindow {
public:
    explicit DrawnWindow(QWindow* window) : QPlatformWindow(window), m_id(++s_lastId) {}

    void setGeometry(const QRect& rect) override
    {
        QRect r = rect;
        r.setWidth(std::max(1, r.width()));
        r.setHeight(std::max(1, r.height()));
        QPlatformWindow::setGeometry(r);
        if (m_visible) {
            QWindowSystemInterface::handleGeometryChange(window(), r);
            QWindowSystemInterface::handleExposeEvent(window(), QRect(QPoint(), r.size()));
        } else {
            m_geometryOnShow = true;
        }
    }

    void setVisible(bool visible) override
    {
        if (visible == m_visible)
            return;
        m_visible = visible;
        if (visible) {
            if (window()->type() != Qt::ToolTip)
                QWindowSystemInterface::handleWindowActivated(window(),
                                                              Qt::ActiveWindowFocusReason);
            if (m_geometryOnShow) {
                m_geometryOnShow = false;
                QWindowSystemInterface::handleGeometryChange(window(), geometry());
            }
            QWindowSystemInterface::handleExposeEvent(window(), QRect(QPoint(), geometry().size()));
        } else {
            QWindowSystemInterface::handleExposeEvent(window(), QRegion());
        }
    }

    bool isExposed() const override { return m_visible; }
    WId winId() const override { return m_id; }
    qreal devicePixelRatio() const override { return handlers().ratio; }
    void requestActivateWindow() override
    {
        if (m_visible)
            QWindowSystemInterface::handleWindowActivated(window(), Qt::ActiveWindowFocusReason);
    }

private:
    static inline WId s_lastId = 0;
    WId m_id;
    bool m_visible = false;
    bool m_geometryOnShow = false;
};

// --- frames -----------------------------------------------------------------

// Collects what a window painted and hands it over at most once a display frame.
class FramePacer : public QObject {
public:
    void painted(QWindow* window, const QImage* image, const QRegion& device)
    {
        m_window = window;
        m_image = image;
        m_pending += device;
        if (m_scheduled)
            return;
        const FrameClock& clock = FrameClock::instance();
        if (clock.isPaused())
            return; // handed over by flushHeldFrames() when the app comes back
        const qint64 wait = m_delivered ? m_lastAt + kFrameMs - clock.now() : 0;
        if (wait <= 0) {
            deliver();
            return;
        }
        m_scheduled = true;
        FrameClock::instance().schedule(wait, this, [this] {
            m_scheduled = false;
            deliver();
        });
    }

    void deliver()
    {
        if (m_pending.isEmpty() || !m_window || !m_image || m_image->isNull())
            return;
        if (FrameClock::instance().isPaused())
            return;
        const QRegion damage = m_pending;
        m_pending = QRegion();
        m_delivered = true;
        m_lastAt = FrameClock::instance().now();
        if (handlers().frame)
            handlers().frame(m_window, *m_image, damage);
    }

    void forget() { m_image = nullptr; }

private:
    QPointer<QWindow> m_window;
    const QImage* m_image = nullptr;
    QRegion m_pending;
    bool m_scheduled = false;
    bool m_delivered = false;
    qint64 m_lastAt = 0;
};

std::map<QWindow*, FramePacer*>& pacers()
{
    static std::map<QWindow*, FramePacer*> p;
    return p;
}

// The page's pixels: one image at the window's pixel ratio, painted by Qt's
// raster engine, scrolled in place (Qt moves what a scroll keeps and repaints
// only what it uncovers), handed to the host by the pacer on flush.
class FrameBackingStore : public QPlatformBackingStore {
public:
    explicit FrameBackingStore(QWindow* window)
        : QPlatformBackingStore(window), m_window(window), m_pacer(new FramePacer)
    {
        pacers()[window] = m_pacer;
    }
    ~FrameBackingStore() override
    {
        pacers().erase(m_window);
        m_pacer->forget();
        m_pacer->deleteLater(); // it may be the context of the clock's pending timer
    }

    QPaintDevice* paintDevice() override { return &m_image; }
    QImage toImage() const override { return m_image; }

    void resize(const QSize& size, const QRegion&) override { m_size = size; }

    void beginPaint(const QRegion&) override
    {
        const qreal ratio = m_window->handle() ? m_window->handle()->devicePixelRatio() : 1.0;
        const QSize device = (QSizeF(m_size) * ratio).toSize();
        if (m_image.size() != device || m_image.devicePixelRatio() != ratio) {
            // Opaque pages: no alpha to clear, and the raster engine's fastest format.
            m_image = QImage(device, QImage::Format_RGB32);
            m_image.setDevicePixelRatio(ratio);
            m_image.fill(Qt::white);
            m_wholeNext = true; // a new image: the host has none of its pixels yet
        }
    }

    bool scroll(const QRegion& area, int dx, int dy) override
    {
        const qreal ratio = m_image.devicePixelRatio();
        if (m_image.isNull() || ratio != std::floor(ratio))
            return false; // fractional ratios would smear: Qt repaints instead
        const int r = int(ratio);
        for (const QRect& rect : area)
            qt_scrollRectInImage(m_image, QRect(rect.topLeft() * r, rect.size() * r),
                                 QPoint(dx, dy) * r);
        return true;
    }

    void flush(QWindow* window, const QRegion& region, const QPoint& offset) override
    {
        Q_UNUSED(offset);
        if (window != m_window || m_image.isNull())
            return; // a child window of its own: the pages have none
        const QRect bounds(QPoint(), m_image.size());
        QRegion device =
            m_wholeNext ? QRegion(bounds) : toDevice(region, m_image.devicePixelRatio(), bounds);
        m_wholeNext = false;
        if (!device.isEmpty())
            m_pacer->painted(window, &m_image, device);
    }

private:
    QWindow* m_window;
    FramePacer* m_pacer;
    QImage m_image;
    QSize m_size;
    bool m_wholeNext = true;
};

// --- accessibility: always on, its notices reach the host --------------------

class HostAccessibility : public QPlatformAccessibility {
public:
    HostAccessibility() { setActive(true); }
    void notifyAccessibilityUpdate(QAccessibleEvent* event) override
    {
        const SemanticsHandler& handler = handlers().semantics;
        if (!handler || !event->object())
            return;
        handler(event->object(), event->type() == QAccessible::Alert);
    }
};

// --- the integration ----------------------------------------------------------

// Plain Fusion and the same fonts as the offscreen platform, so a page looks
// the same drawn for a host as in the tests' screenshots.
class DrawnTheme : public QPlatformTheme {
public:
    QVariant themeHint(ThemeHint hint) const override
    {
        if (hint == StyleNames)
            return QStringList(QStringLiteral("Fusion"));
        return QPlatformTheme::themeHint(hint);
    }
    const QFont* font(Font type) const override
    {
        static const QFont system(QStringLiteral("Sans Serif"), 9);
        static const QFont fixed(QStringLiteral("monospace"), 9);
        switch (type) {
        case SystemFont: return &system;
        case FixedFont: return &fixed;
        default: return nullptr;
        }
    }
};

class DrawnIntegration : public QPlatformIntegration {
public:
    DrawnIntegration() : m_fonts(new QFontconfigDatabase), m_accessibility(new HostAccessibility) {}
    ~DrawnIntegration() override
    {
        handlers().running = false;
        if (m_screen)
            QWindowSystemInterface::handleScreenRemoved(m_screen);
    }

    void initialize() override
    {
        m_screen = new DrawnScreen;
        QWindowSystemInterface::handleScreenAdded(m_screen, true);
        handlers().running = true;
    }

    bool hasCapability(Capability cap) const override
    {
        switch (cap) {
        case ThreadedPixmaps:
        case MultipleWindows:
        case NonFullScreenWindows: return true;
        default: return QPlatformIntegration::hasCapability(cap);
        }
    }

    QPlatformWindow* createPlatformWindow(QWindow* window) const override
    {
        auto* w = new DrawnWindow(window);
        w->requestActivateWindow();
        return w;
    }
    QPlatformBackingStore* createPlatformBackingStore(QWindow* window) const override
    {
        return new FrameBackingStore(window);
    }
    QAbstractEventDispatcher* createEventDispatcher() const override
    {
        return new WakingDispatcher;
    }
    QPlatformFontDatabase* fontDatabase() const override { return m_fonts.get(); }
    QPlatformAccessibility* accessibility() const override { return m_accessibility.get(); }
    QStringList themeNames() const override { return {QStringLiteral("host")}; }
    QPlatformTheme* createPlatformTheme(const QString& name) const override
    {
        return name == QLatin1String("host") ? new DrawnTheme : nullptr;
    }

    DrawnScreen* screen() const { return m_screen; }

private:
    std::unique_ptr<QPlatformFontDatabase> m_fonts;
    std::unique_ptr<QPlatformAccessibility> m_accessibility;
    DrawnScreen* m_screen = nullptr;
};

DrawnIntegration* s_integration = nullptr;

} // namespace

// Registered as a static plugin of the module, found by its key when the
// application starts with that platform name.
class HostDrawnPlugin : public QPlatformIntegrationPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QPlatformIntegrationFactoryInterface_iid FILE "host_drawn.json")
public:
    QPlatformIntegration* create(const QString& key, const QStringList&) override
    {
        if (key.compare(hostDrawnPlatformName(), Qt::CaseInsensitive) != 0)
            return nullptr;
        s_integration = new DrawnIntegration;
        return s_integration;
    }
};

QString hostDrawnPlatformName()
{
    return QStringLiteral("kelmoro-drawn");
}

bool isHostDrawn()
{
    return handlers().running;
}

void setFrameHandler(FrameHandler handler)
{
    handlers().frame = std::move(handler);
}

void flushHeldFrames()
{
    for (const auto& [window, pacer] : pacers())
        pacer->deliver();
}

void setWakeupHandler(WakeupHandler handler)
{
    Handlers& h = handlers();
    QMutexLocker lock(&h.wakeupLock);
    h.wakeup = std::move(handler);
}

void setSemanticsHandler(SemanticsHandler handler)
{
    handlers().semantics = std::move(handler);
}

void setScreen(QSizeF logicalSize, qreal devicePixelRatio)
{
    Handlers& h = handlers();
    const bool sizeChanged = h.screenSize != logicalSize;
    h.screenSize = logicalSize;
    h.ratio = devicePixelRatio;
    if (!h.running || !s_integration || !s_integration->screen() || !sizeChanged)
        return;
    const QRect g = s_integration->screen()->geometry();
    QWindowSystemInterface::handleScreenGeometryChange(s_integration->screen()->screen(), g, g);
}

void activate(QWindow* window)
{
    if (window && isHostDrawn() && !window->isActive())
        QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::SynchronousDelivery>(
            window, Qt::MouseFocusReason);
}

void deliverPointer(QWindow* window, QPointF local, Press press)
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    static Qt::MouseButtons held;
    QEvent::Type type = QEvent::MouseMove;
    Qt::MouseButton button = Qt::NoButton;
    if (press == Press::down) {
        type = QEvent::MouseButtonPress;
        held = Qt::LeftButton;
        button = Qt::LeftButton;
    } else if (press == Press::up) {
        type = QEvent::MouseButtonRelease;
        held = Qt::NoButton;
        button = Qt::LeftButton;
    }
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::SynchronousDelivery>(
        window, ulong(clock.elapsed()), local, window->mapToGlobal(local), held, button, type);
}

} // namespace kelmoro::platform

Q_IMPORT_PLUGIN(HostDrawnPlugin)

#include "host_drawn.moc"
