/*
 * The scripted run: opens the five pages one after another, lets each
 * settle, scrolls it with a drag, acts on it the way a screen reader would
 * (finding elements through kelmoro_page_semantics, never by coordinates),
 * saves a PNG of its last frame and leaves it. One line on standard output
 * per effect seen; a step whose effect does not come is reported on stderr
 * and makes the run fail, and the run goes on with the next page.
 */
#define _POSIX_C_SOURCE 200809L

#include "sdl_host.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum {
    /* Shared by all the pages: run_until and settle cut their own waits short at this limit. */
    SCRIPT_LIMIT_MS = 120000,
    STEP_MS = 15000,      /* for one effect to come */
    QUIET_MS = 400,       /* without a frame: the page stands still */
    SETTLE_CAP_MS = 5000, /* a page that keeps moving (a blinking caret) is left moving */
    /* The span over which still_page counts the turns of a page that has settled. */
    STILL_MS = 1000,
    STILL_MAX_TURNS = 20, /* a loop that polled would take some 60 */
    DRAG_MOVES = 12
};

/* Typed into the form, then looked for byte for byte in the box's value and in the feedback the
   API received. */
static const char OPINION[] = "希望相册能按日期分组";
static const char COMPOSING[] = "xiwang"; /* pinyin before it becomes the opinion */
static const char OPINION_HINT[] = "意见与建议";
static const char SUBMIT[] = "提交";
/* Matched against the labels the pages give, so these must change along with the pages' wording. */
static const char BACK[] = "返回";
static const char NEXT[] = "下一步";
/* Picked out of their order on the page, so the result's order means something. */
static const int PICKS[2] = {4, 1};

/* In SDL_GetTicks64 time; set once by script_run. */
static Uint64 run_deadline;
/* Raised by failed() alone. It decides the result of the run, which is why many callers may ignore
   what a step returns. */
static int failures;
static const char* outdir;
static api_stats base; /* the API's counts when a step began */

/* Returns 1 so that a step can report, count and give up in a single return statement. */
static int failed(const char* format, ...)
{
    va_list a;
    va_start(a, format);
    fprintf(stderr, "sdl_host: ");
    vfprintf(stderr, format, a);
    fprintf(stderr, "\n");
    va_end(a);
    ++failures;
    return 1;
}

/* ---- driving the loop ---- */

typedef int (*condition)(const host* h);

/* Runs the loop until `done` holds (NULL: never), for at most `ms`. */
static int run_until(host* h, condition done, long ms)
{
    Uint64 until = SDL_GetTicks64() + (Uint64)ms;
    /* A step started near the end of the run gets just the time that is left. */
    if (until > run_deadline)
        until = run_deadline;
    for (;;) {
        Uint64 now;
        /* Tested before the clock, so an effect that is already there counts even when no time
           remains. */
        if (done && done(h))
            return 1;
        now = SDL_GetTicks64();
        if (now >= until || h->quit)
            return 0;
        /* Gets the whole remaining time; the condition is tested again each time the pump returns. */
        host_pump(h, (long)(until - now));
    }
}

/* A quit request or the end of the run cuts this short, so the full time is not guaranteed. */
static void run_for(host* h, long ms)
{
    run_until(h, NULL, ms);
}

/* Still: no frame for QUIET_MS and no turn of the module due within a second. */
static int settle(host* h)
{
    /* Returns 1 when the page came to rest and 0 at the cap or on quit. A 0 is printed but is not
       counted as a failure, since some pages keep moving. */
    Uint64 start = SDL_GetTicks64(), cap = start + SETTLE_CAP_MS;
    if (cap > run_deadline)
        cap = run_deadline;
    for (;;) {
        /* Each new frame pushes quiet_at further off, so it is worked out afresh on every pass. */
        Uint64 now = SDL_GetTicks64(), quiet_at = h->last_frame_at + QUIET_MS, wait;
        Uint64 next = host_next_turn();
        /* Without a first frame there is nothing to call still, however long the silence. A next
           turn of UINT64_MAX means that none is due. */
        if (h->frames > 0 && now >= quiet_at && (next == UINT64_MAX || next > now + 1000)) {
            printf("%s settled after %d ms\n", h->page_name, (int)(now - start));
            return 1;
        }
        if (now >= cap || h->quit) {
            printf("%s still drawing after %d ms\n", h->page_name, (int)(now - start));
            return 0;
        }
        wait = cap - now;
        /* Waits to the moment the page could first count as still, if that comes before the cap:
           with a frame at 1000 and now at 1100, quiet_at is 1400 and the wait 300 ms. */
        if (h->frames > 0 && quiet_at > now && quiet_at - now < wait)
            wait = quiet_at - now;
        host_pump(h, (long)wait);
    }
}

