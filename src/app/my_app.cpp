#include "app/my_app.h"

#include "app/error_page.h"
#include "app/page_builders.h"
#include "app/root_theme.h"
#include "runtime/accessibility.h"
#include "runtime/console.h"

#include <QPointer>

namespace kelmoro::app {

namespace {
struct RootState {
    bool running = false;
    QPointer<PageContainer> root;
    QPointer<PageContainer> start;
};
RootState& state()
{
    static RootState s;
    return s;
}

// Every module page wears the root look; the error page keeps its own.
PageBuilder themed(PageBuilder builder)
{
    return [builder = std::move(builder)](const QString& name, const Value& params,
                                          const QString& id) {
        QWidget* page = builder(name, params, id);
        if (page && !qobject_cast<ErrorPage*>(page))
            RootTheme::apply(page);
        return page;
    };
}
} // namespace

void _MyAppState::initState(const QString& startPage, const Value& startParams)
{
    auto builders = pageBuilders();
    for (auto& entry : builders)
        entry.second = themed(std::move(entry.second));
    auto& manager = ContainerManager::instance();
    manager.registerPageBuilders(std::move(builders));
    manager.setRoutePushedCallback(&_MyAppState::_onRoutePushed);
    m_startPage = startPage;
    m_startParams = startParams;
}

void _MyAppState::showStartPage()
{
    // The start page is built once the root navigator stands, so its build
    // configuration, not the root route's debug one, is the one in force.
    if (!m_startPage.isEmpty())
        state().start = ContainerManager::instance().open(m_startPage, m_startParams);
}

PageContainer* _MyAppState::build()
{
    auto* root = new PageContainer;
    QWidget* page = buildRootRoute();
    RootTheme::apply(page);
    root->push(page, QStringLiteral("/"),
               ContainerManager::instance().nextUniqueId(QStringLiteral("root")), Value::object());
    return root;
}

void _MyAppState::_onRoutePushed(const QString& pageName, const QString&, const Value&)
{
    Console::write(QStringLiteral("PUSHED ") + pageName);
}

void MyApp::run(const QString& startPage, const Value& startParams)
{
    if (state().running)
        return;
    state().running = true;
    // Here rather than from a static initialiser: the application object
    // exists by now, with Qt's own widget factory, which ours must come after
    // to be asked first; and no page is built yet.
    accessibility::install();
    _MyAppState appState;
    appState.initState(startPage, startParams);
    state().root = appState.build();
    appState.showStartPage();
}

bool MyApp::isRunning()
{
    return state().running;
}
PageContainer* MyApp::rootContainer()
{
    return state().root;
}
PageContainer* MyApp::startContainer()
{
    return state().start;
}

void MyApp::shutdown()
{
    delete state().root.data();
    delete state().start.data();
}

void MyApp::resetForTest()
{
    delete state().root.data();
    delete state().start.data();
    state() = RootState{};
}

} // namespace kelmoro::app
