/*
 * The HTTP/1.1 API that the module's "debug" build configuration talks to,
 * on 127.0.0.1. It runs on a thread of its own so the host's loop can sleep
 * on SDL events alone: the module's network thread reaches it whatever the
 * loop is doing. It serves the report, the reputations, the pictures and
 * badges they link to, and takes the feedback form's POST.
 */
#define _POSIX_C_SOURCE 200809L

#include "sdl_host.h"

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

/* One server thread does all the socket work: it gathers bytes in a client slot until the request
   is whole, answers it, closes the connection and tells the host through a callback. The JSON
   replies are built once, before the thread exists, and only read after that, so they need no
   lock. The counts are shared with the host's loop and are touched only under the mutex. Call
   api_start first, then api_stats_get as often as needed, and api_stop last. */
enum {
    MAX_CLIENTS = 16,
    REQUEST_MAX = 32768,
    PORT_WAIT_MS = 60000 /* another program may hold the port for a while */
};

static const char SENT[] = "{\"error\":0,\"message\":\"success\",\"data\":null,\"extra\":null}";
static const char NOT_FOUND[] =
    "{\"error\":404,\"message\":\"not found\",\"data\":null,\"extra\":null}";

/* One connection slot. An fd of -1 marks it free. The bytes read so far are kept NUL-terminated,
   so the string functions can search them; size does not count the NUL. */
typedef struct {
    int fd;
    size_t size;
    char data[REQUEST_MAX];
} client;

static int listener = -1;
/* The server thread polls without a timeout, so a byte written to this pipe is what wakes it to
   stop. */
static int stop_pipe[2] = {-1, -1};
static client* clients;
static SDL_Thread* thread;
static SDL_mutex* lock;
static api_stats stats;
/* Runs on the server thread, not the host's loop, and may be NULL. */
static void (*notify)(void);
static char* report;
static char* reputations;
/* Holds at most 127 characters; a longer cookie is cut, and the cut text is what requests are
   searched for. */
static char cookie[128];

static long long now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static int open_listener(int port)
{
    /* Only a port in use is retried, every 250 ms for about a minute, with a fresh socket each
       time. The caller of api_start is blocked meanwhile. */
    long long give_up = now_ms() + PORT_WAIT_MS;
    for (;;) {
        int one = 1;
        struct sockaddr_in a;
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return -1;
        /* This server closes its connections first, so an earlier run can leave some in TIME_WAIT;
           without this option they could keep the port from being bound. */
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd, (struct sockaddr*)&a, sizeof a) == 0 && listen(fd, 16) == 0) {
            /* take_connections accepts until accept fails; on a blocking listener that last call
               would hang the server thread. */
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            return fd;
        }
        close(fd);
        if (errno != EADDRINUSE || now_ms() > give_up)
            return -1;
        SDL_Delay(250);
    }
}

