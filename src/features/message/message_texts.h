#pragma once

#include <QString>

namespace kelmoro::message {

// The texts of the page, and the key its list keeps its place under.
struct MessageTexts {
    static QString title() { return QStringLiteral("消息"); }
    static QString wrongKind() { return QStringLiteral("类型错误"); }
    // What the unread dot means, for a screen reader (the dot shows no words).
    static QString unread() { return QStringLiteral("未读"); }
    // The key under which the list keeps its place across rebuilds.
    static QString listKey() { return QStringLiteral("message-list"); }
    static QString timeFormat() { return QStringLiteral("MM-dd HH:mm"); }
};

} // namespace kelmoro::message
