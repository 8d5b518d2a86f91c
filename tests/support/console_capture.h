/*
 * Swaps the console's sink for one that appends to a list, and puts the former sink back on
 * destruction. Nested captures must end in reverse order, or an older sink replaces a newer one.
 */
#pragma once

#include "runtime/console.h"

#include <QStringList>

namespace kelmoro::test {

// Collects every console line written while it lives.
class ConsoleCapture {
public:
    ConsoleCapture()
    {
        m_previous = Console::setSink([this](const QString& line) { m_lines << line; });
    }
    ~ConsoleCapture() { Console::setSink(std::move(m_previous)); }
    // The sink captures this object's address, so the object must stay where it is.
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    const QStringList& lines() const { return m_lines; }
    QString all() const { return m_lines.join(QLatin1Char('\n')); }
    bool contains(const QString& text) const { return all().contains(text); }
    void clear() { m_lines.clear(); }

private:
    QStringList m_lines;
    Console::Sink m_previous;
};

} // namespace kelmoro::test
