/*
 * Asks the host for its photos or its camera and turns the replies into the module's types. A scan
 * answer arrives as raw bytes and is read at once when small, or on a pool thread when large, with
 * the outcome posted back to the application's thread. Reading tries the direct reader first, then
 * counts the contents against the bounds, and only then decodes a value and converts it item by
 * item. A wrong shape anywhere throws ErrorException through badReply, which drops the whole scan,
 * and scanImages turns it into a rejected promise.
 */
#include "plugin/scan_image_plugn.h"

#include "plugin/scan_reply_reader.h"
#include "runtime/channel/channel_error.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <cstring>
#include <variant>

namespace kelmoro::plugin {

namespace {

// Names the kind of a value for error messages; signed and unsigned integers read the same.
const char* kindOf(const Value& v)
{
    switch (v.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return "a truth value";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned: return "an integer";
    case Value::value_t::number_float: return "a float";
    case Value::value_t::string: return "a text";
    case Value::value_t::array: return "a list";
    case Value::value_t::object: return "a map";
    default: return "an unsupported value";
    }
}

// Puts the method before the text, so a camera reply of 5 gives "native_camera: the reply is an
// integer, not a text". It does not return, so callers may use the value as checked afterwards.
[[noreturn]] void badReply(const char* method, const QString& what)
{
    throw ErrorException(ChannelError{
        ChannelError::badReply, QString::fromLatin1(method) + QStringLiteral(": ") + what, Value()}
                             .toError());
}

// `length` must be the length of `name`. Sizes are compared first, so memcmp stays within the key
// and "pathX" does not match "path".
bool keyIs(const std::string& key, const char* name, std::size_t length)
{
    return key.size() == length && std::memcmp(key.data(), name, length) == 0;
}

QString where(const std::string& dir, std::size_t index)
{
    return QStringLiteral("directory \"%1\" item %2").arg(toQString(dir), QString::number(index));
}

std::optional<QString> textField(const Value& v, const std::string& dir, std::size_t index,
                                 const char* field)
{
    // Null means absent, while "" goes on as a present, empty text.
    if (v.is_null())
        return std::nullopt;
    if (!v.is_string())
        badReply("scan_image_picker", QStringLiteral("%1: \"%2\" is %3, not a text")
                                          .arg(where(dir, index), QString::fromLatin1(field),
                                               QString::fromLatin1(kindOf(v))));
    return toQString(v.get_ref<const std::string&>());
}

ScanImageItem toItem(const Value& element, const std::string& dir, std::size_t index)
{
    if (!element.is_object())
        badReply("scan_image_picker",
                 QStringLiteral("%1 is %2, not a map")
                     .arg(where(dir, index), QString::fromLatin1(kindOf(element))));
    ScanImageItem item;
    // One pass over the item's keys; the codec has already kept only the first of equal keys.
    for (const auto& [key, value] : element.get_ref<const Value::object_t&>()) {
        if (keyIs(key, "path", 4)) {
            item.path = textField(value, dir, index, "path");
        } else if (keyIs(key, "realPath", 8)) {
            item.realPath = textField(value, dir, index, "realPath");
        } else if (keyIs(key, "size", 4)) {
            // True for unsigned integers too; 2.0 is a float and is refused below.
            if (value.is_number_integer())
                item.size = value.get<qint64>();
            else if (!value.is_null())
                badReply("scan_image_picker",
                         QStringLiteral("%1: \"size\" is %2, not an integer")
                             .arg(where(dir, index), QString::fromLatin1(kindOf(value))));
        }
    }
    return item;
}

ScanImageMap::Items toItems(const std::string& dir, const Value& list)
{
    if (!list.is_array())
        badReply("scan_image_picker", QStringLiteral("directory \"%1\" is %2, not a list")
                                          .arg(toQString(dir), QString::fromLatin1(kindOf(list))));
    const auto& elements = list.get_ref<const Value::array_t&>();
    ScanImageMap::Items items;
    items.reserve(elements.size());
    // The index goes along only so that an error can name the item, counted from 0.
    for (std::size_t i = 0; i < elements.size(); ++i)
        items.push_back(toItem(elements[i], dir, i));
    return items;
}

// Map keys are texts by construction of the codec; only the values need checking.
void checkReplyIsMap(const Value& reply)
{
    if (!reply.is_object())
        badReply(
            "scan_image_picker",
            QStringLiteral("the reply is %1, not a map").arg(QString::fromLatin1(kindOf(reply))));
    std::size_t photos = 0;
    for (const auto& [dir, list] : reply.get_ref<const Value::object_t&>()) {
        // A value that is not a list counts as none here; toItems refuses it later.
        photos += list.is_array() ? list.size() : 0;
        // Exactly 2,097,152 photos pass and one more fails. The test runs before any item is
        // built, so an oversized reply costs no conversion.
        if (photos > maxScanPhotos)
            badReply("scan_image_picker",
                     QStringLiteral("the reply holds more than %1 photos").arg(maxScanPhotos));
    }
}

} // namespace

ScanImageMap ScanImagePlugn::toScanImageMap(const Value& reply)
{
    checkReplyIsMap(reply);
    ScanImageMap result;
    for (const auto& [dir, list] : reply.get_ref<const Value::object_t&>())
        result.insert(toQString(dir), toItems(dir, list));
    return result;
}

ScanImageMap ScanImagePlugn::toScanImageMap(Value&& reply)
{
    // This must come before the loop, which empties the reply as it goes. If a later list turns
    // out malformed, the earlier ones are already null.
    checkReplyIsMap(reply);
    ScanImageMap result;
    for (auto& [dir, list] : reply.get_ref<Value::object_t&>()) {
        result.insert(toQString(dir), toItems(dir, list));
        // A large library would otherwise be held twice, as the reply and as the items.
        list = Value();
    }
    return result;
}

std::optional<QString> ScanImagePlugn::toCameraPath(const Value& reply)
{
    if (reply.is_null())
        return std::nullopt;
    if (!reply.is_string())
        badReply(
            "native_camera",
            QStringLiteral("the reply is %1, not a text").arg(QString::fromLatin1(kindOf(reply))));
    return toQString(reply.get_ref<const std::string&>());
}

ScanImageMap ScanImagePlugn::readScanAnswer(const QByteArray& answer, const QString& channel)
{
    // The bound is 268,435,456 bytes, itself still allowed; testing it first spares reading an
    // oversized answer at all.
    if (answer.size() > maxScanAnswerBytes)
        badReply("scan_image_picker",
                 QStringLiteral("the answer is larger than %1 bytes").arg(maxScanAnswerBytes));
    // No result means only that the answer is not of the plain shape, not that it is wrong, so the
    // general way below decides.
    if (std::optional<ScanImageMap> direct = readScanReplyDirect(answer))
        return std::move(*direct);
    // Counted before the general way builds a value of each element.
    if (const std::optional<QString> excess = scanAnswerExcess(answer))
        badReply("scan_image_picker", QStringLiteral("the reply holds ") + *excess);
    return toScanImageMap(
        MethodChannel::readAnswer(answer, QStringLiteral("scan_image_picker"), channel));
}

Single<ScanImageMap> ScanImagePlugn::scanImages(const MethodChannel& channel)
{
    Promise<ScanImageMap> promise;
    Single<ScanImageMap> result = promise.single();
    // Copied because the answer comes later, when the caller's channel may be gone.
    const QString name = channel.name();
    channel.invokeMethodEncoded(QStringLiteral("scan_image_picker"), Value(), inlineReplyBytes)
        .listen(
            nullptr,
            [promise, name](QByteArray answer) mutable {
        // Up to and including 262,144 bytes the answer is read right here; one byte more goes to
        // the worker.
        if (answer.size() <= inlineReplyBytes) {
            try {
                promise.resolve(readScanAnswer(answer, name));
            } catch (const ErrorException& e) {
                promise.reject(e.error);
            }
            return;
        }
        // The promise travels to the worker and back inside the posted call, never shared between
        // threads.
        (void)QtConcurrent::run(
            QThreadPool::globalInstance(),
            [promise = std::move(promise), answer = std::move(answer), name]() mutable {
            // Index 0 holds the photos and index 1 the error. The worker fills it before posting
            // and does not touch it afterwards, so the posted call can move the photos out.
            auto outcome = std::make_shared<std::variant<ScanImageMap, Error>>();
            try {
                outcome->emplace<0>(readScanAnswer(answer, name));
            } catch (const ErrorException& e) {
                // Caught ahead of the general case, so the error reaches the caller with its own
                // detail.
                outcome->emplace<1>(e.error);
            } catch (const std::exception& e) {
                // Other failures must be turned into an error too: the future of this run is
                // discarded, so an escaping exception would be lost and the promise never settled.
                outcome->emplace<1>(
                    ChannelError{ChannelError::badMessage, QString::fromUtf8(e.what()), Value()}
                        .toError());
            }
            // Gives up the worker's hold on the answer before posting. Photos that view its bytes
            // keep them alive; after a general read they can be freed here.
            answer = QByteArray();
            // The application object belongs to the main thread, so the queued call settles the
            // promise there and not on the worker.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [promise = std::move(promise), outcome]() mutable {
                if (outcome->index() == 0)
                    promise.resolve(std::move(std::get<0>(*outcome)));
                else
                    promise.reject(std::get<1>(*outcome));
                },
                Qt::QueuedConnection);
            });
            },
            [promise](const Error& error) mutable { promise.reject(error); });
    return result;
}

Single<std::optional<QString>> ScanImagePlugn::nativeCamera(const MethodChannel& channel,
                                                            const QString& authority)
{
    // Unlike the scan, this call gets its reply already decoded as a value, so only the kind is
    // left to check.
    Value args = Value::object();
    args["authority"] = authority.toStdString();
    return channel.invokeMethod(QStringLiteral("native_camera"), args).map([](Value reply) {
        return toCameraPath(reply);
    });
}

} // namespace kelmoro::plugin
