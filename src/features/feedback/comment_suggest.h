#pragma once

#include "common/ui/titled_page.h"
#include "runtime/value.h"

namespace kelmoro::feedback {

// The "comment_suggest" page. For now only its frame and title.
class CommentSuggest : public TitledPage {
    Q_OBJECT
public:
    explicit CommentSuggest(Value params, QWidget* parent = nullptr);
    const Value& params() const { return m_params; }

private:
    Value m_params;
};

} // namespace kelmoro::feedback
