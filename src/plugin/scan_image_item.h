#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace kelmoro::plugin {

// A photo's text (a path): absent, or UTF-8 bytes in a shared block. A
// library read from the host's answer views that answer's bytes instead of
// holding a copy of each path: 100,000 photos are then a few megabytes of
// records rather than some 40 MB of fresh strings, which a phone would have
// to fault in page by page before the first grid shows. The block stays as
// long as any text views it. Reads like std::optional<QString>; each read
// makes the QString anew, so hot paths read it once.
class PhotoText {
public:
    PhotoText() = default;
    PhotoText(std::nullopt_t) {}
    PhotoText(const QString& text);
    PhotoText(const std::optional<QString>& text);
    PhotoText(const PhotoText& other);
    PhotoText(PhotoText&& other) noexcept;
    PhotoText& operator=(PhotoText other) noexcept;
    ~PhotoText();

    // A view of `length` bytes at `offset` of `bytes`, valid UTF-8 already;
    // `bytes` is shared, not copied.
    static PhotoText view(const QByteArray& bytes, std::size_t offset, std::size_t length);
    // Another view into the block of `like`, or a new block when it has none.
    static PhotoText viewLike(const PhotoText& like, std::size_t offset, std::size_t length);

    bool has_value() const { return m_block != nullptr; }
    explicit operator bool() const { return has_value(); }
    QString operator*() const { return text(); }
    QString value_or(const QString& fallback) const { return has_value() ? text() : fallback; }
    operator std::optional<QString>() const;
    bool isEmpty() const { return m_length == 0; } // absent or ""

    // Lets `text->isEmpty()` read as it does on an optional.
    struct Arrow {
        QString value;
        const QString* operator->() const { return &value; }
    };
    Arrow operator->() const { return {text()}; }

    bool operator==(const PhotoText& other) const;
    bool operator==(const std::optional<QString>& other) const { return *this == PhotoText(other); }

private:
    struct Block;
    QString text() const;
    const char* bytes() const;

    Block* m_block = nullptr;
    quint32 m_offset = 0;
    quint32 m_length = 0;
};

// One photo of the host's library, as the host reported it.
struct ScanImageItem {
    PhotoText path;     // what the module shows; the selection key on hosts other than Android
    PhotoText realPath; // the photo's own file; the selection key on Android hosts
    std::optional<qint64> size; // kept as reported, used nowhere

    bool operator==(const ScanImageItem&) const = default;
};

// Bounds of a scan answer, far above a real library (a phone with 100,000
// photos answers some 14 MB); an answer past either fails the scan as a
// reply of the wrong shape does. Photos are counted over all lists: a
// library of 1,048,576 photos, each under all photos and under its folder,
// is 2,097,152. Without a bound a few bytes per empty photo map cost some 50
// bytes each once read.
inline constexpr std::size_t maxScanPhotos = std::size_t(2) << 20;
inline constexpr qint64 maxScanAnswerBytes = qint64(256) << 20;

// The scan result: directory key → photos, keys in the host's order and
// photos in the order of their list. The first entry under a key wins.
class ScanImageMap {
public:
    using Items = std::vector<ScanImageItem>;
    using Entry = std::pair<QString, Items>;

    // The key of the list of all photos; every other key names a directory.
    static constexpr const char* allImagesKey = "IsKelmoroAlbumAllImages";

    // Appends the entry; false, and nothing changes, when the key is present.
    bool insert(const QString& key, Items items);

    bool contains(const QString& key) const { return m_index.contains(key); }
    const Items* find(const QString& key) const;
    Items* find(const QString& key);
    QStringList keys() const;

    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    const Entry& at(std::size_t i) const { return m_entries.at(i); }
    // The photos of entry `i`, to change in place (keys stay as they are).
    Items& itemsAt(std::size_t i) { return m_entries.at(i).second; }
    std::vector<Entry>::const_iterator begin() const { return m_entries.begin(); }
    std::vector<Entry>::const_iterator end() const { return m_entries.end(); }

    bool operator==(const ScanImageMap& o) const { return m_entries == o.m_entries; }

private:
    std::vector<Entry> m_entries;
    QHash<QString, std::size_t> m_index;
};

} // namespace kelmoro::plugin
