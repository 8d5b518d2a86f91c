/*
 * Serves HTTP on a Qt TCP listener, one HttpConnection per client socket. Bytes gather in the
 * connection's buffer, parseHttpRequest() takes one request off the front, and the server's
 * handler gets it with an HttpResponder that leads back to answer(). m_busy is the pivot: it is
 * set before the handler runs, stops further reading and parsing, and is cleared by answer(),
 * which then queues the next read. While a connection is not busy, a timer for the current phase
 * runs and expire() ends it. Each connection is a child of its socket, and the sockets are
 * children of the listener, so deleting either one cleans up what hangs below it.
 */
#include "http_server.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace kelmoro::host {

namespace {
QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 421: return "Misdirected Request";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // Any other status still needs some text on the status line, so 418 goes out as "418 Status".
    default: return "Status";
    }
}

bool isToken(const QByteArray& s)
{
    if (s.isEmpty())
        return false;
    for (char c : s) {
        // Bytes above 127 fail whether char is signed or not: as negative values they are below
        // the space, as positive ones they reach 127.
        if (c <= ' ' || c >= 127 || QByteArrayView("()<>@,;:\\\"/[]?={}").contains(c))
            return false;
    }
    return true;
}

// A loopback address names this machine only: what the Host header must say to reach it.
QList<QByteArray> hostsFor(const QHostAddress& address, quint16 port)
{
    const QByteArray p = ':' + QByteArray::number(port);
    if (address == QHostAddress(QHostAddress::LocalHost))
        return {"127.0.0.1" + p, "localhost" + p};
    if (address == QHostAddress(QHostAddress::LocalHostIPv6))
        return {"[::1]" + p, "localhost" + p};
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        return {'[' + address.toString().toLatin1() + ']' + p};
    return {address.toString().toLatin1() + p};
}
} // namespace

// Keeps no state between calls: while a request is incomplete, each call starts again at the front
// of the buffer. A refusal returns the fields filled so far, so only kind and status count then.
HttpParse parseHttpRequest(const QByteArray& buffer, const QList<QByteArray>& allowedHosts)
{
    HttpParse out;
    auto refuse = [&out](int status) {
        out.kind = HttpParse::Refused;
        out.status = status;
        return out;
    };
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    // Without the blank line the head may still be growing, so the answer is to wait, but only up
    // to the limit. Otherwise a client could send an endless head.
    if (end < 0)
        return buffer.size() > HttpServer::kMaxHeadBytes ? refuse(431) : out;
    if (end > HttpServer::kMaxHeadBytes)
        return refuse(431);
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> first = lines.first().trimmed().split(' ');
    // Exactly three parts are needed, so a doubled space, which gives an empty fourth part, is
    // refused. The target must start with a slash, which rules out full URLs and the * form.
    if (first.size() != 3 || !isToken(first[0]) || !first[1].startsWith('/')
        || !(first[2] == "HTTP/1.1" || first[2] == "HTTP/1.0"))
        return refuse(400);
    HttpRequest& request = out.request;
    request.method = first[0];
    qint64 length = 0;
    bool chunked = false;
    bool keepAlive = first[2] == "HTTP/1.1";
    int hosts = 0;
    QByteArray host;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // A colon at position 0 means an empty name. A space before the colon, as in "Host : x",
        // fails isToken().
        if (colon <= 0 || !isToken(line.left(colon)))
            return refuse(400);
        const QByteArray name = line.left(colon);
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        const QByteArray lower = name.toLower();
        if (lower == "content-length") {
            bool ok = false;
            length = value.toLongLong(&ok);
            if (!ok || length < 0)
                return refuse(400);
        } else if (lower == "transfer-encoding") {
            chunked = !value.isEmpty() && value.toLower() != "identity";
        } else if (lower == "connection") {
            // HTTP/1.1 starts with keep-alive on and HTTP/1.0 with it off; this header overrides
            // either. If both words appear, close wins.
            const QByteArray v = value.toLower();
            if (v.contains("close"))
                keepAlive = false;
            else if (v.contains("keep-alive"))
                keepAlive = true;
        } else if (lower == "host") {
            ++hosts;
            host = value.toLower();
        }
    }
    // One Host, and one of ours: a page on another site whose name was made
    // to point at 127.0.0.1 sends its own name here and is turned away.
    if (!allowedHosts.isEmpty()) {
        if (hosts != 1)
            return refuse(400);
        bool ours = false;
        for (const QByteArray& allowed : allowedHosts)
            ours = ours || host == allowed.toLower();
        if (!ours)
            return refuse(421);
    }
    if (chunked)
        return refuse(501);
    // The refusals come before the wait for the body, so an oversized or chunked request is
    // answered from its head alone.
    if (length > HttpServer::kMaxBodyBytes)
        return refuse(413);
    // The 4 is the blank line's "\r\n\r\n". With the head ending at 40 and a Content-Length of 10,
    // 54 bytes are needed and consumed; anything after them belongs to the next request.
    if (buffer.size() < end + 4 + length)
        return out;
    request.body = buffer.mid(end + 4, length);
    // The host in this URL is fixed and has no port. What the client sent is found in the Host
    // header.
    request.url = QUrl::fromEncoded("http://127.0.0.1" + first[1], QUrl::TolerantMode);
    out.kind = HttpParse::Complete;
    out.consumed = end + 4 + length;
    out.keepAlive = keepAlive;
    return out;
}

