/*
 * Receives the method calls the module sends over its channels, logs them and replies for the
 * host. install() puts one handler on HostBridge, receive() sorts calls by channel name to bury(),
 * plugin() or events(), and the reply goes out through answer(), fail() or unhandled(), which
 * write the log first. Jumps and tracking leave as signals once the module has its answer. With
 * the Android setting, a scan also starts thumbnail work, whose events go back to the module
 * through pushThumbnails().
 */
#include "host_channels.h"

#include "photo_library.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace kelmoro::host {

namespace {
QString deliveryName(PushStatus status)
{
    switch (status) {
    case PushStatus::Delivered: return QStringLiteral("delivered");
    case PushStatus::NotListening: return QStringLiteral("not_listening");
    // Leaves the switch so that the return below covers it; without a default label the compiler
    // can warn when a status is added.
    case PushStatus::Malformed: break;
    }
    return QStringLiteral("malformed");
}
} // namespace

HostChannels::HostChannels(HostChannelsConfig config, ChannelLog& log, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_log(log)
{
    // Without the Android setting m_thumbnails stays null, which is what plugin() and
    // waitForThumbnails() test.
    if (m_config.android) {
        QPointer<HostChannels> self(this);
        m_thumbnails =
            std::make_unique<ThumbnailMaker>(m_config.thumbnailDir, [self](const Value& event) {
                if (self)
                    self->pushThumbnails(event);
            });
        connect(m_thumbnails.get(), &ThumbnailMaker::finished, this,
                &HostChannels::thumbnailsFinished);
    }
}

HostChannels::~HostChannels()
{
    // The installed handler holds a bare `this`, so it must go before the object does. An instance
    // that was never installed leaves the bridge alone.
    if (m_installed)
        HostBridge::instance().setDefaultHandler({});
}

void HostChannels::install()
{
    // One handler for every channel, so calls the host knows nothing of are
    // logged too before they fail with "no_handler".
    HostBridge& bridge = HostBridge::instance();
    // Empties the slots of the single channels, so that their calls fall to the default handler
    // set next.
    for (const char* channel : {buryChannel, pluginChannel, eventChannel})
        bridge.setChannelHandler(QString::fromLatin1(channel), {});
    bridge.setDefaultHandler(
        [this](const HostCall& call, HostReply reply) { receive(call, std::move(reply)); });
    m_installed = true;
}

QString HostChannels::libraryDir() const
{
    // An empty photosDir stands for the sample library; plugin() makes the same test before it
    // generates one.
    return m_config.photosDir.isEmpty() ? m_config.sampleDir : m_config.photosDir;
}

void HostChannels::waitForThumbnails()
{
    if (m_thumbnails)
        m_thumbnails->waitForDone();
}

void HostChannels::receive(const HostCall& call, HostReply reply)
{
    // Logged before the dispatch, so a call stands in the log ahead of its own answer or failure.
    m_log.call(call);
    if (call.channel == QLatin1String(buryChannel))
        bury(call, reply);
    else if (call.channel == QLatin1String(pluginChannel))
        plugin(call, reply);
    else if (call.channel == QLatin1String(eventChannel))
        events(call, reply);
    else
        unhandled(call, reply);
}

void HostChannels::answer(const HostCall& call, HostReply& reply, const Value& result)
{
    // The log entry comes first, so whatever the reply sets off is logged after it.
    m_log.answered(call, result);
    reply.success(result);
}

void HostChannels::fail(const HostCall& call, HostReply& reply, const QString& code,
                        const QString& message)
{
    m_log.failed(call, code, message);
    reply.error(code, message);
}

void HostChannels::unhandled(const HostCall& call, HostReply& reply)
{
    m_log.unhandled(call);
    reply.notImplemented();
}

void HostChannels::bury(const HostCall& call, HostReply& reply)
{
    static const QStringList tracking = {"PAGE_START", "PAGE_END", "CLICK_EVENT"};
    std::optional<JumpKind> jump;
    if (call.method == QLatin1String("FLUTTER_TO_SEARCH"))
        jump = JumpKind::Search;
    else if (call.method == QLatin1String("FLUTTER_TO_PICTORIAL"))
        jump = JumpKind::Pictorial;
    else if (call.method == QLatin1String("FLUTTER_TO_H5"))
        jump = JumpKind::Web;
    // Tested before the mode: an unknown method is unhandled even under BuryMode::Fail, which
    // fails only the six known ones.
    if (!jump && !tracking.contains(call.method)) {
        unhandled(call, reply);
        return;
    }
    switch (m_config.bury) {
    case BuryMode::None: unhandled(call, reply); return;
    case BuryMode::Fail:
        fail(call, reply, QStringLiteral("host_failure"),
             QStringLiteral("the host could not handle %1").arg(call.method));
        return;
    case BuryMode::Answer: break;
    }
    // Answered first: the module hears back whatever the screen does next.
    answer(call, reply, true);
    if (jump) {
        // Stays empty when the arguments are no object or hold no text under "url"; the jump is
        // requested all the same.
        QString url;
        if (call.arguments.is_object() && call.arguments.contains("url")
            && call.arguments["url"].is_string())
            url = QString::fromStdString(call.arguments["url"].get<std::string>());
        emit jumpRequested(*jump, url);
    } else {
        emit tracked(call.method, call.arguments);
    }
}

void HostChannels::plugin(const HostCall& call, HostReply& reply)
{
    if (call.method == QLatin1String("native_camera")) {
        camera(call, reply);
        return;
    }
    if (call.method != QLatin1String("scan_image_picker")) {
        unhandled(call, reply);
        return;
    }
    QString error;
    // The && keeps ensureSampleLibrary() away from a folder the user chose.
    if (m_config.photosDir.isEmpty()
        && !PhotoLibrary::ensureSampleLibrary(m_config.sampleDir, &error)) {
        fail(call, reply, QStringLiteral("scan_failed"), error);
        return;
    }
    const Value library = PhotoLibrary::scan(libraryDir(), m_config.android);
    answer(call, reply, library);
    if (m_thumbnails) {
        // Started after the reply has gone, as an Android host makes its
        // thumbnails while the module already shows the list.
        QPointer<HostChannels> self(this);
        // A zero timer fires from the event loop, after this call has returned, so the lambda
        // needs its own copy of `library`.
        QTimer::singleShot(0, this, [self, library] {
            if (self && self->m_thumbnails)
                self->m_thumbnails->start(library);
        });
    }
}

void HostChannels::camera(const HostCall& call, HostReply reply)
{
    if (m_config.camera) {
        // A relative path is made absolute against the working directory: "a.jpg" in /work becomes
        // "/work/a.jpg". An empty one stays empty, meaning no photo.
        const QString path =
            m_config.camera->isEmpty() ? QString() : QFileInfo(*m_config.camera).absoluteFilePath();
        answer(call, reply, path.toStdString());
        return;
    }
    if (!m_picker) {
        // Nobody to ask (a headless run): the camera took no photo.
        answer(call, reply, std::string());
        return;
    }
    QPointer<HostChannels> self(this);
    // The picker may call back after this method has returned, so call and reply are copied in;
    // `mutable` lets answer() take the copied reply by reference.
    m_picker([self, call, reply](const QString& path) mutable {
        if (self)
            self->answer(call, reply, path.toStdString());
    });
}

void HostChannels::events(const HostCall& call, HostReply& reply)
{
    // The flag only feeds isEventListening(); pushThumbnails() doesn't consult it and logs the
    // status the bridge returns.
    if (call.method == QLatin1String("listen"))
        m_listening = true;
    else if (call.method == QLatin1String("cancel"))
        m_listening = false;
    else {
        unhandled(call, reply);
        return;
    }
    answer(call, reply, nullptr);
}

void HostChannels::pushThumbnails(const Value& event)
{
    // Pushed before it is logged, since the log entry names the delivery result.
    const PushStatus status =
        HostBridge::instance().pushEvent(QString::fromLatin1(eventChannel), event);
    m_log.event(QString::fromLatin1(eventChannel), event, deliveryName(status));
}

} // namespace kelmoro::host
