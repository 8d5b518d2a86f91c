/*
 * The pictures this host makes: the photos it offers the album, the card
 * pictures and badges its API links to, and PNG copies of the pages' frames.
 */
#define _POSIX_C_SOURCE 200809L

#include "sdl_host.h"

#include <jpeglib.h>
#include <zlib.h>

#include <math.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Leaves the blob at NULL and size 0, so freeing it a second time does nothing. */
void blob_free(blob* b)
{
    free(b->bytes);
    b->bytes = NULL;
    b->size = 0;
}

/* Returns 0 only when the whole blob was written and the close succeeded: buffered bytes may fail
   to reach the disk as late as fclose. The caller keeps the blob either way. */
int write_file(const char* path, const blob* b)
{
    FILE* f = fopen(path, "wb");
    int ok;
    if (!f)
        return -1;
    ok = fwrite(b->bytes, 1, b->size, f) == b->size;
    if (fclose(f) != 0)
        ok = 0;
    return ok ? 0 : -1;
}

/* ---- PNG ---- */

static void put_u32(uint8_t* at, uint32_t v)
{
    /* PNG wants the most significant byte first: 640 becomes 00 00 02 80. */
    at[0] = (uint8_t)(v >> 24);
    at[1] = (uint8_t)(v >> 16);
    at[2] = (uint8_t)(v >> 8);
    at[3] = (uint8_t)v;
}

/* Appends one chunk: length, type, data and the CRC of type and data. */
static uint8_t* put_chunk(uint8_t* at, const char* type, const uint8_t* data, uint32_t size)
{
    uLong crc;
    put_u32(at, size);
    memcpy(at + 4, type, 4);
    /* IEND comes with NULL and size 0, and memcpy must not be given NULL even for no bytes. */
    if (size)
        memcpy(at + 8, data, size);
    crc = crc32(0L, Z_NULL, 0);
    /* Runs over the copy in the buffer, so type and data must be in place by now; the length stays
       out of the CRC. */
    crc = crc32(crc, at + 4, 4 + size);
    put_u32(at + 8 + size, (uint32_t)crc);
    return at + 12 + size;
}

/* Takes premultiplied BGRA with `stride` bytes from row to row. On 0 the caller owns out->bytes
   and releases it with blob_free; on -1 `out` is empty. */
int png_encode_bgra(const uint8_t* bgra, int width, int height, size_t stride, blob* out)
{
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    /* One filter byte precedes the pixels of each row: a width of 640 gives 1 + 2560 = 2561 bytes. */
    size_t row = 1 + (size_t)width * 4, raw_size = row * (size_t)height;
    uint8_t header[13];
    uint8_t *raw, *packed, *at;
    uLongf packed_size;
    int x, y;
    out->bytes = NULL;
    out->size = 0;
    if (width <= 0 || height <= 0)
        return -1;
    raw = malloc(raw_size);
    /* The worst case for this input, so compress2 has room enough; it then overwrites packed_size
       with the length really used. */
    packed_size = compressBound((uLong)raw_size);
    packed = malloc(packed_size);
    if (!raw || !packed) {
        free(raw);
        free(packed);
        return -1;
    }
    /* Filter 0 on every row; straight (not premultiplied) R, G, B, A. */
    for (y = 0; y < height; ++y) {
        const uint8_t* from = bgra + (size_t)y * stride;
        uint8_t* to = raw + (size_t)y * row;
        *to++ = 0;
        for (x = 0; x < width; ++x, from += 4, to += 4) {
            unsigned a = from[3];
            /* Opaque pixels need no division, and an alpha of 0 would divide by zero. */
            if (a == 255 || a == 0) {
                to[0] = from[2];
                to[1] = from[1];
                to[2] = from[0];
            } else {
                /* Undoes the premultiplication, with a / 2 added to round to nearest: 64 at alpha
                   128 gives (16320 + 64) / 128 = 128. A colour above its alpha would pass 255 and
                   wrap. */
                to[0] = (uint8_t)((from[2] * 255u + a / 2) / a);
                to[1] = (uint8_t)((from[1] * 255u + a / 2) / a);
                to[2] = (uint8_t)((from[0] * 255u + a / 2) / a);
            }
            to[3] = (uint8_t)a;
        }
    }
    if (compress2(packed, &packed_size, raw, (uLong)raw_size, 6) != Z_OK) {
        free(raw);
        free(packed);
        return -1;
    }
    free(raw);
    /* The exact size: 8 bytes of signature, 12 of framing for each of the three chunks, 13 of
       header and the packed rows. */
    out->bytes = malloc(sizeof signature + 3 * 12 + sizeof header + packed_size);
    if (!out->bytes) {
        free(packed);
        return -1;
    }
    put_u32(header, (uint32_t)width);
    put_u32(header + 4, (uint32_t)height);
    header[8] = 8;  /* bits per sample */
    header[9] = 6;  /* R, G, B, A */
    header[10] = 0; /* deflate */
    header[11] = 0; /* adaptive filters */
    header[12] = 0; /* not interlaced */
    memcpy(out->bytes, signature, sizeof signature);
    at = out->bytes + sizeof signature;
    at = put_chunk(at, "IHDR", header, sizeof header);
    at = put_chunk(at, "IDAT", packed, (uint32_t)packed_size);
    at = put_chunk(at, "IEND", NULL, 0);
    out->size = (size_t)(at - out->bytes);
    free(packed);
    return 0;
}

