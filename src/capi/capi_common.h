#pragma once
// What the C interface's source files share: the thread and callback guards,
// and the open page an id names.

#include <kelmoro/kelmoro.h>

#include <QString>

class QWidget;

namespace kelmoro::capi {

// KELMORO_OK on the UI thread of a live module, else the status that says why not.
kelmoro_status checkThread();

// Marks the time a host callback runs: the module is then in the middle of
// its own work, so the calls that would pull the ground from under it
// (running the event loop, shutting down) are refused.
struct InCallback {
    InCallback();
    ~InCallback();
    InCallback(const InCallback&) = delete;
    InCallback& operator=(const InCallback&) = delete;
};
bool inCallback();

// The open page that a call names: no name is a fault of the call, a name of
// no open page is an unknown page.
kelmoro_status namedPage(const char* uniqueId, QWidget** page);
// The unique id of an open page's widget, or an empty text.
QString pageIdOf(const QWidget* page);

// --- host-drawn mode (host_drawn_capi.cpp) ---
// True when a frame callback was set before the application was made.
bool hostDrawnChosen();
// Wires the module to the host-drawn platform once the application stands.
void startHostDrawn();
// Shows an open page at the window facts' size, as it is drawn for the host.
void showDrawnPage(QWidget* page);
// After each turn of the loop: the caret may have moved.
void afterTurn();
// Drops every host-drawn callback (the module shuts down).
void dropHostCallbacks();

} // namespace kelmoro::capi

#define KELMORO_ON_UI_THREAD()                                                                     \
    do {                                                                                           \
        const kelmoro_status s_ = ::kelmoro::capi::checkThread();                                  \
        if (s_ != KELMORO_OK)                                                                      \
            return s_;                                                                             \
    } while (false)
