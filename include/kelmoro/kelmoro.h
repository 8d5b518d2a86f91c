/*
 * C interface of the Kelmoro screen module, for native hosts in any language.
 *
 * Threading: the module lives on the thread that runs the Qt application
 * (the UI thread). Call every function here on that thread only; calls from
 * another thread are refused with KELMORO_WRONG_THREAD. Every callback is
 * made on the UI thread too.
 *
 * Values (page parameters, call arguments, results, events) travel as CBOR
 * byte buffers; docs/host-bridge.md gives the wire format, the channels and
 * their methods. A buffer of size 0 stands for null (for page parameters:
 * the empty map). Texts are NUL-terminated UTF-8. Pointers handed to a
 * callback are valid only during that callback.
 */
#ifndef KELMORO_H
#define KELMORO_H

#include <kelmoro/kelmoro_export.h>

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum kelmoro_status {
    KELMORO_OK = 0,
    KELMORO_INVALID_ARGUMENT = 1, /* a null pointer or a value of the wrong kind */
    KELMORO_MALFORMED = 2,        /* bytes that are not a CBOR value of the codec */
    KELMORO_UNKNOWN_PAGE = 3,     /* no page registered under the name / no open page with the id */
    KELMORO_UNKNOWN_REPLY = 4,    /* the reply id was answered already or never existed */
    KELMORO_NOT_LISTENING = 5,    /* nobody in the module listens on that event channel */
    KELMORO_NOT_STARTED = 6,      /* the module has not been started */
    KELMORO_ALREADY_STARTED = 7,
    KELMORO_NO_APPLICATION = 8, /* no Qt application exists yet (see kelmoro_init) */
    KELMORO_WRONG_THREAD = 9,
    KELMORO_BUFFER_TOO_SMALL = 10,
    KELMORO_IN_CALLBACK = 11, /* not allowed from inside one of the module's callbacks */
    KELMORO_SHUT_DOWN = 12,   /* kelmoro_shutdown has run; the module takes no more calls */
    KELMORO_NO_DISPLAY =
        13, /* kelmoro_init: no window system to show pages on, and no frame callback */
    KELMORO_HOST_DRAWN = 14,    /* the pages are drawn into the host's surface: nothing to show */
    KELMORO_UNKNOWN_NODE = 15,  /* no element of the page has that semantics node id */
    KELMORO_INTERNAL_ERROR = 16 /* the module failed inside (out of memory, say); nothing changed */
} kelmoro_status;

/* The version of this interface and of the library: the header's own, and
 * kelmoro_version() for the library loaded at run time. */
#define KELMORO_VERSION_MAJOR 0
#define KELMORO_VERSION_MINOR 2
#define KELMORO_VERSION_PATCH 0
#define KELMORO_VERSION_STRING "0.2.0"
KELMORO_EXPORT const char* kelmoro_version(void);

/* The bounds kelmoro_set_window accepts: each logical side above 0 and at most
 * KELMORO_MAX_WINDOW_SIDE, a device pixel ratio above 0 and at most
 * KELMORO_MAX_PIXEL_RATIO, all finite. */
#define KELMORO_MAX_WINDOW_SIDE 16384.0
#define KELMORO_MAX_PIXEL_RATIO 16.0
/* The system text scale kelmoro_set_window_facts accepts (1.0: the default size). */
#define KELMORO_MIN_TEXT_SCALE 0.5
#define KELMORO_MAX_TEXT_SCALE 4.0

/* A short English description of a status, for logs. */
KELMORO_EXPORT const char* kelmoro_status_text(kelmoro_status status);

/* One pending call of the module; answer it once with a kelmoro_reply_* function. */
typedef uint64_t kelmoro_reply_id;

/* An outgoing call of the module, as the host receives it. */
typedef struct kelmoro_call {
    const char* channel;
    const char* method;
    const uint8_t* arguments; /* CBOR of the arguments value */
    size_t arguments_size;
    const uint8_t* message; /* the whole call envelope as it travelled */
    size_t message_size;
} kelmoro_call;

