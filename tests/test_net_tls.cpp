// TLS: peers are verified, and a redirect never leads from https to http.
// The test makes a throw-away self-signed certificate for 127.0.0.1.
#include "common/net/http_client.h"
#include "support/http_fixture.h"
#include "support/scripted_server.h"

#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace kelmoro;
using namespace kelmoro::net;
using kelmoro::test::awaitOutcome;
using kelmoro::test::Script;
using kelmoro::test::ScriptedServer;

namespace {
// Trusts a certificate for the life of this object.
class TrustedForTest {
public:
    // Adds the certificate to a copy of the process-wide default and installs that copy. New
    // connections start from the default, so this object must exist before the client connects.
    explicit TrustedForTest(const QSslCertificate& certificate)
        : m_saved(QSslConfiguration::defaultConfiguration())
    {
        QSslConfiguration config = m_saved;
        config.addCaCertificate(certificate);
        QSslConfiguration::setDefaultConfiguration(config);
    }
    ~TrustedForTest() { QSslConfiguration::setDefaultConfiguration(m_saved); }
    // A copy would restore the saved configuration a second time, perhaps while another object
    // still relies on its own.
    TrustedForTest(const TrustedForTest&) = delete;
    TrustedForTest& operator=(const TrustedForTest&) = delete;

private:
    QSslConfiguration m_saved;
};

// Gives null when the call succeeded, so tests verify the pointer before they read through it.
const ClientError* dioErrorOf(const test::Outcome<Response>& out)
{
    return out.error ? out.error->as<ClientError>() : nullptr;
}
} // namespace

class NetTlsTest : public QObject {
    Q_OBJECT
private slots:
    // A skip in this function skips the whole class, since no test can run without a certificate.
    void initTestCase()
    {
        if (!QSslSocket::supportsSsl())
            QSKIP("this Qt build has no TLS backend");
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        if (openssl.isEmpty())
            QSKIP("the openssl tool is needed to make the test certificate");
        QVERIFY(m_dir.isValid());
        const QString key = m_dir.filePath(QStringLiteral("key.pem"));
        const QString cert = m_dir.filePath(QStringLiteral("cert.pem"));
        QProcess p;
        // The certificate is self-signed, so it can serve as its own authority. -nodes leaves the
        // key without a passphrase, and the subjectAltName entry lets the check of the peer's
        // address succeed for 127.0.0.1.
        p.start(openssl,
                {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1",
                 "-addext", "subjectAltName=IP:127.0.0.1"});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QFile certFile(cert), keyFile(key);
        QVERIFY(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
        m_cert = QSslCertificate(certFile.readAll());
        // The algorithm must match the ec key requested above, or the key would load as null.
        m_key = QSslKey(keyFile.readAll(), QSsl::Ec);
        QVERIFY(!m_cert.isNull());
        QVERIFY(!m_key.isNull());
    }

    void untrustedPeerIsRefused()
    {
        ScriptedServer server;
        server.useTls(m_cert, m_key);
        QVERIFY(server.listen());
        HttpClient client;
        const auto out = awaitOutcome(client.get(server.origin() + QStringLiteral("/x")));
        QVERIFY(dioErrorOf(out));
        QCOMPARE(dioErrorOf(out)->type, ClientErrorKind::other);
        // The type other is not specific to TLS, so the message has to show that the handshake was
        // the cause.
        QVERIFY2(dioErrorOf(out)->message.contains(QLatin1String("SSL"), Qt::CaseInsensitive),
                 qPrintable(dioErrorOf(out)->message));
        // The refusal comes before any HTTP is sent, so no header reaches the peer.
        QVERIFY(server.requests().isEmpty());
    }

    void trustedPeerIsAccepted()
    {
        // The one difference in setup that matters from the refused case: same certificate, now
        // known as an authority.
        TrustedForTest trust(m_cert);
        ScriptedServer server;
        server.useTls(m_cert, m_key);
        QVERIFY(server.listen());
        server.setDefaultScript(Script::respond(200, "secure", "text/plain"));
        HttpClient client;
        const auto out = awaitOutcome(client.get(server.origin() + QStringLiteral("/x")));
        QVERIFY(out.value);
        QCOMPARE(out.value->text(), QStringLiteral("secure"));
    }

    void redirectFromHttpsToHttpIsRefused()
    {
        // Without this the first hop would already fail, with the same error type, and the
        // redirect would never be seen.
        TrustedForTest trust(m_cert);
        ScriptedServer plain;
        // The target really listens, so a client that followed the redirect would leave a
        // connection to count.
        QVERIFY(plain.listen());
        ScriptedServer secure;
        secure.useTls(m_cert, m_key);
        QVERIFY(secure.listen());
        secure.setDefaultScript(
            Script::respond(302, QByteArray(), "text/plain",
                            {{"Location", (plain.origin() + QStringLiteral("/x")).toLatin1()}}));
        HttpClient client;
        const auto out = awaitOutcome(client.get(secure.origin() + QStringLiteral("/x")));
        QVERIFY(dioErrorOf(out));
        QCOMPARE(dioErrorOf(out)->type, ClientErrorKind::other);
        QCOMPARE(secure.requests().size(), 1);
        // Gives a late connection time to show up before the count.
        QTest::qWait(50);
        QCOMPARE(plain.connectionCount(), 0);
    }

private:
    // Holds the key and certificate files, and removes them when the test object is destroyed.
    QTemporaryDir m_dir;
    QSslCertificate m_cert;
    QSslKey m_key;
};

QTEST_MAIN(NetTlsTest)
#include "test_net_tls.moc"
