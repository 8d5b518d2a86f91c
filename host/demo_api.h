#pragma once

#include "http_server.h"
#include "json_lines_log.h"
#include "value_text.h"

#include <kelmoro/kelmoro_testing.h>

#include <QHash>
#include <QObject>
#include <QPointer>

#include <map>
#include <memory>
#include <optional>

class QTcpSocket;

namespace kelmoro::host {

// Where the demo API listens and what it reads and writes.
struct DemoApiConfig {
    quint16 port = 0;    // 0 picks a free port
    QString dataDir;     // the received feedback goes to suggestions.jsonl here
    QString fixturesDir; // empty: every path answers with its sample
    QString logFile;     // empty: no request log
};

// One answer of the demo API.
struct DemoReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType;
    qint64 delayMs = 0;
    QString fixture; // the fixture file that gave this answer, if any
};

// Where a request path leads inside the fixture folder.
struct FixtureLookup {
    enum Kind { NoFixture, Rejected, Found } kind = NoFixture;
    QString file;
};

// The application's HTTP JSON API as the demo serves it on 127.0.0.1: a sample
// report, sample reputations, a feedback inbox, and the pictures and badges
// those documents link to. Fixture files can replace any path's answer.
class DemoApi : public QObject {
    Q_OBJECT
public:
    explicit DemoApi(DemoApiConfig config, QObject* parent = nullptr);
    ~DemoApi() override;

    bool start(QString* error = nullptr);
    quint16 port() const { return m_port; }
    // The address the sample documents link to, "http://127.0.0.1:<port>".
    QString origin() const;
    QString suggestionsFile() const;
    int pendingReplies() const { return int(m_pending.size()); }
    // The server under the API, for its limits and what it holds; null before start.
    HttpServer* server() const { return m_server.get(); }

    static Value sampleReport(const QString& origin, const QString& surveyRecordId);
    static Value sampleReputations(const QString& origin);
    // Resolves a decoded request path against the fixture folder. Paths that
    // would leave the folder are rejected, whatever the file system holds.
    static FixtureLookup lookupFixture(const QString& fixturesDir, const QString& requestPath);
    // Reads a fixture file into an answer; a broken fixture gives a 500 that says why.
    static DemoReply readFixture(const QString& file, const QString& shownName);

signals:
    // After an answer has been written (or dropped because the client left).
    void replied(const QString& path, int status);

private:
    // An answer held back by a fixture's delay, with the client it is for.
    struct Pending {
        HttpResponder responder;
        QPointer<QTcpSocket> socket;
        DemoReply reply;
        QString path;
        testing::ModuleClock::TimerId timer = 0;
    };

    void handle(const HttpRequest& request, HttpResponder responder);
    DemoReply answer(const HttpRequest& request, const QString& path);
    DemoReply sample(const HttpRequest& request, const QString& path);
    DemoReply suggestion(const HttpRequest& request);
    DemoReply art(const QString& path);
    void send(HttpResponder& responder, const DemoReply& reply, const QString& path);
    void log(const HttpRequest& request, const QString& path, const DemoReply& reply);

    DemoApiConfig m_config;
    std::unique_ptr<HttpServer> m_server;
    quint16 m_port = 0;
    JsonLinesLog m_log;
    QHash<QString, QByteArray> m_artCache;
    quint64 m_nextPending = 1;
    std::map<quint64, Pending> m_pending;
};

} // namespace kelmoro::host
