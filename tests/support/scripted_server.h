#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QUrlQuery>
#include <optional>
#include <utility>

namespace kelmoro::test {

// One thing the server does on a connection.
struct ScriptStep {
    enum class Kind { readRequest, write, pause, close, reset, stopReading };
    Kind kind;
    QByteArray bytes;
    int ms = 0;
};

// What the server does on one connection, step by step. After the last step
// the connection stays open and silent until the client or the server ends it.
class Script {
public:
    // Waits until one whole request (head and Content-Length body) has arrived and records it.
    Script& readRequest();
    Script& write(const QByteArray& bytes);
    Script& pause(int ms);
    // Ends the connection in order, after what was written has gone out.
    Script& close();
    // Ends the connection with a TCP reset.
    Script& reset();
    // Leaves whatever the client sends unread, so that an upload stalls once
    // the socket buffers are full.
    Script& stopReading();

    const QList<ScriptStep>& steps() const { return m_steps; }

    // Ready-made scripts.
    // Reads the request, answers and closes.
    static Script respond(int status, const QByteArray& body = QByteArray(),
                          const QByteArray& contentType = "application/json",
                          const QList<std::pair<QByteArray, QByteArray>>& headers = {});
    // Reads the request, writes these bytes as they are, closes.
    static Script raw(const QByteArray& bytes);
    // Reads the request and never answers.
    static Script silent();
    // Accepts and reads nothing at all.
    static Script noRead();
    // Reads the request, sends the head, then the pieces with `gapMs` between them, then closes.
    static Script dribble(const QByteArray& head, const QList<QByteArray>& pieces, int gapMs);
    // Reads the request, announces `announced` body bytes, sends `part` and resets.
    static Script resetMidBody(int announced, const QByteArray& part);

    // A response head with Content-Length and "Connection: close".
    static QByteArray head(int status, qsizetype contentLength,
                           const QByteArray& contentType = "application/json",
                           const QList<std::pair<QByteArray, QByteArray>>& headers = {});
    // A whole response: head and body.
    static QByteArray response(int status, const QByteArray& body,
                               const QByteArray& contentType = "application/json",
                               const QList<std::pair<QByteArray, QByteArray>>& headers = {});

private:
    QList<ScriptStep> m_steps;
};

// A request as it arrived on the wire.
struct ReceivedRequest {
    QByteArray method;
    QByteArray target; // path and query exactly as sent
    QByteArray path;
    QByteArray query; // the encoded query, without "?"
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The first header of that name (case-insensitive), or nothing.
    std::optional<QByteArray> header(const QByteArray& name) const;
    int headerCount(const QByteArray& name) const;
    // The query's pairs, decoded, in order.
    QList<std::pair<QString, QString>> queryItems() const;
};

class ScriptedConnection;

// A loopback TCP server on 127.0.0.1 and an ephemeral port that plays a
// script on every connection: for fault injection (never accepting, silence,
// dribbling, resets, raw responses) and for looking at requests byte by byte.
class ScriptedServer : public QObject {
    Q_OBJECT
public:
    enum class Mode {
        accepting,
        // The listen queue is full and never drained: a client's connection
        // attempt is never completed.
        neverAccepting,
    };

    explicit ScriptedServer(QObject* parent = nullptr);
    ~ScriptedServer() override;

    bool listen(Mode mode = Mode::accepting);
    // Serves TLS with this certificate and key (call before listen).
    void useTls(const QSslCertificate& certificate, const QSslKey& key);
    // Makes the kernel buffer of accepted connections small (call after listen).
    void setReceiveBufferSize(int bytes);

    quint16 port() const;
    // "http://127.0.0.1:<port>", or https with TLS.
    QString origin() const;
    QString baseUrl() const { return origin() + QLatin1Char('/'); }

    // The script of every connection that has none queued (at first: respond 200 "{}").
    void setDefaultScript(const Script& script) { m_default = script; }
    // The script of the next connection that arrives.
    void enqueue(const Script& script) { m_queue.append(script); }

    const QList<ReceivedRequest>& requests() const { return m_requests; }
    int connectionCount() const { return m_connectionCount; }
    // Ends every connection at once.
    void dropConnections();

signals:
    void requestReceived();

private:
    friend class ScriptedConnection;
    class Listener;

    Listener* m_listener = nullptr;
    QList<QPointer<QTcpSocket>> m_fillers;
    QList<ScriptedConnection*> m_connections; // children; live as long as the server
    QList<Script> m_queue;
    Script m_default;
    QList<ReceivedRequest> m_requests;
    int m_connectionCount = 0;
    std::optional<std::pair<QSslCertificate, QSslKey>> m_tls;
};

} // namespace kelmoro::test
