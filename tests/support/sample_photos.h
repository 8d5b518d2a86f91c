#pragma once

#include "runtime/value.h"

#include <QString>

namespace kelmoro::test {

// Photos `from` to `to` of a scan answer, as the host lists them: "DIR/pN.jpg"
// for both paths (no such files by default: the cells show the photo icon).
inline Value photos(int from, int to, const QString& dir = QStringLiteral("/none"))
{
    Value list = Value::array();
    for (int i = from; i <= to; ++i) {
        const std::string path = QStringLiteral("%1/p%2.jpg").arg(dir).arg(i).toStdString();
        list.push_back({{"path", path}, {"size", i}, {"realPath", path}});
    }
    return list;
}

} // namespace kelmoro::test
