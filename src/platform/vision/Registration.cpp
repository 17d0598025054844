/*
 * Reduces each picture row to a 64-bit number and finds the vertical offset between two pictures
 * by letting matching rows vote. The image overload hashes both pictures and passes the lists to
 * the overload on hashes, which indexes each list, tallies the offsets in range and accepts only a
 * clear winner. No state is kept between calls.
 */
#include "platform/vision/Registration.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace platform::vision {

namespace {

std::uint64_t mix(std::uint64_t h, std::uint64_t v)
{
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h * 0xFF51AFD7ED558CCDull;
}

// Each hash that occurs exactly once, with its row.
std::unordered_map<std::uint64_t, int> uniqueRows(const std::vector<std::uint64_t>& rows)
{
    std::unordered_map<std::uint64_t, int> index;
    index.reserve(rows.size() * 2);
    for (int r = 0; r < int(rows.size()); ++r) {
        auto [it, fresh] = index.emplace(rows[size_t(r)], r);
        // A repeated hash is marked -1 instead of erased, so a third occurrence still finds the
        // entry and cannot pass as unique.
        if (!fresh)
            it->second = -1;
    }
    return index;
}

} // namespace

std::vector<std::uint64_t> rowHashes(const QImage& image)
{
    std::vector<std::uint64_t> out;
    // The empty list returned here makes verticalShift answer with no shift.
    if (image.isNull() || image.depth() != 32)
        return out;
    const int w = image.width();
    // A width of 1000 gives x0 = 150 and n = 700, so columns 150 to 849 are hashed.
    const int x0 = int(w * (1 - 0.7) * 0.5);
    const int n = int(w * 0.7);
    out.resize(size_t(image.height()));
    for (int y = 0; y < image.height(); ++y) {
        const auto* px = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y)) + x0;
        std::uint64_t h = 0x243F6A8885A308D3ull;
        int x = 0;
        for (; x + 1 < n; x += 2) {
            std::uint64_t pair;
            std::memcpy(&pair, px + x, sizeof pair);
            h = mix(h, pair);
        }
        // With an odd n the last pixel has no partner and is mixed in alone.
        if (x < n)
            h = mix(h, px[x]);
        out[size_t(y)] = h;
    }
    return out;
}

std::optional<int> verticalShift(const std::vector<std::uint64_t>& before, const std::vector<std::uint64_t>& after,
                                 int minShift, int maxShift)
{
    if (before.empty() || after.empty() || minShift > maxShift)
        return std::nullopt;
    const auto a = uniqueRows(before);
    const auto b = uniqueRows(after);
    std::vector<int> votes(size_t(maxShift - minShift + 1), 0);
    for (const auto& [hash, rowB] : b) {
        if (rowB < 0)
            continue;
        auto it = a.find(hash);
        if (it == a.end() || it->second < 0)
            continue;
        // Row 40 before and row 10 after give shift 30; with minShift -50 that vote lands in slot
        // 80.
        const int shift = it->second - rowB;
        if (shift >= minShift && shift <= maxShift)
            ++votes[size_t(shift - minShift)];
    }
    int best = -1, bestVotes = 0, secondVotes = 0;
    for (int i = 0; i < int(votes.size()); ++i) {
        if (votes[size_t(i)] > bestVotes) {
            secondVotes = bestVotes;
            bestVotes = votes[size_t(i)];
            // A tie with the leader raises secondVotes to bestVotes, so the check below rejects
            // it.
            best = i;
        } else if (votes[size_t(i)] > secondVotes) {
            secondVotes = votes[size_t(i)];
        }
    }
    // A few rows that happen to match elsewhere must not outvote the content.
    if (best < 0 || bestVotes < 3 || bestVotes < 2 * secondVotes)
        return std::nullopt;
    return best + minShift;
}

std::optional<int> verticalShift(const QImage& before, const QImage& after, int minShift, int maxShift)
{
    if (before.isNull() || after.isNull() || before.width() != after.width())
        return std::nullopt;
    return verticalShift(rowHashes(before), rowHashes(after), minShift, maxShift);
}

} // namespace platform::vision
