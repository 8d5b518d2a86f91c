#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// libjpeg's header needs FILE and size_t declared first.
#include <jpeglib.h>

// A JPEG shown at 1/8 of its size needs one value from each 8 × 8 block: the
// block's mean, its DC coefficient. A general decoder still decodes every
// other coefficient of the block to find where the next one starts, and for
// a 12 megapixel photo that is most of the work. This reader takes the
// common camera JPEG (baseline, Huffman-coded, one interleaved scan, YCbCr
// or grey) and steps over the other coefficients several at a time with
// lookup tables made for skipping: a 12 megapixel photo into a grid cell
// takes about 60 % of the time libjpeg-turbo takes at 1/8. Anything else is
// left to libjpeg-turbo.
namespace kelmoro::imagedecode {

enum class DcRead {
    done,     // the part was written
    unsuited, // not a JPEG this reader takes; nothing of the scan was read
    damaged,  // the scan is cut short or damaged; the part's pixels are undefined
};

// A part of the picture at 1/8 of its size (each edge rounded up), in its pixels.
struct DcPart {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Reads the part of the picture at 1/8 into `rgb32` (width × height pixels,
// rows packed, as QImage::Format_RGB32). `info` has read the header
// (jpeg_read_header) and nothing more; its source gives the scan. The
// source's fill function must not leave by libjpeg's error exit (libjpeg's
// memory source and the decoder's own do not): a longjmp would cross this
// reader's frames. Chroma that is stored at half size is repeated over the
// pixels it covers, as libjpeg's plain upsampling does.
DcRead readDcOnly(jpeg_decompress_struct* info, DcPart part, std::uint32_t* rgb32) noexcept;

} // namespace kelmoro::imagedecode
