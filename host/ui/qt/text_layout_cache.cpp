/*
 * Keeps laid-out lines of text in one process-wide map keyed by text, face, size and weight, so Qt
 * shapes each distinct line only once. laid_out_line looks the key up under the mutex using a
 * string_view key, so a hit builds no std::string. On a miss it empties the whole map if it is
 * full, lays the line out, stores one copy and returns another. The hash and the equality are both
 * transparent, so a LineKeyView and a stored LineKey compare and hash alike.
 */
#include "host/ui/qt/text_layout_cache.h"

#include <QFontMetricsF>
#include <QString>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "host/ui/qt/qt_text_renderer.h"

namespace host {
namespace {

struct LineKeyView {
    std::string_view text;
    FontFace face;
    double size;
    int weight;
};

struct LineKey {
    std::string text;
    FontFace face;
    double size;
    int weight;
    LineKeyView view() const { return {text, face, size, weight}; }
};

// Combines the text hash with the size hash, then folds in weight and face. Equal keys under
// LineEqual use the same four fields, so they always hash alike.
struct LineHash {
    using is_transparent = void;
    std::size_t operator()(const LineKeyView& k) const {
        std::size_t h = std::hash<std::string_view>{}(k.text);
        h ^= std::hash<double>{}(k.size) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        h ^= static_cast<std::size_t>(k.weight) * 31U + static_cast<std::size_t>(k.face);
        return h;
    }
    std::size_t operator()(const LineKey& k) const { return (*this)(k.view()); }
};

struct LineEqual {
    using is_transparent = void;
    static bool same(const LineKeyView& a, const LineKeyView& b) {
        return a.text == b.text && a.face == b.face && a.size == b.size && a.weight == b.weight;
    }
    bool operator()(const LineKeyView& a, const LineKey& b) const { return same(a, b.view()); }
    bool operator()(const LineKey& a, const LineKeyView& b) const { return same(a.view(), b); }
    bool operator()(const LineKey& a, const LineKey& b) const { return same(a.view(), b.view()); }
};

// The mutex guards `lines`, and every access in this file takes it first.
struct Cache {
    std::mutex mutex;
    std::unordered_map<LineKey, LaidOutLine, LineHash, LineEqual> lines;
};

// Never destroyed: lines hold fonts, which must not outlive the GUI application object.
Cache& cache() {
    static Cache* instance = new Cache;
    return *instance;
}

// Measures with the whole-pixel font from qt_font and multiplies each metric by `factor`, so the
// metrics are in the requested size while the QStaticText stays in the scaled font. prepare()
// readies the text for drawing while the cache lock is held, instead of at the first draw.
LaidOutLine lay_out(std::string_view text, FontFace face, double size, int weight) {
    const ScaledFont f = qt_font(face, size, weight);
    const QFontMetricsF metrics(f.font);
    const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    LaidOutLine line{
        f.font,
        f.factor,
        {metrics.horizontalAdvance(s) * f.factor, metrics.ascent() * f.factor, metrics.descent() * f.factor},
        QStaticText(s)};
    line.text.setTextFormat(Qt::PlainText);
    line.text.setPerformanceHint(QStaticText::AggressiveCaching);
    line.text.prepare(QTransform(), f.font);
    return line;
}

}  // namespace

LaidOutLine laid_out_line(std::string_view text, FontFace face, double size, int weight) {
    Cache& c = cache();
    const std::lock_guard lock(c.mutex);
    const LineKeyView key{text, face, size, weight};
    // A hit returns a copy of the stored line, with no layout and no string allocation.
    if (auto found = c.lines.find(key); found != c.lines.end()) return found->second;
    // Empties the map wholesale instead of evicting one entry. The map is cleared at
    // kTextLayoutCacheLines before inserting, so its size never exceeds that bound.
    if (c.lines.size() >= kTextLayoutCacheLines) c.lines.clear();
    LaidOutLine line = lay_out(text, face, size, weight);
    // The stored key owns a copy of the text, since the caller's view need not outlive this call.
    c.lines.emplace(LineKey{std::string(text), face, size, weight}, line);
    return line;
}

std::size_t text_layout_cache_size() {
    Cache& c = cache();
    const std::lock_guard lock(c.mutex);
    return c.lines.size();
}

}  // namespace host
