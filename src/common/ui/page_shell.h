#pragma once

#include <QWidget>

#include <functional>
#include <utility>

namespace kelmoro::ui {

// The part of every page shell that does not depend on its types: it holds
// the page's screen (its state) at full size, queues the state's set-up and
// tears the state down before anything else of the page.
class PageShellBase : public QWidget {
protected:
    PageShellBase(const QString& objectName, QWidget* parent);
    // The state goes first: its own teardown disposes the view model, which
    // must still exist then. The model, a child of the page, goes after it.
    ~PageShellBase() override;

    // Lays out `state` to fill the page and runs `setUp` once the page stands
    // in its container, as insertion into the tree does (on the next turn of
    // the event loop); nothing runs once the state is gone.
    void adoptState(QWidget* state, std::function<void()> setUp);

private:
    QWidget* m_stateView = nullptr;
};

// A page that owns its view model and shows it through its state:
//
//     class FooPage : public ui::PageShell<FooModel, FooState> {
//         Q_OBJECT
//     public:
//         FooPage(int id, QWidget* parent = nullptr) : PageShell(QStringLiteral("FooPage"), parent,
//         id) {}
//     };
//
// The model is made first, from the page's parameters and the page as its
// parent; then the state, given the model. The state's private
// `void initState()` is its set-up (the shell is its friend); its destructor
// disposes the model. The model outlives the state, so the state and its
// pieces may keep the model as a plain pointer.
template<class Model, class State>
class PageShell : public PageShellBase {
public:
    Model* model() const { return m_model; }
    State* state() const { return m_state; }

protected:
    template<class... ModelArgs>
    PageShell(const QString& objectName, QWidget* parent, ModelArgs&&... modelArgs)
        : PageShellBase(objectName, parent),
          m_model(new Model(std::forward<ModelArgs>(modelArgs)..., this))
    {
        m_state = new State(m_model);
        adoptState(m_state, [state = m_state] { state->initState(); });
    }

private:
    Model* m_model;
    State* m_state = nullptr;
};

} // namespace kelmoro::ui
