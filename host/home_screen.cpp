/*
 * Builds the host's start screen: a title bar over a scrolling list with one card per page, each
 * with its sample parameters, if it has any, in an editable JSON field. entries() supplies the
 * pages, the constructor turns each into a card, and entryCard() files the card's editor and error
 * label in m_entries under the page name. A tap on Open goes to openEntry(), which reads the
 * editor afresh and either shows an error on that card or emits openRequested with the parsed
 * object. Opening the page is left to whoever receives the signal.
 */
#include "home_screen.h"

#include "json_lines_log.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QVBoxLayout>

namespace kelmoro::host {

namespace {
// The look of the home screen.
struct HomeStyle {
    static constexpr int barHeight = 56;
    static constexpr int side = 12;
    static constexpr int cardPadding = 12;
    static constexpr int gap = 10;
    static constexpr int titleSize = 17;
    static constexpr int nameSize = 15;
    static constexpr int textSize = 12;
    // Cap on an editor's visible lines; a sample with more than six parameters would have to be
    // scrolled.
    static constexpr int maxEditorLines = 8;
    static constexpr int editorSlack = 6;
    static QColor page() { return QColor(0xEF, 0xEF, 0xEF); } // behind the cards
    static QColor card() { return Qt::white; }
    static QColor ink() { return QColor(0x32, 0x32, 0x32); }
    static QColor note() { return QColor(0x8E, 0x8E, 0x8E); }
    static QColor error() { return QColor(0xD0, 0x3A, 0x2F); }
};

// Has Qt fill `w` with `background` whenever it draws it; the call itself paints nothing.
void setFilledBackground(QWidget* w, const QColor& background)
{
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, background);
    w->setPalette(p);
}

// The label has no parent yet. Adding it to a layout gives it an owner, so each caller must do
// that.
QLabel* label(const QString& text, int pixelSize, const QColor& colour, bool bold = false)
{
    auto* l = new QLabel(text);
    QFont f = l->font();
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    // Wrapping keeps long texts within the width of the list, whose horizontal scroll bar is
    // switched off.
    l->setWordWrap(true);
    return l;
}

// The object names of an entry's controls: the page name, with "root" for "/".
QString key(const QString& page)
{
    return page == QLatin1String("/") ? QStringLiteral("root") : page;
}
} // namespace

// A null sampleParams means a card without an editor, as for "/". The braced lists of pairs that
// start with a string become JSON objects, and their keys reach the editor as spelled here,
// "cookie" or "Cookie". Only message_home uses `apiOrigin`.
std::vector<HomeEntry> HomeScreen::entries(const QString& apiOrigin)
{
    return {
        {QStringLiteral("/"), QStringLiteral("模块自己的路由：调查记录 279 的报告（debug 配置）"),
         nullptr},
        {QStringLiteral("activity_report"), QStringLiteral("颜值氪金报告"),
         Value{{"fromPage", "host_home"},
               {"survey_record_id", "279"},
               {"template_id", "1"},
               {"buildConfig", "debug"},
               {"cookie", "demo-cookie"}}},
        {QStringLiteral("prestige"), QStringLiteral("我的专家声望"),
         Value{{"fromPage", "host_home"},
               {"userId", "1001"},
               {"userName", "小美"},
               {"buildConfig", "debug"},
               {"cookie", "demo-cookie"}}},
        {QStringLiteral("album"), QStringLiteral("相册：选择照片"),
         Value{{"provider", "app.kelmoro.fileprovider"},
               {"needCamera", true},
               {"maxCount", 9},
               {"selectedPath", Value::array()}}},
        {QStringLiteral("comment_suggest"), QStringLiteral("意见与建议"),
         Value{{"Cookie", "demo-cookie"}}},
        {QStringLiteral("message_home"), QStringLiteral("消息"),
         Value{{"host", apiOrigin.toStdString()}, {"Cookie", "demo-cookie"}}},
    };
}

HomeScreen::HomeScreen(const QString& apiOrigin, const QString& platform, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("host_home"));
    setFilledBackground(this, HomeStyle::page());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("home_bar"));
    setFilledBackground(bar, HomeStyle::card());
    bar->setFixedHeight(HomeStyle::barHeight);
    auto* barRow = new QVBoxLayout(bar);
    QLabel* title =
        label(QStringLiteral("Kelmoro host"), HomeStyle::titleSize, HomeStyle::ink(), true);
    title->setObjectName(QStringLiteral("home_title"));
    title->setAlignment(Qt::AlignCenter);
    barRow->addWidget(title);
    column->addWidget(bar);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("home_scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the list follow the width of the scroll area, which is what makes its labels wrap to
    // the screen.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("home_list"));
    setFilledBackground(list, HomeStyle::page());
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(HomeStyle::side, HomeStyle::gap, HomeStyle::side, HomeStyle::gap);
    rows->setSpacing(HomeStyle::gap);

    QLabel* intro =
        label(QStringLiteral("Pages open through the module over this screen. Edit the parameters "
                             "(JSON) and tap Open."),
              HomeStyle::textSize, HomeStyle::note());
    intro->setObjectName(QStringLiteral("home_intro"));
    rows->addWidget(intro);

    QLabel* platformNote =
        label(QStringLiteral("Platform reported to the module: %1").arg(platform),
              HomeStyle::textSize, HomeStyle::note());
    platformNote->setObjectName(QStringLiteral("home_platform"));
    rows->addWidget(platformNote);

    m_lastClose =
        label(QStringLiteral("Last close: none yet"), HomeStyle::textSize, HomeStyle::ink());
    m_lastClose->setObjectName(QStringLiteral("last_close"));
    m_lastClose->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rows->addWidget(m_lastClose);

    for (const HomeEntry& entry : entries(apiOrigin))
        rows->addWidget(entryCard(entry));
    // Takes up spare height, so the cards stay together at the top when they do not fill the
    // screen.
    rows->addStretch();
    scroll->setWidget(list);
    // The stretch of 1 gives the scroll area all the height left below the fixed bar.
    column->addWidget(scroll, 1);
}

