#include "common/net/http_client.h"

#include "common/json/bounded_parse.h"
#include "common/net/request_build.h"
#include "common/net/secret_filter.h"

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimerEvent>

#include <algorithm>
#include <utility>
#include <variant>

namespace kelmoro::net {

using namespace request;

namespace {

// Redirects are followed here rather than by the network manager, which
// would carry every header of the request to wherever the server points.
constexpr int kMaxRedirects = 50;

void dropCredentials(QNetworkRequest& request)
{
    for (const QByteArray& name : request.rawHeaderList()) {
        if (isCredentialHeader(name))
            request.setRawHeader(name, QByteArray()); // a null value removes the header
    }
}

// The settings copy that travels with a response or an error: the credential
// stays with the request that sent it.
RequestOptions withoutCredentials(RequestOptions req)
{
    const Value& headers = req.options.headers;
    const bool hasCookie =
        std::any_of(headers.items().begin(), headers.items().end(),
                    [](const auto& item) { return SecretFilter::isCookieKey(item.key()); });
    if (hasCookie)
        req.options.headers = SecretFilter::withoutCookies(headers);
    return req;
}

} // namespace

// One request under way: sends it, watches its time-outs and cancellation,
// and settles its promise exactly once. Owned by its client, which frees it
// (and its reply) some time after it settled (HttpClient::retire).
class Transfer final : public QObject {
public:
    Transfer(HttpClient* client, RequestOptions req, Promise<Response> promise, CancelToken* token)
        : QObject(client), m_client(client), m_req(std::move(req)), m_promise(std::move(promise)),
          m_token(token)
    {
        m_client->m_transfers.append(this);
    }

    ~Transfer() override
    {
        m_client->m_transfers.removeOne(this);
        m_client->m_retired.removeOne(this);
        if (m_reply) {
            // A finished reply signals nothing more; only one still running
            // must be cut off before it is aborted.
            if (m_reply->isRunning()) {
                m_reply->disconnect(this);
                m_reply->abort();
            }
            delete m_reply;
        }
    }

    void start();

protected:
    void timerEvent(QTimerEvent* event) override
    {
        if (event->timerId() != m_timer.timerId())
            return QObject::timerEvent(event);
        m_timer.stop();
        checkTimeout();
    }

private:
    enum class Phase { connecting, sending, receiving };

    std::optional<int> limitOf(Phase phase) const
    {
        const Options& o = m_req.options;
        const std::optional<int>& ms = phase == Phase::connecting ? o.connectTimeout
                                       : phase == Phase::sending  ? o.sendTimeout
                                                                  : o.receiveTimeout;
        if (ms && *ms > 0)
            return ms;
        return std::nullopt;
    }

    void activity() { m_lastActivity = m_clock.elapsed(); }

    void enter(Phase phase)
    {
        m_phase = phase;
        activity();
        arm();
    }

    // A timer already due before the new deadline is left alone: when it
    // fires, checkTimeout() arms again for what remains.
    void arm()
    {
        const auto limit = limitOf(m_phase);
        if (!limit) {
            m_timer.stop();
            return;
        }
        const qint64 deadline = m_lastActivity + *limit;
        if (m_timer.isActive() && m_armedFor <= deadline)
            return;
        m_armedFor = deadline;
        m_timer.start(int(std::max<qint64>(0, deadline - m_clock.elapsed())), Qt::PreciseTimer,
                      this);
    }

    // Time-outs count silence: the connect phase from the start, the send phase
    // between pieces of the body written, the receive phase between arrivals.
    void checkTimeout()
    {
        if (m_done)
            return;
        const auto limit = limitOf(m_phase);
        if (!limit)
            return;
        if (m_clock.elapsed() - m_lastActivity < *limit) {
            arm();
            return;
        }
        switch (m_phase) {
        case Phase::connecting: abortWith(ClientError::connectTimeout(*limit)); break;
        case Phase::sending: abortWith(ClientError::sendTimeout(*limit)); break;
        case Phase::receiving: abortWith(ClientError::receiveTimeout(*limit)); break;
        }
    }

