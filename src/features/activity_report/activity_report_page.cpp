#include "features/activity_report/activity_report_page.h"

#include "common/base/temp.h"
#include "common/ui/page_kit.h"
#include "common/ui/phone_facts.h"
#include "features/activity_report/activity_report_model.h"
#include "features/activity_report/pictorial_card.h"
#include "features/activity_report/report_style.h"
#include "features/activity_report/top_card.h"
#include "runtime/asset_image.h"
#include "runtime/guard.h"
#include "runtime/kinetic_scroll.h"
#include "runtime/page_container.h"
#include "runtime/screen_adapter.h"
#include "runtime/tap_area.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>

namespace kelmoro::report {

namespace {

QString textOrNull(const std::optional<std::string>& s)
{
    return s ? QString::fromStdString(*s) : QStringLiteral("null");
}

// The content's scroll area. Qt bounds a scroll area's size hint by lines of
// the area's own font, which no text of the report uses: measuring it would
// load a font face for the first content frame to no end. The page's size
// comes from its container, so the general scroll area's hint serves.
class ContentScroll : public QScrollArea {
public:
    QSize sizeHint() const override { return QAbstractScrollArea::sizeHint(); }
};

// Sets up the shared scale from the host's window. The report is drawn for a
// phone held upright: a window wider than tall is scaled as the same window
// turned upright (its shorter side as the width), and the content stands in
// a column of that width. True when any scaled length changed.
// How much wider for its height than the design a window may be and still be
// laid out across its whole width (phones reach about 1.01).
constexpr double kWidestPhone = 1.1;

bool setUpScale()
{
    const ScreenAdapter before = ScreenAdapter::instance();
    ScreenAdapter::initFromDisplay();
    const ScreenAdapter& now = ScreenAdapter::instance();
    ScreenAdapter::Metrics upright = now.metrics();
    bool changed = false;
    if (upright.screenSize.width() > upright.screenSize.height()) {
        upright.screenSize.transpose();
        changed = true;
    }
    // Fonts grow with the width and boxes with the height: a window much wider
    // for its height than a phone (a tablet) would grow the text past its boxes,
    // so the column takes a phone's proportions there.
    const double phoneWidth =
        upright.screenSize.height() * now.designSize().width() / now.designSize().height();
    if (upright.screenSize.width() > phoneWidth * kWidestPhone) {
        upright.screenSize.setWidth(phoneWidth);
        changed = true;
    }
    if (changed)
        ScreenAdapter::init(upright, now.designSize(), now.allowFontScaling());
    const ScreenAdapter& after = ScreenAdapter::instance();
    return before.w(1) != after.w(1) || before.h(1) != after.h(1) || before.sp(1) != after.sp(1);
}

} // namespace

ActivityReportPage::ActivityReportPage(std::optional<qint64> surveyRecordId,
                                       std::optional<qint64> templateId, QString fromPage,
                                       QWidget* parent)
    : PageShell(QStringLiteral("ActivityReportPage"), parent, surveyRecordId, templateId,
                std::move(fromPage))
{
}

std::optional<qint64> ActivityReportPage::surveyRecordId() const
{
    return model()->surveyRecordId();
}
std::optional<qint64> ActivityReportPage::templateId() const
{
    return model()->type();
}
const QString& ActivityReportPage::fromPage() const
{
    return model()->fromPage();
}

bool ActivityReportPage::handleSystemBack()
{
    auto* frame = qobject_cast<PageFrame*>(parentWidget());
    if (frame && frame->pageName() == QLatin1String("/"))
        return false;
    state()->back();
    return true;
}

ActivityReportState::ActivityReportState(ActivityReportModel* model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("ActivityReportState"));
    setUpScale();
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_column->addWidget(buildBar());
    m_body = new ui::BodySwitch(ReportSizes::spinnerStroke);
    m_column->addWidget(m_body, 1);
    build(m_model->liveData.value() ? &*m_model->liveData.value() : nullptr);
    // A rotation or a new window size lays the page out again at the new scale.
    ui::relayoutOnWindowChange(this, [this] { relayout(); });
}

ActivityReportState::~ActivityReportState()
{
    m_model->dispose(); // the page end is not reported here
}

// Set-up, once the page stands in its container: reports the page start and starts the one load.
void ActivityReportState::initState()
{
    m_model->start();
    m_model->init(this);
    m_model->liveData.stream().listen(
        this, [this](const ActivityReportEntity& report) { build(&report); });
}

