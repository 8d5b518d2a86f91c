#pragma once

#include "features/message/model/message.h"

#include <QWidget>

namespace kelmoro::message {

// The row of a NotificationItem: the title and the time (with a dot while
// unread), the body below in at most three lines.
class MessageNotificationItem : public QWidget {
    Q_OBJECT
public:
    explicit MessageNotificationItem(const NotificationItem& item, QWidget* parent = nullptr);
};

} // namespace kelmoro::message
