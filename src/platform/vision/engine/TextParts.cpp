#include "platform/vision/engine/TextParts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace platform::vision {

namespace {

// A step of a channel from one pixel to its left or upper neighbour this large is an edge: of a
// glyph, a border or a panel. Smooth shades (gradients, shadows) stay below it.
constexpr int kEdgeStep = 32;
// A strip of a part holds at least this many lines of text.
constexpr int kLeastLinesOfAStrip = 10;
// Cuts go no deeper than this.
constexpr int kDeepestCut = 16;

enum Mark : uint8_t { Blank = 0, Ink = 1, Across = 2, Down = 3 };

// Every pixel marked: background, ink (an edge that belongs to text or a picture), or a line (an
// edge along a straight run too long for any glyph: a border, a panel's edge, an underline),
// across or down.
class Marks {
public:
    explicit Marks(const QImage& img)
        : w_(img.width())
        , h_(img.height())
        , m_(size_t(w_) * size_t(h_), Blank)
    {
        for (int y = 0; y < h_; ++y) {
            const uchar* row = img.constScanLine(y);
            const uchar* up = y > 0 ? img.constScanLine(y - 1) : row;
            uint8_t* out = &m_[size_t(y) * size_t(w_)];
            for (int x = 0; x < w_; ++x) {
                const uchar* p = row + 3 * x;
                const uchar* left = x > 0 ? p - 3 : p;
                const uchar* above = up + 3 * x;
                int step = 0;
                for (int c = 0; c < 3; ++c)
                    step = std::max({step, std::abs(int(p[c]) - int(left[c])), std::abs(int(p[c]) - int(above[c]))});
                out[x] = step > kEdgeStep ? Ink : Blank;
            }
        }
        // Runs longer than the tallest glyph of a screen, along a row or a column, are lines.
        const int longest = std::max(48, std::min(w_, h_) / 22);
        for (int y = 0; y < h_; ++y) {
            uint8_t* row = &m_[size_t(y) * size_t(w_)];
            for (int x = 0; x < w_;) {
                if (row[x] == Blank) {
                    ++x;
                    continue;
                }
                int end = x;
                while (end < w_ && row[end] != Blank)
                    ++end;
                if (end - x >= longest)
                    std::fill(row + x, row + end, Across);
                x = end;
            }
        }
        std::vector<int> run(size_t(w_), 0);
        const auto endRun = [&](int x, int y) {
            if (run[size_t(x)] >= longest)
                for (int k = y - run[size_t(x)]; k < y; ++k)
                    m_[size_t(k) * size_t(w_) + size_t(x)] = Down;
            run[size_t(x)] = 0;
        };
        for (int y = 0; y < h_; ++y) {
            const uint8_t* row = &m_[size_t(y) * size_t(w_)];
            for (int x = 0; x < w_; ++x) {
                if (row[x] != Blank)
                    ++run[size_t(x)];
                else
                    endRun(x, y);
            }
        }
        for (int x = 0; x < w_; ++x)
            endRun(x, h_);
    }

