// Fuzzes the 1/8 reader of JPEG block means with any bytes after a header
// libjpeg accepts. It must stay in bounds and end; where it reads a picture
// whose components all have the same sampling (so libjpeg takes the same
// means) and libjpeg reads it without a warning, the two must agree.
#include "runtime/jpeg_dc.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace kelmoro::imagedecode;

namespace {

// Plain data for the setjmp frames: no C++ object lives across a longjmp.
struct Errors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    int warnings;
};

void failed(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<Errors*>(info->err)->jump, 1);
}

void counted(j_common_ptr info, int level)
{
    if (level < 0)
        ++reinterpret_cast<Errors*>(info->err)->warnings;
}

struct Job {
    jpeg_decompress_struct info;
    Errors errors;
};

// Starts `job` on the bytes; false when libjpeg refuses the header.
bool start(Job* job, const std::uint8_t* data, std::size_t size)
{
    job->info.err = jpeg_std_error(&job->errors.pub);
    job->errors.pub.error_exit = failed;
    job->errors.pub.emit_message = counted;
    job->errors.warnings = 0;
    jpeg_create_decompress(&job->info);
    if (setjmp(job->errors.jump)) {
        jpeg_destroy_decompress(&job->info);
        return false;
    }
    jpeg_mem_src(&job->info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&job->info, TRUE);
    return true;
}

// libjpeg's 1/8 read into `out` (as little-endian RGB32 words); false on an
// error or a warning.
bool generalRead(Job* job, std::uint32_t* out)
{
    if (setjmp(job->errors.jump))
        return false;
    job->info.scale_num = 1;
    job->info.scale_denom = 8;
    job->info.do_fancy_upsampling = FALSE;
    job->info.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&job->info);
    while (job->info.output_scanline < job->info.output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(
            out + std::size_t(job->info.output_width) * job->info.output_scanline);
        jpeg_read_scanlines(&job->info, &row, 1);
    }
    jpeg_finish_decompress(&job->info);
    return job->errors.warnings == 0;
}

bool sameSampling(const jpeg_decompress_struct& info)
{
    for (int i = 1; i < info.num_components; ++i)
        if (info.comp_info[i].h_samp_factor != info.comp_info[0].h_samp_factor
            || info.comp_info[i].v_samp_factor != info.comp_info[0].v_samp_factor)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Job* dc = new Job;
    if (!start(dc, data, size)) {
        delete dc;
        return 0;
    }
    const int width = int((dc->info.image_width + 7) / 8);
    const int height = int((dc->info.image_height + 7) / 8);
    // The decoder's own budget keeps real reads far below this.
    if (std::size_t(width) * std::size_t(height) > (1u << 20)) {
        jpeg_destroy_decompress(&dc->info);
        delete dc;
        return 0;
    }
    std::vector<std::uint32_t> ours(std::size_t(width) * std::size_t(height));
    const DcRead result = readDcOnly(&dc->info, {0, 0, width, height}, ours.data());
    const bool comparable =
        result == DcRead::done && dc->errors.warnings == 0 && sameSampling(dc->info);
    jpeg_destroy_decompress(&dc->info);
    delete dc;
    if (!comparable)
        return 0;

    Job* general = new Job;
    if (start(general, data, size)) {
        std::vector<std::uint32_t> theirs(ours.size());
        if (generalRead(general, theirs.data())) {
            for (std::size_t i = 0; i < ours.size(); ++i)
                if ((ours[i] & 0xFFFFFF) != (theirs[i] & 0xFFFFFF))
                    std::abort(); // the two readers disagree on a picture both read cleanly
        }
        jpeg_destroy_decompress(&general->info);
    }
    delete general;
    return 0;
}
