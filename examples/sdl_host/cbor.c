/*
 * The CBOR this host needs: writing page parameters and the album's scan
 * answer, reading the close results, and a short rendering for the log.
 */
#include "sdl_host.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Encodes values into a growing cbor_out and decodes untrimmed byte ranges through a cursor. Every
   write ends in put, whose sticky failed flag lets callers chain writes and test once at the end;
   cbor_out must start zeroed. Both readers go through read_head, which moves the cursor past a
   head and leaves a text's bytes for the caller to step over. Releasing the buffer also zeroes the
   struct, so it can be filled again. */
void cbor_free(cbor_out* out)
{
    free(out->bytes);
    memset(out, 0, sizeof *out);
}

static void put(cbor_out* out, const void* data, size_t n)
{
    /* After one failed allocation later writes do nothing, so the buffer never holds a value with
       a piece missing from its middle. */
    if (out->failed)
        return;
    if (out->size + n > out->capacity) {
        size_t capacity = out->capacity ? out->capacity : 256;
        uint8_t* grown;
        /* Doubles until the data fits: with 250 bytes held and 600 more, 256 becomes 512, then
           1024. */
        while (capacity < out->size + n)
            capacity *= 2;
        /* Kept apart from out->bytes because a failed realloc leaves the old block allocated;
           cbor_free still has to release it. */
        grown = realloc(out->bytes, capacity);
        if (!grown) {
            out->failed = 1;
            return;
        }
        out->bytes = grown;
        out->capacity = capacity;
    }
    memcpy(out->bytes + out->size, data, n);
    out->size += n;
}

/* The shortest head for `n`, as the module writes it too. */
void cbor_head(cbor_out* out, unsigned major, uint64_t n)
{
    uint8_t head[9];
    size_t length, i;
    if (n < 24) {
        head[0] = (uint8_t)(major << 5 | n);
        put(out, head, 1);
        return;
    }
    if (n <= 0xFF) {
        head[0] = (uint8_t)(major << 5 | 24);
        length = 1;
    } else if (n <= 0xFFFF) {
        head[0] = (uint8_t)(major << 5 | 25);
        length = 2;
    } else if (n <= 0xFFFFFFFFu) {
        head[0] = (uint8_t)(major << 5 | 26);
        length = 4;
    } else {
        head[0] = (uint8_t)(major << 5 | 27);
        length = 8;
    }
    /* Big-endian, highest byte first: major 3 with n = 300 gives 0x79, 0x01, 0x2C. */
    for (i = 0; i < length; ++i)
        head[1 + i] = (uint8_t)(n >> (8 * (length - 1 - i)));
    put(out, head, 1 + length);
}

void cbor_text(cbor_out* out, const char* text)
{
    size_t n = strlen(text);
    cbor_head(out, 3, n);
    put(out, text, n);
}

void cbor_int(cbor_out* out, int64_t value)
{
    /* CBOR stores a negative value as -1 - value, so -500 is written as 499. Adding 1 before
       negating keeps INT64_MIN from overflowing. */
    if (value >= 0)
        cbor_head(out, 0, (uint64_t)value);
    else
        cbor_head(out, 1, (uint64_t)(-(value + 1)));
}

void cbor_bool(cbor_out* out, int value)
{
    uint8_t b = value ? 0xF5 : 0xF4;
    put(out, &b, 1);
}

/* ---- reading ---- */

typedef struct {
    const uint8_t* at;
    const uint8_t* end;
} reader;

enum { INDEFINITE = -1, BREAK = -2 };

/* One head: its major type and argument; the argument is INDEFINITE for an
 * indefinite length and BREAK for the stop code. 0 on bytes that end early
 * or heads this reader does not know. */
static int read_head(reader* r, unsigned* major, int64_t* arg)
{
    unsigned info, length, i;
    uint64_t n = 0;
    if (r->at >= r->end)
        return 0;
    *major = *r->at >> 5;
    info = *r->at & 31;
    ++r->at;
    if (info < 24) {
        *arg = info;
        return 1;
    }
    if (info == 31) {
        *arg = *major == 7 ? BREAK : INDEFINITE;
        return 1;
    }
    if (info > 27)
        return 0;
    /* Info 24 to 27 means 1, 2, 4 or 8 argument bytes. */
    length = 1u << (info - 24);
    if ((size_t)(r->end - r->at) < length)
        return 0;
    if (*major == 7) {
        /* A float (or a simple value in the next byte): the kind is what counts here. */
        r->at += length;
        *arg = info;
        return 1;
    }
    for (i = 0; i < length; ++i)
        n = n << 8 | *r->at++;
    /* Larger arguments are refused, so a negative arg can only be one of the two markers. */
    if (n > (uint64_t)INT64_MAX)
        return 0;
    *arg = (int64_t)n;
    return 1;
}

