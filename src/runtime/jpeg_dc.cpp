#include "runtime/jpeg_dc.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace kelmoro::imagedecode {

namespace {

// Bits looked at at once. 12 keeps an AC table's lookups at 16 KB, so the
// tables of a colour photo stay in the first-level cache; in a trial 13
// gained about 5 % for twice the tables, 11 lost 6 %.
constexpr int kLookBits = 12;
constexpr int kLookSize = 1 << kLookBits;

// A Huffman table as the scan uses it.
struct Code {
    // Codes of up to kLookBits bits, by their next kLookBits bits of data:
    // the code's length << 8 | its symbol; 0 for a longer code or no code.
    std::array<std::uint16_t, kLookSize> look;
    // Longer codes, canonically: the largest code of each length (-1 when
    // none) and where that length's symbols start in `symbols`, less its first code.
    std::array<std::int32_t, 17> maxCode;
    std::array<std::int32_t, 17> offset;
    std::array<std::uint8_t, 256> symbols;
};

// An AC table as a skip: by the next kLookBits bits, in the low half what
// the first symbol takes alone, in the high half as many whole symbols as
// fit in those bits. Each half: bits used (bits 0-4), how far they move
// along the block (5-11, an end of block counted as one), ends the block
// (bit 12), known (bit 15); 0 when its symbol needs more bits.
struct Skip {
    std::array<std::uint32_t, kLookSize> entry;
};

constexpr std::uint32_t kKnown = 0x8000;
constexpr std::uint32_t kEnds = 0x1000;

constexpr std::uint32_t bitsOf(std::uint32_t half)
{
    return half & 31;
}
constexpr int moveOf(std::uint32_t half)
{
    return int((half >> 5) & 127);
}

// Builds `code` from a table as the file gives it; false for a table that
// libjpeg would refuse too (more codes than their lengths allow, an all-ones
// code), or a DC table with a symbol past 15.
bool build(const JHUFF_TBL& table, bool dc, Code& code)
{
    code.look.fill(0);
    code.maxCode.fill(-1);
    code.offset.fill(0);
    code.symbols.fill(0);
    int next = 0;
    int count = 0;
    for (int length = 1; length <= 16; ++length) {
        const int n = table.bits[length];
        if (n > 256 - count || next + n > (1 << length))
            return false;
        if (n > 0) {
            code.offset[length] = count - next;
            for (int i = 0; i < n; ++i) {
                const std::uint8_t symbol = table.huffval[count + i];
                if (dc && symbol > 15)
                    return false;
                code.symbols[count + i] = symbol;
                const int c = next + i;
                if (length <= kLookBits) {
                    const int first = c << (kLookBits - length);
                    const auto value = std::uint16_t(length << 8 | symbol);
                    std::fill_n(code.look.begin() + first, 1 << (kLookBits - length), value);
                }
            }
            next += n;
            count += n;
            code.maxCode[length] = next - 1;
        }
        if (next >= (1 << length))
            return false; // an all-ones code
        next <<= 1;
    }
    return true;
}

// What one AC symbol of `code` in the top `avail` of `bits` (a kLookBits-bit
// value) takes: false when the symbol or its extra bits do not fit.
bool oneSymbol(const Code& code, std::uint32_t bits, int avail, int& used, int& move, bool& ends)
{
    const std::uint16_t e = code.look[(bits << (kLookBits - avail)) & (kLookSize - 1)];
    if (e == 0)
        return false;
    const int length = e >> 8;
    const int symbol = e & 0xFF;
    const int run = symbol >> 4;
    const int size = symbol & 15;
    if (length + size > avail)
        return false;
    used = length + size;
    ends = size == 0 && run != 15; // as libjpeg: a zero size that is no run of 16 ends the block
    move = ends ? 1 : size == 0 ? 16 : run + 1;
    return true;
}

void buildSkip(const Code& code, Skip& skip)
{
    for (std::uint32_t v = 0; v < std::uint32_t(kLookSize); ++v) {
        std::uint32_t first = 0;
        std::uint32_t several = 0;
        int used = 0;
        int moved = 0;
        for (int n = 0;; ++n) {
            int u = 0, m = 0;
            bool ends = false;
            // Past 64 the block has ended whatever follows; the cap keeps the move in 7 bits.
            if (moved >= 64 || !oneSymbol(code, v, kLookBits - used, u, m, ends))
                break;
            used += u;
            moved += m;
            const std::uint32_t half =
                std::uint32_t(used) | std::uint32_t(moved) << 5 | (ends ? kEnds : 0) | kKnown;
            if (n == 0)
                first = half;
            several = half;
            if (ends)
                break;
        }
        skip.entry[v] = first | several << 16;
    }
}

// The bytes of the scan as libjpeg's source gives them.
class Source {
public:
    explicit Source(jpeg_decompress_struct* info)
        : m_info(info), at(info->src->next_input_byte),
          end(info->src->next_input_byte + info->src->bytes_in_buffer)
    {
    }

