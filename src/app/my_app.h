#pragma once

#include "runtime/page_container.h"
#include "runtime/value.h"

namespace kelmoro::app {

// The module root: registers the page builders, shows the host's start page
// and builds the module's own route "/" as the root navigator's first page.
class MyApp {
public:
    // Runs the module entry once; later calls do nothing.
    static void run(const QString& startPage = QString(),
                    const Value& startParams = Value::object());
    static bool isRunning();

    // The container of the route "/", built at start.
    static PageContainer* rootContainer();
    // The container of the start page the host asked for, if any.
    static PageContainer* startContainer();

    // Deletes "/" and the start page; the module stays marked as run, so the
    // entry does not run again in this process.
    static void shutdown();

    // Forgets the running state so a test can run the entry again.
    static void resetForTest();
};

// The root's state: the builder registration, the root route and the
// route-pushed callback.
class _MyAppState {
public:
    void initState(const QString& startPage, const Value& startParams);
    PageContainer* build();
    void showStartPage();
    static void _onRoutePushed(const QString& pageName, const QString& uniqueId,
                               const Value& params);

private:
    QString m_startPage;
    Value m_startParams;
};

} // namespace kelmoro::app
