#include "runtime/network_image.h"

#include "runtime/display.h"
#include "runtime/image_decode.h"

#include <QCache>
#include <QCoreApplication>
#include <QDir>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QStandardPaths>
#include <QTimerEvent>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace kelmoro {

namespace {

// What every image view shares: one transfer manager (it lives as long as
// the application object), its disk cache place and the decoded pictures.
struct Shared {
    QPointer<QNetworkAccessManager> manager;
    QString cacheDir; // empty: the default place
    int deadlineMs = NetworkImage::kDefaultDeadlineMs;
    QCache<QString, QImage> memory{NetworkImage::kMemoryCacheKiB};
};

Shared& shared()
{
    static Shared s;
    return s;
}

QString defaultCacheDirectory()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (base.isEmpty())
        base = QDir::tempPath() + QStringLiteral("/kelmoro");
    return base + QStringLiteral("/network_images");
}

QNetworkDiskCache* makeDiskCache(const QString& dir)
{
    auto* cache = new QNetworkDiskCache;
    cache->setCacheDirectory(dir);
    cache->setMaximumCacheSize(NetworkImage::kDiskCacheBytes);
    return cache;
}

QString memoryKey(const QString& url, QSize pixels)
{
    return url + QLatin1Char('\n') + QString::number(pixels.width()) + QLatin1Char('x')
           + QString::number(pixels.height());
}

int memoryCost(const QImage& image)
{
    return std::max<qsizetype>(1, image.sizeInBytes() / 1024);
}

using imagedecode::coverSourceRect;

} // namespace

NetworkImage::NetworkImage(QWidget* parent) : QWidget(parent) {}

NetworkImage::NetworkImage(const QString& source, QWidget* parent) : NetworkImage(parent)
{
    setSource(source);
}

NetworkImage::~NetworkImage()
{
    // Decodes in flight report to watchers that die with this widget; only
    // the transfer needs stopping.
    cancelTransfer();
}

QNetworkAccessManager* NetworkImage::networkAccessManager()
{
    Shared& s = shared();
    if (!s.manager) {
        auto* manager = new QNetworkAccessManager(QCoreApplication::instance());
        manager->setCache(makeDiskCache(cacheDirectory()));
        s.manager = manager;
    }
    return s.manager;
}

void NetworkImage::releaseNetwork()
{
    delete shared().manager.data();
}

void NetworkImage::setCacheDirectory(const QString& path)
{
    shared().cacheDir = path;
    if (shared().manager)
        shared().manager->setCache(makeDiskCache(cacheDirectory()));
}

QString NetworkImage::cacheDirectory()
{
    return shared().cacheDir.isEmpty() ? defaultCacheDirectory() : shared().cacheDir;
}

void NetworkImage::clearMemoryCache()
{
    shared().memory.clear();
}

void NetworkImage::setDownloadDeadline(int ms)
{
    shared().deadlineMs = ms > 0 ? ms : kDefaultDeadlineMs;
}

int NetworkImage::downloadDeadline()
{
    return shared().deadlineMs;
}

void NetworkImage::setSource(const QString& url)
{
    if (url == m_source)
        return;
    cancelTransfer();
    m_source = url;
    m_bytes.clear();
    m_image = QImage();
    m_failed = false;
    ++m_decodeSerial;
    m_decodingFor = QSize();
    m_fetchWanted = false;
    update();
    emit sourceChanged(m_source);
    if (m_source.isEmpty() || showFromMemory())
        return;
    fetchOnceShown();
}

void NetworkImage::fetchOnceShown()
{
    if (m_painted) {
        fetch();
        return;
    }
    // Transfers, the disk cache and the network thread are no part of the
    // first frame; they start once this view has been painted.
    m_fetchWanted = true;
}

qreal NetworkImage::targetPixelRatio() const
{
    // The host's reported density counts even when the widget's own screen is
    // coarser, so pictures stay sharp when the page is rendered for the device.
    return std::max(devicePixelRatioF(), HostDisplay::devicePixelRatio());
}

QSize NetworkImage::targetPixelSize() const
{
    const qreal ratio = targetPixelRatio();
    return QSize(int(std::ceil(width() * ratio - 1e-6)), int(std::ceil(height() * ratio - 1e-6)));
}

