#pragma once

#include "features/feedback/exact_text_edit.h"
#include "runtime/page_container.h"
#include "runtime/value.h"

#include <QWidget>

#include <optional>
#include <utility>

class QLineEdit;
class QScrollArea;
class QTextEdit;
class QVBoxLayout;

namespace kelmoro {
class KineticScroller;
}

namespace kelmoro::feedback {

class CommentSuggestPage;
class CommentSuggestPageState;

// The "comment_suggest" page's root: a shell of its own titled "意见与建议"
// whose only screen is the form.
class CommentSuggest : public QWidget, public SystemBackHandler {
    Q_OBJECT
public:
    explicit CommentSuggest(Value params, QWidget* parent = nullptr);
    const Value& params() const { return m_params; }
    CommentSuggestPage* form() const { return m_form; }

    // As the back control: the host closes the page; nothing is sent.
    bool handleSystemBack() override;

private:
    Value m_params;
    CommentSuggestPage* m_form;
};

// The feedback form, made with the same parameters; it makes its state.
class CommentSuggestPage : public QWidget {
    Q_OBJECT
public:
    explicit CommentSuggestPage(Value params, QWidget* parent = nullptr);
    CommentSuggestPageState* state() const { return m_state; }

private:
    CommentSuggestPageState* m_state;
};

// The form's state (the leading underscore of its design name is dropped: an
// underscore and a capital open a name reserved in C++). The two inputs hold
// their own text, as the text controllers do, until the page closes.
class CommentSuggestPageState : public QWidget {
    Q_OBJECT
public:
    explicit CommentSuggestPageState(Value params, QWidget* parent = nullptr);
    ~CommentSuggestPageState() override;

    const Value& params() const { return m_params; }
    // The opinion text and the contact text exactly as typed.
    QString contentText() const;
    QString contactText() const;
    QTextEdit* contentController() const { return m_content; }
    QLineEdit* contactController() const { return m_contact; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // The back control's tap: asks the host to close the page holding the form.
    void back();

    // The "提交" button's handler: sends and returns at once.
    void confirmClick();
    // Points the shared client at the default address with this page's
    // cookie, posts the form, and handles the answer when it comes.
    void confimSuggestInfo();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void keepFocusVisible(QWidget* focus);
    // Keeps the focused input and "提交" above the keyboard while it is up,
    // and puts the form back where it was when it goes.
    void followKeyboard();
    void keepAboveKeyboard(QWidget* focus, int covered);

    Value m_params;
    ExactTextEdit* m_content = nullptr;
    QLineEdit* m_contact = nullptr;
    QWidget* m_submit = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_rows = nullptr;
    int m_keyboardCover = 0;        // how much of the form's view the keyboard covers
    int m_offsetBeforeKeyboard = 0; // where the form stood when the keyboard came up
    QMetaObject::Connection m_focusWatch;
    // Set once a successful answer asked for the page to close: later answers
    // of the same page have nothing left to confirm or report.
    bool m_closing = false;
    // The opinion and contact of the post under way, if any: a second tap on
    // the same text before its answer is in would store the feedback twice.
    std::optional<std::pair<QString, QString>> m_sending;
};

} // namespace kelmoro::feedback
