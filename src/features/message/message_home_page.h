#pragma once

#include "common/ui/list_item.h"
#include "runtime/refresh_list.h"
#include "runtime/single.h"
#include "runtime/value.h"

#include <QWidget>

#include <vector>

namespace kelmoro::message {

class MessageHomePageState;

// The "message_home" page: a titled list of messages and notices that the
// user pulls down to refresh and up to load more. It holds the host's
// parameters and makes its state with them.
class MessageHomePage : public QWidget {
    Q_OBJECT
public:
    explicit MessageHomePage(Value params, QWidget* parent = nullptr);
    const Value& params() const { return m_params; }
    MessageHomePageState* state() const { return m_state; }

private:
    Value m_params;
    MessageHomePageState* m_state;
};

// The page's screen state (the leading underscore of its design name is
// dropped: an underscore and a capital open a name reserved in C++).
class MessageHomePageState : public QWidget {
    Q_OBJECT
public:
    explicit MessageHomePageState(Value params, QWidget* parent = nullptr);

    const Value& params() const { return m_params; }
    // The message store every fetch returns; nothing in the module adds to it.
    std::vector<ListItemPtr> messages;
    // The entries on screen.
    const std::vector<ListItemPtr>& items() const { return m_items; }
    RefreshController* refreshController() const { return m_refreshController; }
    RefreshList* list() const { return m_list; }

    // The list view over the current items: one row per entry.
    QWidget* _createListView() const;
    // The pull-down and pull-up handlers.
    void _onRefresh();
    void _onLoading();
    // The newest entries followed by the message store.
    Single<std::vector<ListItemPtr>> _fetchListData();
    Single<std::vector<ListItemPtr>> _fetchNewestInfo();
    // Marks the refresh completed, then gives the message store.
    Single<std::vector<ListItemPtr>> _fetchMesssageList();

    // The row for one entry: its kind's row view, or the plain text "类型错误".
    static QWidget* rowFor(const ListItemPtr& item);

private:
    void setUpClient();
    void build();
    void rebuild();

    Value m_params;
    std::vector<ListItemPtr> m_items;
    RefreshController* m_refreshController;
    RefreshList* m_list = nullptr;
};

} // namespace kelmoro::message