void ActivityReportState::relayout()
{
    if (!setUpScale())
        return; // the scale is as it was: the layouts follow the new size on their own
    const auto& report = m_model->liveData.value();
    // The reader keeps their place: the same share of the way down the content.
    auto* before = qobject_cast<QAbstractScrollArea*>(m_body->current());
    const KineticScroller* scroller = before ? KineticScroller::of(before) : nullptr;
    const qreal share =
        scroller && scroller->maxOffset() > 0 ? scroller->offset() / scroller->maxOffset() : 0;
    build(report ? &*report : nullptr);
    auto* after = qobject_cast<QAbstractScrollArea*>(m_body->current());
    if (share > 0 && after) {
        // Once the new content has its size, on the next turn of the loop.
        KineticScroller* next = KineticScroller::of(after);
        QMetaObject::invokeMethod(
            next, [next, share] { next->jumpTo(share * next->maxOffset()); }, Qt::QueuedConnection);
    }
}

QWidget* ActivityReportState::buildBar()
{
    auto* bar = new ui::PageBar({.height = ReportSizes::barHeight,
                                 .background = Qt::white,
                                 .leadingSlot = ReportSizes::barHeight,
                                 .sideMargin = 0});
    bar->setBack(guard(this, [this] { back(); }));
    const ui::TextStyle actionStyle{.size = ReportSizes::actionSize,
                                    .colour = ReportColors::ink(),
                                    .weight = QFont::Bold,
                                    .wrap = false};
    // The title is empty and measured all the same: in the action's font,
    // which the bar loads anyway, it costs no font face of its own. A screen
    // reader hears the card's heading as the page's title.
    bar->setTitle(QString(), actionStyle)->setAccessibleName(TopCard::heading());
    const QString actionText = QStringLiteral("再测一次");
    QLabel* label = ui::label(actionText, actionStyle);
    label->setObjectName(QStringLiteral("test_again"));
    TapArea* action = bar->setTrailing(label, guard(this, [this] { testAgain(); }), actionText,
                                       QMargins(0, 0, ReportSizes::actionRight, 0));
    action->setObjectName(QStringLiteral("test_again_button"));
    return bar;
}

void ActivityReportState::build(const ActivityReportEntity* report)
{
    setUpScale();
    if (!report)
        m_body->showLoading();
    else if (report->error.value_or(1) != 0 || !report->data)
        m_body->showError(textOrNull(report->message));
    else
        m_body->showContent(content(*report));
}

QWidget* ActivityReportState::content(const ActivityReportEntity& report)
{
    const std::optional<Report>& r = report.data->report;
    auto* scroll = new ContentScroll;
    scroll->setObjectName(QStringLiteral("report_content"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The column keeps the upright width and stands centred; a wider window
    // shows the page's background beside it.
    scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    ui::fillBackground(scroll, ReportColors::background());
    ui::fillBackground(scroll->viewport(), ReportColors::background());
    setUpKineticScrolling(scroll); // one finger, no bar taking width

    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("report_column"));
    ui::fillBackground(column, ReportColors::background());
    auto* layout = new QVBoxLayout(column);
    const int side = qRound(sw(ReportSizes::sideW));
    layout->setContentsMargins(side, 0, side, 0);
    ui::padBottomForInset(layout);
    layout->setSpacing(0);
    layout->addWidget(new TopCard(r ? r->share : std::nullopt), 0, Qt::AlignLeft);
    layout->addSpacing(qRound(sh(ReportSizes::cardGapH)));
    layout->addWidget(
        new PictorialCard(r ? r->cards : std::nullopt, m_model->surveyRecordId(), m_model), 0,
        Qt::AlignLeft);
    layout->addSpacing(qRound(sh(ReportSizes::bottomGapH)));
    layout->addStretch(1);
    // As wide as the window turned upright, or the pixel more that the
    // rounded sizes inside may take, as in an upright window.
    column->setMaximumWidth(std::max(qCeil(ScreenAdapter::instance().metrics().screenSize.width()),
                                     column->minimumSizeHint().width()));
    scroll->setWidget(column);
    return scroll;
}

void ActivityReportState::leave(const QString& button, void (*jump)())
{
    Temp::click(ActivityReportModel::pageName(), button);
    m_model->end();
    // Closing may hand the page to the host, which can destroy it at once:
    // nothing of this object is touched afterwards.
    Navigator::pop(this, Value(""));
    jump();
}

void ActivityReportState::back()
{
    leave(QStringLiteral("return"), [] { Temp::jumpToSearch(); });
}

void ActivityReportState::testAgain()
{
    leave(QStringLiteral("test_again"), [] { Temp::jumpToH5(); });
}

} // namespace kelmoro::report
