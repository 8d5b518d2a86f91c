/*
 * The parts of the SDL host that its files share: the host's state, its
 * loop, the CBOR it reads and writes, the pictures it makes and its API
 * server.
 */
#ifndef SDL_HOST_H
#define SDL_HOST_H

#include <kelmoro/kelmoro.h>

#include <SDL.h>

#include <stddef.h>
#include <stdint.h>

/* ---- CBOR (cbor.c): what this host sends, and the close results it reads ---- */

typedef struct {
    uint8_t* bytes;
    size_t size;
    size_t capacity;
    int failed; /* out of memory: the value is incomplete */
} cbor_out;

void cbor_free(cbor_out* out);
void cbor_head(cbor_out* out, unsigned major, uint64_t n);
void cbor_text(cbor_out* out, const char* text);
void cbor_int(cbor_out* out, int64_t value);
void cbor_bool(cbor_out* out, int value);
/* Reads an array of texts. Returns how many it holds (storing at most `max`,
 * each malloc'ed, in `texts`), or -1 when `data` is not an array of texts. */
int cbor_read_texts(const uint8_t* data, size_t size, char** texts, int max);
/* A short rendering of a value for the log; size 0 is null. */
void cbor_describe(const uint8_t* data, size_t size, char* out, size_t capacity);

/* ---- pictures (media.c) ---- */

typedef struct {
    uint8_t* bytes;
    size_t size;
} blob;

void blob_free(blob* b);
int write_file(const char* path, const blob* b);
/* PNG of premultiplied B, G, R, A pixels, as the module's frames carry them. */
int png_encode_bgra(const uint8_t* bgra, int width, int height, size_t stride, blob* out);
/* A sample photo or card picture, different for every seed. */
int sample_jpeg(int seed, int width, int height, blob* out);
/* A round badge, coloured when lit, grey otherwise. */
int sample_badge_png(int seed, int lit, int side, blob* out);

enum { PHOTO_COUNT = 6 };

/* The folder of photos this host offers the album. */
typedef struct {
    char dir[256];
    char names[PHOTO_COUNT][32];
    char paths[PHOTO_COUNT][320];
    long sizes[PHOTO_COUNT];
} photo_folder;

int photos_create(photo_folder* f);
void photos_remove(const photo_folder* f);
/* The answer to "scan_image_picker": every photo, then the folder's own list. */
int photos_scan_answer(const photo_folder* f, cbor_out* out);

/* ---- the API server (api_server.c), on a thread of its own ---- */

typedef struct {
    int reports;
    int reputations;
    int suggestions;
    int pictures;
    /* Of those, the requests that carried the host's cookie: the pages this
     * host opened, not the module's own "/" route. */
    int reports_with_cookie;
    int reputations_with_cookie;
    int suggestions_with_cookie;
    char last_suggestion[4096]; /* the body of the last POST to api/v1/suggestion */
} api_stats;

/* Listens on 127.0.0.1:`port` and serves until api_stop; `served` is called on
 * the server's thread after each answer. 0 when listening. */
int api_start(int port, const char* cookie, void (*served)(void));
void api_stats_get(api_stats* out);
void api_stop(void);

/* ---- the host (main.c) ---- */

typedef struct {
    /* the window: logical size times the pixel ratio */
    double width, height, ratio;
    SDL_Window* window;
    SDL_Renderer* renderer;
    SDL_Texture* texture;
    int texture_width, texture_height;
    int needs_present;
    int finger_down;

    /* the page the window shows */
    char page_id[128];
    char page_name[32];
    int opening;   /* frames during kelmoro_open_page belong to the new page */
    uint8_t* shot; /* its last frame, whole, B G R A rows of 4 * shot_width */
    int shot_width, shot_height;
    int frames;           /* of this page */
    Uint64 last_frame_at; /* SDL ticks */
    int semantics_changed;
    int other_frames;  /* frames of pages the window does not show */
    int damage_misses; /* frames that changed pixels outside their damage */

    /* the keyboard the page asked for */
    int input_shown, input_shows, input_hides, input_moves;

    /* the module's calls */
    int report_starts, prestige_starts, back_clicks, scans;

    /* the last close request */
    int close_requests;
    char closed_id[128];
    char closed_name[32];
    uint8_t* close_result;
    size_t close_result_size;

    int turns; /* of kelmoro_process_events */
    int quit;
    int scripted;
    int port;
    photo_folder photos;
} host;

/* Waits for what comes first: an SDL event, the module's next turn, or
 * `max_wait_ms` (-1: no limit). Runs the module's turn when it is due and
 * shows the window's new picture. */
void host_pump(host* h, long max_wait_ms);
/* How many pixels of the window differ from the page's last frame; -1 when
 * the window cannot be read. */
long host_window_differs(host* h);
/* SDL ticks of the module's next turn, or UINT64_MAX for none. */
Uint64 host_next_turn(void);
/* Opens a page with the parameters this host gives it and shows it in the
 * window. 0 when opened. */
int host_open(host* h, const char* page_name);
void host_forget_close(host* h);
int page_params(const char* page_name, int port, cbor_out* out);

/* The scripted run (script.c): 0 when every step had its effect. */
int script_run(host* h, const char* outdir);

#endif