    // The connection is up once the request head went out or anything came back.
    void connected()
    {
        if (m_phase != Phase::connecting)
            return;
        enter(m_bodySize > 0 && !m_bodySent ? Phase::sending : Phase::receiving);
    }

    void onUploadProgress(qint64 sent, qint64 total)
    {
        if (m_done || sent <= 0)
            return;
        connected();
        activity();
        if (total > 0 && sent >= total && !m_bodySent) {
            m_bodySent = true;
            if (m_phase == Phase::sending)
                enter(Phase::receiving);
        }
    }

    void onArrival()
    {
        if (m_done)
            return;
        connected();
        if (m_phase == Phase::sending)
            enter(Phase::receiving);
        activity();
        refuseOversizedBody();
    }

    // A body is held whole in memory until it is decoded, so one that is
    // announced or arrives larger than the cap ends the transfer at once.
    void refuseOversizedBody()
    {
        if (!m_reply)
            return;
        bool announced = false;
        const qint64 length =
            m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&announced);
        if ((announced && length > HttpClient::kMaxBodyBytes)
            || m_reply->bytesAvailable() > HttpClient::kMaxBodyBytes) {
            abortWith({ClientErrorKind::other,
                       QStringLiteral("Response body larger than %1 MB")
                           .arg(HttpClient::kMaxBodyBytes / (1024 * 1024)),
                       std::nullopt});
        }
    }

    void abortWith(ClientError error)
    {
        if (m_done)
            return;
        m_abortReason = std::move(error);
        QPointer<Transfer> self(this);
        if (m_reply && m_reply->isRunning())
            m_reply->abort(); // settles through onFinished
        if (self && !m_done)
            fail(std::move(*m_abortReason));
    }

    void failLater(ClientError error)
    {
        QMetaObject::invokeMethod(
            this, [this, error = std::move(error)]() mutable { fail(std::move(error)); },
            Qt::QueuedConnection);
    }

    void onFinished();
    Response makeResponse();
    bool buildRequest(QNetworkRequest& request, QByteArray& body);
    void send();
    bool followRedirect();

    void fail(ClientError error) { settle(std::move(error)); }

    // The one way a transfer ends, with a response or an error: the
    // interceptors see it, the transfer retires, then the promise settles.
    // Its chained steps may send the next request or drop the client, so
    // `this` is not touched after.
    void settle(std::variant<Response, ClientError> outcome)
    {
        if (m_done)
            return;
        m_done = true;
        m_timer.stop();
        for (auto& i : m_client->m_interceptors) {
            if (auto* response = std::get_if<Response>(&outcome)) {
                if (i.onResponse)
                    i.onResponse(*response);
            } else if (i.onError) {
                i.onError(std::get<ClientError>(outcome));
            }
        }
        Promise<Response> promise = m_promise;
        m_client->retire(this);
        const QPointer<HttpClient> client = m_client;
        ++client->m_settling;
        if (auto* response = std::get_if<Response>(&outcome))
            promise.resolve(std::move(*response));
        else
            promise.reject(std::get<ClientError>(outcome).toError());
        if (client)
            --client->m_settling;
    }

    HttpClient* m_client;
    RequestOptions m_req;
    Promise<Response> m_promise;
    QPointer<CancelToken> m_token;
    QNetworkReply* m_reply = nullptr;
    QNetworkRequest m_request; // the current hop
    QByteArray m_verb;
    QByteArray m_body;
    bool m_follow = true;
    int m_redirects = 0;
    Phase m_phase = Phase::connecting;
    QElapsedTimer m_clock;
    qint64 m_lastActivity = 0;
    QBasicTimer m_timer;
    qint64 m_armedFor = 0; // when the running timer is due, on m_clock
    qint64 m_bodySize = 0;
    bool m_bodySent = false;
    bool m_done = false;
    std::optional<ClientError> m_abortReason;
};

