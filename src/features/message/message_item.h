#pragma once

#include "features/message/model/message.h"

#include <QWidget>

namespace kelmoro::message {

// The row of a Message: the sender and the time on the first line (with a
// dot while unread), the text below in at most two lines.
class MessageItem : public QWidget {
    Q_OBJECT
public:
    explicit MessageItem(const Message& message, QWidget* parent = nullptr);
};

// Shared by the two row kinds: the heading line of a row.
QWidget* rowHeading(const QString& heading, const QDateTime& time, bool unread,
                    const char* headingName);
// A row's frame: padding, white background and the divider below.
void frameRow(QWidget* row, QWidget* heading, QWidget* text);

} // namespace kelmoro::message
