#pragma once

#include <QString>

// What the exporter's sources share beyond its header.
namespace exporter_detail {

// Sets the text that Exporter::lastSaveError() answers (guarded by its own lock).
void setLastSaveError(const QString& text);

} // namespace exporter_detail
