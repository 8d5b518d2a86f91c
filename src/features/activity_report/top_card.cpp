/*
 * Draws the report's top card: a framed white panel with a heading, a large amount, a row of
 * figures and two small boxes for the beaten share and the rank. The constructor does the whole
 * layout once, placing children at scaled positions down the card, while paintEvent fills just the
 * background and frame beneath them. Each changing number is an AnimationNumber that is given a
 * container function; that function builds the NumberRow showing the value, and setNumber lets the
 * row take another value without being rebuilt.
 */
#include "features/activity_report/top_card.h"

#include "common/ui/page_kit.h"
#include "features/activity_report/large_label.h"
#include "features/activity_report/report_style.h"
#include "runtime/accessibility.h"
#include "runtime/screen_adapter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace kelmoro::report {

const QColor& _goldenColor()
{
    static const QColor golden(0xFFB9A689u);
    return golden;
}

namespace {

// The card's texts: bold, one line each, in the box the card gives them.
QLabel* text(const QString& s, double pixelSize, const QColor& colour,
             const QString& objectName = QString(), qreal letterSpacing = 0, QLabel* kind = nullptr)
{
    // The size counts as final here: callers scale it with sspShown or pass logical pixels. The
    // label has no parent yet, so the caller must adopt it with a layout or setParent.
    QLabel* label = ui::label(kind ? kind : new QLabel, s,
                              {.size = pixelSize,
                               .colour = colour,
                               .weight = QFont::Bold,
                               .wrap = false,
                               .letterSpacing = letterSpacing,
                               .followsTextScale = false});
    if (!objectName.isEmpty())
        label->setObjectName(objectName);
    return label;
}

// "¥", a gap of 8, then the amount, over a thin rule.
class MoneyRow : public NumberRow {
public:
    explicit MoneyRow(qint64 n)
    {
        setObjectName(QStringLiteral("money_row"));
        setFixedHeight(qRound(sh(ReportSizes::moneyRowH)));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(int(ReportSizes::moneySide), 0, int(ReportSizes::moneySide), 0);
        // The layout's own spacing would come on top of addSpacing, so it is zeroed to keep the
        // gap at exactly 8.
        row->setSpacing(0);
        // The row's glyphs are the report's largest: they come from pictures made once.
        QLabel* yuan = text(QStringLiteral("¥"), ReportSizes::yuanSize, _goldenColor(),
                            QStringLiteral("money_yuan"), 0, new LargeLabel);
        accessibility::hide(yuan); // said with the figure
        row->addWidget(yuan);
        row->addSpacing(ReportSizes::moneyGap);
        m_number = text(QString::number(n), sspShown(ReportSizes::moneySp), _goldenColor(),
                        QStringLiteral("money_number"), 0, new LargeLabel);
        row->addWidget(m_number);
        row->addStretch();
    }
    void setNumber(qint64 n) override { m_number->setText(QString::number(n)); }
    // The sign's label is hidden from accessibility, so the spoken form has to put it back in
    // front of the figure.
    QString spoken(qint64 n) const override { return QStringLiteral("¥") + QString::number(n); }
    QWidget* figure() const override { return m_number; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The rule lies on the row's last pixel line, inset on both sides: in a row 339 wide and
        // 62 high it starts at x 18, y 61 and is 303 wide.
        const int side = int(ReportSizes::moneySide);
        p.fillRect(QRect(side, height() - int(ReportSizes::moneyRule), width() - 2 * side,
                         int(ReportSizes::moneyRule)),
                   ReportColors::rule());
    }

private:
    QLabel* m_number;
};

// The beaten share: n and "%", a gap of 4, then "的全国同龄人".
class PercentageRow : public NumberRow {
public:
    explicit PercentageRow(qint64 n)
    {
        setObjectName(QStringLiteral("percentage_row"));
        setFixedHeight(qRound(sh(ReportSizes::smallRowH)));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        m_number = text(QString(), sspShown(ReportSizes::numberSp), _goldenColor(),
                        QStringLiteral("percentage_number"));
        // The label starts empty and is filled here, so the percent sign is added in one place.
        // Called from the constructor, the virtual setNumber resolves to this class's version.
        setNumber(n);
        row->addWidget(m_number);
        row->addSpacing(ReportSizes::smallGap);
        row->addWidget(
            text(QStringLiteral("的全国同龄人"), ReportSizes::smallTextSize, _goldenColor()));
    }
    // The shown and the spoken text are the same string here, so a change to spoken() also changes
    // what the row displays.
    void setNumber(qint64 n) override { m_number->setText(spoken(n)); }
    QString spoken(qint64 n) const override { return QString::number(n) + QLatin1Char('%'); }
    QWidget* figure() const override { return m_number; }

private:
    QLabel* m_number;
};

// The rank: a gap of 4, n, a gap of 4, then "名".
class RankingRow : public NumberRow {
public:
    explicit RankingRow(qint64 n)
    {
        setObjectName(QStringLiteral("ranking_row"));
        setFixedHeight(qRound(sh(ReportSizes::smallRowH)));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        row->addSpacing(ReportSizes::smallGap);
        m_number = text(QString::number(n), sspShown(ReportSizes::numberSp), _goldenColor(),
                        QStringLiteral("ranking_number"));
        row->addWidget(m_number);
        row->addSpacing(ReportSizes::smallGap);
        QLabel* unit = text(QStringLiteral("名"), ReportSizes::smallTextSize, _goldenColor());
        accessibility::hide(unit); // said with the figure
        row->addWidget(unit);
    }
    void setNumber(qint64 n) override { m_number->setText(QString::number(n)); }
    QString spoken(qint64 n) const override { return QString::number(n) + QStringLiteral(" 名"); }
    QWidget* figure() const override { return m_number; }

private:
    QLabel* m_number;
};

} // namespace