typedef void (*kelmoro_call_callback)(void* user_data, const kelmoro_call* call,
                                      kelmoro_reply_id reply);
typedef void (*kelmoro_close_callback)(void* user_data, const char* page_name,
                                       const char* unique_id, const uint8_t* params,
                                       size_t params_size);
/* The same request with the result the page closed itself with, as CBOR: ""
 * (cancelled, or the report), the album's picked photos as an array of texts
 * in the order picked, or a camera photo's path; size 0 (null) when the page
 * closed without a result. */
typedef void (*kelmoro_close_result_callback)(void* user_data, const char* page_name,
                                              const char* unique_id, const uint8_t* params,
                                              size_t params_size, const uint8_t* result,
                                              size_t result_size);

/* --- application and event loop --- */

/* Creates the Qt application unless the process already has one. `argc` and
 * `argv` must stay valid while the application lives.
 *
 * Two ways of embedding:
 * - Window mode (no frame callback): each page is a window of the window
 *   system (kelmoro_show_page), or a QWidget a Qt host places. Without a
 *   window system to reach (no DISPLAY or WAYLAND_DISPLAY, a platform plugin
 *   that is not installed) this returns KELMORO_NO_DISPLAY instead of ending
 *   the process.
 * - Host-drawn mode: kelmoro_set_frame_callback before kelmoro_init. The
 *   module then opens no window and needs no display: every open page is
 *   drawn at the size and pixel ratio of the window facts and handed over in
 *   frames, the host raises its keyboard on kelmoro_set_input_callback's
 *   requests, gives the page to its screen reader through
 *   kelmoro_page_semantics, and runs the module's turns when
 *   kelmoro_set_wakeup_callback says. */
KELMORO_EXPORT kelmoro_status kelmoro_init(int* argc, char** argv);
/* Runs the event loop until kelmoro_quit; returns the loop's exit code. */
KELMORO_EXPORT int kelmoro_exec(void);
KELMORO_EXPORT void kelmoro_quit(int exit_code);
/* Runs what is queued on the event loop, for hosts that drive their own loop,
 * and deletes the pages closed since. Call it from the host's loop: from
 * inside one of the module's callbacks it does nothing and returns
 * KELMORO_IN_CALLBACK. */
KELMORO_EXPORT kelmoro_status kelmoro_process_events(void);
/* Ends the module: closes every page (the start page and "/" too), fails the
 * calls still waiting for an answer with "no_reply", drops the callbacks, ends
 * the module's threads (network, picture decodes, scan readings) and, when
 * kelmoro_init created it, deletes the application. A host that made the
 * application itself calls this before destroying it. Refused from inside
 * a callback (KELMORO_IN_CALLBACK). Afterwards every function of this
 * interface returns KELMORO_SHUT_DOWN (NULL or 0 where it returns a pointer
 * or a handle, -1 from kelmoro_exec): the module cannot be started again in
 * this process. */
KELMORO_EXPORT kelmoro_status kelmoro_shutdown(void);

/* --- a host that draws the pages itself --- */

typedef struct kelmoro_rect {
    int32_t x, y, width, height;
} kelmoro_rect;

/* One frame of a page. Everything it points to is valid during the callback
 * only: copy what you keep. */
