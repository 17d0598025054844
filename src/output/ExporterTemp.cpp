/*
 * Passes cleanup to CaptureFolder, with its own path as the default.
 */
#include "output/Exporter.h"

#include "capture/CaptureFolder.h"

void Exporter::cleanupTempFolder(const std::optional<QString>& folder)
{
    CaptureFolder::cleanup(folder.value_or(CaptureFolder::path()));
}
