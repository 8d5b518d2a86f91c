#pragma once

#include <kelmoro/kelmoro_testing.h>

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
    QByteArray method;                            // as sent, e.g. "GET"
    QUrl url;                                     // http://<host>/<target>, the target undecoded
    QList<QPair<QByteArray, QByteArray>> headers; // in the order sent
    QByteArray body;
};

// Bounds that keep a broken or hostile client from holding the server's
// memory, sockets or attention. Times run on the module's clock (stepped in
// tests and headless runs, real time otherwise).
struct HttpLimits {
    int maxConnections = 64;          // more are answered 503 and closed
    qint64 idleTimeoutMs = 30 * 1000; // a kept-alive connection with no request under way is closed
    qint64 requestTimeoutMs =
        10 * 1000; // from a request's first byte to its last, else 408 and closed
    qint64 readAheadBytes =
        256 * 1024; // unread bytes taken from a client while its answer is awaited
};

// What reading the front of a connection's buffer gave.
struct HttpParse {
    enum Kind {
        NeedMore, // the request is not complete yet
        Complete, // `request` is whole; it took `consumed` bytes
        Refused,  // answer `status` and close
    } kind = NeedMore;
    int status = 0;
    HttpRequest request;
    qsizetype consumed = 0;
    bool keepAlive = true;
};

// Reads one request from the front of `buffer`: the head (at most
// kMaxHeadBytes), then a Content-Length body (at most kMaxBodyBytes). The
// Host header must be one of `allowedHosts` (compared without regard to
// case); an empty list accepts any. Needs no socket, so it can be fuzzed.
HttpParse parseHttpRequest(const QByteArray& buffer, const QList<QByteArray>& allowedHosts);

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
// it costs next to nothing. Only requests addressed to it by its loopback
// name and port are served, so a web page that rebinds a name of its own to
// 127.0.0.1 cannot reach it through a browser.
class HttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const HttpRequest& request, HttpResponder responder)>;

    explicit HttpServer(QObject* parent = nullptr);
    ~HttpServer() override;

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Takes effect for connections accepted afterwards.
    void setLimits(const HttpLimits& limits) { m_limits = limits; }
    const HttpLimits& limits() const { return m_limits; }
    // The port listened on, 0 when listening failed.
    quint16 listen(const QHostAddress& address, quint16 port);
    // The Host header values served: "127.0.0.1:<port>" and "localhost:<port>"
    // on loopback, else the address and port.
    const QList<QByteArray>& allowedHosts() const { return m_allowedHosts; }

    int connectionCount() const { return m_connections; }
    // Request bytes taken from clients and not yet handled, over all connections.
    qint64 bufferedBytes() const;

    // Bounds of one request.
    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;
    static constexpr qsizetype kMaxBodyBytes = 16 * 1024 * 1024;

private:
    friend class HttpConnection;
    void accept();

    std::unique_ptr<QTcpServer> m_tcp;
    Handler m_handler;
    HttpLimits m_limits;
    QList<QByteArray> m_allowedHosts;
    int m_connections = 0;
};

// One client's socket and the request being read or answered on it.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(QTcpSocket* socket, HttpServer* server);
    ~HttpConnection() override;

    QTcpSocket* socket() const { return m_socket; }
    bool answer(int status, const QByteArray& body, const HttpResponder::Headers& headers);
    // The handler let go of a request without answering.
    void abandoned();
    qint64 bufferedBytes() const;

private:
    // What the connection waits for, and so which time limit runs.
    enum class Phase { None, Idle, Request };

    void read();
    // Hands one request from the buffer to the handler; false when more bytes
    // are needed, the handler keeps it, or the connection ends.
    bool parseOne();
    void fail(int status);
    // Starts the time limit of what the connection now waits for.
    void updatePhase();
    void expire();

    QTcpSocket* m_socket;
    QPointer<HttpServer> m_server;
    HttpLimits m_limits;
    QByteArray m_buffer;
    bool m_busy = false;       // a request is with the handler
    bool m_closeAfter = false; // the client asked to close after the answer
    bool m_head = false;       // the answer carries no body (HEAD)
    Phase m_phase = Phase::None;
    testing::ModuleClock::TimerId m_timer = 0;
};

} // namespace kelmoro::host
