#pragma once

#include "runtime/page_container.h"

#include <optional>

namespace kelmoro::app {

// The five page builders, in their registration order.
std::vector<std::pair<QString, PageBuilder>> pageBuilders();

// The builder of the module's own route "/".
QWidget* buildRootRoute();

// Texts of the pages shown when a builder cannot produce its page.
struct BuilderMessages {
    static QString missing() { return QStringLiteral("出错：需要传递的参数为空"); }
    // A required value the page cannot do without is absent.
    static QString required(const QString& key) { return QStringLiteral("出错：缺少参数 %1").arg(key); }
    // A record id that is not a decimal integer within 64 bits.
    static QString notInteger(const QString& key) { return QStringLiteral("出错：参数 %1 不是有效的整数").arg(key); }
    // A value of another type than the page expects.
    static QString wrongType(const QString& key) { return QStringLiteral("出错：参数 %1 的类型不正确").arg(key); }
};

// Reads a decimal integer: an optional '-' and digits, nothing else, within 64 bits.
std::optional<qint64> parseDecimal(const QString& text);

} // namespace kelmoro::app
