#pragma once

#include "plugin/scan_image_item.h"
#include "runtime/channel/method_channel.h"
#include "runtime/single.h"
#include "runtime/value.h"

#include <QString>
#include <optional>

namespace kelmoro::plugin {

// Performs the photo plugin's two calls on a given channel and turns the
// replies into the module's types. The conversions are plain functions of the
// decoded reply and need no running application.
class ScanImagePlugn {
public:
    // "scan_image_picker" with null arguments, converted by toScanImageMap.
    // A reply above inlineReplyBytes (a library of some thousand photos) is
    // decoded and converted on a worker thread, so the UI keeps its frames;
    // the result still arrives on the UI thread.
    static Single<ScanImageMap> scanImages(const MethodChannel& channel);
    static constexpr qsizetype inlineReplyBytes = 256 * 1024;
    // The whole reading of a scan answer's bytes; throws ErrorException. Safe on any thread.
    // The plain shape hosts send goes straight into photos (readScanReplyDirect);
    // anything else is decoded as a value and converted by toScanImageMap.
    // An answer over maxScanAnswerBytes, maxScanPhotos or maxScanValues fails
    // as a reply of the wrong shape, before any photo is built.
    static ScanImageMap readScanAnswer(const QByteArray& answer, const QString& channel);
    // "native_camera" with {"authority": authority}; the reply, a text or
    // nothing (null), passed on unchanged: "" stays "".
    static Single<std::optional<QString>> nativeCamera(const MethodChannel& channel,
                                                       const QString& authority);

    // The scan reply as a ScanImageMap. A reply of the wrong shape fails as a
    // whole with ErrorException (detail: ChannelError "bad_reply"): not a map,
    // a directory whose value is not a list, an item that is not a map, a
    // "path" or "realPath" that is not a text, a "size" that is not an
    // integer (1.5 and 2.0 alike), more than maxScanPhotos photos in all. A
    // missing key, or null, leaves the field absent; other keys of an item are ignored.
    static ScanImageMap toScanImageMap(const Value& reply);
    // The same, releasing the reply's lists as they are converted; the reply
    // is left with its keys and null values.
    static ScanImageMap toScanImageMap(Value&& reply);
    // The camera reply: a text, or nothing for null; anything else fails
    // with ErrorException (detail: ChannelError "bad_reply").
    static std::optional<QString> toCameraPath(const Value& reply);
};

} // namespace kelmoro::plugin
