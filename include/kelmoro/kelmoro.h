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
    KELMORO_SHUT_DOWN = 12    /* kelmoro_shutdown has run; the module takes no more calls */
} kelmoro_status;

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
 * `argv` must stay valid while the application lives. */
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
 * KELMORO_MAX_WINDOW_SIDE. */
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
