#pragma once

#include <QLabel>

namespace kelmoro::report {

// A one-line label for the report's large figures. At a phone's pixel ratio
// their glyphs are too large for Qt's glyph cache, so Qt loads each glyph's
// outline and fills it on every paint, which makes the amount the costliest
// text of the first frame and of every counting frame. This label takes such
// glyphs from a cache of filled glyphs instead (the same outlines, filled the
// same way); smaller text is painted by QLabel itself.
class LargeLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // The glyph pictures held, shared by every large label; bounded in bytes.
    static qint64 cachedBytes();
    static constexpr qint64 kCacheBytes = 4 << 20;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace kelmoro::report
