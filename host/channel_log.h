#pragma once

#include "json_lines_log.h"
#include <kelmoro/kelmoro_host.h>

#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace kelmoro::host {

// Records what passes between the host and the module as JSON lines: every
// channel call and its answer, every pushed event, every close request and
// what the host did about it. Values under any "cookie" key are masked, as
// the cookie is the user's credential.
class ChannelLog {
public:
    // Writes to `path` (started afresh); without a file the log only keeps
    // lines in memory when asked to.
    bool open(const QString& path, QString* error = nullptr);
    QString path() const { return m_file.path(); }
    // Keeps every line for a summary at the end of a run (a tour prints it).
    void setKeepLines(bool keep) { m_keep = keep; }
    const std::vector<std::string>& lines() const { return m_lines; }

    void call(const HostCall& call);
    void answered(const HostCall& call, const Value& result);
    void failed(const HostCall& call, const QString& code, const QString& message);
    void unhandled(const HostCall& call);
    // `delivery`: what the module's side did with the event (delivered,
    // not_listening, malformed).
    void event(const QString& channel, const Value& event, const QString& delivery);
    void closeRequest(const CloseRequest& request);
    // A host page went away. `by` says who closed it ("module" for a close
    // request, "back" for the system back gesture). The page container keeps
    // a page's result to itself, so the host has no result to record.
    // `result`: what the module handed over with its close request (null: none, or a back gesture).
    void closed(const QString& pageName, const QString& uniqueId, const QString& by,
                const Value& result = Value());

    static Value masked(const Value& v);
    static const char* const kMask;

private:
    void write(Value line);

    JsonLinesLog m_file;
    bool m_keep = false;
    std::vector<std::string> m_lines;
    qint64 m_seq = 0;
};

} // namespace kelmoro::host