// write() clears the pointer, so a connection still set here means the request was never answered.
HttpResponder::~HttpResponder()
{
    if (m_connection)
        m_connection->abandoned();
}

bool HttpResponder::write(int status, const QByteArray& body, const Headers& headers)
{
    HttpConnection* c = m_connection.data();
    // Cleared before answering, so a second write() returns false and the destructor does not
    // report the request as abandoned.
    m_connection.clear();
    return c && c->answer(status, body, headers);
}

QTcpSocket* HttpResponder::socket() const
{
    return m_connection ? m_connection->socket() : nullptr;
}

HttpServer::HttpServer(QObject* parent) : QObject(parent), m_tcp(std::make_unique<QTcpServer>()) {}

// Reset in the body, while m_connections still exists, because each connection counts itself out
// as it is destroyed.
HttpServer::~HttpServer()
{
    // The clients' sockets are the listener's children and close with it.
    m_tcp.reset();
}

quint16 HttpServer::listen(const QHostAddress& address, quint16 port)
{
    if (!m_tcp->listen(address, port))
        return 0;
    // The port is read back from the listener, because asking for port 0 lets the system choose
    // one.
    m_allowedHosts = hostsFor(address, m_tcp->serverPort());
    connect(m_tcp.get(), &QTcpServer::newConnection, this, &HttpServer::accept);
    return m_tcp->serverPort();
}

qint64 HttpServer::bufferedBytes() const
{
    qint64 total = 0;
    if (m_tcp) {
        for (const HttpConnection* c : m_tcp->findChildren<HttpConnection*>())
            total += c->bufferedBytes();
    }
    return total;
}

void HttpServer::accept()
{
    // One signal may stand for several waiting clients, so the queue is emptied each time.
    while (QTcpSocket* socket = m_tcp->nextPendingConnection()) {
        if (m_connections >= m_limits.maxConnections) {
            // Said and closed at once: a client that keeps opening sockets
            // costs one short answer each, never a slot.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            socket->write("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: "
                          "close\r\n\r\n");
            socket->disconnectFromHost();
            continue;
        }
        // Not a leak: the connection becomes a child of its socket, which deletes itself once
        // disconnected. The constructor takes the slot and the destructor gives it back.
        new HttpConnection(socket, this);
    }
}

// The limits are copied, so a later setLimits() leaves this connection alone.
HttpConnection::HttpConnection(QTcpSocket* socket, HttpServer* server)
    : QObject(socket), m_socket(socket), m_server(server), m_limits(server->m_limits)
{
    ++server->m_connections;
    // While an answer is awaited nothing is read, and the socket takes no
    // more than this from the client; the rest waits in the client's own
    // buffers (TCP holds it back).
    socket->setReadBufferSize(m_limits.readAheadBytes);
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::read);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    updatePhase();
    // Bytes may have arrived before readyRead was connected, and no signal would come for them, so
    // they are read now.
    read();
}

HttpConnection::~HttpConnection()
{
    testing::ModuleClock::cancel(m_timer);
    if (m_server)
        --m_server->m_connections;
}

qint64 HttpConnection::bufferedBytes() const
{
    return m_buffer.size() + m_socket->bytesAvailable();
}

void HttpConnection::read()
{
    // Bytes left in the socket are picked up by the read that answer() queues.
    if (m_busy)
        return;
    m_buffer += m_socket->readAll();
    while (!m_busy && parseOne()) {}
    if (!m_busy)
        updatePhase();
}

