/*
 * Turns the host's command line into checked HostOptions, or into a help request or a one-line
 * error. The table in optionInfos() feeds both the parser and the test for repeated options.
 * parseHostOptions() then takes the options one by one and returns at the first bad value, so the
 * order of its blocks decides which error the user sees and which values later checks can rely on.
 * The inset helpers supply a phone's usual safe area and refuse margins that would fill the frame.
 */
#include "host_options.h"

#include <kelmoro/kelmoro.h>

#include <QCommandLineParser>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <cmath>

#ifndef KELMORO_DEBUG_BASE_URL
// Used only when the build doesn't define the address itself; debugBasePort() then gives 8787.
#define KELMORO_DEBUG_BASE_URL "http://127.0.0.1:8787"
#endif

namespace kelmoro::host {

namespace {
// Bounds that keep a typo (an extra zero) from asking for a giant window.
constexpr int kMinSide = 100;
// Both bounds are inclusive and hold for each side alone, so 100x4096 passes and 99x667 doesn't.
constexpr int kMaxSide = 4096;
constexpr double kMaxDpr = 8.0;
// The text scales the module takes.
constexpr double kMinTextScale = KELMORO_MIN_TEXT_SCALE;
// The help line of --text-scale spells its range out by hand, so it has to be changed along with
// these limits.
constexpr double kMaxTextScale = KELMORO_MAX_TEXT_SCALE;
// A phone's status bar, and a notched phone's notch and home indicator.
constexpr double kStatusBar = 20;
// All of these are logical pixels. The notch goes to the top in portrait and to both sides in
// landscape.
constexpr double kNotch = 47;
constexpr double kHomeIndicator = 34;
// Replaces kHomeIndicator at the bottom edge when a notched phone lies on its side.
constexpr double kLandscapeHomeIndicator = 21;

// One option of the command line: its name, help line and value name.
struct OptionInfo {
    // Written without dashes: the parser is asked for options by this same text, and optionError()
    // puts the "--" in front.
    QString name;
    QString description;
    QString valueName; // empty for a flag
};

// Built on the first call and then shared. A new option needs an entry here as well as a block in
// parseHostOptions(), because the parser rejects names it wasn't given.
const QList<OptionInfo>& optionInfos()
{
    static const QList<OptionInfo> list = {
        {"size", "Logical size of the phone frame, WxH (default 375x667).", "WxH"},
        {"dpr", "Device pixel ratio of the frame (default: the screen's own; 1 headless).", "N"},
        {"insets",
         "Safe area of the frame in logical pixels, top,left,bottom,right (default: a phone's "
         "usual ones for the size).",
         "T,L,B,R"},
        {"text-scale", "System text scale reported to the module, 0.5 to 4 (default 1).", "F"},
        {"bury", "How \"flutter_bury_channel\" behaves: answer, fail or none (default answer).",
         "mode"},
        {"photos",
         "Folder of pictures the photo plugin scans (default: a generated sample library).", "DIR"},
        {"camera",
         "File the camera returns; an empty value means no photo (default: a file dialog).",
         "PATH"},
        {"platform", "Platform fact reported to the module: ios or android (default ios).", "name"},
        {"api-fixtures", "Answer a request path with DIR/<path>.json when that file exists.",
         "DIR"},
        {"api-port", "Port of the demo API on 127.0.0.1 (default: the debug base URL's port).",
         "port"},
        {"channel-log", "Write every channel call, event and close as JSON lines.", "FILE"},
        {"api-log", "Write every demo API request as JSON lines.", "FILE"},
        {"headless", "Run offscreen, without a window.", {}},
        {"script", "Run the steps of a JSON script, then exit.", "FILE"},
        {"tour", "Run the bundled tour over every page, then exit.", {}},
        {"exit-after-first-frame",
         "Show \"/\" and exit once the first frame with its report loaded is painted.",
         {}},
        {"out", "Folder for screenshots and dumps (default out).", "DIR"},
    };
    return list;
}

QString optionError(const QString& option, const QString& why)
{
    // The two-argument arg() fills both places in one pass, so a "%1" typed by the user and quoted
    // in `why` is left as it is.
    return QStringLiteral("--%1: %2").arg(option, why);
}

std::optional<QMarginsF> parseInsets(const QString& text)
{
    // Empty parts are kept, so "1,,2,3" has four parts and fails on the second, which is no
    // number.
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return std::nullopt;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(v[i]) || v[i] < 0)
            return std::nullopt;
    }
    // The option lists top, left, bottom, right, but QMarginsF takes left, top, right, bottom.
    // "47,0,34,0" thus becomes QMarginsF(0, 47, 0, 34).
    return QMarginsF(v[1], v[0], v[3], v[2]);
}

