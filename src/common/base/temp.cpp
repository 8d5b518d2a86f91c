/*
 * Turns each tracking or jump operation into one named method call on the host's channel. Tracking
 * calls send an object of named fields and pass the reply through a truth check. Jumps return the
 * reply unchecked.
 */
#include "common/base/temp.h"

#include "runtime/channel/channel_error.h"
#include "runtime/channel/method_channel.h"

namespace kelmoro {

namespace {

Single<Value> call(const char* method, const Value& arguments)
{
    return MethodChannel(QString::fromLatin1(Temp::channelName))
        .invokeMethod(QString::fromLatin1(method), arguments);
}

// `method` is captured as a bare pointer and read when the answer arrives, so it must outlive the
// call; the string literals passed below do.
Single<bool> truthOf(const char* method, Single<Value> answer)
{
    return answer.map([method](Value v) -> bool {
        // Nothing is converted: 1, "true" or null all end as bad_reply, and only a JSON true or
        // false passes.
        if (!v.is_boolean())
            throw ErrorException(ChannelError{ChannelError::badReply,
                                              QStringLiteral("%1 answered %2, not a truth value")
                                                  .arg(QString::fromLatin1(method), valueText(v)),
                                              Value()}
                                     .toError());
        return v.get<bool>();
    });
}

// An empty text keeps its key: "home" with no referrer gives {"page_name":"home","referrer":""}.
// Equal keys would leave only `v2`.
Value map2(const char* k1, const QString& v1, const char* k2, const QString& v2)
{
    Value m = Value::object();
    m[k1] = v1.toStdString();
    m[k2] = v2.toStdString();
    return m;
}

} // namespace

Single<bool> Temp::pageStart(const QString& pageName, const QString& referrer, qint64 inSecond)
{
    Value args = map2("page_name", pageName, "referrer", referrer);
    args["in"] = std::int64_t(inSecond);
    return truthOf("PAGE_START", call("PAGE_START", args));
}

Single<bool> Temp::pageEnd(const QString& pageName, const QString& referrer, qint64 outSecond)
{
    Value args = map2("page_name", pageName, "referrer", referrer);
    args["out"] = std::int64_t(outSecond);
    return truthOf("PAGE_END", call("PAGE_END", args));
}

Single<bool> Temp::click(const QString& pageName, const QString& buttonName)
{
    return truthOf("CLICK_EVENT",
                   call("CLICK_EVENT", map2("page_name", pageName, "button_name", buttonName)));
}

Single<Value> Temp::jumpToSearch()
{
    // A jump without parameters sends a null value, not an empty object.
    return call("FLUTTER_TO_SEARCH", Value());
}

Single<Value> Temp::jumpToPictorial(const QString& url)
{
    Value args = Value::object();
    args["url"] = url.toStdString();
    return call("FLUTTER_TO_PICTORIAL", args);
}

Single<Value> Temp::jumpToH5()
{
    return call("FLUTTER_TO_H5", Value());
}

} // namespace kelmoro
