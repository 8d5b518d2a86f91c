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
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

bool isToken(const QByteArray& s)
{
    if (s.isEmpty())
        return false;
    for (char c : s) {
        if (c <= ' ' || c >= 127 || QByteArrayView("()<>@,;:\\\"/[]?={}").contains(c))
            return false;
    }
    return true;
}
} // namespace

HttpResponder::~HttpResponder()
{
    if (m_connection)
        m_connection->abandoned();
}

bool HttpResponder::write(int status, const QByteArray& body, const Headers& headers)
{
    HttpConnection* c = m_connection.data();
    m_connection.clear();
    return c && c->answer(status, body, headers);
}

QTcpSocket* HttpResponder::socket() const
{
    return m_connection ? m_connection->socket() : nullptr;
}

HttpServer::HttpServer(QObject* parent) : QObject(parent), m_tcp(std::make_unique<QTcpServer>()) {}

HttpServer::~HttpServer()
{
    // The clients' sockets are the listener's children and close with it.
    m_tcp.reset();
}

quint16 HttpServer::listen(const QHostAddress& address, quint16 port)
{
    if (!m_tcp->listen(address, port))
        return 0;
    connect(m_tcp.get(), &QTcpServer::newConnection, this, &HttpServer::accept);
    return m_tcp->serverPort();
}

void HttpServer::accept()
{
    while (QTcpSocket* socket = m_tcp->nextPendingConnection())
        new HttpConnection(socket, this);
}

HttpConnection::HttpConnection(QTcpSocket* socket, HttpServer* server)
    : QObject(socket), m_socket(socket), m_server(server)
{
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::read);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    read();
}

void HttpConnection::read()
{
    if (m_busy)
        return;
    m_buffer += m_socket->readAll();
    while (!m_busy && parseOne()) {
    }
}

bool HttpConnection::parseOne()
{
    const qsizetype end = m_buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (m_buffer.size() > HttpServer::kMaxHeadBytes)
            fail(431);
        return false;
    }
    if (end > HttpServer::kMaxHeadBytes) {
        fail(431);
        return false;
    }
    const QList<QByteArray> lines = m_buffer.left(end).split('\n');
    const QList<QByteArray> first = lines.first().trimmed().split(' ');
    if (first.size() != 3 || !isToken(first[0]) || !first[1].startsWith('/')
        || !(first[2] == "HTTP/1.1" || first[2] == "HTTP/1.0")) {
        fail(400);
        return false;
    }
    HttpRequest request;
    request.method = first[0];
    qint64 length = 0;
    bool chunked = false;
    bool keepAlive = first[2] == "HTTP/1.1";
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !isToken(line.left(colon))) {
            fail(400);
            return false;
        }
        const QByteArray name = line.left(colon);
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        const QByteArray lower = name.toLower();
        if (lower == "content-length") {
            bool ok = false;
            length = value.toLongLong(&ok);
            if (!ok || length < 0) {
                fail(400);
                return false;
            }
        } else if (lower == "transfer-encoding") {
            chunked = !value.isEmpty() && value.toLower() != "identity";
        } else if (lower == "connection") {
            const QByteArray v = value.toLower();
            if (v.contains("close"))
                keepAlive = false;
            else if (v.contains("keep-alive"))
                keepAlive = true;
        }
    }
    if (chunked) {
        fail(501);
        return false;
    }
    if (length > HttpServer::kMaxBodyBytes) {
        fail(413);
        return false;
    }
    if (m_buffer.size() < end + 4 + length)
        return false;
    request.body = m_buffer.mid(end + 4, length);
    m_buffer.remove(0, end + 4 + length);
    request.url = QUrl::fromEncoded("http://127.0.0.1" + first[1], QUrl::TolerantMode);
    m_closeAfter = !keepAlive;
    m_head = request.method == "HEAD";
    m_busy = true;
    if (!m_server || !m_server->m_handler) {
        answer(500, QByteArray(), {});
        return !m_busy;
    }
    // A copy: the handler may replace itself.
    HttpServer::Handler handler = m_server->m_handler;
    QPointer<HttpConnection> self(this);
    handler(request, HttpResponder(this));
    return self && !m_busy;
}

bool HttpConnection::answer(int status, const QByteArray& body, const HttpResponder::Headers& headers)
{
    if (!m_busy || m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    m_busy = false;
    const bool bodyless = status == 204 || status == 304 || (status >= 100 && status < 200);
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    for (const auto& [name, value] : headers)
        out += name + ": " + value + "\r\n";
    if (!bodyless)
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (m_closeAfter)
        out += "Connection: close\r\n";
    out += "\r\n";
    if (!bodyless && !m_head)
        out += body;
    m_socket->write(out);
    if (m_closeAfter) {
        m_socket->disconnectFromHost();
        return true;
    }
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

void HttpConnection::fail(int status)
{
    m_busy = true;
    m_head = false;
    m_closeAfter = true;
    m_buffer.clear();
    answer(status, QByteArray(), {});
}

} // namespace kelmoro::host