std::optional<QSize> parseSize(const QString& text)
{
    // Five digits at most keep toInt() from overflowing. The real range is the caller's to check:
    // "99999x1" matches here and is refused there.
    static const QRegularExpression re(QStringLiteral("^(\\d{1,5})[x×X](\\d{1,5})$"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    return QSize(m.captured(1).toInt(), m.captured(2).toInt());
}
} // namespace

QMarginsF phoneInsets(QSize size)
{
    // Turned upright first, so that 844 × 390 is recognised as the same phone as 390 × 844. A
    // square frame counts as portrait.
    const QSize portrait = size.width() <= size.height() ? size : size.transposed();
    const bool notched = portrait == QSize(390, 844) || portrait == QSize(414, 896);
    if (size.width() <= size.height())
        return notched ? QMarginsF(0, kNotch, 0, kHomeIndicator) : QMarginsF(0, kStatusBar, 0, 0);
    return notched ? QMarginsF(kNotch, 0, kNotch, kLandscapeHomeIndicator) : QMarginsF();
}

QString checkInsets(const QMarginsF& insets, QSize size)
{
    // Margins that exactly use up a side are refused too: left 200 and right 175 in a frame 375
    // wide leave 0.
    if (insets.left() + insets.right() >= size.width()
        || insets.top() + insets.bottom() >= size.height())
        return QStringLiteral("the insets leave no room in a %1 × %2 frame")
            .arg(size.width())
            .arg(size.height());
    return {};
}

quint16 debugBasePort()
{
    // 80 is returned when the URL names no port.
    return quint16(QUrl(QStringLiteral(KELMORO_DEBUG_BASE_URL)).port(80));
}

// Callers must look at helpRequested as well as ok(), since a help request carries no error. After
// an error the options may be only partly filled in. The help text is set on every path.
HostOptionsParse parseHostOptions(const QStringList& arguments)
{
    HostOptionsParse result;
    QCommandLineParser parser;
    // Makes "-size" mean the same as "--size" instead of a run of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("The substitute host: opens the module's pages, answers its channels and "
                       "serves the demo API."));
    // An ordinary option: parse() neither prints the help nor exits, so acting on the request is
    // left to the caller.
    const QCommandLineOption help(QStringList{"h", "help"}, QStringLiteral("Show this help."));
    parser.addOption(help);
    for (const OptionInfo& s : optionInfos()) {
        if (s.valueName.isEmpty())
            parser.addOption(QCommandLineOption(s.name, s.description));
        else
            parser.addOption(QCommandLineOption(s.name, s.description, s.valueName));
    }
    // The usage line names the program the same way whether or not Qt has started.
    result.helpText = parser.helpText();
    // Swaps whatever stands before " [options]", program path included, for a fixed name. It has
    // to follow the loop above, since the help text lists only options already added.
    result.helpText.replace(0, result.helpText.indexOf(QStringLiteral(" [options]")),
                            QStringLiteral("Usage: kelmoro-host"));

    // Comes before the help test, so an unknown option is an error even next to --help.
    if (!parser.parse(arguments)) {
        result.error = parser.errorText();
        return result;
    }
    // Comes before the remaining checks, so --help still works beside a stray argument or a bad
    // value.
    if (parser.isSet(help)) {
        result.helpRequested = true;
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        result.error =
            QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first());
        return result;
    }
    // Each option once: a repeated option is more likely a mistake than a wish.
    for (const OptionInfo& s : optionInfos()) {
        // Flags are exempt, as giving one twice changes nothing: "--headless --headless" passes,
        // while two --size options are refused.
        if (!s.valueName.isEmpty() && parser.values(s.name).size() > 1) {
            result.error = optionError(s.name, QStringLiteral("given more than once"));
            return result;
        }
    }

    HostOptions& o = result.options;
    // Returns a copy of `result`, so each check below can report its error and leave in one
    // statement.
    auto fail = [&](const QString& option, const QString& why) {
        result.error = optionError(option, why);
        return result;
    };

    // Must stay ahead of the insets block, which measures the margins against o.size.
    if (parser.isSet("size")) {
        const auto size = parseSize(parser.value("size"));
        if (!size)
            return fail("size", QStringLiteral("expected WxH such as 375x667, got \"%1\"")
                                    .arg(parser.value("size")));
        if (size->width() < kMinSide || size->height() < kMinSide || size->width() > kMaxSide
            || size->height() > kMaxSide)
            return fail(
                "size",
                QStringLiteral("each side must be from %1 to %2").arg(kMinSide).arg(kMaxSide));
        o.size = *size;
    }
    if (parser.isSet("dpr")) {
        bool ok = false;
        const double dpr = parser.value("dpr").toDouble(&ok);
        // "nan" compares false with both bounds and would slip through without the isfinite()
        // test. Exactly 8 is allowed, 0 is not.
        if (!ok || !std::isfinite(dpr) || dpr <= 0 || dpr > kMaxDpr)
            return fail("dpr",
                        QStringLiteral("expected a number above 0 and at most %1, got \"%2\"")
                            .arg(kMaxDpr)
                            .arg(parser.value("dpr")));
        o.dpr = dpr;
    }
    if (parser.isSet("insets")) {
        const auto insets = parseInsets(parser.value("insets"));
        if (!insets)
            return fail("insets",
                        QStringLiteral("expected four numbers from 0, T,L,B,R such as 47,0,34,0, "
                                       "got \"%1\"")
                            .arg(parser.value("insets")));
        // Without --size this measures against the default 375 × 667 frame.
        if (const QString why = checkInsets(*insets, o.size); !why.isEmpty())
            return fail("insets", why);
        o.insets = *insets;
    }
    if (parser.isSet("text-scale")) {
        bool ok = false;
        const double scale = parser.value("text-scale").toDouble(&ok);
        // Both ends of the range are allowed.
        if (!ok || !std::isfinite(scale) || scale < kMinTextScale || scale > kMaxTextScale)
            return fail("text-scale", QStringLiteral("expected a number from %1 to %2, got \"%3\"")
                                          .arg(kMinTextScale)
                                          .arg(kMaxTextScale)
                                          .arg(parser.value("text-scale")));
        o.textScale = scale;
    }
    if (parser.isSet("bury")) {
        // The comparison is case-sensitive, so "Fail" is refused.
        const QString v = parser.value("bury");
        if (v == QLatin1String("answer"))
            o.bury = BuryMode::Answer;
        else if (v == QLatin1String("fail"))
            o.bury = BuryMode::Fail;
        else if (v == QLatin1String("none"))
            o.bury = BuryMode::None;
        else
            return fail("bury", QStringLiteral("expected answer, fail or none, got \"%1\"").arg(v));
    }
    if (parser.isSet("photos")) {
        o.photosDir = parser.value("photos");
        // An empty value fails here as well, so an empty photosDir can only mean that the option
        // was not given.
        if (!QFileInfo(o.photosDir).isDir())
            return fail("photos", QStringLiteral("no such folder: %1").arg(o.photosDir));
    }
    if (parser.isSet("camera")) {
        o.camera = parser.value("camera");
        // Empty is a valid choice, "no photo", and skips the file test. Leaving the option out
        // keeps o.camera absent, which means asking the user.
        if (!o.camera->isEmpty() && !QFileInfo(*o.camera).isFile())
            return fail("camera", QStringLiteral("no such file: %1").arg(*o.camera));
    }
    if (parser.isSet("platform")) {
        const QString v = parser.value("platform");
        if (v == QLatin1String("ios"))
            o.platform = HostPlatform::Ios;
        else if (v == QLatin1String("android"))
            o.platform = HostPlatform::Android;
        else
            return fail("platform", QStringLiteral("expected ios or android, got \"%1\"").arg(v));
    }
    if (parser.isSet("api-fixtures")) {
        o.apiFixturesDir = parser.value("api-fixtures");
        if (!QFileInfo(o.apiFixturesDir).isDir())
            return fail("api-fixtures", QStringLiteral("no such folder: %1").arg(o.apiFixturesDir));
    }
    if (parser.isSet("api-port")) {
        bool ok = false;
        const uint port = parser.value("api-port").toUInt(&ok);
        // Tested before the cast to quint16, which would silently wrap: 70000 would become 4464. A
        // negative number already fails in toUInt().
        if (!ok || port > 65535)
            return fail("api-port", QStringLiteral("expected a port from 0 to 65535, got \"%1\"")
                                        .arg(parser.value("api-port")));
        o.apiPort = quint16(port);
    }
    // Both logs follow the same rules. The file need not exist yet; only an empty name or an
    // existing folder is refused.
    for (const char* name : {"channel-log", "api-log"}) {
        if (!parser.isSet(name))
            continue;
        const QString file = parser.value(name);
        if (file.isEmpty())
            return fail(name, QStringLiteral("needs a file name"));
        if (QFileInfo(file).isDir())
            return fail(name, QStringLiteral("is a folder, not a file: %1").arg(file));
        (QLatin1String(name) == QLatin1String("api-log") ? o.apiLog : o.channelLog) = file;
    }
    // Only read here; whether it is allowed depends on the script, tour and first-frame options,
    // so that test waits until they are known.
    o.headless = parser.isSet("headless");
    if (parser.isSet("script")) {
        o.scriptFile = parser.value("script");
        if (!QFileInfo(o.scriptFile).isFile())
            return fail("script", QStringLiteral("no such file: %1").arg(o.scriptFile));
    }
    o.tour = parser.isSet("tour");
    // Relies on the script block above having filled in o.scriptFile. The run takes its steps from
    // one source only.
    if (o.tour && !o.scriptFile.isEmpty())
        return fail("tour", QStringLiteral("cannot be combined with --script; choose one"));
    o.exitAfterFirstFrame = parser.isSet("exit-after-first-frame");
    if (o.exitAfterFirstFrame && (o.tour || !o.scriptFile.isEmpty()))
        return fail("exit-after-first-frame",
                    QStringLiteral("cannot be combined with --script or --tour"));
    // Offscreen there is nobody to click: without steps the run would never end.
    if (o.headless && !o.tour && o.scriptFile.isEmpty() && !o.exitAfterFirstFrame)
        return fail("headless", QStringLiteral("needs steps to run: add --script FILE or --tour"));
    if (parser.isSet("out")) {
        o.outDir = parser.value("out");
        if (o.outDir.isEmpty())
            return fail("out", QStringLiteral("needs a folder name"));
        // A folder that doesn't exist yet is accepted; only a name already taken by something else
        // is refused. Without the option outDir keeps its default.
        if (QFileInfo(o.outDir).exists() && !QFileInfo(o.outDir).isDir())
            return fail("out", QStringLiteral("exists and is not a folder: %1").arg(o.outDir));
    }
    return result;
}

} // namespace kelmoro::host
