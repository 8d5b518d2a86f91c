#include "app/my_app.h"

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
} // namespace

void MyApp::run(const QString& startPage, const Value& startParams)
{
    if (state().running)
        return;
    state().running = true;
    if (!startPage.isEmpty())
        state().start = ContainerManager::instance().open(startPage, startParams);
}

bool MyApp::isRunning() { return state().running; }
PageContainer* MyApp::rootContainer() { return state().root; }
PageContainer* MyApp::startContainer() { return state().start; }

void MyApp::resetForTest()
{
    delete state().root.data();
    state() = RootState{};
}

} // namespace kelmoro::app
