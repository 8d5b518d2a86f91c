/*
 * A host in plain C on SDL2 that draws the Kelmoro module's pages itself,
 * using nothing but <kelmoro/kelmoro.h> and the installed library.
 *
 * It chooses host-drawn mode (a frame callback before kelmoro_init), so the
 * module opens no window: the page arrives in frames, which this host copies
 * into a streaming texture, damaged rectangles only. Its loop sleeps in
 * SDL_WaitEventTimeout until an SDL event or the module's next turn, which
 * the module announces through its wake-up callback: a still page costs no
 * CPU. Mouse, keyboard and text input go to the page as touches, keys and
 * text; the page's keyboard requests start and stop SDL's text input.
 *
 * Next to it runs a small HTTP API on 127.0.0.1 (the address of the module's
 * "debug" build configuration), and a folder of JPEGs it makes at start
 * stands for the phone's photo library.
 *
 *   sdl_host [--ratio R] PORT PAGE             the page in a window, to use by hand
 *   sdl_host [--ratio R] --script PORT OUTDIR  the scripted run (see script.c)
 *
 * PORT: the port of the module's debug API address. PAGE: activity_report,
 * prestige, album, comment_suggest or message_home. Escape is the system's
 * back button; F2 prints the page's semantics.
 */
#define _POSIX_C_SOURCE 200809L
#define SDL_MAIN_HANDLED

#include "sdl_host.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum {
    RUN_LIMIT_S = 130, /* past the script's own 120 s: a module stuck inside a call */
    MAX_TURNS = 32
};

static const double WIDTH = 375, HEIGHT = 667;
static const char COOKIE[] = "sdl-host-cookie";
static const char FROM_PAGE[] = "sdl_host";

static Uint32 wake_event, served_event;

/* ---- the module's turns ----
 * The wake-up callback may come on any thread: it only records when the
 * module wants its next turn and wakes SDL's wait. Every announced time is
 * kept until it has passed, so a later, longer delay cannot hide an earlier
 * one; a turn the module no longer needs costs one idle call at most. */

static SDL_mutex* turn_lock;
static Uint64 turns_due[MAX_TURNS];
static int turn_count;
static SDL_atomic_t wake_pending;

static void wake_loop(Uint32 type)
{
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = type;
    SDL_PushEvent(&e);
}

static void on_wakeup(void* user, int64_t delay_ms)
{
    Uint64 due;
    int i, earliest;
    (void)user;
    if (delay_ms < 0)
        return;
    due = SDL_GetTicks64() + (Uint64)delay_ms;
    SDL_LockMutex(turn_lock);
    earliest = turn_count == 0 || due < turns_due[0];
    for (i = 0; i < turn_count && turns_due[i] < due; ++i) {}
    /* When all places are taken, the latest time goes: it is the least urgent,
     * and the module tells its times again after the turns before it. */
    if ((i == turn_count || turns_due[i] != due) && i < MAX_TURNS) {
        if (turn_count == MAX_TURNS)
            --turn_count;
        memmove(turns_due + i + 1, turns_due + i, (size_t)(turn_count - i) * sizeof due);
        turns_due[i] = due;
        ++turn_count;
    }
    SDL_UnlockMutex(turn_lock);
    /* One wake event in the queue is enough. */
    if (earliest && SDL_AtomicCAS(&wake_pending, 0, 1))
        wake_loop(wake_event);
}

Uint64 host_next_turn(void)
{
    Uint64 next;
    SDL_LockMutex(turn_lock);
    next = turn_count ? turns_due[0] : UINT64_MAX;
    SDL_UnlockMutex(turn_lock);
    return next;
}

/* Drops the turns that are due; 1 when there were any. */
static int take_due_turns(Uint64 now)
{
    int due = 0;
    SDL_LockMutex(turn_lock);
    while (due < turn_count && turns_due[due] <= now)
        ++due;
    memmove(turns_due, turns_due + due, (size_t)(turn_count - due) * sizeof turns_due[0]);
    turn_count -= due;
    SDL_UnlockMutex(turn_lock);
    return due > 0;
}

static void on_served(void)
{
    wake_loop(served_event);
}

/* ---- frames ---- */

#define HAS_FIELD(s, type, field) ((s)->struct_size >= offsetof(type, field) + sizeof(s)->field)