/* Frees the first `n` texts (at most `max`) and says the value is unreadable. */
static int drop_texts(char** texts, int64_t n, int max)
{
    int64_t i;
    for (i = 0; i < n && i < max; ++i)
        free(texts[i]);
    return -1;
}

/* Reads exactly one array of texts, of definite or indefinite length. Returns the number of texts
   in the array, which may exceed max; only the first max are stored, and the caller frees those.
   On -1 nothing is left to free. */
int cbor_read_texts(const uint8_t* data, size_t size, char** texts, int max)
{
    reader r;
    unsigned major;
    int64_t count, n = 0;
    r.at = data;
    r.end = data + size;
    if (!read_head(&r, &major, &count) || major != 4 || count == BREAK)
        return -1;
    for (n = 0; count == INDEFINITE || n < count; ++n) {
        int64_t length;
        if (!read_head(&r, &major, &length))
            return drop_texts(texts, n, max);
        if (count == INDEFINITE && major == 7 && length == BREAK)
            break;
        /* The negative marker of an indefinite-length text fails here too, and the limit on n
           keeps the returned count within int. */
        if (major != 3 || length < 0 || length > r.end - r.at || n >= INT32_MAX)
            return drop_texts(texts, n, max);
        if (n < max) {
            texts[n] = malloc((size_t)length + 1);
            if (!texts[n])
                return drop_texts(texts, n, max);
            memcpy(texts[n], r.at, (size_t)length);
            texts[n][length] = '\0';
        }
        r.at += length;
    }
    /* Bytes left over after the array make the whole value unreadable. */
    return r.at == r.end ? (int)n : drop_texts(texts, n, max);
}

typedef struct {
    char* out;
    size_t capacity, size;
} writer;

static void say(writer* w, const char* text, size_t n)
{
    /* Cuts the text to leave room for the terminator: capacity 8, size 5 and n = 4 copy 2 bytes.
       Once full, further calls add nothing while parsing goes on. */
    if (w->size + n >= w->capacity)
        n = w->capacity - 1 - w->size;
    memcpy(w->out + w->size, text, n);
    w->size += n;
    w->out[w->size] = '\0';
}

/* Renders one value; 0 on bytes it cannot read. */
static int describe(reader* r, writer* w, int depth)
{
    unsigned major;
    int64_t arg, i;
    char number[32];
    /* The depth limit bounds recursion on nested input. A stop code is refused here because the
       container loop consumes the valid ones itself. */
    if (depth > 16 || !read_head(r, &major, &arg) || arg == BREAK)
        return 0;
    switch (major) {
    case 0:
    case 1:
        snprintf(number, sizeof number, "%lld", major == 0 ? (long long)arg : -1 - (long long)arg);
        say(w, number, strlen(number));
        return 1;
    case 3:
        if (arg < 0 || arg > r->end - r->at)
            return 0;
        say(w, "\"", 1);
        say(w, (const char*)r->at, (size_t)arg);
        say(w, "\"", 1);
        r->at += arg;
        return 1;
    case 4:
    case 5:
        say(w, major == 4 ? "[" : "{", 1);
        /* For a map i counts pairs, so each round reads a key and then its value. */
        for (i = 0; arg == INDEFINITE || i < arg; ++i) {
            /* Peeks before the separator is written, so the stop code leaves no trailing comma. */
            if (arg == INDEFINITE && r->at < r->end && *r->at == 0xFF) {
                ++r->at;
                break;
            }
            if (i > 0)
                say(w, ", ", 2);
            if (!describe(r, w, depth + 1))
                return 0;
            if (major == 5) {
                say(w, ": ", 2);
                if (!describe(r, w, depth + 1))
                    return 0;
            }
        }
        say(w, major == 4 ? "]" : "}", 1);
        return 1;
    case 7:
        if (arg == 20 || arg == 21 || arg == 22) {
            const char* word = arg == 20 ? "false" : arg == 21 ? "true" : "null";
            say(w, word, strlen(word));
            return 1;
        }
        if (arg >= 25 && arg <= 27) {
            /* Floats are not worth decoding for the log. */
            say(w, "<float>", 7);
            return 1;
        }
        return 0;
    /* Byte strings and tags end here, which makes the whole value unreadable. */
    default: return 0;
    }
}

void cbor_describe(const uint8_t* data, size_t size, char* out, size_t capacity)
{
    reader r;
    writer w;
    if (capacity == 0)
        return;
    out[0] = '\0';
    if (size == 0) {
        snprintf(out, capacity, "null");
        return;
    }
    r.at = data;
    r.end = data + size;
    w.out = out;
    w.capacity = capacity;
    w.size = 0;
    /* Replaces whatever partial rendering was already in out. */
    if (!describe(&r, &w, 0))
        snprintf(out, capacity, "<%zu bytes this host cannot read>", size);
}