/* ---- sample art ---- */

static void hue_colour(double hue, double light, uint8_t* rgb)
{
    int i;
    for (i = 0; i < 3; ++i) {
        /* Each channel is the same curve over the hue, shifted by 5, 3 or 1 sixths of the circle.
           At hue 0 and light 1 red gets m = -1, clamped to 0, and so 255; green and blue get m = 1
           and so 115. The hue must not be negative, and light must stay within 0 to 1 to fit a
           byte. */
        double k = fmod(hue / 60.0 + (i == 0 ? 5 : i == 1 ? 3 : 1), 6.0);
        double m = k < 4 - k ? k : 4 - k;
        double v = light * (1 - 0.55 * (m < 1 ? (m > 0 ? m : 0) : 1));
        rgb[i] = (uint8_t)(v * 255 + 0.5);
    }
}

/* A diagonal wash with a sun and a few stripes: enough to tell photos apart. */
static void draw_sample(uint8_t* rgb, int width, int height, int seed)
{
    double hue = fmod(seed * 67.0, 360.0);
    /* The seed moves the sun sideways through five places: seed 1 on 640x480 puts it at x 256, y
       192 with a radius of 105.6. */
    double cx = width * (0.3 + 0.1 * (seed % 5)), cy = height * 0.4, r = height * 0.22;
    int x, y;
    for (y = 0; y < height; ++y) {
        for (x = 0; x < width; ++x) {
            uint8_t* p = rgb + ((size_t)y * width + x) * 3;
            /* Grows from 0 at the top left to almost 1 at the bottom right, which turns the hue by
               up to 40 degrees and darkens the wash from 0.95 towards 0.60. */
            double t = (double)(x + y) / (width + height);
            double dx = x - cx, dy = y - cy;
            /* The sun covers the stripes and the stripes cover the wash. Stripes are 12 pixels
               wide, one column in three, in the bottom third alone. */
            if (dx * dx + dy * dy < r * r)
                hue_colour(fmod(hue + 180, 360), 1.0, p);
            else if (y > height * 2 / 3 && (x / 12 + seed) % 3 == 0)
                hue_colour(fmod(hue + 40, 360), 0.55, p);
            else
                hue_colour(hue + 40 * t, 0.95 - 0.35 * t, p);
        }
    }
}

/* The manager must stay the first member: libjpeg hands back a pointer to it, which jpeg_failed
   casts to the whole struct. */
struct jpeg_failure {
    struct jpeg_error_mgr manager;
    jmp_buf jump;
};

/* Replaces libjpeg's own handler, which would exit the process. It must not return, so it jumps
   back into jpeg_encode. */
static void jpeg_failed(j_common_ptr info)
{
    longjmp(((struct jpeg_failure*)info->err)->jump, 1);
}

static int jpeg_encode(const uint8_t* rgb, int width, int height, blob* out)
{
    struct jpeg_compress_struct c;
    struct jpeg_failure failure;
    struct {
        unsigned char* bytes;
        unsigned long size;
    } held = {NULL, 0};
    JSAMPROW row;
    /* The handler and its jump target come before jpeg_create_compress, since that call can
       already raise an error. */
    c.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpeg_failed;
    if (setjmp(failure.jump)) {
        jpeg_destroy_compress(&c);
        free(held.bytes);
        return -1;
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &held.bytes, &held.size);
    c.image_width = (JDIMENSION)width;
    c.image_height = (JDIMENSION)height;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    /* Reads in_color_space, so that is set before; it also resets the quality tables, so the
       quality is set after. */
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 85, TRUE);
    jpeg_start_compress(&c, TRUE);
    /* jpeg_write_scanlines advances next_scanline itself, which ends the loop. */
    while (c.next_scanline < c.image_height) {
        row = (JSAMPROW)(rgb + (size_t)c.next_scanline * width * 3);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    /* Read after jpeg_finish_compress, which stores the final buffer and size. Destroying the
       compressor does not free that buffer, so it passes to the caller. */
    out->bytes = held.bytes;
    out->size = held.size;
    return 0;
}

