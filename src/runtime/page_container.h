#pragma once

#include "runtime/single.h"
#include "runtime/value.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

namespace kelmoro {

class PageContainer;

// Builds a page for a page name, the host's parameter map and the page's unique id.
using PageBuilder =
    std::function<QWidget*(const QString& pageName, const Value& params, const QString& uniqueId)>;

// What the container asks of the native host.
class ContainerHost {
public:
    virtual ~ContainerHost() = default;
    // The host page with this identity should close; the host owns that decision.
    virtual void closePageRequested(const QString& pageName, const QString& uniqueId,
                                    const Value& params) = 0;
    // The same request with the result the page closed itself with (null
    // when it closed without one). Hosts that take results override this.
    virtual void closePageRequestedWithResult(const QString& pageName, const QString& uniqueId,
                                              const Value& params, const Value& result)
    {
        (void)result;
        closePageRequested(pageName, uniqueId, params);
    }
};

// The layer stack above one page: toasts and other floating entries live here.
// It never takes touches, so the page beneath stays usable.
class Overlay : public QWidget {
    Q_OBJECT
public:
    explicit Overlay(QWidget* parent);

    // The overlay of the page that holds `context`, or null when there is none.
    static Overlay* of(QWidget* context);

    // Whether an entry goes with its page, or outlives it: a toast runs its
    // course over whatever shows next when its page leaves the screen.
    enum class Lasting { withPage, beyondPage };

    // Puts an entry above every earlier one; the overlay owns it from then on.
    void insert(QWidget* entry, Lasting lasting = Lasting::withPage);
    // Moves the entries that outlive the page onto `target`, over `place`
    // (in target's coordinates), above what target shows; it owns them then.
    void handOverLasting(QWidget* target, const QRect& place);
    void remove(QWidget* entry);
    QList<QWidget*> entries() const;

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
};

// One page on a container's stack: the page itself under its overlay.
class PageFrame : public QWidget {
    Q_OBJECT
public:
    PageFrame(QWidget* page, QString pageName, QString uniqueId, Value params,
              QWidget* parent = nullptr);
    ~PageFrame() override;

    QWidget* page() const { return m_page; }
    Overlay* overlay() const { return m_overlay; }
    const QString& pageName() const { return m_pageName; }
    const QString& uniqueId() const { return m_uniqueId; }
    const Value& params() const { return m_params; }

    Promise<Value>& result() { return m_result; }

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QPointer<QWidget> m_page;
    Overlay* m_overlay;
    QString m_pageName;
    QString m_uniqueId;
    Value m_params;
    Promise<Value> m_result;
};

// A page that answers the system's back control (Android's back button) as
// its own back control would. Pages without one leave it to the host.
class SystemBackHandler {
public:
    virtual ~SystemBackHandler() = default;
    // Returns whether the page took it; false lets the host act (leave the app).
    virtual bool handleSystemBack() = 0;
};

// A host page: a stack of module pages, the first one opened by the host.
class PageContainer : public QWidget {
    Q_OBJECT
public:
    explicit PageContainer(QWidget* parent = nullptr);

    static PageContainer* of(QWidget* context);

    // Pushes a page on top; the returned stream carries the result it is popped with.
    Single<Value> push(QWidget* page, const QString& pageName, const QString& uniqueId,
                       const Value& params);
    // Pops the top page and hands `result` to the page beneath. With a single
    // page, asks the host to close the container instead and hands it the result.
    void pop(const Value& result);
    // Asks the host to close this container; `result` is what the page closed
    // with (null: none). It asks once: taps that would close it again before
    // the host has done so (a second back, "取消" and then "下一步", two camera
    // answers) are ignored, so the host never hears two outcomes for one page.
    void requestClose(const Value& result = Value());
    // The host is taking this container off its window: entries that outlive
    // their page (toasts) move onto the window, over the place the container
    // took. A container that is a window of its own keeps them.
    void handOverLastingEntries();
    bool closeRequested() const { return m_closeRequested; }
    // Hands the system's back control to the top page; whether it was taken.
    bool systemBack();

    int depth() const { return int(m_frames.size()); }
    PageFrame* top() const { return m_frames.empty() ? nullptr : m_frames.back(); }
    PageFrame* first() const { return m_frames.empty() ? nullptr : m_frames.front(); }
    const std::vector<PageFrame*>& frames() const { return m_frames; }

signals:
    void pagePushed(kelmoro::PageFrame* frame);
    void pagePopped(const QString& uniqueId);

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    std::vector<PageFrame*> m_frames;
    bool m_closeRequested = false;
};

// The shared page registry: builders by page name, the container stacks the
// host opens, the route-pushed callback and the host's close channel.
class ContainerManager : public QObject {
    Q_OBJECT
public:
    static ContainerManager& instance();

    using RoutePushed =
        std::function<void(const QString& pageName, const QString& uniqueId, const Value& params)>;

    // Registers all builders in one call; the order is kept.
    void registerPageBuilders(std::vector<std::pair<QString, PageBuilder>> builders);
    QStringList pageNames() const;
    bool hasBuilder(const QString& pageName) const;
    void setRoutePushedCallback(RoutePushed callback) { m_routePushed = std::move(callback); }
    void setHost(ContainerHost* host) { m_host = host; }
    ContainerHost* host() const { return m_host; }

    // Opens a host page by name in a new container. Null when no builder is
    // registered under the name or the builder gives no page.
    PageContainer* open(const QString& pageName, const Value& params);
    // Pushes a module page over the top of an existing container.
    Single<Value> push(PageContainer* container, const QString& pageName, const Value& params);

    // Forwards a close request for `container` to the host, with the page's
    // result (null: none); false when there was no host to ask.
    bool requestClose(PageContainer* container, const Value& result = Value());

    QString nextUniqueId(const QString& pageName);
    // Forgets everything; used between tests.
    void reset();

private:
    ContainerManager() = default;
    void notifyPushed(PageFrame* frame);

    std::vector<std::pair<QString, PageBuilder>> m_builders;
    RoutePushed m_routePushed;
    ContainerHost* m_host = nullptr;
    quint64 m_counter = 0;
};

// Page-relative navigation for code that holds a widget of the page.
class Navigator {
public:
    // Pops the page holding `context` with a result (see PageContainer::pop).
    static bool pop(QWidget* context, const Value& result = Value());
    // Asks the host to close the host page that holds `context`.
    static bool closePageHolding(QWidget* context);
    // Pushes a registered page over the page holding `context`.
    static Single<Value> push(QWidget* context, const QString& pageName,
                              const Value& params = Value::object());
};

} // namespace kelmoro