// The request head for the same target and settings as the last request is
// reused as it is: pages ask the same endpoints again and again.
struct RequestTemplate {
    QString target;
    Value headers;
    QString contentType;
    bool withBody = false;
    QUrl url;
    QNetworkRequest request;
};

bool Transfer::buildRequest(QNetworkRequest& request, QByteArray& body)
{
    const Options& o = m_req.options;
    const QString targetUrl =
        net::request::target(o.baseUrl.value_or(QString()), m_req.path, m_req.queryParameters);
    Body encoded = encodeBody(m_req.data, o.contentType.value_or(QString()));
    const QString& contentType = encoded.contentType;
    body = std::move(encoded.bytes);

    const bool withBody = !body.isEmpty();
    const auto& cached = m_client->m_lastRequest;
    if (cached && cached->target == targetUrl && cached->contentType == contentType
        && cached->withBody == withBody && cached->headers == o.headers) {
        m_req.url = cached->url;
        request = cached->request;
        return true;
    }

    const QUrl url(targetUrl);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        failLater({ClientErrorKind::other, QStringLiteral("Unsupported URL: ") + targetUrl,
                   std::nullopt});
        return false;
    }
    request.setUrl(url);

    // Header values come partly from outside (the host's cookie): a line break
    // would smuggle in headers of its own, so such a request is refused.
    for (auto it = o.headers.begin(); it != o.headers.end(); ++it) {
        const Value& v = it.value();
        if (v.is_null())
            continue; // an entry without a value is left out of the request
        const QByteArray name = QByteArray::fromStdString(it.key());
        const QByteArray value = headerValue(v);
        if (name.isEmpty() || hasLineBreakOrNul(name) || hasLineBreakOrNul(value)) {
            failLater({ClientErrorKind::other,
                       QStringLiteral("Invalid header \"%1\": line breaks are not allowed")
                           .arg(QString::fromUtf8(name)),
                       std::nullopt});
            return false;
        }
        if (SecretFilter::isCookieKey(it.key()))
            SecretFilter::remember(QString::fromUtf8(value));
        request.setRawHeader(name, value);
    }
    if (!contentType.isEmpty()) {
        const QByteArray ct = contentType.toUtf8();
        if (hasLineBreakOrNul(ct)) {
            failLater({ClientErrorKind::other,
                       QStringLiteral("Invalid content type: line breaks are not allowed"),
                       std::nullopt});
            return false;
        }
        request.setHeader(QNetworkRequest::ContentTypeHeader, ct);
    }

    // TLS peers are verified (no error is ever ignored). Redirects are
    // followed by the transfer itself (followRedirect).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // The module keeps no cookies of its own: only the configured header is sent.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (withBody)
        request.setAttribute(QNetworkRequest::EmitAllUploadProgressSignalsAttribute, true);
    // The time-outs follow the per-request progress of HTTP/1.1 (request head
    // sent, body written, data arriving), which holds for every request here.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    m_req.url = url;
    m_client->m_lastRequest = std::make_unique<RequestTemplate>(
        RequestTemplate{targetUrl, o.headers, contentType, withBody, url, request});
    return true;
}

void Transfer::start()
{
    m_clock.start();
    if (m_token && m_token->isCancelled()) {
        failLater({ClientErrorKind::cancel, m_token->reason(), std::nullopt});
        return;
    }
    if (!buildRequest(m_request, m_body))
        return;
    m_follow = m_req.options.followRedirects.value_or(true);
    m_verb = m_req.method.toUtf8();
    send();
}

