/*
 * Shows the album's folders as a scrolling list under a veil, and builds rows and decodes covers
 * only as they are needed. Painting a cover starts its decode on the picture workers; the watcher
 * brings the result back to the widget, which repaints. Scrolling or resizing the column runs
 * placeRows, which makes and deletes rows, and a scroll then drops the waiting decodes of covers
 * out of view. The list of folders, the row widgets and the covers share one index, so a row and
 * its cover must be set and cleared together.
 */
#include "features/album/album_chooser.h"

#include "common/ui/page_kit.h"
#include "common/ui/phone_facts.h"
#include "features/album/album_icons.h"
#include "features/album/album_style.h"
#include "runtime/accessibility.h"
#include "runtime/guard.h"
#include "runtime/image_decode.h"
#include "runtime/kinetic_scroll.h"
#include "runtime/tap_area.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtConcurrent/qtconcurrenttask.h>

#include <functional>

namespace kelmoro::album {

CoverView::CoverView(std::optional<QString> path, int side, std::shared_ptr<CoverDecodes> counts,
                     QWidget* parent)
    : QWidget(parent), m_path(std::move(path)), m_counts(std::move(counts))
{
    setObjectName(QStringLiteral("dir_cover"));
    setFixedSize(side, side);
    // Taps pass through the cover to the row that holds it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

CoverView::~CoverView()
{
    // Deleting the watcher alone would leave a queued decode to run for nothing; cancel also
    // clears the flag its worker checks.
    cancel();
}

void CoverView::cancel()
{
    // The watcher and m_wanted are set and cleared together, so past this check m_wanted is not
    // null.
    if (!m_watcher)
        return;
    *m_wanted = false; // a worker that has not started it skips it
    m_wanted.reset();
    delete m_watcher; // and a result already on its way is not delivered
    m_watcher = nullptr;
    m_requested = false;
}

void CoverView::setPath(const std::optional<QString>& path)
{
    // An unchanged path keeps its picture, and a failed one is not tried again.
    if (path == m_path)
        return;
    // Must come before the new path takes over, or the old file's picture could arrive as the new
    // one's.
    cancel();
    m_path = path;
    m_picture = QImage();
    // cancel() resets this only while a decode is pending; after a finished or failed one, this
    // line is what lets the next paint ask again.
    m_requested = false;
    m_failed = false;
    update();
}

void CoverView::request()
{
    // Set even when there is no path, so that later paints do not come back here.
    m_requested = true;
    if (!m_path || m_path->isEmpty()) {
        // paintEvent reads this right after request() returns, so the icon appears in the same
        // paint.
        m_failed = true;
        return;
    }
    // Decoded at the size it shows: 50 × 50 logical pixels at the screen's ratio.
    const qreal ratio = devicePixelRatioF();
    // A side of 50 at ratio 3 gives 150 pixels; at 1.25 it gives 62.5, rounded to 63.
    const QSize px(qRound(width() * ratio), qRound(height() * ratio));
    // Each request gets a flag of its own: a cancelled task keeps its false one even when the
    // cover asks again.
    m_wanted = std::make_shared<std::atomic_bool>(true);
    m_watcher = new QFutureWatcher<QImage>(this);
    // Connected before setFuture, so a decode that ends quickly is not missed.
    connect(m_watcher, &QFutureWatcher<QImage>::finished, this, [this] {
        m_picture = m_watcher->result();
        // A skipped task also yields a null image, but its watcher is already deleted by then, so
        // skipping never counts as failure.
        m_failed = m_picture.isNull();
        // The watcher is still emitting its signal here, so it is deleted later; the pointer is
        // cleared at once to end isPending().
        m_watcher->deleteLater();
        m_watcher = nullptr;
        m_wanted.reset();
        update();
    });
    ++m_counts->queued;
    // The task holds copies and shared pointers, never the widget, because it may still run after
    // the cover is gone.
    m_watcher->setFuture(
        QtConcurrent::task([path = *m_path, px, ratio, wanted = m_wanted, counts = m_counts] {
            // The flag is read only here: a decode already under way runs to its end, and its
            // result is then dropped.
            if (!*wanted)
                return QImage();
            ++counts->started;
            return imagedecode::decodeCoverFile(path, px, ratio);
        })
            .onThreadPool(*imagedecode::pool())
            .withPriority(imagedecode::priority::cover)
            .spawn());
}

void CoverView::paintEvent(QPaintEvent*)
{
    // Only covers in the list's view are painted, so only they are decoded.
    if (!m_requested)
        request();
    QPainter p(this);
    if (!m_picture.isNull()) {
        p.drawImage(QRectF(rect()), m_picture);
        return;
    }
    p.fillRect(rect(), AlbumColors::placeholder());
    if (m_failed) {
        const QRectF icon(QPointF(width() / 2.0 - AlbumSizes::photoIcon / 2.0,
                                  height() / 2.0 - AlbumSizes::photoIcon / 2.0),
                          QSizeF(AlbumSizes::photoIcon, AlbumSizes::photoIcon));
        paintIcon(p, AlbumIcon::photo, icon, AlbumColors::icon());
    }
}

namespace {

// The rows' column: as tall as all rows, holding row widgets only around
// the view (thousands of sibling widgets would make every show and move
// cost in proportion to all of them); it paints the dividers' lines itself.
class RowColumn : public QWidget {
public:
    RowColumn(std::size_t rows, std::function<void()> onResize)
        : m_rows(rows), m_onResize(std::move(onResize))
    {
        // Three rows take three covers and two dividers; zero rows need their own case, or the
        // height would be negative.
        setFixedHeight(rows == 0 ? 0
                                 : int(rows) * AlbumSizes::cover
                                       + (int(rows) - 1) * AlbumSizes::dividerHeight);
    }

    static int pitch() { return AlbumSizes::cover + AlbumSizes::dividerHeight; }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QPainter p(this);
        // Row 0 has no line above it, so the lines start at row 1.
        const int first = std::max(1, e->rect().top() / pitch());
        // A line can lie just above its row's top, within the pitch of the row before, hence one
        // row more.
        const int last = std::min(int(m_rows) - 1, e->rect().bottom() / pitch() + 1);
        for (int i = first; i <= last; ++i)
            p.fillRect(QRect(0, i * pitch() - AlbumSizes::dividerHeight / 2, width(), 1),
                       AlbumColors::divider());
    }
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        // Rows are placed by hand, not by a layout, so a new column width reaches them only
        // through this call.
        m_onResize();
    }

private:
    std::size_t m_rows;
    std::function<void()> m_onResize;
};

} // namespace

