/*
 * Builds the parts that message and notice rows have in common, and the message row itself.
 * rowHeading() makes the first line from an optional dot, a name and an optional time; frameRow()
 * then stacks that line over the text and attaches an event filter that draws the divider. A row
 * constructor makes its text, asks for the heading and passes both to frameRow(), whose layout
 * makes them children of the row. Values are read from the entry during construction, so a row
 * does not follow later changes to it.
 */
#include "features/message/message_item.h"

#include "common/ui/page_kit.h"
#include "features/message/message_style.h"
#include "features/message/message_texts.h"
#include "runtime/accessibility.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace kelmoro::message {

namespace {

// The small round mark of an unread entry.
class UnreadDot : public QWidget {
public:
    UnreadDot()
    {
        setObjectName(QStringLiteral("unread_dot"));
        setFixedSize(MessageSizes::dotSize, MessageSizes::dotSize);
        // The dot means something a sighted user sees at once: a screen reader says it.
        setAccessibleName(MessageTexts::unread());
        accessibility::mark(this, accessibility::Role::image);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Without antialiasing a circle this small would look jagged, and without NoPen it would
        // get an outline around its fill.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(MessageColors::unread());
        p.drawEllipse(rect());
    }
};

// Paints the divider along the bottom of a row.
class RowFrame : public QObject {
public:
    using QObject::QObject;

protected:
    // Draws on the watched row from outside, so a row class needs no paintEvent of its own. The
    // cast relies on the filter being installed on widgets only, as frameRow() does.
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            auto* w = static_cast<QWidget*>(o);
            QPainter p(w);
            // The line starts at the left padding and runs to the right edge: in a row 360 wide
            // and 80 high it covers x 16 to 359 at y 79.
            p.fillRect(QRect(MessageSizes::rowPaddingH, w->height() - MessageSizes::divider,
                             w->width() - MessageSizes::rowPaddingH, MessageSizes::divider),
                       MessageColors::divider());
        }
        // Returning false lets the event go on to the row; true would swallow its own painting.
        return false;
    }
};

} // namespace

// Returns a widget without a parent, which the caller must place in a layout or delete.
// headingName becomes the name view's object name and is read as Latin-1.
QWidget* rowHeading(const QString& heading, const QDateTime& time, bool unread,
                    const char* headingName)
{
    auto* line = new QWidget;
    auto* l = new QHBoxLayout(line);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(MessageSizes::dotGap);
    if (unread)
        l->addWidget(new UnreadDot, 0, Qt::AlignVCenter);
    auto* name = new ui::TextView(heading, {.size = MessageSizes::nameSize,
                                            .colour = MessageColors::ink(),
                                            .weight = QFont::Medium,
                                            .maxLines = 1,
                                            .alignment = Qt::AlignLeft | Qt::AlignVCenter,
                                            .wrap = false});
    name->setObjectName(QString::fromLatin1(headingName));
    // Ignored drops the text's own width from the layout's reckoning, so a long name cannot widen
    // the row; the stretch of 1 below then gives it the room left by the dot and the time.
    name->setSizePolicy(QSizePolicy::Ignored,
                        QSizePolicy::Preferred); // a long name gives way to the time
    l->addWidget(name, 1);
    // An invalid time adds no view at all, and the name takes that width too.
    if (time.isValid()) {
        auto* when = new ui::TextView(time.toString(MessageTexts::timeFormat()),
                                      {.size = MessageSizes::timeSize,
                                       .colour = MessageColors::faint(),
                                       .weight = QFont::Normal,
                                       .maxLines = 1,
                                       .alignment = Qt::AlignRight | Qt::AlignVCenter,
                                       .wrap = false});
        when->setObjectName(QStringLiteral("time"));
        l->addWidget(when, 0);
    }
    return line;
}

// The row must not have a layout yet, since a widget holds only one. Call this once for each row:
// a second call would also install a second filter.
void frameRow(QWidget* row, QWidget* heading, QWidget* text)
{
    ui::fillBackground(row, MessageColors::row());
    auto* column = new QVBoxLayout(row);
    // The bottom margin is one divider taller than the top, 12 + 1 = 13 against 12, so the line
    // has its own strip and the text keeps its full padding.
    column->setContentsMargins(MessageSizes::rowPaddingH, MessageSizes::rowPaddingV,
                               MessageSizes::rowPaddingH,
                               MessageSizes::rowPaddingV + MessageSizes::divider);
    column->setSpacing(MessageSizes::lineGap);
    column->addWidget(heading);
    column->addWidget(text);
    // The filter is a child of the row, so it lives exactly as long as the widget it paints on.
    row->installEventFilter(new RowFrame(row));
}

MessageItem::MessageItem(const Message& message, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("message_item"));
    auto* text = new ui::TextView(message.text, {.size = MessageSizes::textSize,
                                                 .colour = MessageColors::body(),
                                                 .weight = QFont::Normal,
                                                 .maxLines = MessageSizes::textLines,
                                                 .alignment = Qt::AlignLeft | Qt::AlignTop,
                                                 .wrap = true});
    text->setObjectName(QStringLiteral("message_text"));
    // The entry stores whether it was read while the heading asks whether it is unread, hence the
    // negation.
    frameRow(this, rowHeading(message.sender, message.time, !message.read, "sender"), text);
}

} // namespace kelmoro::message
