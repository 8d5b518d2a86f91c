#pragma once

#include "runtime/frame_clock.h"
#include "runtime/kinetic_scroll.h"

#include <QColor>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace kelmoro {

class CircularProgress;

// How a pull-to-refresh list looks and feels, in logical pixels and milliseconds.
struct RefreshStyle {
    // The water-drop header.
    int headerHeight = 60;
    qreal refreshTrigger = 60;        // a pull released this far past the top refreshes
    QColor dropColour = QColor(0xFF9E9E9Eu);   // the grey drop
    QColor dropIconColour = Qt::white;          // the turning arrows inside it
    int dropIconSize = 15;
    qreal dropRadius = 15;            // the drop's round head
    qreal dropTailRadius = 6;         // the smallest the tail's end gets when stretched far
    qint64 completeDurationMs = 600;  // how long the completed state shows
    QString completedText = QStringLiteral("刷新完成");
    // The load-more footer.
    int footerHeight = 60;
    qreal loadTrigger = 40;           // a pull released this far past the bottom loads more
    QString loadIdleText = QStringLiteral("上拉加载更多");
    QString loadReadyText = QStringLiteral("松开加载更多");
    QString loadingText = QStringLiteral("加载中…");
    // Shared by both.
    QColor statusText = QColor(0xFF888888u);    // the header's and footer's words
    int statusTextSize = 14;
    int spinnerSize = 24;
    qreal spinnerStroke = 2;
    int iconTextGap = 6;              // between a spinner or check mark and its words
    QColor background = QColor(0xFFF5F5F5u);    // behind the list, where header and footer show
    QColor listBackground = Qt::white;          // the list itself
};

// The state of a pull-to-refresh list, shared by the list and the page that
// owns it. The page marks its work done here; the list drives the rest.
class RefreshController : public QObject {
    Q_OBJECT
public:
    enum class RefreshStatus {
        idle,        // the header is out of sight or being pulled short of the trigger
        canRefresh,  // pulled far enough: lifting the finger refreshes
        refreshing,  // the page's refresh handler is at work
        completed,   // done; shows briefly, then back to idle
    };
    Q_ENUM(RefreshStatus)
    enum class LoadStatus {
        idle,        // the footer is out of sight or being pulled short of the trigger
        canLoading,  // pulled far enough: lifting the finger loads more
        loading,     // the page's load-more handler is at work
    };
    Q_ENUM(LoadStatus)

    // With `initialRefresh`, the list refreshes once as soon as it is first shown.
    explicit RefreshController(bool initialRefresh = false, QObject* parent = nullptr);

    bool initialRefresh() const { return m_initialRefresh; }
    RefreshStatus refreshStatus() const { return m_refresh; }
    LoadStatus loadStatus() const { return m_load; }

    // Starts a refresh as a pull would (ignored while one or a load is under way).
    void requestRefresh();
    // Starts loading more as a pull would (ignored while busy).
    void requestLoading();
    // The refresh is done. A mark with no refresh under way (or a second
    // mark) changes nothing: there is nothing to complete.
    void refreshCompleted();
    // The load is done; the footer goes back to idle. There is never a "no
    // more data" state: the user may always load again.
    void loadComplete();

signals:
    void refreshStatusChanged(kelmoro::RefreshController::RefreshStatus status);
    void loadStatusChanged(kelmoro::RefreshController::LoadStatus status);

private:
    friend class RefreshList;
    void setRefreshStatus(RefreshStatus status);
    void setLoadStatus(LoadStatus status);

    bool m_initialRefresh;
    RefreshStatus m_refresh = RefreshStatus::idle;
    LoadStatus m_load = LoadStatus::idle;
};

// The water-drop header: while pulled, a grey drop with white turning arrows
// that stretches with the pull; while refreshing, a spinner; then the
// completed state. It stays at the top of the list's area whatever the list
// does (it does not follow the list while refreshing).
class WaterDropHeader : public QWidget {
    Q_OBJECT
public:
    // What the header shows.
    enum class Shown { drop, spinner, completed };
    Q_ENUM(Shown)

    WaterDropHeader(const RefreshStyle& style, QWidget* parent = nullptr);

    void setStatus(RefreshController::RefreshStatus status);
    // How much of the area above the list is uncovered (the pull).
    void setPull(qreal pull);
    Shown shown() const;
    qreal pull() const { return m_pull; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void paintDrop(class QPainter& p);
    void paintArrows(QPainter& p, QPointF centre);
    void paintCompleted(QPainter& p);

    const RefreshStyle& m_style;
    RefreshController::RefreshStatus m_status = RefreshController::RefreshStatus::idle;
    qreal m_pull = 0;
    CircularProgress* m_spinner;
    QLabel* m_done;
};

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
    explicit RefreshList(RefreshController* controller, const RefreshStyle& style = {}, QWidget* parent = nullptr);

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