QString TopCard::heading()
{
    return QStringLiteral("你一年的颜值氪金约为：");
}

// Builds the row for an AnimationNumber, which is handed this function's address. The row is made
// without a parent, so the receiver has to adopt it.
NumberRow* TopCard::_moneyContainer(qint64 n)
{
    return new MoneyRow(n);
}
NumberRow* TopCard::_percentageContainer(qint64 n)
{
    return new PercentageRow(n);
}
NumberRow* TopCard::_rankingContainer(qint64 n)
{
    return new RankingRow(n);
}

// Children are placed at the scale in force now and are not laid out again here. The body reads
// m_share, since the parameter has been moved from.
TopCard::TopCard(std::optional<Share> share, QWidget* parent)
    : QWidget(parent), m_share(std::move(share))
{
    setObjectName(QStringLiteral("TopCard"));
    if (!m_share) {
        setFixedSize(0, 0); // no share: an empty box of no size
        return;
    }
    // A figure the server left out shows 0 and does not count; a missing beat
    // leaves the figure row at rest.
    const Share& s = *m_share;
    const double frame = sw(ReportSizes::frameW);
    const int cardW = qRound(sw(ReportSizes::cardW));
    const double innerW = sw(ReportSizes::cardW) - 2 * frame;
    setFixedSize(cardW, qRound(sh(ReportSizes::cardH)));

    // y runs down the card unrounded and is rounded for each child alone, so rounding errors do
    // not add up. At scale 1 the band starts at 2.5, the heading at 30.5, the amount at 47.5, the
    // figures at 123.5 and the boxes at 198.5; they end at 253.5, inside the 277 high card.
    double y = frame + sh(ReportSizes::bandTopH);
    auto* band = new QWidget(this);
    band->setObjectName(QStringLiteral("top_band"));
    ui::fillBackground(band, ReportColors::ink());
    band->setGeometry(qRound(frame), qRound(y), qRound(innerW), qRound(sh(ReportSizes::bandH)));
    y += sh(ReportSizes::bandH) + sh(ReportSizes::headingTopH);

    QLabel* heading =
        text(TopCard::heading(), sspShown(ReportSizes::headingSp), ReportColors::ink(),
             QStringLiteral("top_heading"), ReportSizes::headingSpacing);
    heading->setParent(this);
    const double headingH = sspShown(ReportSizes::headingSp) * ReportSizes::headingLineHeight;
    heading->setGeometry(qRound(frame + sw(ReportSizes::headingLeftW)), qRound(y),
                         qRound(innerW - sw(ReportSizes::headingLeftW)), qRound(headingH));
    y += headingH;

    m_amount = new AnimationNumber(s.totalCost.value_or(0), 400, &TopCard::_moneyContainer, this);
    m_amount->setObjectName(QStringLiteral("amount"));
    m_amount->setGeometry(qRound(frame), qRound(y), qRound(innerW),
                          qRound(sh(ReportSizes::moneyRowH)));
    y += sh(ReportSizes::moneyRowH) + sh(ReportSizes::figuresTopH);

    // The optional is passed on as it is, without value_or(0), so the figure row can tell a
    // missing beat from a real 0.
    m_figures = new AnimationCharacter(s.beat, 1000, this);
    m_figures->setObjectName(QStringLiteral("figures"));
    const double figuresH =
        sh(ReportSizes::youStripH) + sh(ReportSizes::youGapH) + sh(ReportSizes::personH);
    m_figures->setGeometry(qRound(frame + sw(ReportSizes::figuresSideW)), qRound(y),
                           qRound(innerW - 2 * sw(ReportSizes::figuresSideW)), qRound(figuresH));
    y += figuresH + sh(ReportSizes::boxesTopH);

    // Made without a parent, unlike the amount: box() puts the number into its strip's layout,
    // which makes the strip its parent.
    m_percentage = new AnimationNumber(s.beat.value_or(0), 1000, &TopCard::_percentageContainer);
    m_percentage->setObjectName(QStringLiteral("percentage"));
    m_ranking = new AnimationNumber(s.rank.value_or(0), 1000, &TopCard::_rankingContainer);
    m_ranking->setObjectName(QStringLiteral("ranking"));
    QWidget* left = box(QStringLiteral("beat_box"), QStringLiteral("你的氪金量超过了"),
                        m_percentage, ReportSizes::percentRightW);
    QWidget* right = box(QStringLiteral("rank_box"), QStringLiteral("你的氪金排名为全国"),
                         m_ranking, ReportSizes::rankRightW);
    const int boxW = qRound(sw(ReportSizes::boxW));
    const int boxH = qRound(sh(ReportSizes::boxH));
    left->setGeometry(qRound(frame), qRound(y), boxW, boxH);
    // Placed from the rounded inner edge back by the whole box width, so the right edge meets the
    // frame. At scale 1 that is 341 - 140 = 201; the left box spans 2 to 142, which leaves 59
    // between them.
    right->setGeometry(qRound(frame + innerW) - boxW, qRound(y), boxW, boxH);
}

