#pragma once

#include "common/net/base_resp_r.h"
#include "common/net/http_client.h"

#include <QPointer>
#include <memory>
#include <variant>

namespace kelmoro::net {

// What DioUtil::setConfig takes: an option set to merge into the shared one,
// and the native cookie map, of which only the "Cookie" entry is used.
struct HttpConfig {
    Options options;
    Value nativeCookie = Value::object();
};

// The shared client's settings (base address, cookie, headers) as they stood
// at one moment. A page keeps the settings in force when it applied its
// parameters, and sends its later requests under them: a page opened after
// it in the same turn applies its own parameters to the shared set, and must
// not redirect the first page's requests to its server with its cookie.
class ClientSettings {
public:
    // A copy of the shared set as it stands now.
    static ClientSettings current();

    // While the returned guard lives, requests of the shared client go out
    // with these settings; then the shared set is in force again.
    class Use {
    public:
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        friend class ClientSettings;
        explicit Use(std::shared_ptr<Options> previous) : m_previous(std::move(previous)) {}
        std::shared_ptr<Options> m_previous;
    };
    [[nodiscard]] Use use() const;

private:
    std::shared_ptr<Options> m_options;
};

// The module's one HTTP client wrapper: one client and one shared option set
// for the whole module, `get` with readable error texts, `requestR` reading the
// API's envelope, the fixed console lines and the debug response log.
class DioUtil {
public:
    // The shared instance, created on first use.
    static DioUtil& instance();
    // A new option set holding the module's defaults.
    static Options getDefOptions();

    // Merges the options into the shared set and applies the native cookie.
    void setConfig(const HttpConfig& config);

    // GET of `url` (relative to the base URL) with `data`, a map, as the query
    // (null values are left out). Errors carry an HttpException.
    Single<Response> get(const QString& url, const Value& data = Value(),
                         std::optional<Options> options = {}, CancelToken* cancelToken = nullptr);
    // A request with `data` as the body, read into the envelope. Errors carry a ClientError.
    Single<BaseRespR> requestR(const QString& method, const QString& path,
                               const Value& data = Value(), CancelToken* cancelToken = nullptr);

    // Writes the kind's console line and gives the error `get` raises for a client error.
    static Error formatError(const ClientError& error);
    // Reads the envelope of a response as `requestR` does, without any console output.
    static std::variant<BaseRespR, ClientError> readEnvelope(Response response);

    // The shared option set.
    const Options& options() const { return *_options; }
    // The shared client, `_dio`.
    HttpClient& client();
    // Deletes the shared client, its network manager and the manager's
    // thread; requests under way end without an outcome. The next request
    // makes a new client with the same options.
    static void releaseClient();

    // Envelope key names.
    static inline const std::string codeKey = "error";
    static inline const std::string messageKey = "message";
    static inline const std::string dataKey = "data";
    static inline const std::string extraKey = "extra";
    static inline const std::string userTypeKey = "user_type";

    // Puts back the default options, drops requests under way without a word
    // and switches the debug log off.
    static void resetForTest();
    static void setDebugLogForTest(bool on) { _isDebug = on; }

private:
    DioUtil();

    void _mergeOption(const Options& opt);
    void _mergeNativeCookie(const Value& nativeCookie);
    static Options _checkOptions(const QString& method, std::optional<Options> options);
    static std::optional<Value> _decodeData(const Response& response);
    static void _printHttpLog(const Response& response);
    static void _printDataStr(const QString& tag, const QString& text);

    std::shared_ptr<Options> _options;
    QPointer<HttpClient> _dio;
    Interceptor interceptor;
    static inline bool _isDebug = false;
};

} // namespace kelmoro::net
