#pragma once

#include <QLabel>

namespace kelmoro {

// A label for text that comes from a server or the host (messages, names,
// guides): always shown as plain text, so markup such as <img src=...> in the
// data is displayed as written instead of being interpreted.
inline QLabel* plainLabel(const QString& text, QWidget* parent = nullptr)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

} // namespace kelmoro