// Builds one small box with its caption above a strip for the number, in coordinates relative to
// the box; the caller sets the box's own place and size. At scale 1 the strip starts at 4 + 15 + 4
// = 23 and ends at 51 of 55.
QWidget* TopCard::box(const QString& objectName, const QString& caption, AnimationNumber* number,
                      double rightInsetW)
{
    auto* box = new QWidget(this);
    box->setObjectName(objectName);
    ui::fillBackground(box, ReportColors::boxFill());
    QLabel* label = text(caption, sspShown(ReportSizes::captionSp), ReportColors::caption());
    label->setParent(box);
    label->setGeometry(qRound(sw(ReportSizes::captionLeftW)), qRound(sh(ReportSizes::captionTopH)),
                       qRound(sw(ReportSizes::boxW) - sw(ReportSizes::captionLeftW)),
                       qRound(sh(ReportSizes::captionH)));
    auto* strip = new QWidget(box);
    strip->setObjectName(objectName + QStringLiteral("_strip"));
    strip->setGeometry(0,
                       qRound(sh(ReportSizes::captionTopH) + sh(ReportSizes::captionH)
                              + sh(ReportSizes::captionGapH)),
                       qRound(sw(ReportSizes::boxW)), qRound(sh(ReportSizes::stripH)));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, qRound(sw(rightInsetW)), 0);
    row->setSpacing(0);
    row->addStretch();
    row->addWidget(number);
    return box;
}

void TopCard::paintEvent(QPaintEvent*)
{
    if (!m_share)
        return;
    QPainter p(this);
    const double frame = sw(ReportSizes::frameW);
    p.fillRect(rect(), Qt::white);
    // The frame as four bands of its width: filling them is cheaper than
    // turning a stroked rectangle into a path to fill.
    const QRectF r(rect());
    const QColor ink = ReportColors::ink();
    // Top and bottom run the full width, and the sides are shortened by a frame at each end so the
    // corners are filled once: 277 high with a frame of 2 gives sides of 273. QRectF::bottom() is
    // top plus height, without the minus one of QRect, so the bottom band starts at 275.
    p.fillRect(QRectF(r.left(), r.top(), r.width(), frame), ink);
    p.fillRect(QRectF(r.left(), r.bottom() - frame, r.width(), frame), ink);
    p.fillRect(QRectF(r.left(), r.top() + frame, frame, r.height() - 2 * frame), ink);
    p.fillRect(QRectF(r.right() - frame, r.top() + frame, frame, r.height() - 2 * frame), ink);
}

} // namespace kelmoro::report
