/*
 * A native host in plain C around the Kelmoro module, using nothing but
 * <kelmoro/kelmoro.h> and the installed library.
 *
 * It drives the event loop itself: every turn polls its own small HTTP server
 * on 127.0.0.1 (the API that the module's "debug" build configuration talks
 * to), then lets the module run. It starts the module offscreen, opens
 * "activity_report", answers the tracking calls, taps the page's back control
 * as a finger would and closes the page when the module asks. Then it opens
 * the feedback form, taps the opinion box, brings its keyboard up, types an
 * opinion (composing first, then committing, as a phone keyboard does), puts
 * the keyboard away, taps "提交", checks the POST its server receives, closes
 * the page when the module asks, and exits.
 *
 *   c_host PORT      PORT: the port of the module's debug API address
 *
 * Exit status 0 when the report was served, the tracking calls arrived, the
 * opinion arrived as typed and both pages asked to be closed; 1 otherwise,
 * with the reason on stderr.
 */
#define _POSIX_C_SOURCE 200809L

#include <kelmoro/kelmoro.h>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum {
    MAX_CLIENTS = 8,
    REQUEST_MAX = 16384,
    RUN_LIMIT_MS = 60000, /* the whole run, so a broken module cannot hang a test */
    PORT_WAIT_MS = 60000, /* another program may hold the port for a while */
    SETTLE_MS = 300       /* lets the loaded report lay out before the tap */
};

/* The back control: the 56 x 56 square at the top-left of the report's bar. */
static const double BACK_X = 28, BACK_Y = 28;
/* The feedback form below its 56 high bar: the opinion box (y 72 to 287) and
 * the "提交" button (from y 379, 45 high). */
static const double OPINION_X = 187, OPINION_Y = 150;
static const double SUBMIT_X = 187, SUBMIT_Y = 400;
static const double KEYBOARD_HEIGHT = 260;

static const char OPINION[] = "希望有深色模式";
static const char SENT[] = "{\"error\":0,\"message\":\"success\",\"data\":null,\"extra\":null}";

static const char REPORT[] =
    "{\"error\":0,\"message\":\"success\",\"data\":{\"survey_record_id\":\"279\",\"report\":"
    "{\"share\":{\"total_cost\":5678,\"beat\":64,\"rank\":321},\"cards\":[]}},\"extra\":null}";
static const char NOT_FOUND[] =
    "{\"error\":404,\"message\":\"not found\",\"data\":null,\"extra\":null}";

static long long now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static void sleep_ms(long ms)
{
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, NULL);
}

/* ---- CBOR: the little this host sends (texts and a map of texts) ---- */

typedef struct {
    uint8_t bytes[512];
    size_t size;
    int overflow;
} cbor_buf;

static void cbor_head(cbor_buf* b, unsigned major, size_t n)
{
    if (b->size + 2 > sizeof b->bytes || n > 255) {
        b->overflow = 1;
        return;
    }
    if (n < 24) {
        b->bytes[b->size++] = (uint8_t)(major << 5 | n);
    } else {
        b->bytes[b->size++] = (uint8_t)(major << 5 | 24);
        b->bytes[b->size++] = (uint8_t)n;
    }
}

static void cbor_text(cbor_buf* b, const char* s)
{
    size_t n = strlen(s);
    cbor_head(b, 3, n);
    if (b->overflow || b->size + n > sizeof b->bytes) {
        b->overflow = 1;
        return;
    }
    memcpy(b->bytes + b->size, s, n);
    b->size += n;
}

/* ---- the API server ---- */

typedef struct {
    int fd;
    size_t size;
    char data[REQUEST_MAX];
} client;

static int listener = -1;
static client clients[MAX_CLIENTS];
static int reports_served;
static long long last_served_at;
static int opinions_received; /* POSTs whose body carries the opinion as typed */
static int suggestions_posted;

static int open_listener(int port)
{
    long long give_up = now_ms() + PORT_WAIT_MS;
    for (;;) {
        int one = 1;
        struct sockaddr_in a;
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return -1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd, (struct sockaddr*)&a, sizeof a) == 0 && listen(fd, 16) == 0) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            return fd;
        }
        close(fd);
        if (errno != EADDRINUSE || now_ms() > give_up)
            return -1;
        sleep_ms(250);
    }
}

