/*
 * Answers HTTP requests from within the test's own event loop. handleRequest copies and records a
 * request first, then picks the reply by exact path, with the handler as fallback, and writes it
 * out. start() must succeed before origin() names a usable address.
 */
#include "support/http_fixture.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>

namespace kelmoro::test {

namespace {
QByteArray methodName(QHttpServerRequest::Method m)
{
    switch (m) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    default: return "OTHER";
    }
}
} // namespace

std::optional<QByteArray> HttpFixture::Request::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

HttpFixture::HttpFixture(QObject* parent) : QAbstractHttpServer(parent)
{
    m_handler = [](const Request&) { return Reply{404, QByteArray(), "text/plain", {}}; };
}

bool HttpFixture::start()
{
    // Port 0 lets the system choose a free port. listen returns the chosen one, or 0 on failure.
    m_port = listen(QHostAddress::LocalHost, 0);
    return m_port != 0;
}

QString HttpFixture::origin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

bool HttpFixture::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    Request r;
    r.method = methodName(request.method());
    r.path = request.url().path();
    r.query = request.query();
    for (const auto& pair : request.headers())
        r.headers.append({pair.first, pair.second});
    r.body = request.body();
    m_requests.append(r);

    // The path excludes the query, so /api/x?page=1 and /api/x?page=2 get the same fixed reply. A
    // handler can tell them apart by `query`.
    const auto fixed = m_replies.constFind(r.path);
    const Reply reply = fixed != m_replies.cend() ? *fixed : m_handler(r);

    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(QHttpServerResponder::StatusCode(reply.status));
    if (!reply.contentType.isEmpty())
        responder.writeHeader("Content-Type", reply.contentType);
    for (const auto& [name, value] : reply.headers)
        responder.writeHeader(name, value);
    // Tells the client where the body ends when the connection stays open; an empty body is
    // announced as 0.
    responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
    responder.writeBody(reply.body);
    return true;
}

// The base class calls this when handleRequest returns false, which it does not do here.
void HttpFixture::missingHandler(const QHttpServerRequest&, QTcpSocket*) {}

} // namespace kelmoro::test
