#pragma once

#include "channel_log.h"
#include "host_options.h"
#include <kelmoro/kelmoro_host.h>

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kelmoro::host {

class ThumbnailMaker;

// The native screens the module may ask the host to open.
enum class JumpKind { Search, Pictorial, Web };

// What the host's native side is set up with.
struct HostChannelsConfig {
    BuryMode bury = BuryMode::Answer;
    bool android = false;
    QString photosDir;             // the library to scan; empty: the sample library
    QString sampleDir;             // where the sample library lives (made on the first scan)
    QString thumbnailDir;          // Android thumbnails
    std::optional<QString> camera; // absent: ask the picker; empty: no photo
};

// The host's side of the module's channels: tracking and jumps on
// "flutter_bury_channel", the photo library and the camera on
// "kelmoro_flutter_plugin", thumbnail events on "kelmoro_flutter_plugin_event".
// Every call, answer and event goes to the channel log.
class HostChannels : public QObject {
    Q_OBJECT
public:
    static constexpr const char* buryChannel = "flutter_bury_channel";
    static constexpr const char* pluginChannel = "kelmoro_flutter_plugin";
    static constexpr const char* eventChannel = "kelmoro_flutter_plugin_event";

    // Asks the user for a picture; calls `done` with its path, or an empty
    // text when they chose none.
    using PhotoPicker = std::function<void(std::function<void(const QString& path)> done)>;

    HostChannels(HostChannelsConfig config, ChannelLog& log, QObject* parent = nullptr);
    ~HostChannels() override;

    // Takes over every channel of the module (HostBridge's default handler).
    void install();
    void setPhotoPicker(PhotoPicker picker) { m_picker = std::move(picker); }
    bool isEventListening() const { return m_listening; }
    // The folder that "scan_image_picker" reads.
    QString libraryDir() const;
    // Blocks until thumbnails under way are written; for shutdown and tests.
    void waitForThumbnails();

signals:
    void jumpRequested(kelmoro::host::JumpKind kind, const QString& url);
    void tracked(const QString& method, const kelmoro::Value& arguments);
    void thumbnailsFinished();

private:
    void receive(const HostCall& call, HostReply reply);
    void bury(const HostCall& call, HostReply& reply);
    void plugin(const HostCall& call, HostReply& reply);
    void events(const HostCall& call, HostReply& reply);
    void camera(const HostCall& call, HostReply reply);
    void answer(const HostCall& call, HostReply& reply, const Value& result);
    void fail(const HostCall& call, HostReply& reply, const QString& code, const QString& message);
    void unhandled(const HostCall& call, HostReply& reply);
    void pushThumbnails(const Value& event);

    HostChannelsConfig m_config;
    ChannelLog& m_log;
    PhotoPicker m_picker;
    std::unique_ptr<ThumbnailMaker> m_thumbnails;
    bool m_listening = false;
    bool m_installed = false;
};

} // namespace kelmoro::host
