#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace kelmoro {

// A page frame with a plain top bar carrying a centred title, and a body below.
class TitledPage : public QWidget {
    Q_OBJECT
public:
    explicit TitledPage(const QString& title, QWidget* parent = nullptr);

    // The plain white bar every page frame starts with.
    static QWidget* topBar(int height = 56);

    QLabel* titleLabel() const { return m_title; }
    QVBoxLayout* bodyLayout() const { return m_body; }

private:
    QLabel* m_title;
    QVBoxLayout* m_body;
};

} // namespace kelmoro
