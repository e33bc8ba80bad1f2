#include "machine/display/frame_encoder.h"

#include <string.h>

#include <algorithm>

namespace tarn::display {

namespace {

// Low byte first, so 1280 (0x0500) becomes 00 05. Bits above the lowest 16 are dropped.
void put16(std::string& out, int v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

// A rectangle with x = -5 and w = 20 becomes x = 0, w = 15. One wholly outside the image comes out
// with a zero or negative size, so callers must test the result before using it.
ScreenRect clip(const ScreenRect& r, int width, int height) {
    const int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
    const int x1 = std::min(width, r.x + r.w), y1 = std::min(height, r.y + r.h);
    return ScreenRect{x0, y0, x1 - x0, y1 - y0};
}

// Length of the UTF-8 sequence at s[i], or 0 when it is not a valid one.
size_t utf8Length(std::string_view s, size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;
    unsigned min;
    unsigned cp;
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        min = 0x80;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        min = 0x800;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        min = 0x10000;
        cp = c & 0x07;
    } else
        return 0;
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        const unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (d & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

std::string encodeScreenUpdate(const RgbImage& image, const std::vector<ScreenRect>& rects) {
    std::vector<ScreenRect> parts;
    // Four header bytes, then 8 plus the pixels per part: one 10x2 part makes 4 + 8 + 60 = 72.
    size_t bytes = 4;
    for (const ScreenRect& r : rects) {
        const ScreenRect c = clip(r, image.width, image.height);
        if (c.empty()) continue;
        parts.push_back(c);
        bytes += 8 + static_cast<size_t>(c.w) * c.h * 3;
    }
    std::string out;
    out.reserve(bytes);
    out += static_cast<char>(kScreenUpdate);
    out += '\0';
    // Counts the parts left after clipping, so it matches what follows.
    put16(out, static_cast<int>(parts.size()));
    for (const ScreenRect& r : parts) {
        put16(out, r.x);
        put16(out, r.y);
        put16(out, r.w);
        put16(out, r.h);
        for (int y = r.y; y < r.y + r.h; ++y) {
            const uint8_t* row = image.rgb.data() + (static_cast<size_t>(y) * image.width + r.x) * 3;
            out.append(reinterpret_cast<const char*>(row), static_cast<size_t>(r.w) * 3);
        }
    }
    return out;
}

// Every check comes before the first change, so false leaves batch as it was. The text before
// "lines" must be identical in both messages, and the array must be the last member.
bool appendLogLines(std::string& batch, std::string_view more) {
    static constexpr std::string_view kLines = "\"lines\":[";
    static constexpr std::string_view kEnd = "]}";
    const std::string_view older = batch;
    const size_t a = older.find(kLines);
    const size_t b = more.find(kLines);
    if (a == std::string_view::npos || b == std::string_view::npos || older.substr(0, a) != more.substr(0, b))
        return false;
    const size_t first = b + kLines.size();
    if (older.size() < a + kLines.size() + kEnd.size() || more.size() < first + kEnd.size() ||
        older.substr(older.size() - kEnd.size()) != kEnd || more.substr(more.size() - kEnd.size()) != kEnd)
        return false;
    const std::string_view lines = more.substr(first, more.size() - kEnd.size() - first);
    if (lines.empty()) return true;
    batch.resize(batch.size() - kEnd.size());
    // An empty older array ends in '[' here and needs no comma.
    if (batch.back() != '[') batch += ',';
    batch.append(lines);
    batch.append(kEnd);
    return true;
}

void appendJsonString(std::string& out, std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t n = utf8Length(text, i);
        if (n == 0) {
            // Each invalid byte becomes one U+FFFD, and scanning resumes at the next byte, keeping
            // valid text after it.
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (n > 1) {
            out.append(text.substr(i, n));
            i += n;
            continue;
        }
        ++i;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

}  // namespace tarn::display
