/*
 * Keeps the photo records of a scan and their texts. A text is an offset and a length into a
 * reference-counted block, so thousands of paths can share one answer's bytes, and the last text
 * to go deletes the block. A null block means absent, which is distinct from "". The map keeps its
 * entries in a vector for order and a hash from key to position for lookup, and both change
 * together in insert.
 */
#include "plugin/scan_image_item.h"

#include <atomic>
#include <cstring>
#include <limits>

namespace kelmoro::plugin {

struct PhotoText::Block {
    std::atomic<int> ref{1};
    QByteArray bytes;
};

PhotoText::PhotoText(const QString& text)
{
    // A block is made even for an empty string, so the text counts as present.
    m_block = new Block;
    m_block->bytes = text.toUtf8();
    m_length = quint32(m_block->bytes.size());
}

PhotoText::PhotoText(const std::optional<QString>& text)
{
    if (text)
        *this = PhotoText(*text);
}

PhotoText::PhotoText(const PhotoText& other)
    : m_block(other.m_block), m_offset(other.m_offset), m_length(other.m_length)
{
    // Relaxed order is enough here: `other` holds a reference, so the count cannot reach zero
    // meanwhile.
    if (m_block)
        m_block->ref.fetch_add(1, std::memory_order_relaxed);
}

PhotoText::PhotoText(PhotoText&& other) noexcept
    : m_block(std::exchange(other.m_block, nullptr)), m_offset(std::exchange(other.m_offset, 0)),
      m_length(std::exchange(other.m_length, 0))
{
}

PhotoText& PhotoText::operator=(PhotoText other) noexcept
{
    // `other` is already a copy, so assigning a text to itself works, and the old block is
    // released when `other` ends.
    std::swap(m_block, other.m_block);
    std::swap(m_offset, other.m_offset);
    std::swap(m_length, other.m_length);
    return *this;
}

PhotoText::~PhotoText()
{
    // The acquire-release order makes what other threads did with the block visible before the
    // last owner deletes it.
    if (m_block && m_block->ref.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete m_block;
}

PhotoText PhotoText::view(const QByteArray& bytes, std::size_t offset, std::size_t length)
{
    Q_ASSERT(offset + length <= std::size_t(bytes.size()));
    PhotoText t;
    t.m_block = new Block;
    t.m_block->bytes = bytes;
    // Bytes that someone else owns (QByteArray::fromRawData) could go while
    // views remain: those are copied once.
    if (!t.m_block->bytes.data_ptr().d_ptr() && !t.m_block->bytes.isEmpty())
        t.m_block->bytes.detach();
    t.m_offset = quint32(offset);
    t.m_length = quint32(length);
    return t;
}

PhotoText PhotoText::viewLike(const PhotoText& like, std::size_t offset, std::size_t length)
{
    // An absent `like` gives an absent text, whatever the offset and length.
    PhotoText t = like.m_block ? like : PhotoText();
    if (!t.m_block)
        return t;
    Q_ASSERT(offset + length <= std::size_t(t.m_block->bytes.size()));
    t.m_offset = quint32(offset);
    t.m_length = quint32(length);
    return t;
}

const char* PhotoText::bytes() const
{
    return m_block ? m_block->bytes.constData() + m_offset : nullptr;
}

QString PhotoText::text() const
{
    // The length must be passed, as a view into an answer has no terminating zero.
    return m_block ? QString::fromUtf8(bytes(), qsizetype(m_length)) : QString();
}

PhotoText::operator std::optional<QString>() const
{
    if (!m_block)
        return std::nullopt;
    return text();
}

bool PhotoText::operator==(const PhotoText& other) const
{
    if (!m_block || !other.m_block)
        return !m_block && !other.m_block;
    return m_length == other.m_length && std::memcmp(bytes(), other.bytes(), m_length) == 0;
}

bool ScanImageMap::insert(const QString& key, Items items)
{
    if (m_index.contains(key))
        return false;
    // The position is the size before the append: the first key gets 0, the second 1.
    m_index.insert(key, m_entries.size());
    // The append may move the entries, so pointers from find do not outlast an insert.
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