static int make_texture(host* h, int width, int height)
{
    uint8_t* shot = realloc(h->shot, (size_t)width * height * 4);
    if (!shot)
        return -1;
    h->shot = shot;
    memset(h->shot, 0xFF, (size_t)width * height * 4);
    h->shot_width = width;
    h->shot_height = height;
    if (h->texture)
        SDL_DestroyTexture(h->texture);
    h->texture = SDL_CreateTexture(h->renderer, SDL_PIXELFORMAT_ARGB8888,
                                   SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!h->texture) {
        fprintf(stderr, "sdl_host: texture %dx%d: %s\n", width, height, SDL_GetError());
        return -1;
    }
    /* The page is opaque: its pixels replace the window's. */
    SDL_SetTextureBlendMode(h->texture, SDL_BLENDMODE_NONE);
    h->texture_width = width;
    h->texture_height = height;
    return 0;
}

static int clamp(int64_t value, int low, int high)
{
    return value < low ? low : value > high ? high : (int)value;
}

static void on_frame(void* user, const kelmoro_frame* f)
{
    host* h = user;
    size_t i;
    int y;
    if (!HAS_FIELD(f, kelmoro_frame, damage_count) || !f->unique_id || !f->pixels)
        return;
    if (h->opening && !h->page_id[0])
        snprintf(h->page_id, sizeof h->page_id, "%s", f->unique_id);
    if (strcmp(f->unique_id, h->page_id) != 0) {
        ++h->other_frames;
        return;
    }
    if (f->width <= 0 || f->height <= 0 || f->stride < (size_t)f->width * 4)
        return;
    if ((f->width != h->texture_width || f->height != h->texture_height || !h->texture)
        && make_texture(h, f->width, f->height) != 0)
        return;
    for (i = 0; i < f->damage_count; ++i) {
        const kelmoro_rect* d = &f->damage[i];
        SDL_Rect r;
        const uint8_t* from;
        r.x = clamp(d->x, 0, f->width);
        r.y = clamp(d->y, 0, f->height);
        r.w = clamp((int64_t)d->x + d->width, 0, f->width) - r.x;
        r.h = clamp((int64_t)d->y + d->height, 0, f->height) - r.y;
        if (r.w <= 0 || r.h <= 0)
            continue;
        from = f->pixels + (size_t)r.y * f->stride + (size_t)r.x * 4;
        SDL_UpdateTexture(h->texture, &r, from, (int)f->stride);
        for (y = 0; y < r.h; ++y)
            memcpy(h->shot + ((size_t)(r.y + y) * h->shot_width + r.x) * 4,
                   from + (size_t)y * f->stride, (size_t)r.w * 4);
    }
    /* The rest of the frame must be as the last frame left it; where it is
     * not, the damage missed a change: count it and take the whole frame. */
    for (y = 0; y < f->height; ++y) {
        if (memcmp(h->shot + (size_t)y * h->shot_width * 4, f->pixels + (size_t)y * f->stride,
                   (size_t)f->width * 4)
            != 0)
            break;
    }
    if (y < f->height) {
        ++h->damage_misses;
        SDL_UpdateTexture(h->texture, NULL, f->pixels, (int)f->stride);
        for (y = 0; y < f->height; ++y)
            memcpy(h->shot + (size_t)y * h->shot_width * 4, f->pixels + (size_t)y * f->stride,
                   (size_t)f->width * 4);
    }
    ++h->frames;
    h->last_frame_at = SDL_GetTicks64();
    h->needs_present = 1;
    if (HAS_FIELD(f, kelmoro_frame, semantics_changed) && f->semantics_changed)
        h->semantics_changed = 1;
    if (HAS_FIELD(f, kelmoro_frame, announcement) && f->announcement && f->announcement[0])
        printf("announcement %s\n", f->announcement);
}

static void draw(host* h)
{
    SDL_Rect to;
    SDL_SetRenderDrawColor(h->renderer, 255, 255, 255, 255);
    SDL_RenderClear(h->renderer);
    if (h->texture) {
        to.x = to.y = 0;
        to.w = h->texture_width;
        to.h = h->texture_height;
        SDL_RenderCopy(h->renderer, h->texture, NULL, &to);
    }
}

