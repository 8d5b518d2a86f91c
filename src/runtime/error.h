#pragma once

#include <QString>
#include <any>
#include <exception>

namespace kelmoro {

// A failure travelling through a one-shot stream: the text form shown to users
// and written to the console, plus an optional typed detail (a client error,
// an HTTP exception, a channel error) for callers that need more than the text.
class Error {
public:
    Error() = default;
    explicit Error(QString text, std::any detail = {})
        : m_text(std::move(text)), m_detail(std::move(detail))
    {
    }

    const QString& text() const { return m_text; }
    const std::any& detail() const { return m_detail; }
    template<class T>
    const T* as() const
    {
        return std::any_cast<T>(&m_detail);
    }

private:
    QString m_text;
    std::any m_detail;
};

// Thrown inside a map step to turn the outcome into an error.
struct ErrorException : std::exception {
    explicit ErrorException(Error e) : error(std::move(e)) {}
    const char* what() const noexcept override { return "kelmoro::Error"; }
    Error error;
};

} // namespace kelmoro
