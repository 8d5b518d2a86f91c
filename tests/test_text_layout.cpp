// Text views as they show: line breaks, wrapping, line limits and ellipses,
// and long server texts that cost only the lines that show.
#include "common/ui/page_kit.h"
#include "common/ui/text_lines.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QtTest>

#include <cmath>

using namespace kelmoro;

namespace {

constexpr int kTextSize = 16;

QFont textFont(const QWidget& view)
{
    QFont f = view.font();
    f.setPixelSize(kTextSize);
    f.setWeight(QFont::Normal);
    return f;
}

// About a megabyte of text: one unbroken run, or words.
QString unbrokenMegabyte()
{
    return QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789").repeated(1 << 15);
}

QString wordsMegabyte()
{
    return QStringLiteral("lorem ipsum dolor sit amet ").repeated(40000);
}

} // namespace

class TextLayoutTest : public QObject {
    Q_OBJECT
private slots:
    // What a view shows at a width: `measure` is a text exactly as wide as the
    // view (empty: a wide view), the rest are the view's style.
    void shownLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("measure");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<QStringList>("expected");
        const QString two = QStringLiteral("第一段\n第二段");
        const QStringList both = {QStringLiteral("第一段"), QStringLiteral("第二段")};
        const QString three = QStringLiteral("第一段");

        // Line breaks start lines.
        QTest::newRow("newline") << two << "" << 0 << true << both;
        QTest::newRow("crlf") << QStringLiteral("第一段\r\n第二段") << "" << 0 << true << both;
        QTest::newRow("cr") << QStringLiteral("第一段\r第二段") << "" << 0 << true << both;
        QTest::newRow("line separator")
            << QStringLiteral("第一段\u2028第二段") << "" << 0 << true << both;
        QTest::newRow("paragraph separator")
            << QStringLiteral("第一段\u2029第二段") << "" << 0 << true << both;
        QTest::newRow("blank line stays")
            << QStringLiteral("a\r\n\r\nb") << "" << 0 << true << QStringList{"a", "", "b"};
        QTest::newRow("trailing newline opens no line")
            << QStringLiteral("第一段\n") << "" << 0 << true << QStringList{three};
        QTest::newRow("newline within the limit") << two << "" << 2 << true << both;
        QTest::newRow("newline past the limit")
            << QStringLiteral("第一段\n第二段\n第三段") << "" << 2 << true
            << QStringList{three, QStringLiteral("第二段…")};
        QTest::newRow("wrapped and broken lines count alike")
            << QStringLiteral("第一段第二段\n第三段") << three << 0 << true
            << QStringList{three, QStringLiteral("第二段"), QStringLiteral("第三段")};
        QTest::newRow("wrapped and broken lines, limited")
            << QStringLiteral("第一段第二段\n第三段") << three << 2 << true
            << QStringList{three, QStringLiteral("第二…")};
        QTest::newRow("no wrap: a line per paragraph") << two << "" << 0 << false << both;
        QTest::newRow("no wrap, one line: more follows")
            << two << "" << 1 << false << QStringList{"第一段…"};

