// Replays a fuzz target's seeds without libFuzzer, so that every target also
// runs as an ordinary test (with gcc and the sanitizers of the test build).
// Arguments: seed folders or files. A folder gives every regular file in it,
// in name order; no seeds at all is a failure, so that a target cannot pass
// by having nothing to replay.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    std::vector<fs::path> seeds;
    for (int i = 1; i < argc; ++i) {
        const fs::path arg(argv[i]);
        if (fs::is_directory(arg)) {
            for (const auto& entry : fs::directory_iterator(arg)) {
                if (entry.is_regular_file())
                    seeds.push_back(entry.path());
            }
        } else if (fs::is_regular_file(arg)) {
            seeds.push_back(arg);
        } else {
            std::fprintf(stderr, "no such seed file or folder: %s\n", argv[i]);
            return 2;
        }
    }
    std::sort(seeds.begin(), seeds.end());
    if (seeds.empty()) {
        std::fprintf(stderr, "no seeds to replay\n");
        return 2;
    }
    for (const fs::path& seed : seeds) {
        std::ifstream in(seed, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
        std::printf("replaying %s (%zu bytes)\n", seed.filename().c_str(), bytes.size());
        std::fflush(stdout);
        // A copy of exactly the seed's size, so reads past the end are caught.
        std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
        LLVMFuzzerTestOneInput(data.empty() ? nullptr : data.data(), data.size());
    }
    std::printf("%zu seeds replayed\n", seeds.size());
    return 0;
}
