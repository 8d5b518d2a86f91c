#pragma once

#include <QBasicTimer>
#include <QByteArray>
#include <QImage>
#include <QString>
#include <QWidget>

class QNetworkAccessManager;
class QNetworkReply;

namespace kelmoro {

// Shows a picture from an http(s) URL, scaled to cover its box and cropped at
// the centre. Paints nothing until the picture is in, and nothing at all when
// it cannot be had (no placeholder, no error picture). Transfers go through
// one shared manager with a bounded disk cache; decoding runs on a worker
// thread at the box size times the pixel ratio.
class NetworkImage : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
public:
    explicit NetworkImage(QWidget* parent = nullptr);
    explicit NetworkImage(const QString& source, QWidget* parent = nullptr);
    ~NetworkImage() override;

    QString source() const { return m_source; }
    // Loads the picture; the transfer starts right after the view is first
    // painted (at once when it has been), so a page's first frame never
    // waits for its pictures and a view that never shows loads nothing. The
    // picture is decoded once the box has a size. An empty text clears the view.
    void setSource(const QString& url);

    // True while a picture of the current source is shown.
    bool isLoaded() const { return !m_image.isNull(); }
    // The decoded picture: the box size times the pixel ratio, already cropped.
    const QImage& image() const { return m_image; }

    // The transfer manager every image view shares, with its disk cache.
    static QNetworkAccessManager* networkAccessManager();
    // Ends the shared transfer manager and the transfers still under way,
    // while the application object is still there to wind them down (the
    // module's shutdown, once every view is gone). The next load makes a
    // new one.
    static void releaseNetwork();
    // Where the disk cache lives; by default "network_images" under the
    // platform cache location. Change it before the first load (tests use a
    // temporary directory); an empty path restores the default.
    static void setCacheDirectory(const QString& path);
    static QString cacheDirectory();
    static constexpr qint64 kDiskCacheBytes = 50LL * 1024 * 1024;
    // Decoded pictures kept in memory, keyed by URL and pixel size.
    static constexpr int kMemoryCacheKiB = 48 * 1024;
    static void clearMemoryCache();

    // Picture files larger than this are refused as soon as they are
    // announced or seen arriving; the view then shows nothing.
    static constexpr qint64 kMaxBytes = 20LL * 1024 * 1024;
    // A download must be over within this time, whatever its pace: a server
    // that sends a byte now and then never trips a time-out between reads.
    static constexpr int kDefaultDeadlineMs = 30000;
    // Changes the deadline of later downloads (tests shorten it); 0 or less
    // restores the default.
    static void setDownloadDeadline(int ms);
    static int downloadDeadline();

signals:
    void sourceChanged(const QString& source);
    // A picture of the current source is shown.
    void loaded();
    // The current source gave no picture: transfer error, bad status or not an image.
    void failed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    QSize targetPixelSize() const;
    qreal targetPixelRatio() const;
    void fetch();
    void fetchOnceShown();
    void onReplyFinished(QNetworkReply* reply);
    void refuseIfTooLarge(QNetworkReply* reply);
    void decodeIfReady();
    bool showFromMemory();
    void cancelTransfer();
    void fail();

    QString m_source;
    QByteArray m_bytes; // the downloaded file, kept to re-decode on resize
    QImage m_image;
    QNetworkReply* m_reply = nullptr;
    QBasicTimer m_deadline;     // runs while m_reply is under way
    quint64 m_decodeSerial = 0; // only the newest decode may land
    QSize m_decodingFor;
    bool m_failed = false;
    bool m_painted = false;     // painted at least once: transfers start at once
    bool m_fetchWanted = false; // a transfer waits for the first paint
};

} // namespace kelmoro
