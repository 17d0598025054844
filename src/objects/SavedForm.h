#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>

// The one JSON text form of every saved record of the annotation layer (objects, the object
// list, undo states): compact, keys in ascending order, UTF-8, numbers that read back to the
// same value (unsigned 64-bit integers exact). The same record always gives the same text.

// The text of a record; an empty text (and the error line) when it cannot be written, as for a
// number that is not finite or a text that is not UTF-8.
QString encode(const nlohmann::json& record);

// A saved text read back: nothing when it is not JSON or nests deeper than any JSON from outside may.
std::optional<nlohmann::json> parseSavedForm(const QString& text);
