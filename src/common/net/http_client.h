#pragma once

#include "common/net/cancel_token.h"
#include "common/net/http_error.h"
#include "runtime/single.h"

#include <QBasicTimer>
#include <QList>
#include <QObject>
#include <functional>
#include <memory>
#include <vector>

class QNetworkAccessManager;

namespace kelmoro::net {

// Hooks around every request of a client. Each hook may change the item it
// is handed; the item then goes on.
struct Interceptor {
    std::function<void(RequestOptions&)> onRequest;
    std::function<void(Response&)> onResponse;
    std::function<void(ClientError&)> onError;
};

class Transfer;
struct RequestTemplate;

// The HTTP client the module's requests go through. It reads its shared option
// set at the start of every request, so a change to that set reaches all later
// requests at once; requests under way keep what they started with. Outcomes
// arrive as one-shot streams whose errors carry a ClientError.
class HttpClient : public QObject {
    Q_OBJECT
public:
    // `options` is the shared set; a client without one makes its own empty set.
    explicit HttpClient(std::shared_ptr<Options> options = nullptr, QObject* parent = nullptr);
    ~HttpClient() override;

    const std::shared_ptr<Options>& options() const { return m_options; }
    void setOptions(std::shared_ptr<Options> options);
    std::vector<Interceptor>& interceptors() { return m_interceptors; }

    // Sends `path` (joined to the base URL unless it is an absolute http(s)
    // URL) with `queryParameters` (a map; null values are left out) and `data`
    // as the body. `options` are laid over the shared set for this request.
    Single<Response> request(const QString& path, const Value& data = Value(),
                             const Value& queryParameters = Value(),
                             std::optional<Options> options = {},
                             CancelToken* cancelToken = nullptr);
    Single<Response> get(const QString& path, const Value& queryParameters = Value(),
                         std::optional<Options> options = {}, CancelToken* cancelToken = nullptr);

    // Response bodies are read whole, up to this size; a larger one fails
    // the request (ClientErrorKind::other) as soon as it is announced or seen.
    static constexpr qint64 kMaxBodyBytes = 16LL * 1024 * 1024;

    // Requests not yet cleaned up (under way, or finished and about to be freed).
    int transferCount() const { return int(m_transfers.size()); }
    QNetworkAccessManager* manager() const { return m_manager; }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    friend class Transfer;

    // A settled request is freed later, once its reply is done signalling:
    // when the next request has gone out (not while an outcome is being
    // settled, whose chained steps may be what sends it), or after a second
    // of quiet. Freeing it at once would take the reply's locks just as the
    // network thread winds the reply down, and a posted deletion costs a
    // wake-up of its own; both show on back-to-back requests.
    void retire(Transfer* transfer);

    std::shared_ptr<Options> m_options;
    std::vector<Interceptor> m_interceptors;
    QNetworkAccessManager* m_manager = nullptr;
    QList<Transfer*> m_transfers;
    QList<Transfer*> m_retired;
    QBasicTimer m_sweep;
    int m_settling = 0; // outcomes being settled right now
    std::unique_ptr<RequestTemplate> m_lastRequest;
};

} // namespace kelmoro::net
