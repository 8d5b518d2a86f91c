// Fuzzes the scan reply path as the album gets it: host bytes decoded by the
// codec, then converted to photos by directory. Either step may refuse; a
// result must hold one entry per distinct directory with every photo. The
// same bytes as a success answer go through the direct reader too: where it
// takes them, its photos must be the general reader's.
#include "plugin/scan_image_plugn.h"
#include "plugin/scan_reply_reader.h"
#include "runtime/channel/cbor_codec.h"
#include "runtime/channel/method_channel.h"

#include <cstdlib>

using namespace kelmoro;

namespace {

void compareDirectReader(const std::uint8_t* data, std::size_t size)
{
    QByteArray answer("\xA1\x66result", 8);
    answer.append(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<plugin::ScanImageMap> direct = plugin::readScanReplyDirect(answer);
    if (!direct)
        return;
    try {
        const Value reply = MethodChannel::readAnswer(answer, QStringLiteral("scan_image_picker"),
                                                      QStringLiteral("fuzz"));
        if (!(plugin::ScanImagePlugn::toScanImageMap(reply) == *direct))
            std::abort(); // the two readers disagree
    } catch (const ErrorException&) {
        std::abort(); // taken directly, refused by the general reader
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    compareDirectReader(data, size);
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