static void write_all(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n <= 0)
            return;
        data += n;
        size -= (size_t)n;
    }
}

/* The body of a whole request, or NULL while some of it is still to come. */
static const char* request_body(client* c)
{
    const char* end = strstr(c->data, "\r\n\r\n");
    const char* length;
    size_t have, want = 0;
    if (!end)
        return NULL;
    end += 4;
    have = c->size - (size_t)(end - c->data);
    for (length = c->data; length < end; ++length) {
        if (strncasecmp(length, "\r\ncontent-length:", 17) == 0) {
            want = (size_t)strtoul(length + 17, NULL, 10);
            break;
        }
    }
    return have >= want ? end : NULL;
}

/* Answers one whole request and closes the connection. */
static void answer(client* c, const char* received)
{
    char method[8] = "", target[256] = "", head[256];
    const char* body = NOT_FOUND;
    int status = 404;
    char* query;
    sscanf(c->data, "%7s %255s", method, target);
    if ((query = strchr(target, '?')) != NULL)
        *query = '\0';
    if (strcmp(method, "GET") == 0 && strcmp(target, "/api/v1/survey_question/report") == 0) {
        body = REPORT;
        status = 200;
        ++reports_served;
        last_served_at = now_ms();
    } else if (strcmp(method, "POST") == 0 && strcmp(target, "/api/v1/suggestion") == 0) {
        body = SENT;
        status = 200;
        ++suggestions_posted;
        printf("suggestion body %s\n", received);
        if (strstr(received, OPINION) && strstr(received, "\"content\""))
            ++opinions_received;
    }
    snprintf(head, sizeof head,
             "HTTP/1.1 %d %s\r\nContent-Type: application/json\r\nContent-Length: "
             "%zu\r\nConnection: close\r\n\r\n",
             status, status == 200 ? "OK" : "Not Found", strlen(body));
    write_all(c->fd, head, strlen(head));
    write_all(c->fd, body, strlen(body));
    printf("served %s %s %d\n", method, target, status);
    close(c->fd);
    c->fd = -1;
}

