#include "runtime/refresh_list.h"

#include "runtime/circular_progress.h"
#include "runtime/widget_look.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace kelmoro {

// ---- footer -----------------------------------------------------------------

LoadFooter::LoadFooter(const RefreshStyle& style, QWidget* parent) : QWidget(parent), m_style(style)
{
    setObjectName(QStringLiteral("load_footer"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(m_style.iconTextGap);
    row->addStretch(1);
    m_spinner = new CircularProgress(m_style.spinnerStroke, m_style.statusText);
    m_spinner->setObjectName(QStringLiteral("load_spinner"));
    m_spinner->setFixedSize(m_style.spinnerSize, m_style.spinnerSize);
    m_spinner->hide();
    row->addWidget(m_spinner);
    m_label = new QLabel(m_style.loadIdleText);
    m_label->setObjectName(QStringLiteral("load_text"));
    m_label->setTextFormat(Qt::PlainText);
    keepTextSize(m_label, m_style.statusTextSize);
    setTextColour(m_label, m_style.statusText);
    row->addWidget(m_label);
    row->addStretch(1);
}

void LoadFooter::setStatus(RefreshController::LoadStatus status)
{
    using Status = RefreshController::LoadStatus;
    m_spinner->setVisible(status == Status::loading);
    m_label->setText(status == Status::loading      ? m_style.loadingText
                     : status == Status::canLoading ? m_style.loadReadyText
                                                    : m_style.loadIdleText);
}

QString LoadFooter::text() const
{
    return m_label->text();
}

// ---- list -------------------------------------------------------------------

RefreshList::RefreshList(RefreshController* controller, const RefreshStyle& style, QWidget* parent)
    : QScrollArea(parent), m_style(style), m_controller(controller)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // Behind the list, where the header and footer show.
    fillBackground(this, m_style.background);
    // The list is opaque, so what lies behind shows only past an edge.
    fillBackground(viewport(), m_style.listBackground);

    m_holder = new QWidget;
    m_holder->setObjectName(QStringLiteral("refresh_list_content"));
    m_holderLayout = new QVBoxLayout(m_holder);
    m_holderLayout->setContentsMargins(0, 0, 0, 0);
    m_holderLayout->setSpacing(0);
    m_holderLayout->addStretch(1); // content sizes to itself, from the top
    setWidget(m_holder);

    m_header = new WaterDropHeader(m_style, this);
    m_footer = new LoadFooter(m_style, this);
    m_header->lower();
    m_footer->lower();

    // Always draggable, even empty: a short list must still be pulled.
    m_scroller = setUpKineticScrolling(this, true);
    connect(m_scroller, &KineticScroller::offsetChanged, this,
            [this](qreal, qreal overshoot) { onOffset(overshoot); });
    connect(m_scroller, &KineticScroller::released, this, &RefreshList::onReleased);
    connect(m_scroller, &KineticScroller::stateChanged, this, &RefreshList::onScrollerState);
    if (m_controller) {
        connect(m_controller, &RefreshController::refreshStatusChanged, this,
                &RefreshList::onRefreshStatus);
        connect(m_controller, &RefreshController::loadStatusChanged, this,
                &RefreshList::onLoadStatus);
        m_header->setStatus(m_controller->refreshStatus());
        m_footer->setStatus(m_controller->loadStatus());
    }
}

void RefreshList::setContent(QWidget* content)
{
    // Rebuilds come from stream deliveries, never from inside the old rows'
    // own event handlers, so the old rows can go at once.
    const qreal place = m_scroller->offset();
    delete m_content;
    m_content = content;
    if (content) {
        m_holderLayout->insertWidget(0, content);
        content->show(); // at once, not on the layout's next pass, so it counts in the size below
    }
    // Size the content now rather than on the next pass, so the scroll range
    // (and with it the kept position) is right at once.
    m_holderLayout->activate();
    const int width = viewport()->width();
    const int wanted = m_holderLayout->hasHeightForWidth()
                           ? m_holderLayout->totalHeightForWidth(width)
                           : m_holderLayout->totalSizeHint().height();
    m_holder->resize(width, std::max(viewport()->height(), wanted)); // the scroll range follows
    // At rest the reader stays where they were, as far as the new content
    // reaches (a moving list carries on by itself).
    if (m_scroller->state() == KineticScroller::State::idle)
        m_scroller->jumpTo(place);
}

bool RefreshList::event(QEvent* e)
{
    const bool handled = QScrollArea::event(e);
    if (e->type() == QEvent::LayoutRequest)
        holdPastEdge();
    return handled;
}

void RefreshList::resizeEvent(QResizeEvent* e)
{
    QScrollArea::resizeEvent(e);
    placeDecorations();
    holdPastEdge();
}

void RefreshList::holdPastEdge()
{
    // The area lays its viewport out afresh now and then (a new size, a
    // child's new size hint), which puts the list back in its frame. Resting
    // past an edge (a refresh under way), it goes back where the scroller
    // holds it; a moving list is placed again on its next frame anyway.
    if (m_scroller->state() == KineticScroller::State::idle && m_scroller->overshoot() != 0)
        m_scroller->jumpTo(m_scroller->offset());
}

void RefreshList::placeDecorations()
{
    const QRect area = contentsRect();
    // The header reaches down the whole area so the drop can stretch; the
    // band it is held open for is headerHeight.
    m_header->setGeometry(area.x(), area.y(), area.width(),
                          std::max(area.height(), m_style.headerHeight));
    m_footer->setGeometry(area.x(), area.bottom() + 1 - m_style.footerHeight, area.width(),
                          m_style.footerHeight);
}

void RefreshList::showEvent(QShowEvent* e)
{
    QScrollArea::showEvent(e);
    placeDecorations();
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    if (m_controller && m_controller->initialRefresh()) {
        // Once laid out, as the first frame would show it.
        QMetaObject::invokeMethod(
            this,
            [this] {
            if (m_controller && m_pullDown)
                m_controller->requestRefresh();
            },
            Qt::QueuedConnection);
    }
}

void RefreshList::onOffset(qreal overshoot)
{
    m_header->setPull(overshoot);
    if (!m_controller)
        return;
    using R = RefreshController::RefreshStatus;
    using L = RefreshController::LoadStatus;
    const KineticScroller::State state = m_scroller->state();
    if (state == KineticScroller::State::dragging) {
        // While the finger pulls, say what lifting it will do.
        const R r = m_controller->refreshStatus();
        if (m_pullDown && (r == R::idle || r == R::canRefresh)
            && m_controller->loadStatus() != L::loading)
            m_controller->setRefreshStatus(overshoot >= m_style.refreshTrigger ? R::canRefresh
                                                                               : R::idle);
        const L l = m_controller->loadStatus();
        if (m_pullUp && (l == L::idle || l == L::canLoading)
            && m_controller->refreshStatus() != R::refreshing)
            m_controller->setLoadStatus(-overshoot >= m_style.loadTrigger ? L::canLoading
                                                                          : L::idle);
    } else if (state == KineticScroller::State::flinging) {
        // A glide that carries past the footer loads as a pull would.
        startLoadingIfPastTrigger(overshoot);
    }
}

void RefreshList::startLoadingIfPastTrigger(qreal overshoot)
{
    if (m_pullUp && -overshoot >= m_style.loadTrigger)
        m_controller->requestLoading();
}

void RefreshList::onReleased(qreal overshoot)
{
    if (!m_controller)
        return;
    using R = RefreshController::RefreshStatus;
    using L = RefreshController::LoadStatus;
    if (m_pullDown && m_controller->refreshStatus() == R::canRefresh
        && overshoot >= m_style.refreshTrigger)
        m_controller->requestRefresh();
    else if (m_controller->refreshStatus() == R::canRefresh)
        m_controller->setRefreshStatus(R::idle);
    if (m_pullUp && m_controller->loadStatus() == L::canLoading)
        m_controller->requestLoading();
}

void RefreshList::onScrollerState(KineticScroller::State state)
{
    // A press that never became a drag leaves nothing armed.
    if (!m_controller || state != KineticScroller::State::idle)
        return;
    using R = RefreshController::RefreshStatus;
    using L = RefreshController::LoadStatus;
    if (m_controller->refreshStatus() == R::canRefresh)
        m_controller->setRefreshStatus(R::idle);
    if (m_controller->loadStatus() == L::canLoading)
        m_controller->setLoadStatus(L::idle);
}

void RefreshList::applyInsets()
{
    using R = RefreshController::RefreshStatus;
    const R r = m_controller ? m_controller->refreshStatus() : R::idle;
    const bool holdHeader = r == R::refreshing || r == R::completed;
    const bool holdFooter =
        m_controller && m_controller->loadStatus() == RefreshController::LoadStatus::loading;
    m_scroller->setRestInsets(holdHeader ? m_style.headerHeight : 0,
                              holdFooter ? m_style.footerHeight : 0);
}

void RefreshList::onRefreshStatus(RefreshController::RefreshStatus status)
{
    using R = RefreshController::RefreshStatus;
    m_header->setStatus(status);
    switch (status) {
    case R::refreshing: {
        m_completeTimer.cancel();
        applyInsets();
        // Started without a pull (on first show, or by the page): uncover the header.
        const KineticScroller::State s = m_scroller->state();
        if (s != KineticScroller::State::dragging && s != KineticScroller::State::pressed
            && m_scroller->offset() > -m_style.headerHeight)
            m_scroller->jumpTo(-m_style.headerHeight);
        if (m_onRefresh)
            m_onRefresh();
        break;
    }
    case R::completed:
        m_completeTimer.start(m_style.completeDurationMs, this, [this] {
            if (m_controller
                && m_controller->refreshStatus() == RefreshController::RefreshStatus::completed)
                m_controller->setRefreshStatus(RefreshController::RefreshStatus::idle);
        });
        break;
    case R::idle: applyInsets(); break;
    case R::canRefresh: break;
    }
}

void RefreshList::onLoadStatus(RefreshController::LoadStatus status)
{
    using L = RefreshController::LoadStatus;
    m_footer->setStatus(status);
    if (status == L::loading) {
        applyInsets();
        if (m_onLoading)
            m_onLoading();
    } else if (status == L::idle) {
        applyInsets();
    }
}

} // namespace kelmoro
