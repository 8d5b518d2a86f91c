#include "features/activity_report/pictorial_card.h"

#include "common/base/temp.h"
#include "common/ui/page_kit.h"
#include "features/activity_report/activity_report_model.h"
#include "features/activity_report/report_style.h"
#include "runtime/accessibility.h"
#include "runtime/asset_image.h"
#include "runtime/frame_clock.h"
#include "runtime/guard.h"
#include "runtime/network_image.h"
#include "runtime/screen_adapter.h"
#include "runtime/tap_area.h"

#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <utility>

namespace kelmoro::report {

namespace {

QString textOrNull(const std::optional<std::string>& s)
{
    return s ? QString::fromStdString(*s) : QStringLiteral("null");
}

// Cells flowing left to right and wrapping: the gap between neighbours is
// unscaled, so narrow screens fit fewer cells per line. Whether the next cell
// fits is decided on the unrounded scaled sizes (rounding each size on its
// own can turn three cells per line into two); only the positions are
// rounded, every cell keeps the same whole-pixel side, and a cell that
// rounding would push a pixel past the area's edge moves in by that pixel.
class FlowArea : public QWidget {
public:
    // Where `count` cells stand in an area `width` wide.
    static std::vector<QRect> places(size_t count, double width, double cell, int gap)
    {
        constexpr double kSlack = 1e-9; // sums of scaled sizes that should meet the edge exactly
        const int side = qRound(cell);
        const int lastLeft = std::max(0, qRound(width) - side);
        std::vector<QRect> out;
        out.reserve(count);
        double x = 0;
        int line = 0;
        for (size_t i = 0; i < count; ++i) {
            if (x > 0 && x + cell > width + kSlack) {
                x = 0;
                ++line;
            }
            out.emplace_back(std::min(qRound(x), lastLeft), qRound(line * cell), side, side);
            x += cell + gap;
        }
        return out;
    }
    // The height `count` cells take in an area `width` wide.
    static int heightFor(size_t count, double width, double cell, int gap)
    {
        const std::vector<QRect> cells = places(count, width, cell, gap);
        return cells.empty() ? 0 : cells.back().bottom() + 1;
    }

    FlowArea(double width, double cell, int gap, QWidget* parent = nullptr)
        : QWidget(parent), m_width(width), m_cell(cell), m_gap(gap)
    {
        relayout();
    }

    void add(QWidget* w)
    {
        w->setParent(this);
        m_items.push_back(w);
        relayout();
    }
    QSize sizeHint() const override { return QSize(qRound(m_width), m_height); }

private:
    void relayout()
    {
        const std::vector<QRect> cells = places(m_items.size(), m_width, m_cell, m_gap);
        for (size_t i = 0; i < cells.size(); ++i)
            m_items[i]->setGeometry(cells[i]);
        m_height = cells.empty() ? 0 : cells.back().bottom() + 1;
        setFixedSize(qRound(m_width), m_height);
    }

    double m_width, m_cell;
    int m_gap;
    int m_height = 0;
    std::vector<QWidget*> m_items;
};

} // namespace

PictorialCard::PictorialCard(std::optional<std::vector<Cards>> cards,
                             std::optional<qint64> surveyRecordId, ActivityReportModel* model,
                             QWidget* parent)
    : QWidget(parent), m_cards(std::move(cards)), m_surveyRecordId(surveyRecordId), m_model(model)
{
    setObjectName(QStringLiteral("PictorialCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (!m_cards) {
        setFixedSize(0, 0); // no cards: an empty box of no size
        return;
    }
    // Only the first block reaches into the first screen (the second starts
    // at the screen's foot on any phone held upright). The others stand in as
    // empty boxes of their size, so the content's height is known at once,
    // and are built once the first frame is out: on its paint, or a frame
    // later when the card is not painted (out of sight in landscape).
    for (size_t i = 0; i < m_cards->size(); ++i) {
        QWidget* block = i == 0 ? _listViewUI(i, (*m_cards)[i]) : standIn(i, (*m_cards)[i]);
        column->addWidget(block, 0, Qt::AlignLeft);
        if (i > 0)
            m_standIns.push_back(block);
    }
    if (!m_standIns.empty())
        FrameClock::instance().schedule(kFrameMs, this, [this] { buildStandIns(); });
}

QWidget* PictorialCard::standIn(size_t index, const Cards& card)
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("card_block_%1_pending").arg(index));
    const int width =
        std::max(qRound(sw(ReportSizes::gridW)), qRound(sw(ReportSizes::captionBarW)));
    const int grid =
        FlowArea::heightFor(card.drafts ? card.drafts->size() : 0, sw(ReportSizes::gridW),
                            sw(ReportSizes::cellW), ReportSizes::cellGap);
    box->setFixedSize(width, qRound(sh(ReportSizes::blockTopH)) + grid
                                 + qRound(sh(ReportSizes::gridBottomH))
                                 + qRound(sh(ReportSizes::captionBarH)));
    return box;
}