void Transfer::send()
{
    m_bodySize = m_body.size();
    m_bodySent = false;
    QNetworkAccessManager* nam = m_client->m_manager;
    const QByteArray& verb = m_verb;
    const QNetworkRequest& request = m_request;
    const QByteArray& body = m_body;
    if (body.isEmpty()) {
        // Without an upload device the reply reports requestSent, which the
        // time-outs rely on; a method that carries a body still says it is empty.
        if (verb == "GET")
            m_reply = nam->get(request);
        else if (verb == "HEAD")
            m_reply = nam->head(request);
        else if (verb == "DELETE")
            m_reply = nam->deleteResource(request);
        else {
            QNetworkRequest emptyBody = request;
            if (verb == "POST" || verb == "PUT" || verb == "PATCH")
                emptyBody.setHeader(QNetworkRequest::ContentLengthHeader, 0);
            m_reply = nam->sendCustomRequest(emptyBody, verb);
        }
    } else if (verb == "POST") {
        m_reply = nam->post(request, body);
    } else if (verb == "PUT") {
        m_reply = nam->put(request, body);
    } else {
        m_reply = nam->sendCustomRequest(request, verb, body);
    }
    m_reply->setParent(this);

    connect(m_reply, &QNetworkReply::requestSent, this, [this] { connected(); });
    if (m_bodySize > 0)
        connect(m_reply, &QNetworkReply::uploadProgress, this, &Transfer::onUploadProgress);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &Transfer::onArrival);
    connect(m_reply, &QNetworkReply::readyRead, this, &Transfer::onArrival);
    connect(m_reply, &QNetworkReply::finished, this, &Transfer::onFinished);
    if (m_token && m_redirects == 0) {
        connect(m_token, &CancelToken::cancelled, this, [this](const QString& reason) {
            abortWith({ClientErrorKind::cancel, reason, std::nullopt});
        });
    }
    enter(Phase::connecting);
}