bool HttpConnection::parseOne()
{
    // After an answer that closes the connection, requests still in the buffer are not served.
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    HttpParse parsed =
        parseHttpRequest(m_buffer, m_server ? m_server->m_allowedHosts : QList<QByteArray>());
    if (parsed.kind == HttpParse::NeedMore)
        return false;
    if (parsed.kind == HttpParse::Refused) {
        fail(parsed.status);
        return false;
    }
    // The request leaves the buffer and the flags are set before the handler is called, since it
    // may answer at once and answer() relies on all three flags.
    m_buffer.remove(0, parsed.consumed);
    m_closeAfter = !parsed.keepAlive;
    m_head = parsed.request.method == "HEAD";
    m_busy = true;
    // The handler may hold the answer as long as it likes (a fixture's delay).
    updatePhase();
    if (!m_server || !m_server->m_handler) {
        answer(500, QByteArray(), {});
        return !m_busy;
    }
    // A copy: the handler may replace itself.
    HttpServer::Handler handler = m_server->m_handler;
    QPointer<HttpConnection> self(this);
    handler(parsed.request, HttpResponder(this));
    return self && !m_busy;
}

void HttpConnection::updatePhase()
{
    Phase next = Phase::None;
    // While busy the phase is None and no timer runs, so a slow handler is not cut off. Bytes left
    // over from a pipelined request start the Request phase straight away.
    if (!m_busy && m_socket->state() == QAbstractSocket::ConnectedState)
        next = m_buffer.isEmpty() && m_socket->bytesAvailable() == 0 ? Phase::Idle : Phase::Request;
    // A request's time runs from its first byte: more bytes do not extend it,
    // so a client that trickles one byte at a time still runs out.
    if (next == m_phase && next != Phase::Idle)
        return;
    testing::ModuleClock::cancel(m_timer);
    m_timer = 0;
    m_phase = next;
    if (next == Phase::Idle)
        m_timer =
            testing::ModuleClock::schedule(m_limits.idleTimeoutMs, this, [this] { expire(); });
    else if (next == Phase::Request)
        m_timer =
            testing::ModuleClock::schedule(m_limits.requestTimeoutMs, this, [this] { expire(); });
}

void HttpConnection::expire()
{
    m_timer = 0;
    if (m_busy)
        return;
    // A half-sent request gets a 408 before the close; an idle connection is closed without a
    // word, as no request is waiting for an answer.
    if (m_phase == Phase::Request) {
        fail(408);
        return;
    }
    m_phase = Phase::None;
    m_socket->disconnectFromHost();
}

bool HttpConnection::answer(int status, const QByteArray& body,
                            const HttpResponder::Headers& headers)
{
    if (!m_busy || m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    m_busy = false;
    const bool bodyless = status == 204 || status == 304 || (status >= 100 && status < 200);
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    for (const auto& [name, value] : headers)
        out += name + ": " + value + "\r\n";
    // For HEAD the length of the body is still stated though the body itself is left out below.
    if (!bodyless)
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (m_closeAfter)
        out += "Connection: close\r\n";
    out += "\r\n";
    if (!bodyless && !m_head)
        out += body;
    m_socket->write(out);
    if (m_closeAfter) {
        m_phase = Phase::None;
        testing::ModuleClock::cancel(m_timer);
        m_timer = 0;
        // disconnectFromHost() first sends what is still waiting to be written, so the answer just
        // queued is not lost.
        m_socket->disconnectFromHost();
        return true;
    }
    updatePhase();
    // The next request may already be waiting; read it once this answer has gone.
    QMetaObject::invokeMethod(this, &HttpConnection::read, Qt::QueuedConnection);
    return true;
}

void HttpConnection::abandoned()
{
    // Later, not now: closing emits signals that may reach whoever is just
    // letting go of the request.
    if (m_busy)
        QMetaObject::invokeMethod(m_socket, &QTcpSocket::abort, Qt::QueuedConnection);
}

// Marks the connection busy so that answer() accepts a reply no handler was asked for. The buffer
// is dropped because after a bad request there is no telling where the next one starts, and for
// the same reason the connection closes.
void HttpConnection::fail(int status)
{
    m_busy = true;
    m_head = false;
    m_closeAfter = true;
    m_buffer.clear();
    answer(status, QByteArray(), {});
}

} // namespace kelmoro::host
