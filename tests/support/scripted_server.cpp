/*
 * Plays scripted answers over raw TCP or TLS, so that tests control the bytes, the timing and the
 * way a connection ends. The listener queues accepted sockets, and the server pairs each with the
 * next queued script, or the default one, in a ScriptedConnection. There next() runs steps until
 * one has to wait; incoming data or a timer then resumes it. Parsed requests are recorded on the
 * server. All of this needs a running event loop.
 */
#include "support/scripted_server.h"

#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <sys/socket.h>

namespace kelmoro::test {

namespace {
QByteArray reasonOf(int status)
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
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}
} // namespace

Script& Script::readRequest()
{
    m_steps.append({ScriptStep::Kind::readRequest, {}, 0});
    return *this;
}
Script& Script::write(const QByteArray& bytes)
{
    m_steps.append({ScriptStep::Kind::write, bytes, 0});
    return *this;
}
Script& Script::pause(int ms)
{
    m_steps.append({ScriptStep::Kind::pause, {}, ms});
    return *this;
}
Script& Script::close()
{
    m_steps.append({ScriptStep::Kind::close, {}, 0});
    return *this;
}
Script& Script::reset()
{
    m_steps.append({ScriptStep::Kind::reset, {}, 0});
    return *this;
}
Script& Script::stopReading()
{
    m_steps.append({ScriptStep::Kind::stopReading, {}, 0});
    return *this;
}

// The length is passed in rather than measured, so a script can announce more bytes than it sends,
// as resetMidBody does.
QByteArray Script::head(int status, qsizetype contentLength, const QByteArray& contentType,
                        const QList<std::pair<QByteArray, QByteArray>>& headers)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonOf(status) + "\r\n";
    if (!contentType.isEmpty())
        out += "Content-Type: " + contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    for (const auto& [name, value] : headers)
        out += name + ": " + value + "\r\n";
    out += "Connection: close\r\n\r\n";
    return out;
}

QByteArray Script::response(int status, const QByteArray& body, const QByteArray& contentType,
                            const QList<std::pair<QByteArray, QByteArray>>& headers)
{
    return head(status, body.size(), contentType, headers) + body;
}

Script Script::respond(int status, const QByteArray& body, const QByteArray& contentType,
                       const QList<std::pair<QByteArray, QByteArray>>& headers)
{
    return raw(response(status, body, contentType, headers));
}

Script Script::raw(const QByteArray& bytes)
{
    Script s;
    s.readRequest().write(bytes).close();
    return s;
}

// With no close step the connection stays open after the request, so the client waits until its
// own timeout.
Script Script::silent()
{
    Script s;
    s.readRequest();
    return s;
}

Script Script::noRead()
{
    Script s;
    s.stopReading();
    return s;
}

// The gap comes before each piece: three pieces at 100 ms end about 300 ms after the head. `head`
// is sent as given, so its Content-Length has to match the pieces for a complete response.
Script Script::dribble(const QByteArray& head, const QList<QByteArray>& pieces, int gapMs)
{
    Script s;
    s.readRequest().write(head);
    for (const QByteArray& piece : pieces)
        s.pause(gapMs).write(piece);
    s.close();
    return s;
}

// `announced` must exceed the size of `part`, or the body is already complete when the reset
// comes.
Script Script::resetMidBody(int announced, const QByteArray& part)
{
    Script s;
    // The pause lets the client take the head and the first bytes before the reset.
    s.readRequest().write(head(200, announced, "text/plain")).write(part).pause(50).reset();
    return s;
}

std::optional<QByteArray> ReceivedRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

// Reveals a header sent twice, which header() hides by returning the first match.
int ReceivedRequest::headerCount(const QByteArray& name) const
{
    int n = 0;
    for (const auto& pair : headers)
        n += pair.first.compare(name, Qt::CaseInsensitive) == 0 ? 1 : 0;
    return n;
}

