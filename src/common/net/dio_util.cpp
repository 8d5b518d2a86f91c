/*
 * Keeps the module's shared HTTP client, turns its answers into envelopes and its failures into
 * errors fit for display. setConfig merges options and cookie into one shared Options object, and
 * client() builds the HttpClient from it on demand. get passes the raw response on, while requestR
 * sends it through readEnvelope; both first call _printHttpLog, which is silent unless debugging
 * is on. ClientSettings holds a copy of the options and puts it into the client for the lifetime
 * of a Use. Log lines go out through say() and so through SecretFilter.
 */
#include "common/net/dio_util.h"

#include "common/json/bounded_parse.h"
#include "common/net/dio_util_testing.h"
#include "common/net/secret_filter.h"

#include <QCoreApplication>
#include <limits>

namespace kelmoro::net {

namespace {

// Counted in UTF-16 units of the text alone; the tag in front of each piece comes on top.
constexpr int kLogPiece = 512;

void say(const QString& line)
{
    SecretFilter::writeLine(line);
}

// A decimal integer text: optional sign and digits, within 64 bits.
std::optional<qint64> parseDecimal(const std::string& s)
{
    bool ok = false;
    const QString text = toQString(s);
    if (text.isEmpty())
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // isDigit() also accepts digits of other scripts, hence the ASCII limit. "+12" passes,
        // while " 12" and "1.5" give nothing.
        if (!(c.isDigit() && c.unicode() < 128)
            && !(i == 0 && (c == QLatin1Char('-') || c == QLatin1Char('+'))))
            return std::nullopt;
    }
    // A lone sign and a number too large get through the loop and are refused here: "-" and
    // "9223372036854775808" both give nothing.
    const qint64 v = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

// The text form of a request body for the log. Strict: text that is not
// valid UTF-8 makes the log fail rather than print mangled bytes.
QString strictText(const Value& v)
{
    if (v.is_null())
        return QStringLiteral("null");
    // dump() throws on invalid UTF-8, so it runs for strings too, although their result is then
    // taken from the value itself. _printHttpLog catches the exception.
    const std::string dumped = v.dump();
    if (v.is_string())
        return toQString(v.get_ref<const std::string&>());
    return toQString(dumped);
}

// Thrown and caught within readEnvelope, as a short way out to its unreadable() result.
struct EnvelopeError {};

ClientError unreadable(Response response)
{
    return ClientError{ClientErrorKind::response, QStringLiteral("data parsing exception..."),
                       std::move(response)};
}

std::optional<QString>& defaultBaseUrlForTest()
{
    static std::optional<QString> url;
    return url;
}

// Moves the member out of the envelope, so each key can be taken only once; a second read would
// find null and give nothing.
std::optional<Value> optionalAt(Value& envelope, const std::string& key)
{
    auto it = envelope.find(key);
    if (it == envelope.end() || it->is_null())
        return std::nullopt;
    return std::move(*it);
}

} // namespace

void setDefaultBaseUrlForTest(std::optional<QString> baseUrl)
{
    // Read by getDefOptions(), so options built earlier keep their address until they are reset or
    // merged with fresh defaults.
    defaultBaseUrlForTest() = std::move(baseUrl);
}

DioUtil& DioUtil::instance()
{
    // Created on first use and never released, like the module's other shared instances.
    static DioUtil* const shared = new DioUtil;
    return *shared;
}

DioUtil::DioUtil() : _options(std::make_shared<Options>(getDefOptions()))
{
    interceptor.onResponse = [](Response&) { say(QStringLiteral("相应之前")); };
    interceptor.onError = [](ClientError& e) { say(QStringLiteral("网络错误  ") + e.text()); };
}

HttpClient& DioUtil::client()
{
    // Made on first use (and again should the application object that owns it end).
    if (!_dio) {
        _dio = new HttpClient(_options, QCoreApplication::instance());
        _dio->interceptors().push_back(interceptor);
    }
    return *_dio;
}

Options DioUtil::getDefOptions()
{
    Options o;
    o.baseUrl = defaultBaseUrlForTest().value_or(QStringLiteral(KELMORO_DEBUG_BASE_URL "/"));
    o.connectTimeout = 10000;
    o.receiveTimeout = 20000;
    o.contentType = QStringLiteral("application/json; charset=utf-8");
    o.responseType = ResponseType::plain;
    o.headers = Value::object();
    o.headers["Accept"] = "application/json";
    o.headers["version"] = "1.0.0";
    return o;
}

void DioUtil::setConfig(const HttpConfig& config)
{
    // The cookie goes in after the options, so it replaces any "Cookie" entry that came with the
    // given headers.
    _mergeOption(config.options);
    _mergeNativeCookie(config.nativeCookie);
    // Puts the shared options in force even while a ClientSettings::Use has others in place.
    client().setOptions(_options);
}

void DioUtil::_mergeOption(const Options& opt)
{
    // Changes the shared object in place. An unset field keeps the current value, so a setting can
    // be replaced this way but not cleared.
    Options& o = *_options;
    if (opt.method)
        o.method = opt.method;
    if (opt.baseUrl)
        o.baseUrl = opt.baseUrl;
    if (opt.connectTimeout)
        o.connectTimeout = opt.connectTimeout;
    if (opt.receiveTimeout)
        o.receiveTimeout = opt.receiveTimeout;
    if (opt.responseType)
        o.responseType = opt.responseType;
    if (opt.contentType)
        o.contentType = opt.contentType;
    if (opt.validateStatus)
        o.validateStatus = opt.validateStatus;
    if (opt.followRedirects)
        o.followRedirects = opt.followRedirects;
    // Both maps become new maps: the shared entries, then the given ones.
    o.headers = mergeMaps(o.headers, opt.headers);
    o.extra = mergeMaps(o.extra, opt.extra);
}

void DioUtil::_mergeNativeCookie(const Value& nativeCookie)
{
    // Only a text is a cookie; any other value leaves the entry without a value.
    Value cookie;
    if (nativeCookie.is_object()) {
        auto it = nativeCookie.find("Cookie");
        if (it != nativeCookie.end() && it->is_string())
            cookie = *it;
    }
    // Must come before the header log below, so that the filter already knows the cookie.
    if (cookie.is_string())
        SecretFilter::remember(toQString(cookie.get_ref<const std::string&>()));
    // Assigned even when null, which is how a configuration without a cookie ends the previous
    // one's.
    _options->headers["Cookie"] = cookie;
    say(QStringLiteral("cookie---------"));
    say(valueText(SecretFilter::withoutCookies(_options->headers)));
}

Options DioUtil::_checkOptions(const QString& method, std::optional<Options> options)
{
    Options o = options ? std::move(*options) : Options::forRequest();
    // The method argument wins over a method set in the given options.
    o.method = method;
    return o;
}

Single<Response> DioUtil::get(const QString& url, const Value& data, std::optional<Options> options,
                              CancelToken* cancelToken)
{
    return client()
        .get(url, data, std::move(options), cancelToken)
        .map([](Response response) {
            _printHttpLog(response);
            return response;
        })
        .mapError([](const Error& error) {
            // Errors of other types pass through unchanged; only a ClientError is logged and
            // replaced by the formatted one.
            const ClientError* dioError = error.as<ClientError>();
            if (!dioError)
                return error;
            say(QStringLiteral("get error---------") + dioError->text());
            return formatError(*dioError);
        });
}

Error DioUtil::formatError(const ClientError& error)
{
    QString line;
    switch (error.type) {
    case ClientErrorKind::connectTimeout: line = QStringLiteral("连接超时"); break;
    case ClientErrorKind::sendTimeout: line = QStringLiteral("请求超时"); break;
    case ClientErrorKind::receiveTimeout: line = QStringLiteral("响应超时"); break;
    case ClientErrorKind::response: line = QStringLiteral("出现异常"); break;
    case ClientErrorKind::cancel: line = QStringLiteral("请求取消"); break;
    case ClientErrorKind::other: line = QStringLiteral("未知错误"); break;
    }
    say(line);
    // This text leaves the class as an error, beyond the reach of the log's filter, so it is
    // scrubbed here.
    return HttpException{SecretFilter::scrub(line + QLatin1Char(' ') + error.message)}.toError();
}

Single<BaseRespR> DioUtil::requestR(const QString& method, const QString& path, const Value& data,
                                    CancelToken* cancelToken)
{
    // Has no mapError, unlike get: a ClientError from the client reaches the caller without
    // passing through formatError.
    return client()
        .request(path, data, Value(), _checkOptions(method, std::nullopt), cancelToken)
        .map([](Response response) {
            _printHttpLog(response);
            auto read = readEnvelope(std::move(response));
            if (auto* failure = std::get_if<ClientError>(&read))
                throw ErrorException(failure->toError());
            return std::get<BaseRespR>(std::move(read));
        });
}

std::optional<Value> DioUtil::_decodeData(const Response& response)
{
    // A decoded body that is no map is read again from its text form. Bytes
    // are parsed as they came, so a body that is not UTF-8 is no envelope.
    const QByteArray text = response.isDecoded() ? response.text().toUtf8() : response.body;
    // An empty body counts as an empty envelope, so a 200 without a body succeeds with code,
    // message and data absent.
    if (text.isEmpty())
        return Value::object();
    try {
        Value v = json::parseBounded(std::string_view(text.constData(), size_t(text.size())));
        // Valid JSON that is not an object, such as [1] or 12, ends like a syntax error: no value.
        if (v.is_object())
            return v;
    } catch (const json::ParseError&) {
    }
    return std::nullopt;
}

// Returns a failure instead of throwing it; requestR does the throwing. A 404 gives "statusCode:
// 404, service error" without a look at the body.
std::variant<BaseRespR, ClientError> DioUtil::readEnvelope(Response response)
{
    const int status = response.statusCode;
    if (status != 200 && status != 201) {
        return ClientError{ClientErrorKind::response,
                           QStringLiteral("statusCode: ") + QString::number(status)
                               + QStringLiteral(", service error"),
                           std::move(response)};
    }
    BaseRespR out;
    out.status = QString::number(status);
    try {
        Value envelope;
        const bool decodedMap = response.json && response.json->is_object();
        if (decodedMap) {
            // Copied, because optionalAt moves members out and the response itself must stay whole
            // for out.response.
            envelope = *response.json;
        } else {
            auto decoded = _decodeData(response);
            if (!decoded)
                throw EnvelopeError{};
            envelope = std::move(*decoded);
            out.extra = optionalAt(envelope, extraKey);
            out.userType = optionalAt(envelope, userTypeKey);
        }
        if (auto code = optionalAt(envelope, codeKey)) {
            // "0" and 0 both give code 0. A text that is no decimal integer leaves the code
            // absent, whereas a real such as 1.0 or a boolean makes the whole envelope unreadable.
            if (code->is_string()) {
                out.code = parseDecimal(code->get_ref<const std::string&>());
            } else if (code->is_number_integer()) {
                // An unsigned value above the qint64 maximum would turn negative in the conversion
                // below.
                if (code->is_number_unsigned()
                    && code->get<std::uint64_t>()
                           > std::uint64_t(std::numeric_limits<qint64>::max()))
                    throw EnvelopeError{};
                out.code = code->get<qint64>();
            } else {
                throw EnvelopeError{};
            }
        }
        if (auto msg = optionalAt(envelope, messageKey)) {
            if (!msg->is_string())
                throw EnvelopeError{};
            out.msg = toQString(msg->get_ref<const std::string&>());
        }
        out.data = optionalAt(envelope, dataKey);
    } catch (const EnvelopeError&) {
        // The response is still intact here, since on the success path it is moved only after the
        // try block.
        return unreadable(std::move(response));
    } catch (const nlohmann::json::exception&) {
        // Whatever the JSON library objects to is an unreadable envelope too.
        return unreadable(std::move(response));
    }
    out.response = std::move(response);
    return out;
}

void DioUtil::_printHttpLog(const Response& response)
{
    if (!_isDebug)
        return;
    // A failure to log must not fail the request, so an exception from strictText ends in one
    // short line instead.
    try {
        say(QStringLiteral("----------------Http Log----------------\n[statusCode]:   ")
            + QString::number(response.statusCode) + QStringLiteral("\n[request   ]:   method: ")
            + response.requestOptions.method);
        _printDataStr(QStringLiteral("reqdata "), strictText(response.requestOptions.data));
        _printDataStr(QStringLiteral("response"), response.text());
    } catch (const std::exception&) {
        say(QStringLiteral("Http Log") + QStringLiteral(" error......"));
    }
}

void DioUtil::_printDataStr(const QString& tag, const QString& text)
{
    // Masked before it is cut, so that no piece carries part of a credential.
    QString rest = SecretFilter::scrub(text);
    const QString head = QLatin1Char('[') + tag + QStringLiteral("  ]:   ");
    // A text of 1200 units comes out as pieces of 512, 512 and 176, each with the tag. An empty
    // text writes no line.
    while (!rest.isEmpty()) {
        if (rest.size() > kLogPiece) {
            // A piece never ends between the two halves of one character.
            const qsizetype cut =
                rest.at(kLogPiece - 1).isHighSurrogate() ? kLogPiece - 1 : kLogPiece;
            say(head + rest.left(cut));
            rest.remove(0, cut);
        } else {
            say(head + rest);
            break;
        }
    }
}

ClientSettings ClientSettings::current()
{
    ClientSettings settings;
    // A copy, so later setConfig calls do not change settings captured earlier.
    settings.m_options = std::make_shared<Options>(DioUtil::instance().options());
    return settings;
}

ClientSettings::Use ClientSettings::use() const
{
    HttpClient& client = DioUtil::instance().client();
    // Taken before the switch, so that the Use can put it back. Nested Uses have to end in reverse
    // order, or an inner one's options would be restored last.
    std::shared_ptr<Options> previous = client.options();
    client.setOptions(m_options);
    return Use(std::move(previous));
}

ClientSettings::Use::~Use()
{
    // Goes through client(), so if the client was released meanwhile, a new one is made and
    // receives the previous options.
    DioUtil::instance().client().setOptions(std::move(m_previous));
}

void DioUtil::releaseClient()
{
    // The pointer clears itself when its object is deleted, so the next client() call builds a new
    // one; with no client yet, this does nothing.
    delete instance()._dio.data();
}

void DioUtil::resetForTest()
{
    DioUtil& d = instance();
    // The old client goes first, so that client() below builds a new one from the default options
    // and the standard interceptor.
    releaseClient();
    *d._options = getDefOptions();
    d.client();
    _isDebug = false;
}

} // namespace kelmoro::net
