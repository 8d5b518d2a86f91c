#pragma once

#include "runtime/value.h"

#include <QFile>
#include <QString>
#include <vector>

namespace kelmoro::test {

// The values of a JSON-lines file, one per non-empty line (a line that is not
// JSON reads as a discarded value); nothing when the file cannot be read.
inline std::vector<Value> readJsonLines(const QString& path)
{
    std::vector<Value> lines;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (!line.isEmpty())
            lines.push_back(Value::parse(line.begin(), line.end(), nullptr, false));
    }
    return lines;
}

} // namespace kelmoro::test