typedef struct kelmoro_frame {
    size_t struct_size;         /* sizeof(kelmoro_frame) as this library was built */
    const char* unique_id;      /* the page's unique id, as kelmoro_open_page gave it */
    const uint8_t* pixels;      /* premultiplied, 4 bytes a pixel: B, G, R, A in memory order */
    int32_t width, height;      /* device pixels: the window facts' size times their pixel ratio */
    size_t stride;              /* bytes per row, at least 4 * width */
    const kelmoro_rect* damage; /* device pixels, what changed since the page's last frame */
    size_t damage_count;        /* 1 or more; the first frame of a page, and the first
                                   after a resize, damage all of it */
    int semantics_changed;      /* 1 when the page's semantics changed since its last frame:
                                   ask kelmoro_page_semantics again */
    const char* announcement;   /* text the screen reader should speak now (a toast), or NULL */
} kelmoro_frame;
typedef void (*kelmoro_frame_callback)(void* user_data, const kelmoro_frame* frame);
/* Before kelmoro_init: chooses host-drawn mode (NULL: window mode, the
 * default). After kelmoro_init in host-drawn mode a callback replaces the
 * previous one and NULL drops frames until one is set again; in window mode
 * it is refused with KELMORO_ALREADY_STARTED. A page gives at most one frame
 * per display frame (16 ms on the module's clock) and only when something was
 * painted: a still page gives none, nor does any page while the app is in
 * the background (kelmoro_set_app_active(0)). */
KELMORO_EXPORT kelmoro_status kelmoro_set_frame_callback(kelmoro_frame_callback callback,
                                                         void* user_data);

/* The keyboard a page needs. SHOW when an input of the page takes the focus,
 * MOVE when its caret moves (typing, the form scrolling, the keyboard inset
 * moving the form), HIDE when the focus leaves the input (or its page
 * closes). Answer with kelmoro_page_text and kelmoro_page_key, and report the
 * keyboard's height through kelmoro_set_window_facts. */
typedef enum kelmoro_input_phase {
    KELMORO_INPUT_SHOW = 0,
    KELMORO_INPUT_MOVE = 1,
    KELMORO_INPUT_HIDE = 2
} kelmoro_input_phase;
typedef struct kelmoro_input_request {
    size_t struct_size; /* sizeof(kelmoro_input_request) as this library was built */
    const char* unique_id;
    kelmoro_input_phase phase;
    double caret_x, caret_y, caret_width, caret_height; /* logical pixels in the page */
    int multi_line; /* 1 for an input of several lines (Enter makes a new line) */
} kelmoro_input_request;
typedef void (*kelmoro_input_callback)(void* user_data, const kelmoro_input_request* request);
/* In either mode; NULL removes it. */
KELMORO_EXPORT kelmoro_status kelmoro_set_input_callback(kelmoro_input_callback callback,
                                                         void* user_data);

/* Semantics: what a screen reader needs of a page, one node per element. */
enum {
    KELMORO_ACTION_TAP = 1,
    KELMORO_ACTION_SCROLL_FORWARD = 2,
    KELMORO_ACTION_SCROLL_BACKWARD = 4,
    KELMORO_ACTION_FOCUS = 8
};
enum {
    KELMORO_STATE_SELECTED = 1,
    KELMORO_STATE_CHECKED = 2,
    KELMORO_STATE_DISABLED = 4,
    KELMORO_STATE_FOCUSED = 8,
    KELMORO_STATE_EDITABLE = 16,
    KELMORO_STATE_HIDDEN = 32
};
typedef struct kelmoro_semantics_node {
    size_t struct_size;         /* sizeof(kelmoro_semantics_node) as this library was built */
    int32_t id, parent_id;      /* parent_id -1 for the page's root; an id stays while its
                                   element lives */
    double x, y, width, height; /* logical pixels in the page */
    const char* role;           /* "page", "button", "text", "image", "text_input", "list", "cell",
                                   "header", "alert", "progress", "group" */
    const char* label;          /* what the reader says, in the page's language; "" for none */
    const char* value;          /* an input's text, a count; "" for none */
    uint32_t states;            /* KELMORO_STATE_* bits */
    uint32_t actions;           /* KELMORO_ACTION_* bits */
} kelmoro_semantics_node;
typedef void (*kelmoro_semantics_callback)(void* user_data, const kelmoro_semantics_node* node);
/* Calls back once per node of the page, parents before children, in reading
 * order. Elements that are covered (a page under another one), off the page
 * or decorative are left out; a node marked HIDDEN is shown but not read.
 * Strings are valid during the callback only. In either mode. */
