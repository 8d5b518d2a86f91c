#include "common/ui/page_shell.h"

#include <QVBoxLayout>

namespace kelmoro::ui {

PageShellBase::PageShellBase(const QString& objectName, QWidget* parent) : QWidget(parent)
{
    setObjectName(objectName);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

PageShellBase::~PageShellBase()
{
    delete m_stateView; // its dispose runs while the model still exists
}

void PageShellBase::adoptState(QWidget* state, std::function<void()> setUp)
{
    m_stateView = state;
    // Queued on the state: the call is dropped with it.
    QMetaObject::invokeMethod(state, std::move(setUp), Qt::QueuedConnection);
    layout()->addWidget(state);
}

} // namespace kelmoro::ui
