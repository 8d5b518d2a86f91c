// The host's command line: every option read into its setting, and clear
// errors for values that cannot work.
#include "host_options.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace kelmoro::host;

// Parses command lines with placeholders for a real folder and file.
class OptionsTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Absolute path of the one real file these tests use. It is empty until initTestCase sets it,
    // which QtTest runs before the first test.
    QString m_file;

    // Takes the list by value so the placeholders can be rewritten in place. Tests and table rows
    // can then name real paths without knowing where the temporary folder lies.
    HostOptionsParse parse(QStringList args)
    {
        // Both replacements work inside longer texts: "$DIR/c.jsonl" becomes a path in the
        // temporary folder, and an argument with neither placeholder passes through unchanged.
        for (QString& a : args) {
            a.replace("$DIR", m_dir.path());
            a.replace("$FILE", m_file);
        }
        // The parser gets a list shaped like argv, program name first, so callers write only the
        // arguments.
        args.prepend("kelmoro-host");
        return parseHostOptions(args);
    }

private slots:
    void initTestCase()
    {
        // A failure here or below stops the whole run, since QtTest skips all tests once
        // initTestCase has failed.
        QVERIFY(m_dir.isValid());
        m_file = m_dir.filePath("script.json");
        QFile f(m_file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // An empty step list is enough, as the tests only parse options. The same file also stands
        // in for the camera photo in everyOptionIsRead, although it holds no picture.
        f.write("{\"steps\": []}");
    }

    void defaults()
    {
        const HostOptionsParse p = parse({});
        QVERIFY2(p.ok(), qPrintable(p.error));
        const HostOptions& o = p.options;
        QCOMPARE(o.size, QSize(375, 667));
        // Left out is a state of its own for the optional settings: dpr, camera and apiPort hold
        // no value here, which differs from holding 0 or an empty text.
        QVERIFY(!o.dpr);
        QCOMPARE(o.bury, BuryMode::Answer);
        QCOMPARE(o.platform, HostPlatform::Ios);
        QVERIFY(o.photosDir.isEmpty());
        QVERIFY(!o.camera);
        QVERIFY(!o.apiPort);
        QVERIFY(!o.headless && !o.tour && o.scriptFile.isEmpty());
        QCOMPARE(o.outDir, QStringLiteral("out"));
        QCOMPARE(debugBasePort(), quint16(8787));
    }

    // Leaves out --tour because it cannot be combined with --script. It is the script that makes
    // --headless acceptable here.
    void everyOptionIsRead()
    {
        const HostOptionsParse p =
            parse({"--size",     "390x844",       "--dpr",          "3",         "--bury",
                   "fail",       "--photos",      "$DIR",           "--camera",  "$FILE",
                   "--platform", "android",       "--api-fixtures", "$DIR",      "--api-port",
                   "0",          "--channel-log", "$DIR/c.jsonl",   "--api-log", "$DIR/a.jsonl",
                   "--headless", "--script",      "$FILE",          "--out",     "$DIR/shots"});
        QVERIFY2(p.ok(), qPrintable(p.error));
        const HostOptions& o = p.options;
        QCOMPARE(o.size, QSize(390, 844));
        QCOMPARE(o.dpr, std::optional<double>(3.0));
        QCOMPARE(o.bury, BuryMode::Fail);
        QCOMPARE(o.photosDir, m_dir.path());
        QCOMPARE(o.camera, std::optional<QString>(m_file));
        QCOMPARE(o.platform, HostPlatform::Android);
        QCOMPARE(o.apiFixturesDir, m_dir.path());
        // Port 0 is a valid value and must arrive as a set optional holding 0, not be mistaken for
        // "no port given".
        QCOMPARE(o.apiPort, std::optional<quint16>(0));
        // Nothing creates c.jsonl, a.jsonl or the shots folder before the parse, so these three
        // options must accept paths that do not exist yet.
        QCOMPARE(o.channelLog, m_dir.path() + "/c.jsonl");
        QCOMPARE(o.apiLog, m_dir.path() + "/a.jsonl");
        QVERIFY(o.headless);
        QCOMPARE(o.scriptFile, m_file);
        QCOMPARE(o.outDir, m_dir.path() + "/shots");
    }

    void emptyCameraMeansNoPhoto()
    {
        const HostOptionsParse p = parse({"--camera", ""});
        QVERIFY2(p.ok(), qPrintable(p.error));
        // The optional must be set and its text empty. A null QString equals an empty one in Qt,
        // so either form of the text passes.
        QCOMPARE(p.options.camera, std::optional<QString>(QString()));
    }

    void buryModes_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("mode");
        // Modes travel through the table as int, so the column does not depend on BuryMode being
        // known to Qt's metatype system.
        QTest::newRow("answer") << "answer" << int(BuryMode::Answer);
        QTest::newRow("fail") << "fail" << int(BuryMode::Fail);
        QTest::newRow("none") << "none" << int(BuryMode::None);
    }
    void buryModes()
    {
        QFETCH(QString, value);
        QFETCH(int, mode);
        QCOMPARE(int(parse({"--bury", value}).options.bury), mode);
    }

    // A tour counts as something to run, so --headless is accepted without a script. The "headless
    // with nothing to run" row below is the counterpart.
    void tourHeadless()
    {
        const HostOptionsParse p = parse({"--headless", "--tour", "--out", "$DIR"});
        QVERIFY2(p.ok(), qPrintable(p.error));
        QVERIFY(p.options.tour && p.options.headless);
    }

    void help()
    {
        const HostOptionsParse p = parse({"--help"});
        QVERIFY(p.helpRequested);
        // The option's name doubles as the failure message, so a failed run tells which one the
        // help text lacks.
        for (const char* option : {"--size", "--dpr", "--bury", "--photos", "--camera",
                                   "--platform", "--api-fixtures", "--api-port", "--channel-log",
                                   "--api-log", "--headless", "--script", "--tour", "--out"})
            QVERIFY2(p.helpText.contains(option), option);
        QVERIFY(p.helpText.contains("kelmoro-host"));
    }

    // A phone's insets by its frame, unless given.
    void insets_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QMarginsF>("insets"); // left, top, right, bottom
        QTest::addColumn<double>("textScale");
        QTest::newRow("default frame") << QStringList{} << QMarginsF(0, 20, 0, 0) << 1.0;
        QTest::newRow("320x568") << QStringList{"--size", "320x568"} << QMarginsF(0, 20, 0, 0)
                                 << 1.0;
        // Tall frames swap the plain 20 at the top for 47 and also get 34 at the bottom.
        QTest::newRow("390x844") << QStringList{"--size", "390x844"} << QMarginsF(0, 47, 0, 34)
                                 << 1.0;
        QTest::newRow("414x896") << QStringList{"--size", "414x896"} << QMarginsF(0, 47, 0, 34)
                                 << 1.0;
        // Turned on its side, the same frame moves the 47 to both left and right, clears the top
        // and keeps 21 at the bottom.
        QTest::newRow("896x414, landscape")
            << QStringList{"--size", "896x414"} << QMarginsF(47, 0, 47, 21) << 1.0;
        // QMarginsF() is zero on all four sides: the smaller frame loses its top inset when
        // turned.
        QTest::newRow("667x375, landscape")
            << QStringList{"--size", "667x375"} << QMarginsF() << 1.0;
        QTest::newRow("a tablet") << QStringList{"--size", "768x1024"} << QMarginsF(0, 20, 0, 0)
                                  << 1.0;
        // The option's order is top, left, bottom, right, while QMarginsF takes left, top, right,
        // bottom. So "44,1.5,0,2" becomes left 1.5, top 44, right 2, bottom 0.
        QTest::newRow("given, with a text scale")
            << QStringList{"--size", "414x896", "--insets", "44,1.5,0,2", "--text-scale", "1.3"}
            << QMarginsF(1.5, 44, 2, 0) << 1.3;
    }
    void insets()
    {
        QFETCH(QStringList, args);
        QFETCH(QMarginsF, insets);
        QFETCH(double, textScale);
        const HostOptionsParse p = parse(args);
        QVERIFY2(p.ok(), qPrintable(p.error));
        // Options keep insets unset when none are given, and the frame's own are worked out from
        // the size. One comparison thus covers both kinds of row.
        QCOMPARE(p.options.insets.value_or(phoneInsets(p.options.size)), insets);
        QCOMPARE(p.options.textScale, textScale);
    }

    // Each error is a fragment that the full message must contain. Rows that give just an option's
    // name leave the wording open.
    void badCommandLines_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");
        QTest::newRow("size without x") << QStringList{"--size", "375"} << "--size: expected WxH";
        QTest::newRow("size too small")
            << QStringList{"--size", "10x667"} << "--size: each side must be from 100";
        QTest::newRow("size too large")
            << QStringList{"--size", "375x66700"} << "--size: each side";
        QTest::newRow("dpr zero") << QStringList{"--dpr", "0"}
                                  << "--dpr: expected a number above 0";
        QTest::newRow("dpr text") << QStringList{"--dpr", "two"} << "--dpr";
        QTest::newRow("insets three")
            << QStringList{"--insets", "20,0,0"} << "--insets: expected four numbers";
        // Four numbers are present, but one is below 0, and the message is the same as for a wrong
        // count.
        QTest::newRow("insets negative")
            << QStringList{"--insets", "20,-1,0,0"} << "--insets: expected four numbers";
        // Top 400 plus bottom 267 is 667, the whole default height, so nothing is left between
        // them.
        QTest::newRow("insets fill the frame")
            << QStringList{"--insets", "400,0,267,0"} << "--insets: the insets leave no room";
        QTest::newRow("text scale too large")
            << QStringList{"--text-scale", "5"} << "--text-scale: expected a number from 0.5 to 4";
        QTest::newRow("text scale text") << QStringList{"--text-scale", "big"} << "--text-scale";
        // Infinity is above 0, so the lower bound alone would let it through.
        QTest::newRow("dpr not finite") << QStringList{"--dpr", "inf"} << "--dpr";
        QTest::newRow("bury unknown")
            << QStringList{"--bury", "maybe"} << "--bury: expected answer, fail or none";
        QTest::newRow("photos missing")
            << QStringList{"--photos", "$DIR/nothing"} << "--photos: no such folder";
        // The path exists but is a file, and the option answers as if there were nothing there.
        QTest::newRow("photos is a file")
            << QStringList{"--photos", "$FILE"} << "--photos: no such folder";
        QTest::newRow("camera missing")
            << QStringList{"--camera", "$DIR/none.jpg"} << "--camera: no such file";
        QTest::newRow("platform unknown")
            << QStringList{"--platform", "web"} << "--platform: expected ios or android";
        QTest::newRow("fixtures missing")
            << QStringList{"--api-fixtures", "$DIR/none"} << "--api-fixtures: no such folder";
        // Ports are held in a quint16, which ends at 65535. Cut down to 16 bits, 70000 would turn
        // into 4464 instead of an error.
        QTest::newRow("port too high")
            << QStringList{"--api-port", "70000"} << "--api-port: expected a port";
        QTest::newRow("port negative") << QStringList{"--api-port", "-1"} << "--api-port";
        QTest::newRow("log is a folder")
            << QStringList{"--api-log", "$DIR"} << "--api-log: is a folder";
        QTest::newRow("channel log empty")
            << QStringList{"--channel-log", ""} << "--channel-log: needs a file name";
        QTest::newRow("script missing")
            << QStringList{"--script", "$DIR/none.json"} << "--script: no such file";
        QTest::newRow("script and tour")
            << QStringList{"--script", "$FILE", "--tour"} << "--tour: cannot be combined";
        QTest::newRow("headless with nothing to run")
            << QStringList{"--headless"} << "--headless: needs steps";
        QTest::newRow("out is a file")
            << QStringList{"--out", "$FILE"} << "--out: exists and is not a folder";
        QTest::newRow("unknown option") << QStringList{"--colour", "red"} << "colour";
        QTest::newRow("missing value") << QStringList{"--size"} << "size";
        QTest::newRow("stray argument")
            << QStringList{"activity_report"} << "unexpected argument: activity_report";
        // A repeated option is an error even though both values are valid by themselves; neither
        // the first nor the last wins.
        QTest::newRow("given twice") << QStringList{"--size", "375x667", "--size", "400x700"}
                                     << "--size: given more than once";
    }
    void badCommandLines()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        const HostOptionsParse p = parse(args);
        QVERIFY(!p.ok());
        QVERIFY2(p.error.contains(error), qPrintable(p.error));
    }
};

// The Q_OBJECT class is defined in this source file, so its moc output has to be included here,
// after the class.
QTEST_MAIN(OptionsTest)
#include "test_host_options.moc"
