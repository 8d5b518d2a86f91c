#include "features/prestige/reputations_page.h"

#include "common/ui/page_kit.h"
#include "common/ui/phone_facts.h"
#include "features/prestige/prestige_style.h"
#include "features/prestige/prestige_text.h"
#include "features/prestige/reputation_list.h"
#include "features/prestige/reputations_model.h"
#include "runtime/guard.h"
#include "runtime/page_container.h"

#include <QVBoxLayout>

namespace kelmoro::prestige {

namespace {

QString text(const std::optional<std::string>& s)
{
    return s ? QString::fromStdString(*s) : QString();
}

} // namespace

ReputationsPage::ReputationsPage(qint64 userId, std::optional<QString> userName, QString fromPage,
                                 QWidget* parent)
    : PageShell(QStringLiteral("ReputationsPage"), parent, userId, std::move(userName),
                std::move(fromPage))
{
}

qint64 ReputationsPage::userId() const
{
    return model()->userId();
}
const std::optional<QString>& ReputationsPage::userName() const
{
    return model()->userName();
}
const QString& ReputationsPage::fromPage() const
{
    return model()->fromPage();
}

bool ReputationsPage::handleSystemBack()
{
    state()->back();
    return true;
}

ReputationsState::ReputationsState(ReputationsModel* model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("ReputationsState"));
    ui::fillBackground(this, PrestigeColors::background());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bar = new ui::PageBar;
    m_bar->setBack(guard(this, [this] { back(); }));
    column->addWidget(m_bar);
    m_body = new ui::BodySwitch(PrestigeSizes::spinnerStroke);
    column->addWidget(m_body, 1);

    buildTitle(m_model->titleLive.value());
    build(m_model->prestigeLive.value() ? &*m_model->prestigeLive.value() : nullptr);
    // The list measures its entries once; a new text size makes it afresh.
    ui::onTextScaleChange(this, [this] {
        build(m_model->prestigeLive.value() ? &*m_model->prestigeLive.value() : nullptr);
    });
}

ReputationsState::~ReputationsState()
{
    // A page torn down before it was ever set up never reported a start, so it reports no end.
    if (m_setUp)
        m_model->end();
    m_model->dispose();
}

// Set-up, once the page stands in its container: reports the page start,
// publishes the name and starts the one fetch.
void ReputationsState::initState()
{
    m_setUp = true;
    m_model->start();
    m_model->init(this);
    // The name is in from the first frame; later values come through the streams.
    buildTitle(m_model->titleLive.value());
    m_model->titleLive.stream().listen(
        this, [this](const std::optional<QString>& name) { buildTitle(name); });
    m_model->prestigeLive.stream().listen(this,
                                          [this](const PrestigeEntity& entity) { build(&entity); });
}

QString ReputationsState::titleFor(const std::optional<std::optional<QString>>& name)
{
    if (!name || !*name)
        return QStringLiteral("我的专家声望");
    QString title = **name + QStringLiteral("的专家声望");
    const int limit = PrestigeSizes::titleMaxUnits;
    if (title.size() > limit) {
        // Never half of a character written with two units.
        const int keep = title.at(limit - 1).isHighSurrogate() ? limit - 1 : limit;
        title = title.left(keep) + QStringLiteral("...");
    }
    return title;
}

void ReputationsState::buildTitle(const std::optional<std::optional<QString>>& name)
{
    const QString title = titleFor(name);
    if (m_title)
        m_title->setText(title);
    else
        m_title =
            m_bar->setTitle(title, myTextStyle(PrestigeSizes::titleSize, PrestigeColors::ink()));
}

QWidget* ReputationsState::listItem(const PrestigeEntity& entity, int index)
{
    // The block keeps its own copy of the category: its cells are made later, while the list
    // scrolls.
    return new CategoryBlock(index, std::make_shared<const Reputations>(
                                        entity.data->reputations->at(std::size_t(index))));
}

void ReputationsState::build(const PrestigeEntity* entity)
{
    if (!entity) {
        if (m_body->shown() != ui::BodySwitch::Shown::loading)
            m_body->showLoading();
        return;
    }
    if (entity->error != 0 || !entity->data) {
        m_body->showError(text(entity->message), {.colour = PrestigeColors::ink()});
        return;
    }
    m_body->showContent(content(*entity));
}

QWidget* ReputationsState::content(const PrestigeEntity& entity)
{
    const Data& data = *entity.data;
    auto* list = new ReputationList;
    // Entry 0 and 1: the first introduction, when there is one.
    if (data.introduce && !data.introduce->empty()) {
        const Introduce& intro = data.introduce->front();
        ui::TextView* question =
            MyText(PrestigeSizes::questionSize, text(intro.question), PrestigeColors::ink().rgba());
        question->setObjectName(QStringLiteral("intro_question"));
        list->addEntry(question, QMargins(PrestigeSizes::introSide, PrestigeSizes::introTop,
                                          PrestigeSizes::introSide, 0));
        auto* answer = new ui::TextView(
            text(intro.answer),
            {.size = PrestigeSizes::answerSize, .colour = PrestigeColors::body(), .maxLines = 0});
        answer->setObjectName(QStringLiteral("intro_answer"));
        list->addEntry(answer, QMargins(PrestigeSizes::introSide, PrestigeSizes::introGap,
                                        PrestigeSizes::introSide, PrestigeSizes::introBottom));
    }
    // One block per category, made while it is near the screen from the
    // list's one copy of the categories: they are read later, while the list scrolls.
    if (data.reputations)
        list->addCategories(std::make_shared<const std::vector<Reputations>>(*data.reputations));
    // The strip that closes the list.
    auto* strip = new QWidget;
    strip->setObjectName(QStringLiteral("closing_strip"));
    strip->setFixedHeight(PrestigeSizes::closingStrip);
    list->addEntry(strip);
    return list;
}

void ReputationsState::back()
{
    // The host closes the page; tearing it down reports the page end.
    Navigator::closePageHolding(this);
}

} // namespace kelmoro::prestige
