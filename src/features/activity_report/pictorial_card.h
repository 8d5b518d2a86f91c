#pragma once

#include "features/activity_report/service/activity_report_entity.h"

#include <QWidget>
#include <optional>
#include <vector>

namespace kelmoro::report {

class ActivityReportModel;

// The second report block: one block per content card, each a grid of
// pictures over a caption bar; a tap opens the card's content in the host.
class PictorialCard : public QWidget {
    Q_OBJECT
public:
    PictorialCard(std::optional<std::vector<Cards>> cards, std::optional<qint64> surveyRecordId,
                  ActivityReportModel* model, QWidget* parent = nullptr);

    const std::optional<std::vector<Cards>>& cards() const { return m_cards; }
    // The link the host is asked to open for the card at `index`.
    QString linkFor(size_t index) const;
    // What a tap on the block at `index` does.
    void tapBlock(size_t index);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr int kFrameMs = 16;
    // An empty box of the size the block at `index` takes.
    QWidget* standIn(size_t index, const Cards& card);
    void buildStandIns();

    QWidget* _listViewUI(size_t index, const Cards& card);
    QWidget* _gridViewItemUI(const Drafts& draft);

    std::optional<std::vector<Cards>> m_cards;
    std::optional<qint64> m_surveyRecordId;
    ActivityReportModel* m_model;     // outlives the card, which is part of its page
    std::vector<QWidget*> m_standIns; // blocks still to build, after the first
    bool m_buildQueued = false;
};

} // namespace kelmoro::report