static int has_frame(const host* h)
{
    return h->frames > 0;
}

/* Compares with the counts open_page took, so that fetches made for earlier pages do not pass for
   this one. The tracked start must have come as well. */
static int report_ready(const host* h)
{
    api_stats now;
    api_stats_get(&now);
    return now.reports_with_cookie > base.reports_with_cookie && h->report_starts > 0;
}

/* Works like report_ready, with the counts of the other request and the other page start. */
static int reputations_ready(const host* h)
{
    api_stats now;
    api_stats_get(&now);
    return now.reputations_with_cookie > base.reputations_with_cookie && h->prestige_starts > 0;
}

static int scanned(const host* h)
{
    return h->scans > 0;
}

/* visit_form sets the count to 0 before it focuses the box, so an earlier showing does not satisfy
   this. */
static int keyboard_shown(const host* h)
{
    return h->input_shows > 0;
}

/* visit_form takes a new `base` just before it submits. The opinion is searched for within the
   body because the body may hold more than that. */
static int opinion_posted(const host* h)
{
    api_stats now;
    (void)h;
    api_stats_get(&now);
    return now.suggestions_with_cookie > base.suggestions_with_cookie
           && strstr(now.last_suggestion, OPINION) != NULL;
}

/* The ids are compared so that a request from another page is not taken for this one's. */
static int close_requested(const host* h)
{
    return h->close_requests > 0 && strcmp(h->closed_id, h->page_id) == 0;
}

/* ---- semantics ---- */

typedef struct {
    int32_t id;
    double x, y, width, height;
    /* Longer roles are cut to 23 bytes and would then no longer match in find_node. */
    char role[24];
    /* Both strings are copies owned by the list and released by nodes_free. */
    char* label;
    char* value;
    uint32_t states, actions;
} node;

typedef struct {
    node* items;
    size_t count, capacity;
    /* take_node has no return value to report a failure with, so it leaves this mark for
       read_semantics. */
    int out_of_memory;
} node_list;

/* NULL becomes an empty string, so a NULL result can mean nothing but a failed allocation. */
static char* copy_text(const char* text)
{
    size_t n = text ? strlen(text) : 0;
    char* copy = malloc(n + 1);
    if (copy) {
        memcpy(copy, text ? text : "", n);
        copy[n] = '\0';
    }
    return copy;
}

/* The callback of kelmoro_page_semantics: appends a copy of one node to the list passed as `user`. */
static void take_node(void* user, const kelmoro_semantics_node* n)
{
    node_list* list = user;
    node* to;
    /* A struct that ends before `actions` lacks fields read below, so such a node is skipped. */
    if (n->struct_size < offsetof(kelmoro_semantics_node, actions) + sizeof n->actions)
        return;
    if (list->count == list->capacity) {
        size_t capacity = list->capacity ? list->capacity * 2 : 64;
        /* Kept apart from list->items: when realloc fails the old array is still valid and still
           has to be freed. */
        node* grown = realloc(list->items, capacity * sizeof *grown);
        if (!grown) {
            list->out_of_memory = 1;
            return;
        }
        list->items = grown;
        list->capacity = capacity;
    }
    /* Taken after the growth, as realloc may have moved the array. */
    to = &list->items[list->count++];
    to->id = n->id;
    to->x = n->x;
    to->y = n->y;
    to->width = n->width;
    to->height = n->height;
    snprintf(to->role, sizeof to->role, "%s", n->role ? n->role : "");
    to->label = copy_text(n->label);
    to->value = copy_text(n->value);
    to->states = n->states;
    to->actions = n->actions;
    /* The node stays counted even with one string missing, so that nodes_free releases the other. */
    if (!to->label || !to->value)
        list->out_of_memory = 1;
}