static void present(host* h)
{
    if (!h->needs_present)
        return;
    h->needs_present = 0;
    draw(h);
    SDL_RenderPresent(h->renderer);
}

long host_window_differs(host* h)
{
    SDL_Rect area;
    uint8_t* window;
    long differ = 0;
    size_t i, count;
    int w, hh;
    if (!h->texture || SDL_GetRendererOutputSize(h->renderer, &w, &hh) != 0 || w < h->shot_width
        || hh < h->shot_height)
        return -1;
    count = (size_t)h->shot_width * h->shot_height;
    if ((window = malloc(count * 4)) == NULL)
        return -1;
    area.x = area.y = 0;
    area.w = h->shot_width;
    area.h = h->shot_height;
    draw(h);
    if (SDL_RenderReadPixels(h->renderer, &area, SDL_PIXELFORMAT_ARGB8888, window,
                             h->shot_width * 4)
        != 0) {
        free(window);
        return -1;
    }
    SDL_RenderPresent(h->renderer);
    /* B, G, R only: the window itself may have no alpha. */
    for (i = 0; i < count; ++i)
        differ += memcmp(window + i * 4, h->shot + i * 4, 3) != 0;
    free(window);
    return differ;
}

/* ---- the module's requests ---- */

static void on_input(void* user, const kelmoro_input_request* r)
{
    host* h = user;
    SDL_Rect caret;
    if (!HAS_FIELD(r, kelmoro_input_request, caret_height) || !r->unique_id
        || strcmp(r->unique_id, h->page_id) != 0)
        return;
    /* The input method's window goes next to the caret, in window pixels. */
    caret.x = (int)(r->caret_x * h->ratio);
    caret.y = (int)(r->caret_y * h->ratio);
    caret.w = (int)(r->caret_width * h->ratio) > 0 ? (int)(r->caret_width * h->ratio) : 1;
    caret.h = (int)(r->caret_height * h->ratio);
    switch (r->phase) {
    case KELMORO_INPUT_SHOW:
        SDL_SetTextInputRect(&caret);
        SDL_StartTextInput();
        h->input_shown = 1;
        ++h->input_shows;
        printf("keyboard show at %.0f,%.0f\n", r->caret_x, r->caret_y);
        break;
    case KELMORO_INPUT_MOVE:
        SDL_SetTextInputRect(&caret);
        ++h->input_moves;
        break;
    case KELMORO_INPUT_HIDE:
        SDL_StopTextInput();
        h->input_shown = 0;
        ++h->input_hides;
        printf("keyboard hide\n");
        break;
    }
}

static int mentions(const uint8_t* data, size_t size, const char* text)
{
    size_t n = strlen(text), i;
    for (i = 0; i + n <= size; ++i) {
        if (memcmp(data + i, text, n) == 0)
            return 1;
    }
    return 0;
}

static void on_call(void* user, const kelmoro_call* call, kelmoro_reply_id reply)
{
    static const uint8_t cbor_true[] = {0xF5};
    host* h = user;
    char arguments[256];
    cbor_describe(call->arguments, call->arguments_size, arguments, sizeof arguments);
    printf("call %s %s %s\n", call->channel, call->method, arguments);
    if (strcmp(call->channel, "flutter_bury_channel") == 0) {
        /* Only the pages this host opened: their referrer is its "fromPage". */
        int ours = mentions(call->arguments, call->arguments_size, FROM_PAGE);
        if (strcmp(call->method, "PAGE_START") == 0 && ours) {
            h->report_starts += mentions(call->arguments, call->arguments_size, "brand_report");
            h->prestige_starts +=
                mentions(call->arguments, call->arguments_size, "my_expert_reputation");
        } else if (strcmp(call->method, "CLICK_EVENT") == 0) {
            h->back_clicks += mentions(call->arguments, call->arguments_size, "return");
        }
        /* Tracking wants a truth value; this host has no screens to jump to. */
        kelmoro_reply_success(reply, cbor_true, sizeof cbor_true);
    } else if (strcmp(call->channel, "kelmoro_flutter_plugin") == 0
               && strcmp(call->method, "scan_image_picker") == 0) {
        cbor_out scan;
        kelmoro_status s;
        memset(&scan, 0, sizeof scan);
        if (photos_scan_answer(&h->photos, &scan) != 0) {
            kelmoro_reply_error(reply, "no_photos", "the host could not list its photos", NULL, 0);
        } else if ((s = kelmoro_reply_success(reply, scan.bytes, scan.size)) != KELMORO_OK) {
            fprintf(stderr, "sdl_host: scan answer: %s\n", kelmoro_status_text(s));
        } else {
            ++h->scans;
            printf("scan answered with %d photos in %s\n", PHOTO_COUNT, h->photos.dir);
        }
        cbor_free(&scan);
    } else if (strcmp(call->channel, "kelmoro_flutter_plugin") == 0
               && strcmp(call->method, "native_camera") == 0) {
        kelmoro_reply_success(reply, NULL, 0); /* no camera here: no photo taken */
    } else {
        kelmoro_reply_not_implemented(reply);
    }
}

