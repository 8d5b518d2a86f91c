// The host's channel handlers reached through the module's own channel
// clients, in one process: tracking and jumps under each --bury mode, the
// camera, the photo scan and, on Android, the thumbnail events that follow
// it, each checked at the module's end and in the host's channel log. (The
// album page that will listen to those events is not built yet; here the
// module's event channel client listens as that page will.)
#include "channel_log.h"
#include "common/base/temp.h"
#include "host_channels.h"
#include "photo_library.h"
#include "plugin/kelmoro_flutter_plugin.h"
#include "runtime/channel/channel_error.h"
#include "runtime/channel/method_channel.h"
#include "support/json_lines.h"
#include "support/test_host.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace kelmoro;
using namespace kelmoro::host;

namespace {
// Thumbnails are made on worker threads; this bounds a run under the sanitizers.
constexpr int kThumbnailTimeoutMs = 60 * 1000;

// The log is read while m_log still holds the file open, so these checks count on written lines
// having reached the file by then.
std::vector<Value> readLines(const QString& path)
{
    return kelmoro::test::readJsonLines(path);
}

// Keeps the order of the log, so index 0 of the result is the first matching line. A null method
// matches lines of that kind whatever their method, and the short circuit then leaves "method"
// unread.
std::vector<Value> linesOf(const std::vector<Value>& log, const char* kind,
                           const char* method = nullptr)
{
    std::vector<Value> out;
    for (const Value& l : log)
        if (l["kind"] == kind && (!method || l["method"] == method))
            out.push_back(l);
    return out;
}

// An error of another type yields a placeholder instead of a null dereference, so the comparison
// in the test fails with readable text.
QString codeOf(const Error& e)
{
    const ChannelError* c = e.as<ChannelError>();
    return c ? c->code : QStringLiteral("<not a channel error>");
}

// A few pictures in two folders, each with its own time so the order is known.
void makeLibrary(const QString& root)
{
    // The times are one minute apart: n = 0 to 2 gives 海边 09:00 to 09:02, and n = 3 to 5 gives 街拍
    // 09:03 to 09:05. The folder with the newer pictures is therefore 街拍, which
    // androidThumbnailEvents() expects ahead of 海边.
    const QDateTime base(QDate(2024, 1, 1), QTime(9, 0), Qt::UTC);
    // Runs on across both folders, so names and times do not repeat: p0 to p2 in the first, p3 to
    // p5 in the second.
    int n = 0;
    for (const char* folder : {"海边", "街拍"}) {
        QDir(root).mkpath(QString::fromUtf8(folder));
        for (int i = 0; i < 3; ++i) {
            QImage image(640, 480, QImage::Format_RGB32);
            image.fill(QColor::fromHsv((n * 50) % 360, 200, 220));
            const QString path = QDir(root).filePath(
                QStringLiteral("%1/p%2.jpg").arg(QString::fromUtf8(folder)).arg(n));
            QVERIFY(image.save(path, "JPG"));
            QFile f(path);
            // setFileTime() needs an open file. ReadWrite keeps the JPEG just saved, where
            // WriteOnly alone would truncate it.
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.setFileTime(base.addSecs(60 * n), QFileDevice::FileModificationTime);
            ++n;
        }
    }
}
} // namespace

// Each test installs the host's channels, calls them through the module's clients, lets the
// answers arrive, then compares what the module received with what the log recorded. The temporary
// directory is shared by the whole run, so tests that need files use subfolders of their own.
class HostChannelsTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Declared before m_channels, which is built on it, so that destruction too takes the channels
    // down first.
    std::unique_ptr<ChannelLog> m_log;
    std::unique_ptr<HostChannels> m_channels;

    // One path serves every test. The tests count lines from zero, so they depend on open()
    // starting the file afresh.
    QString logFile() const { return m_dir.filePath("channels.jsonl"); }

    // Opens the log before the channels are installed, so that the first call is already recorded.
    // Call it once per test: a second call would replace the log while the earlier channels still
    // stood. The returned reference is good until cleanup().
    HostChannels& install(HostChannelsConfig config)
    {
        m_log = std::make_unique<ChannelLog>();
        m_log->open(logFile());
        m_channels = std::make_unique<HostChannels>(std::move(config), *m_log);
        m_channels->install();
        return *m_channels;
    }