static void nodes_free(node_list* list)
{
    size_t i;
    for (i = 0; i < list->count; ++i) {
        free(list->items[i].label);
        free(list->items[i].value);
    }
    free(list->items);
    /* Back to the zeroed state, so the list can be filled again or freed once more. */
    memset(list, 0, sizeof *list);
}

static int read_semantics(host* h, node_list* list)
{
    kelmoro_status s;
    /* Drops the previous reading, so a list must be zeroed before its first use, and nodes found
       in it earlier are dangling from here on. */
    nodes_free(list);
    h->semantics_changed = 0;
    s = kelmoro_page_semantics(h->page_id, take_node, list);
    if (s != KELMORO_OK)
        return failed("semantics of %s: %s", h->page_name, kelmoro_status_text(s));
    if (list->out_of_memory)
        return failed("semantics of %s: out of memory", h->page_name);
    return 0;
}

/* The node of `role` whose label is `label`, or else the first whose label
 * holds it: labels may carry more than the words looked for. */
static const node* find_node(const node_list* list, const char* role, const char* label)
{
    /* An exact match further down still beats a partial one seen earlier, so the search runs on to
       the end. The result points into the list and lives no longer than its items. */
    const node* partial = NULL;
    size_t i;
    for (i = 0; i < list->count; ++i) {
        const node* n = &list->items[i];
        if (strcmp(n->role, role) != 0 || !n->label)
            continue;
        if (strcmp(n->label, label) == 0)
            return n;
        if (!partial && strstr(n->label, label))
            partial = n;
    }
    return partial;
}

/* Printed when a search fails, to show what the page offered instead. */
static void dump_nodes(const node_list* list)
{
    size_t i;
    fprintf(stderr, "  the page's %zu nodes:\n", list->count);
    for (i = 0; i < list->count; ++i) {
        const node* n = &list->items[i];
        fprintf(stderr, "  %d %s \"%s\" value \"%s\" at %.0f,%.0f %.0fx%.0f states %u actions %u\n",
                n->id, n->role, n->label, n->value, n->x, n->y, n->width, n->height, n->states,
                n->actions);
    }
}

/* How far the content moved between two readings: the largest vertical shift
 * of an element present in both. */
static double content_moved(const node_list* before, const node_list* after)
{
    double moved = 0;
    size_t i, j;
    for (i = 0; i < after->count; ++i) {
        const node* a = &after->items[i];
        for (j = 0; j < before->count; ++j) {
            const node* b = &before->items[j];
            /* Nodes are paired by id and role, since their order may differ between the readings;
               those with the role "page" are left out. An element going from y 500 to y 180 counts
               as 320, and with no element in common the result is 0. */
            if (a->id == b->id && strcmp(a->role, b->role) == 0 && strcmp(a->role, "page") != 0
                && fabs(a->y - b->y) > moved)
                moved = fabs(a->y - b->y);
        }
    }
    return moved;
}

/* Finds an element by role and label and performs `action` on it, or TAP
 * when it does not offer that one. */
