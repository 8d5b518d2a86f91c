// Fuzzes the host's HTTP request parser with arbitrary client bytes. It waits
// for more, refuses with one of its statuses, or reads one request; never
// crashes. A request it reads stays within the bounds, was addressed to the
// server, used no more bytes than it was given, and reads the same when more
// bytes follow it (the next request on the connection).
#include "http_server.h"

#include <cstdint>
#include <cstdlib>

using namespace kelmoro::host;

namespace {
bool addressedToUs(const HttpRequest& request, const QList<QByteArray>& hosts)
{
    for (const auto& [name, value] : request.headers) {
        if (name.compare("host", Qt::CaseInsensitive) == 0)
            return hosts.contains(value.toLower());
    }
    return false;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const QList<QByteArray> hosts = {"127.0.0.1:8787", "localhost:8787"};
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const HttpParse parsed = parseHttpRequest(bytes, hosts);
    switch (parsed.kind) {
    case HttpParse::NeedMore:
        // Waiting is only for a head that may still end within its bound.
        if (!bytes.contains("\r\n\r\n") && bytes.size() > HttpServer::kMaxHeadBytes)
            std::abort();
        break;
    case HttpParse::Refused:
        if (parsed.status != 400 && parsed.status != 413 && parsed.status != 421
            && parsed.status != 431 && parsed.status != 501)
            std::abort();
        break;
    case HttpParse::Complete: {
        if (parsed.consumed <= 0 || parsed.consumed > bytes.size())
            std::abort();
        if (parsed.request.body.size() > HttpServer::kMaxBodyBytes
            || !parsed.request.url.path().startsWith('/'))
            std::abort();
        if (!addressedToUs(parsed.request, hosts))
            std::abort();
        const HttpParse again = parseHttpRequest(bytes + "GET / HTTP/1.1\r\n", hosts);
        if (again.kind != HttpParse::Complete || again.consumed != parsed.consumed
            || again.request.body != parsed.request.body
            || again.request.method != parsed.request.method)
            std::abort();
        break;
    }
    }
    return 0;
}