    uint8_t at(int x, int y) const { return m_[size_t(y) * size_t(w_) + size_t(x)]; }
    int width() const { return w_; }
    int height() const { return h_; }

private:
    int w_, h_;
    std::vector<uint8_t> m_;
};

// What a region holds, row by row and column by column.
struct Profile {
    QRect region;
    std::vector<int> rowInk, colInk; // ink pixels in each row and column of the region
    std::vector<int> rowAcross;      // pixels of lines across in each row
    std::vector<int> colAcross;      // pixels of lines across in each column
    std::vector<int> rowDown, colDown; // pixels of lines down in each row and column
    QRect ink;                         // the bounds of the ink; empty when there is none
    int lineHeight = 0;                // the middle height of the rows of text
    int lines = 0;                     // how many rows of text
};

Profile profileOf(const Marks& marks, const QRect& r)
{
    Profile p;
    p.region = r;
    p.rowInk.assign(size_t(r.height()), 0);
    p.rowAcross.assign(size_t(r.height()), 0);
    p.rowDown.assign(size_t(r.height()), 0);
    p.colInk.assign(size_t(r.width()), 0);
    p.colAcross.assign(size_t(r.width()), 0);
    p.colDown.assign(size_t(r.width()), 0);
    for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < r.width(); ++x) {
            switch (marks.at(r.x() + x, r.y() + y)) {
            case Ink:
                ++p.rowInk[size_t(y)];
                ++p.colInk[size_t(x)];
                break;
            case Across:
                ++p.rowAcross[size_t(y)];
                ++p.colAcross[size_t(x)];
                break;
            case Down:
                ++p.rowDown[size_t(y)];
                ++p.colDown[size_t(x)];
                break;
            default:
                break;
            }
        }
    const auto first = [](const std::vector<int>& v) {
        return int(std::find_if(v.begin(), v.end(), [](int n) { return n > 0; }) - v.begin());
    };
    const auto last = [](const std::vector<int>& v) {
        return int(v.rend() - std::find_if(v.rbegin(), v.rend(), [](int n) { return n > 0; })) - 1;
    };
    const int top = first(p.rowInk), bottom = last(p.rowInk);
    if (top > bottom)
        return p;
    const int left = first(p.colInk), right = last(p.colInk);
    p.ink = QRect(QPoint(r.x() + left, r.y() + top), QPoint(r.x() + right, r.y() + bottom));
    // The rows of text and how much ink each holds: the middle height weighs each by its ink,
    // so that specks (the corners of a field's frame) do not pass for lines.
    std::vector<std::pair<int, int>> heights; // height, ink
    for (int y = top; y <= bottom;) {
        if (p.rowInk[size_t(y)] == 0) {
            ++y;
            continue;
        }
        int end = y, ink = 0;
        while (end <= bottom && p.rowInk[size_t(end)] > 0)
            ink += p.rowInk[size_t(end++)];
        heights.push_back({end - y, ink});
        y = end;
    }
    std::sort(heights.begin(), heights.end());
    long long total = 0, half = 0;
    for (const auto& h : heights)
        total += h.second;
    // A line of text holds more ink than a speck: a fifth of the ink of an average row of text.
    for (const auto& h : heights)
        p.lines += 5 * h.second * std::ssize(heights) >= total;
    int middle = heights.back().first;
    for (const auto& h : heights) {
        half += h.second;
        if (2 * half >= total) {
            middle = h.first;
            break;
        }
    }
    p.lineHeight = std::clamp(middle, 6, 200);
    return p;
}

// A stretch of rows or columns that no ink crosses, strictly inside the ink's bounds.
struct Gap {
    bool columns = false;
    int from = 0, to = 0; // region coordinates, end excluded
    double score = 0;     // how sure a cut it is: at least 1 to be one
};

// The widest gap among the columns (or rows) of a region, scored against the width a gap between
// windows or panels has, or narrower along a border that spans the region (a window's frame, a
// title bar, a divider; not a field's frame, which is hardly taller than its text). The parts are
// read one after the other, so a gap must be far wider than the one between the labels and the
// fields of a form, or between its rows, which the engine reads together.
Gap widestGap(const Profile& p, bool columns, int lineHeight)
{
    const std::vector<int>& ink = columns ? p.colInk : p.rowInk;
    const std::vector<int>& line = columns ? p.colDown : p.rowAcross;
    const int lo = columns ? p.ink.left() - p.region.left() : p.ink.top() - p.region.top();
    const int hi = columns ? p.ink.right() - p.region.left() : p.ink.bottom() - p.region.top();
    const int across = columns ? p.ink.height() : p.ink.width();
    const double wide = columns ? std::max(24.0, 8.0 * lineHeight) : std::max(12.0, 2.0 * lineHeight);
    const double lowest = std::max(3.0, lineHeight / 2.0);
    Gap best;
    best.columns = columns;
    for (int i = lo; i <= hi;) {
        if (ink[size_t(i)] > 0) {
            ++i;
            continue;
        }
        int end = i;
        bool border = false;
        while (end <= hi && ink[size_t(end)] == 0) {
            border = border || line[size_t(end)] >= std::max(0.9 * across, 4.0 * lineHeight);
            ++end;
        }
        const int width = end - i;
        double score = width / wide;
        if (border && width >= lowest)
            score = std::max(score, 1.0 + width / (1000.0 * wide));
        if (score > best.score) {
            best.from = i;
            best.to = end;
            best.score = score;
        }
        i = end;
    }
    return best;
}

