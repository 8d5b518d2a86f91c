// DioUtil against the bare platform client: 2,000 sequential GETs of a small
// JSON body on loopback through each, and the envelope reading of a 100 KB
// body against a bare JSON parse of the same text. Prints the ratios.
#include "common/net/dio_util.h"
#include "runtime/console.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <cstdio>
#include <map>
#include <string>

using namespace kelmoro;
using namespace kelmoro::net;

namespace {

constexpr int kRequests = 2000;
constexpr int kRepetitions = 5;
constexpr int kParseRepetitions = 9;
const QByteArray kSmallBody = R"({"error":0,"message":"ok","data":{"id":12,"name":"颜值","tags":["a","b"]}})";

// A keep-alive HTTP server on its own thread, so that the measured loop is
// the client's alone. Answers every request with the same small JSON body.
class LoopbackServer {
public:
    LoopbackServer()
    {
        m_thread.start();
        QMetaObject::invokeMethod(
            &m_context, [this] {
                m_server = new QTcpServer;
                m_server->listen(QHostAddress::LocalHost, 0);
                QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this] {
                    while (QTcpSocket* s = m_server->nextPendingConnection())
                        serve(s);
                });
                m_port = m_server->serverPort();
            },
            Qt::BlockingQueuedConnection);
    }
    ~LoopbackServer()
    {
        QMetaObject::invokeMethod(&m_context, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    quint16 port() const { return m_port; }

private:
    static void serve(QTcpSocket* socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, buffer] {
            *buffer += socket->readAll();
            qsizetype end;
            while ((end = buffer->indexOf("\r\n\r\n")) >= 0) {
                buffer->remove(0, end + 4);
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                              + QByteArray::number(kSmallBody.size()) + "\r\n\r\n" + kSmallBody);
            }
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QThread m_thread;
    struct Context : QObject {
        explicit Context(QThread* t) { moveToThread(t); }
    } m_context{&m_thread};
    QTcpServer* m_server = nullptr; // lives on the worker thread; the sockets are its children
    quint16 m_port = 0;
};

LoopbackServer* g_server = nullptr;

QString origin() { return QStringLiteral("http://127.0.0.1:%1").arg(g_server->port()); }

void BM_BareQnamGet(benchmark::State& state)
{
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(origin() + QStringLiteral("/api/v1/reputations")));
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("version", "1.0.0");
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json; charset=utf-8");
    QEventLoop loop;
    for (auto _ : state) {
        QNetworkReply* reply = nam.get(request);
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        benchmark::DoNotOptimize(reply->readAll());
        reply->deleteLater();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_DioUtilGet(benchmark::State& state)
{
    HttpConfig config;
    config.options = DioUtil::getDefOptions();
    config.options.baseUrl = origin() + QLatin1Char('/');
    DioUtil::instance().setConfig(config);
    QEventLoop loop;
    QObject owner;
    for (auto _ : state) {
        int status = 0;
        DioUtil::instance().get(QStringLiteral("api/v1/reputations")).listen(
            &owner, [&](Response r) { status = r.statusCode; loop.quit(); }, [&](const Error&) { loop.quit(); });
        loop.exec();
        if (status != 200)
            state.SkipWithError("request failed");
    }
    state.SetItemsProcessed(state.iterations());
}

// About 100 KB of envelope: a list of report-like records.
QByteArray bigEnvelope()
{
    Value data = Value::array();
    for (int i = 0; data.dump().size() < 100 * 1024; ++i) {
        Value item = Value::object();
        item["id"] = i;
        item["title"] = "颜值报告第" + std::to_string(i) + "条";
        item["cover"] = "https://img.example/cover/" + std::to_string(i) + ".jpg";
        item["score"] = 12.5 + i;
        item["tags"] = Value::array({"美妆", "护肤", i % 2 == 0});
        data.push_back(item);
    }
    Value envelope = Value::object();
    envelope["error"] = 0;
    envelope["message"] = "ok";
    envelope["data"] = data;
    return QByteArray::fromStdString(envelope.dump());
}

const QByteArray& envelopeText()
{
    static const QByteArray text = bigEnvelope();
    return text;
}

void BM_BareJsonParse(benchmark::State& state)
{
    const QByteArray& text = envelopeText();
    for (auto _ : state)
        benchmark::DoNotOptimize(Value::parse(text.cbegin(), text.cend()));
    state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_RequestREnvelope(benchmark::State& state)
{
    Response response;
    response.statusCode = 200;
    response.body = envelopeText();
    for (auto _ : state) {
        auto read = DioUtil::readEnvelope(response);
        if (!std::holds_alternative<BaseRespR>(read))
            state.SkipWithError("envelope not read");
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(state.iterations() * response.body.size());
}

BENCHMARK(BM_BareQnamGet)->Iterations(kRequests)->Repetitions(kRepetitions)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DioUtilGet)->Iterations(kRequests)->Repetitions(kRepetitions)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareJsonParse)->Repetitions(kParseRepetitions)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RequestREnvelope)->Repetitions(kParseRepetitions)->Unit(benchmark::kMicrosecond);

// Prints as usual and keeps the median time per iteration of each benchmark.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians[r.run_name.function_name] = r.run_name.function_name.find("Get") != std::string::npos
                    ? r.GetAdjustedRealTime()
                    : r.GetAdjustedCPUTime();
        }
    }
    // Microseconds per iteration: wall time for the GETs (they wait on the
    // network), processor time for the parsing (the machine is shared).
    std::map<std::string, double> medians;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The interceptor's line per response is the console's cost, not the client's.
    Console::setSink([](const QString&) {});
    LoopbackServer loopback;
    g_server = &loopback;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& m = reporter.medians;
    if (m.count("BM_BareQnamGet") && m.count("BM_DioUtilGet")) {
        std::printf("\nGET, %d sequential requests on loopback (median of %d runs):\n", kRequests, kRepetitions);
        std::printf("  bare QNetworkAccessManager: %.1f us/request, %.0f requests/s\n", m["BM_BareQnamGet"],
                    1e6 / m["BM_BareQnamGet"]);
        std::printf("  DioUtil::get:               %.1f us/request, %.0f requests/s\n", m["BM_DioUtilGet"],
                    1e6 / m["BM_DioUtilGet"]);
        std::printf("  ratio DioUtil / bare: %.3f (goal <= 1.10)\n", m["BM_DioUtilGet"] / m["BM_BareQnamGet"]);
    }
    if (m.count("BM_BareJsonParse") && m.count("BM_RequestREnvelope")) {
        std::printf("\nEnvelope of %lld bytes (median processor time of %d runs):\n",
                    static_cast<long long>(envelopeText().size()), kParseRepetitions);
        std::printf("  bare JSON parse: %.1f us, requestR envelope reading: %.1f us\n", m["BM_BareJsonParse"],
                    m["BM_RequestREnvelope"]);
        std::printf("  ratio envelope / parse: %.3f (goal <= 1.2)\n", m["BM_RequestREnvelope"] / m["BM_BareJsonParse"]);
    }
    benchmark::Shutdown();
    return 0;
}
