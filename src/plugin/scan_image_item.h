#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace kelmoro::plugin {

// One photo of the host's library, as the host reported it.
struct ScanImageItem {
    std::optional<QString> path;     // what the module shows; the selection key on hosts other than Android
    std::optional<QString> realPath; // the photo's own file; the selection key on Android hosts
    std::optional<qint64> size;      // kept as reported, used nowhere

    bool operator==(const ScanImageItem&) const = default;
};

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
