/*
 * Stacks pages, each in a frame under a layer of floating entries, and carries a result back when
 * a page goes. ContainerManager finds the builder registered under a page name, builds the page
 * and pushes it on a PageContainer, which hides the page it covers. Popping an upper page resolves
 * the stream its push returned; popping the last one goes through ContainerManager to the host.
 * Navigator and the of() lookups climb from a widget through its parents. Builders must be
 * registered before a page is opened, and a host set before a close request can get through.
 */
#include "runtime/page_container.h"

#include "runtime/accessibility.h"
#include "runtime/widget_look.h"

#include <QEvent>
#include <QResizeEvent>

namespace kelmoro {

namespace {

// A page or a container that shows, hides, moves in the stack or changes size may cover or
// uncover the ones beside it: a screen reader hears of it.
void followCover(QWidget* layer, const QEvent* e)
{
    switch (e->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ZOrderChange:
    case QEvent::Resize:
    case QEvent::Move: accessibility::coverChanged(layer); break;
    default: break;
    }
}

} // namespace

Overlay::Overlay(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("overlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // Shown only while it holds entries: a widget over the page, even an
    // empty one, makes every scroll beneath it repaint the whole view.
    hide();
}

bool Overlay::event(QEvent* e)
{
    // Entries arrive by insert() or handed over from a page that left.
    if (e->type() == QEvent::ChildAdded && static_cast<QChildEvent*>(e)->child()->isWidgetType()) {
        show();
        raise();
    } else if (e->type() == QEvent::ChildRemoved && entries().isEmpty()) {
        // Qt takes a child off the list before it sends ChildRemoved, so an empty list here means
        // the last entry has gone.
        hide();
    }
    return QWidget::event(e);
}

// A widget in the page meets the frame on the way up, while one inside an entry meets the overlay
// itself first. An entry handed over to a window may meet neither, which gives null.
Overlay* Overlay::of(QWidget* context)
{
    for (QWidget* w = context; w; w = w->parentWidget()) {
        if (auto* frame = qobject_cast<PageFrame*>(w))
            return frame->overlay();
        if (auto* overlay = qobject_cast<Overlay*>(w))
            return overlay;
    }
    return nullptr;
}

namespace {
const char* const kLasting = "kelmoroLastingEntry";
} // namespace

void Overlay::insert(QWidget* entry, Lasting lasting)
{
    entry->setProperty(kLasting, lasting == Lasting::beyondPage);
    entry->setParent(this);
    // Set on the entry as well: the overlay's own attribute covers it only while it is a child,
    // and a lasting entry may move to a window.
    entry->setAttribute(Qt::WA_TransparentForMouseEvents);
    entry->setGeometry(rect());
    // setParent hides a widget, so it has to be shown again.
    entry->show();
    entry->raise();
}

void Overlay::remove(QWidget* entry)
{
    if (entry && entry->parentWidget() == this) {
        entry->hide();
        // The caller owns the entry from here, as no parent is left to delete it.
        entry->setParent(nullptr);
    }
}

void Overlay::handOverLasting(QWidget* target, const QRect& place)
{
    // entries() returns a list of its own, so moving entries away does not disturb the loop. The
    // lasting mark stays on an entry, so an overlay that receives it can pass it on again when its
    // own page leaves.
    for (QWidget* entry : entries()) {
        if (!entry->property(kLasting).toBool())
            continue;
        entry->setParent(target);
        entry->setGeometry(place);
        entry->show();
        entry->raise();
    }
}

QList<QWidget*> Overlay::entries() const
{
    return findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

void Overlay::resizeEvent(QResizeEvent* e)
{
    for (QWidget* entry : entries())
        entry->setGeometry(QRect(QPoint(0, 0), e->size()));
}

PageFrame::PageFrame(QWidget* page, QString pageName, QString uniqueId, Value params,
                     QWidget* parent)
    : QWidget(parent), m_page(page), m_overlay(nullptr), m_pageName(std::move(pageName)),
      m_uniqueId(std::move(uniqueId)), m_params(std::move(params))
{
    setObjectName(QStringLiteral("page_frame"));
    // The page and its overlay's toasts inherit it.
    setFont(unhinted(font()));
    if (m_page) {
        m_page->setParent(this);
        // A screen reader takes it as one page, named by its title.
        accessibility::mark(m_page, accessibility::Role::page);
    }
    m_overlay = new Overlay(this);
    m_overlay->raise();
}

PageFrame::~PageFrame() = default;

bool PageFrame::event(QEvent* e)
{
    followCover(this, e);
    return QWidget::event(e);
}

void PageFrame::resizeEvent(QResizeEvent* e)
{
    const QRect r(QPoint(0, 0), e->size());
    // m_page is a QPointer and turns null if the page is deleted before its frame.
    if (m_page)
        m_page->setGeometry(r);
    m_overlay->setGeometry(r);
    m_overlay->raise();
}

PageContainer::PageContainer(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("page_container"));
}

bool PageContainer::event(QEvent* e)
{
    followCover(this, e);
    return QWidget::event(e);
}

PageContainer* PageContainer::of(QWidget* context)
{
    for (QWidget* w = context; w; w = w->parentWidget()) {
        if (auto* c = qobject_cast<PageContainer*>(w))
            return c;
    }
    return nullptr;
}

Single<Value> PageContainer::push(QWidget* page, const QString& pageName, const QString& uniqueId,
                                  const Value& params)
{
    auto* frame = new PageFrame(page, pageName, uniqueId, params, this);
    frame->setGeometry(rect());
    if (!m_frames.empty())
        m_frames.back()->hide();
    // On the stack before pagePushed goes out, so a slot that asks for top() gets the new frame.
    m_frames.push_back(frame);
    frame->show();
    frame->raise();
    emit pagePushed(frame);
    return frame->result().single();
}

void PageContainer::handOverLastingEntries()
{
    QWidget* target = window();
    if (target == this)
        return;
    // A container 50 pixels below the window's top, at its left edge, gives a place that starts at
    // (0, 50).
    const QRect place(mapTo(target, QPoint(0, 0)), size());
    // Covered pages hand over theirs too; going from the bottom up leaves the top page's entries
    // highest.
    for (PageFrame* frame : m_frames)
        frame->overlay()->handOverLasting(target, place);
}

void PageContainer::pop(const Value& result)
{
    // With two pages a pop leaves one; with one page the stack stays as it is and only the request
    // goes out.
    if (m_frames.size() <= 1) {
        // What the user picked or confirmed must reach the host that opened the page.
        requestClose(result);
        return;
    }
    PageFrame* leaving = m_frames.back();
    // Off the stack before the promise resolves, so a listener that pushes or pops at once works
    // on the page beneath.
    m_frames.pop_back();
    PageFrame* beneath = m_frames.back();
    beneath->show();
    // Lasting entries must move out before the frame goes, since its deletion takes its remaining
    // children along.
    leaving->overlay()->handOverLasting(beneath->overlay(), beneath->overlay()->rect());
    // The promise and the id are copied out, so the steps below do not read them from a frame that
    // is on its way out.
    Promise<Value> promise = leaving->result();
    const QString id = leaving->uniqueId();
    leaving->hide();
    // Deletion waits for the event loop, because the pop may come from an event handler of a
    // widget on this very page.
    leaving->deleteLater();
    promise.resolve(result);
    emit pagePopped(id);
}

bool PageContainer::systemBack()
{
    PageFrame* frame = top();
    if (!frame)
        return false;
    // Already closing: the host has the close request; a second act would leave the app too.
    if (m_closeRequested)
        return true;
    // The cast gives null when the page does not implement the handler, or is already gone; the
    // host then acts on the back control.
    auto* handler = dynamic_cast<SystemBackHandler*>(frame->page());
    return handler && handler->handleSystemBack();
}

void PageContainer::requestClose(const Value& result)
{
    if (m_closeRequested)
        return;
    // Stays false when there was no host to ask, so a later attempt can still get through.
    m_closeRequested = ContainerManager::instance().requestClose(this, result);
}

void PageContainer::resizeEvent(QResizeEvent* e)
{
    // Covered frames are resized too, so a pop uncovers a page that already fits.
    for (PageFrame* f : m_frames)
        f->setGeometry(QRect(QPoint(0, 0), e->size()));
}

ContainerManager& ContainerManager::instance()
{
    static ContainerManager* manager = new ContainerManager; // lives as long as the process
    return *manager;
}

void ContainerManager::registerPageBuilders(std::vector<std::pair<QString, PageBuilder>> builders)
{
    // A name registered again keeps its place and takes the new builder: A, B and then A again
    // still lists A, B.
    for (auto& entry : builders) {
        auto it = std::find_if(m_builders.begin(), m_builders.end(),
                               [&](const auto& b) { return b.first == entry.first; });
        if (it != m_builders.end())
            it->second = std::move(entry.second);
        else
            m_builders.push_back(std::move(entry));
    }
}

QStringList ContainerManager::pageNames() const
{
    QStringList names;
    for (const auto& b : m_builders)
        names << b.first;
    return names;
}

bool ContainerManager::hasBuilder(const QString& pageName) const
{
    return std::any_of(m_builders.begin(), m_builders.end(),
                       [&](const auto& b) { return b.first == pageName; });
}

QString ContainerManager::nextUniqueId(const QString& pageName)
{
    // One counter serves all page names: "home" and then "detail" on a fresh manager give home_1
    // and detail_2.
    return QStringLiteral("%1_%2").arg(pageName).arg(++m_counter);
}

PageContainer* ContainerManager::open(const QString& pageName, const Value& params)
{
    auto it = std::find_if(m_builders.begin(), m_builders.end(),
                           [&](const auto& b) { return b.first == pageName; });
    if (it == m_builders.end())
        return nullptr;
    const QString id = nextUniqueId(pageName);
    QWidget* page = it->second(pageName, params, id);
    if (!page)
        return nullptr;
    // The container has no parent, so the caller owns it. The stream from push is dropped, because
    // a first page's result travels to the host through requestClose.
    auto* container = new PageContainer;
    container->push(page, pageName, id, params);
    notifyPushed(container->top());
    return container;
}

Single<Value> ContainerManager::push(PageContainer* container, const QString& pageName,
                                     const Value& params)
{
    auto it = std::find_if(m_builders.begin(), m_builders.end(),
                           [&](const auto& b) { return b.first == pageName; });
    // Failures come back as an error on the stream; a null container gives the same message as an
    // unknown name.
    if (!container || it == m_builders.end())
        return Single<Value>::error(Error(QStringLiteral("no page registered under ") + pageName));
    const QString id = nextUniqueId(pageName);
    QWidget* page = it->second(pageName, params, id);
    if (!page)
        return Single<Value>::error(Error(QStringLiteral("no page built for ") + pageName));
    auto result = container->push(page, pageName, id, params);
    // The route callback runs after the container's own pagePushed signal.
    notifyPushed(container->top());
    return result;
}

void ContainerManager::notifyPushed(PageFrame* frame)
{
    if (m_routePushed && frame)
        m_routePushed(frame->pageName(), frame->uniqueId(), frame->params());
}

bool ContainerManager::requestClose(PageContainer* container, const Value& result)
{
    if (!container || !container->first() || !m_host)
        return false;
    // The host is given the identity of the first page, the one it opened, whichever page is on
    // top.
    PageFrame* f = container->first();
    m_host->closePageRequestedWithResult(f->pageName(), f->uniqueId(), f->params(), result);
    return true;
}

void ContainerManager::reset()
{
    // m_counter keeps running, so ids made after a reset do not repeat earlier ones.
    m_builders.clear();
    m_routePushed = nullptr;
    m_host = nullptr;
}

bool Navigator::pop(QWidget* context, const Value& result)
{
    PageContainer* c = PageContainer::of(context);
    if (!c)
        return false;
    c->pop(result);
    // True says that a container was found, even if the pop became a close request.
    return true;
}

bool Navigator::closePageHolding(QWidget* context)
{
    PageContainer* c = PageContainer::of(context);
    if (!c)
        return false;
    c->requestClose();
    return true;
}

Single<Value> Navigator::push(QWidget* context, const QString& pageName, const Value& params)
{
    // Outside a container of() gives null, which the manager turns into an error stream.
    return ContainerManager::instance().push(PageContainer::of(context), pageName, params);
}

} // namespace kelmoro
