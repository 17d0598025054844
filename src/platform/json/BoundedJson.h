#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform {

// The deepest nesting of arrays and objects that JSON from outside (replies, settings files,
// saved forms) may have. Deeper documents are refused: copying, printing or comparing them
// would recurse once per level.
inline constexpr int kMaxJsonDepth = 512;

// Parses JSON text from outside. Nothing for text that is not JSON or that nests deeper than
// kMaxJsonDepth; the reason goes to *error when given.
std::optional<nlohmann::json> parseJsonBounded(const QByteArray& bytes, QString* error = nullptr);

} // namespace platform
