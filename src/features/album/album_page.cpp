/*
 * Builds the photo picker's screen and redraws it from three streams of the model: the photo list,
 * the chooser's rows and the title. The constructor lays out the bar and body and draws the
 * model's present values; initState then attaches the listeners and starts the scan. Taps go back
 * to the model, whose next publication changes the screen. The grid is made once and moved in and
 * out of the photo area, while the chooser exists only as long as its rows are published.
 */
#include "features/album/album_page.h"

#include "common/ui/page_kit.h"
#include "features/album/album_chooser.h"
#include "features/album/album_grid.h"
#include "features/album/album_icons.h"
#include "features/album/album_style.h"
#include "runtime/accessibility.h"
#include "runtime/guard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kelmoro::album {

namespace {

// A stack whose layers all fill it: the photo area below, the chooser above.
class StackBody : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Layers are fitted only when the stack itself is resized, so one added later must be given
    // its geometry by hand, as showDirs does. The cast skips children that aren't widgets.
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        for (QObject* o : children())
            if (auto* w = qobject_cast<QWidget*>(o))
                w->setGeometry(rect());
    }
};

QLabel* textLabel(const QString& text, int size)
{
    return ui::label(text, {.size = qreal(size), .colour = AlbumColors::text()});
}

} // namespace

AlbumPage::AlbumPage(std::optional<QString> provider, std::optional<bool> needCamera,
                     std::optional<qint64> maxCount, std::optional<QStringList> selectedPath,
                     QWidget* parent)
    : PageShell(QStringLiteral("AlbumPage"), parent, std::move(provider), needCamera, maxCount,
                std::move(selectedPath))
{
}

// Takes the same path as the cancel button, and returns true even if the model ignores the request
// because the page is already closing.
bool AlbumPage::handleSystemBack()
{
    model()->onCancel(state());
    return true;
}

AlbumState::AlbumState(AlbumModel* model, QWidget* parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("AlbumState"));
    ui::fillBackground(this, AlbumColors::background());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildBar());

    m_body = new StackBody;
    m_body->setObjectName(QStringLiteral("album_body"));
    column->addWidget(m_body, 1);
    m_mainView = new ui::BodySwitch(AlbumSizes::spinnerStroke, m_body);
    m_mainView->setObjectName(QStringLiteral("main_view"));

    // The first drawing must follow buildBar and the body's set-up, whose widgets it fills. With
    // nothing published yet it gives the default title, the spinner and no chooser.
    showTitle(m_model->titleData.value().value_or(QString()));
    showPhotos(m_model->albumLive.value().value_or(nullptr));
    showDirs(m_model->dirLive.value().value_or(std::nullopt));
}

AlbumState::~AlbumState()
{
    // Runs before QWidget's destructor deletes the children, so the grid and the chooser still
    // exist here. The model must outlive this widget.
    m_model->dispose();
}

// Set-up, once the page stands in its container: follows the model and asks for the scan.
void AlbumState::initState()
{
    // The listeners are attached before the scan is requested, so that nothing published during
    // initScanImages is missed.
    m_model->albumLive.stream().listen(this, [this](const PhotoList& list) { showPhotos(list); });
    m_model->dirLive.stream().listen(this, [this](const DirList& dirs) { showDirs(dirs); });
    m_model->titleData.stream().listen(this, [this](const QString& title) { showTitle(title); });
    m_model->initScanImages(this);
}

QWidget* AlbumState::buildBar()
{
    auto* bar = new ui::PageBar({.height = AlbumSizes::barHeight});

    QLabel* cancelText = textLabel(QStringLiteral("取消"), AlbumSizes::actionText);
    cancelText->setObjectName(QStringLiteral("cancel_text"));
    bar->setLeading(cancelText, guard(this, [this] { m_model->onCancel(this); }),
                    QStringLiteral("取消"), QMargins(AlbumSizes::barSide, 0, 0, 0))
        ->setObjectName(QStringLiteral("cancel_button"));

    auto* title = new QWidget;
    auto* titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(0);
    // Equal stretches at both ends keep the title and its arrow centred together as one group.
    titleRow->addStretch(1);
    // A long folder name ends in "…" between the bar's sides.
    m_titleText = new ui::TextView(QString::fromUtf8(AlbumModel::allImagesName),
                                   {.size = AlbumSizes::titleText,
                                    .colour = AlbumColors::text(),
                                    .maxLines = 1,
                                    .wrap = false});
    m_titleText->setObjectName(QStringLiteral("title"));
    accessibility::mark(m_titleText, accessibility::Role::header);
    titleRow->addWidget(m_titleText);
    titleRow->addSpacing(AlbumSizes::chevronGap);
    m_arrow = new IconView(AlbumIcon::chevron, AlbumSizes::chevron, AlbumColors::icon());
    m_arrow->setObjectName(QStringLiteral("title_arrow"));
    accessibility::hide(m_arrow); // the button's expanded state says what it shows
    titleRow->addWidget(m_arrow);
    titleRow->addStretch(1);
    TapArea* titleTap = ui::tapTarget(title, guard(this, [this] { m_model->changPopState(); }),
                                      QStringLiteral("选择相册"));
    titleTap->setObjectName(QStringLiteral("title_button"));
    // Starts at the model's state, because showTitle compares against this property and announces
    // only a difference.
    titleTap->setProperty(accessibility::kExpanded, m_model->showPop);
    titleTap->setMinimumHeight(AlbumSizes::barHeight);
    m_titleButton = titleTap;
    bar->setTitleWidget(titleTap);

    QLabel* nextText = textLabel(QStringLiteral("下一步"), AlbumSizes::actionText);
    nextText->setObjectName(QStringLiteral("next_text"));
    bar->setTrailing(nextText, guard(this, [this] { m_model->onNext(this); }),
                     QStringLiteral("下一步"), QMargins(0, 0, AlbumSizes::barSide, 0))
        ->setObjectName(QStringLiteral("next_button"));
    return bar;
}

