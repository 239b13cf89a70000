#pragma once
// Saving the snapshot pictures of the preview: "Snapshot_full" and "Snapshot_small",
// as BMP and JPEG, in the snapshot folder, as the settings ask. A snapshot never
// replaces an earlier one: each picture takes the next free name.
#include <QImage>
#include <QString>
#include <QStringList>

#include "settings/Settings.h"

namespace vemaro {

// folder + stem + extension when no such file exists, else the first
// folder + stem + "_N" + extension (N = 1, 2, ...) that does not exist:
// "Snapshot_full.bmp", "Snapshot_full_1.bmp", "Snapshot_full_2.bmp"... The folder may
// end with "/" or not; the extension includes its dot.
QString NextFreeSnapshotName(const QString& folder, const QString& stem, const QString& extension);

// Applies the default folder rule to SnapOutPutDir, then writes each picture whose
// size key and format key are both 1, each under its next free name. Returns the files
// written.
QStringList SaveSnapshots(const TSettings& settings, const QImage& full, const QImage& small);

}  // namespace vemaro
