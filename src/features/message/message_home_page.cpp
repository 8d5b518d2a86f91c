#include "features/message/message_home_page.h"

namespace kelmoro::message {

MessageHomePage::MessageHomePage(Value params, QWidget* parent)
    : TitledPage(QStringLiteral("消息"), parent), m_params(std::move(params))
{
    setObjectName(QStringLiteral("MessageHomePage"));
}

} // namespace kelmoro::message
