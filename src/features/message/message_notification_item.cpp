/*
 * Builds a notice's row from the same heading and frame helpers as a message's row, so a change to
 * those helpers alters both kinds. The body view is made here with its own line limit, and
 * frameRow() then makes it and the heading children of the row.
 */
#include "features/message/message_notification_item.h"

#include "common/ui/page_kit.h"
#include "features/message/message_item.h"
#include "features/message/message_style.h"

namespace kelmoro::message {

MessageNotificationItem::MessageNotificationItem(const NotificationItem& item, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("message_notification_item"));
    auto* body = new ui::TextView(item.body, {.size = MessageSizes::textSize,
                                              .colour = MessageColors::body(),
                                              .weight = QFont::Normal,
                                              .maxLines = MessageSizes::noticeLines,
                                              .alignment = Qt::AlignLeft | Qt::AlignTop,
                                              .wrap = true});
    body->setObjectName(QStringLiteral("notice_body"));
    frameRow(this, rowHeading(item.title, item.time, !item.read, "notice_title"), body);
}

} // namespace kelmoro::message