KELMORO_EXPORT kelmoro_status kelmoro_page_semantics(const char* unique_id,
                                                     kelmoro_semantics_callback callback,
                                                     void* user_data);
/* Performs one KELMORO_ACTION_* on a node as a finger would: TAP presses a
 * button or taps the element's middle, SCROLL_* moves a list by about a
 * screen, FOCUS gives an input the focus. KELMORO_UNKNOWN_PAGE or
 * KELMORO_UNKNOWN_NODE for ids that name nothing open, KELMORO_INVALID_ARGUMENT
 * for an action the node does not offer; nothing happens then. */
KELMORO_EXPORT kelmoro_status kelmoro_page_action(const char* unique_id, int32_t node_id,
                                                  uint32_t action);

/* When the module next needs a turn of kelmoro_process_events: `delay_ms`
 * from now (0: as soon as possible; -1: not until it says so again). Made on
 * any thread (a download finishing, a picture decoded), so the callback may
 * only wake the host's loop. In host-drawn mode; in window mode the window
 * system's loop drives the module and the callback is never made. */
typedef void (*kelmoro_wakeup_callback)(void* user_data, int64_t delay_ms);
KELMORO_EXPORT kelmoro_status kelmoro_set_wakeup_callback(kelmoro_wakeup_callback callback,
                                                          void* user_data);

/* The keys a phone keyboard sends besides text, for the page's focused input. */
typedef enum kelmoro_key {
    KELMORO_KEY_BACKSPACE = 1,
    KELMORO_KEY_DELETE = 2,
    KELMORO_KEY_ENTER = 3,
    KELMORO_KEY_LEFT = 4,
    KELMORO_KEY_RIGHT = 5
} kelmoro_key;
/* KELMORO_INVALID_ARGUMENT for another key or when no input of the page has the focus. */
KELMORO_EXPORT kelmoro_status kelmoro_page_key(const char* unique_id, kelmoro_key key);

/* Every console line of the module (the HTTP client's log and errors, the
 * tracking outcomes), for the host's own log; without one they go to
 * standard output. The cookie never appears in a line. NULL restores
 * standard output. May be set before kelmoro_init. */
typedef void (*kelmoro_log_callback)(void* user_data, const char* line);
KELMORO_EXPORT kelmoro_status kelmoro_set_log_callback(kelmoro_log_callback callback,
                                                       void* user_data);

/* --- platform facts (report before kelmoro_start) --- */
KELMORO_EXPORT kelmoro_status kelmoro_set_android(int is_android);
/* The window's logical size and device pixel ratio. Values that are not
 * finite, not positive or past the bounds above are refused with
 * KELMORO_INVALID_ARGUMENT and change nothing. */
KELMORO_EXPORT kelmoro_status kelmoro_set_window(double width, double height,
                                                 double device_pixel_ratio);

/* Everything the host knows about its window, sent in one consistent update
 * (a rotation, the keyboard coming up or going, a new text size). All lengths
 * are logical pixels. Set struct_size to sizeof(kelmoro_window_facts) as the
 * host was built: later versions of this interface only append fields, and a
 * library reading a struct of an older, smaller size gives the fields it
 * lacks their defaults (no insets, no keyboard, text scale 1.0). */
typedef struct kelmoro_window_facts {
    size_t struct_size;
    double width; /* the window, as for kelmoro_set_window */
    double height;
    double device_pixel_ratio;
    /* The safe area: what the status bar, a notch, the home indicator or
     * rounded corners cover at each edge; 0 or more, leaving a positive area. */
    double inset_top;
    double inset_left;
    double inset_bottom;
    double inset_right;
    double keyboard_height; /* over the bottom edge, 0 while hidden; at most the height */
    double text_scale;      /* the system text size, KELMORO_MIN_ to KELMORO_MAX_TEXT_SCALE */
} kelmoro_window_facts;

