#pragma once

#include <QImage>

#include <cstdint>
#include <optional>
#include <vector>

// Translational registration of two pictures of the same scrolling content.
namespace platform::vision {

// One number per row of a picture: a hash of the middle 70 % of the row's pixels (the edges often
// hold scroll bars and frames that change while the content scrolls). Equal rows, equal hashes.
std::vector<std::uint64_t> rowHashes(const QImage& image);

// By how many rows the content moved up from `before` to `after` (positive when the content
// scrolled down, so that row r of `after` shows row r + shift of `before`), searched between
// minShift and maxShift. Rows that occur once in each picture vote for the shift that maps one
// onto the other; runs of identical rows and static bands carry no weight. None when the pictures
// differ in width or no shift wins clearly.
std::optional<int> verticalShift(const QImage& before, const QImage& after, int minShift, int maxShift);
std::optional<int> verticalShift(const std::vector<std::uint64_t>& before, const std::vector<std::uint64_t>& after,
                                 int minShift, int maxShift);

} // namespace platform::vision
