#include "plugin/scan_image_item.h"

namespace kelmoro::plugin {

bool ScanImageMap::insert(const QString& key, Items items)
{
    if (m_index.contains(key))
        return false;
    m_index.insert(key, m_entries.size());
    m_entries.emplace_back(key, std::move(items));
    return true;
}

const ScanImageMap::Items* ScanImageMap::find(const QString& key) const
{
    auto it = m_index.constFind(key);
    return it == m_index.constEnd() ? nullptr : &m_entries[*it].second;
}

ScanImageMap::Items* ScanImageMap::find(const QString& key)
{
    auto it = m_index.constFind(key);
    return it == m_index.constEnd() ? nullptr : &m_entries[*it].second;
}

QStringList ScanImageMap::keys() const
{
    QStringList out;
    out.reserve(qsizetype(m_entries.size()));
    for (const auto& e : m_entries)
        out << e.first;
    return out;
}

} // namespace kelmoro::plugin