static void on_close_result(void* user, const char* page_name, const char* unique_id,
                            const uint8_t* params, size_t params_size, const uint8_t* result,
                            size_t result_size)
{
    host* h = user;
    char shown[512];
    char* paths[16];
    int n, i;
    (void)params;
    (void)params_size;
    cbor_describe(result, result_size, shown, sizeof shown);
    printf("close request %s %s result %s\n", page_name, unique_id, shown);
    if ((n = cbor_read_texts(result, result_size, paths, 16)) > 0) {
        for (i = 0; i < n && i < 16; ++i) {
            printf("picked %d %s\n", i + 1, paths[i]);
            free(paths[i]);
        }
    }
    ++h->close_requests;
    snprintf(h->closed_id, sizeof h->closed_id, "%s", unique_id);
    snprintf(h->closed_name, sizeof h->closed_name, "%s", page_name);
    free(h->close_result);
    h->close_result = NULL;
    h->close_result_size = 0;
    if (result_size && (h->close_result = malloc(result_size)) != NULL) {
        memcpy(h->close_result, result, result_size);
        h->close_result_size = result_size;
    }
    if (!h->scripted) {
        /* The module never closes a host page itself. */
        kelmoro_close_page(unique_id);
        if (strcmp(unique_id, h->page_id) == 0)
            h->quit = 1;
    }
}

void host_forget_close(host* h)
{
    h->close_requests = 0;
    h->closed_id[0] = h->closed_name[0] = '\0';
    free(h->close_result);
    h->close_result = NULL;
    h->close_result_size = 0;
}

static void on_log(void* user, const char* line)
{
    (void)user;
    printf("module: %s\n", line);
}

/* ---- the window and its input ---- */

static kelmoro_status set_window_facts(const host* h)
{
    kelmoro_window_facts facts;
    memset(&facts, 0, sizeof facts);
    facts.struct_size = sizeof facts;
    facts.width = h->width;
    facts.height = h->height;
    facts.device_pixel_ratio = h->ratio;
    facts.text_scale = 1.0;
    return kelmoro_set_window_facts(&facts);
}

/* A point of the window in the page's logical pixels, kept inside the page:
 * a drag that leaves the window still ends on the page. */
static void page_point(const host* h, int x, int y, double* px, double* py)
{
    *px = x / h->ratio;
    *py = y / h->ratio;
    *px = *px < 0 ? 0 : *px > h->width - 0.5 ? h->width - 0.5 : *px;
    *py = *py < 0 ? 0 : *py > h->height - 0.5 ? h->height - 0.5 : *py;
}

static void print_node(void* user, const kelmoro_semantics_node* n)
{
    (void)user;
    if (HAS_FIELD(n, kelmoro_semantics_node, actions))
        printf("node %d in %d %s \"%s\" value \"%s\" at %.0f,%.0f %.0fx%.0f states %u actions %u\n",
               n->id, n->parent_id, n->role, n->label, n->value, n->x, n->y, n->width, n->height,
               n->states, n->actions);
}

