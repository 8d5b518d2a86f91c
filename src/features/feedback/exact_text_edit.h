#pragma once

#include <QTextEdit>

#include <functional>

class QLineEdit;

namespace kelmoro::feedback {

// A multi-line input whose text reads back exactly as it was typed or
// pasted. A text document turns every line break ("\n", "\r", "\r\n",
// U+2029) into a paragraph break and its plain text turns U+00A0 into a
// space and U+2028 into "\n"; this input remembers which break made each
// paragraph and reads the characters themselves.
class ExactTextEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit ExactTextEdit(QWidget* parent = nullptr);

    // The text as typed; an Enter key gives "\n".
    QString exactText() const;

protected:
    void inputMethodEvent(QInputMethodEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // Lets `insert` put `text` in with each line break as a paragraph
    // separator, then marks the paragraphs it made with the break they stand for.
    void insertMarked(const QString& text,
                      const std::function<void(const QString& separated)>& insert);
};

// Commits what an input method is still composing in `input` (a text edit
// or a line edit), as a phone's text field does when a button is tapped,
// so that reading the input gets all the user sees.
void commitComposition(QWidget* input);

// Follows what an input method composes in the inputs it is installed on
// (commitComposition() needs it where the platform has no input method to ask).
void trackComposition(QWidget* input);

} // namespace kelmoro::feedback
