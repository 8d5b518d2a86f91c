#pragma once

#include <QObject>
#include <QString>

namespace kelmoro::net {

// Cancels the requests that were started with it. One token may serve several
// requests; a request started with a token already cancelled fails at once.
// Destroying a token cancels nothing: its requests run on, and a listener
// whose owner is gone hears nothing of them.
class CancelToken : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Aborts every request of this token; the reason becomes the error's message.
    void cancel(const QString& reason = QStringLiteral("cancelled"));
    bool isCancelled() const { return m_cancelled; }
    const QString& reason() const { return m_reason; }

signals:
    void cancelled(const QString& reason);

private:
    bool m_cancelled = false;
    QString m_reason;
};

} // namespace kelmoro::net
