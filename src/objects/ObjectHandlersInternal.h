#pragma once

// The error texts the manager's operations share.
namespace objects_detail {
inline const char* const kOutOfRange = "ObjectHandlers: Active index is out fo range";
inline const char* const kOutOfRangeSpelled = "ObjectHandlers: Active index is out of range";
inline const char* const kNoActive = "ObjectHandlers: no active layer";
} // namespace objects_detail
