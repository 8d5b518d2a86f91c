#pragma once

#include <QMarginsF>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelmoro::host {

// How the host answers "flutter_bury_channel".
enum class BuryMode { Answer, Fail, None };
// The platform fact the host reports to the module.
enum class HostPlatform { Ios, Android };

// Everything the host's command line can set, already checked.
struct HostOptions {
    QSize size{375, 667};      // logical pixels of the phone frame
    std::optional<double> dpr; // device pixel ratio; the screen's own when absent
    // The frame's safe area (status bar, home indicator); absent: phoneInsets(size).
    std::optional<QMarginsF> insets;
    double textScale = 1.0; // the system text size reported to the module
    BuryMode bury = BuryMode::Answer;
    QString photosDir;             // empty: the generated sample library
    std::optional<QString> camera; // absent: ask with a file dialog; empty: no photo
    HostPlatform platform = HostPlatform::Ios;
    QString apiFixturesDir;
    std::optional<quint16> apiPort; // absent: the debug base URL's port
    QString channelLog;
    QString apiLog;
    bool headless = false;
    QString scriptFile;
    bool tour = false;
    bool exitAfterFirstFrame = false; // show "/" and exit once its loaded report is painted
    QString outDir = QStringLiteral("out");
};

// The outcome of reading a command line: options, a help request, or an error.
struct HostOptionsParse {
    HostOptions options;
    bool helpRequested = false;
    QString helpText;
    QString error; // empty when the command line is usable
    bool ok() const { return error.isEmpty(); }
};

// Reads the host's arguments (the program name first, as in argv). Needs no
// application object, so it can run before Qt picks its platform plugin.
HostOptionsParse parseHostOptions(const QStringList& arguments);

// The safe area a phone of this logical size usually has: a status bar of 20
// on the classic sizes (375 × 667, 320 × 568 and any other portrait frame),
// a notch of 47 and a home indicator of 34 on 390 × 844 and 414 × 896; turned
// to landscape the notched ones keep 47 at both sides and 21 at the bottom,
// and the others show no status bar.
QMarginsF phoneInsets(QSize size);
// Empty when `insets` leave the frame an area to draw in, else the reason.
QString checkInsets(const QMarginsF& insets, QSize size);

// The port of the debug base URL the module was built with.
quint16 debugBasePort();

} // namespace kelmoro::host