/* The size of the first version of kelmoro_window_facts (every field above):
 * the smallest struct_size accepted. At most KELMORO_WINDOW_FACTS_MAX_SIZE is
 * accepted; fields past what this library knows are ignored. */
#define KELMORO_WINDOW_FACTS_SIZE_V1 (offsetof(kelmoro_window_facts, text_scale) + sizeof(double))
#define KELMORO_WINDOW_FACTS_MAX_SIZE 4096

/* Sets all window facts at once. NULL, a struct_size out of the bounds above,
 * or any value not finite or out of its bounds gives KELMORO_INVALID_ARGUMENT
 * and changes nothing. kelmoro_set_window keeps the insets, keyboard and text
 * scale last set here. */
KELMORO_EXPORT kelmoro_status kelmoro_set_window_facts(const kelmoro_window_facts* facts);

/* --- the app's life --- */

/* The system's back control (Android's back button) pressed while the module
 * shows: the module page on top (the page the host opened or showed last of
 * those still open) handles it as its own back control would. `*taken` is set
 * to 1 when the module took it, 0 when the host should act itself (leave the
 * screen, or the app): on the module's route "/", or on a page without a back
 * control. KELMORO_INVALID_ARGUMENT for a NULL `taken`, KELMORO_NOT_STARTED
 * before kelmoro_start. */
KELMORO_EXPORT kelmoro_status kelmoro_system_back(int* taken);

/* The app went to the background (0) or came back (non-zero). In the
 * background the module's clock stands still: no animation frames, no kinetic
 * scrolling, no timers. Back in the foreground everything carries on from
 * where it stood, without the time spent away. Page tracking is not touched. */
KELMORO_EXPORT kelmoro_status kelmoro_set_app_active(int active);

/* --- handlers --- */

/* Receives every outgoing call of the module, on all channels; NULL removes
 * it, and calls then fail in the module with "no_handler". */
KELMORO_EXPORT kelmoro_status kelmoro_set_call_callback(kelmoro_call_callback callback,
                                                        void* user_data);
/* Receives the module's requests to close a host page (see kelmoro_close_page). */
KELMORO_EXPORT kelmoro_status kelmoro_set_close_callback(kelmoro_close_callback callback,
                                                         void* user_data);
/* Receives close requests with the page's result. While it is set, it takes
 * each request in place of the callback above (one notice per close); NULL
 * removes it and the plain callback receives them again. */
KELMORO_EXPORT kelmoro_status
kelmoro_set_close_result_callback(kelmoro_close_result_callback callback, void* user_data);

/* --- start and pages --- */

/* Runs the module's entry once; `start_page` may be NULL or "" for none. A
 * start page the module does not know gives KELMORO_UNKNOWN_PAGE and starts
 * nothing. */
KELMORO_EXPORT kelmoro_status kelmoro_start(const char* start_page, const uint8_t* params,
                                            size_t params_size);
/* Opens a page by name. Its unique id is written to `unique_id` (NUL-terminated;
 * 128 bytes always suffice). */
KELMORO_EXPORT kelmoro_status kelmoro_open_page(const char* page_name, const uint8_t* params,
                                                size_t params_size, char* unique_id,
                                                size_t unique_id_capacity);
/* The unique id of the start page, or "" when none was shown. */
KELMORO_EXPORT kelmoro_status kelmoro_start_page_id(char* unique_id, size_t unique_id_capacity);
/* The page's QWidget*, for Qt hosts that embed it. NULL for an unknown id. */
KELMORO_EXPORT void* kelmoro_page_widget(const char* unique_id);
/* The page's native window handle, for hosts that embed it in a native view. 0 for an unknown id.
 */