    // The next byte; -1 once the source has none (a suspending source).
    int next()
    {
        if (at == end && !refill())
            return -1;
        return *at++;
    }

private:
    bool refill()
    {
        jpeg_source_mgr* src = m_info->src;
        src->next_input_byte = at;
        src->bytes_in_buffer = 0;
        if (!src->fill_input_buffer(m_info) || src->bytes_in_buffer == 0)
            return false;
        at = src->next_input_byte;
        end = at + src->bytes_in_buffer;
        return true;
    }

    jpeg_decompress_struct* m_info;

public:
    const JOCTET* at;
    const JOCTET* end;
};

// The bits of the scan, most significant first. Past a marker (the scan's
// end, a restart, or a file cut short, for which the source makes one up)
// it gives zeros and counts them. Kept apart from the source, and inlined,
// so that the buffer lives in registers through the decode's inner loops.
class Bits {
public:
    explicit Bits(Source& source) : m_source(source) {}

    // At least 57 bits in the buffer.
    [[gnu::always_inline]] void fill()
    {
        if (m_marker == 0 && m_source.end - m_source.at >= 8) {
            std::uint64_t word;
            std::memcpy(&word, m_source.at, 8);
            const std::uint64_t inverse = ~word;
            // No 0xFF among the eight bytes: they are all data.
            if (((inverse - 0x0101010101010101ULL) & ~inverse & 0x8080808080808080ULL) == 0) {
                const int take = (63 - m_count) >> 3;
                if (take > 0) {
                    const std::uint64_t bytes = __builtin_bswap64(word) >> (64 - 8 * take);
                    m_buffer |= bytes << (64 - m_count - 8 * take);
                    m_source.at += take;
                    m_count += 8 * take;
                    return;
                }
            }
        }
        fillSlowly();
    }

    std::uint32_t peek(int n) const { return std::uint32_t(m_buffer >> (64 - n)); }
    void drop(int n)
    {
        m_buffer <<= n;
        m_count -= n;
    }
    int count() const { return m_count; }

    // True when the decode has used bits that the data did not have.
    bool overrun() const { return m_padding > m_count; }

    // Between restart intervals: the rest of the byte is padding, then the
    // marker RSTn must follow. False when it does not.
    bool restart(int n)
    {
        if (overrun())
            return false;
        m_buffer = 0;
        m_count = 0;
        m_padding = 0;
        while (m_marker == 0) {
            const int byte = m_source.next();
            if (byte < 0)
                return false;
            if (byte != 0xFF)
                continue; // stray bytes before the marker
            int after = m_source.next();
            while (after == 0xFF)
                after = m_source.next();
            if (after < 0)
                return false;
            if (after != 0)
                m_marker = after;
        }
        if (m_marker != JPEG_RST0 + n)
            return false;
        m_marker = 0;
        return true;
    }

private:
    // A byte at a time, minding stuffed bytes, markers and the source's end.
    void fillSlowly()
    {
        while (m_count <= 56) {
            int byte = 0;
            if (m_marker != 0) {
                m_padding += 8;
            } else {
                byte = m_source.next();
                if (byte == 0xFF) {
                    int after = m_source.next();
                    while (after == 0xFF) // fill bytes before a marker
                        after = m_source.next();
                    if (after == 0) {
                        byte = 0xFF; // a data byte of 0xFF, stuffed
                    } else {
                        m_marker = after < 0 ? JPEG_EOI : after;
                        byte = 0;
                        m_padding += 8;
                    }
                } else if (byte < 0) {
                    m_marker = JPEG_EOI;
                    byte = 0;
                    m_padding += 8;
                }
            }
            m_buffer |= std::uint64_t(byte) << (56 - m_count);
            m_count += 8;
        }
    }