static void on_key(host* h, SDL_Keycode key)
{
    kelmoro_key k;
    int taken = 0;
    switch (key) {
    case SDLK_BACKSPACE: k = KELMORO_KEY_BACKSPACE; break;
    case SDLK_DELETE: k = KELMORO_KEY_DELETE; break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: k = KELMORO_KEY_ENTER; break;
    case SDLK_LEFT: k = KELMORO_KEY_LEFT; break;
    case SDLK_RIGHT: k = KELMORO_KEY_RIGHT; break;
    case SDLK_ESCAPE:
        if (kelmoro_system_back(&taken) == KELMORO_OK && !taken && !h->scripted)
            h->quit = 1; /* nothing of the module's left to go back in: leave */
        printf("system back taken %d\n", taken);
        return;
    case SDLK_F2: kelmoro_page_semantics(h->page_id, print_node, h); return;
    default: return;
    }
    /* Without a focused input the key is not the page's: nothing to do. */
    kelmoro_page_key(h->page_id, k);
}

static void handle_event(host* h, const SDL_Event* e)
{
    double x, y;
    if (e->type == wake_event) {
        SDL_AtomicSet(&wake_pending, 0);
        return;
    }
    switch (e->type) {
    case SDL_QUIT: h->quit = 1; break;
    case SDL_WINDOWEVENT:
        if (e->window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            h->width = e->window.data1 / h->ratio;
            h->height = e->window.data2 / h->ratio;
            if (set_window_facts(h) != KELMORO_OK)
                fprintf(stderr, "sdl_host: window facts %.0fx%.0f refused\n", h->width, h->height);
        } else if (e->window.event == SDL_WINDOWEVENT_MINIMIZED) {
            kelmoro_set_app_active(0);
        } else if (e->window.event == SDL_WINDOWEVENT_RESTORED) {
            kelmoro_set_app_active(1);
        }
        h->needs_present = 1;
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (e->button.button == SDL_BUTTON_LEFT && h->page_id[0]) {
            page_point(h, e->button.x, e->button.y, &x, &y);
            h->finger_down = kelmoro_page_touch(h->page_id, KELMORO_TOUCH_DOWN, x, y) == KELMORO_OK;
        }
        break;
    case SDL_MOUSEMOTION:
        if (h->finger_down) {
            page_point(h, e->motion.x, e->motion.y, &x, &y);
            kelmoro_page_touch(h->page_id, KELMORO_TOUCH_MOVE, x, y);
        }
        break;
    case SDL_MOUSEBUTTONUP:
        if (e->button.button == SDL_BUTTON_LEFT && h->finger_down) {
            page_point(h, e->button.x, e->button.y, &x, &y);
            kelmoro_page_touch(h->page_id, KELMORO_TOUCH_UP, x, y);
            h->finger_down = 0;
        }
        break;
    case SDL_TEXTINPUT:
        /* Committed: it also ends the composition. */
        kelmoro_page_text(h->page_id, e->text.text, "");
        break;
    case SDL_TEXTEDITING: kelmoro_page_text(h->page_id, NULL, e->edit.text); break;
    case SDL_KEYDOWN: on_key(h, e->key.keysym.sym); break;
    default: break;
    }
}

void host_pump(host* h, long max_wait_ms)
{
    SDL_Event e;
    Uint64 now = SDL_GetTicks64(), next = host_next_turn();
    if (next > now) {
        Uint64 wait = next - now;
        int got;
        if (max_wait_ms >= 0 && wait > (Uint64)max_wait_ms)
            wait = (Uint64)max_wait_ms;
        if (next == UINT64_MAX && max_wait_ms < 0)
            got = SDL_WaitEvent(&e);
        else
            got = SDL_WaitEventTimeout(&e, wait > 3600000 ? 3600000 : (int)wait);
        if (got)
            handle_event(h, &e);
    }
    while (SDL_PollEvent(&e))
        handle_event(h, &e);
    if (take_due_turns(SDL_GetTicks64())) {
        ++h->turns;
        kelmoro_process_events();
    }
    present(h);
}

/* ---- pages ---- */

