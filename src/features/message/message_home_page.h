#pragma once

#include "common/ui/titled_page.h"
#include "runtime/value.h"

namespace kelmoro::message {

// The "message_home" page. For now only its frame and title.
class MessageHomePage : public TitledPage {
    Q_OBJECT
public:
    explicit MessageHomePage(Value params, QWidget* parent = nullptr);
    const Value& params() const { return m_params; }

private:
    Value m_params;
};

} // namespace kelmoro::message
