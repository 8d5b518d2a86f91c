#pragma once

#include "value_text.h"

#include <QFile>
#include <QString>

#include <memory>

namespace kelmoro::host {

// An append-only file of JSON values, one per line, flushed after each line
// so a crashed or killed run still leaves a readable log.
class JsonLinesLog {
public:
    JsonLinesLog() = default;
    // Opens `path`, creating its folder; `truncate` starts the file afresh.
    bool open(const QString& path, bool truncate, QString* error = nullptr);
    bool isOpen() const { return m_file && m_file->isOpen(); }
    QString path() const { return m_file ? m_file->fileName() : QString(); }
    void write(const Value& line);

private:
    std::unique_ptr<QFile> m_file;
};

// JSON text of a value that never throws: text that is not valid UTF-8 is
// written with replacement characters instead.
std::string safeDump(const Value& v, int indent = -1);

} // namespace kelmoro::host