// Called once, when the transfer is over: the request's settings move into the response.
Response Transfer::makeResponse()
{
    Response r;
    r.statusCode = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.statusMessage = QString::fromUtf8(
        m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
    r.headers = m_reply->rawHeaderPairs();
    r.body = m_reply->readAll();
    r.requestOptions = withoutCredentials(std::move(m_req));
    return r;
}

void Transfer::onFinished()
{
    if (m_done)
        return;
    if (m_abortReason) {
        fail(std::move(*m_abortReason));
        return;
    }
    const QNetworkReply::NetworkError code = m_reply->error();
    const bool hasStatus = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    // Content and server errors are HTTP statuses; everything at the network,
    // proxy or protocol level is a transport failure even after a status line.
    const bool transportFailure = code != QNetworkReply::NoError
                                  && (!hasStatus || code < QNetworkReply::ContentAccessDenied
                                      || code == QNetworkReply::ProtocolUnknownError
                                      || code == QNetworkReply::ProtocolFailure);
    if (transportFailure) {
        fail({ClientErrorKind::other, SecretFilter::scrub(m_reply->errorString()), std::nullopt});
        return;
    }
    if (m_follow && followRedirect())
        return;

    const ResponseType responseType = m_req.options.responseType.value_or(ResponseType::json);
    const std::function<bool(int)> validateStatus = m_req.options.validateStatus;
    Response response = makeResponse();
    std::optional<QString> decodeFailure;
    if (responseType == ResponseType::json && !response.body.isEmpty()
        && isJsonMime(response.header("Content-Type").value_or(QByteArray()))) {
        try {
            response.json = json::parseBounded(
                std::string_view(response.body.constData(), size_t(response.body.size())));
        } catch (const json::ParseError& e) {
            // Too deep and out of range count as not JSON: one error for every unreadable body.
            decodeFailure = QStringLiteral("Response body is not valid JSON (byte %1)")
                                .arg(qulonglong(e.byte()));
        }
    }

    const bool accepted = validateStatus ? validateStatus(response.statusCode)
                                         : Options::defaultValidateStatus(response.statusCode);
    // A refused status is reported as such even when its body does not decode.
    if (!accepted) {
        fail(ClientError::badStatus(std::move(response)));
        return;
    }
    if (decodeFailure) {
        fail({ClientErrorKind::other, *decodeFailure, std::move(response)});
        return;
    }
    settle(std::move(response));
}

// Sends the next hop when the reply is a redirect to follow; false leaves the
// reply to be handed over as it is (a redirect without a Location, or not a
// redirect at all). Failures of the hop settle the transfer.
bool Transfer::followRedirect()
{
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray location = m_reply->rawHeader("Location");
    if (!isRedirectStatus(status) || location.isEmpty())
        return false;
    const QUrl from = m_request.url();
    const QUrl to = from.resolved(QUrl(QString::fromUtf8(location)));
    const QString scheme = to.scheme().toLower();

    QNetworkReply* done = m_reply;
    m_reply = nullptr;
    done->disconnect(this);
    done->deleteLater();

    if (++m_redirects > kMaxRedirects) {
        fail({ClientErrorKind::other, QStringLiteral("Too many redirects"), std::nullopt});
        return true;
    }
    if (!to.isValid() || to.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        fail({ClientErrorKind::other,
              QStringLiteral("Unsupported redirect URL: ") + SecretFilter::scrub(to.toString()),
              std::nullopt});
        return true;
    }
    // A redirect never leads from https to http.
    if (from.scheme().toLower() == QLatin1String("https") && scheme == QLatin1String("http")) {
        fail({ClientErrorKind::other, QStringLiteral("Insecure redirect"), std::nullopt});
        return true;
    }
    // Leaving the origin leaves the credential behind, for this hop and every
    // later one, even one that comes back.
    if (!sameOrigin(from, to))
        dropCredentials(m_request);
    // 301, 302 and 303 continue as a GET without a body (HEAD stays HEAD);
    // 307 and 308 repeat the request as it was.
    if ((status == 301 || status == 302 || status == 303) && m_verb != "HEAD" && m_verb != "GET") {
        m_verb = "GET";
        m_body.clear();
        m_request.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
        m_request.setHeader(QNetworkRequest::ContentLengthHeader, QVariant());
    }
    m_request.setUrl(to);
    send();
    return true;
}

HttpClient::HttpClient(std::shared_ptr<Options> options, QObject* parent)
    : QObject(parent), m_options(options ? std::move(options) : std::make_shared<Options>()),
      m_manager(new QNetworkAccessManager(this))
{
}

HttpClient::~HttpClient()
{
    // Requests go before the manager their replies belong to.
    while (!m_transfers.isEmpty())
        delete m_transfers.first();
}

void HttpClient::retire(Transfer* transfer)
{
    m_retired.append(transfer);
    if (!m_sweep.isActive())
        m_sweep.start(1000, Qt::CoarseTimer, this);
}

void HttpClient::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_sweep.timerId())
        return QObject::timerEvent(event);
    m_sweep.stop();
    const QList<Transfer*> done = std::exchange(m_retired, {});
    qDeleteAll(done);
}

void HttpClient::setOptions(std::shared_ptr<Options> options)
{
    m_options = options ? std::move(options) : std::make_shared<Options>();
}

Single<Response> HttpClient::request(const QString& path, const Value& data,
                                     const Value& queryParameters, std::optional<Options> options,
                                     CancelToken* cancelToken)
{
    RequestOptions req;
    req.options = Options::compose(*m_options, options ? *options : Options::forRequest());
    req.method = req.options.method.value_or(Method::get).toUpper();
    req.path = path;
    req.queryParameters = queryParameters;
    req.data = data;
    for (auto& i : m_interceptors) {
        if (i.onRequest)
            i.onRequest(req);
    }
    Promise<Response> promise;
    auto* transfer = new Transfer(this, std::move(req), promise, cancelToken);
    transfer->start();
    if (m_settling == 0 && !m_retired.isEmpty()) {
        m_sweep.stop();
        qDeleteAll(std::exchange(m_retired, {}));
    }
    return promise.single();
}

Single<Response> HttpClient::get(const QString& path, const Value& queryParameters,
                                 std::optional<Options> options, CancelToken* cancelToken)
{
    Options o = options ? *options : Options::forRequest();
    o.method = Method::get;
    return request(path, Value(), queryParameters, std::move(o), cancelToken);
}

} // namespace kelmoro::net
