/*
 * Builds a page that stands for a screen of the real app: a title bar with a back button, a thin
 * rule, then a text, the link for pictorial jumps, and a small note. The jump kind picks the texts
 * through switches, and the constructor lays everything out once. A back tap is only passed on as
 * a signal; nothing here closes the page.
 */
#include "native_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelmoro::host {

namespace {
// The look of the host's own screens.
struct NativeStyle {
    static constexpr int barHeight = 56;
    static constexpr int side = 20;
    static constexpr int titleSize = 17;
    static constexpr int bodySize = 15;
    static constexpr int noteSize = 12;
    static QColor ink() { return QColor(0x32, 0x32, 0x32); }
    static QColor note() { return QColor(0x8E, 0x8E, 0x8E); }
    static QColor link() { return QColor(0x2F, 0x6F, 0xD0); }
};

QLabel* label(const QString& text, int pixelSize, const QColor& colour, const char* objectName,
              bool bold = false)
{
    // Created without a parent: the layout it is added to hands it to the widget that layout
    // belongs to, which then deletes it.
    auto* l = new QLabel(text);
    l->setObjectName(QString::fromLatin1(objectName));
    QFont f = l->font();
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    l->setWordWrap(true);
    return l;
}

QString explanation(JumpKind kind)
{
    // No default case, so compilers that check enum switches can report a kind without a text; a
    // value outside the enum gives an empty string.
    switch (kind) {
    case JumpKind::Search: return QStringLiteral("真实应用会在这里打开它的搜索页。");
    // Ends in a colon because the constructor puts the link right below it.
    case JumpKind::Pictorial: return QStringLiteral("真实应用会在这里打开这条内容：");
    case JumpKind::Web: return QStringLiteral("真实应用会在这里打开它的网页（再测一次）。");
    }
    return {};
}

QString note(JumpKind kind)
{
    switch (kind) {
    case JumpKind::Search:
        return QStringLiteral("The real app opens its native search screen here.");
    case JumpKind::Pictorial:
        return QStringLiteral("The real app opens the content page for this link here.");
    case JumpKind::Web:
        return QStringLiteral(
            "The real app opens its web page (the survey, to take it again) here.");
    }
    return {};
}
} // namespace

QString NativeScreen::title(JumpKind kind)
{
    switch (kind) {
    case JumpKind::Search: return QStringLiteral("搜索");
    case JumpKind::Pictorial: return QStringLiteral("内容");
    case JumpKind::Web: return QStringLiteral("网页");
    }
    return {};
}

QString NativeScreen::name(JumpKind kind)
{
    switch (kind) {
    case JumpKind::Search: return QStringLiteral("native search");
    case JumpKind::Pictorial: return QStringLiteral("native content");
    case JumpKind::Web: return QStringLiteral("native web page");
    }
    return {};
}

NativeScreen::NativeScreen(JumpKind kind, const QString& url, QWidget* parent)
    : QWidget(parent), m_kind(kind)
{
    setObjectName(QStringLiteral("native_screen"));
    // Without this, the white set below would not be painted when the screen is a child widget.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("native_bar"));
    bar->setFixedHeight(NativeStyle::barHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, NativeStyle::side, 0);
    auto* back = new QPushButton(QStringLiteral("‹ 返回"));
    back->setObjectName(QStringLiteral("native_back"));
    back->setFlat(true);
    connect(back, &QPushButton::clicked, this, &NativeScreen::backTapped);
    row->addWidget(back);
    row->addStretch();
    row->addWidget(
        label(title(kind), NativeStyle::titleSize, NativeStyle::ink(), "native_title", true));
    // Both sides of the title must take the same width. The left has a margin of 8 plus the
    // button, the right a margin of 20 plus the spacing: a 60 px button gives 8 + 60 = 68 and 20 +
    // (60 - 20 + 8) = 68.
    row->addStretch();
    // Balances the back control so the title stays centred.
    row->addSpacing(back->sizeHint().width() - NativeStyle::side + 8);
    column->addWidget(bar);

    auto* rule = new QWidget;
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    QPalette rp = rule->palette();
    rp.setColor(QPalette::Window, QColor(0xEE, 0xEE, 0xEE));
    rule->setPalette(rp);
    column->addWidget(rule);

    // Has no parent yet; addLayout at the end attaches it to the column and gives its labels to
    // the screen.
    auto* body = new QVBoxLayout;
    body->setContentsMargins(NativeStyle::side, 32, NativeStyle::side, NativeStyle::side);
    body->setSpacing(12);
    body->addWidget(
        label(explanation(kind), NativeStyle::bodySize, NativeStyle::ink(), "native_text"));
    if (kind == JumpKind::Pictorial) {
        QLabel* link = label(url.isEmpty() ? QStringLiteral("(no link)") : url,
                             NativeStyle::bodySize, NativeStyle::link(), "native_link");
        // Replaces the default flags, so the link can be selected and copied with the mouse.
        link->setTextInteractionFlags(Qt::TextSelectableByMouse);
        body->addWidget(link);
    }
    body->addWidget(label(note(kind), NativeStyle::noteSize, NativeStyle::note(), "native_note"));
    // Takes up the spare height so the texts stay at the top.
    body->addStretch();
    column->addLayout(body, 1);
}

} // namespace kelmoro::host
