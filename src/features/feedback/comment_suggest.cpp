#include "features/feedback/comment_suggest.h"

#include "common/net/secret_filter.h"
#include "common/toast/toast.h"
#include "common/ui/al_device.h"
#include "common/ui/bar_title.h"
#include "common/ui/page_kit.h"
#include "common/ui/phone_facts.h"
#include "features/feedback/bordered_button.h"
#include "features/feedback/exact_text_edit.h"
#include "features/feedback/feedback_style.h"
#include "features/feedback/feedback_texts.h"
#include "features/feedback/service/suggestion_api.h"
#include "runtime/guard.h"
#include "runtime/kinetic_scroll.h"
#include "runtime/page_container.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelmoro::feedback {

namespace {

// The height of `lines` lines of plain text, as the input's own text layout makes them.
int linesHeight(const QFont& font, int lines)
{
    QTextDocument probe;
    probe.setDocumentMargin(0);
    probe.setDefaultFont(font);
    probe.setPlainText(QString(lines - 1, QLatin1Char('\n')));
    return int(std::ceil(probe.size().height()));
}

void colourInput(QWidget* input)
{
    QPalette pal = input->palette();
    pal.setColor(QPalette::Text, FeedbackColors::ink());
    pal.setColor(QPalette::PlaceholderText, FeedbackColors::hint());
    pal.setColor(QPalette::Base, Qt::transparent);
    input->setPalette(pal);
}

// The opinion box: a rounded border around the multi-line input.
class BorderBox : public QWidget {
public:
    BorderBox() { setObjectName(QStringLiteral("content_box")); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(FeedbackColors::border(), FeedbackSizes::border));
        p.setBrush(Qt::NoBrush);
        const qreal half = FeedbackSizes::border / 2.0;
        p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half),
                          FeedbackSizes::boxRadius, FeedbackSizes::boxRadius);
    }
};

// The contact line: an input with a rule beneath it.
class UnderlinedLine : public QWidget {
public:
    UnderlinedLine() { setObjectName(QStringLiteral("contact_line")); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(QRect(0, height() - FeedbackSizes::border, width(), FeedbackSizes::border),
                   FeedbackColors::border());
    }
};

} // namespace

// ---- shell and page ---------------------------------------------------------

CommentSuggest::CommentSuggest(Value params, QWidget* parent)
    : QWidget(parent), m_params(std::move(params))
{
    setObjectName(QStringLiteral("CommentSuggest"));
    setWindowTitle(FeedbackTexts::title());
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    m_form = new CommentSuggestPage(m_params);
    l->addWidget(m_form);
}

bool CommentSuggest::handleSystemBack()
{
    m_form->state()->back();
    return true;
}

CommentSuggestPage::CommentSuggestPage(Value params, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CommentSuggestPage"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    m_state = new CommentSuggestPageState(std::move(params));
    l->addWidget(m_state);
}

// ---- the form ---------------------------------------------------------------

CommentSuggestPageState::CommentSuggestPageState(Value params, QWidget* parent)
    : QWidget(parent), m_params(std::move(params))
{
    setObjectName(QStringLiteral("CommentSuggestPageState"));
    build();
}

CommentSuggestPageState::~CommentSuggestPageState()
{
    // The inputs give up the focus while they are destroyed, after the form's
    // own parts are gone: the form must not hear of it any more.
    disconnect(m_focusWatch);
}

