/*
 * Shows a scrolling list of mixed entries under a title bar and drives its refresh and load
 * gestures. A pull down replaces m_items with the fetched entries, while a pull up appends to
 * them; both then make the rows anew from m_items and tell the refresh controller that the gesture
 * is over. The fetches answer through Single, with listeners bound to the state widget. The shared
 * network client is set up once, in the constructor, before the list exists.
 */
#include "features/message/message_home_page.h"

#include "common/net/api.h"
#include "common/ui/bar_title.h"
#include "common/ui/page_kit.h"
#include "common/ui/phone_facts.h"
#include "features/message/message_item.h"
#include "features/message/message_notification_item.h"
#include "features/message/message_style.h"
#include "features/message/message_texts.h"

#include <QVBoxLayout>

namespace kelmoro::message {

MessageHomePage::MessageHomePage(Value params, QWidget* parent)
    : QWidget(parent), m_params(std::move(params))
{
    setObjectName(QStringLiteral("MessageHomePage"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    // Built from m_params because params has already been moved from. No parent is passed: adding
    // the state to the layout makes it a child of the page.
    m_state = new MessageHomePageState(m_params);
    l->addWidget(m_state);
}

// The controller is a child of this widget and goes with it. It has to exist before build(), which
// hands it to the list.
MessageHomePageState::MessageHomePageState(Value params, QWidget* parent)
    : QWidget(parent), m_params(std::move(params)),
      m_refreshController(new RefreshController(/*initialRefresh=*/true, this))
{
    setObjectName(QStringLiteral("MessageHomePageState"));
    setUpClient();
    build();
}

void MessageHomePageState::setUpClient()
{
    // An empty map leaves the shared client as it is.
    if (!m_params.is_object() || m_params.empty())
        return;
    // Without a usable "host" there is no base address to form; the client
    // then keeps its settings rather than sending to a broken address.
    auto host = m_params.find("host");
    // The checks run left to right: a missing key is ruled out before the iterator is read, and a
    // value of another type before the string is taken from it.
    if (host == m_params.end() || !host->is_string() || host->get_ref<const std::string&>().empty())
        return;
    // The base address is the host with a slash added, so "h" becomes "h/".
    net::Api::getInstance().initPageClient(m_params, toQString(host->get_ref<const std::string&>())
                                                         + QLatin1Char('/'));
}

void MessageHomePageState::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new ui::PageBar;
    bar->setTitle(MessageTexts::title(), ui::barTitleStyle());
    column->addWidget(bar);

    m_list = new RefreshList(m_refreshController);
    m_list->setObjectName(MessageTexts::listKey());
    m_list->setEnablePullDown(true);
    m_list->setEnablePullUp(true);
    m_list->setOnRefresh([this] { _onRefresh(); });
    m_list->setOnLoading([this] { _onLoading(); });
    // m_items is still empty here, so the first content has no rows; entries appear after a fetch
    // has called rebuild().
    m_list->setContent(_createListView());
    // The stretch of 1 gives the list all the height that the bar leaves.
    column->addWidget(m_list, 1);
}

void MessageHomePageState::rebuild()
{
    // The same list keeps its place; only the rows are made again.
    m_list->setContent(_createListView());
}

// Rows are made in the order of m_items, one widget for each entry, so the cost of a rebuild grows
// with the whole list and not just with what is on screen.
QWidget* MessageHomePageState::_createListView() const
{
    auto* rows = new QWidget;
    rows->setObjectName(QStringLiteral("message_rows"));
    auto* l = new QVBoxLayout(rows);
    l->setContentsMargins(0, 0, 0, 0);
    ui::padBottomForInset(l);
    l->setSpacing(0);
    for (const ListItemPtr& item : m_items)
        l->addWidget(rowFor(item));
    return rows;
}

// Tries the known kinds in turn. A null item is no error: dynamic_cast of a null pointer gives
// null, so it ends in the wrong-kind row like an entry of an unknown type. A new kind of entry
// needs its own branch here.
QWidget* MessageHomePageState::rowFor(const ListItemPtr& item)
{
    if (auto* m = dynamic_cast<const Message*>(item.get()))
        return new MessageItem(*m);
    if (auto* n = dynamic_cast<const NotificationItem*>(item.get()))
        return new MessageNotificationItem(*n);
    auto* row = new QWidget;
    auto* l = new QVBoxLayout(row);
    l->setContentsMargins(MessageSizes::rowPaddingH, MessageSizes::rowPaddingV,
                          MessageSizes::rowPaddingH, MessageSizes::rowPaddingV);
    auto* wrong =
        new ui::TextView(MessageTexts::wrongKind(), {.size = MessageSizes::textSize,
                                                     .colour = MessageColors::faint(),
                                                     .weight = QFont::Normal,
                                                     .maxLines = 1,
                                                     .alignment = Qt::AlignLeft | Qt::AlignVCenter,
                                                     .wrap = false});
    wrong->setObjectName(QStringLiteral("wrong_kind_item"));
    l->addWidget(wrong);
    return row;
}

void MessageHomePageState::_onRefresh()
{
    // Deliveries are tied to this state: a page that closed meanwhile is left alone.
    _fetchListData().listen(this, [this](std::vector<ListItemPtr> result) {
        // The items are replaced before rebuild(), which reads m_items, and the controller hears
        // of completion only once the new rows are in place.
        m_items = std::move(result);
        rebuild();
        m_refreshController->refreshCompleted();
    });
}

void MessageHomePageState::_onLoading()
{
    _fetchMesssageList().listen(this, [this](std::vector<ListItemPtr> more) {
        // Copies the pointers, not the entries, to the end, so what is already shown keeps its
        // order and position.
        m_items.insert(m_items.end(), more.begin(), more.end());
        rebuild();
        m_refreshController->loadComplete();
    });
}

// Chains two fetches into one result. The second starts only when the first has delivered, which
// fixes the order: newest [A] and store [B, C] give [A, B, C]. The promise is copied into both
// callbacks because this function returns before a late delivery would need it.
Single<std::vector<ListItemPtr>> MessageHomePageState::_fetchListData()
{
    Promise<std::vector<ListItemPtr>> done;
    _fetchNewestInfo().listen(this, [this, done](std::vector<ListItemPtr> newest) mutable {
        _fetchMesssageList().listen(
            this, [done, newest = std::move(newest)](std::vector<ListItemPtr> store) mutable {
                newest.insert(newest.end(), store.begin(), store.end());
                done.resolve(std::move(newest));
            });
    });
    return done.single();
}

Single<std::vector<ListItemPtr>> MessageHomePageState::_fetchNewestInfo()
{
    // Delivers an empty list, so a refresh currently shows the store's entries alone.
    return Single<std::vector<ListItemPtr>>::value({});
}

Single<std::vector<ListItemPtr>> MessageHomePageState::_fetchMesssageList()
{
    m_refreshController->refreshCompleted();
    // The store's own entries, shared rather than copied: what the page shows is what it holds.
    return Single<std::vector<ListItemPtr>>::value(messages);
}

} // namespace kelmoro::message