void AlbumState::showTitle(const QString& title)
{
    // The model's value decides, not the text: the constructor passes an empty string when no
    // title is published, and that must show the default name, while a published empty title stays
    // empty.
    m_titleText->setText(m_model->titleData.value() ? title
                                                    : QString::fromUtf8(AlbumModel::allImagesName));
    // The arrow and the expanded state are refreshed only here, so a change of showPop shows once
    // titleData is published again, and showPop must hold its new value by then.
    m_arrow->setRotation(m_model->showPop ? AlbumSizes::chevronOpen : AlbumSizes::chevronClosed);
    if (m_titleButton->property(accessibility::kExpanded).toBool() != m_model->showPop) {
        m_titleButton->setProperty(accessibility::kExpanded, m_model->showPop);
        QAccessible::State changed;
        // These flags name which states changed, not their new values; expanded and collapsed
        // always flip together.
        changed.expanded = changed.collapsed = true;
        accessibility::statesChanged(m_titleButton, changed);
    }
}

QWidget* AlbumState::photoArea() const
{
    // While the grid shows, the switch's current view is only the holder around it, so the grid
    // itself is returned.
    return m_gridShown ? m_grid : m_mainView->current();
}

// Null means the spinner, an empty list the empty text, and anything else the grid. Text and grid
// both count as content for the switch, so m_gridShown tells them apart.
void AlbumState::showPhotos(const PhotoList& list)
{
    using Shown = ui::BodySwitch::Shown;
    if (!list) {
        if (m_mainView->shown() == Shown::loading)
            return;
        // Must come before the switch changes views, or the grid would be deleted along with its
        // holder and m_grid would dangle.
        keepGrid();
        m_mainView->showLoading();
    } else if (list->empty()) {
        // Content without the grid means the empty text is already up, so it isn't built again.
        if (m_mainView->shown() == Shown::content && !m_gridShown)
            return;
        keepGrid();
        auto* empty = new QWidget;
        empty->setObjectName(QStringLiteral("empty_item"));
        auto* l = new QVBoxLayout(empty);
        QLabel* text = textLabel(QStringLiteral("没有发现照片哦"), AlbumSizes::actionText);
        text->setObjectName(QStringLiteral("empty_text"));
        l->addWidget(text, 0, Qt::AlignCenter);
        m_mainView->showContent(empty);
    } else {
        if (!m_grid)
            m_grid = new AlbumGrid(m_model);
        // The list is handed over even when the grid is already showing; only the move into a new
        // holder is skipped then.
        m_grid->setPhotos(list);
        if (m_gridShown)
            return;
        // The switch drops the view it leaves: the grid goes in a holder of its own.
        auto* holder = new QWidget;
        auto* l = new QVBoxLayout(holder);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(m_grid);
        m_mainView->showContent(holder);
        m_grid->show(); // hidden while it was kept aside
        m_gridShown = true;
    }
}

void AlbumState::keepGrid()
{
    if (!m_gridShown)
        return;
    // Kept, out of the holder the switch drops: it holds the cache of decoded pictures.
    m_grid->hide();
    // As a child of the page the grid survives the holder and is still deleted with the page.
    m_grid->setParent(this);
    m_gridShown = false;
}

void AlbumState::showDirs(const DirList& dirs)
{
    // An equal row count is taken to mean the same directories: going from 12 rows to 12 only
    // swaps covers, while 12 to 13 builds a new layer. Without rows the chooser is removed.
    if (dirs && m_pop && m_pop->rowCount() == dirs->size()) {
        m_pop->updateCovers(
            *dirs); // the same rows with new covers: kept where they are scrolled to
        return;
    }
    delete m_pop;
    m_pop = nullptr;
    if (!dirs)
        return;
    m_pop = new ChooserLayer(m_model, *dirs, m_body);
    // The body won't resize just because a layer was added, and a child created under a visible
    // parent stays hidden until shown.
    m_pop->setGeometry(m_body->rect());
    m_pop->show();
    m_pop->raise();
}

} // namespace kelmoro::album
