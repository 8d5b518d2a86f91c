#include "features/album/album_grid.h"

#include "runtime/widget_look.h"

#include "common/ui/phone_facts.h"
#include "features/album/album_style.h"
#include "features/album/service/album_thumbnail_cache.h"
#include "runtime/accessibility.h"
#include "runtime/image_decode.h"
#include "runtime/kinetic_scroll.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QMouseEvent>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QtConcurrent/qtconcurrenttask.h>

#ifdef Q_OS_UNIX
#include <sys/mman.h>
#endif

namespace kelmoro::album {

namespace {

struct Decoded {
    QImage image;
    bool skipped = false; // left undone: the cell scrolled away before a worker got to it
};

#ifdef Q_OS_UNIX
// Mappings of pictures let go, kept for the next pictures of the same size. A fresh mapping
// costs a page fault per 4 KB the first time it is written, more than reading a thumbnail
// from the disk cache; a grid that opens again, or a scroll that lets old pictures go as new
// ones come, takes these instead. A few megabytes at most stay mapped while unused.
class MappingPool {
public:
    static MappingPool& instance()
    {
        static MappingPool* pool = new MappingPool; // outlives pictures let go at exit
        return *pool;
    }
    // A writable mapping of `length` bytes, null when the system has none.
    void* take(std::size_t length)
    {
        {
            QMutexLocker lock(&m_mutex);
            for (auto it = m_free.rbegin(); it != m_free.rend(); ++it) {
                if (it->second == length) {
                    void* base = it->first;
                    m_bytes -= length;
                    m_free.erase(std::next(it).base());
                    return base;
                }
            }
        }
        void* base =
            mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            return nullptr;
        m_made.fetch_add(1, std::memory_order_relaxed);
        return base;
    }
    void give(void* base, std::size_t length)
    {
        std::vector<std::pair<void*, std::size_t>> dropped;
        {
            QMutexLocker lock(&m_mutex);
            m_free.emplace_back(base, length);
            m_bytes += length;
            // The oldest go first, so mappings of a size no longer shown do not linger.
            while (m_bytes > (m_grids > 0 ? kShowingBytes : kMaxBytes)) {
                dropped.push_back(m_free.front());
                m_bytes -= m_free.front().second;
                m_free.erase(m_free.begin());
            }
        }
        for (const auto& [b, l] : dropped)
            munmap(b, l);
    }
    int made() const { return m_made.load(std::memory_order_relaxed); }
    std::size_t spareBytes()
    {
        QMutexLocker lock(&m_mutex);
        return m_bytes;
    }
    // While a grid shows, the pictures it lets go and those it takes come in step, and a few
    // spare mappings carry a scroll; the larger keep is for a grid that opens again and takes
    // a screen of them at once.
    void gridShown(int change)
    {
        QMutexLocker lock(&m_mutex);
        m_grids += change;
    }

private:
    static constexpr std::size_t kMaxBytes = 8u << 20; // about a screen of cells at pixel ratio 3
    static constexpr std::size_t kShowingBytes = 2u << 20;
    int m_grids = 0;
    QMutex m_mutex;
    std::vector<std::pair<void*, std::size_t>> m_free; // oldest first
    std::size_t m_bytes = 0;
    std::atomic_int m_made{0};
};
#endif

// An image whose pixels live in a mapping of their own. The grid keeps up to its cache's bound
// of pictures and lets the oldest go as new ones come; from the heap, these half-megabyte
// buffers leave holes in the workers' arenas that a long scroll keeps adding to, while a
// mapping goes back to the pool (or the system) as soon as its picture is let go.
QImage mappedImage(QSize size)
{
#ifdef Q_OS_UNIX
    constexpr std::size_t header = 64; // holds the mapping's length; keeps the pixels aligned
    const qsizetype bytesPerLine = qsizetype(size.width()) * 4;
    const std::size_t length = header + std::size_t(bytesPerLine) * std::size_t(size.height());
    if (void* base = MappingPool::instance().take(length)) {
        *static_cast<std::size_t*>(base) = length;
        return QImage(
            static_cast<uchar*>(base) + header, size.width(), size.height(), bytesPerLine,
            QImage::Format_RGB32,
            [](void* mapping) {
            MappingPool::instance().give(mapping, *static_cast<std::size_t*>(mapping));
            },
            base);
    }
#endif
    return QImage(size, QImage::Format_RGB32);
}

// The picture cropped to the cell with its corners rounded, ready to blit,
// from the disk cache when it holds the photo at this size. The corners are
// filled with the grid's own background, so the picture is opaque: a fling
// then copies pixels instead of blending a translucent picture per cell and frame.
QImage roundedCover(ThumbnailCache& thumbnails, const QString& path, QSize pixels, qreal ratio,
                    ThumbnailCache::Write write)
{
    QImage cover = thumbnails.cover(path, pixels, ratio, write);
    if (cover.isNull())
        return cover;
    QImage out = mappedImage(cover.size());
    if (out.isNull())
        return out;
    out.setDevicePixelRatio(ratio);
    // Painted through a second picture over the same pixels: a picture keeps the paint engine
    // that painted it for as long as it lives, and the grid keeps its pictures long. Those
    // tens of kilobytes each, made on a worker and let go much later, grew the workers' heaps
    // over a long scroll; this one's engine goes when the painting is done.
    {
        QImage canvas(out.bits(), out.width(), out.height(), out.bytesPerLine(), out.format());
        canvas.setDevicePixelRatio(ratio);
        canvas.fill(AlbumColors::background());
        QPainter p(&canvas);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        const QSizeF logical = QSizeF(cover.size()) / ratio;
        clip.addRoundedRect(QRectF(QPointF(0, 0), logical), AlbumSizes::cellRadius,
                            AlbumSizes::cellRadius);
        p.setClipPath(clip);
        p.drawImage(QRectF(QPointF(0, 0), logical), cover);
    }
    return out;
}

QAccessible::State selectedState()
{
    QAccessible::State s;
    s.selectable = s.selected = true;
    return s;
}

QAccessible::State veiledState()
{
    QAccessible::State s;
    s.disabled = true;
    return s;
}

// An invisible stand-in for one cell on screen.
QWidget* makeStandIn(QWidget* parent)
{
    auto* w = new QWidget(parent);
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    w->setAttribute(Qt::WA_NoSystemBackground);
    w->setFocusPolicy(Qt::NoFocus);
    // A cell to a screen reader: chosen or not by its "selected" property, unavailable by its
    // "veiled" one, pressed by a tap on its middle, which the grid beneath takes.
    accessibility::mark(w, accessibility::Role::cell);
    return w;
}

// Sets a stand-in's state property; a screen reader hears of a change.
void setState(QWidget* w, const char* name, const QVariant& value, QAccessible::State which)
{
    if (w->property(name) == value)
        return;
    w->setProperty(name, value);
    accessibility::statesChanged(w, which);
}

} // namespace

int AlbumGrid::pictureMappingsMade()
{
#ifdef Q_OS_UNIX
    return MappingPool::instance().made();
#else
    return 0;
#endif
}

qint64 AlbumGrid::sparePictureBytes()
{
#ifdef Q_OS_UNIX
    return qint64(MappingPool::instance().spareBytes());
#else
    return 0;
#endif
}

AlbumGrid::AlbumGrid(AlbumModel* model, QWidget* parent)
    : QAbstractScrollArea(parent), m_model(model)
{
    setObjectName(QStringLiteral("album_grid"));
    setAccessibleName(QStringLiteral("照片"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    m_cache.setMaxCost(int(AlbumSizes::thumbnailCacheBytes / 1024));
    setUpKineticScrolling(this);
    ui::onWindowFacts(this, [this] {
        updateRange();
        updateStandIns();
        viewport()->update();
    });
#ifdef Q_OS_UNIX
    MappingPool::instance().gridShown(1);
#endif
}

AlbumGrid::~AlbumGrid()
{
    for (auto& p : m_pending)
        *p.wanted = false; // queued decodes of this grid are skipped
#ifdef Q_OS_UNIX
    MappingPool::instance().gridShown(-1); // its pictures, let go after this, are kept for a reopen
#endif
}

void AlbumGrid::setPhotos(PhotoList list)
{
    const bool other = list.get() != m_list.get();
    m_list = std::move(list);
    if (other) {
        for (auto& p : m_pending)
            *p.wanted = false;
        m_pending.clear();
    }
    updateRange();
    if (other) {
        if (KineticScroller* s = KineticScroller::of(this))
            s->jumpTo(0);
        verticalScrollBar()->setValue(0);
        m_scrolled = std::make_shared<std::atomic_bool>(false); // a new first screen
    }
    updateStandIns();
    viewport()->update();
}

int AlbumGrid::cellCount() const
{
    const int photos = m_list ? int(m_list->size()) : 0;
    return photos + (m_model->showCamera ? 1 : 0);
}

int AlbumGrid::cellSide() const
{
    return std::max(1, (viewport()->width() - (AlbumSizes::columns - 1) * AlbumSizes::gap)
                           / AlbumSizes::columns);
}

QRect AlbumGrid::cellRect(int cell) const
{
    const int side = cellSide();
    const int row = cell / AlbumSizes::columns;
    const int column = cell % AlbumSizes::columns;
    // Cells stay square and gaps exact; the pixel or two that whole pixels
    // leave over is split between the two sides.
    const int spare = std::max(0, viewport()->width() - AlbumSizes::columns * side
                                      - (AlbumSizes::columns - 1) * AlbumSizes::gap);
    const int x = spare / 2 + column * (side + AlbumSizes::gap);
    return QRect(x, row * (side + AlbumSizes::gap), side, side);
}

int AlbumGrid::contentHeight() const
{
    const int rows = (cellCount() + AlbumSizes::columns - 1) / AlbumSizes::columns;
    return rows == 0 ? 0 : rows * cellSide() + (rows - 1) * AlbumSizes::gap;
}

void AlbumGrid::updateRange()
{
    verticalScrollBar()->setPageStep(viewport()->height());
    // The last row can scroll clear of the home indicator.
    const int scrolled = contentHeight() + ui::bottomInsetPadding() - viewport()->height();
    verticalScrollBar()->setRange(0, std::max(0, scrolled));
}

std::pair<int, int> AlbumGrid::visibleCells() const
{
    const int n = cellCount();
    if (n == 0 || viewport()->height() <= 0)
        return {0, -1};
    const int pitch = cellSide() + AlbumSizes::gap;
    const int top = verticalScrollBar()->value();
    const int firstRow = std::max(0, top / pitch);
    const int lastRow = std::max(firstRow, (top + viewport()->height() - 1) / pitch);
    const int first = firstRow * AlbumSizes::columns;
    const int last = std::min(n - 1, (lastRow + 1) * AlbumSizes::columns - 1);
    return first > last ? std::pair{0, -1} : std::pair{first, last};
}

int AlbumGrid::cellAt(QPoint pos) const
{
    if (!viewport()->rect().contains(pos))
        return -1;
    const QPoint content = pos + QPoint(0, verticalScrollBar()->value());
    const int pitch = cellSide() + AlbumSizes::gap;
    const int row = content.y() / pitch;
    for (int column = 0; column < AlbumSizes::columns; ++column) {
        const int cell = row * AlbumSizes::columns + column;
        if (cell < cellCount() && cellRect(cell).contains(content))
            return cell;
    }
    return -1;
}

QSize AlbumGrid::picturePixels() const
{
    const int inner = cellSide() - 2 * AlbumSizes::cellMargin;
    const qreal ratio = devicePixelRatioF();
    return QSize(std::max(1, qRound(inner * ratio)), std::max(1, qRound(inner * ratio)));
}

QString AlbumGrid::pictureKey(const QString& path) const
{
    const QSize px = picturePixels();
    return path + QLatin1Char('|') + QString::number(px.width());
}

bool AlbumGrid::hasPicture(int cell) const
{
    const int p = photoIndex(cell);
    if (!m_list || p < 0 || p >= int(m_list->size()) || !(*m_list)[std::size_t(p)].path)
        return false;
    return m_cache.contains(pictureKey(*(*m_list)[std::size_t(p)].path));
}

void AlbumGrid::requestAround()
{
    const auto [first, last] = visibleCells();
    if (last < first)
        return;
    const int around = AlbumSizes::prefetchRows * AlbumSizes::columns;
    requestPictures(std::max(0, first - around), std::min(cellCount() - 1, last + around),
                    {first, last});
}

void AlbumGrid::requestPictures(int firstCell, int lastCell, std::pair<int, int> shown)
{
    // Give up on pictures whose cells went out of reach (a fling passes thousands).
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->cell < firstCell || it->cell > lastCell) {
            *it->wanted = false;
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
    if (!m_list)
        return;
    // A decode given up on still holds its place in the workers' queue until a worker skips
    // it. Handing out at most two windows' worth keeps that queue to the screen, not to the
    // length of the fling; the cells left over are asked for as answers come back.
    const int maxInFlight = 2 * (lastCell - firstCell + 1);
    const QSize px = picturePixels();
    const qreal ratio = devicePixelRatioF();
    const std::shared_ptr<ThumbnailCache> thumbnails = ThumbnailCache::shared();
    // Cells on screen first, then the rows around them.
    std::vector<int> order;
    order.reserve(std::size_t(lastCell - firstCell + 1));
    for (int cell = std::max(firstCell, shown.first); cell <= std::min(lastCell, shown.second);
         ++cell)
        order.push_back(cell);
    for (int cell = firstCell; cell <= lastCell; ++cell)
        if (cell < shown.first || cell > shown.second)
            order.push_back(cell);
    for (const int cell : order) {
        if (m_inFlight >= maxInFlight)
            return;
        const int p = photoIndex(cell);
        if (p < 0 || p >= int(m_list->size()))
            continue;
        const std::optional<QString> path = (*m_list)[std::size_t(p)].path;
        if (!path || path->isEmpty())
            continue;
        const QString key = pictureKey(*path);
        if (m_cache.contains(key) || m_failed.contains(key) || m_pending.contains(key))
            continue;
        auto wanted = std::make_shared<std::atomic_bool>(true);
        m_pending.insert(key, Pending{wanted, cell});
        ++m_decodesStarted;
        ++m_inFlight;
        auto* watcher = new QFutureWatcher<Decoded>(this);
        connect(watcher, &QFutureWatcher<Decoded>::finished, this, [this, watcher, key] {
            --m_inFlight;
            const Decoded d = watcher->result();
            watcher->deleteLater();
            pictureArrived(key, d.image, d.skipped);
            if (isVisible())
                requestAround(); // a place in the queue came free
        });
        // Cells on screen go before the rows around them and before other lists' covers.
        const bool onScreen = cell >= shown.first && cell <= shown.second;
        // Until the grid first scrolls, a decoded photo's disk cache entry is written once no
        // picture waits, so the first screen fills before the entries are encoded and written.
        // Once it scrolls, at once again: a fling keeps the workers busy, and a queue that never
        // empties would hold its bound of pictures beside the grid's own all the way down.
        watcher->setFuture(
            QtConcurrent::task(
                [path = *path, px, ratio, wanted, thumbnails, scrolled = m_scrolled]() {
            if (!*wanted)
                return Decoded{QImage(), true};
            const auto write =
                *scrolled ? ThumbnailCache::Write::now : ThumbnailCache::Write::queued;
            return Decoded{roundedCover(*thumbnails, path, px, ratio, write), false};
            })
                .onThreadPool(*imagedecode::pool())
                .withPriority(onScreen ? imagedecode::priority::onScreen
                                       : imagedecode::priority::ahead)
                .spawn());
    }
}

void AlbumGrid::pictureArrived(const QString& key, const QImage& image, bool skipped)
{
    auto it = m_pending.find(key);
    const bool current = it != m_pending.end() && *it->wanted;
    if (current)
        m_pending.erase(it);
    if (skipped)
        return;
    if (image.isNull())
        m_failed.insert(key);
    else
        m_cache.insert(key, new QImage(image),
                       int(std::max<qsizetype>(1, image.sizeInBytes() / 1024)));
    updateCellsOf(key);
}

void AlbumGrid::updateCellsOf(const QString& key)
{
    // Only the cells that show the picture are painted again, and only those on screen: the
    // rows around are asked for early and painted when they scroll in.
    if (!m_list)
        return;
    const auto [first, last] = visibleCells();
    const int top = verticalScrollBar()->value();
    for (int cell = first; cell <= last; ++cell) {
        const int p = photoIndex(cell);
        if (p < 0 || p >= int(m_list->size()))
            continue;
        const std::optional<QString>& path = (*m_list)[std::size_t(p)].path;
        if (path && pictureKey(*path) == key)
            viewport()->update(cellRect(cell).translated(0, -top));
    }
}

const QPixmap& AlbumGrid::iconPixmap(AlbumIcon icon, int size, const QColor& colour)
{
    const qreal ratio = devicePixelRatioF();
    const QString key =
        QStringLiteral("%1|%2|%3|%4").arg(int(icon)).arg(size).arg(ratio).arg(colour.rgba());
    auto it = m_icons.find(key);
    if (it != m_icons.end())
        return *it;
    QPixmap pm(QSize(qCeil(size * ratio), qCeil(size * ratio)));
    pm.setDevicePixelRatio(ratio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paintIcon(p, icon, QRectF(0, 0, size, size), colour);
    p.end();
    return *m_icons.insert(key, pm);
}

QFont AlbumGrid::cameraFont(const QString& text, QSize cell) const
{
    // The words follow the system's text size as far as the cell holds them
    // beside its margins and under the icon; they never shrink below the design.
    QFont f = font();
    const qreal wanted = systemTextSize(AlbumSizes::actionText);
    f.setPixelSize(std::max(1, int(std::lround(wanted))));
    const QFontMetricsF fm(f);
    const qreal room = std::min(
        (cell.width() - 2 * AlbumSizes::cameraTextMargin) / fm.horizontalAdvance(text),
        (cell.height() - AlbumSizes::defaultIcon - AlbumSizes::cameraTextGap) / fm.height());
    const qreal size =
        std::max<qreal>(AlbumSizes::actionText, std::min(wanted, std::floor(wanted * room)));
    f.setPixelSize(std::max(1, int(size)));
    return f;
}

void AlbumGrid::paintCamera(QPainter& p, const QRect& r)
{
    p.fillRect(r, AlbumColors::cameraCell());
    const QString text = QStringLiteral("本地相机");
    const QFont f = cameraFont(text, r.size());
    const QFontMetrics fm(f);
    const int block = AlbumSizes::defaultIcon + AlbumSizes::cameraTextGap + fm.height();
    const int top = r.top() + (r.height() - block) / 2;
    p.drawPixmap(QPoint(r.center().x() - AlbumSizes::defaultIcon / 2, top),
                 iconPixmap(AlbumIcon::camera, AlbumSizes::defaultIcon, AlbumColors::icon()));
    p.setFont(f);
    p.setPen(AlbumColors::text());
    p.drawText(QRect(r.left(), top + AlbumSizes::defaultIcon + AlbumSizes::cameraTextGap, r.width(),
                     fm.height()),
               Qt::AlignCenter, text);
}

void AlbumGrid::paintPhoto(QPainter& p, const QRect& r, int index)
{
    const plugin::ScanImageItem* item = index >= 0 && m_list && index < int(m_list->size())
                                            ? &(*m_list)[std::size_t(index)]
                                            : nullptr;
    const std::optional<QString> path = item ? std::optional<QString>(item->path) : std::nullopt;
    if (!path) {
        const QPoint at = r.center() - QPoint(AlbumSizes::photoIcon / 2, AlbumSizes::photoIcon / 2);
        p.drawPixmap(at, iconPixmap(AlbumIcon::photo, AlbumSizes::photoIcon, AlbumColors::icon()));
        return;
    }
    const QRect inner = r.adjusted(AlbumSizes::cellMargin, AlbumSizes::cellMargin,
                                   -AlbumSizes::cellMargin, -AlbumSizes::cellMargin);
    const QString key = pictureKey(*path);
    if (const QImage* picture = m_cache.object(key)) {
        p.drawImage(inner.topLeft(), *picture);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(AlbumColors::placeholder());
        p.setRenderHint(QPainter::Antialiasing);
        p.drawRoundedRect(QRectF(inner), AlbumSizes::cellRadius, AlbumSizes::cellRadius);
        p.setRenderHint(QPainter::Antialiasing, false);
        if (path->isEmpty() || m_failed.contains(key)) {
            const QPoint at =
                inner.center() - QPoint(AlbumSizes::photoIcon / 2, AlbumSizes::photoIcon / 2);
            p.drawPixmap(at,
                         iconPixmap(AlbumIcon::photo, AlbumSizes::photoIcon, AlbumColors::icon()));
        }
    }
    const bool selected = m_model->isSelect(index);
    p.drawPixmap(QPoint(r.right() + 1 - AlbumSizes::check, r.top()),
                 selected
                     ? iconPixmap(AlbumIcon::checkOn, AlbumSizes::check, AlbumColors::checkOn())
                     : iconPixmap(AlbumIcon::checkOff, AlbumSizes::check, AlbumColors::checkOff()));
    if (m_model->isFullSelect(index))
        p.fillRect(r, AlbumColors::fullVeil());
}

void AlbumGrid::paintEvent(QPaintEvent* e)
{
    QPainter p(viewport());
    // A scroll or an arriving picture asks for a strip or a cell: only the cells it touches are
    // painted.
    const QRegion& dirty = e->region();
    p.fillRect(e->rect(), AlbumColors::background());
    const auto [first, last] = visibleCells();
    const int top = verticalScrollBar()->value();
    for (int cell = first; cell <= last; ++cell) {
        const QRect r = cellRect(cell).translated(0, -top);
        if (!dirty.intersects(r))
            continue;
        const int index = photoIndex(cell);
        if (index < 0)
            paintCamera(p, r);
        else
            paintPhoto(p, r, index);
    }
    p.end();
    requestAround();
    emit painted();
}

void AlbumGrid::updateStandIns(bool refresh)
{
    const auto [first, last] = visibleCells();
    const int needed = std::max(0, last - first + 1);
    if (needed > int(m_standIns.size())) {
        // Room for the most rows a view of this height shows, so scrolling keeps the mapping.
        const int pitch = cellSide() + AlbumSizes::gap;
        const int rows = std::max(0, viewport()->height() - 1) / pitch + 2;
        const int size = std::max(needed, std::min(cellCount(), rows * AlbumSizes::columns));
        while (int(m_standIns.size()) < size) {
            m_standIns.push_back(makeStandIn(viewport()));
            m_standInCell.push_back(-1);
        }
        refresh = true;
    }
    const int size = int(m_standIns.size());
    const int top = verticalScrollBar()->value();
    std::vector<bool> used(std::size_t(size), false);
    for (int cell = first; cell <= last; ++cell) {
        const std::size_t i = std::size_t(cell % size);
        used[i] = true;
        QWidget* w = m_standIns[i];
        // A scroll has already moved the stand-ins with the pixels; this only places new ones.
        w->setGeometry(cellRect(cell).translated(0, -top));
        if (!refresh && m_standInCell[i] == cell)
            continue;
        m_standInCell[i] = cell;
        describeStandIn(w, cell);
        w->show();
    }
    for (std::size_t i = 0; i < used.size(); ++i) {
        if (!used[i]) {
            m_standIns[i]->hide();
            m_standInCell[i] = -1;
        }
    }
}

void AlbumGrid::describeStandIn(QWidget* w, int cell)
{
    const int index = photoIndex(cell);
    if (index < 0) {
        w->setObjectName(QStringLiteral("camera_cell"));
        w->setProperty("text", QStringLiteral("本地相机"));
        w->setProperty("source", QVariant());
        setState(w, accessibility::kSelected, QVariant(), selectedState());
        setState(w, accessibility::kVeiled, QVariant(), veiledState());
        w->setAccessibleName(QStringLiteral("本地相机"));
        w->setAccessibleDescription(QString());
        return;
    }
    const plugin::ScanImageItem& item = (*m_list)[std::size_t(index)];
    const bool selected = m_model->isSelect(index);
    const bool veiled = m_model->isFullSelect(index);
    w->setObjectName(QStringLiteral("photo_cell"));
    w->setProperty("text", QVariant());
    const std::optional<QString> path = item.path;
    w->setProperty("source", path ? QVariant(*path) : QVariant());
    setState(w, accessibility::kSelected, selected, selectedState());
    setState(w, accessibility::kVeiled, veiled, veiledState());
    w->setProperty("index", index);
    // Named by the photo's own file (on Android the path shown is a thumbnail's
    // hashed name), else by its place; states in the page's language.
    QString name = QFileInfo(item.realPath.value_or(QString())).fileName();
    if (name.isEmpty())
        name = QFileInfo(path.value_or(QString())).fileName();
    if (name.isEmpty())
        name = QStringLiteral("照片 %1").arg(index + 1);
    w->setAccessibleName(name);
    w->setAccessibleDescription(selected ? QStringLiteral("已选择")
                                : veiled ? QStringLiteral("不可选择")
                                         : QStringLiteral("未选择"));
}

void AlbumGrid::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    updateRange();
    updateStandIns();
}

void AlbumGrid::scrollContentsBy(int dx, int dy)
{
    // The painted cells move with the viewport's pixels (and the stand-ins with them); only the
    // strip that comes into view is painted.
    viewport()->scroll(dx, dy);
    updateStandIns(false);
    if (dy != 0)
        *m_scrolled = true;
}

void AlbumGrid::mousePressEvent(QMouseEvent* e)
{
    m_pressedCell = e->button() == Qt::LeftButton ? cellAt(e->position().toPoint()) : -1;
    if (m_pressedCell >= 0)
        m_press.press(e);
}

void AlbumGrid::mouseMoveEvent(QMouseEvent* e)
{
    m_press.move(e);
}

void AlbumGrid::mouseReleaseEvent(QMouseEvent* e)
{
    const int pressed = std::exchange(m_pressedCell, -1);
    if (!m_press.release(e) || pressed < 0 || cellAt(e->position().toPoint()) != pressed)
        return;
    tapCell(pressed);
}

void AlbumGrid::hideEvent(QHideEvent* e)
{
    m_press.cancel();
    QAbstractScrollArea::hideEvent(e);
}

void AlbumGrid::tapCell(int cell)
{
    const int index = photoIndex(cell);
    if (index < 0) {
        m_model->nativeCamera(this);
        return;
    }
    const plugin::ScanImageItem* item =
        m_list && index < int(m_list->size()) ? &(*m_list)[std::size_t(index)] : nullptr;
    if (!item || !item->path)
        return; // the plain photo icon has no action
    m_model->clickItem(this, index);
}

} // namespace kelmoro::album
