#include "features/feedback/comment_suggest.h"

namespace kelmoro::feedback {

CommentSuggest::CommentSuggest(Value params, QWidget* parent)
    : TitledPage(QStringLiteral("意见与建议"), parent), m_params(std::move(params))
{
    setObjectName(QStringLiteral("CommentSuggest"));
}

} // namespace kelmoro::feedback
