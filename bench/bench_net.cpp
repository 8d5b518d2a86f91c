// DioUtil against the bare platform client: 2,000 sequential GETs of a small
// JSON body on loopback through each, and the envelope reading of a 100 KB
// body against a bare JSON parse of the same text. Prints the ratios.
// With --smoke: 20 GETs through each, each benchmark once, and a failure when
// a request fails or the envelope is not read.
#include "app/threaded_work.h"
#include "bench_support.h"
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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace kelmoro;
using namespace kelmoro::net;

namespace {

int g_requests = 2000;
int g_block = 50;
constexpr int kRepetitions = 5;
constexpr int kParseRepetitions = 9;
const QByteArray kSmallBody =
    R"({"error":0,"message":"ok","data":{"id":12,"name":"颜值","tags":["a","b"]}})";

// A keep-alive HTTP server on its own thread, so that the measured loop is
// the client's alone. Answers every request with the same small JSON body.
class LoopbackServer {
public:
    LoopbackServer()
    {
        m_thread.start();
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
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
        QMetaObject::invokeMethod(
            &m_context, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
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
                socket->write(
                    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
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

QString origin()
{
    return QStringLiteral("http://127.0.0.1:%1").arg(g_server->port());
}

// One GET at a time through the bare platform client.
class BareClient {
public:
    BareClient() : m_request(QUrl(origin() + QStringLiteral("/api/v1/reputations")))
    {
        m_request.setRawHeader("Accept", "application/json");
        m_request.setRawHeader("version", "1.0.0");
        m_request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json; charset=utf-8");
    }
    bool once()
    {
        QNetworkReply* reply = m_nam.get(m_request);
        QObject::connect(reply, &QNetworkReply::finished, &m_loop, &QEventLoop::quit);
        m_loop.exec();
        const bool ok = reply->error() == QNetworkReply::NoError && !reply->readAll().isEmpty();
        reply->deleteLater();
        return ok;
    }

private:
    QNetworkAccessManager m_nam;
    QNetworkRequest m_request;
    QEventLoop m_loop;
};

// One GET at a time through DioUtil with its default options.
class DioClient {
public:
    DioClient()
    {
        HttpConfig config;
        config.options = DioUtil::getDefOptions();
        config.options.baseUrl = origin() + QLatin1Char('/');
        DioUtil::instance().setConfig(config);
    }
    bool once()
    {
        bool ok = false;
        DioUtil::instance()
            .get(QStringLiteral("api/v1/reputations"))
            .listen(
                &m_owner,
                [&](Response r) {
            ok = r.statusCode == 200 && !r.body.isEmpty();
            m_loop.quit();
                },
                [&](const Error&) { m_loop.quit(); });
        m_loop.exec();
        return ok;
    }

private:
    QObject m_owner;
    QEventLoop m_loop;
};

// Microseconds that `n` GETs of `client` take, or a negative value on a failure.
template<class Client>
double timeBlock(Client& client, int n)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        if (!client.once())
            return -1;
    }
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
        .count();
}

// 2,000 GETs through each client in blocks that alternate, so that both meet
// the same load of a shared machine. The ratio is the median over block pairs.
void BM_SequentialGets(benchmark::State& state)
{
    BareClient bare;
    DioClient dio;
    if (timeBlock(bare, g_block) < 0 || timeBlock(dio, g_block) < 0) { // warm connections
        state.SkipWithError("request failed");
        return;
    }
    for (auto _ : state) {
        double bareTotal = 0;
        double dioTotal = 0;
        std::vector<double> ratios;
        for (int block = 0; block < g_requests / g_block; ++block) {
            const bool bareFirst = block % 2 == 0;
            const double first = bareFirst ? timeBlock(bare, g_block) : timeBlock(dio, g_block);
            const double second = bareFirst ? timeBlock(dio, g_block) : timeBlock(bare, g_block);
            if (first < 0 || second < 0) {
                state.SkipWithError("request failed");
                return;
            }
            const double b = bareFirst ? first : second;
            const double d = bareFirst ? second : first;
            bareTotal += b;
            dioTotal += d;
            ratios.push_back(d / b);
        }
        std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
        state.counters["bare_us"] = bareTotal / g_requests;
        state.counters["dio_us"] = dioTotal / g_requests;
        state.counters["ratio"] = ratios[ratios.size() / 2];
    }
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

// Prints as usual and keeps the medians over the repetitions.
class RatioReporter : public bench::Reporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        bench::Reporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (!bench::isMedian(r))
                continue;
            // Processor time for the parsing: the machine is shared.
            medians[r.run_name.function_name] = r.GetAdjustedCPUTime();
            for (const auto& [name, counter] : r.counters)
                counters[name] = counter.value;
        }
    }
    std::map<std::string, double> medians; // microseconds per iteration
    std::map<std::string, double> counters;
};

} // namespace

int main(int argc, char** argv)
{
    bench::readSmoke(argc, argv);
    if (bench::smoke()) {
        g_requests = 20;
        g_block = 10;
    }
    QCoreApplication app(argc, argv);
    // The interceptor's line per response is the console's cost, not the client's.
    Console::setSink([](const QString&) {});
    LoopbackServer loopback;
    g_server = &loopback;
    // Repetitions of the two clients alternate, so that both meet the same
    // load of a shared machine.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    bench::add("BM_SequentialGets", BM_SequentialGets,
               [](auto* b) { b->Iterations(1)->Repetitions(kRepetitions); })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    bench::add("BM_BareJsonParse", BM_BareJsonParse, [](auto* b) {
        b->Repetitions(kParseRepetitions);
    })->Unit(benchmark::kMicrosecond);
    bench::add("BM_RequestREnvelope", BM_RequestREnvelope, [](auto* b) {
        b->Repetitions(kParseRepetitions);
    })->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& m = reporter.medians;
    auto& c = reporter.counters;
    if (c.count("ratio")) {
        std::printf("\nGET, %d sequential requests through each client on loopback, alternating "
                    "blocks of %d"
                    " (median of %d runs):\n",
                    g_requests, g_block, bench::smoke() ? 1 : kRepetitions);
        std::printf("  bare QNetworkAccessManager: %.1f us/request, %.0f requests/s\n",
                    c["bare_us"], 1e6 / c["bare_us"]);
        std::printf("  DioUtil::get:               %.1f us/request, %.0f requests/s\n", c["dio_us"],
                    1e6 / c["dio_us"]);
        std::printf("  ratio DioUtil / bare: %.3f (goal <= 1.10)\n", c["ratio"]);
    }
    if (m.count("BM_BareJsonParse") && m.count("BM_RequestREnvelope")) {
        std::printf("\nEnvelope of %lld bytes (median processor time of %d runs):\n",
                    static_cast<long long>(envelopeText().size()),
                    bench::smoke() ? 1 : kParseRepetitions);
        std::printf("  bare JSON parse: %.1f us, requestR envelope reading: %.1f us\n",
                    m["BM_BareJsonParse"], m["BM_RequestREnvelope"]);
        std::printf("  ratio envelope / parse: %.3f (goal <= 1.2)\n",
                    m["BM_RequestREnvelope"] / m["BM_BareJsonParse"]);
    }
    benchmark::Shutdown();
    // DioUtil's requests ran on the module's network thread.
    app::endThreadedWork();
    return bench::exitStatus();
}