/* The sample documents, linking to this server's own pictures. */
static int make_documents(int port)
{
    /* Columns: id, name, guide, then the texts of the two drafts. */
    static const char* const cards[4][5] = {
        {"101", "护肤", "换季护肤指南：三步找回好气色", "温和清洁是第一步", "补水精华怎么选"},
        {"102", "彩妆", "新手也能学会的日常通勤妆", "五分钟快速底妆", "眉形决定气质"},
        {"103", "香氛", "今年最受欢迎的十款香水", "清新柑橘调", "温柔木质调"},
        {"104", "美发", "打造蓬松发型的小技巧", "吹风机的正确用法", "发尾护理不能少"},
    };
    /* Columns: the category, then the names of its three tags. */
    static const char* const categories[3][4] = {
        {"护肤", "保湿达人", "控油能手", "防晒专家"},
        {"彩妆", "底妆专家", "眼妆能手", "唇妆达人"},
        {"美发", "护发达人", "造型师", "头皮护理师"},
    };
    size_t capacity = 16384, used;
    /* Both counters run on across the outer loops, so each link gets its own number: pictures 1 to
       8, badges 1 to 9. The second card's first draft links to picture 3. */
    int i, j, picture = 1, badge = 1;
    report = malloc(capacity);
    reputations = malloc(capacity);
    if (!report || !reputations)
        return -1;
    used = (size_t)snprintf(report, capacity,
                            "{\"error\":0,\"message\":\"success\",\"data\":{\"survey_record_id\":"
                            "\"279\",\"report\":{\"share\":{\"total_cost\":5678,\"beat\":73,"
                            "\"rank\":1234},\"cards\":[");
    for (i = 0; i < 4; ++i) {
        used += (size_t)snprintf(report + used, capacity - used,
                                 "%s{\"id\":%s,\"name\":\"%s\",\"guide\":\"%s\",\"protocol\":"
                                 "\"kelmoro://pictorial?id=%s\",\"drafts\":[",
                                 i ? "," : "", cards[i][0], cards[i][1], cards[i][2], cards[i][0]);
        for (j = 0; j < 2; ++j)
            used += (size_t)snprintf(report + used, capacity - used,
                                     "%s{\"id\":null,\"content\":\"%s\",\"image\":\"http://"
                                     "127.0.0.1:%d/pictures/%d.jpg\"}",
                                     j ? "," : "", cards[i][3 + j], port, picture++);
        used += (size_t)snprintf(report + used, capacity - used, "]}");
    }
    snprintf(report + used, capacity - used, "]}},\"extra\":null}");

    used = (size_t)snprintf(reputations, capacity,
                            "{\"error\":0,\"message\":\"success\",\"data\":{\"introduce\":[{"
                            "\"question\":\"什么是专家声望？\",\"answer\":\"在社区分享优质内容、"
                            "获得大家的认可，就能在对应分类中点亮专家徽章。\"}],"
                            "\"reputations\":[");
    for (i = 0; i < 3; ++i) {
        used += (size_t)snprintf(reputations + used, capacity - used,
                                 "%s{\"category\":\"%s\",\"expert_tags\":[", i ? "," : "",
                                 categories[i][0]);
        /* The badge number appears several times in one argument list, so it is advanced in the
           loop header, not there. The level cycles through 3, 2, 1, 0: badge 1 gives 7 % 4 = 3,
           badge 4 gives 28 % 4 = 0. */
        for (j = 0; j < 3; ++j, ++badge)
            used += (size_t)snprintf(
                reputations + used, capacity - used,
                "%s{\"tag_id\":%d,\"tag_name\":\"%s\",\"gray_badge\":\"http://127.0.0.1:%d/"
                "badges/%d_gray.png\",\"light_badge\":\"http://127.0.0.1:%d/badges/%d_light.png\","
                "\"level\":%d}",
                j ? "," : "", badge, categories[i][1 + j], port, badge, port, badge,
                (badge * 7) % 4);
        used += (size_t)snprintf(reputations + used, capacity - used, "]}");
    }
    snprintf(reputations + used, capacity - used, "]},\"extra\":null}");
    return 0;
}

