/*
 * Keeps the kind of each line break that a paste or an input method brings in, so the text can be
 * read back with its original breaks. Text containing breaks passes through insertMarked, which
 * inserts it with paragraph separators and then notes each original break in the user state of the
 * paragraph it opened; exactText turns those states back into characters. Separately,
 * trackComposition mirrors an input's preedit text into a property, which commitComposition reads;
 * without the tracker installed first, it has only the platform's own commit to rely on.
 */
#include "features/feedback/exact_text_edit.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QTextBlock>

#include <vector>

namespace kelmoro::feedback {

namespace {

// Which line break made a paragraph, kept as the paragraph's user state; a
// paragraph made by the Enter key keeps the default and reads as "\n".
enum Break : int { lineFeed = -1, carriageReturn = 1, crlf = 2, paragraphSeparator = 3 };

QString breakText(int state)
{
    switch (state) {
    case carriageReturn: return QStringLiteral("\r");
    case crlf: return QStringLiteral("\r\n");
    case paragraphSeparator: return QString(QChar::ParagraphSeparator);
    default: return QStringLiteral("\n");
    }
}

// Looks for the same characters that insertMarked treats as breaks; one missing here would let a
// commit skip the marking.
bool hasBreak(const QString& text)
{
    for (QChar c : text)
        if (c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator)
            return true;
    return false;
}

// The name of the property that holds what an input method is composing in an input.
const char* const kComposing = "kelmoroComposing";

class CompositionTracker : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::InputMethod)
            watched->setProperty(kComposing,
                                 static_cast<QInputMethodEvent*>(event)->preeditString());
        // False lets the event go on to the input, which still has to handle it.
        return false;
    }
};

} // namespace

ExactTextEdit::ExactTextEdit(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
}

QString ExactTextEdit::exactText() const
{
    QString out;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        // A paragraph's state describes the break before it, so the first paragraph adds none.
        if (b != document()->begin())
            out += breakText(b.userState());
        out += b.text();
    }
    return out;
}

// `insert` must leave the editor's cursor at the end of what it inserted, since the start is
// measured back from there.
void ExactTextEdit::insertMarked(const QString& text,
                                 const std::function<void(const QString&)>& insert)
{
    QString separated;
    separated.reserve(text.size());
    std::vector<std::pair<qsizetype, int>> breaks; // offset in `separated`, kind
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        int kind = 0;
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
            kind = crlf;
            // Skips the "\n" of the pair, so "\r\n" becomes one separator and one paragraph.
            ++i;
        } else if (c == u'\r') {
            kind = carriageReturn;
        } else if (c == u'\n') {
            kind = lineFeed;
        } else if (c == QChar::ParagraphSeparator) {
            kind = paragraphSeparator;
        }
        if (kind != 0) {
            breaks.emplace_back(separated.size(), kind);
            separated += QChar::ParagraphSeparator;
        } else {
            separated += c;
        }
    }
    insert(separated);
    // The inserted text ends at the cursor.
    const int start = textCursor().position() - int(separated.size());
    for (const auto& [offset, kind] : breaks) {
        // The paragraph a break opened begins one past its separator. For "a\r\nb" inserted at 0,
        // the separator is at offset 1 and the cursor ends at 3, so start is 0 and position 2
        // finds "b", which is marked crlf.
        QTextBlock made = document()->findBlock(start + int(offset) + 1);
        if (made.isValid())
            made.setUserState(kind);
    }
}

void ExactTextEdit::inputMethodEvent(QInputMethodEvent* e)
{
    if (!hasBreak(e->commitString())) {
        QTextEdit::inputMethodEvent(e);
        return;
    }
    insertMarked(e->commitString(), [&](const QString& separated) {
        // The copy changes only the commit string; preedit, attributes and replacement range carry
        // over.
        QInputMethodEvent copy(e->preeditString(), e->attributes());
        copy.setCommitString(separated, e->replacementStart(), e->replacementLength());
        QTextEdit::inputMethodEvent(&copy);
    });
}

void ExactTextEdit::insertFromMimeData(const QMimeData* source)
{
    if (!source || !source->hasText()) {
        QTextEdit::insertFromMimeData(source);
        return;
    }
    insertMarked(source->text(), [this](const QString& separated) {
        QTextCursor cursor = textCursor();
        cursor.insertText(separated);
        setTextCursor(cursor);
        ensureCursorVisible();
    });
}

void trackComposition(QWidget* input)
{
    input->installEventFilter(new CompositionTracker(input));
}

void commitComposition(QWidget* input)
{
    // A platform input method commits through the field that has the focus.
    QGuiApplication::inputMethod()->commit();
    const QString composing = input->property(kComposing).toString();
    if (composing.isEmpty())
        return;
    QInputMethodEvent commit;
    commit.setCommitString(composing);
    // This event also passes the tracker, and its empty preedit clears the property, so a second
    // call does not insert the text again.
    QCoreApplication::sendEvent(input, &commit);
    QGuiApplication::inputMethod()->reset();
}

} // namespace kelmoro::feedback