private slots:
    // When this fails, Qt Test runs none of the test functions, so they need not check the
    // directory again.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Qt Test runs this after each test function and each data row, so every row of bury() and
    // camera() starts with new channels. The channels go before the log they were built on.
    void cleanup()
    {
        m_channels.reset();
        m_log.reset();
        test::TestHost::settle();
    }

    // Tracking and jump calls under each mode, as the module's client sees them.
    void bury_data()
    {
        // The mode travels as an int and is cast back in bury(), which spares BuryMode a metatype.
        // An empty errorCode marks the row where the calls succeed.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("errorCode");
        QTest::newRow("answer") << int(BuryMode::Answer) << QString();
        QTest::newRow("fail") << int(BuryMode::Fail) << "host_failure";
        QTest::newRow("none") << int(BuryMode::None) << "no_handler";
    }
    void bury()
    {
        QFETCH(int, mode);
        QFETCH(QString, errorCode);
        HostChannelsConfig config;
        config.bury = BuryMode(mode);
        HostChannels& channels = install(config);
        // A spy records only what is emitted after its construction, so both must exist before the
        // first call.
        QSignalSpy jumps(&channels, &HostChannels::jumpRequested);
        QSignalSpy tracked(&channels, &HostChannels::tracked);

        QObject owner;
        // Empty means that no answer came, which a plain bool could not tell from an answer of
        // false.
        std::optional<bool> answer;
        QString failure;
        // Only this call has a listener. The outcome of the two jumps is checked through the spy
        // and the log.
        Temp::pageStart("brand_report", "home", 42)
            .listen(
                &owner, [&](bool v) { answer = v; }, [&](const Error& e) { failure = codeOf(e); });
        Temp::jumpToPictorial("kelmoro://pictorial?id=3&survey_record_id=9");
        Temp::jumpToSearch();
        test::TestHost::settle();

        if (errorCode.isEmpty()) {
            QCOMPARE(answer, std::optional<bool>(true));
            QCOMPARE(tracked.count(), 1);
            QCOMPARE(tracked[0][0].toString(), QStringLiteral("PAGE_START"));
            QCOMPARE(jumps.count(), 2);
            QCOMPARE(jumps[0][0].value<JumpKind>(), JumpKind::Pictorial);
            QCOMPARE(jumps[0][1].toString(),
                     QStringLiteral("kelmoro://pictorial?id=3&survey_record_id=9"));
            QCOMPARE(jumps[1][0].value<JumpKind>(), JumpKind::Search);
        } else {
            // The failure must replace the answer, not come in addition to it.
            QVERIFY(!answer);
            QCOMPARE(failure, errorCode);
            QCOMPARE(jumps.count(), 0); // a host that cannot answer opens nothing
            QCOMPARE(tracked.count(), 0);
        }

        const std::vector<Value> log = readLines(logFile());
        // The three calls are logged in every mode, even where no handler takes them, and in the
        // order made: page start, pictorial, search.
        const std::vector<Value> calls = linesOf(log, "call");
        QCOMPARE(calls.size(), size_t(3));
        QCOMPARE(calls[0]["arguments"],
                 (Value{{"page_name", "brand_report"}, {"referrer", "home"}, {"in", 42}}));
        QCOMPARE(calls[1]["method"], Value("FLUTTER_TO_PICTORIAL"));
        // jumpToSearch() passes no arguments, which the log shows as null.
        QVERIFY(calls[2]["arguments"].is_null());
        const std::vector<Value> answers = linesOf(log, "answer");
        QCOMPARE(answers.size(), size_t(3));
        // The log tells the three outcomes apart by shape: a "result", an "error" object with a
        // code, or "handled" set to false.
        for (const Value& a : answers) {
            if (errorCode.isEmpty())
                QCOMPARE(a["result"], Value(true));
            else if (errorCode == "host_failure")
                QCOMPARE(a["error"]["code"], Value("host_failure"));
            else
                QCOMPARE(a["handled"], Value(false));
        }
    }

    // A channel the host knows nothing of fails as "no_handler" and is logged.
    void unknownChannel()
    {
        install({});
        QObject owner;
        QString failure;
        MethodChannel(QStringLiteral("some_other_channel"))
            .invokeMethod("ping", Value{{"n", 1}})
            .listen(
                &owner, [](const Value&) {}, [&](const Error& e) { failure = codeOf(e); });
        test::TestHost::settle();
        // The same code and the same "handled" flag as in the "none" row of bury().
        QCOMPARE(failure, QStringLiteral("no_handler"));
        const std::vector<Value> log = readLines(logFile());
        QCOMPARE(linesOf(log, "call").size(), size_t(1));
        QCOMPARE(linesOf(log, "call")[0]["channel"], Value("some_other_channel"));
        QCOMPARE(linesOf(log, "answer")[0]["handled"], Value(false));
    }

    // The camera's answer: the --camera file, no photo, or what the picker chose.
    void camera_data()
    {
        QTest::addColumn<QString>("option"); // "<unset>" for no --camera
        QTest::addColumn<QString>("picked"); // "<none>" for no picker (headless)
        QTest::addColumn<QString>("expected");
        const QString photo = m_dir.filePath("camera/shot.jpg");
        // QImage::save() does not create missing folders, so the folder has to be made first.
        QDir().mkpath(QFileInfo(photo).absolutePath());
        QImage shot(64, 48, QImage::Format_RGB32);
        shot.fill(Qt::darkCyan);
        QVERIFY(shot.save(photo, "JPG"));
        QTest::newRow("--camera file") << photo << "<none>" << QFileInfo(photo).absoluteFilePath();
        QTest::newRow("--camera empty: no photo") << ""
                                                  << "<none>"
                                                  << "";
        // This path is only a string handed over by the picker, and it is expected back unchanged.
        QTest::newRow("picker chose a file") << "<unset>"
                                             << "/photos/chosen.jpg"
                                             << "/photos/chosen.jpg";
        QTest::newRow("picker cancelled") << "<unset>"
                                          << ""
                                          << "";
        QTest::newRow("headless, nobody to ask") << "<unset>"
                                                 << "<none>"
                                                 << "";
    }
    void camera()
    {
        QFETCH(QString, option);
        QFETCH(QString, picked);
        QFETCH(QString, expected);
        HostChannelsConfig config;
        // An unset option and an empty one are different cases: unset leaves the question to the
        // picker, while empty is itself the answer "no photo".
        if (option != "<unset>")
            config.camera = option;
        HostChannels& channels = install(config);
        // Without this call the host has no picker, which is the headless row. The picker given
        // here calls done() before it returns.
        if (picked != "<none>")
            channels.setPhotoPicker(
                [picked](std::function<void(const QString&)> done) { done(picked); });

        QObject owner;
        // The outer optional tells whether a reply came, the inner one whether that reply was
        // null. With no photo the expected reply is an empty string, so a null would turn into
        // "<null>" and fail the comparison with "".
        std::optional<std::optional<QString>> reply;
        plugin::KelmoroFlutterPlugin::nativeCamera("app.kelmoro.fileprovider")
            .listen(
                &owner, [&](std::optional<QString> v) { reply = v; },
                [](const Error& e) { QFAIL(qPrintable(e.text())); });
        test::TestHost::settle();
        QVERIFY(reply);
        QCOMPARE(reply->value_or("<null>"), expected);
        const std::vector<Value> log = readLines(logFile());
        QCOMPARE(linesOf(log, "call", "native_camera")[0]["arguments"],
                 (Value{{"authority", "app.kelmoro.fileprovider"}}));
        QCOMPARE(linesOf(log, "answer", "native_camera")[0]["result"],
                 Value(expected.toStdString()));
    }

    // Without --photos the first scan makes the sample library and reads it.
    void sampleLibraryOnFirstScan()
    {
        HostChannelsConfig config;
        config.sampleDir = m_dir.filePath("samples");
        install(config);
        // Installing alone must not create the samples; the folder may appear only once a scan
        // asks for it.
        QVERIFY(!QFileInfo::exists(config.sampleDir));
        QObject owner;
        std::optional<plugin::ScanImageMap> scan;
        plugin::KelmoroFlutterPlugin::phoneImages().listen(
            &owner, [&](plugin::ScanImageMap m) { scan = std::move(m); },
            [](const Error& e) { QFAIL(qPrintable(e.text())); });
        // Polls until the scan arrives, since making and reading the pictures can take longer than
        // one settle().
        QTRY_VERIFY(scan);
        QCOMPARE(scan->at(0).first, QStringLiteral("IsKelmoroAlbumAllImages"));
        QVERIFY(scan->at(0).second.size() >= 10);
        // The list of all images plus at least two folders.
        QVERIFY(scan->size() >= 3);
        for (const auto& item : scan->at(0).second) {
            QVERIFY(item.path && QFileInfo(*item.path).isFile());
            // Off Android both paths name the same file; androidThumbnailEvents() shows the other
            // case.
            QCOMPARE(item.path, item.realPath);
        }
    }

    // On Android the scan leaves "path" empty and the host sends thumbnails
    // as image events, which reach the module's listener and the channel log.
    void androidThumbnailEvents()
    {
        const QString photos = m_dir.filePath("photos");
        makeLibrary(photos);
        HostChannelsConfig config;
        config.android = true;
        config.photosDir = photos;
        config.thumbnailDir = m_dir.filePath("thumbnails");
        HostChannels& channels = install(config);
        QSignalSpy finished(&channels, &HostChannels::thumbnailsFinished);

        QObject owner;
        std::vector<Value> events;
        // Subscribed before the scan is requested, so that no thumbnail event goes out while
        // nobody listens.
        EventSubscription subscription = plugin::KelmoroFlutterPlugin::eventChannel().listen(
            &owner, [&](const Value& e) { events.push_back(e); },
            [](const Error& e) { QFAIL(qPrintable(e.text())); });
        std::optional<plugin::ScanImageMap> scan;
        plugin::KelmoroFlutterPlugin::phoneImages().listen(
            &owner, [&](plugin::ScanImageMap m) { scan = std::move(m); },
            [](const Error& e) { QFAIL(qPrintable(e.text())); });
        QTRY_VERIFY(scan);
        QVERIFY(channels.isEventListening());
        // The signal marks the end of the whole thumbnail run. The settle() after it lets the last
        // events reach the module's listener before they are counted.
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, kThumbnailTimeoutMs);
        test::TestHost::settle();

        // Every photo of every list gets a thumbnail at its own position.
        QCOMPARE(scan->keys(), (QStringList{"IsKelmoroAlbumAllImages", "街拍", "海边"}));
        QVERIFY(!events.empty());
        for (const auto& [key, items] : *scan) {
            // Each photo is listed twice, once under all images and once under its folder: 3 + 3 =
            // 6 in the first list, 3 in each of the others.
            QCOMPARE(items.size(), key == "IsKelmoroAlbumAllImages" ? size_t(6) : size_t(3));
            for (size_t i = 0; i < items.size(); ++i) {
                // The path is present but empty, which differs from an optional with no value.
                QCOMPARE(items[i].path, std::optional<QString>(QString()));
                QVERIFY(items[i].realPath && QFileInfo(*items[i].realPath).isFile());
                std::optional<QString> thumb;
                // An event maps list names to arrays whose index is the photo's position, with
                // null where it brings nothing. An array of null and one entry thus serves photo 1
                // and leaves photo 0 to another event, so all events are searched.
                for (const Value& e : events) {
                    const auto list = e.find(key.toStdString());
                    // The array may be shorter than the scanned list, so the index is checked
                    // before the element is read.
                    if (list != e.end() && i < list->size() && !(*list)[i].is_null())
                        thumb = toQString((*list)[i]["path"].get<std::string>());
                }
                QVERIFY2(thumb, qPrintable(QStringLiteral("%1[%2]").arg(key).arg(i)));
                // Reads the dimensions without decoding the whole picture; an unreadable file
                // gives an invalid size.
                const QSize size = QImageReader(*thumb).size();
                QVERIFY2(size.isValid()
                             && std::max(size.width(), size.height()) <= ThumbnailMaker::kSide,
                         qPrintable(*thumb));
            }
        }

        // The log holds the listen, the scan with its answer, and each event as delivered.
        const std::vector<Value> log = readLines(logFile());
        QCOMPARE(linesOf(log, "call", "listen").size(), size_t(1));
        QCOMPARE(linesOf(log, "call", "listen")[0]["channel"],
                 Value("kelmoro_flutter_plugin_event"));
        const std::vector<Value> scanned = linesOf(log, "answer", "scan_image_picker");
        QCOMPARE(scanned.size(), size_t(1));
        QCOMPARE(scanned[0]["result"]["IsKelmoroAlbumAllImages"][0]["path"], Value(""));
        const std::vector<Value> logged = linesOf(log, "event");
        // Equal counts, then a comparison by index: the log must hold the same events in the same
        // order as the listener got them.
        QCOMPARE(logged.size(), events.size());
        for (size_t i = 0; i < events.size(); ++i) {
            QCOMPARE(logged[i]["delivery"], Value("delivered"));
            QCOMPARE(logged[i]["event"], events[i]);
        }

        // Ending the subscription tells the host, which stops counting a listener.
        subscription.cancel();
        test::TestHost::settle();
        QVERIFY(!channels.isEventListening());
        // The file is read again because the lines in log were taken before the cancel.
        QCOMPARE(linesOf(readLines(logFile()), "call", "cancel").size(), size_t(1));
    }

    // The user's credential never reaches the log, under whatever key case.
    void cookiesMasked()
    {
        const Value in = {{"cookie", "a"},
                          {"nested", {{"Cookie", "b"}, {"COOKIE", nullptr}}},
                          {"list", {{{"cookie", 7}}}},
                          {"fromPage", "x"}};
        const Value out = ChannelLog::masked(in);
        QCOMPARE(out["cookie"], Value(ChannelLog::kMask));
        QCOMPARE(out["nested"]["Cookie"], Value(ChannelLog::kMask));
        // A null stays null, so the log still shows that no cookie was set.
        QVERIFY(out["nested"]["COOKIE"].is_null());
        // Masking reaches objects inside arrays and replaces values that are not strings: the
        // number 7 becomes the mask text.
        QCOMPARE(out["list"][0]["cookie"], Value(ChannelLog::kMask));
        QCOMPARE(out["fromPage"], Value("x"));

        install({});
        m_log->closeRequest(CloseRequest{
            "activity_report", "activity_report_1", {{"fromPage", "x"}, {"cookie", "secret-1"}}});
        // Searches the raw bytes instead of parsed fields, so the secret would be found wherever
        // it stood in the line.
        QFile f(logFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        // Proves that the request was logged at all; an empty file would pass the next check too.
        QVERIFY(text.contains("close_request"));
        QVERIFY(!text.contains("secret-1"));
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(HostChannelsTest)
#include "test_host_e2e_channels.moc"