bool NetworkImage::showFromMemory()
{
    const QSize target = targetPixelSize();
    if (target.isEmpty())
        return false;
    const QImage* hit = shared().memory.object(memoryKey(m_source, target));
    if (!hit)
        return false;
    m_image = *hit;
    update();
    emit loaded();
    return true;
}

void NetworkImage::fetch()
{
    const QUrl url(m_source);
    const QString scheme = url.scheme().toLower();
    // Pictures come from the network only; other schemes (local files,
    // resources) named by server data are not followed.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        fail();
        return;
    }
    QNetworkRequest request(url);
    // A picture at a URL does not change, so a stored copy is used even when
    // its freshness has run out; this saves transfers when a page is reopened.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    QNetworkReply* reply = networkAccessManager()->get(request);
    m_reply = reply;
    m_deadline.start(downloadDeadline(), Qt::CoarseTimer, this);
    connect(reply, &QNetworkReply::metaDataChanged, this,
            [this, reply] { refuseIfTooLarge(reply); });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { refuseIfTooLarge(reply); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onReplyFinished(reply); });
}

void NetworkImage::refuseIfTooLarge(QNetworkReply* reply)
{
    if (reply != m_reply)
        return;
    bool announced = false;
    const qint64 length =
        reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&announced);
    if ((announced && length > kMaxBytes) || reply->bytesAvailable() > kMaxBytes) {
        cancelTransfer();
        fail();
    }
}

void NetworkImage::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_deadline.timerId())
        return QWidget::timerEvent(event);
    // Past the deadline: the picture is given up like any failed transfer.
    cancelTransfer();
    fail();
}

void NetworkImage::onReplyFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    if (reply != m_reply)
        return;
    m_reply = nullptr;
    m_deadline.stop();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
        fail();
        return;
    }
    m_bytes = reply->readAll();
    if (m_bytes.isEmpty()) {
        fail();
        return;
    }
    decodeIfReady();
}

void NetworkImage::decodeIfReady()
{
    if (m_bytes.isEmpty())
        return;
    const QSize target = targetPixelSize();
    if (target.isEmpty() || target == m_decodingFor
        || (!m_image.isNull() && m_image.size() == target))
        return;
    if (showFromMemory()) {
        ++m_decodeSerial;
        m_decodingFor = QSize();
        return;
    }
    const quint64 serial = ++m_decodeSerial;
    m_decodingFor = target;
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, serial, target] {
        watcher->deleteLater();
        if (serial != m_decodeSerial)
            return;
        m_decodingFor = QSize();
        QImage decoded = watcher->result();
        if (decoded.isNull()) {
            fail();
            return;
        }
        shared().memory.insert(memoryKey(m_source, target), new QImage(decoded),
                               memoryCost(decoded));
        m_image = std::move(decoded);
        update();
        emit loaded();
    });
    watcher->setFuture(QtConcurrent::run(imagedecode::pool(), &imagedecode::decodeCoverBytes,
                                         m_bytes, target, targetPixelRatio()));
}

void NetworkImage::cancelTransfer()
{
    m_deadline.stop();
    if (!m_reply)
        return;
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
}

void NetworkImage::fail()
{
    m_failed = true;
    m_bytes.clear();
    emit failed();
}

void NetworkImage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_source.isEmpty() || m_failed)
        return;
    if (!m_bytes.isEmpty()) {
        decodeIfReady();
    } else if (!m_reply && !(m_image.size() == targetPixelSize()) && !showFromMemory()) {
        // Shown from memory at another size and the file is not at hand:
        // fetch it again, normally from the disk cache.
        fetchOnceShown();
    }
}

void NetworkImage::paintEvent(QPaintEvent*)
{
    if (!m_painted) {
        m_painted = true;
        if (m_fetchWanted) {
            // After this frame is done, not inside it.
            QMetaObject::invokeMethod(
                this,
                [this] {
                if (m_fetchWanted && !m_reply)
                    fetch();
                m_fetchWanted = false;
                },
                Qt::QueuedConnection);
        }
    }
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = rect();
    // The decoded picture normally fits the box exactly; after a resize it
    // covers the box until the new decode lands.
    painter.drawImage(box, m_image, coverSourceRect(QSizeF(m_image.size()), box.size()));
}

} // namespace kelmoro
