#pragma once
// The host-drawn platform: the module runs inside a surface its host owns, with
// no window of the window system. Pages paint into images that are handed to the
// host frame by frame, the event loop tells the host when it needs a turn, and
// accessibility is always on so the host's screen reader can be fed.
//
// Every use of Qt's platform (private) interface lives in this folder, and this
// header exposes none of it.

#include <QImage>
#include <QPointF>
#include <QRegion>
#include <QString>

#include <functional>

class QObject;
class QWindow;

namespace kelmoro::platform {

// The platform name to start the application with in host-drawn mode.
QString hostDrawnPlatformName();
// True once the application runs on the host-drawn platform.
bool isHostDrawn();

// A page window painted something: its whole image (premultiplied ARGB32, at the
// window's pixel ratio) and what changed, in device pixels. Paced to one call
// per window per 16 ms of the module's clock; none while the clock is paused.
using FrameHandler =
    std::function<void(QWindow* window, const QImage& image, const QRegion& damage)>;
void setFrameHandler(FrameHandler handler);
// Hands over what the windows painted while frames were held back (the app was in the background).
void flushHeldFrames();

// When the loop next needs a turn: `delayMs` from now, 0 for at once, -1 for
// not until it is woken. Called on any thread.
using WakeupHandler = std::function<void(qint64 delayMs)>;
void setWakeupHandler(WakeupHandler handler);

// An accessibility notice about `object` (its name, state or children changed;
// `alert` for something to be announced). Only in host-drawn mode.
using SemanticsHandler = std::function<void(QObject* object, bool alert)>;
void setSemanticsHandler(SemanticsHandler handler);

// The screen's size and pixel ratio follow the host's window facts.
void setScreen(QSizeF logicalSize, qreal devicePixelRatio);

// Makes `window` the one that gets the keyboard focus, as a touch on a view does.
void activate(QWindow* window);

// One mouse event through the window system's own delivery (in either mode), so
// the window hit-tests the point and grabs, covers and pass-through layers act
// as they do for a finger. `local` is in the window's logical pixels.
enum class Press { down, move, up };
void deliverPointer(QWindow* window, QPointF local, Press press);

} // namespace kelmoro::platform