QList<std::pair<QString, QString>> ReceivedRequest::queryItems() const
{
    QList<std::pair<QString, QString>> out;
    if (query.isEmpty())
        return out;
    // Splits at the first '=' alone: "a=1&b&c=x=y" gives (a, 1), (b, empty) and (c, x=y). A '+'
    // stays a '+', since percent decoding leaves it as it is.
    for (const QByteArray& pair : query.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        const QByteArray key = eq < 0 ? pair : pair.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        out.append({QUrl::fromPercentEncoding(key), QUrl::fromPercentEncoding(value)});
    }
    return out;
}

// Accepts connections, with TLS when asked.
class ScriptedServer::Listener : public QTcpServer {
public:
    explicit Listener(ScriptedServer* owner) : QTcpServer(owner), m_owner(owner) {}

protected:
    void incomingConnection(qintptr handle) override
    {
        if (!m_owner->m_tls) {
            QTcpServer::incomingConnection(handle);
            return;
        }
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(handle)) {
            delete socket;
            return;
        }
        socket->setLocalCertificate(m_owner->m_tls->first);
        socket->setPrivateKey(m_owner->m_tls->second);
        // The client is not asked for a certificate of its own.
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        socket->startServerEncryption();
        // Queued while the handshake is still under way. QSslSocket holds back what a script
        // writes until encryption stands.
        addPendingConnection(socket);
    }

private:
    ScriptedServer* m_owner;
};

// Plays one script on one accepted socket.
class ScriptedConnection : public QObject {
public:
    ScriptedConnection(ScriptedServer* server, QTcpSocket* socket, const Script& script)
        : QObject(server), m_server(server), m_socket(socket), m_steps(script.steps())
    {
        // Takes the socket over from the listener, so it dies with this connection.
        m_socket->setParent(this);
        connect(m_socket, &QTcpSocket::readyRead, this, &ScriptedConnection::onReadyRead);
        connect(m_socket, &QTcpSocket::disconnected, this, [this] { m_ended = true; });
        // Starts at once, because a script may write before it reads.
        next();
    }

    void drop()
    {
        // Set before the abort, so a pause timer that fires later finds the script ended.
        m_ended = true;
        m_socket->abort();
    }

private:
    void onReadyRead()
    {
        if (!m_reading)
            return;
        // Bytes are kept even while no step waits for them; a later readRequest step finds them in
        // the buffer.
        m_buffer += m_socket->readAll();
        if (m_waitingForRequest && takeRequest()) {
            m_waitingForRequest = false;
            next();
        }
    }