static int act_on(host* h, const char* role, const char* label, uint32_t action)
{
    node_list nodes = {0};
    const node* n;
    kelmoro_status s;
    if (read_semantics(h, &nodes) != 0)
        return 1;
    if ((n = find_node(&nodes, role, label)) == NULL) {
        failed("no %s labelled \"%s\" on %s", role, label, h->page_name);
        dump_nodes(&nodes);
        nodes_free(&nodes);
        return 1;
    }
    /* A node without the wanted action is tapped even if it does not list TAP either; the status
       then tells whether that worked. The messages below name the action really used. */
    if (!(n->actions & action))
        action = KELMORO_ACTION_TAP;
    s = kelmoro_page_action(h->page_id, n->id, action);
    if (s != KELMORO_OK) {
        /* `n` points into the list, so the nodes are freed after the message. */
        failed("%s on %s \"%s\" of %s: %s", action == KELMORO_ACTION_TAP ? "tap" : "focus", role,
               n->label, h->page_name, kelmoro_status_text(s));
        nodes_free(&nodes);
        return 1;
    }
    printf("%s %s \"%s\"\n", action == KELMORO_ACTION_TAP ? "tapped" : "focused", role, n->label);
    nodes_free(&nodes);
    return 0;
}

/* ---- steps every page takes ---- */

static int open_page(host* h, const char* name)
{
    /* The size in pixels, rounded to nearest: a width of 375 at a ratio of 1.5 is 562.5 and
       becomes 563. */
    int want_width = (int)(h->width * h->ratio + 0.5),
        want_height = (int)(h->height * h->ratio + 0.5);
    /* All this is reset before host_open, so that whatever the page does while opening already
       counts as its own. */
    host_forget_close(h);
    h->damage_misses = 0;
    api_stats_get(&base);
    if (host_open(h, name) != 0)
        return failed("cannot open %s", name);
    if (!run_until(h, has_frame, STEP_MS))
        return failed("no frame of %s", name);
    printf("first frame %s %dx%d\n", name, h->shot_width, h->shot_height);
    if (h->shot_width != want_width || h->shot_height != want_height)
        return failed("the frames of %s are %dx%d, not the window's %dx%d", name, h->shot_width,
                      h->shot_height, want_width, want_height);
    return 0;
}

/* DOWN, several MOVEs upwards and UP, as a finger scrolls. */
static int drag(host* h)
{
    node_list before = {0}, after = {0};
    /* From 72 % to 30 % of the height: on a page 800 high the finger goes from 576 to 240 in 12
       moves of 28. */
    const double x = h->width / 2, from = h->height * 0.72, to = h->height * 0.3;
    kelmoro_status s;
    int i, frames = h->frames, scrollable = 0;
    double moved;
    if (read_semantics(h, &before) != 0)
        return 1;
    /* Decides whether a drag that moves nothing is a failure or merely noted: a page with nothing
       to scroll may stand still. */
    for (i = 0; i < (int)before.count; ++i)
        scrollable |= (before.items[i].actions & KELMORO_ACTION_SCROLL_FORWARD) != 0;
    s = kelmoro_page_touch(h->page_id, KELMORO_TOUCH_DOWN, x, from);
    for (i = 1; s == KELMORO_OK && i <= DRAG_MOVES; ++i) {
        /* About one frame at 60 Hz. The loop runs between the touches so that they do not all
           arrive at one instant. */
        run_for(h, 16);
        s = kelmoro_page_touch(h->page_id, KELMORO_TOUCH_MOVE, x,
                               from + (to - from) * i / DRAG_MOVES);
    }
    if (s == KELMORO_OK) {
        run_for(h, 16);
        s = kelmoro_page_touch(h->page_id, KELMORO_TOUCH_UP, x, to);
    }
    if (s != KELMORO_OK) {
        nodes_free(&before);
        return failed("drag on %s: %s", h->page_name, kelmoro_status_text(s));
    }
    /* The content may go on moving after the finger lifts, so the second reading waits for it to
       rest. */
    settle(h);
    if (read_semantics(h, &after) != 0) {
        nodes_free(&before);
        return 1;
    }
    moved = content_moved(&before, &after);
    nodes_free(&before);
    nodes_free(&after);
    printf("dragged %s: %d frames, content moved %.0f px%s\n", h->page_name, h->frames - frames,
           moved, scrollable ? "" : " (nothing offers scrolling)");
    /* Shifts under one pixel do not count as scrolling. */
    if (scrollable && moved < 1)
        return failed("%s offers scrolling but a drag moved nothing", h->page_name);
    return 0;
}

