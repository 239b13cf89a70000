#pragma once
// Saving the snapshot pictures of the preview: "Snapshot_full" and "Snapshot_small",
// as BMP and JPEG, in the snapshot folder, as the settings ask.
#include <QImage>
#include <QStringList>

#include "settings/Settings.h"

namespace vemaro {

// Applies the default folder rule to SnapOutPutDir, then writes each picture whose
// size key and format key are both 1 (files of the same name are replaced). Returns
// the files written.
QStringList SaveSnapshots(const TSettings& settings, const QImage& full, const QImage& small);

}  // namespace vemaro
