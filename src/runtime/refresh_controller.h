#pragma once

#include <QColor>
#include <QObject>
#include <QString>

namespace kelmoro {

// How a pull-to-refresh list looks and feels, in logical pixels and milliseconds.
struct RefreshStyle {
    // The water-drop header.
    int headerHeight = 60;
    qreal refreshTrigger = 60;               // a pull released this far past the top refreshes
    QColor dropColour = QColor(0xFF9E9E9Eu); // the grey drop
    QColor dropIconColour = Qt::white;       // the turning arrows inside it
    int dropIconSize = 15;
    qreal dropRadius = 15;    // the drop's round head
    qreal dropTailRadius = 6; // the smallest the tail's end gets when stretched far
    qint64 completeDurationMs =
        600; // how long the completed state shows before the list springs back
    QString completedText = QStringLiteral("刷新完成");
    // The load-more footer.
    int footerHeight = 60;
    qreal loadTrigger = 40; // a pull released this far past the bottom loads more
    QString loadIdleText = QStringLiteral("上拉加载更多");
    QString loadReadyText = QStringLiteral("松开加载更多");
    QString loadingText = QStringLiteral("加载中…");
    // Shared by both.
    QColor statusText = QColor(0xFF888888u); // the header's and footer's words
    int statusTextSize = 14;
    int spinnerSize = 24;
    qreal spinnerStroke = 2;
    int iconTextGap = 6;                     // between a spinner or check mark and its words
    QColor background = QColor(0xFFF5F5F5u); // behind the list, where header and footer show
    QColor listBackground = Qt::white;       // the list itself
};

// The state of a pull-to-refresh list, shared by the list and the page that
// owns it. The page marks its work done here; the list drives the rest.
class RefreshController : public QObject {
    Q_OBJECT
public:
    enum class RefreshStatus {
        idle,       // the header is out of sight or being pulled short of the trigger
        canRefresh, // pulled far enough: lifting the finger refreshes
        refreshing, // the page's refresh handler is at work
        completed,  // done; shows briefly, then back to idle
    };
    Q_ENUM(RefreshStatus)
    enum class LoadStatus {
        idle,       // the footer is out of sight or being pulled short of the trigger
        canLoading, // pulled far enough: lifting the finger loads more
        loading,    // the page's load-more handler is at work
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

} // namespace kelmoro
