/*
 * Writes the preview snapshots to disk. SaveSnapshots reads the snapshot folder, the size and
 * format switches and the JPEG quality from the settings, then saves each wanted picture under a
 * name from NextFreeSnapshotName, which counts up a suffix until nothing holds the name.
 */
#include "frontend/Snapshot.h"

#include <QFileInfo>

#include "settings/FolderRules.h"
#include "frontend/JpegWriter.h"

namespace vemaro {

namespace {
// A name is taken by anything under it, a dangling link included.
bool NameTaken(const QString& file) {
  const QFileInfo info(file);
  // isSymLink is checked too because exists follows a link and reports false when its target is
  // gone.
  return info.exists() || info.isSymLink();
}
}  // namespace

QString NextFreeSnapshotName(const QString& folder, const QString& stem, const QString& extension) {
  QString base = folder;
  if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
  base += stem;
  QString candidate = base + extension;
  // Suffixes start at 1: with base "/pics/Snapshot_full", and both ".bmp" and "_1.bmp" taken, the
  // loop returns "/pics/Snapshot_full_2.bmp".
  for (long n = 1; NameTaken(candidate); ++n) candidate = base + QLatin1Char('_') + QString::number(n) + extension;
  return candidate;
}

QStringList SaveSnapshots(const TSettings& settings, const QImage& full, const QImage& small) {
  QStringList written;
  const QString dir = QString::fromStdString(ApplyDefaultFolderRule(settings, settings_key::SnapOutPutDir));
  const TIniFile& ini = settings.Ini();
  // A key missing from the ini reads as 1, so each size and format is on unless set otherwise.
  auto on = [&ini](const char* key) { return ini.ReadInteger(kSettingsSection, key, 1) == 1; };
  const bool fullSize = on(settings_key::SnapFullSize);
  const bool smallSize = on(settings_key::SnapSmallSize);
  const bool bmp = on(settings_key::SnapBmp);
  const bool jpg = on(settings_key::SnapJpg);
  const int quality = ini.ReadInteger(kSettingsSection, settings_key::JpgCmp, 30);
  auto saveBmp = [&](const QImage& image, const char* stem) {
    const QString file = NextFreeSnapshotName(dir, QString::fromLatin1(stem), QStringLiteral(".bmp"));
    // Only files whose save succeeded are added to the returned list.
    if (image.convertToFormat(QImage::Format_RGB888).save(file, "BMP")) written << file;
  };
  auto saveJpg = [&](const QImage& image, const char* stem) {
    const QString file = NextFreeSnapshotName(dir, QString::fromLatin1(stem), QStringLiteral(".jpg"));
    if (SaveJpeg(image, file, quality)) written << file;
  };
  if (fullSize && bmp) saveBmp(full, "Snapshot_full");
  if (smallSize && bmp) saveBmp(small, "Snapshot_small");
  if (fullSize && jpg) saveJpg(full, "Snapshot_full");
  if (smallSize && jpg) saveJpg(small, "Snapshot_small");
  return written;
}

}  // namespace vemaro
