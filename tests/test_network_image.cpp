// The network image view against a picture server on 127.0.0.1: painting,
// cover cropping, bad responses, caching, and views that die mid-load.
#include "runtime/display.h"
#include "runtime/image_decode.h"
#include "runtime/network_image.h"
#include "support/scripted_server.h"

#include <QAbstractNetworkCache>
#include <QBuffer>
#include <QElapsedTimer>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QPointer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <memory>

using namespace kelmoro;

namespace {

const QColor kBackdrop(0xFF, 0x00, 0xFF); // shows wherever the view paints nothing

QByteArray encode(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

QImage solid(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// 200 × 100 in vertical bands: red, yellow, green, cyan, blue. Covering a
// 110 × 110 box shows x 50 to 150 of it: a little yellow, green, a little cyan.
QImage stripes()
{
    QImage image(200, 100, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, 40, 100, Qt::red);
    p.fillRect(40, 0, 20, 100, Qt::yellow);
    p.fillRect(60, 0, 80, 100, Qt::green);
    p.fillRect(140, 0, 20, 100, Qt::cyan);
    p.fillRect(160, 0, 40, 100, Qt::blue);
    return image;
}

// Noise does not compress, so this takes a worker a while to decode.
QImage noise(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    auto* rng = QRandomGenerator::global();
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = 0xFF000000u | (rng->generate() & 0xFFFFFFu);
    }
    return image;
}

bool near(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Serves fixed pictures and faults, counting requests per path.
class PictureServer {
public:
    PictureServer()
    {
        serve("/solid.png", "image/png", encode(solid({64, 48}, QColor(0x33, 0x66, 0xCC)), "PNG"));
        serve("/solid.jpg", "image/jpeg",
              encode(solid({64, 48}, QColor(0xC0, 0x40, 0x20)), "JPEG", 95));
        serve("/cached.png", "image/png", encode(solid({40, 40}, QColor(0x20, 0xA0, 0x60)), "PNG"));
        serve("/stripes.png", "image/png", encode(stripes(), "PNG"));
        serve("/noise.png", "image/png", encode(noise({1600, 1600}), "PNG"));
        serve("/garbage.png", "image/png", QByteArray("this is not a picture at all"));
        serve("/empty.png", "image/png", QByteArray());
        serve("/missing.png", "image/png", encode(solid({64, 48}, Qt::black), "PNG"),
              QHttpServerResponder::StatusCode::NotFound);
        serve("/broken.png", "image/png", encode(solid({64, 48}, Qt::black), "PNG"),
              QHttpServerResponder::StatusCode::InternalServerError);
        port = server.listen(QHostAddress::LocalHost, 0);
    }

    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
    }
    int hits(const QString& path) const { return m_hits.value(path); }

    quint16 port = 0;

private:
    void serve(const QString& path, const QByteArray& mime, const QByteArray& body,
               QHttpServerResponder::StatusCode status = QHttpServerResponder::StatusCode::Ok)
    {
        server.route(path, [this, path, mime, body, status](const QHttpServerRequest&) {
            ++m_hits[path];
            QHttpServerResponse response(mime, body, status);
            response.addHeader("Cache-Control", "max-age=3600");
            return response;
        });
    }

    QHttpServer server;
    QHash<QString, int> m_hits;
};

// A parent in a loud colour with the view inset by 10 on each side, so a grab
// shows exactly what the view painted.
struct Stage {
    explicit Stage(QSize box)
    {
        parent.resize(box + QSize(20, 20));
        QPalette pal = parent.palette();
        pal.setColor(QPalette::Window, kBackdrop);
        parent.setPalette(pal);
        parent.setAutoFillBackground(true);
        view = new NetworkImage(&parent);
        view->setObjectName(QStringLiteral("picture"));
        view->setGeometry(QRect(QPoint(10, 10), box));
        parent.show();
    }
    void resizeBox(QSize box)
    {
        parent.resize(box + QSize(20, 20));
        view->resize(box);
    }
    // The view's box as the parent shows it.
    QImage shot() { return parent.grab().toImage().copy(view->geometry()); }

    QWidget parent;
    NetworkImage* view = nullptr;
};

bool allPixels(const QImage& image, QColor colour, int tolerance)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!near(image.pixelColor(x, y), colour, tolerance))
                return false;
    return true;
}

} // namespace

class NetworkImageTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_cacheDir.isValid());
        NetworkImage::setCacheDirectory(m_cacheDir.path());
        QVERIFY(m_server.port != 0);
    }

    void cleanup()
    {
        HostDisplay::reset();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    void loadsAndPaints_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("tolerance");
        QTest::newRow("png") << "/solid.png" << QColor(0x33, 0x66, 0xCC) << 1;
        QTest::newRow("jpeg") << "/solid.jpg" << QColor(0xC0, 0x40, 0x20) << 6;
    }
    void loadsAndPaints()
    {
        QFETCH(QString, path);
        QFETCH(QColor, colour);
        QFETCH(int, tolerance);
        HostDisplay::setWindow(QSizeF(375, 667), 1.0);
        Stage stage({90, 70});
        QVERIFY(allPixels(stage.shot(), kBackdrop, 0)); // nothing before a source
        QSignalSpy loaded(stage.view, &NetworkImage::loaded);
        stage.view->setProperty("source", m_server.url(path));
        QCOMPARE(stage.view->property("source").toString(), m_server.url(path));
        QVERIFY(loaded.wait(10000));
        QVERIFY(stage.view->isLoaded());
        QCOMPARE(stage.view->image().size(), QSize(90, 70));
        const QImage shot = stage.shot();
        QVERIFY2(allPixels(shot, colour, tolerance), qPrintable(shot.pixelColor(45, 35).name()));
        // Nothing is drawn outside the box.
        const QImage whole = stage.parent.grab().toImage();
        QCOMPARE(whole.pixelColor(5, 5), kBackdrop);
        QCOMPARE(whole.pixelColor(105, 85), kBackdrop);
    }

    // A 200 × 100 picture in a 110 × 110 box: scaled by 1.1 to 220 × 110,
    // the middle 110 shows; no band of the backdrop, no red or blue.
    void coversTheBoxAndCropsAtTheCentre()
    {
        HostDisplay::setWindow(QSizeF(375, 667), 1.0);
        Stage stage({110, 110});
        QSignalSpy loaded(stage.view, &NetworkImage::loaded);
        stage.view->setSource(m_server.url("/stripes.png"));
        QVERIFY(loaded.wait(10000));
        const QImage shot = stage.shot();
        QCOMPARE(shot.size(), QSize(110, 110));
        for (int y : {0, 55, 109}) {
            QVERIFY(near(shot.pixelColor(4, y), Qt::yellow, 8));
            QVERIFY(near(shot.pixelColor(13, y), Qt::green, 8));
            QVERIFY(near(shot.pixelColor(55, y), Qt::green, 0));
            QVERIFY(near(shot.pixelColor(97, y), Qt::green, 8));
            QVERIFY(near(shot.pixelColor(105, y), Qt::cyan, 8));
        }
        for (int y = 0; y < 110; ++y)
            for (int x : {0, 109}) {
                QVERIFY(!near(shot.pixelColor(x, y), Qt::red, 60));
                QVERIFY(!near(shot.pixelColor(x, y), Qt::blue, 60));
                QVERIFY(!near(shot.pixelColor(x, y), kBackdrop, 60));
            }
    }

    // The host's display density decides the decoded size, so a page drawn
    // for a 3× device gets 3× pictures.
    void decodesAtTheHostPixelRatio()
    {
        HostDisplay::setWindow(QSizeF(375, 667), 3.0);
        Stage stage({110, 110});
        QSignalSpy loaded(stage.view, &NetworkImage::loaded);
        stage.view->setSource(m_server.url("/stripes.png"));
        QVERIFY(loaded.wait(10000));
        QCOMPARE(stage.view->image().size(), QSize(330, 330));
        QCOMPARE(stage.view->image().devicePixelRatio(), 3.0);
        QVERIFY(near(stage.view->image().pixelColor(165, 165), Qt::green, 0));
        QVERIFY(near(stage.view->image().pixelColor(10, 165), Qt::yellow, 8));
    }

    // A decode holds at most 8000 × 8000 pixels. A JPEG decodes at a
    // fraction of its size while reading, so it is judged on that size and
    // a larger one shows; a PNG is read whole, so its stored size counts.
    // A one-colour picture is only kilobytes on the wire.
    void pixelBudget_data()
    {
        QTest::addColumn<QSize>("stored");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<bool>("shown");
        QTest::newRow("JPEG 8000 x 8000") << QSize(8000, 8000) << QByteArray("JPEG") << true;
        QTest::newRow("JPEG 8001 x 8000, read at 1/8")
            << QSize(8001, 8000) << QByteArray("JPEG") << true;
        QTest::newRow("JPEG 64000 x 1001, a long strip read at 1/8")
            << QSize(64000, 1001) << QByteArray("JPEG") << true;
        QTest::newRow("PNG 8001 x 8000, read whole: over the budget")
            << QSize(8001, 8000) << QByteArray("PNG") << false;
    }
    void pixelBudget()
    {
        QFETCH(QSize, stored);
        QFETCH(QByteArray, format);
        QFETCH(bool, shown);
        QByteArray bytes;
        {
            QImage picture(stored, QImage::Format_Grayscale8);
            picture.fill(200);
            bytes = encode(picture, format.constData(), 50);
        }
        QVERIFY(bytes.size() < 4 * 1024 * 1024);
        QBuffer header;
        header.setData(bytes);
        QCOMPARE(QImageReader(&header).size(), stored);

        test::ScriptedServer server;
        QVERIFY(server.listen());
        server.setDefaultScript(
            test::Script::respond(200, bytes, format == "PNG" ? "image/png" : "image/jpeg"));
        Stage stage({40, 40});
        QSignalSpy loaded(stage.view, &NetworkImage::loaded);
        QSignalSpy failed(stage.view, &NetworkImage::failed);
        stage.view->setSource(server.origin()
                              + QStringLiteral("/big_%1x%2.%3")
                                    .arg(stored.width())
                                    .arg(stored.height())
                                    .arg(QString::fromLatin1(format.toLower())));
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count() + failed.count(), 1, 60000);
        QCOMPARE(loaded.count(), shown ? 1 : 0);
    }

    void pixelBudgetBounds_data()
    {
        QTest::addColumn<QSize>("stored");
        QTest::addColumn<bool>("within");
        QTest::newRow("a camera photo") << QSize(8160, 6120) << true; // 49.9 MP
        QTest::newRow("one pixel") << QSize(1, 1) << true;
        QTest::newRow("64 million in one row") << QSize(64000000, 1) << true;
        QTest::newRow("one more") << QSize(64000001, 1) << false;
        QTest::newRow("product beyond 32 bits") << QSize(65536, 65536) << false;
        QTest::newRow("size not told") << QSize() << false;
        QTest::newRow("empty") << QSize(0, 10) << false;
    }
    void pixelBudgetBounds()
    {
        QFETCH(QSize, stored);
        QFETCH(bool, within);
        QCOMPARE(imagedecode::withinPixelBudget(stored), within);
    }

    // A photo stored a quarter turn from how it shows (as phone cameras
    // store portrait shots, with an orientation tag) is cut and scaled for
    // the turned box: it shows upright, covering the box.
    void quarterTurnPhotoShowsUpright()
    {
        // Stored 200 × 100: red left half, blue right half. Turned a quarter
        // clockwise (orientation 6) it shows 100 × 200, red on top, blue below.
        QImage stored(200, 100, QImage::Format_RGB32);
        stored.fill(Qt::red);
        QPainter(&stored).fillRect(100, 0, 100, 100, Qt::blue);
        QByteArray jpeg = encode(stored, "JPEG", 95);
        // An APP1 segment with an Exif block holding only the orientation.
        const QByteArray tiff = QByteArray::fromHex("49492a0008000000"
                                                    "0100"
                                                    "120103000100000006000000"
                                                    "00000000");
        QByteArray app1 = QByteArray::fromHex("ffe1");
        const int length = 2 + 6 + int(tiff.size());
        app1 += char(length >> 8);
        app1 += char(length & 0xff);
        app1 += QByteArray("Exif\0\0", 6) + tiff;
        jpeg.insert(2, app1);
        QBuffer probe(&jpeg);
        probe.open(QIODevice::ReadOnly);
        QCOMPARE(QImageReader(&probe).transformation(), QImageIOHandler::TransformationRotate90);

        const QImage shown = imagedecode::decodeCoverBytes(jpeg, QSize(50, 100), 1.0);
        QCOMPARE(shown.size(), QSize(50, 100));
        QVERIFY(near(shown.pixelColor(25, 20), Qt::red, 40));
        QVERIFY(near(shown.pixelColor(25, 80), Qt::blue, 40));
        // A wide box takes the middle band across the turn: red above, blue below.
        const QImage wide = imagedecode::decodeCoverBytes(jpeg, QSize(100, 20), 1.0);
        QCOMPARE(wide.size(), QSize(100, 20));
        QVERIFY(near(wide.pixelColor(50, 2), Qt::red, 60));
        QVERIFY(near(wide.pixelColor(50, 17), Qt::blue, 60));
    }

    void badResponsesPaintNothing_data()
    {
        QTest::addColumn<QString>("url");
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        const quint16 deadPort = closed.serverPort();
        closed.close();
        QTest::newRow("not a picture") << m_server.url("/garbage.png");
        QTest::newRow("empty body") << m_server.url("/empty.png");
        QTest::newRow("404 with a picture body") << m_server.url("/missing.png");
        QTest::newRow("500 with a picture body") << m_server.url("/broken.png");
        QTest::newRow("no route") << m_server.url("/nowhere.png");
        QTest::newRow("unreachable host")
            << QStringLiteral("http://127.0.0.1:%1/solid.png").arg(deadPort);
        const QString localPicture = m_cacheDir.filePath(QStringLiteral("local.png"));
        QVERIFY(solid({64, 48}, Qt::black).save(localPicture));
        QTest::newRow("local file") << QUrl::fromLocalFile(localPicture).toString();
        QTest::newRow("not a url") << QStringLiteral("http://[::1");
    }
    void badResponsesPaintNothing()
    {
        QFETCH(QString, url);
        Stage stage({80, 60});
        QSignalSpy failed(stage.view, &NetworkImage::failed);
        QSignalSpy loaded(stage.view, &NetworkImage::loaded);
        stage.view->setSource(url);
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(loaded.count(), 0);
        QVERIFY(!stage.view->isLoaded());
        QVERIFY(allPixels(stage.shot(), kBackdrop, 0));
        // A resize does not retry or crash.
        stage.resizeBox({50, 50});
        QCoreApplication::processEvents();
        QCOMPARE(failed.count(), 1);
    }

    // Picture files past 20 MB are refused as soon as that is known, and a
    // download that dribbles on is given up at the overall deadline.
    void oversizedOrEndlessDownloadsFail_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("announced past the cap") << 0;
        QTest::newRow("arriving past the cap, length unannounced") << 1;
        QTest::newRow("one byte every 50 ms") << 2;
    }
    void oversizedOrEndlessDownloadsFail()
    {
        QFETCH(int, fault);
        const qint64 over = NetworkImage::kMaxBytes + 1;
        test::ScriptedServer server;
        QVERIFY(server.listen());
        test::Script script;
        if (fault == 0) {
            script.readRequest().write(
                test::Script::head(200, over, "image/png")); // and nothing more
        } else if (fault == 1) {
            script.readRequest()
                .write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n\r\n")
                .write(QByteArray(over, 'x'))
                .close();
        } else {
            const QByteArray png = encode(solid({64, 48}, Qt::black), "PNG");
            QList<QByteArray> bytes;
            for (char c : png)
                bytes << QByteArray(1, c);
            script =
                test::Script::dribble(test::Script::head(200, png.size(), "image/png"), bytes, 50);
        }
        server.setDefaultScript(script);
        NetworkImage::setDownloadDeadline(400);
        auto restore = qScopeGuard([] { NetworkImage::setDownloadDeadline(0); });
        Stage stage({80, 60});
        QSignalSpy failed(stage.view, &NetworkImage::failed);
        QElapsedTimer clock;
        clock.start();
        stage.view->setSource(server.origin() + QStringLiteral("/picture_%1.png").arg(fault));
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 20000);
        if (fault == 2)
            QVERIFY2(clock.elapsed() < 2000, "the dribble was not cut off at the deadline");
        QVERIFY(!stage.view->isLoaded());
        QVERIFY(allPixels(stage.shot(), kBackdrop, 0));
    }

    // Destroying a view mid-transfer closes its connection and nothing lands later.
    void destroyedWhileTransferring()
    {
        QTcpServer silent; // accepts and never answers
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        QPointer<QTcpSocket> peer;
        connect(&silent, &QTcpServer::newConnection, &silent,
                [&] { peer = silent.nextPendingConnection(); });
        auto stage = std::make_unique<Stage>(QSize(60, 60));
        QSignalSpy loaded(stage->view, &NetworkImage::loaded);
        QSignalSpy failed(stage->view, &NetworkImage::failed);
        stage->view->setSource(
            QStringLiteral("http://127.0.0.1:%1/slow.png").arg(silent.serverPort()));
        QTRY_VERIFY_WITH_TIMEOUT(peer && peer->bytesAvailable() > 0, 10000); // the request arrived
        stage.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!peer || peer->state() == QAbstractSocket::UnconnectedState,
                                 10000);
        QCOMPARE(loaded.count(), 0);
        QCOMPARE(failed.count(), 0);
    }

    // A view destroyed once its picture has arrived, while its decode waits
    // for a worker: the decode still runs, its result is dropped, and nothing
    // touches the dead view. The workers are held busy so the order is certain.
    void destroyedWhileDecoding()
    {
        HostDisplay::setWindow(QSizeF(375, 667), 3.0);
        NetworkImage::clearMemoryCache();
        QThreadPool* pool = QThreadPool::globalInstance();
        QSemaphore release;
        QSemaphore started;
        const int workers = pool->maxThreadCount();
        for (int i = 0; i < workers; ++i)
            pool->start([&] {
                started.release();
                release.acquire();
            });
        started.acquire(workers);

        auto* stage = new Stage({300, 300});
        QPointer<NetworkImage> view = stage->view;
        QSignalSpy loaded(stage->view, &NetworkImage::loaded);
        QSignalSpy failed(stage->view, &NetworkImage::failed);
        bool destroyed = false;
        // Queued, so the view's own finish handler (which queues the decode) runs first.
        auto conn = connect(
            NetworkImage::networkAccessManager(), &QNetworkAccessManager::finished, this,
            [&] {
            if (!destroyed) {
                destroyed = true;
                delete stage;
            }
            },
            Qt::QueuedConnection);
        stage->view->setSource(m_server.url("/noise.png"));
        QTRY_VERIFY_WITH_TIMEOUT(destroyed, 10000);
        disconnect(conn);
        QVERIFY(view.isNull());

        release.release(workers);
        QVERIFY(pool->waitForDone(30000));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(loaded.count(), 0);
        QCOMPARE(failed.count(), 0);
    }

    // The first view fetches; a second view of the same URL and size is served
    // from decoded memory; after the memory is cleared, from the disk cache.
    void laterLoadsComeFromTheCaches()
    {
        HostDisplay::setWindow(QSizeF(375, 667), 1.0);
        const QString url = m_server.url("/cached.png");
        {
            Stage first({50, 50});
            QSignalSpy loaded(first.view, &NetworkImage::loaded);
            first.view->setSource(url);
            QVERIFY(loaded.wait(10000));
        }
        QCOMPARE(m_server.hits("/cached.png"), 1);
        QVERIFY(NetworkImage::networkAccessManager()->cache()->metaData(QUrl(url)).isValid());
        QVERIFY(QDir(m_cacheDir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() > 0);

        {
            Stage second({50, 50});
            QSignalSpy loaded(second.view, &NetworkImage::loaded);
            second.view->setSource(url);
            QCOMPARE(loaded.count(), 1); // decoded picture from memory, at once
            QVERIFY(near(second.shot().pixelColor(25, 25), QColor(0x20, 0xA0, 0x60), 1));
        }

        NetworkImage::clearMemoryCache();
        {
            Stage third({50, 50});
            QSignalSpy loaded(third.view, &NetworkImage::loaded);
            third.view->setSource(url);
            QCOMPARE(loaded.count(), 0);
            QVERIFY(loaded.wait(10000));
            QVERIFY(near(third.shot().pixelColor(25, 25), QColor(0x20, 0xA0, 0x60), 1));
        }
        QCOMPARE(m_server.hits("/cached.png"), 1);
    }

    // A new source replaces the old picture at once; a resize re-decodes at the new size.
    void followsSourceAndSize()
    {
        HostDisplay::setWindow(QSizeF(375, 667), 1.0);
        Stage stage({60, 60});
        QSignalSpy loaded(stage.view, &NetworkImage::loaded);
        QSignalSpy changed(stage.view, &NetworkImage::sourceChanged);
        stage.view->setSource(m_server.url("/solid.png"));
        QVERIFY(loaded.wait(10000));
        stage.view->setSource(m_server.url("/stripes.png"));
        QCOMPARE(changed.count(), 2);
        QVERIFY(!stage.view->isLoaded());
        QVERIFY(allPixels(stage.shot(), kBackdrop, 0));
        QVERIFY(loaded.wait(10000));
        QVERIFY(near(stage.shot().pixelColor(30, 30), Qt::green, 0));

        stage.resizeBox({110, 110});
        QTRY_COMPARE_WITH_TIMEOUT(stage.view->image().size(), QSize(110, 110), 10000);
        QVERIFY(near(stage.shot().pixelColor(4, 55), Qt::yellow, 8));

        stage.view->setSource(QString());
        QVERIFY(!stage.view->isLoaded());
        QVERIFY(allPixels(stage.shot(), kBackdrop, 0));
    }

private:
    QTemporaryDir m_cacheDir;
    PictureServer m_server;
};

QTEST_MAIN(NetworkImageTest)
#include "test_network_image.moc"
