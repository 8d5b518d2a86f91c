// The host's small HTTP server on a real loopback socket, as raw clients see
// it: requests split across packets, several on one connection, answers held
// back, closing, and the malformed requests it refuses.
#include "http_server.h"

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
            const bool noBody = head.startsWith("HTTP/1.1 204") || head.startsWith("HTTP/1.1 304") || headOnly;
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

    static bool read(QTcpSocket& socket, Answers& answers, qsizetype count)
    {
        return QTest::qWaitFor([&] {
            answers.data += socket.readAll();
            return answers.have(count);
        }, kIoTimeoutMs);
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
            responder.write(200, request.method + ' ' + path.toUtf8() + ' ' + request.body, {{"Content-Type", "text/plain"}});
        });
        m_port = m_server->listen(QHostAddress::LocalHost, 0);
        QVERIFY(m_port != 0);
    }

    void cleanup() { m_held.clear(); m_server.reset(); }

    // Several requests on one connection, the second split across writes and
    // sent before the first answer: answered in order, the connection kept.
    void keepAliveInOrder()
    {
        auto client = connect();
        QVERIFY(client);
        client->write("POST /a%20b?x=1 HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhel");
        client->flush();
        QTest::qWait(20);
        client->write("lo");
        client->write("GET /second HTTP/1.1\r\nHost: h\r\n");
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
        QCOMPARE(m_requests[0].headers.first(), (QPair<QByteArray, QByteArray>("Host", "h")));
    }

    // A held answer goes out when given; the next request waits for it.
    void heldAnswer()
    {
        m_hold = true;
        auto client = connect();
        QVERIFY(client);
        client->write("GET /one HTTP/1.1\r\n\r\nGET /two HTTP/1.1\r\n\r\n");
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
        client->write("GET /gone HTTP/1.1\r\n\r\n");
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
        QTest::newRow("204 has no body and no length") << QByteArray("GET /empty HTTP/1.1\r\n\r\n") << QByteArray("HTTP/1.1 204 No Content") << false;
        QTest::newRow("HEAD keeps the length, sends no body") << QByteArray("HEAD /x HTTP/1.1\r\n\r\n") << QByteArray("HTTP/1.1 200 OK") << false;
        QTest::newRow("Connection: close") << QByteArray("GET /x HTTP/1.1\r\nConnection: close\r\n\r\n") << QByteArray("HTTP/1.1 200 OK") << true;
        QTest::newRow("HTTP/1.0 closes") << QByteArray("GET /x HTTP/1.0\r\n\r\n") << QByteArray("HTTP/1.1 200 OK") << true;
    }
    void bodylessAnswers()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, statusLine);
        QFETCH(bool, closes);
        auto client = connect();
        QVERIFY(client);
        client->write(request);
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
            QTRY_COMPARE_WITH_TIMEOUT(client->state(), QAbstractSocket::UnconnectedState, kIoTimeoutMs);
        QTest::qWait(30);
        client->readAll();
        QVERIFY(answers.data.isEmpty() && client->bytesAvailable() == 0); // nothing after the answer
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
        QTest::newRow("header without colon") << QByteArray("GET / HTTP/1.1\r\nbroken\r\n\r\n") << 400;
        QTest::newRow("negative length") << QByteArray("POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n") << 400;
        QTest::newRow("chunked upload") << QByteArray("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n") << 501;
        QTest::newRow("body too large") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 999999999\r\n\r\n") << 413;
        QTest::newRow("head too large") << QByteArray("GET /" + QByteArray(HttpServer::kMaxHeadBytes + 10, 'a')) << 431;
    }
    void refused()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        auto client = connect();
        QVERIFY(client);
        client->write(request);
        Answers answers;
        QVERIFY(read(*client, answers, 1));
        QVERIFY2(answers.heads[0].startsWith("HTTP/1.1 " + QByteArray::number(status)), answers.heads[0]);
        QTRY_COMPARE_WITH_TIMEOUT(client->state(), QAbstractSocket::UnconnectedState, kIoTimeoutMs);
        QVERIFY(m_requests.empty());
    }

    // A handler that lets go of a request without answering ends that connection.
    void abandonedRequestClosesTheConnection()
    {
        m_server->setHandler([](const HttpRequest&, HttpResponder) {});
        auto client = connect();
        QVERIFY(client);
        client->write("GET /x HTTP/1.1\r\n\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(client->state(), QAbstractSocket::UnconnectedState, kIoTimeoutMs);
    }

    // The server going away closes its clients.
    void serverGoingAwayClosesClients()
    {
        m_hold = true;
        auto client = connect();
        QVERIFY(client);
        client->write("GET /x HTTP/1.1\r\n\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(m_held.size(), size_t(1), kIoTimeoutMs);
        m_server.reset();
        QVERIFY(!m_held[0].write(200, "late"));
        QTRY_COMPARE_WITH_TIMEOUT(client->state(), QAbstractSocket::UnconnectedState, kIoTimeoutMs);
    }
};

QTEST_MAIN(HttpServerTest)
#include "test_host_e2e_http.moc"
