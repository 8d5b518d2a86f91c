#pragma once

#include "common/ui/list_item.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace kelmoro::message {

// A message from another user: who sent it, what it says, when, and whether
// the reader has seen it. Any text may be missing; the row then leaves it empty.
struct Message : ListItem {
    std::optional<qint64> id;
    QString sender;
    QString text;
    QDateTime time; // invalid: no time shown
    bool read = false;
};

// A notice from the service itself: a title and a body, when, and whether it has been read.
struct NotificationItem : ListItem {
    std::optional<qint64> id;
    QString title;
    QString body;
    QDateTime time; // invalid: no time shown
    bool read = false;
};

} // namespace kelmoro::message