void CommentSuggestPageState::build()
{
    ui::fillBackground(this, FeedbackColors::page());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new ui::PageBar;
    bar->setTitle(FeedbackTexts::title(), ui::barTitleStyle());
    bar->setBack(guard(this, [this] { back(); }), FeedbackColors::backTint());
    column->addWidget(bar);

    // The whole form scrolls when the space left above a keyboard is shorter than it.
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("suggest_scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    ui::fillBackground(m_scroll->viewport(), FeedbackColors::page());
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("suggest_form"));
    auto* rows = new QVBoxLayout(form);
    m_rows = rows;
    rows->setContentsMargins(FeedbackSizes::sideMargin, FeedbackSizes::topGap,
                             FeedbackSizes::sideMargin,
                             FeedbackSizes::bottomGap + ui::bottomInsetPadding());
    rows->setSpacing(0);

    auto* box = new BorderBox;
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(FeedbackSizes::boxPadding, FeedbackSizes::boxPadding,
                                  FeedbackSizes::boxPadding, FeedbackSizes::boxPadding);
    m_content = new ExactTextEdit;
    m_content->setObjectName(QStringLiteral("content_input"));
    m_content->setAcceptRichText(false);
    m_content->setFrameShape(QFrame::NoFrame);
    m_content->setPlaceholderText(FeedbackTexts::contentHint());
    m_content->setAccessibleName(FeedbackTexts::contentHint());
    m_content->setInputMethodHints(Qt::ImhMultiLine);
    m_content->setTabChangesFocus(true);
    trackComposition(m_content);
    m_content->document()->setDocumentMargin(0);
    colourInput(m_content);
    m_content->viewport()->setAutoFillBackground(false);
    // Ten lines tall, at whatever size the system shows text; longer text
    // scrolls inside the box, by finger too.
    // The box keeps its design height while that holds the ten lines.
    const auto tenLines = [this, box] {
        const int lines = linesHeight(m_content->font(), FeedbackSizes::boxMaxLines);
        m_content->setFixedHeight(lines);
        box->setFixedHeight(
            std::max(FeedbackSizes::boxHeight, lines + 2 * FeedbackSizes::boxPadding));
    };
    keepTextSize(m_content, FeedbackSizes::textSize, tenLines);
    tenLines();
    setUpKineticScrolling(m_content);
    boxLayout->addWidget(m_content, 0, Qt::AlignTop);
    boxLayout->addStretch(1);
    rows->addWidget(box);

    rows->addSpacing(FeedbackSizes::contactGap);
    auto* line = new UnderlinedLine;
    auto* lineLayout = new QVBoxLayout(line);
    lineLayout->setContentsMargins(0, 0, 0, FeedbackSizes::border);
    m_contact = new QLineEdit;
    m_contact->setObjectName(QStringLiteral("contact_input"));
    m_contact->setFrame(false);
    m_contact->setPlaceholderText(FeedbackTexts::contactHint());
    m_contact->setAccessibleName(FeedbackTexts::contactHint());
    m_contact->setInputMethodHints(Qt::ImhNone);
    m_contact->setMaxLength(
        std::numeric_limits<int>::max()); // no length limit (a line edit cuts at 32,767)
    trackComposition(m_contact);
    // The line keeps its design height while that holds the input.
    const auto contactFits = [this, line] {
        line->setFixedHeight(std::max(FeedbackSizes::contactHeight,
                                      m_contact->sizeHint().height() + FeedbackSizes::border));
    };
    keepTextSize(m_contact, FeedbackSizes::textSize, contactFits);
    colourInput(m_contact);
    lineLayout->addWidget(m_contact);
    rows->addWidget(line);
    contactFits();

    rows->addSpacing(FeedbackSizes::buttonGap);
    auto* submit =
        new BorderedButton(FeedbackTexts::submit(), guard(this, [this] { confirmClick(); }));
    submit->setObjectName(QStringLiteral("submit_button"));
    m_submit = submit;
    rows->addWidget(submit);
    rows->addStretch(1);

    m_scroll->setWidget(form);
    setUpKineticScrolling(m_scroll);
    column->addWidget(m_scroll, 1);

    // A field that takes the keyboard, or a page that shrinks around one, keeps the field in sight.
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this,
                           [this](QWidget*, QWidget* now) { keepFocusVisible(now); });
    m_scroll->installEventFilter(this);
    ui::onWindowFacts(this, [this] { followKeyboard(); });
}

void CommentSuggestPageState::back()
{
    // Leaving sends nothing; the host closes the page that holds the form.
    Navigator::closePageHolding(this);
}

