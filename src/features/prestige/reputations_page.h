#pragma once

#include "common/ui/page_shell.h"
#include "features/prestige/service/prestige_entity.h"
#include "runtime/page_container.h"

#include <QString>
#include <QWidget>
#include <optional>

namespace kelmoro::ui {
class BodySwitch;
class PageBar;
class TextView;
} // namespace kelmoro::ui

namespace kelmoro::prestige {

class ReputationsModel;
class ReputationsState;

// The "prestige" page: a user's expert reputation. Owns its view model and
// shows its state.
//
// How this page reads a reputation where the server's answer leaves room:
// - `error` 0 with `data` is content, and the content shows what exists: no
//   introduction (an absent or empty "introduce") leaves out the heading and
//   its answer; no "reputations" shows no category block. The list keeps its
//   closing strip, so such a page is an empty but working list, not an error.
// - `error` other than 0 or absent, or no `data`: the error view with the
//   server's message.
// - A tag without a level counts as unlit, like level 0 or below.
// - A text the server left out (message, category, tag name, question,
//   answer) shows as nothing: the empty text, never a placeholder word.
// - The title counts UTF-16 units but never splits a character made of two
//   of them: such a name is cut one unit earlier.
// - A category name too long for one line keeps its two lines: its band
//   grows from 30 to hold them rather than cutting the glyphs.
class ReputationsPage : public ui::PageShell<ReputationsModel, ReputationsState>,
                        public SystemBackHandler {
    Q_OBJECT
public:
    ReputationsPage(qint64 userId, std::optional<QString> userName, QString fromPage,
                    QWidget* parent = nullptr);

    qint64 userId() const;
    const std::optional<QString>& userName() const;
    const QString& fromPage() const;

    // As the back control: asks the host to close the page.
    bool handleSystemBack() override;
};

// The page's screen: a bar with the back control and the title, and a body
// that follows the reputation: spinner, the server's message, or the list.
class ReputationsState : public QWidget {
    Q_OBJECT
public:
    explicit ReputationsState(ReputationsModel* model, QWidget* parent = nullptr);
    // The page end is reported here, then the model closes its values.
    ~ReputationsState() override;

    // The block of category `index` of `entity`'s reputations, on its own
    // (the page's list makes its blocks only while they are near the screen).
    QWidget* listItem(const PrestigeEntity& entity, int index);

    // The title for a published name: none → "我的专家声望", otherwise the
    // name + "的专家声望", cut after 10 UTF-16 units with "...".
    static QString titleFor(const std::optional<std::optional<QString>>& name);

    ui::PageBar* bar() const { return m_bar; }
    ui::BodySwitch* body() const { return m_body; }
    // The back control's tap: asks the container to close the page holding this screen.
    void back();

private:
    friend class ui::PageShell<ReputationsModel, ReputationsState>;
    void initState();
    void buildTitle(const std::optional<std::optional<QString>>& name);
    void build(const PrestigeEntity* entity);
    QWidget* content(const PrestigeEntity& entity);

    ReputationsModel* m_model;
    ui::PageBar* m_bar;
    ui::TextView* m_title = nullptr;
    ui::BodySwitch* m_body;
    bool m_setUp = false;
};

} // namespace kelmoro::prestige