/* Distinct colours in a sample of the frame, up to 64: a blank frame has one. */
static int colours_of(const host* h)
{
    uint32_t seen[64];
    int count = 0, i, x, y;
    for (y = 0; y < h->shot_height; y += 7) {
        /* Every seventh pixel in both directions is enough to tell a blank frame. The limit on
           count also keeps `seen` from overflowing. */
        for (x = 0; x < h->shot_width && count < 64; x += 7) {
            uint32_t c;
            /* The frame is an array of bytes, so the pixel is copied out rather than read through
               a cast pointer. */
            memcpy(&c, h->shot + ((size_t)y * h->shot_width + x) * 4, 4);
            for (i = 0; i < count && seen[i] != c; ++i) {}
            if (i == count)
                seen[count++] = c;
        }
    }
    return count;
}

static int save_picture(host* h)
{
    char path[1024];
    blob png;
    int colours;
    long differ;
    if (!h->shot || h->frames == 0)
        return failed("no frame of %s to save", h->page_name);
    snprintf(path, sizeof path, "%s/%s.png", outdir, h->page_name);
    if (png_encode_bgra(h->shot, h->shot_width, h->shot_height, (size_t)h->shot_width * 4, &png)
        != 0)
        return failed("cannot encode the picture of %s", h->page_name);
    /* Written before the checks below, so a frame that fails them is still there to look at. */
    if (write_file(path, &png) != 0) {
        blob_free(&png);
        return failed("cannot write %s", path);
    }
    blob_free(&png);
    colours = colours_of(h);
    printf("saved %s %dx%d with %d%s colours\n", path, h->shot_width, h->shot_height, colours,
           colours == 64 ? " or more" : "");
    if (colours < 2)
        return failed("the last frame of %s is blank", h->page_name);
    /* Reset by open_page, so the misses are those since this page was opened. */
    if (h->damage_misses)
        return failed("%d frames of %s changed pixels outside their damage", h->damage_misses,
                      h->page_name);
    printf("the damage of %s's %d frames covered every change\n", h->page_name, h->frames);
    differ = host_window_differs(h);
    if (differ != 0)
        return failed("the window does not show the last frame of %s (%ld pixels differ)",
                      h->page_name, differ);
    printf("the window shows the last frame of %s\n", h->page_name);
    return 0;
}

static void close_page(host* h)
{
    /* Needs the id, which is wiped only afterwards. */
    kelmoro_close_page(h->page_id);
    /* The page goes on a later turn; frames it still gives are not shown. */
    h->page_id[0] = '\0';
    run_for(h, 100);
}

static int wait_close(host* h, const char* how)
{
    char shown[256];
    if (!run_until(h, close_requested, STEP_MS))
        return failed("%s did not ask to close after %s", h->page_name, how);
    /* A readable form for the output, cut to fit the buffer. The result itself stays in the host,
       where visit_album reads it next. */
    cbor_describe(h->close_result, h->close_result_size, shown, sizeof shown);
    printf("%s asked to close after %s, result %s\n", h->page_name, how, shown);
    return 0;
}

/* ---- the pages ---- */

static int visit_report(host* h)
{
    if (open_page(h, "activity_report") != 0)
        return 1;
    if (!run_until(h, report_ready, STEP_MS)) {
        /* Closed even on failure, so that the next page does not start beside this one. */
        close_page(h);
        return failed("the report was not fetched with the page's cookie and its start tracked");
    }
    printf("report fetched with the page's cookie, page start tracked\n");
    settle(h);
    /* The result is not needed: a failed drag has been counted, and the later steps do not depend
       on it. */
    drag(h);
    /* Its bar's back control, as a reader's user finds it. */
    if (act_on(h, "button", BACK, KELMORO_ACTION_TAP) == 0)
        wait_close(h, "its back control");
    /* The page is still open after asking to close, since it goes only with close_page; its last
       frame can therefore still be saved. */
    save_picture(h);
    close_page(h);
    return 0;
}

