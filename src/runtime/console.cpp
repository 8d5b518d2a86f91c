/*
 * Passes each line unchanged to a process-wide callback or, while that is empty, writes it to
 * stdout as UTF-8 with a newline and flushes at once.
 */
#include "runtime/console.h"

#include <cstdio>

namespace kelmoro {
namespace {
Console::Sink& sink()
{
    static Console::Sink s;
    return s;
}
} // namespace

void Console::write(const QString& line)
{
    if (sink()) {
        sink()(line);
        return;
    }
    const QByteArray utf8 = line.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

Console::Sink Console::setSink(Sink s)
{
    Sink previous = std::move(sink());
    sink() = std::move(s);
    return previous;
}

} // namespace kelmoro