ChooserLayer::ChooserLayer(AlbumModel* model, const std::vector<DirBean>& dirs, QWidget* parent)
    : QWidget(parent), m_model(model), m_dirs(dirs), m_rows(dirs.size(), nullptr),
      m_covers(dirs.size(), nullptr)
{
    setObjectName(QStringLiteral("pop_window"));
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("pop_window_list"));
    ui::fillBackground(m_panel, AlbumColors::panel());
    auto* outer = new QVBoxLayout(m_panel);
    m_panelLayout = outer;
    outer->setContentsMargins(AlbumSizes::panelSide, AlbumSizes::panelEnd, AlbumSizes::panelSide,
                              AlbumSizes::panelEnd);
    outer->setSpacing(0);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("dir_list"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true); // the column takes the list's width; its height is its own
    m_scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ui::fillBackground(m_scroll, AlbumColors::panel());
    m_column = new RowColumn(dirs.size(), [this] { placeRows(); });
    ui::fillBackground(m_column, AlbumColors::panel());
    // Done once m_column is set, since a resize of the column runs placeRows, which reads it.
    m_scroll->setWidget(m_column);
    outer->addWidget(m_scroll);
    setUpKineticScrolling(m_scroll);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        placeRows();
        dropHiddenCovers();
    });
    ui::onWindowFacts(this, [this] { placePanel(); });
}