static void serve(void)
{
    struct pollfd fds[MAX_CLIENTS + 1];
    int i, n = 0;
    fds[n].fd = listener;
    fds[n++].events = POLLIN;
    for (i = 0; i < MAX_CLIENTS; ++i) {
        fds[n].fd = clients[i].fd;
        fds[n++].events = POLLIN;
    }
    if (poll(fds, (nfds_t)n, 5) <= 0)
        return;
    if (fds[0].revents & POLLIN) {
        int fd;
        while ((fd = accept(listener, NULL, NULL)) >= 0) {
            for (i = 0; i < MAX_CLIENTS && clients[i].fd >= 0; ++i) {}
            if (i == MAX_CLIENTS) {
                close(fd);
                continue;
            }
            clients[i].fd = fd;
            clients[i].size = 0;
        }
    }
    for (i = 0; i < MAX_CLIENTS; ++i) {
        client* c = &clients[i];
        ssize_t got;
        if (c->fd < 0 || !(fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        got = read(c->fd, c->data + c->size, sizeof c->data - 1 - c->size);
        if (got <= 0) {
            close(c->fd);
            c->fd = -1;
            continue;
        }
        c->size += (size_t)got;
        c->data[c->size] = '\0';
        if (request_body(c))
            answer(c, request_body(c));
        else if (c->size == sizeof c->data - 1) {
            close(c->fd);
            c->fd = -1;
        }
    }
}

/* ---- the module's side ---- */

typedef struct {
    char page_id[128];
    int page_starts; /* of our page: its arguments name our "fromPage" */
    int page_ends;
    int clicks;
    int searches;
    int close_requested;
    char form_id[128];
    int form_close_requested;
} host_state;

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
    host_state* h = (host_state*)user;
    printf("call %s %s\n", call->channel, call->method);
    if (strcmp(call->channel, "flutter_bury_channel") != 0) {
        kelmoro_reply_not_implemented(reply);
        return;
    }
    if (strcmp(call->method, "PAGE_START") == 0
        && mentions(call->arguments, call->arguments_size, "c_host"))
        ++h->page_starts;
    else if (strcmp(call->method, "PAGE_END") == 0
             && mentions(call->arguments, call->arguments_size, "c_host"))
        ++h->page_ends;
    else if (strcmp(call->method, "CLICK_EVENT") == 0)
        ++h->clicks;
    else if (strcmp(call->method, "FLUTTER_TO_SEARCH") == 0)
        ++h->searches;
    /* Tracking and jumps are answered true; this host has no screens to open. */
    kelmoro_reply_success(reply, cbor_true, sizeof cbor_true);
}

static void on_close(void* user, const char* page_name, const char* unique_id,
                     const uint8_t* params, size_t params_size)
{
    host_state* h = (host_state*)user;
    (void)params;
    (void)params_size;
    printf("close request %s %s\n", page_name, unique_id);
    if (strcmp(unique_id, h->page_id) == 0) {
        h->close_requested = 1;
        /* Safe from inside the callback: the page goes on a later turn of the loop. */
        kelmoro_close_page(unique_id);
    } else if (strcmp(unique_id, h->form_id) == 0) {
        h->form_close_requested = 1;
        kelmoro_close_page(unique_id);
    }
}

static int fail(const char* what, kelmoro_status status)
{
    fprintf(stderr, "c_host: %s: %s\n", what, kelmoro_status_text(status));
    return 1;
}

/* The window as this host shows it: a phone without insets, the keyboard up or not. */
static kelmoro_status set_window(double keyboard_height)
{
    kelmoro_window_facts facts;
    memset(&facts, 0, sizeof facts);
    facts.struct_size = sizeof facts;
    facts.width = 375;
    facts.height = 667;
    facts.device_pixel_ratio = 2.0;
    facts.keyboard_height = keyboard_height;
    facts.text_scale = 1.0;
    return kelmoro_set_window_facts(&facts);
}

static kelmoro_status tap(const char* page_id, double x, double y)
{
    kelmoro_status s = kelmoro_page_touch(page_id, KELMORO_TOUCH_DOWN, x, y);
    return s != KELMORO_OK ? s : kelmoro_page_touch(page_id, KELMORO_TOUCH_UP, x, y);
}

/* Lets the module and the server run for `ms`. */
static void run_for(long long ms)
{
    long long until = now_ms() + ms;
    while (now_ms() < until) {
        serve();
        kelmoro_process_events();
    }
}

/* The feedback form: an opinion typed through the host's own keyboard, then sent. */
static int send_feedback(host_state* h)
{
    cbor_buf params;
    kelmoro_status s;
    long long started;
    memset(&params, 0, sizeof params);
    cbor_head(&params, 5, 1);
    cbor_text(&params, "Cookie");
    cbor_text(&params, "c-host-cookie");
    if ((s = kelmoro_open_page("comment_suggest", params.bytes, params.size, h->form_id,
                               sizeof h->form_id))
        != KELMORO_OK)
        return fail("open_page comment_suggest", s);
    printf("opened %s\n", h->form_id);
    if ((s = kelmoro_show_page(h->form_id, 375, 667)) != KELMORO_OK)
        return fail("show_page", s);
    run_for(SETTLE_MS);
    if ((s = tap(h->form_id, OPINION_X, OPINION_Y)) != KELMORO_OK)
        return fail("tap the opinion box", s);
    if ((s = set_window(KEYBOARD_HEIGHT)) != KELMORO_OK)
        return fail("keyboard up", s);
    run_for(SETTLE_MS);
    /* Composing shows the text in the box without typing it; the commit types it. */
    if ((s = kelmoro_page_text(h->form_id, NULL, "xiwang")) != KELMORO_OK
        || (s = kelmoro_page_text(h->form_id, OPINION, "")) != KELMORO_OK)
        return fail("page_text", s);
    printf("typed %s\n", OPINION);
    if ((s = set_window(0)) != KELMORO_OK)
        return fail("keyboard down", s);
    run_for(SETTLE_MS);
    if ((s = tap(h->form_id, SUBMIT_X, SUBMIT_Y)) != KELMORO_OK)
        return fail("tap submit", s);
    printf("tap submit\n");
    started = now_ms();
    while (!h->form_close_requested && now_ms() - started < 10000) {
        serve();
        kelmoro_process_events();
    }
    return 0;
}

int main(int argc, char** argv)
{
    host_state h;
    cbor_buf params;
    kelmoro_status s;
    long long started, tapped_at = 0;
    int port, i, tapped = 0, taken = -1;

    if (argc != 2 || (port = atoi(argv[1])) <= 0 || port > 65535) {
        fprintf(stderr, "usage: c_host PORT\n");
        return 2;
    }
    for (i = 0; i < MAX_CLIENTS; ++i)
        clients[i].fd = -1;
    if ((listener = open_listener(port)) < 0) {
        fprintf(stderr, "c_host: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    setvbuf(stdout, NULL, _IOLBF, 0);
    memset(&h, 0, sizeof h);

    /* Offscreen: no display is needed, the pages still lay out and paint. */
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if ((s = kelmoro_init(&argc, argv)) != KELMORO_OK)
        return fail("init", s);
    kelmoro_set_android(0);
    if ((s = set_window(0)) != KELMORO_OK)
        return fail("set_window_facts", s);
    kelmoro_set_call_callback(on_call, &h);
    kelmoro_set_close_callback(on_close, &h);
    if ((s = kelmoro_start(NULL, NULL, 0)) != KELMORO_OK)
        return fail("start", s);

    memset(&params, 0, sizeof params);
    cbor_head(&params, 5, 5);
    cbor_text(&params, "fromPage");
    cbor_text(&params, "c_host");
    cbor_text(&params, "survey_record_id");
    cbor_text(&params, "279");
    cbor_text(&params, "template_id");
    cbor_text(&params, "1");
    cbor_text(&params, "buildConfig");
    cbor_text(&params, "debug");
    cbor_text(&params, "cookie");
    cbor_text(&params, "c-host-cookie");
    if (params.overflow)
        return fail("parameters", KELMORO_INVALID_ARGUMENT);
    if ((s = kelmoro_open_page("activity_report", params.bytes, params.size, h.page_id,
                               sizeof h.page_id))
        != KELMORO_OK)
        return fail("open_page", s);
    printf("opened %s\n", h.page_id);
    if ((s = kelmoro_show_page(h.page_id, 375, 667)) != KELMORO_OK)
        return fail("show_page", s);

    started = now_ms();
    while (now_ms() - started < RUN_LIMIT_MS) {
        serve();
        kelmoro_process_events();
        if (!tapped && h.page_starts > 0 && reports_served > 0
            && now_ms() - last_served_at > SETTLE_MS) {
            printf("tap back\n");
            if ((s = kelmoro_page_touch(h.page_id, KELMORO_TOUCH_DOWN, BACK_X, BACK_Y))
                    != KELMORO_OK
                || (s = kelmoro_page_touch(h.page_id, KELMORO_TOUCH_UP, BACK_X, BACK_Y))
                       != KELMORO_OK)
                return fail("touch", s);
            tapped = 1;
            tapped_at = now_ms();
        }
        /* The search request follows the close request; give it a moment. */
        if (h.close_requested && h.searches > 0)
            break;
        if (tapped && now_ms() - tapped_at > 10000)
            break;
    }

    if (h.close_requested && send_feedback(&h) != 0)
        return 1;
    /* Only the module's own route is left: the back button is the host's to act on. */
    if ((s = kelmoro_system_back(&taken)) != KELMORO_OK)
        return fail("system_back", s);
    printf("system back taken %d\n", taken);

    if ((s = kelmoro_shutdown()) != KELMORO_OK)
        return fail("shutdown", s);
    close(listener);
    printf("page starts %d, clicks %d, page ends %d, searches %d, close requested %d\n",
           h.page_starts, h.clicks, h.page_ends, h.searches, h.close_requested);
    printf("suggestions posted %d, with the opinion %d, form close requested %d\n",
           suggestions_posted, opinions_received, h.form_close_requested);
    if (!reports_served || !h.page_starts || !h.clicks || !h.page_ends || !h.close_requested) {
        fprintf(stderr, "c_host: the page did not run its course\n");
        return 1;
    }
    if (!opinions_received || !h.form_close_requested || taken) {
        fprintf(stderr, "c_host: the feedback did not run its course\n");
        return 1;
    }
    printf("done\n");
    return 0;
}
