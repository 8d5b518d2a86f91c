/*
 * Supplies the feedback form's wording as fixed strings built into the program, so a call does no
 * conversion; the title and the content hint share the same words.
 */
#pragma once

#include <QString>

namespace kelmoro::feedback {

// The texts of the form.
struct FeedbackTexts {
    static QString title() { return QStringLiteral("意见与建议"); }
    static QString contentHint() { return QStringLiteral("意见与建议"); }
    static QString contactHint() { return QStringLiteral("联系方式"); }
    static QString submit() { return QStringLiteral("提交"); }
    static QString sent() { return QStringLiteral("提交成功"); }
    static QString failed() { return QStringLiteral("提交失败"); }
};

} // namespace kelmoro::feedback