// The regions of r in reading order, cut where a gap is sure (left before right, top before
// bottom); gaps are measured against the height of the whole picture's lines of text.
void cut(const Marks& marks, const QRect& r, int lineHeight, int depth, std::vector<Profile>* out)
{
    Profile p = profileOf(marks, r);
    if (p.ink.isEmpty())
        return;
    if (depth < kDeepestCut) {
        const Gap across = widestGap(p, true, lineHeight), down = widestGap(p, false, lineHeight);
        const Gap& g = across.score >= down.score ? across : down;
        if (g.score >= 1) {
            const int at = (g.from + g.to) / 2;
            if (g.columns) {
                cut(marks, QRect(r.x(), r.y(), at, r.height()), lineHeight, depth + 1, out);
                cut(marks, QRect(r.x() + at, r.y(), r.width() - at, r.height()), lineHeight, depth + 1, out);
            } else {
                cut(marks, QRect(r.x(), r.y(), r.width(), at), lineHeight, depth + 1, out);
                cut(marks, QRect(r.x(), r.y() + at, r.width(), r.height() - at), lineHeight, depth + 1, out);
            }
            return;
        }
    }
    out->push_back(std::move(p));
}

// How much reading a region takes: its rows of text times their width.
double work(const Profile& p)
{
    int rows = 0;
    for (int n : p.rowInk)
        rows += n > 0;
    return double(rows) * p.ink.width();
}

// A region cut between its lines into `count` strips of about equal text, each of at least
// kLeastLinesOfAStrip lines. A strip ends on a row of background that no line along it and
// nothing but the region's own frames across it touch: never through a field or a box.
std::vector<QRect> strips(const Profile& p, int count)
{
    const QRect& r = p.region;
    const int top = p.ink.top() - r.top(), bottom = p.ink.bottom() - r.top();
    const int frames = *std::min_element(p.rowDown.begin() + top, p.rowDown.begin() + bottom + 1);
    const auto clear = [&](int y) {
        return p.rowInk[size_t(y)] == 0 && p.rowAcross[size_t(y)] == 0 && p.rowDown[size_t(y)] == frames;
    };
    // The clear row nearest the middle of every gap between lines, with the text above it.
    struct Between {
        int row;
        int textAbove;
        int linesAbove;
    };
    std::vector<Between> between;
    int text = 0, lines = 0;
    for (int y = top; y <= bottom;) {
        if (p.rowInk[size_t(y)] > 0) {
            int end = y;
            while (end <= bottom && p.rowInk[size_t(end)] > 0)
                ++end;
            text += end - y;
            ++lines;
            y = end;
            continue;
        }
        int end = y;
        while (end <= bottom && p.rowInk[size_t(end)] == 0)
            ++end;
        const int middle = (y + end) / 2;
        int best = -1;
        for (int k = y; k < end; ++k)
            if (clear(k) && (best < 0 || std::abs(k - middle) < std::abs(best - middle)))
                best = k;
        if (best >= 0)
            between.push_back({best, text, lines});
        y = end;
    }
    std::vector<QRect> out;
    int from = 0, usedLines = 0;
    for (int k = 1; k < count; ++k) {
        const double goal = double(text) * k / count;
        const Between* chosen = nullptr;
        for (const Between& b : between) {
            if (b.linesAbove - usedLines < kLeastLinesOfAStrip || lines - b.linesAbove < kLeastLinesOfAStrip)
                continue;
            if (!chosen || std::abs(b.textAbove - goal) < std::abs(chosen->textAbove - goal))
                chosen = &b;
        }
        if (!chosen || chosen->row <= from)
            continue;
        out.push_back(QRect(r.x(), r.y() + from, r.width(), chosen->row - from));
        from = chosen->row;
        usedLines = chosen->linesAbove;
    }
    out.push_back(QRect(r.x(), r.y() + from, r.width(), r.height() - from));
    return out;
}

} // namespace

std::vector<QRect> textParts(const QImage& rgb888, int engines)
{
    if (rgb888.isNull() || rgb888.format() != QImage::Format_RGB888)
        return {};
    const Marks marks(rgb888);
    const Profile whole = profileOf(marks, rgb888.rect());
    if (whole.ink.isEmpty())
        return {};
    std::vector<Profile> regions;
    cut(marks, rgb888.rect(), whole.lineHeight, 0, &regions);
    double total = 0;
    for (const Profile& p : regions)
        total += work(p);
    // Every engine should find about as much to read: a region with more than one engine's share
    // is read in strips, as far as its lines allow (the more strips, the more the engine's view of
    // each is cut short: more than one for each engine reads worse).
    const double share = engines > 1 ? total / engines : total;
    std::vector<QRect> out;
    for (const Profile& p : regions) {
        const int count = std::min(int(std::ceil(work(p) / std::max(1.0, share))),
                                   std::max(1, p.lines / kLeastLinesOfAStrip));
        if (count < 2) {
            out.push_back(p.region);
            continue;
        }
        for (const QRect& s : strips(p, count))
            out.push_back(s);
    }
    return out;
}

} // namespace platform::vision