static int still_page(host* h)
{
    /* The host's counters run on, so the values at the start are subtracted at the end. */
    int turns = h->turns, frames = h->frames;
    clock_t cpu = clock();
    run_for(h, STILL_MS);
    turns = h->turns - turns;
    frames = h->frames - frames;
    /* clock() measures the whole process, this host included. The figure is printed and not
       judged. */
    printf("%s still for %d ms: %d turns, %d frames, %ld ms of CPU\n", h->page_name, STILL_MS,
           turns, frames, (long)((clock() - cpu) * 1000 / CLOCKS_PER_SEC));
    if (turns > STILL_MAX_TURNS)
        return failed("%s stands still yet the module asked for %d turns in %d ms", h->page_name,
                      turns, STILL_MS);
    return 0;
}

static int visit_prestige(host* h)
{
    int taken = -1;
    kelmoro_status s;
    if (open_page(h, "prestige") != 0)
        return 1;
    if (!run_until(h, reputations_ready, STEP_MS)) {
        close_page(h);
        return failed("the reputations were not fetched with the page's cookie and their start "
                      "tracked");
    }
    printf("reputations fetched with the page's cookie, page start tracked\n");
    /* Counting turns makes sense only for a page at rest; one that still moves asks for many. */
    if (settle(h))
        still_page(h);
    drag(h);
    save_picture(h);
    /* The system's back button: the page goes back, so it asks to close. */
    if ((s = kelmoro_system_back(&taken)) != KELMORO_OK) {
        failed("system back on prestige: %s", kelmoro_status_text(s));
    } else {
        printf("system back on prestige taken %d\n", taken);
        /* This page has to take the button; if it does not, no close will follow and waiting for
           one would be pointless. */
        if (taken != 1)
            failed("prestige did not take the system back button");
        else
            wait_close(h, "the system back button");
    }
    close_page(h);
    return 0;
}

static int visit_album(host* h)
{
    /* Room for more than the two expected, so that a surplus entry shows up in the count. */
    char* result[4];
    node_list nodes = {0};
    int i, n;
    if (open_page(h, "album") != 0)
        return 1;
    if (!run_until(h, scanned, STEP_MS)) {
        close_page(h);
        return failed("the album did not ask for the photos");
    }
    settle(h);
    drag(h);
    for (i = 0; i < 2; ++i) {
        const node* cell;
        /* Cells are found by file name. PICKS of 4 then 1 taps photo_5.jpg and then photo_2.jpg. */
        if (act_on(h, "cell", h->photos.names[PICKS[i]], KELMORO_ACTION_TAP) != 0) {
            close_page(h);
            return 1;
        }
        settle(h);
        /* Read anew because the earlier reading predates the tap. A cell that is not selected is
           just printed; the result checked below decides. */
        if (read_semantics(h, &nodes) == 0
            && (cell = find_node(&nodes, "cell", h->photos.names[PICKS[i]])) != NULL)
            printf("%s %s\n", cell->label,
                   cell->states & KELMORO_STATE_SELECTED ? "selected" : "not shown as selected");
        nodes_free(&nodes);
    }
    if (act_on(h, "button", NEXT, KELMORO_ACTION_TAP) != 0 || wait_close(h, NEXT) != 0) {
        close_page(h);
        return 1;
    }
    n = cbor_read_texts(h->close_result, h->close_result_size, result, 4);
    /* The count is tested first, so the two strings are compared only when both exist. */
    if (n != 2 || strcmp(result[0], h->photos.paths[PICKS[0]]) != 0
        || strcmp(result[1], h->photos.paths[PICKS[1]]) != 0)
        failed("the album's result is not %s then %s", h->photos.paths[PICKS[0]],
               h->photos.paths[PICKS[1]]);
    else
        printf("album result in pick order: %s, %s\n", result[0], result[1]);
    /* Frees the strings cbor_read_texts handed out; a negative count frees nothing. */
    for (i = 0; i < n && i < 4; ++i)
        free(result[i]);
    save_picture(h);
    close_page(h);
    return 0;
}

