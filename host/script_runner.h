#pragma once

#include "value_text.h"

#include <QMarginsF>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

namespace kelmoro::host {

// What a script needs from the host: opening module pages by name, the
// system back gesture, and the page now on top. The host implements it over
// the module's embedding interface; tests implement it over plain widgets.
class PageOpener {
public:
    virtual ~PageOpener() = default;
    // Opens `page` with `params` over whatever is shown. False, with a reason
    // in `error`, when the page cannot be opened.
    virtual bool open(const QString& page, const Value& params, QString* error) = 0;
    // Closes the top page as a system back gesture does. False, with a
    // reason, when there is nothing to close.
    virtual bool back(QString* error) = 0;
    // The page on top, holding its toasts above it; geometry in dumps and
    // "at" points are relative to it. Null when no page is shown.
    virtual QWidget* topPage() const = 0;

    // The phone around the pages. A host without one refuses these steps.
    // The keyboard, `height` logical pixels over the bottom edge (0 hides it).
    virtual bool setKeyboard(double height, QString* error)
    {
        (void)height;
        *error = QStringLiteral("this host has no keyboard");
        return false;
    }
    // The system's text size setting, KELMORO_MIN_TEXT_SCALE to KELMORO_MAX_TEXT_SCALE.
    virtual bool setTextScale(double scale, QString* error)
    {
        (void)scale;
        *error = QStringLiteral("this host has no text size setting");
        return false;
    }
    // The system's back control; `taken` says whether the module took it.
    virtual bool systemBack(bool* taken, QString* error)
    {
        (void)taken;
        *error = QStringLiteral("this host has no system back control");
        return false;
    }
    // The app going to the background (false) or coming back.
    virtual bool setAppActive(bool active, QString* error)
    {
        (void)active;
        *error = QStringLiteral("this host has no app life");
        return false;
    }
    // Another frame size (a rotation, another phone) with its insets.
    virtual bool setFrame(QSize size, const QMarginsF& insets, QString* error)
    {
        (void)size;
        (void)insets;
        *error = QStringLiteral("this host has a fixed frame");
        return false;
    }
};

// How a script run ended.
struct ScriptResult {
    bool ok = false;
    int failedStep = -1; // counted from 1; -1 when the script itself is unreadable
    QString message;     // names the step (number and JSON) and what went wrong
    QStringList files;   // screenshots and dumps written, in order
};

// Runs a JSON script of steps against the pages a PageOpener shows:
// open, tap, type, swipe, wait, shot, dump, back, and the phone's own
// keyboard, system_back, background, foreground and frame. Taps are a press and a release
// sent through the window, so the window's own hit-testing decides who gets
// them, exactly as for a finger.
class ScriptRunner {
public:
    struct Options {
        QString outDir;                             // relative shot and dump names land here
        int sliceMs = 16;                           // one frame of a wait step
        std::function<void(const QString&)> onFile; // told of each file written
        std::function<void(const QString&)> onLine; // what a step reports (system_back)
    };

    ScriptRunner(PageOpener& opener, Options options);

    ScriptResult runFile(const QString& path);
    ScriptResult run(const Value& script);

    // Checks the whole script before anything runs: an empty string when it is
    // well formed, else the message, with the step number in `badStep`.
    static QString validate(const Value& script, int* badStep);

    // Finds the element a selector names on `page`; null with a reason when
    // none matches. "at" selectors name a point, not an element.
    static QWidget* find(QWidget* page, const Value& selector, QString* error);
    // Presses and releases at `pagePoint` through the page's window.
    static bool tapAt(QWidget* page, QPoint pagePoint, QString* error);

private:
    QString runStep(const Value& step);
    QString tap(const Value& selector);
    // A finger pressed at `from`, moved to `to` over `ms` in frame steps, then lifted (page
    // coordinates).
    QString swipe(QPoint from, QPoint to, int ms);
    // One frame of a swipe: the stepped clock moves by `ms`, or real time passes.
    void frame(int ms);
    QString type(const Value& args);
    void wait(qint64 ms);
    QString shot(const QString& name);
    QString dump(const QString& name);
    QString outputPath(const QString& name) const;
    void settle();

    PageOpener& m_opener;
    Options m_options;
    QStringList m_files;
};

} // namespace kelmoro::host
