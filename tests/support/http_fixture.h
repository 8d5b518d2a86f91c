#pragma once

#include "runtime/single.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTest>
#include <QUrlQuery>
#include <functional>
#include <optional>
#include <utility>

namespace kelmoro::test {

// A real HTTP server (QHttpServer's engine) on 127.0.0.1 and an ephemeral
// port that answers from a table of replies and records every request.
class HttpFixture : public QAbstractHttpServer {
public:
    // What the server answers.
    struct Reply {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        QList<std::pair<QByteArray, QByteArray>> headers;
    };

    // A request as the server read it.
    struct Request {
        QByteArray method;
        QString path;
        QUrlQuery query;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;

        // The first header of that name (case-insensitive), or nothing.
        std::optional<QByteArray> header(const QByteArray& name) const;
    };

    using Handler = std::function<Reply(const Request&)>;

    explicit HttpFixture(QObject* parent = nullptr);

    // Listens on 127.0.0.1; false when no port could be had.
    bool start();
    quint16 port() const { return m_port; }
    QString origin() const;
    QString baseUrl() const { return origin() + QLatin1Char('/'); }

    // The reply for a path ("/api/x"); paths without one go to the handler.
    void setReply(const QString& path, const Reply& reply) { m_replies.insert(path, reply); }
    // Answers every path without a fixed reply (at first: 404 with an empty body).
    void setHandler(Handler handler) { m_handler = std::move(handler); }

    const QList<Request>& requests() const { return m_requests; }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    quint16 m_port = 0;
    QHash<QString, Reply> m_replies;
    Handler m_handler;
    QList<Request> m_requests;
};

// The outcome of a one-shot stream, waited for on the event loop.
template<class T>
struct Outcome {
    std::optional<T> value;
    std::optional<Error> error;
    bool done() const { return value.has_value() || error.has_value(); }
};

// Listens to `single` and runs the event loop until it settles or `timeoutMs` pass.
template<class T>
Outcome<T> awaitOutcome(Single<T> single, int timeoutMs = 10000)
{
    auto out = std::make_shared<Outcome<T>>();
    QObject owner;
    single.listen(
        &owner, [out](T v) { out->value = std::move(v); },
        [out](const Error& e) { out->error = e; });
    (void)QTest::qWaitFor([&] { return out->done(); }, timeoutMs); // callers check done()
    return *out;
}

} // namespace kelmoro::test