int page_params(const char* page_name, int port, cbor_out* out)
{
    char origin[64];
    snprintf(origin, sizeof origin, "http://127.0.0.1:%d", port);
    if (strcmp(page_name, "activity_report") == 0) {
        cbor_head(out, 5, 5);
        cbor_text(out, "fromPage");
        cbor_text(out, FROM_PAGE);
        cbor_text(out, "survey_record_id");
        cbor_text(out, "279");
        cbor_text(out, "template_id");
        cbor_text(out, "1");
        cbor_text(out, "buildConfig");
        cbor_text(out, "debug");
        cbor_text(out, "cookie");
        cbor_text(out, COOKIE);
    } else if (strcmp(page_name, "prestige") == 0) {
        cbor_head(out, 5, 5);
        cbor_text(out, "fromPage");
        cbor_text(out, FROM_PAGE);
        cbor_text(out, "buildConfig");
        cbor_text(out, "debug");
        cbor_text(out, "cookie");
        cbor_text(out, COOKIE);
        cbor_text(out, "userId");
        cbor_text(out, "10086");
        cbor_text(out, "userName");
        cbor_text(out, "小林");
    } else if (strcmp(page_name, "album") == 0) {
        cbor_head(out, 5, 2);
        cbor_text(out, "maxCount");
        cbor_int(out, 9);
        cbor_text(out, "needCamera");
        cbor_bool(out, 0);
    } else if (strcmp(page_name, "comment_suggest") == 0) {
        cbor_head(out, 5, 1);
        cbor_text(out, "Cookie");
        cbor_text(out, COOKIE);
    } else if (strcmp(page_name, "message_home") == 0) {
        cbor_head(out, 5, 2);
        cbor_text(out, "host");
        cbor_text(out, origin);
        cbor_text(out, "Cookie");
        cbor_text(out, COOKIE);
    } else {
        return -1;
    }
    return out->failed ? -1 : 0;
}

int host_open(host* h, const char* page_name)
{
    cbor_out params;
    kelmoro_status s;
    char id[128] = "";
    memset(&params, 0, sizeof params);
    if (page_params(page_name, h->port, &params) != 0) {
        fprintf(stderr, "sdl_host: no page \"%s\" this host knows\n", page_name);
        cbor_free(&params);
        return -1;
    }
    snprintf(h->page_name, sizeof h->page_name, "%s", page_name);
    h->page_id[0] = '\0';
    h->frames = 0;
    h->semantics_changed = 0;
    h->opening = 1;
    s = kelmoro_open_page(page_name, params.bytes, params.size, id, sizeof id);
    h->opening = 0;
    cbor_free(&params);
    if (s != KELMORO_OK) {
        fprintf(stderr, "sdl_host: open %s: %s\n", page_name, kelmoro_status_text(s));
        return -1;
    }
    if (h->page_id[0] && strcmp(h->page_id, id) != 0)
        h->frames = 0; /* frames of another page came meanwhile: not this one's */
    snprintf(h->page_id, sizeof h->page_id, "%s", id);
    printf("opened %s %s\n", page_name, id);
    SDL_SetWindowTitle(h->window, page_name);
    return 0;
}

static int interactive(host* h, const char* page_name)
{
    if (host_open(h, page_name) != 0)
        return 1;
    printf("Escape: back, F2: the page's semantics, closing the window: quit\n");
    while (!h->quit)
        host_pump(h, -1);
    return 0;
}

/* SIGINT and SIGTERM are blocked in every thread (the module's too, which
 * inherit the mask) and taken here, where they can become SDL's quit event:
 * a signal that reached some other thread would leave the loop asleep. */
static int wait_for_quit_signal(void* signals)
{
    int signal;
    SDL_Event e;
    if (sigwait((const sigset_t*)signals, &signal) == 0) {
        memset(&e, 0, sizeof e);
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
    }
    return 0;
}

static void out_of_time(int signal)
{
    static const char text[] = "sdl_host: the run passed its time limit\n";
    (void)signal;
    if (write(2, text, sizeof text - 1) < 0) {}
    _exit(1);
}

static int usage(void)
{
    fprintf(stderr, "usage: sdl_host [--ratio R] PORT PAGE\n"
                    "       sdl_host [--ratio R] --script PORT OUTDIR\n");
    return 2;
}