void CommentSuggestPageState::followKeyboard()
{
    const int covered = ui::coveredAtBottom(m_scroll, /*withInset*/ false);
    QScrollBar* offset = m_scroll->verticalScrollBar();
    if (covered > 0 && m_keyboardCover == 0)
        m_offsetBeforeKeyboard = offset->value();
    const bool hidden = covered == 0 && m_keyboardCover > 0;
    m_keyboardCover = covered;
    // Room below the button, so the form's end can scroll above the keyboard
    // or, without one, the home indicator.
    QMargins m = m_rows->contentsMargins();
    m.setBottom(FeedbackSizes::bottomGap + std::max(covered, ui::bottomInsetPadding()));
    m_rows->setContentsMargins(m);
    // The scroll area takes the form's new height now, not on a later turn of
    // the loop, so the form can scroll as far as the keyboard asks at once.
    QEvent relayout(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(m_scroll, &relayout);
    if (hidden)
        offset->setValue(m_offsetBeforeKeyboard);
    else if (covered > 0)
        keepFocusVisible(QApplication::focusWidget());
}

bool CommentSuggestPageState::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scroll && event->type() == QEvent::Resize)
        keepFocusVisible(QApplication::focusWidget());
    return QWidget::eventFilter(watched, event);
}

void CommentSuggestPageState::keepFocusVisible(QWidget* focus)
{
    if (!focus || !m_scroll->widget() || !m_scroll->widget()->isAncestorOf(focus))
        return;
    if (const int covered = ui::coveredAtBottom(m_scroll, /*withInset*/ false); covered > 0) {
        keepAboveKeyboard(focus, covered);
        return;
    }
    m_scroll->ensureWidgetVisible(focus, 0, FeedbackSizes::sideMargin);
}

void CommentSuggestPageState::keepAboveKeyboard(QWidget* focus, int covered)
{
    QWidget* form = m_scroll->widget();
    const auto inForm = [form](const QWidget* w, QRect r) {
        return r.translated(w->mapTo(form, QPoint(0, 0)));
    };
    const int margin = FeedbackSizes::sideMargin;
    const int room = m_scroll->viewport()->height() - covered;
    const QRect button = inForm(m_submit, m_submit->rect());
    QRect keep = inForm(focus, focus->rect()).united(button);
    if (keep.height() + 2 * margin > room) {
        // The whole box and the button do not fit above the keyboard: the
        // line being typed does, with the button.
        QRect caret = inForm(focus, focus->rect());
        if (auto* edit = qobject_cast<QTextEdit*>(focus))
            caret = inForm(edit->viewport(), edit->cursorRect());
        keep = caret.united(button);
    }
    QScrollBar* offset = m_scroll->verticalScrollBar();
    int value = offset->value();
    if (keep.bottom() + 1 + margin > value + room)
        value = keep.bottom() + 1 + margin - room;
    if (keep.top() - margin < value)
        value = keep.top() - margin;
    offset->setValue(std::clamp(value, offset->minimum(), offset->maximum()));
}

QString CommentSuggestPageState::contentText() const
{
    return m_content->exactText();
}

QString CommentSuggestPageState::contactText() const
{
    return m_contact->text();
}

void CommentSuggestPageState::confirmClick()
{
    confimSuggestInfo();
}

void CommentSuggestPageState::confimSuggestInfo()
{
    // What is still being composed is part of what the user sees: it goes too.
    commitComposition(m_content);
    commitComposition(m_contact);
    std::pair<QString, QString> form{contentText(), contactText()};
    if (m_sending == form)
        return;
    m_sending = form;

    // Each tap of a new text sends its own post; each answer is handled on
    // its own, and none once the page is gone. Once the answer to the text
    // under way is in, a tap sends it again.
    auto settled = [this, form] {
        if (m_sending == form)
            m_sending.reset();
    };
    SuggestionApi::post(m_params, form.first, form.second)
        .listen(
            this,
            [this, settled](net::BaseRespR resp) {
        settled();
        if (m_closing)
            return;
        if (resp.code && *resp.code == 0) {
            Toast::show(this, FeedbackTexts::sent());
            m_closing = true;
            Navigator::closePageHolding(this);
            return;
        }
        // The server's reason; without one, the plain failure text
        // rather than an empty or meaningless toast.
        const QString msg = resp.msg.value_or(QString());
        Toast::show(this, msg.isEmpty() ? FeedbackTexts::failed() : msg);
            },
            [this, settled](const Error& error) {
        settled();
        if (m_closing)
            return;
        Toast::show(this, FeedbackTexts::failed());
        net::SecretFilter::writeLine(error.text());
        });
}

} // namespace kelmoro::feedback
