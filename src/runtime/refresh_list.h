#pragma once

#include "runtime/frame_clock.h"
#include "runtime/kinetic_scroll.h"
#include "runtime/refresh_controller.h"
#include "runtime/water_drop_header.h"

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace kelmoro {

class CircularProgress;

// The default load-more footer: words that say what lifting the finger will
// do, and a spinner with "加载中…" while loading.
class LoadFooter : public QWidget {
    Q_OBJECT
public:
    LoadFooter(const RefreshStyle& style, QWidget* parent = nullptr);
    void setStatus(RefreshController::LoadStatus status);
    QString text() const;

private:
    const RefreshStyle& m_style;
    CircularProgress* m_spinner;
    QLabel* m_label;
};

// A vertically scrolling list with pull-down-to-refresh and
// pull-up-to-load-more, moved by one finger through the shared kinetic
// scroller. The header and footer sit behind the list, where the scroller
// uncovers them past an edge; while busy the scroller's rest insets hold
// them in view.
class RefreshList : public QScrollArea {
    Q_OBJECT
public:
    explicit RefreshList(RefreshController* controller, const RefreshStyle& style = {},
                         QWidget* parent = nullptr);

    void setEnablePullDown(bool on) { m_pullDown = on; }
    void setEnablePullUp(bool on) { m_pullUp = on; }
    void setOnRefresh(std::function<void()> fn) { m_onRefresh = std::move(fn); }
    void setOnLoading(std::function<void()> fn) { m_onLoading = std::move(fn); }

    // Replaces the list's content, keeping the scroll position (as far as the
    // new content reaches): a rebuild does not throw the reader back to the top.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

    RefreshController* controller() const { return m_controller; }
    KineticScroller* scroller() const { return m_scroller; }
    WaterDropHeader* header() const { return m_header; }
    LoadFooter* footer() const { return m_footer; }
    const RefreshStyle& refreshStyle() const { return m_style; }

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void holdPastEdge();
    void onOffset(qreal overshoot);
    void onReleased(qreal overshoot);
    void onScrollerState(KineticScroller::State state);
    void onRefreshStatus(RefreshController::RefreshStatus status);
    void onLoadStatus(RefreshController::LoadStatus status);
    void applyInsets();
    void placeDecorations();
    void startLoadingIfPastTrigger(qreal overshoot);

    RefreshStyle m_style;
    QPointer<RefreshController> m_controller;
    KineticScroller* m_scroller;
    WaterDropHeader* m_header;
    LoadFooter* m_footer;
    QWidget* m_holder;
    QVBoxLayout* m_holderLayout;
    QWidget* m_content = nullptr;
    std::function<void()> m_onRefresh;
    std::function<void()> m_onLoading;
    bool m_pullDown = true;
    bool m_pullUp = true;
    bool m_shownOnce = false;
    ClockTimer m_completeTimer;
};

} // namespace kelmoro