QWidget* HomeScreen::entryCard(const HomeEntry& entry)
{
    const QString k = key(entry.page);
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("entry_%1").arg(k));
    setFilledBackground(card, HomeStyle::card());
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(HomeStyle::cardPadding, HomeStyle::cardPadding,
                               HomeStyle::cardPadding, HomeStyle::cardPadding);
    column->setSpacing(6);

    // This layout has no parent until addLayout() below; only then do the name and the button
    // become children of the card.
    auto* head = new QHBoxLayout;
    QLabel* name = label(entry.page == QLatin1String("/") ? QStringLiteral("\"/\"") : entry.page,
                         HomeStyle::nameSize, HomeStyle::ink(), true);
    name->setObjectName(QStringLiteral("entry_%1_name").arg(k));
    head->addWidget(name, 1);
    auto* open = new QPushButton(QStringLiteral("Open"));
    open->setObjectName(QStringLiteral("open_%1").arg(k));
    // The page name is captured by value: `entry` refers to an element of the temporary list in
    // the constructor's loop, which is gone by the time anyone taps.
    connect(open, &QPushButton::clicked, this, [this, page = entry.page] { openEntry(page); });
    head->addWidget(open);
    column->addLayout(head);
    column->addWidget(label(entry.title, HomeStyle::textSize, HomeStyle::note()));

    EntryWidgets widgets;
    if (!entry.sampleParams.is_null()) {
        auto* editor = new QPlainTextEdit(QString::fromStdString(safeDump(entry.sampleParams, 1)));
        editor->setObjectName(QStringLiteral("params_%1").arg(k));
        editor->setPlaceholderText(QStringLiteral("{} (JSON object)"));
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(HomeStyle::textSize);
        // Set before the height is worked out below, which measures this font.
        editor->setFont(mono);
        editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        // A phone shows no scroll bars; longer text still scrolls with the cursor.
        editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Tall enough for the sample: one line per parameter and the braces.
        const int lines =
            std::min<int>(HomeStyle::maxEditorLines, int(entry.sampleParams.size()) + 2);
        const double margin = editor->document()->documentMargin();
        // Text lines plus the document's margin and the frame on both sides, and a little slack.
        // With 7 lines, a line spacing of 15, a margin of 4 and a frame of 1 this is int(105 + 8)
        // + 2 + 6 = 121 pixels.
        editor->setFixedHeight(int(QFontMetricsF(editor->font()).lineSpacing() * lines + 2 * margin)
                               + 2 * editor->frameWidth() + HomeStyle::editorSlack);
        column->addWidget(editor);
        widgets.params = editor;
    } else {
        column->addWidget(
            label(QStringLiteral("No parameters: the module builds this route itself at start."),
                  HomeStyle::textSize, HomeStyle::note()));
    }
    // A hidden widget takes no room in the layout, so the card only grows when setEntryError()
    // shows a message.
    widgets.error = label(QString(), HomeStyle::textSize, HomeStyle::error());
    widgets.error->setObjectName(QStringLiteral("error_%1").arg(k));
    widgets.error->hide();
    column->addWidget(widgets.error);
    // Must be stored before the button can be tapped, as openEntry() and setEntryError() find the
    // card's widgets through this map.
    m_entries[entry.page] = widgets;
    return card;
}

void HomeScreen::openEntry(const QString& page)
{
    // operator[] would add an empty entry for an unknown page, but the Open buttons only pass
    // pages that entryCard() has stored.
    const EntryWidgets& w = m_entries[page];
    // Stays an empty object for a card without an editor, so "/" is requested with {}.
    Value params = Value::object();
    if (w.params) {
        const QByteArray text = w.params->toPlainText().toUtf8();
        params = Value::parse(text.begin(), text.end(), nullptr, false);
        // Valid JSON of another kind, such as [] or 5, is refused as well, and so is an emptied
        // editor, since empty text does not parse. Nothing is emitted then and the text stays for
        // correction.
        if (params.is_discarded() || !params.is_object()) {
            setEntryError(
                page,
                QStringLiteral(
                    "The parameters must be one JSON object, such as {\"fromPage\": \"home\"}."));
            return;
        }
    }
    // Clears the message of an earlier attempt. Doing this after the signal would wipe an error
    // set while a directly connected slot runs.
    setEntryError(page, QString());
    emit openRequested(page, params);
}

// An empty message hides the label. A page without a card is ignored, and find() is used so that
// asking for one adds no entry.
void HomeScreen::setEntryError(const QString& page, const QString& message)
{
    auto it = m_entries.find(page);
    if (it == m_entries.end() || !it->second.error)
        return;
    it->second.error->setText(message);
    it->second.error->setVisible(!message.isEmpty());
}

void HomeScreen::setLastClose(const QString& text)
{
    m_lastClose->setText(text);
}

// The label holds the only copy of the text, so before the first setLastClose() this returns "Last
// close: none yet".
QString HomeScreen::lastClose() const
{
    return m_lastClose->text();
}

} // namespace kelmoro::host
