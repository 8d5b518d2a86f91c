// Every page through the built host, headless, at five window sizes (phones
// narrow, common and tall, a phone on its side, a tablet) with four kinds of
// data: the sample data, long texts, texts broken into lines, and optional
// fields left out. One run per page and data set resizes through the sizes;
// the dump at each size must show no clipped text, no tap targets over each
// other and nothing outside the window.
#include "host_options.h"
#include "runtime/value.h"
#include "support/host_process.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using kelmoro::Value;

namespace {
// Under the sanitizers a headless run takes a few seconds; this bounds a hang.
constexpr int kRunTimeoutMs = 240 * 1000;
// Another run of the host may hold the debug port for a while; wait that long for it.
constexpr int kPortWaitMs = 60 * 1000;
constexpr int kPortAttempts = 20;

const QList<QSize> kSizes = {{320, 568}, {375, 667}, {414, 896}, {667, 375}, {768, 1024}};

QString sizeName(QSize s)
{
    return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}

// `n` characters of Chinese and Latin words, as a long title or answer reads.
QString longText(int n)
{
    static const QString words =
        QStringLiteral("很长的标题 Long title 测试文字 wraps 还有更多内容 ");
    QString s;
    while (s.size() < n)
        s += words;
    s.truncate(n);
    return s;
}

// A data set of tests/fixtures/sweep, its "@LONG:N@" texts made and "@ORIGIN@"
// pointed at the demo API.
Value readSet(const QString& name, quint16 port, QString* error)
{
    QFile f(QStringLiteral(KELMORO_SWEEP_FIXTURES "/%1.json").arg(name));
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.fileName() + QStringLiteral(": ") + f.errorString();
        return Value();
    }
    QString text = QString::fromUtf8(f.readAll());
    text.replace(QStringLiteral("@ORIGIN@"), QStringLiteral("http://127.0.0.1:%1").arg(port));
    static const QRegularExpression longMark(QStringLiteral("@LONG:(\\d+)@"));
    for (auto m = longMark.match(text); m.hasMatch(); m = longMark.match(text))
        text.replace(m.capturedStart(), m.capturedLength(), longText(m.captured(1).toInt()));
    const QByteArray bytes = text.toUtf8();
    Value set = Value::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!set.is_object())
        *error = f.fileName() + QStringLiteral(" is not a JSON object");
    return set;
}

QString describe(const Value& n)
{
    QString s = QString::fromStdString(n.value("class", "")) + QLatin1Char(' ')
                + QString::fromStdString(n.value("objectName", ""));
    if (n.contains("text") && n["text"].is_string()) {
        const QString t = QString::fromStdString(n["text"].get<std::string>());
        s += QStringLiteral(" \"%1\"").arg(t.size() > 40 ? t.left(40) + QStringLiteral("…") : t);
    }
    return s + QLatin1Char(' ') + QString::fromStdString(n["geometry"].dump());
}

// What the dump shows wrong: clipped texts, tap targets over each other, elements outside the
// window.
QStringList faults(const Value& dump)
{
    QStringList found;
    for (const Value* n : kelmoro::test::dumpNodes(dump)) {
        if (n->value("clipped", false))
            found << QStringLiteral("clipped text: ") + describe(*n);
        if (n->value("outside", false))
            found << QStringLiteral("outside the window: ") + describe(*n);
        if (n->contains("overlaps") && !(*n)["overlaps"].empty())
            found << QStringLiteral("tap target over %1: %2")
                         .arg(QString::fromStdString((*n)["overlaps"].dump()), describe(*n));
    }
    return found;
}

bool hasName(const Value& dump, const std::string& name)
{
    return kelmoro::test::dumpNode(dump, name) != nullptr;
}
} // namespace

class LayoutSweepTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_home; // the host's data, cache and runtime folders, shared by all runs
    quint16 m_port = 0;

    // The debug address is where "debug" pages send their requests, so the
    // host's demo API must be the one listening there for the run.
    static bool writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }

    // A photo library of the set's folders (name: number of photos); none for the sample library.
    static bool writePhotos(const QString& dir, const Value& folders)
    {
        int n = 0;
        for (const auto& [name, count] : folders.items()) {
            const QDir folder(QDir(dir).filePath(QString::fromStdString(name)));
            if (!QDir().mkpath(folder.path()))
                return false;
            for (int i = 0; i < count.get<int>(); ++i) {
                QImage photo(64, 48, QImage::Format_RGB32);
                photo.fill(QColor::fromHsv((++n * 47) % 360, 160, 220));
                if (!photo.save(folder.filePath(QStringLiteral("photo_%1.jpg").arg(i)), "JPEG"))
                    return false;
            }
        }
        return QDir().mkpath(dir);
    }

    // The steps of one page: open it, let it load, then a dump at every size.
    static Value script(const QString& page, const Value& set)
    {
        Value steps = Value::array();
        auto open = [&](const char* name, Value params, int loadMs) {
            steps.push_back({{"open", {{"page", name}, {"params", std::move(params)}}}});
            steps.push_back({{"wait", loadMs}});
        };
        const Value debug = {{"fromPage", "sweep"}, {"buildConfig", "debug"}, {"cookie", "sweep"}};
        if (page == QLatin1String("activity_report")) {
            Value params = debug;
            params.update(Value{{"survey_record_id", "279"}, {"template_id", "1"}});
            open("activity_report", params, 2500);
        } else if (page == QLatin1String("prestige")) {
            Value params = debug;
            params.update(set["prestigeParams"]);
            open("prestige", params, 1500);
        } else if (page.startsWith(QLatin1String("album"))) {
            open("album",
                 {{"provider", "app.kelmoro.fileprovider"},
                  {"needCamera", true},
                  {"maxCount", 9},
                  {"selectedPath", Value::array()}},
                 1500);
            if (page == QLatin1String("album_chooser")) {
                steps.push_back({{"tap", "title_button"}});
                steps.push_back({{"wait", 300}});
            }
        } else if (page == QLatin1String("comment_suggest")) {
            open("comment_suggest", {{"Cookie", "sweep"}}, 300);
            for (const auto& [key, hint] :
                 {std::pair{"contact", "联系方式"}, std::pair{"opinion", "意见与建议"}}) {
                if (!set[key].get<std::string>().empty())
                    steps.push_back({{"type", {{"target", {{"hint", hint}}}, {"text", set[key]}}}});
            }
            // Sent once: the server's refusal shows as a toast through all the sizes.
            steps.push_back({{"tap", "submit_button"}});
            steps.push_back({{"wait", 300}});
        } else {
            open("message_home", set["messageParams"], 1000);
        }
        // The report lays itself out afresh at a new size and counts up again.
        const int settleMs = page == QLatin1String("activity_report") ? 2300 : 300;
        for (const QSize size : kSizes) {
            steps.push_back({{"frame", {{"size", {size.width(), size.height()}}}}});
            steps.push_back({{"wait", settleMs}});
            steps.push_back({{"dump", (sizeName(size) + QStringLiteral(".json")).toStdString()}});
        }
        return {{"steps", steps}};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        m_port = kelmoro::host::debugBasePort();
        QVERIFY(QFileInfo(QStringLiteral(KELMORO_HOST_BINARY)).isExecutable());
    }

    void sweep_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("set");
        QTest::addColumn<QString>("shown");     // an element every dump of the page must hold
        QTest::addColumn<QString>("textScale"); // the system text size the host reports
        const QList<std::pair<QString, QString>> pages = {
            {"activity_report", "TopCard"},
            {"prestige", "reputation_list"},
            {"album", "title_button"},
            {"album_chooser", "pop_window"},
            {"comment_suggest", "submit_button"},
            {"message_home", "message-list"},
        };
        for (const auto& [page, shown] : pages) {
            for (const QString set : {"sample", "long", "multiline", "missing"})
                QTest::addRow("%s / %s", qPrintable(page), qPrintable(set))
                    << page << set << shown << QStringLiteral("1");
            // A large system text size grows the pages' text (the report's keeps its size).
            for (const QString set : {"sample", "long"})
                QTest::addRow("%s / %s / text size 2", qPrintable(page), qPrintable(set))
                    << page << set << shown << QStringLiteral("2");
        }
    }
    void sweep()
    {
        QFETCH(QString, page);
        QFETCH(QString, set);
        QFETCH(QString, shown);
        QFETCH(QString, textScale);
        QTemporaryDir run;
        QVERIFY(run.isValid());
        QString error;
        const Value data = readSet(set, m_port, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));

        // The set's answers of the demo API; without them the demo API's samples answer.
        for (const auto& [key, path] : {std::pair{"report", "api/v1/survey_question/report"},
                                        std::pair{"reputations", "api/v1/reputations"},
                                        std::pair{"suggestion", "api/v1/suggestion"}}) {
            if (data.contains(key))
                QVERIFY(writeFile(
                    run.filePath(QStringLiteral("fixtures/%1.json").arg(path)),
                    QByteArray::fromStdString(Value{{"status", 200}, {"body", data[key]}}.dump())));
        }
        QStringList args = {"--headless",
                            "--size",
                            sizeName(kSizes.first()),
                            "--out",
                            run.filePath("out"),
                            "--api-port",
                            QString::number(m_port),
                            "--script",
                            run.filePath("script.json"),
                            "--text-scale",
                            textScale};
        if (QFileInfo(run.filePath("fixtures")).isDir())
            args << "--api-fixtures" << run.filePath("fixtures");
        if (data.contains("folders")) {
            QVERIFY(writePhotos(run.filePath("photos"), data["folders"]));
            args << "--photos" << run.filePath("photos");
        }
        QVERIFY(writeFile(run.filePath("script.json"),
                          QByteArray::fromStdString(script(page, data).dump())));

        QString err;
        bool ok = false;
        // Other programs on the machine may take the debug port between the check and the
        // host's start: the host then ends at once, and runs again once the port is free.
        for (int attempt = 0; attempt < kPortAttempts && !ok; ++attempt) {
            QVERIFY2(kelmoro::test::waitForFreePort(m_port, kPortWaitMs),
                     "the debug port stayed in use by another program");
            const kelmoro::test::HostRun host =
                kelmoro::test::runHost(QStringLiteral(KELMORO_HOST_BINARY), args, m_home.path(),
                                       run.path(), kRunTimeoutMs);
            err = host.err;
            ok = host.exitCode == 0;
            if (!ok && !err.contains(QStringLiteral("cannot listen on")))
                break;
        }
        QVERIFY2(ok, qPrintable(QStringLiteral("the host failed:\n") + err.right(3000)));

        // Every size's faults are told, whichever fails first.
        QMap<QString, QStringList> found;
        QStringList told;
        for (const QSize size : kSizes) {
            QFile f(run.filePath(QStringLiteral("out/%1.json").arg(sizeName(size))));
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
            const QByteArray text = f.readAll();
            const Value dump = Value::parse(text.begin(), text.end(), nullptr, false);
            QVERIFY2(dump.is_object(), qPrintable(f.fileName()));
            // The page filled the window at its new size, and had loaded.
            QCOMPARE(QSize(dump["geometry"][2].get<int>(), dump["geometry"][3].get<int>()), size);
            QVERIFY2(hasName(dump, shown.toStdString()),
                     qPrintable(QStringLiteral("%1 shows no %2").arg(sizeName(size), shown)));
            QVERIFY2(!hasName(dump, "loading_item"),
                     qPrintable(QStringLiteral("%1 still loading").arg(sizeName(size))));
            found[sizeName(size)] = faults(dump);
            if (!found[sizeName(size)].isEmpty())
                told << QStringLiteral("at %1:\n  %2")
                            .arg(sizeName(size),
                                 found[sizeName(size)].join(QStringLiteral("\n  ")));
        }
        const QString message = told.join(QLatin1Char('\n'));
        for (const QSize size : kSizes)
            QVERIFY2(found[sizeName(size)].isEmpty(), qPrintable(message));
    }
};

QTEST_MAIN(LayoutSweepTest)
#include "test_layout_sweep.moc"
