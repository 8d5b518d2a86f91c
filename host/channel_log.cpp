/*
 * Turns channel calls, their outcomes, events and page closes into log lines. The recording
 * methods only build an object with a "kind" and its fields; write() numbers it, masks it and
 * hands it to the file, and to the in-memory lines when m_keep is set. A call and its outcome are
 * separate lines, matched only by channel, method and order.
 */
#include "channel_log.h"

#include "secret_mask.h"

namespace kelmoro::host {

const char* const ChannelLog::kMask = secret::kCookieMask;

bool ChannelLog::open(const QString& path, QString* error)
{
    return m_file.open(path, true, error);
}

Value ChannelLog::masked(const Value& v)
{
    return secret::masked(v);
}

void ChannelLog::write(Value line)
{
    Value full = Value::object();
    // Set before the merge, so a "seq" field in the line itself would replace this number.
    full["seq"] = ++m_seq;
    for (auto& [key, value] : line.items())
        full[key] = std::move(value);
    // Masking the merged object once, ahead of both outputs, keeps raw values out of the file and
    // the kept lines alike.
    full = masked(full);
    m_file.write(full);
    if (m_keep)
        m_lines.push_back(safeDump(full));
}

void ChannelLog::call(const HostCall& call)
{
    write({{"kind", "call"},
           {"channel", call.channel.toStdString()},
           {"method", call.method.toStdString()},
           {"arguments", call.arguments}});
}

void ChannelLog::answered(const HostCall& call, const Value& result)
{
    write({{"kind", "answer"},
           {"channel", call.channel.toStdString()},
           {"method", call.method.toStdString()},
           {"result", result}});
}

void ChannelLog::failed(const HostCall& call, const QString& code, const QString& message)
{
    // Same kind as answered() and unhandled(): readers tell them apart by the "error", "result" or
    // "handled" key.
    write({{"kind", "answer"},
           {"channel", call.channel.toStdString()},
           {"method", call.method.toStdString()},
           {"error", {{"code", code.toStdString()}, {"message", message.toStdString()}}}});
}

void ChannelLog::unhandled(const HostCall& call)
{
    write({{"kind", "answer"},
           {"channel", call.channel.toStdString()},
           {"method", call.method.toStdString()},
           {"handled", false}});
}

void ChannelLog::event(const QString& channel, const Value& event, const QString& delivery)
{
    write({{"kind", "event"},
           {"channel", channel.toStdString()},
           {"event", event},
           {"delivery", delivery.toStdString()}});
}

void ChannelLog::closeRequest(const CloseRequest& request)
{
    write({{"kind", "close_request"},
           {"page", request.pageName.toStdString()},
           {"uniqueId", request.uniqueId.toStdString()},
           {"params", request.params},
           {"result", request.result}});
}

void ChannelLog::closed(const QString& pageName, const QString& uniqueId, const QString& by,
                        const Value& result)
{
    // Only null counts as no result: an empty object still logs "resultPassed" true.
    write({{"kind", "close_result"},
           {"page", pageName.toStdString()},
           // The host learns the id of "/" only from a close request of it.
           {"uniqueId", uniqueId.isEmpty() ? Value() : Value(uniqueId.toStdString())},
           {"by", by.toStdString()},
           {"result", result},
           {"resultPassed", !result.is_null()}});
}

} // namespace kelmoro::host