        // A text that does not fit ends in "…", on one line or many.
        QTest::newRow("one line too narrow")
            << QStringLiteral("第一段第二段") << three << 1 << false << QStringList{"第一…"};
        QTest::newRow("one wrapped line too narrow")
            << QStringLiteral("第一段第二段") << three << 1 << true << QStringList{"第一…"};
        QTest::newRow("no wrap, no limit, too wide")
            << QStringLiteral("第一段第二段") << three << 0 << false << QStringList{"第一…"};
        QTest::newRow("exact fit, one line") << three << three << 1 << false << QStringList{three};
        QTest::newRow("exact fit, wrapped") << three << three << 1 << true << QStringList{three};
        QTest::newRow("exact fit, two lines")
            << QStringLiteral("第一段第二段") << three << 2 << true << both;
        QTest::newRow("three lines into two")
            << QStringLiteral("第一段第二段第三段") << three << 2 << true
            << QStringList{three, QStringLiteral("第二…")};
        QTest::newRow("words") << QStringLiteral("alpha beta gamma") << QStringLiteral("alpha beta")
                               << 0 << true << QStringList{"alpha beta", "gamma"};
        QTest::newRow("words, one line")
            << QStringLiteral("alpha beta gamma") << QStringLiteral("alpha beta…") << 1 << true
            << QStringList{"alpha beta…"};
        QTest::newRow("mixed scripts")
            << QStringLiteral("你好 world 再见") << QStringLiteral("你好 world") << 0 << true
            << QStringList{"你好 world", "再见"};
        QTest::newRow("emoji wrap between pairs") << QStringLiteral("😀😀😀😀") << QStringLiteral("😀😀")
                                                  << 0 << true << QStringList{"😀😀", "😀😀"};
        QTest::newRow("emoji elide between pairs")
            << QStringLiteral("😀😀😀😀") << QStringLiteral("😀😀") << 1 << false << QStringList{"😀…"};
        QTest::newRow("emoji in a narrow view")
            << QStringLiteral("😀😀😀") << QStringLiteral("😀") << 2 << true << QStringList{"😀", "…"};
        QTest::newRow("empty") << QString() << "" << 2 << true << QStringList{""};
        QTest::newRow("empty, no wrap") << QString() << "" << 1 << false << QStringList{""};
    }
    void shownLines()
    {
        QFETCH(QString, text);
        QFETCH(QString, measure);
        QFETCH(int, maxLines);
        QFETCH(bool, wrap);
        QFETCH(QStringList, expected);
        ui::TextStyle style;
        style.size = kTextSize;
        style.maxLines = maxLines;
        style.wrap = wrap;
        ui::TextView view(text, style);
        const QFontMetricsF fm(textFont(view));
        const int width = measure.isEmpty() ? 1000 : int(std::ceil(fm.horizontalAdvance(measure)));
        view.resize(width, 100);
        const QStringList shown = view.shownLines();
        QCOMPARE(shown, expected);
        for (const QString& line : shown)
            QVERIFY2(line.isValidUtf16(), qPrintable(line)); // no pair split
        if (wrap)
            QCOMPARE(view.heightForWidth(width),
                     int(std::ceil(expected.size() * fm.lineSpacing())));
        QCOMPARE(view.text(), text); // the whole text, also when it shows cut
    }

    // The line after a break is painted, not only counted.
    void secondParagraphIsPainted()
    {
        ui::TextStyle style;
        style.size = kTextSize;
        style.colour = Qt::black;
        style.alignment = Qt::AlignLeft | Qt::AlignTop;
        ui::TextView view(QStringLiteral("第一段\r\n第二段"), style);
        view.resize(200, view.heightForWidth(200));
        const qreal lineHeight = QFontMetricsF(textFont(view)).lineSpacing();
        QCOMPARE(view.height(), int(std::ceil(2 * lineHeight)));
        const QImage shot = view.grab().toImage();
        bool ink = false;
        for (int y = int(std::ceil(lineHeight)); y < shot.height() && !ink; ++y) {
            for (int x = 0; x < shot.width() && !ink; ++x)
                ink = qGray(shot.pixel(x, y)) < 128;
        }
        QVERIFY(ink);
    }

    // A megabyte from a server in a two-line view shows two lines ending in
    // "…", lays out about what those lines hold, and lays out nothing more
    // for later size queries and paints.
    void longTextCostsItsShownLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wrap");
        QTest::newRow("unbroken run") << unbrokenMegabyte() << true;
        QTest::newRow("words") << wordsMegabyte() << true;
        QTest::newRow("unbroken CJK") << QStringLiteral("专家声望").repeated(1 << 18) << true;
        QTest::newRow("unbroken run, no wrap") << unbrokenMegabyte() << false;
        QTest::newRow("words, no wrap") << wordsMegabyte() << false;
    }
    void longTextCostsItsShownLines()
    {
        QFETCH(QString, text);
        QFETCH(bool, wrap);
        QVERIFY(text.size() >= 1000000);
        ui::TextStyle style;
        style.size = kTextSize;
        style.maxLines = 2;
        style.wrap = wrap;
        const qint64 before = ui::laidOutCharacters();
        ui::TextView view(text, style);
        view.resize(200, 60);
        const QStringList shown = view.shownLines();
        QVERIFY(shown.size() <= 2);
        QVERIFY(shown.last().endsWith(QStringLiteral("…")));
        const QFontMetricsF fm(textFont(view));
        for (const QString& line : shown)
            QVERIFY(fm.horizontalAdvance(line) <= 200);
        view.sizeHint();
        view.heightForWidth(200);
        view.grab();
        const qint64 laidOut = ui::laidOutCharacters() - before;
        QVERIFY(laidOut > 0);
        QVERIFY2(laidOut < 32 * 1024, qPrintable(QString::number(laidOut)));

        // Asked again (a relayout, a scroll that repaints), nothing is laid out again.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(view.shownLines(), shown);
            view.sizeHint();
            view.heightForWidth(200);
            view.grab();
        }
        QCOMPARE(ui::laidOutCharacters() - before, laidOut);
    }

    // A long text without a limit is laid out once, at the cost of its length.
    void unlimitedTextIsLaidOutOnce()
    {
        ui::TextStyle style;
        style.size = kTextSize;
        const QString answer =
            QStringLiteral("分享优质内容就能点亮徽章。").repeated(8000); // 104,000 characters
        ui::TextView view(answer, style);
        const qint64 before = ui::laidOutCharacters();
        view.resize(300, view.heightForWidth(300));
        const int lines = view.shownLines().size();
        QVERIFY(lines > 1000);
        QVERIFY(!view.shownLines().last().endsWith(QStringLiteral("…")));
        const qint64 once = ui::laidOutCharacters() - before;
        QVERIFY2(once < 2 * answer.size(), qPrintable(QString::number(once)));
        QCOMPARE(view.shownLines().join(QString()), answer);
        view.heightForWidth(300);
        view.repaint(0, 0, 300, 40);
        QCOMPARE(ui::laidOutCharacters() - before, once);
    }

    // A page's error view shows the server's message, whatever its length:
    // laid out in time that grows with its length (once for each width the
    // layout tries), and not again for later size queries and paints.
    void errorViewLaysOutAServerMessageOnce()
    {
        const QString message(1 << 20, QLatin1Char('x')); // one unbroken megabyte
        ui::BodySwitch body(2);
        body.resize(375, 600);
        const qint64 before = ui::laidOutCharacters();
        body.showError(message);
        body.show();
        QCoreApplication::processEvents();
        auto* text = body.findChild<ui::TextView*>(QStringLiteral("error_text"));
        QVERIFY(text);
        QCOMPARE(text->text(), message);
        QVERIFY(text->width() > 300); // the page's width, not a narrow column
        const qint64 once = ui::laidOutCharacters() - before;
        QVERIFY2(once < 4 * message.size(), qPrintable(QString::number(once)));
        text->heightForWidth(text->width());
        body.repaint();
        QCOMPARE(ui::laidOutCharacters() - before, once);
    }

    // A one-line name in a row (a folder and its count beside an arrow) gives
    // way to its neighbour and ends in "…" instead of pushing the row wider.
    void oneLineTextGivesWayInARow()
    {
        QWidget row;
        auto* line = new QHBoxLayout(&row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(0);
        ui::TextStyle style;
        style.size = kTextSize;
        style.wrap = false;
        style.maxLines = 1;
        auto* name = new ui::TextView(
            QStringLiteral("一个名字很长很长很长很长很长很长很长很长的相册 (12)"), style);
        line->addWidget(name, 1);
        auto* arrow = new QWidget;
        arrow->setFixedSize(24, 24);
        line->addWidget(arrow);
        row.resize(200, 40);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        QCOMPARE(arrow->geometry().right(), 199);
        QCOMPARE(name->width(), 200 - 24);
        const QStringList shown = name->shownLines();
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown.first().endsWith(QStringLiteral("…")));
        QVERIFY(QFontMetricsF(textFont(*name)).horizontalAdvance(shown.first()) <= name->width());
    }

    // A long title in a bar stays centred between the sides, clear of them,
    // and ends in "…": a text title, and a title made of a text and an arrow.
    void barTitleEndsBetweenTheSides_data()
    {
        QTest::addColumn<bool>("withArrow");
        QTest::newRow("text title") << false;
        QTest::newRow("text and arrow") << true;
    }
    void barTitleEndsBetweenTheSides()
    {
        QFETCH(bool, withArrow);
        const QString name = QStringLiteral("一个名字很长很长很长很长很长很长很长很长很长的相册");
        ui::TextStyle style;
        style.size = 18;
        ui::PageBar bar;
        bar.setBack([] {});
        TapArea* next = bar.setTrailing(
            new QLabel(QStringLiteral("下一步")), [] {}, QStringLiteral("下一步"),
            QMargins(0, 0, 16, 0));
        ui::TextView* text = nullptr;
        if (withArrow) {
            style.wrap = false;
            style.maxLines = 1;
            auto* title = new QWidget;
            auto* row = new QHBoxLayout(title);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(0);
            row->addStretch(1);
            text = new ui::TextView(name, style);
            row->addWidget(text);
            auto* arrow = new QWidget;
            arrow->setFixedSize(20, 20);
            row->addWidget(arrow);
            row->addStretch(1);
            bar.setTitleWidget(ui::tapTarget(
                title, [] {}, QStringLiteral("选择相册")));
        } else {
            text = bar.setTitle(name, style);
        }
        bar.resize(320, 56);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        const QRect title = bar.titleWidget()->geometry();
        const int side = std::max(56, next->width());
        QVERIFY2(title.left() >= side && title.right() < 320 - side,
                 qPrintable(QStringLiteral("title %1..%2, sides %3")
                                .arg(title.left())
                                .arg(title.right())
                                .arg(side)));
        QVERIFY(qAbs(title.center().x() - 160) <= 1);
        QCOMPARE(text->shownLines().size(), 1);
        QVERIFY(text->shownLines().first().endsWith(QStringLiteral("…")));
    }

    // A new text or style is laid out afresh.
    void changesAreLaidOutAgain()
    {
        ui::TextStyle style;
        style.size = kTextSize;
        ui::TextView view(QStringLiteral("第一段"), style);
        view.resize(400, 40);
        QCOMPARE(view.shownLines(), QStringList{"第一段"});
        view.setText(QStringLiteral("第二段\n第三段"));
        QCOMPARE(view.shownLines(), (QStringList{"第二段", "第三段"}));
        style.maxLines = 1;
        view.setStyle(style);
        QCOMPARE(view.shownLines(), QStringList{"第二段…"});
    }
};

QTEST_MAIN(TextLayoutTest)
#include "test_text_layout.moc"