void ChooserLayer::placeRows()
{
    const int pitch = RowColumn::pitch();
    const int top = m_scroll->verticalScrollBar()->value();
    const int page = std::max(1, m_scroll->viewport()->height());
    // The rows in view and a view's height either side, so a slow scroll finds them made.
    const int first = std::max(0, (top - page) / pitch);
    // With a pitch of 60, a page of 600 and the list scrolled to 1200, rows 10 to 40 are kept.
    // With no rows this is -1.
    const int last = std::min(int(m_rows.size()) - 1, (top + 2 * page) / pitch);
    for (int i = 0; i < int(m_rows.size()); ++i) {
        QWidget*& w = m_rows[std::size_t(i)];
        if (i < first || i > last) {
            if (w) {
                delete w; // its cover's decode, if not started, goes with it
                w = nullptr;
                // The cover goes with its row; updateCovers and dropHiddenCovers would otherwise
                // follow a dangling pointer.
                m_covers[std::size_t(i)] = nullptr;
            }
            continue;
        }
        if (!w) {
            // row() also fills m_covers at this index.
            w = row(i, m_dirs[std::size_t(i)]);
            w->setParent(m_column);
            w->show();
        }
        // Rows that already exist are placed again too, so they follow the column's width.
        w->setGeometry(0, i * pitch, m_column->width(), AlbumSizes::cover);
    }
}

void ChooserLayer::updateCovers(const std::vector<DirBean>& dirs)
{
    for (std::size_t i = 0; i < std::min(dirs.size(), m_dirs.size()); ++i) {
        // Kept for rows not made yet, which read their cover from here. Names and counts are left
        // as they were.
        m_dirs[i].pic = dirs[i].pic;
        if (m_covers[i])
            m_covers[i]->setPath(dirs[i].pic);
    }
}

void ChooserLayer::dropHiddenCovers()
{
    const QRect view = m_scroll->viewport()->rect();
    for (CoverView* cover : m_covers) {
        // Rows just outside the view still exist, so their waiting decodes are dropped here;
        // loaded pictures stay.
        if (cover && cover->isPending()
            && !view.intersects(
                QRect(cover->mapTo(m_scroll->viewport(), QPoint(0, 0)), cover->size())))
            cover->cancel();
    }
}

QWidget* ChooserLayer::row(int index, const DirBean& dir)
{
    auto* content = new QWidget;
    auto* line = new QHBoxLayout(content);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    auto* cover = new CoverView(dir.pic, AlbumSizes::cover, m_counts);
    accessibility::hide(cover); // the row's words name the folder; its cover adds nothing to them
    m_covers[std::size_t(index)] = cover;
    line->addWidget(cover);
    line->addSpacing(AlbumSizes::coverTextGap);
    // A folder "Trips" with 12 pictures reads "Trips (12)", both on the label and as the tap
    // target's text.
    const QString text =
        dir.dirName + QStringLiteral(" (") + QString::number(dir.picCount) + QStringLiteral(")");
    auto* label = new ui::TextView(text, {.size = AlbumSizes::actionText,
                                          .colour = AlbumColors::text(),
                                          .maxLines = 1,
                                          .wrap = false});
    label->setObjectName(QStringLiteral("dir_name"));
    line->addWidget(label, 1);
    auto* chevron = new IconView(AlbumIcon::chevron, AlbumSizes::defaultIcon, AlbumColors::icon());
    accessibility::hide(chevron);
    line->addWidget(chevron);
    // The tap sends only the index, so the rows must keep the order the model knows.
    TapArea* area = ui::tapTarget(
        content, guard(m_model, [model = m_model, index] { model->selectDir(index); }), text);
    area->setObjectName(QStringLiteral("dir_row"));
    return area;
}

void ChooserLayer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), AlbumColors::chooserVeil());
}

void ChooserLayer::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    placePanel();
}

void ChooserLayer::placePanel()
{
    m_panel->setGeometry(0, 0, width(), std::min(height(), AlbumSizes::panelHeight));
    QMargins margins = m_panelLayout->contentsMargins();
    // Worked out from panelEnd each time, not added to the current margin, so repeated calls do
    // not make it grow.
    margins.setBottom(AlbumSizes::panelEnd + ui::coveredAtBottom(m_panel, true));
    m_panelLayout->setContentsMargins(margins);
}

void ChooserLayer::mousePressEvent(QMouseEvent* e)
{
    e->accept(); // the veil has no action, and the grid beneath gets nothing
}

void ChooserLayer::mouseReleaseEvent(QMouseEvent* e)
{
    e->accept();
}

} // namespace kelmoro::album