/* MSG_NOSIGNAL: a client that left must not end the process with SIGPIPE. */
static void send_all(int fd, const void* data, size_t size)
{
    const char* at = data;
    while (size > 0) {
        /* send may take only part of the data, so the loop goes on from where it stopped. Any
           error but an interruption abandons the rest; answer closes the connection either way. */
        ssize_t n = send(fd, at, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        at += n;
        size -= (size_t)n;
    }
}

/* The body of a whole request, or NULL while some of it is still to come. */
static const char* request_body(const client* c)
{
    const char* end = strstr(c->data, "\r\n\r\n");
    const char* length;
    size_t have, want = 0;
    if (!end)
        return NULL;
    end += 4;
    /* With 120 bytes of headers and a Content-Length of 30, a size of 140 gives 20 body bytes and
       the request waits; at 150 it is whole. */
    have = c->size - (size_t)(end - c->data);
    for (length = c->data; length < end; ++length) {
        /* Matching the line break too finds the name only at the start of a header line. Without
           this header the wanted length stays 0, so a plain GET is whole at its blank line. */
        if (strncasecmp(length, "\r\ncontent-length:", 17) == 0) {
            want = (size_t)strtoul(length + 17, NULL, 10);
            break;
        }
    }
    return have >= want ? end : NULL;
}

/* Whether the request's Cookie header holds the host's cookie. The value
 * itself is never printed: it is the user's credential. */
static int has_cookie(const client* c, const char* body)
{
    const char* line;
    /* Starting at the first line break skips the request line, and the bound keeps text in the
       body from passing for a header. */
    for (line = strstr(c->data, "\r\n"); line && line < body; line = strstr(line + 2, "\r\n")) {
        const char* end = strstr(line + 2, "\r\n");
        const char* found;
        if (strncasecmp(line + 2, "cookie:", 7) != 0 || !end)
            continue;
        found = strstr(line + 9, cookie);
        /* strstr searches on through the rest of the request, so a match counts only if it lies
           before this header line ends. */
        if (found && found < end)
            return 1;
    }
    return 0;
}

/* A generated picture for /pictures/N.jpg or /badges/N_light.png, N_gray.png. */
static int picture(const char* target, blob* out, const char** type)
{
    int n = 0;
    char kind[8] = "", tail[2] = "";
    /* sscanf counts conversions, not literal text, so the last letter is read as a conversion to
       prove that the text before it matched. "/pictures/3.jpg" yields 3 and "g", hence 2;
       "/pictures/3.txt" yields only 1. */
    if (sscanf(target, "/pictures/%3d.jp%1[g]", &n, tail) == 2 && n > 0) {
        *type = "image/jpeg";
        return sample_jpeg(n, 480, 320, out);
    }
    if (sscanf(target, "/badges/%4d_%5[a-z].pn%1[g]", &n, kind, tail) == 3 && n > 0
        && (strcmp(kind, "light") == 0 || strcmp(kind, "gray") == 0)) {
        *type = "image/png";
        return sample_badge_png(n, strcmp(kind, "light") == 0, 96, out);
    }
    return -1;
}

/* Answers one whole request and closes the connection. */
static void answer(client* c, const char* body_in)
{
    char method[8] = "", target[256] = "", head[256];
    const char* body = NOT_FOUND;
    const char* type = "application/json";
    size_t body_size;
    /* The first test matters because strstr finds an empty string anywhere, which would count any
       Cookie header as a match. The result is 0 or 1, so it can be added straight to the counts. */
    int status = 404, api = 1, with_cookie = cookie[0] && has_cookie(c, body_in);
    blob art = {NULL, 0};
    char* query;
    sscanf(c->data, "%7s %255s", method, target);
    /* The query is cut off so that the comparisons below see the bare path. */
    if ((query = strchr(target, '?')) != NULL)
        *query = '\0';
    /* Pictures are made outside the lock: the loop reads the counts meanwhile. */
    if (strcmp(method, "GET") == 0 && picture(target, &art, &type) == 0)
        api = 0;
    SDL_LockMutex(lock);
    if (strcmp(method, "GET") == 0 && strcmp(target, "/api/v1/survey_question/report") == 0) {
        body = report;
        status = 200;
        ++stats.reports;
        stats.reports_with_cookie += with_cookie;
    } else if (strcmp(method, "GET") == 0 && strcmp(target, "/api/v1/reputations") == 0) {
        body = reputations;
        status = 200;
        ++stats.reputations;
        stats.reputations_with_cookie += with_cookie;
    } else if (strcmp(method, "POST") == 0 && strcmp(target, "/api/v1/suggestion") == 0) {
        body = SENT;
        status = 200;
        ++stats.suggestions;
        stats.suggestions_with_cookie += with_cookie;
        /* Copied because body_in points into the client's buffer, which the next connection in
           that slot overwrites. */
        snprintf(stats.last_suggestion, sizeof stats.last_suggestion, "%s", body_in);
    } else if (!api) {
        status = 200;
        ++stats.pictures;
    }
    SDL_UnlockMutex(lock);
    /* Image data can contain zero bytes, so its size comes from the blob; strlen serves only the
       JSON texts. */
    body_size = art.bytes ? art.size : strlen(body);
    snprintf(head, sizeof head,
             "HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %zu\r\nCache-Control: "
             "no-store\r\nConnection: close\r\n\r\n",
             status, status == 200 ? "OK" : "Not Found", type, body_size);
    send_all(c->fd, head, strlen(head));
    send_all(c->fd, art.bytes ? (const void*)art.bytes : body, body_size);
    blob_free(&art);
    if (api) {
        if (strcmp(method, "POST") == 0)
            printf("suggestion body %s\n", body_in);
        printf("served %s %s %d%s\n", method, target, status,
               with_cookie ? " with the page's cookie" : "");
    }
    close(c->fd);
    c->fd = -1;
    /* Called after the lock is released, so the callback can call api_stats_get without deadlock
       and finds this request already counted. */
    if (notify)
        notify();
}

static void take_connections(void)
{
    int fd, i;
    while ((fd = accept(listener, NULL, NULL)) >= 0) {
        for (i = 0; i < MAX_CLIENTS && clients[i].fd >= 0; ++i) {}
        /* With all 16 slots taken, the new connection is closed unanswered. */
        if (i == MAX_CLIENTS) {
            close(fd);
            continue;
        }
        clients[i].fd = fd;
        clients[i].size = 0;
        clients[i].data[0] = '\0';
    }
}

/* The thread's loop. In the poll array, entry 0 is the stop pipe, entry 1 the listener and entry i
   + 2 client slot i. It returns 0 when told to stop and 1 when poll fails. */
static int serve(void* unused)
{
    struct pollfd fds[MAX_CLIENTS + 2];
    (void)unused;
    for (;;) {
        int i, n = 0;
        fds[n].fd = stop_pipe[0];
        fds[n++].events = POLLIN;
        fds[n].fd = listener;
        fds[n++].events = POLLIN;
        for (i = 0; i < MAX_CLIENTS; ++i) {
            fds[n].fd = clients[i].fd; /* poll skips negative descriptors */
            fds[n].revents = 0;
            fds[n++].events = POLLIN;
        }
        if (poll(fds, (nfds_t)n, -1) < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        if (fds[0].revents)
            return 0;
        /* A slot filled here was polled as -1, so its revents are 0 and it is first read in the
           next round, once poll reports data. Reading it now could block the thread. */
        if (fds[1].revents & POLLIN)
            take_connections();
        for (i = 0; i < MAX_CLIENTS; ++i) {
            client* c = &clients[i];
            const char* body;
            ssize_t got;
            /* Hang-ups and errors go on to read as well, whose result of 0 or less then frees the
               slot. */
            if (c->fd < 0 || !(fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            /* One byte is held back for the NUL. There is always room for more, because a full
               buffer is either answered or dropped below. */
            got = read(c->fd, c->data + c->size, sizeof c->data - 1 - c->size);
            if (got <= 0) {
                close(c->fd);
                c->fd = -1;
                continue;
            }
            c->size += (size_t)got;
            c->data[c->size] = '\0';
            if ((body = request_body(c)) != NULL)
                answer(c, body);
            else if (c->size == sizeof c->data - 1) {
                /* 32767 bytes without a whole request: it can never complete in this buffer, so
                   the connection is dropped without a reply. */
                close(c->fd);
                c->fd = -1;
            }
        }
    }
}

int api_start(int port, const char* page_cookie, void (*served)(void))
{
    int i;
    notify = served;
    snprintf(cookie, sizeof cookie, "%s", page_cookie);
    clients = calloc(MAX_CLIENTS, sizeof *clients);
    lock = SDL_CreateMutex();
    if (!clients || !lock || make_documents(port) != 0 || pipe(stop_pipe) != 0)
        return -1;
    /* calloc leaves each fd at 0, a valid descriptor number, so the slots must be marked free
       before the thread looks at them. */
    for (i = 0; i < MAX_CLIENTS; ++i)
        clients[i].fd = -1;
    if ((listener = open_listener(port)) < 0)
        return -1;
    /* Started last, since the thread uses the slots, documents, pipe, lock and listener without
       checking them. */
    thread = SDL_CreateThread(serve, "api server", NULL);
    return thread ? 0 : -1;
}

void api_stats_get(api_stats* out)
{
    /* The copy is made under the lock so that the counts and the last suggestion belong together.
       The lock exists only between api_start and api_stop. */
    SDL_LockMutex(lock);
    *out = stats;
    SDL_UnlockMutex(lock);
}

void api_stop(void)
{
    int i;
    if (thread) {
        if (write(stop_pipe[1], "x", 1) != 1)
            fprintf(stderr, "sdl_host: cannot stop the API server\n");
        /* The thread must be gone before anything below is closed or freed. It finishes the
           requests in hand first, so the served callback can still run until this returns. */
        SDL_WaitThread(thread, NULL);
        thread = NULL;
    }
    for (i = 0; clients && i < MAX_CLIENTS; ++i) {
        if (clients[i].fd >= 0)
            close(clients[i].fd);
    }
    if (listener >= 0)
        close(listener);
    for (i = 0; i < 2; ++i) {
        if (stop_pipe[i] >= 0)
            close(stop_pipe[i]);
    }
    /* Resetting the globals makes a second call to api_stop find nothing left to close or free. */
    listener = stop_pipe[0] = stop_pipe[1] = -1;
    free(clients);
    free(report);
    free(reputations);
    clients = NULL;
    report = reputations = NULL;
    if (lock)
        SDL_DestroyMutex(lock);
    lock = NULL;
}