    Source& m_source;
    std::uint64_t m_buffer = 0;
    int m_count = 0;
    std::int64_t m_padding = 0; // zero bits given past a marker, still in the buffer or used
    int m_marker = 0;
};

// A code longer than kLookBits bits (or a symbol whose extra bits do not
// fit there); -1 for bits that are no code. The buffer holds 16 bits or more.
[[gnu::always_inline]] inline int slowSymbol(Bits& bits, const Code& code)
{
    const std::uint16_t e = code.look[bits.peek(kLookBits)];
    if (e != 0) {
        bits.drop(e >> 8);
        return e & 0xFF;
    }
    for (int length = kLookBits + 1; length <= 16; ++length) {
        const auto c = std::int32_t(bits.peek(length));
        if (c <= code.maxCode[length]) {
            bits.drop(length);
            return code.symbols[std::size_t(code.offset[length] + c)];
        }
    }
    return -1;
}

// One scan component's share of the picture.
struct Plane {
    int h = 1, v = 1;         // sampling factors
    int across = 0, down = 0; // blocks decoded, a row's and a column's
    int dcIndex = 0, acIndex = 0;
    int quant = 1; // the DC coefficient's step
    int channel = 0;
    std::vector<std::uint8_t> samples; // across × down, one per block
};

constexpr int divUp(int a, int b)
{
    return (a + b - 1) / b;
}

std::uint8_t sampleOf(int dc, int quant)
{
    // libjpeg's 1 × 1 inverse transform: the mean, rounded, moved into 0-255.
    // Means past ±512 come only from damaged data; they wrap as in libjpeg's
    // range limit, so that both readers show such a block alike.
    const std::int64_t mean = (std::int64_t(dc) * quant + 4) >> 3;
    const std::int64_t wrapped = ((mean + 512) & 1023) - 512;
    return std::uint8_t(std::clamp<std::int64_t>(wrapped + 128, 0, 255));
}

// Fixed point YCbCr to RGB as JFIF defines it, with 16 fraction bits.
constexpr int kRed = 91881;     // 1.402 Cr
constexpr int kGreenCb = 22554; // 0.34414 Cb
constexpr int kGreenCr = 46802; // 0.71414 Cr
constexpr int kBlue = 116130;   // 1.772 Cb

std::uint32_t rgbOf(int y, int cb, int cr)
{
    cb -= 128;
    cr -= 128;
    const int r = y + ((kRed * cr + 32768) >> 16);
    const int g = y + ((-kGreenCb * cb - kGreenCr * cr + 32768) >> 16);
    const int b = y + ((kBlue * cb + 32768) >> 16);
    return 0xFF000000u | std::uint32_t(std::clamp(r, 0, 255)) << 16
           | std::uint32_t(std::clamp(g, 0, 255)) << 8 | std::uint32_t(std::clamp(b, 0, 255));
}

struct Tables {
    std::array<Code, 4> dc;
    std::array<Code, 4> ac;
    std::array<Skip, 4> skip;
};

DcRead read(jpeg_decompress_struct* info, DcPart part, std::uint32_t* rgb32)
{
    const int width = int(info->image_width);
    const int height = int(info->image_height);
    const int components = info->num_components;
    if (info->progressive_mode || info->arith_code || info->data_precision != 8 || width <= 0
        || height <= 0 || info->comps_in_scan != components || info->Ss != 0 || info->Se != 63
        || info->Ah != 0 || info->Al != 0)
        return DcRead::unsuited;
    if (!((components == 3 && info->jpeg_color_space == JCS_YCbCr)
          || (components == 1 && info->jpeg_color_space == JCS_GRAYSCALE)))
        return DcRead::unsuited;
    const int outWidth = divUp(width, 8);
    const int outHeight = divUp(height, 8);
    if (part.x < 0 || part.y < 0 || part.width <= 0 || part.height <= 0
        || part.x > outWidth - part.width || part.y > outHeight - part.height)
        return DcRead::unsuited;

    int maxH = 1, maxV = 1;
    for (int i = 0; i < components; ++i) {
        const jpeg_component_info* c = info->cur_comp_info[i];
        if (!c || c->h_samp_factor < 1 || c->h_samp_factor > 4 || c->v_samp_factor < 1
            || c->v_samp_factor > 4)
            return DcRead::unsuited;
        maxH = std::max(maxH, c->h_samp_factor);
        maxV = std::max(maxV, c->v_samp_factor);
    }
    // One component is coded block by block whatever its sampling; several
    // are coded a unit (MCU) at a time, each unit holding h × v blocks of each.
    const bool interleaved = components > 1;
    const int unitsAcross = interleaved ? divUp(width, 8 * maxH) : outWidth;
    const int unitsDown = interleaved ? divUp(height, 8 * maxV) : outHeight;
    std::vector<Plane> planes(static_cast<std::size_t>(components));
    int blocksPerUnit = 0;
    for (int i = 0; i < components; ++i) {
        const jpeg_component_info* c = info->cur_comp_info[i];
        Plane& p = planes[std::size_t(i)];
        p.h = interleaved ? c->h_samp_factor : 1;
        p.v = interleaved ? c->v_samp_factor : 1;
        if (maxH % c->h_samp_factor || maxV % c->v_samp_factor)
            return DcRead::unsuited; // fractional sampling: libjpeg's business
        blocksPerUnit += p.h * p.v;
        p.across = unitsAcross * p.h;
        p.down = unitsDown * p.v;
        p.dcIndex = c->dc_tbl_no;
        p.acIndex = c->ac_tbl_no;
        p.channel = c->component_index;
        if (p.dcIndex < 0 || p.dcIndex >= NUM_HUFF_TBLS || p.acIndex < 0
            || p.acIndex >= NUM_HUFF_TBLS || !info->dc_huff_tbl_ptrs[p.dcIndex]
            || !info->ac_huff_tbl_ptrs[p.acIndex] || c->quant_tbl_no < 0
            || c->quant_tbl_no >= NUM_QUANT_TBLS || !info->quant_tbl_ptrs[c->quant_tbl_no]
            || p.channel < 0 || p.channel >= components)
            return DcRead::unsuited;
        p.quant = info->quant_tbl_ptrs[c->quant_tbl_no]->quantval[0];
    }
    if (blocksPerUnit > 10)
        return DcRead::unsuited;
    // Components sampled below the picture's full rate: a pixel of the
    // 1/8 picture takes the block that covers it.
    std::array<int, 4> stepH{1, 1, 1, 1}, stepV{1, 1, 1, 1};
    std::array<const Plane*, 4> byChannel{};
    for (int i = 0; i < components; ++i) {
        const jpeg_component_info* c = info->cur_comp_info[i];
        Plane& p = planes[std::size_t(i)];
        if (byChannel[std::size_t(p.channel)])
            return DcRead::unsuited;
        byChannel[std::size_t(p.channel)] = &p;
        stepH[std::size_t(p.channel)] = maxH / c->h_samp_factor;
        stepV[std::size_t(p.channel)] = maxV / c->v_samp_factor;
    }

    std::unique_ptr<Tables> tables(new (std::nothrow) Tables);
    if (!tables)
        return DcRead::unsuited;
    // Chroma components share their tables: each is built once.
    std::array<bool, 4> dcBuilt{}, acBuilt{};
    for (const Plane& p : planes) {
        const std::size_t d = std::size_t(p.dcIndex);
        if (!dcBuilt[d]) {
            if (!build(*info->dc_huff_tbl_ptrs[d], true, tables->dc[d]))
                return DcRead::unsuited;
            dcBuilt[d] = true;
        }
        const std::size_t a = std::size_t(p.acIndex);
        if (!acBuilt[a]) {
            if (!build(*info->ac_huff_tbl_ptrs[a], false, tables->ac[a]))
                return DcRead::unsuited;
            buildSkip(tables->ac[a], tables->skip[a]);
            acBuilt[a] = true;
        }
    }
    for (Plane& p : planes)
        p.samples.resize(std::size_t(p.across) * std::size_t(p.down));

    // From here the scan is read: a fault is damage, no longer a refusal.
    Source source(info);
    Bits bits(source);
    bits.fill();
    std::array<int, 4> previous{};
    const int interval = int(info->restart_interval);
    int untilRestart = interval;
    int nextRestart = 0;
    for (int unitY = 0; unitY < unitsDown; ++unitY) {
        for (int unitX = 0; unitX < unitsAcross; ++unitX) {
            if (interval > 0) {
                if (untilRestart == 0) {
                    if (!bits.restart(nextRestart))
                        return DcRead::damaged;
                    nextRestart = (nextRestart + 1) & 7;
                    previous.fill(0);
                    untilRestart = interval;
                    bits.fill();
                }
                --untilRestart;
            }
            for (int i = 0; i < components; ++i) {
                Plane& p = planes[std::size_t(i)];
                const Code& dc = tables->dc[std::size_t(p.dcIndex)];
                const Code& ac = tables->ac[std::size_t(p.acIndex)];
                const Skip& skip = tables->skip[std::size_t(p.acIndex)];
                for (int by = 0; by < p.v; ++by) {
                    std::uint8_t* row =
                        p.samples.data() + std::size_t(unitY * p.v + by) * std::size_t(p.across);
                    for (int bx = 0; bx < p.h; ++bx) {
                        if (bits.count() < 32)
                            bits.fill();
                        int size;
                        if (const std::uint16_t e = dc.look[bits.peek(kLookBits)]) {
                            bits.drop(e >> 8);
                            size = e & 0xFF;
                        } else if ((size = slowSymbol(bits, dc)) < 0) {
                            return DcRead::damaged;
                        }
                        int diff = 0;
                        if (size > 0) {
                            const int value = int(bits.peek(size));
                            bits.drop(size);
                            diff = value < (1 << (size - 1)) ? value - (1 << size) + 1 : value;
                        }
                        int& dcValue = previous[std::size_t(i)];
                        dcValue += diff;
                        if (dcValue > 32767 || dcValue < -32768)
                            return DcRead::damaged;
                        row[unitX * p.h + bx] = sampleOf(dcValue, p.quant);

                        // The AC coefficients: stepped over, not decoded.
                        int k = 1;
                        while (k < 64) {
                            if (bits.count() < 32)
                                bits.fill();
                            const std::uint32_t e = skip.entry[bits.peek(kLookBits)];
                            const std::uint32_t several = e >> 16;
                            // Several symbols at once while they stay inside the block.
                            const std::uint32_t half =
                                several != 0 && k + moveOf(several) <= 64 ? several : e & 0xFFFF;
                            if (half != 0) {
                                bits.drop(int(bitsOf(half)));
                                if (half & kEnds)
                                    break;
                                k += moveOf(half);
                                continue;
                            }
                            const int symbol = slowSymbol(bits, ac);
                            if (symbol < 0)
                                return DcRead::damaged;
                            const int size = symbol & 15;
                            const int run = symbol >> 4;
                            if (size == 0) {
                                if (run != 15)
                                    break;
                                k += 16;
                            } else {
                                bits.drop(size);
                                k += run + 1;
                            }
                        }
                    }
                }
            }
        }
        if (bits.overrun())
            return DcRead::damaged;
    }

    // The part, in colour.
    const Plane* luma = byChannel[0];
    for (int y = 0; y < part.height; ++y) {
        const int oy = part.y + y;
        std::uint32_t* out = rgb32 + std::size_t(y) * std::size_t(part.width);
        const std::uint8_t* yRow =
            luma->samples.data() + std::size_t(oy / stepV[0]) * std::size_t(luma->across);
        if (components == 1) {
            for (int x = 0; x < part.width; ++x) {
                const std::uint32_t g = yRow[(part.x + x) / stepH[0]];
                out[x] = 0xFF000000u | g << 16 | g << 8 | g;
            }
            continue;
        }
        const std::uint8_t* cbRow =
            byChannel[1]->samples.data()
            + std::size_t(oy / stepV[1]) * std::size_t(byChannel[1]->across);
        const std::uint8_t* crRow =
            byChannel[2]->samples.data()
            + std::size_t(oy / stepV[2]) * std::size_t(byChannel[2]->across);
        for (int x = 0; x < part.width; ++x) {
            const int ox = part.x + x;
            out[x] = rgbOf(yRow[ox / stepH[0]], cbRow[ox / stepH[1]], crRow[ox / stepH[2]]);
        }
    }
    return DcRead::done;
}

} // namespace

DcRead readDcOnly(jpeg_decompress_struct* info, DcPart part, std::uint32_t* rgb32) noexcept
{
    if (!info || !info->src || !rgb32)
        return DcRead::unsuited;
    try {
        return read(info, part, rgb32);
    } catch (const std::bad_alloc&) {
        return DcRead::unsuited; // before the scan is read: the planes are made first
    }
}

} // namespace kelmoro::imagedecode
