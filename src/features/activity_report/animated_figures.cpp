#include "features/activity_report/animated_figures.h"

#include "features/activity_report/report_style.h"
#include "runtime/accessibility.h"
#include "runtime/asset_image.h"
#include "runtime/screen_adapter.h"

#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace kelmoro::report {

namespace {
constexpr int kStartDelayMs = 1000;
constexpr int kFigureCount = 11;
} // namespace

AnimationNumber::AnimationNumber(qint64 value, int duration, Container container, QWidget* parent)
    : QWidget(parent), m_value(value), m_duration(duration),
      // The controller runs over the progress 0 to 1 and the count is
      // progress × value, so a negative amount counts down to itself
      // instead of sticking at 0.
      _controller(new AnimationController(0, 1, duration, this)), m_row(container(0))
{
    auto* layout = new QVBoxLayout(this); // the count's size follows its row's digits
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_row);
    const QString spoken = m_row->spoken(m_value);
    accessibility::mark(this, accessibility::Role::text);
    setAccessibleName(spoken);
    // The figure itself is left to the count, and keeps a name of its own so
    // that its new text on every frame tells no screen reader of a new name.
    m_row->figure()->setAccessibleName(spoken);
    accessibility::hide(m_row->figure());
    _controller->addListener([this] { build(); });
    // The count starts one second after the view is first shown; a finished
    // run is never restarted.
    _timer.start(kStartDelayMs, this, [this] {
        if (m_value != 0) // no span to run through
            _controller->forward();
    });
}

AnimationNumber::~AnimationNumber()
{
    _timer.cancel();
    _controller->dispose();
}

qint64 AnimationNumber::current() const
{
    if (_controller->isCompleted())
        return m_value; // exactly the value at the end
    // progress × value, truncated towards zero. Near the 64-bit limits the
    // product rounds to a double that may lie beyond the range; the count
    // never passes the value, so it is taken as the value there.
    const double n = std::trunc(_controller->value() * double(m_value));
    if (m_value >= 0)
        return n >= double(m_value) ? m_value : qint64(n);
    return n <= double(m_value) ? m_value : qint64(n);
}

void AnimationNumber::build()
{
    const qint64 n = current();
    if (n == m_shown)
        return; // the row already shows this integer
    m_shown = n;
    m_row->setNumber(n);
}

AnimationCharacter::AnimationCharacter(std::optional<qint64> beat, int duration, QWidget* parent)
    : QWidget(parent), m_beat(beat), m_duration(duration),
      _controller(new AnimationController(0, 10, duration, this))
{
    _people.assign(kFigureCount, Figure{ReportAssets::lightGreyPerson()});
    // ceil(beat / 10) in integers, for negative beats too, without leaving
    // the 64-bit range at either end (division truncates towards zero, which
    // is the ceiling below zero).
    const qint64 b = beat.value_or(0);
    _youIndex = b / 10 + (b > 0 && b % 10 != 0 ? 1 : 0);

    // The row shows in pictures the share the beaten-share box says in words: nothing of it is
    // for a screen reader.
    accessibility::hide(this);
    m_youStrip = new QWidget(this);
    m_youStrip->setObjectName(QStringLiteral("you_strip"));
    m_marker = new AssetImage(ReportAssets::youIcon(), m_youStrip); // clipped by the strip
    m_marker->setObjectName(QStringLiteral("you_marker"));
    accessibility::hide(m_marker);
    for (int i = 0; i < kFigureCount; ++i) {
        auto* figure = new AssetImage(_people[size_t(i)].url, this);
        figure->setObjectName(QStringLiteral("figure_%1").arg(i));
        accessibility::hide(figure);
        m_figures.push_back(figure);
    }
    _controller->addListener([this] {
        colourStep();
        build();
    });
    if (beat)
        _timer.start(kStartDelayMs, this, [this] { _controller->forward(); });
    build();
}

AnimationCharacter::~AnimationCharacter()
{
    _timer.cancel();
    _controller->dispose();
}

void AnimationCharacter::walkTo(qint64 r)
{
    m_walked = true;
    m_lastWalk = r;
    _youLeft = sw(ReportSizes::youBaseW + ReportSizes::youStepW * double(r));
    for (qint64 i = 0; i < kFigureCount; ++i)
        _people[size_t(i)].url =
            i == r ? ReportAssets::goldenPerson() : ReportAssets::darkGreyPerson();
}

void AnimationCharacter::colourStep()
{
    const double p = _controller->value() / 10.0;
    const double t = double(_youIndex) / 10.0;
    if (p < t) {
        // Never past the user's place nor past the last figure, whatever the
        // rounding of a huge index does.
        const double r = std::ceil(double(_youIndex) * p / t);
        walkTo(qint64(std::clamp(r, 0.0, double(std::min<qint64>(_youIndex, kFigureCount - 1)))));
        return;
    }
    // A dropped frame must not leave the golden figure short of the user's place.
    if (m_walked && m_lastWalk < _youIndex && _youIndex <= 10)
        walkTo(_youIndex);
    if (_youIndex >= 10)
        return; // nobody stands behind the user
    // ceil(index + share of the rest) = index + ceil(share): the large index
    // stays an integer, so a far negative one does not cancel out in rounding.
    const double share = (p - t) / (1.0 - t) * double(kFigureCount - _youIndex);
    const qint64 m = _youIndex + qint64(std::ceil(share));
    for (qint64 i = std::max<qint64>(0, _youIndex + 1); i <= m && i < kFigureCount; ++i)
        _people[size_t(i)].url = ReportAssets::blackPerson();
}

void AnimationCharacter::build()
{
    for (int i = 0; i < kFigureCount; ++i)
        m_figures[size_t(i)]->setSource(_people[size_t(i)].url);
    m_marker->move(qRound(_youLeft), 0);
}

QSize AnimationCharacter::sizeHint() const
{
    return QSize(0, qRound(sh(ReportSizes::youStripH) + sh(ReportSizes::youGapH)
                           + sh(ReportSizes::personH)));
}

void AnimationCharacter::resizeEvent(QResizeEvent*)
{
    layoutChildren();
}

void AnimationCharacter::layoutChildren()
{
    const double stripH = sh(ReportSizes::youStripH);
    m_youStrip->setGeometry(0, 0, width(), qRound(stripH));
    m_marker->setGeometry(qRound(_youLeft), 0, qRound(sw(ReportSizes::youW)),
                          qRound(sh(ReportSizes::youH)));
    const double top = stripH + sh(ReportSizes::youGapH);
    const double fw = sw(ReportSizes::personW);
    const double fh = sh(ReportSizes::personH);
    const double step = kFigureCount > 1 ? (width() - fw) / double(kFigureCount - 1) : 0;
    for (int i = 0; i < kFigureCount; ++i)
        m_figures[size_t(i)]->setGeometry(qRound(step * i), qRound(top), qRound(fw), qRound(fh));
}

} // namespace kelmoro::report