int sample_jpeg(int seed, int width, int height, blob* out)
{
    uint8_t* rgb = malloc((size_t)width * height * 3);
    int result;
    out->bytes = NULL;
    out->size = 0;
    if (!rgb)
        return -1;
    draw_sample(rgb, width, height, seed);
    result = jpeg_encode(rgb, width, height, out);
    free(rgb);
    return result;
}

int sample_badge_png(int seed, int lit, int side, blob* out)
{
    uint8_t* bgra = malloc((size_t)side * side * 4);
    uint8_t colour[3];
    double c = side / 2.0, r = side * 0.45;
    int x, y, result;
    if (!bgra)
        return -1;
    hue_colour(fmod(seed * 47.0, 360.0), 1.0, colour);
    if (!lit)
        colour[0] = colour[1] = colour[2] = 190;
    for (y = 0; y < side; ++y) {
        for (x = 0; x < side; ++x) {
            uint8_t* p = bgra + ((size_t)y * side + x) * 4;
            /* Measured from pixel centres, hence the 0.5, so the disc is symmetric. With a side of
               100 the radius is 45 and the rim starts at 36. */
            double d = sqrt((x + 0.5 - c) * (x + 0.5 - c) + (y + 0.5 - c) * (y + 0.5 - c));
            /* Outside the disc transparent, its rim a darker ring. */
            double shade = d > r * 0.8 ? 0.7 : 1.0;
            unsigned a = d < r ? 255 : 0;
            /* Blue first and scaled by alpha, the layout png_encode_bgra expects. */
            p[0] = (uint8_t)(colour[2] * shade * a / 255);
            p[1] = (uint8_t)(colour[1] * shade * a / 255);
            p[2] = (uint8_t)(colour[0] * shade * a / 255);
            p[3] = (uint8_t)a;
        }
    }
    result = png_encode_bgra(bgra, side, side, (size_t)side * 4, out);
    free(bgra);
    return result;
}

/* ---- the album's photos ---- */

int photos_create(photo_folder* f)
{
    const char* tmp = getenv("TMPDIR");
    int i;
    /* Zeroed first because photos_remove reads an empty dir or path as nothing to delete; it can
       thus clean up after a creation that stopped halfway. */
    memset(f, 0, sizeof *f);
    snprintf(f->dir, sizeof f->dir, "%s/sdl_host_photos.XXXXXX", tmp && *tmp ? tmp : "/tmp");
    /* mkdtemp replaces the X's in place, so f->dir holds the real name from here on. */
    if (!mkdtemp(f->dir)) {
        f->dir[0] = '\0';
        return -1;
    }
    for (i = 0; i < PHOTO_COUNT; ++i) {
        blob jpeg;
        snprintf(f->names[i], sizeof f->names[i], "photo_%d.jpg", i + 1);
        snprintf(f->paths[i], sizeof f->paths[i], "%s/%s", f->dir, f->names[i]);
        if (sample_jpeg(i + 1, 640, 480, &jpeg) != 0)
            return -1;
        f->sizes[i] = (long)jpeg.size;
        if (write_file(f->paths[i], &jpeg) != 0) {
            blob_free(&jpeg);
            return -1;
        }
        blob_free(&jpeg);
    }
    return 0;
}

void photos_remove(const photo_folder* f)
{
    int i;
    if (!f->dir[0])
        return;
    /* The files go first, because rmdir refuses a directory that is not empty. */
    for (i = 0; i < PHOTO_COUNT; ++i) {
        if (f->paths[i][0])
            unlink(f->paths[i]);
    }
    rmdir(f->dir);
}

static void photo_list(const photo_folder* f, cbor_out* out)
{
    int i;
    /* In CBOR, major type 4 is an array and 5 a map. The counts announced must match what follows:
       here three pairs for each photo. */
    cbor_head(out, 4, PHOTO_COUNT);
    for (i = 0; i < PHOTO_COUNT; ++i) {
        cbor_head(out, 5, 3);
        cbor_text(out, "path");
        cbor_text(out, f->paths[i]);
        cbor_text(out, "size");
        cbor_int(out, f->sizes[i]);
        cbor_text(out, "realPath");
        cbor_text(out, f->paths[i]);
    }
}

int photos_scan_answer(const photo_folder* f, cbor_out* out)
{
    /* The folder's last path component is the second key of the answer; both keys carry the same
       list. */
    const char* name = strrchr(f->dir, '/');
    cbor_head(out, 5, 2);
    cbor_text(out, "IsKelmoroAlbumAllImages");
    photo_list(f, out);
    cbor_text(out, name ? name + 1 : f->dir);
    photo_list(f, out);
    /* Checked once at the end, for all the writes above. */
    return out->failed ? -1 : 0;
}