static int visit_form(host* h)
{
    node_list nodes = {0};
    const node* input;
    kelmoro_status s;
    if (open_page(h, "comment_suggest") != 0)
        return 1;
    settle(h);
    drag(h);
    h->input_shows = 0;
    if (act_on(h, "text_input", OPINION_HINT, KELMORO_ACTION_FOCUS) != 0) {
        close_page(h);
        return 1;
    }
    if (!run_until(h, keyboard_shown, STEP_MS)) {
        close_page(h);
        return failed("the opinion box took no keyboard");
    }
    /* Composing shows the text in the box without typing it; the commit types it. */
    s = kelmoro_page_text(h->page_id, NULL, COMPOSING);
    /* Gives the page time to show the composition before the commit replaces it. */
    run_for(h, 50);
    if (s == KELMORO_OK)
        s = kelmoro_page_text(h->page_id, OPINION, "");
    if (s != KELMORO_OK) {
        close_page(h);
        return failed("typing into %s: %s", h->page_name, kelmoro_status_text(s));
    }
    printf("typed %s\n", OPINION);
    run_for(h, 300); /* a focused input blinks: it never stands still */
    if (read_semantics(h, &nodes) == 0) {
        /* Found by its hint once more, so this relies on the label staying the same after text is
           entered. */
        input = find_node(&nodes, "text_input", OPINION_HINT);
        /* The missing box is tested first, before its value is read. */
        if (!input || !strstr(input->value, OPINION))
            failed("the opinion box does not hold what was typed (%s)",
                   input ? input->value : "no box");
        else if (strstr(input->value, COMPOSING))
            failed("the composition stayed in the opinion box (%s)", input->value);
        else
            printf("the opinion box holds %s\n", input->value);
    }
    nodes_free(&nodes);
    /* The counts start anew here, so that only feedback sent from now on satisfies opinion_posted. */
    api_stats_get(&base);
    if (act_on(h, "button", SUBMIT, KELMORO_ACTION_TAP) != 0) {
        close_page(h);
        return 1;
    }
    /* A miss does not end the visit: whether the page asks to close is checked on its own. */
    if (!run_until(h, opinion_posted, STEP_MS))
        failed("no feedback carrying the opinion and the page's cookie reached the API");
    else
        printf("the feedback carries the opinion and the page's cookie\n");
    wait_close(h, "sending");
    save_picture(h);
    close_page(h);
    return 0;
}

static int visit_messages(host* h)
{
    int taken = -1;
    if (open_page(h, "message_home") != 0)
        return 1;
    settle(h);
    drag(h);
    save_picture(h);
    if (kelmoro_system_back(&taken) == KELMORO_OK) {
        printf("system back on message_home taken %d\n", taken);
        /* Unlike prestige, this page may leave the button alone; only if it takes it must a close
           request follow. */
        if (taken)
            wait_close(h, "the system back button");
    }
    close_page(h);
    return 0;
}

/* Returns 0 when no step failed and 1 otherwise. `directory` is kept by pointer, so it must last
   for the whole run. */
int script_run(host* h, const char* directory)
{
    int (*const visits[])(host*) = {visit_report, visit_prestige, visit_album, visit_form,
                                    visit_messages};
    size_t i;
    run_deadline = SDL_GetTicks64() + SCRIPT_LIMIT_MS;
    outdir = directory;
    for (i = 0; i < sizeof visits / sizeof visits[0]; ++i) {
        /* The visits' results are ignored: what went wrong is already in `failures`, and the next
           page is tried regardless. */
        visits[i](h);
        if (h->quit) {
            failed("stopped by a quit request");
            break;
        }
        /* Past the deadline every wait would end at once, so the remaining pages would merely add
           failures. */
        if (SDL_GetTicks64() >= run_deadline) {
            failed("the run passed its %d s", SCRIPT_LIMIT_MS / 1000);
            break;
        }
    }
    printf("frames of pages not shown %d, module turns %d\n", h->other_frames, h->turns);
    if (failures) {
        fprintf(stderr, "sdl_host: %d steps without their effect\n", failures);
        return 1;
    }
    printf("done\n");
    return 0;
}
