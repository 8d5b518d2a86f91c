// The host's small HTTP server on a real loopback socket, as raw clients see
// it: requests split across packets, several on one connection, answers held
// back, closing, the malformed requests it refuses, the Host it insists on,
// and its limits (connections, idle and slow clients, read-ahead) on the
// stepped clock.
#include "http_server.h"
#include "support/test_clock.h"

#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <vector>

using namespace kelmoro::host;

namespace {
constexpr int kIoTimeoutMs = 10000;

// Reads whole answers (head and Content-Length body) off a client socket.
struct Answers {
    QByteArray data;
    QList<QByteArray> heads;
    QList<QByteArray> bodies;

    // Parses what has arrived; true once `count` answers are complete.
    bool have(qsizetype count)
    {
        while (true) {
            const qsizetype end = data.indexOf("\r\n\r\n");
            if (end < 0)
                break;
            const QByteArray head = data.left(end);
            qsizetype length = 0;
            for (const QByteArray& line : head.split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            const bool noBody =
                head.startsWith("HTTP/1.1 204") || head.startsWith("HTTP/1.1 304") || headOnly;
            const qsizetype bodyLength = noBody ? 0 : length;
            if (data.size() < end + 4 + bodyLength)
                break;
            heads << head;
            bodies << data.mid(end + 4, bodyLength);
            data.remove(0, end + 4 + bodyLength);
        }
        return heads.size() >= count;
    }
    bool headOnly = false;
};
} // namespace

class HttpServerTest : public QObject {
    Q_OBJECT
    std::unique_ptr<HttpServer> m_server;
    quint16 m_port = 0;
    std::vector<HttpRequest> m_requests;
    std::vector<HttpResponder> m_held;
    bool m_hold = false;

    // A client connected to the server.
    std::unique_ptr<QTcpSocket> connect()
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, m_port);
        if (!socket->waitForConnected(kIoTimeoutMs))
            return nullptr;
        return socket;
    }

    // The Host header of a request addressed to this server.
    QByteArray host() const { return "Host: 127.0.0.1:" + QByteArray::number(m_port) + "\r\n"; }

    // Sends a request with this server's Host header added after the request
    // line (unless it has a Host of its own or no line end yet).
    void send(QTcpSocket& socket, QByteArray request) const
    {
        const qsizetype eol = request.indexOf("\r\n");
        if (eol >= 0 && !request.toLower().contains("\r\nhost:"))
            request.insert(eol + 2, host());
        socket.write(request);
    }

    static bool read(QTcpSocket& socket, Answers& answers, qsizetype count)
    {
        return QTest::qWaitFor(
            [&] {
            answers.data += socket.readAll();
            return answers.have(count);
            },
            kIoTimeoutMs);
    }

