#pragma once

#include "features/activity_report/animated_figures.h"
#include "features/activity_report/service/activity_report_entity.h"

#include <QWidget>
#include <optional>

class QLabel;

namespace kelmoro::report {

// The first report block: the yearly amount, the figure row, and the two
// boxes with the beaten share and the national rank, all counting up.
class TopCard : public QWidget {
    Q_OBJECT
public:
    explicit TopCard(std::optional<Share> share, QWidget* parent = nullptr);

    const std::optional<Share>& share() const { return m_share; }
    AnimationNumber* amount() const { return m_amount; }
    AnimationNumber* percentage() const { return m_percentage; }
    AnimationNumber* ranking() const { return m_ranking; }
    AnimationCharacter* figures() const { return m_figures; }

    // The card's heading, which also titles the page for a screen reader.
    static QString heading();

    // The three row builders, handed to the counts as their containers.
    static NumberRow* _moneyContainer(qint64 n);
    static NumberRow* _percentageContainer(qint64 n);
    static NumberRow* _rankingContainer(qint64 n);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QWidget* box(const QString& objectName, const QString& caption, AnimationNumber* number,
                 double rightInsetW);

    std::optional<Share> m_share;
    AnimationNumber* m_amount = nullptr;
    AnimationNumber* m_percentage = nullptr;
    AnimationNumber* m_ranking = nullptr;
    AnimationCharacter* m_figures = nullptr;
};

} // namespace kelmoro::report