void PictorialCard::buildStandIns()
{
    if (m_standIns.empty())
        return;
    const std::vector<QWidget*> standIns = std::exchange(m_standIns, {});
    for (size_t i = 0; i < standIns.size(); ++i) {
        const size_t index = i + 1;
        QWidget* block = _listViewUI(index, (*m_cards)[index]);
        delete layout()->replaceWidget(standIns[i], block);
        delete standIns[i];
        if (isVisible())
            block->show();
    }
}

void PictorialCard::paintEvent(QPaintEvent*)
{
    if (!m_standIns.empty() && !m_buildQueued) {
        m_buildQueued = true;
        QMetaObject::invokeMethod(
            this, [this] { buildStandIns(); }, Qt::QueuedConnection);
    }
}

QSize PictorialCard::sizeHint() const
{
    return layout() ? layout()->sizeHint() : QSize(0, 0);
}

QString PictorialCard::linkFor(size_t index) const
{
    const Cards& card = (*m_cards)[index];
    return textOrNull(card.protocol) + QStringLiteral("&survey_record_id=")
           + (m_surveyRecordId ? QString::number(*m_surveyRecordId) : QStringLiteral("null"));
}

void PictorialCard::tapBlock(size_t index)
{
    if (!m_cards || index >= m_cards->size())
        return;
    const QString link = linkFor(index);
    Temp::click(ActivityReportModel::pageName(), QStringLiteral("recommand_%1").arg(index + 1));
    m_model->end();
    Temp::jumpToPictorial(link);
}

QWidget* PictorialCard::_listViewUI(size_t index, const Cards& card)
{
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("card_block_%1").arg(index));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, qRound(sh(ReportSizes::blockTopH)), 0, 0);
    column->setSpacing(0);
    const auto onTap = guard(this, [this, index] { tapBlock(index); });
    // Every target of the block opens the same content: the guide says what it is.
    const QString name = textOrNull(card.guide);

    auto* grid = new FlowArea(sw(ReportSizes::gridW), sw(ReportSizes::cellW), ReportSizes::cellGap);
    grid->setObjectName(QStringLiteral("card_grid_%1").arg(index));
    if (card.drafts) {
        for (const Drafts& draft : *card.drafts) {
            QWidget* cell = _gridViewItemUI(draft);
            auto* target = new TapArea(onTap, name);
            target->setObjectName(cell->objectName() + QStringLiteral("_tap"));
            // The caption bar below opens the same content under the same words: a screen
            // reader hears the card once, from the bar.
            accessibility::hide(target);
            auto* l = new QVBoxLayout(target);
            l->setContentsMargins(0, 0, 0, 0);
            l->addWidget(cell);
            grid->add(target);
        }
    }
    column->addWidget(grid);
    column->addSpacing(qRound(sh(ReportSizes::gridBottomH)));

    auto* bar = new TapArea(onTap, name);
    bar->setObjectName(QStringLiteral("card_caption_%1").arg(index));
    ui::fillBackground(bar, Qt::white);
    bar->setFixedSize(qRound(sw(ReportSizes::captionBarW)), qRound(sh(ReportSizes::captionBarH)));

    // The guide's box keeps room on its right for the arrow, which rises a
    // little above the text and is clipped by the box.
    auto* guideBox = new QWidget(bar);
    guideBox->setObjectName(QStringLiteral("card_guide_box_%1").arg(index));
    // The server's caption, on one line: one too long for the bar, or of several lines, ends in
    // "…" where the arrow's room begins.
    auto* guide = new ui::TextView(textOrNull(card.guide),
                                   {.size = sspShown(ReportSizes::guideSp),
                                    .colour = ReportColors::ink(),
                                    .weight = QFont::Bold,
                                    .maxLines = 1,
                                    .wrap = false,
                                    .followsTextScale = false},
                                   guideBox);
    guide->setObjectName(QStringLiteral("card_guide_%1").arg(index));
    const int room = qRound(sw(ReportSizes::arrowRoomW));
    const QSize textSize(std::min(guide->sizeHint().width(), std::max(0, bar->width() - room)),
                         guide->sizeHint().height());
    guide->setGeometry(0, 0, textSize.width(), textSize.height());
    auto* arrow = new AssetImage(ReportAssets::rightIcon(), guideBox);
    arrow->setObjectName(QStringLiteral("card_arrow_%1").arg(index));
    accessibility::hide(arrow);
    const int arrowW = qRound(sw(ReportSizes::arrowW));
    arrow->setGeometry(textSize.width() + room - arrowW, -qRound(sh(ReportSizes::arrowRiseH)),
                       arrowW, qRound(sh(ReportSizes::arrowH)));
    const QSize boxSize(textSize.width() + room, textSize.height());
    guideBox->setGeometry((bar->width() - boxSize.width()) / 2,
                          (bar->height() - boxSize.height()) / 2, boxSize.width(),
                          boxSize.height());
    ui::hideRepeatedText(bar, name); // the bar says the guide
    column->addWidget(bar);
    return block;
}

QWidget* PictorialCard::_gridViewItemUI(const Drafts& draft)
{
    const int side = qRound(sw(ReportSizes::cellW));
    auto* image = new NetworkImage(textOrNull(draft.image));
    image->setObjectName(QStringLiteral("draft_image"));
    image->setFixedSize(side, side);
    return image;
}

} // namespace kelmoro::report