private slots:
    void init()
    {
        m_requests.clear();
        m_held.clear();
        m_hold = false;
        m_server = std::make_unique<HttpServer>();
        // Echoes the method, the decoded path and the body; 204 for /empty.
        m_server->setHandler([this](const HttpRequest& request, HttpResponder responder) {
            m_requests.push_back(request);
            if (m_hold) {
                m_held.push_back(std::move(responder));
                return;
            }
            const QString path = request.url.path(QUrl::FullyDecoded);
            if (path == "/empty") {
                responder.write(204, "ignored", {{"X-Kind", "empty"}});
                return;
            }
            responder.write(200, request.method + ' ' + path.toUtf8() + ' ' + request.body,
                            {{"Content-Type", "text/plain"}});
        });
        m_port = m_server->listen(QHostAddress::LocalHost, 0);
        QVERIFY(m_port != 0);
    }

    void cleanup()
    {
        m_held.clear();
        m_server.reset();
    }

    // Several requests on one connection, the second split across writes and
    // sent before the first answer: answered in order, the connection kept.
    void keepAliveInOrder()
    {
        auto client = connect();
        QVERIFY(client);
        send(*client, "POST /a%20b?x=1 HTTP/1.1\r\nContent-Length: 5\r\n\r\nhel");
        client->flush();
        QTest::qWait(20);
        client->write("lo");
        send(*client, "GET /second HTTP/1.1\r\n");
        client->flush();
        QTest::qWait(20);
        client->write("\r\n");
        Answers answers;
        QVERIFY(read(*client, answers, 2));
        QVERIFY2(answers.heads[0].startsWith("HTTP/1.1 200 OK\r\n"), answers.heads[0]);
        QCOMPARE(answers.bodies[0], QByteArray("POST /a b hello"));
        QCOMPARE(answers.bodies[1], QByteArray("GET /second "));
        QVERIFY(answers.heads[0].contains("Content-Type: text/plain"));
        QCOMPARE(client->state(), QAbstractSocket::ConnectedState);
        QCOMPARE(m_requests.size(), size_t(2));
        QCOMPARE(m_requests[0].url.query(), QStringLiteral("x=1"));
        QCOMPARE(
            m_requests[0].headers.first(),
            (QPair<QByteArray, QByteArray>("Host", "127.0.0.1:" + QByteArray::number(m_port))));
    }

    // A held answer goes out when given; the next request waits for it.
    void heldAnswer()
    {
        m_hold = true;
        auto client = connect();
        QVERIFY(client);
        client->write("GET /one HTTP/1.1\r\n" + host() + "\r\nGET /two HTTP/1.1\r\n" + host()
                      + "\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(m_held.size(), size_t(1), kIoTimeoutMs);
        QTest::qWait(50);
        QCOMPARE(m_requests.size(), size_t(1)); // the second waits its turn
        m_hold = false;
        QVERIFY(m_held[0].write(200, "first"));
        QVERIFY(!m_held[0].write(200, "again")); // one answer per request
        Answers answers;
        QVERIFY(read(*client, answers, 2));
        QCOMPARE(answers.bodies[0], QByteArray("first"));
        QCOMPARE(answers.bodies[1], QByteArray("GET /two "));
    }

    // A client that leaves makes its held answer a no-op.
    void answerAfterTheClientLeft()
    {
        m_hold = true;
        auto client = connect();
        QVERIFY(client);
        send(*client, "GET /gone HTTP/1.1\r\n\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(m_held.size(), size_t(1), kIoTimeoutMs);
        client->abort();
        QTRY_VERIFY_WITH_TIMEOUT(!m_held[0].socket(), kIoTimeoutMs);
        QVERIFY(!m_held[0].write(200, "late"));
    }

    // Statuses without a body, HEAD, and Connection: close.
    void bodylessAnswers_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("statusLine");
        QTest::addColumn<bool>("closes");
        QTest::newRow("204 has no body and no length")
            << QByteArray("GET /empty HTTP/1.1\r\n\r\n") << QByteArray("HTTP/1.1 204 No Content")
            << false;
        QTest::newRow("HEAD keeps the length, sends no body")
            << QByteArray("HEAD /x HTTP/1.1\r\n\r\n") << QByteArray("HTTP/1.1 200 OK") << false;
        QTest::newRow("Connection: close")
            << QByteArray("GET /x HTTP/1.1\r\nConnection: close\r\n\r\n")
            << QByteArray("HTTP/1.1 200 OK") << true;
        QTest::newRow("HTTP/1.0 closes")
            << QByteArray("GET /x HTTP/1.0\r\n\r\n") << QByteArray("HTTP/1.1 200 OK") << true;
    }
    void bodylessAnswers()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, statusLine);
        QFETCH(bool, closes);
        auto client = connect();
        QVERIFY(client);
        send(*client, request);
        Answers answers;
        answers.headOnly = request.startsWith("HEAD");
        QVERIFY(read(*client, answers, 1));
        QVERIFY2(answers.heads[0].startsWith(statusLine), answers.heads[0]);
        if (statusLine.contains("204")) {
            QVERIFY(!answers.heads[0].toLower().contains("content-length"));
            QVERIFY(answers.heads[0].contains("X-Kind: empty"));
        }
        if (request.startsWith("HEAD"))
            QVERIFY(answers.heads[0].contains("Content-Length: 8"));
        if (closes)
            QTRY_COMPARE_WITH_TIMEOUT(client->state(), QAbstractSocket::UnconnectedState,
                                      kIoTimeoutMs);
        QTest::qWait(30);
        client->readAll();
        QVERIFY(answers.data.isEmpty()
                && client->bytesAvailable() == 0); // nothing after the answer
        if (!closes)
            QCOMPARE(client->state(), QAbstractSocket::ConnectedState);
    }

    // What the server refuses, and that it then closes the connection.
    void refused_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::newRow("no target") << QByteArray("GET HTTP/1.1\r\n\r\n") << 400;
        QTest::newRow("target not a path") << QByteArray("GET http://x/ HTTP/1.1\r\n\r\n") << 400;
        QTest::newRow("unknown version") << QByteArray("GET / HTTP/2\r\n\r\n") << 400;
        QTest::newRow("header without colon")
            << QByteArray("GET / HTTP/1.1\r\nbroken\r\n\r\n") << 400;
        QTest::newRow("negative length")
            << QByteArray("POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n") << 400;
        QTest::newRow("chunked upload")
            << QByteArray("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n") << 501;
        QTest::newRow("body too large")
            << QByteArray("POST / HTTP/1.1\r\nContent-Length: 999999999\r\n\r\n") << 413;
        QTest::newRow("head too large")
            << QByteArray("GET /" + QByteArray(HttpServer::kMaxHeadBytes + 10, 'a')) << 431;
    }
    void refused()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        auto client = connect();
        QVERIFY(client);
        send(*client, request);
        Answers answers;
        QVERIFY(read(*client, answers, 1));
        QVERIFY2(answers.heads[0].startsWith("HTTP/1.1 " + QByteArray::number(status)),
                 answers.heads[0]);
        QTRY_COMPARE_WITH_TIMEOUT(client->state(), QAbstractSocket::UnconnectedState, kIoTimeoutMs);
        QVERIFY(m_requests.empty());
    }

    // A handler that lets go of a request without answering ends that connection.
    void abandonedRequestClosesTheConnection()
    {
        m_server->setHandler([](const HttpRequest&, HttpResponder) {});
        auto client = connect();
        QVERIFY(client);
        send(*client, "GET /x HTTP/1.1\r\n\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(client->state(), QAbstractSocket::UnconnectedState, kIoTimeoutMs);
    }

    // The server going away closes its clients.
    void serverGoingAwayClosesClients()
    {
        m_hold = true;
        auto client = connect();
        QVERIFY(client);
        send(*client, "GET /x HTTP/1.1\r\n\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(m_held.size(), size_t(1), kIoTimeoutMs);
        m_server.reset();
        QVERIFY(!m_held[0].write(200, "late"));
        QTRY_COMPARE_WITH_TIMEOUT(client->state(), QAbstractSocket::UnconnectedState, kIoTimeoutMs);
    }

    // Only requests addressed to this server by its loopback name and port
    // are served: a page whose own name was pointed at 127.0.0.1 sends that
    // name, and is turned away before any handler runs.
    void hostHeader_data()
    {
        QTest::addColumn<QByteArray>("hostLines");
        QTest::addColumn<int>("status");
        QTest::newRow("the address and port") << QByteArray("Host: 127.0.0.1:$PORT\r\n") << 200;
        QTest::newRow("localhost, any case") << QByteArray("Host: LocalHost:$PORT\r\n") << 200;
        QTest::newRow("none") << QByteArray() << 400;
        QTest::newRow("two") << QByteArray("Host: 127.0.0.1:$PORT\r\nHost: 127.0.0.1:$PORT\r\n")
                             << 400;
        QTest::newRow("another name") << QByteArray("Host: rebound.example:$PORT\r\n") << 421;
        QTest::newRow("no port") << QByteArray("Host: 127.0.0.1\r\n") << 421;
        QTest::newRow("another port") << QByteArray("Host: 127.0.0.1:1\r\n") << 421;
        QTest::newRow("empty") << QByteArray("Host:\r\n") << 421;
    }
    void hostHeader()
    {
        QFETCH(QByteArray, hostLines);
        QFETCH(int, status);
        hostLines.replace("$PORT", QByteArray::number(m_port));
        auto client = connect();
        QVERIFY(client);
        client->write("GET /x HTTP/1.1\r\n" + hostLines + "\r\n");
        Answers answers;
        QVERIFY(read(*client, answers, 1));
        QVERIFY2(answers.heads[0].startsWith("HTTP/1.1 " + QByteArray::number(status)),
                 answers.heads[0]);
        QCOMPARE(m_requests.size(), size_t(status == 200 ? 1 : 0));
        if (status != 200)
            QTRY_COMPARE_WITH_TIMEOUT(client->state(), QAbstractSocket::UnconnectedState,
                                      kIoTimeoutMs);
    }

    // Past the cap a client is told 503 and closed; a freed slot serves again.
    void connectionCap()
    {
        HttpLimits limits;
        limits.maxConnections = 3;
        m_server->setLimits(limits);
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        for (int i = 0; i < 3; ++i) {
            clients.push_back(connect());
            QVERIFY(clients.back());
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_server->connectionCount(), 3, kIoTimeoutMs);
        auto extra = connect();
        QVERIFY(extra);
        Answers refused;
        QVERIFY(read(*extra, refused, 1));
        QVERIFY2(refused.heads[0].startsWith("HTTP/1.1 503"), refused.heads[0]);
        QTRY_COMPARE_WITH_TIMEOUT(extra->state(), QAbstractSocket::UnconnectedState, kIoTimeoutMs);
        QCOMPARE(m_server->connectionCount(), 3);
        // The three still work.
        send(*clients[2], "GET /kept HTTP/1.1\r\n\r\n");
        Answers kept;
        QVERIFY(read(*clients[2], kept, 1));
        QCOMPARE(kept.bodies[0], QByteArray("GET /kept "));

        clients[0]->abort();
        QTRY_COMPARE_WITH_TIMEOUT(m_server->connectionCount(), 2, kIoTimeoutMs);
        auto next = connect();
        QVERIFY(next);
        send(*next, "GET /next HTTP/1.1\r\n\r\n");
        Answers served;
        QVERIFY(read(*next, served, 1));
        QCOMPARE(served.bodies[0], QByteArray("GET /next "));
    }

    // A connection with no request under way is closed after the idle time,
    // counted afresh after each answer; the clock is stepped, nothing sleeps.
    void idleConnectionsAreClosed()
    {
        kelmoro::test::ManualClock clock;
        HttpLimits limits;
        limits.idleTimeoutMs = 1000;
        m_server->setLimits(limits);
        auto client = connect();
        QVERIFY(client);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->connectionCount(), 1, kIoTimeoutMs);
        clock.advance(700);
        send(*client, "GET /x HTTP/1.1\r\n\r\n");
        Answers answers;
        QVERIFY(read(*client, answers, 1));
        clock.advance(999);
        QTest::qWait(50);
        QCOMPARE(client->state(), QAbstractSocket::ConnectedState);
        clock.advance(1);
        QTRY_COMPARE_WITH_TIMEOUT(client->state(), QAbstractSocket::UnconnectedState, kIoTimeoutMs);
        QCOMPARE(m_requests.size(), size_t(1));
        QTRY_COMPARE_WITH_TIMEOUT(m_server->connectionCount(), 0, kIoTimeoutMs);
    }

    // A request must be whole within its time from its first byte, however
    // the bytes trickle in; else 408, closed, and no handler sees it.
    void slowRequestsTimeOut_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("trickle"); // bytes sent one at a time, 100 ms apart
        QTest::newRow("head cut short")
            << QByteArray("GET /x HTTP/1.1\r\nHost: 127.0.0.1:$PORT\r\n") << 0;
        QTest::newRow("body cut short") << QByteArray(
            "POST /x HTTP/1.1\r\nHost: 127.0.0.1:$PORT\r\nContent-Length: 10\r\n\r\nabc")
                                        << 0;
        QTest::newRow("one byte at a time")
            << QByteArray("GET /x HTTP/1.1\r\nHost: 127.0.0.1:$PORT\r\n") << 8;
    }
    void slowRequestsTimeOut()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, trickle);
        request.replace("$PORT", QByteArray::number(m_port));
        kelmoro::test::ManualClock clock;
        HttpLimits limits;
        limits.requestTimeoutMs = 500;
        m_server->setLimits(limits);
        auto client = connect();
        QVERIFY(client);
        if (trickle == 0) {
            client->write(request);
            QTRY_COMPARE_WITH_TIMEOUT(m_server->bufferedBytes(), qint64(request.size()),
                                      kIoTimeoutMs);
            clock.advance(499);
            QTest::qWait(50);
            QCOMPARE(client->state(), QAbstractSocket::ConnectedState);
            clock.advance(1);
        } else {
            // Each byte well inside the limit of the last: only a time from
            // the first byte runs out, after five steps.
            int steps = 0;
            for (int i = 0; i < trickle; ++i) {
                client->write(request.mid(i, 1));
                QVERIFY(QTest::qWaitFor(
                    [&] {
                    return m_server->bufferedBytes() == i + 1 || client->bytesAvailable() > 0;
                    },
                    kIoTimeoutMs));
                if (client->bytesAvailable() > 0)
                    break;
                clock.advance(100);
                ++steps;
            }
            QCOMPARE(steps, 5);
        }
        Answers answers;
        QVERIFY(read(*client, answers, 1));
        QVERIFY2(answers.heads[0].startsWith("HTTP/1.1 408"), answers.heads[0]);
        QTRY_COMPARE_WITH_TIMEOUT(client->state(), QAbstractSocket::UnconnectedState, kIoTimeoutMs);
        QVERIFY(m_requests.empty());
    }

    // A body larger than what is read ahead still arrives whole.
    void bodyLargerThanTheReadAhead()
    {
        auto client = connect();
        QVERIFY(client);
        const QByteArray body(3 * m_server->limits().readAheadBytes + 17, 'b');
        send(*client, "POST /big HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size())
                          + "\r\n\r\n" + body);
        Answers answers;
        QVERIFY(read(*client, answers, 1));
        QCOMPARE(answers.bodies[0], "POST /big " + body);
    }
};

QTEST_MAIN(HttpServerTest)
#include "test_host_e2e_http.moc"
