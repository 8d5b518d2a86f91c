/*
 * Holds a list's refresh and load states and lets a request start one only while the other is not
 * running. A change is stored before its signal goes out, so slots read the new status, and
 * setting the same status again is silent.
 */
#include "runtime/refresh_controller.h"

namespace kelmoro {

RefreshController::RefreshController(bool initialRefresh, QObject* parent)
    : QObject(parent), m_initialRefresh(initialRefresh)
{
}

void RefreshController::setRefreshStatus(RefreshStatus status)
{
    if (status == m_refresh)
        return;
    m_refresh = status;
    emit refreshStatusChanged(status);
}

void RefreshController::setLoadStatus(LoadStatus status)
{
    if (status == m_load)
        return;
    m_load = status;
    emit loadStatusChanged(status);
}

void RefreshController::requestRefresh()
{
    // A completed refresh is not ready: a new one has to wait until the status is idle again.
    const bool ready = m_refresh == RefreshStatus::idle || m_refresh == RefreshStatus::canRefresh;
    if (!ready || m_load == LoadStatus::loading)
        return;
    setRefreshStatus(RefreshStatus::refreshing);
}

void RefreshController::requestLoading()
{
    const bool ready = m_load == LoadStatus::idle || m_load == LoadStatus::canLoading;
    // Only a running refresh blocks loading; one that still shows as completed does not.
    const bool refreshBusy = m_refresh == RefreshStatus::refreshing;
    if (!ready || refreshBusy)
        return;
    setLoadStatus(LoadStatus::loading);
}

void RefreshController::refreshCompleted()
{
    if (m_refresh == RefreshStatus::refreshing)
        setRefreshStatus(RefreshStatus::completed);
}

void RefreshController::loadComplete()
{
    if (m_load == LoadStatus::loading)
        setLoadStatus(LoadStatus::idle);
}

} // namespace kelmoro
