/*
 * Appends JSON values to a text file as compact single lines, each flushed at once; writes before
 * a successful open are dropped.
 */
#include "json_lines_log.h"

#include <QDir>
#include <QFileInfo>

namespace kelmoro::host {

std::string safeDump(const Value& v, int indent)
{
    return v.dump(indent, ' ', false, Value::error_handler_t::replace);
}

bool JsonLinesLog::open(const QString& path, bool truncate, QString* error)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto file = std::make_unique<QFile>(path);
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Text
                                     | (truncate ? QIODevice::Truncate : QIODevice::Append);
    if (!file->open(mode)) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, file->errorString());
        return false;
    }
    // Replaced only after the new file has opened, so a failed call leaves an earlier log in use.
    m_file = std::move(file);
    return true;
}

void JsonLinesLog::write(const Value& line)
{
    if (!isOpen())
        return;
    std::string text = safeDump(line);
    text.push_back('\n');
    m_file->write(text.data(), qint64(text.size()));
    m_file->flush();
}

} // namespace kelmoro::host
