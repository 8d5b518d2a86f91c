// Fuzzes the scan reply path as the album gets it: host bytes decoded by the
// codec, then converted to photos by directory. Either step may refuse; a
// result must hold one entry per distinct directory with every photo.
#include "plugin/scan_image_plugn.h"
#include "runtime/channel/cbor_codec.h"

#include <cstdlib>

using namespace kelmoro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Value reply;
    try {
        reply = CborCodec::decode(data, size);
    } catch (const CodecError&) {
        return 0;
    }
    try {
        const plugin::ScanImageMap map = plugin::ScanImagePlugn::toScanImageMap(reply);
        if (map.size() != reply.size())
            std::abort();
        std::size_t i = 0;
        for (const auto& [key, items] : reply.items()) {
            if (map.at(i).first != toQString(key) || map.at(i).second.size() != items.size())
                std::abort();
            ++i;
        }
    } catch (const ErrorException&) {
    }
    try {
        plugin::ScanImagePlugn::toCameraPath(reply);
    } catch (const ErrorException&) {
    }
    return 0;
}