int main(int argc, char** argv)
{
    static host h;
    static sigset_t quit_signals;
    const char* last = NULL;
    kelmoro_status s;
    int i = 1, rc;

    h.ratio = 1.0;
    h.width = WIDTH;
    h.height = HEIGHT;
    if (i + 1 < argc && strcmp(argv[i], "--ratio") == 0) {
        h.ratio = atof(argv[i + 1]);
        i += 2;
        if (!(h.ratio >= 0.5 && h.ratio <= 4))
            return usage();
    }
    if (i < argc && strcmp(argv[i], "--script") == 0) {
        h.scripted = 1;
        ++i;
    }
    if (argc - i != 2 || (h.port = atoi(argv[i])) <= 0 || h.port > 65535)
        return usage();
    last = argv[i + 1];
    setvbuf(stdout, NULL, _IOLBF, 0);

    if (h.scripted) {
        struct sigaction a;
        memset(&a, 0, sizeof a);
        a.sa_handler = out_of_time;
        sigaction(SIGALRM, &a, NULL);
        alarm(RUN_LIMIT_S);
    }

    sigemptyset(&quit_signals);
    sigaddset(&quit_signals, SIGINT);
    sigaddset(&quit_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &quit_signals, NULL);

    SDL_SetMainReady();
    if (h.scripted) {
        /* A virtual X server has no GPU: draw in software, without loading GL at all. */
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "sdl_host: SDL: %s\n", SDL_GetError());
        return 1;
    }
    wake_event = SDL_RegisterEvents(2);
    served_event = wake_event + 1;
    turn_lock = SDL_CreateMutex();
    h.window = SDL_CreateWindow("sdl_host", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                (int)(h.width * h.ratio + 0.5), (int)(h.height * h.ratio + 0.5),
                                SDL_WINDOW_RESIZABLE);
    if (h.window)
        h.renderer = SDL_CreateRenderer(h.window, -1, 0);
    if (h.window && !h.renderer)
        h.renderer = SDL_CreateRenderer(h.window, -1, SDL_RENDERER_SOFTWARE);
    if (wake_event == (Uint32)-1 || !turn_lock || !h.renderer) {
        fprintf(stderr, "sdl_host: SDL: %s\n", SDL_GetError());
        return 1;
    }
    SDL_DetachThread(SDL_CreateThread(wait_for_quit_signal, "quit signals", &quit_signals));
    /* SDL starts with text input on; here only a page's input turns it on. */
    SDL_StopTextInput();

    if (photos_create(&h.photos) != 0) {
        fprintf(stderr, "sdl_host: cannot write the sample photos\n");
        photos_remove(&h.photos);
        return 1;
    }
    if (api_start(h.port, COOKIE, on_served) != 0) {
        fprintf(stderr, "sdl_host: cannot serve on 127.0.0.1:%d\n", h.port);
        photos_remove(&h.photos);
        return 1;
    }

    /* Host-drawn: the frame callback comes before kelmoro_init. */
    kelmoro_set_log_callback(on_log, NULL);
    if ((s = kelmoro_set_frame_callback(on_frame, &h)) != KELMORO_OK
        || (s = kelmoro_init(&argc, argv)) != KELMORO_OK
        || (s = kelmoro_set_wakeup_callback(on_wakeup, NULL)) != KELMORO_OK
        || (s = kelmoro_set_android(0)) != KELMORO_OK || (s = set_window_facts(&h)) != KELMORO_OK
        || (s = kelmoro_set_input_callback(on_input, &h)) != KELMORO_OK
        || (s = kelmoro_set_call_callback(on_call, &h)) != KELMORO_OK
        || (s = kelmoro_set_close_result_callback(on_close_result, &h)) != KELMORO_OK
        || (s = kelmoro_start(NULL, NULL, 0)) != KELMORO_OK) {
        fprintf(stderr, "sdl_host: starting the module: %s\n", kelmoro_status_text(s));
        api_stop();
        photos_remove(&h.photos);
        return 1;
    }
    /* What the module queued while starting, before any wake-up could be told. */
    on_wakeup(NULL, 0);

    rc = h.scripted ? script_run(&h, last) : interactive(&h, last);

    if ((s = kelmoro_shutdown()) != KELMORO_OK) {
        fprintf(stderr, "sdl_host: shutdown: %s\n", kelmoro_status_text(s));
        rc = 1;
    }
    api_stop();
    photos_remove(&h.photos);
    free(h.shot);
    free(h.close_result);
    if (h.texture)
        SDL_DestroyTexture(h.texture);
    SDL_DestroyRenderer(h.renderer);
    SDL_DestroyWindow(h.window);
    SDL_DestroyMutex(turn_lock);
    SDL_Quit();
    return rc;
}
