#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace kelmoro::host {

class HttpConnection;

// One HTTP request as the demo API reads it.
struct HttpRequest {
    QByteArray method;                              // as sent, e.g. "GET"
    QUrl url;                                       // http://<host>/<target>, the target undecoded
    QList<QPair<QByteArray, QByteArray>> headers;   // in the order sent
    QByteArray body;
};

// The handle to answer one request, now or later. Move-only; answering after
// the client has gone does nothing.
class HttpResponder {
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    HttpResponder() = default;
    HttpResponder(HttpResponder&&) noexcept = default;
    HttpResponder& operator=(HttpResponder&&) noexcept = default;
    HttpResponder(const HttpResponder&) = delete;
    HttpResponder& operator=(const HttpResponder&) = delete;
    ~HttpResponder();

    // Writes the whole answer; Content-Length is added (left out, with the
    // body, for 204 and 304). False when the client is gone or it was answered.
    bool write(int status, const QByteArray& body, const Headers& headers = {});
    QTcpSocket* socket() const;

private:
    friend class HttpConnection;
    explicit HttpResponder(HttpConnection* connection) : m_connection(connection) {}
    QPointer<HttpConnection> m_connection;
};

// A small HTTP/1.1 server for the demo API on loopback: requests with a
// Content-Length body (no chunked uploads), keep-alive, one request at a time
// per connection, every request to one handler. It needs no TLS, so starting
// it costs next to nothing.
class HttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const HttpRequest& request, HttpResponder responder)>;

    explicit HttpServer(QObject* parent = nullptr);
    ~HttpServer() override;

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // The port listened on, 0 when listening failed.
    quint16 listen(const QHostAddress& address, quint16 port);

    // Bounds that keep a broken client from filling memory.
    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;
    static constexpr qsizetype kMaxBodyBytes = 16 * 1024 * 1024;

private:
    friend class HttpConnection;
    void accept();

    std::unique_ptr<QTcpServer> m_tcp;
    Handler m_handler;
};

// One client's socket and the request being read or answered on it.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(QTcpSocket* socket, HttpServer* server);

    QTcpSocket* socket() const { return m_socket; }
    bool answer(int status, const QByteArray& body, const HttpResponder::Headers& headers);
    // The handler let go of a request without answering.
    void abandoned();

private:
    void read();
    // Parses one request from the buffer; false when more bytes are needed or the connection ends.
    bool parseOne();
    void fail(int status);

    QTcpSocket* m_socket;
    QPointer<HttpServer> m_server;
    QByteArray m_buffer;
    bool m_busy = false;        // a request is with the handler
    bool m_closeAfter = false;  // the client asked to close after the answer
    bool m_head = false;        // the answer carries no body (HEAD)
};

} // namespace kelmoro::host