    // Parses one request off the front of the buffer once it is whole.
    bool takeRequest()
    {
        // Until the head and body are whole this returns false and leaves the buffer untouched, so
        // the next data can simply try again.
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        const QList<QByteArray> lines = m_buffer.left(end).split('\n');
        ReceivedRequest req;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        req.method = first.value(0);
        req.target = first.value(1);
        const qsizetype q = req.target.indexOf('?');
        req.path = q < 0 ? req.target : req.target.left(q);
        req.query = q < 0 ? QByteArray() : req.target.mid(q + 1);
        // Stays 0 without a Content-Length header, and the request then counts as having no body.
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            req.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
        }
        // The 4 is the blank line's "\r\n\r\n". With the head ending at 35 and a length of 5, 44
        // bytes must have arrived.
        if (m_buffer.size() < end + 4 + length)
            return false;
        req.body = m_buffer.mid(end + 4, length);
        // Bytes past this request stay for the next readRequest step.
        m_buffer.remove(0, end + 4 + length);
        // Recorded before the signal, so a slot already finds the request in the list.
        m_server->m_requests.append(req);
        emit m_server->requestReceived();
        return true;
    }

    void next()
    {
        while (!m_ended && m_index < m_steps.size()) {
            // The index moves on before the step runs, so a resumed script continues with the
            // following step.
            const ScriptStep step = m_steps.at(m_index++);
            switch (step.kind) {
            case ScriptStep::Kind::readRequest:
                // The request may have arrived during a pause; waiting for readyRead would then
                // stall the script.
                if (!takeRequest()) {
                    m_waitingForRequest = true;
                    return;
                }
                break;
            case ScriptStep::Kind::write:
                m_socket->write(step.bytes);
                m_socket->flush();
                break;
            case ScriptStep::Kind::pause:
                // `this` as context cancels the timer if the connection object is destroyed first.
                QTimer::singleShot(step.ms, this, [this] { next(); });
                return;
            // Bytes still pending are sent before the socket closes. Steps after a close are not
            // played.
            case ScriptStep::Kind::close: m_socket->disconnectFromHost(); return;
            case ScriptStep::Kind::reset: {
                // Lingering with a time of zero makes the close send a TCP reset instead of an
                // orderly end, and it has to be set before abort() closes the descriptor.
                const linger hard{1, 0};
                ::setsockopt(int(m_socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard,
                             sizeof hard);
                m_socket->abort();
                m_ended = true;
                return;
            }
            case ScriptStep::Kind::stopReading:
                m_reading = false;
                // Qt now stops draining the socket, so the kernel's receive buffer fills and the
                // client's sending stalls.
                m_socket->setReadBufferSize(1);
                break;
            }
        }
    }

    ScriptedServer* m_server;
    QTcpSocket* m_socket;
    QList<ScriptStep> m_steps;
    qsizetype m_index = 0;
    QByteArray m_buffer;
    bool m_waitingForRequest = false;
    bool m_reading = true;
    bool m_ended = false;
};

ScriptedServer::ScriptedServer(QObject* parent) : QObject(parent), m_listener(new Listener(this))
{
    m_default = Script::respond(200, "{}");
    connect(m_listener, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting sockets, so the queue is emptied.
        while (QTcpSocket* socket = m_listener->nextPendingConnection()) {
            ++m_connectionCount;
            // Scripts go by order of connection, not by path or request: a client that opens two
            // connections uses up two.
            const Script script = m_queue.isEmpty() ? m_default : m_queue.takeFirst();
            m_connections.append(new ScriptedConnection(this, socket, script));
        }
    });
}

ScriptedServer::~ScriptedServer()
{
    // Fillers are created without a parent, so they are deleted by hand.
    for (const auto& filler : m_fillers)
        delete filler.data();
}

bool ScriptedServer::listen(Mode mode)
{
    // The backlog takes effect when listening starts, so it is set first.
    if (mode == Mode::neverAccepting)
        m_listener->setListenBacklogSize(0);
    if (!m_listener->listen(QHostAddress::LocalHost, 0))
        return false;
    if (mode == Mode::neverAccepting) {
        m_listener->pauseAccepting();
        // With a backlog of 0 the kernel queues one finished handshake; once
        // that place is taken, further connection attempts go unanswered.
        auto* filler = new QTcpSocket;
        filler->connectToHost(QHostAddress::LocalHost, port());
        // The kernel completes the handshake by itself, so this succeeds although nothing accepts
        // the connection.
        if (!filler->waitForConnected(2000)) {
            delete filler;
            return false;
        }
        m_fillers.append(filler);
    }
    return true;
}

void ScriptedServer::useTls(const QSslCertificate& certificate, const QSslKey& key)
{
    // Applies to connections accepted from now on, and switches origin() to https.
    m_tls = std::make_pair(certificate, key);
}

// Call after listen(), since there is no descriptor before. Sockets accepted later inherit the
// size.
void ScriptedServer::setReceiveBufferSize(int bytes)
{
    ::setsockopt(int(m_listener->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

quint16 ScriptedServer::port() const
{
    return m_listener->serverPort();
}

QString ScriptedServer::origin() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(port());
}

void ScriptedServer::dropConnections()
{
    // Finished connections stay in the list; dropping them again has no effect.
    for (ScriptedConnection* c : m_connections)
        c->drop();
}

} // namespace kelmoro::test