KELMORO_EXPORT uintptr_t kelmoro_page_window_id(const char* unique_id);
/* Resizes and shows a page as a top-level window; sides from 1 to
 * KELMORO_MAX_WINDOW_SIDE. In host-drawn mode every open page is shown at
 * the window facts' size already: KELMORO_HOST_DRAWN, and nothing changes. */
KELMORO_EXPORT kelmoro_status kelmoro_show_page(const char* unique_id, int width, int height);

/* One finger on a shown page, for hosts that draw pages themselves or forward
 * the touches of their own views: `x` and `y` are logical pixels from the
 * page's top-left corner. A tap is DOWN then UP at one point; a drag moves in
 * between. The page's window decides who gets the touch, as for a finger on
 * the screen. KELMORO_INVALID_ARGUMENT for a point outside the page or a page
 * that is not shown. */
typedef enum kelmoro_touch_phase {
    KELMORO_TOUCH_DOWN = 0,
    KELMORO_TOUCH_MOVE = 1,
    KELMORO_TOUCH_UP = 2
} kelmoro_touch_phase;
KELMORO_EXPORT kelmoro_status kelmoro_page_touch(const char* unique_id, kelmoro_touch_phase phase,
                                                 double x, double y);
/* Text from the host's own keyboard for a page it draws itself: `committed`
 * is inserted at the cursor of the page's focused input (a tap with
 * kelmoro_page_touch gives an input the focus), then `preedit`, the text still
 * being composed, is shown after it in place of the previous one; "" ends
 * the composition. Either may be NULL for "". KELMORO_INVALID_ARGUMENT when no
 * input of the page has the focus. */
KELMORO_EXPORT kelmoro_status kelmoro_page_text(const char* unique_id, const char* committed,
                                                const char* preedit);
/* Closes a page the host opened; it is deleted on the next turn of the event loop. */
KELMORO_EXPORT kelmoro_status kelmoro_close_page(const char* unique_id);

/* --- answering calls (each consumes the reply id) --- */

KELMORO_EXPORT kelmoro_status kelmoro_reply_success(kelmoro_reply_id reply, const uint8_t* result,
                                                    size_t result_size);
/* `message` may be NULL; `details` is CBOR or empty for null. */
KELMORO_EXPORT kelmoro_status kelmoro_reply_error(kelmoro_reply_id reply, const char* code,
                                                  const char* message, const uint8_t* details,
                                                  size_t details_size);
KELMORO_EXPORT kelmoro_status kelmoro_reply_not_implemented(kelmoro_reply_id reply);
/* A whole answer envelope encoded by the host. */
KELMORO_EXPORT kelmoro_status kelmoro_reply_encoded(kelmoro_reply_id reply, const uint8_t* answer,
                                                    size_t answer_size);
/* Gives the call up without answering; it fails in the module with "no_reply". */
KELMORO_EXPORT kelmoro_status kelmoro_reply_release(kelmoro_reply_id reply);

/* Malformed CBOR in `result`, `details` or `answer` fails the module's call
 * with "bad_message", consumes the id and returns KELMORO_MALFORMED. */

/* --- event channels --- */

KELMORO_EXPORT kelmoro_status kelmoro_push_event(const char* channel, const uint8_t* event,
                                                 size_t event_size);
KELMORO_EXPORT kelmoro_status kelmoro_push_error(const char* channel, const char* code,
                                                 const char* message, const uint8_t* details,
                                                 size_t details_size);
KELMORO_EXPORT kelmoro_status kelmoro_push_end(const char* channel);
KELMORO_EXPORT kelmoro_status kelmoro_push_encoded(const char* channel, const uint8_t* message,
                                                   size_t message_size);

/* Malformed CBOR in a pushed event reaches the listener as an error event
 * ("bad_message") and returns KELMORO_MALFORMED. */

#ifdef __cplusplus
}
#endif

#endif /* KELMORO_H */
