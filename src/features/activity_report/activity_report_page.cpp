#include "features/activity_report/activity_report_page.h"

#include "common/base/temp.h"
#include "common/ui/plain_label.h"
#include "common/ui/titled_page.h"
#include "features/activity_report/activity_report_model.h"
#include "features/activity_report/pictorial_card.h"
#include "features/activity_report/report_style.h"
#include "features/activity_report/top_card.h"
#include "runtime/asset_image.h"
#include "runtime/circular_progress.h"
#include "runtime/display.h"
#include "runtime/page_container.h"
#include "runtime/screen_adapter.h"
#include "runtime/tap_area.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

namespace kelmoro::report {

namespace {

QString textOrNull(const std::optional<std::string>& s)
{
    return s ? QString::fromStdString(*s) : QStringLiteral("null");
}

} // namespace

ActivityReportPage::ActivityReportPage(std::optional<qint64> surveyRecordId, std::optional<qint64> templateId,
                                       QString fromPage, QWidget* parent)
    : QWidget(parent), m_model(new ActivityReportModel(surveyRecordId, templateId, std::move(fromPage), this))
{
    setObjectName(QStringLiteral("ActivityReportPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_state = new ActivityReportState(m_model);
    layout->addWidget(m_state);
}

ActivityReportPage::~ActivityReportPage()
{
    delete m_state; // its dispose runs while the model still exists
}

std::optional<qint64> ActivityReportPage::surveyRecordId() const { return m_model->surveyRecordId(); }
std::optional<qint64> ActivityReportPage::templateId() const { return m_model->type(); }
const QString& ActivityReportPage::fromPage() const { return m_model->fromPage(); }

ActivityReportState::ActivityReportState(ActivityReportModel* model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("ActivityReportState"));
    setUpScreenAdapter();
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_column->addWidget(buildBar());
    build(m_model->liveData.value() ? &*m_model->liveData.value() : nullptr);
    // Set-up runs once the page stands in its container, as insertion into
    // the tree does: it reports the page start and starts the one load.
    QMetaObject::invokeMethod(this, [this] { initState(); }, Qt::QueuedConnection);
}

ActivityReportState::~ActivityReportState()
{
    if (m_model)
        m_model->dispose(); // the page end is not reported here
}

void ActivityReportState::initState()
{
    if (!m_model)
        return;
    m_model->start();
    m_model->init(this);
    m_model->liveData.stream().listen(this, [this](const ActivityReportEntity& report) { build(&report); });
}

void ActivityReportState::setUpScreenAdapter()
{
    ScreenAdapter::Metrics metrics;
    metrics.screenSize = HostDisplay::windowSize();
    metrics.devicePixelRatio = HostDisplay::devicePixelRatio();
    metrics.textScaleFactor = ScreenAdapter::systemTextScaleFactor();
    ScreenAdapter::init(metrics, QSizeF(375, 667), false);
}

QWidget* ActivityReportState::buildBar()
{
    QWidget* bar = TitledPage::topBar(ReportSizes::barHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, ReportSizes::actionRight, 0);
    row->setSpacing(0);

    QPointer<ActivityReportState> self(this);
    auto* back = new TapArea([self] {
        if (self)
            self->back();
    });
    back->setObjectName(QStringLiteral("nav_back_button"));
    back->setFixedSize(ReportSizes::barHeight, ReportSizes::barHeight);
    auto* backLayout = new QHBoxLayout(back);
    backLayout->setContentsMargins(0, 0, 0, 0);
    auto* image = new AssetImage(ReportAssets::navBack());
    image->setObjectName(QStringLiteral("nav_back"));
    image->setFixedSize(image->naturalSize());
    backLayout->addWidget(image, 0, Qt::AlignCenter);
    row->addWidget(back);

    auto* title = new QLabel(QString());
    title->setObjectName(QStringLiteral("title"));
    title->setAlignment(Qt::AlignCenter);
    row->addWidget(title, 1);

    auto* action = new TapArea([self] {
        if (self)
            self->testAgain();
    });
    action->setObjectName(QStringLiteral("test_again_button"));
    auto* actionLayout = new QHBoxLayout(action);
    actionLayout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QStringLiteral("再测一次"));
    label->setObjectName(QStringLiteral("test_again"));
    QFont f;
    f.setPixelSize(ReportSizes::actionSize);
    f.setBold(true);
    label->setFont(f);
    QPalette lp = label->palette();
    lp.setColor(QPalette::WindowText, ReportColors::ink());
    label->setPalette(lp);
    actionLayout->addWidget(label, 0, Qt::AlignVCenter);
    row->addWidget(action);
    return bar;
}

void ActivityReportState::build(const ActivityReportEntity* report)
{
    setUpScreenAdapter();
    QWidget* next = nullptr;
    if (!report)
        next = loadingItem();
    else if (report->error.value_or(1) != 0 || !report->data)
        next = errorItem(textOrNull(report->message));
    else
        next = content(*report);
    // Rebuilds come from the report stream, never from inside the body's own
    // event handlers, so the old body can go at once.
    delete m_body;
    m_body = next;
    m_column->addWidget(m_body, 1);
    m_body->show(); // at once, not on the layout's next pass: no frame without a body
}

QWidget* ActivityReportState::loadingItem()
{
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("loading_item"));
    auto* l = new QVBoxLayout(holder);
    l->addWidget(new CircularProgress(4), 0, Qt::AlignCenter);
    return holder;
}

QWidget* ActivityReportState::errorItem(const QString& text)
{
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("error_item"));
    auto* l = new QVBoxLayout(holder);
    auto* label = plainLabel(text); // the server's message
    label->setObjectName(QStringLiteral("error_text"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    l->addWidget(label, 0, Qt::AlignCenter);
    return holder;
}

QWidget* ActivityReportState::content(const ActivityReportEntity& report)
{
    const std::optional<Report>& r = report.data->report;
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("report_content"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // scrolls by touch, no bar takes width
    scroll->setWidgetResizable(true);
    QPalette pal = scroll->palette();
    pal.setColor(QPalette::Window, ReportColors::background());
    scroll->setPalette(pal);
    scroll->setAutoFillBackground(true);

    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("report_column"));
    column->setAutoFillBackground(true);
    column->setPalette(pal);
    auto* layout = new QVBoxLayout(column);
    const int side = qRound(sw(ReportSizes::sideW));
    layout->setContentsMargins(side, 0, side, 0);
    layout->setSpacing(0);
    layout->addWidget(new TopCard(r ? r->share : std::nullopt), 0, Qt::AlignLeft);
    layout->addSpacing(qRound(sh(ReportSizes::cardGapH)));
    layout->addWidget(new PictorialCard(r ? r->cards : std::nullopt, m_model->surveyRecordId(), m_model), 0,
                      Qt::AlignLeft);
    layout->addSpacing(qRound(sh(ReportSizes::bottomGapH)));
    layout->addStretch(1);
    scroll->setWidget(column);
    return scroll;
}

void ActivityReportState::leave(const QString& button, void (*jump)())
{
    Temp::click(ActivityReportModel::pageName(), button);
    if (m_model)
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
