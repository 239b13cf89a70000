#include "frontend/Snapshot.h"

#include "settings/FolderRules.h"
#include "frontend/JpegWriter.h"

namespace vemaro {

QStringList SaveSnapshots(const TSettings& settings, const QImage& full, const QImage& small) {
  QStringList written;
  std::string folder = ApplyDefaultFolderRule(settings, settings_key::SnapOutPutDir);
  if (!folder.empty() && folder.back() != '/') folder += '/';
  const QString dir = QString::fromStdString(folder);
  const TIniFile& ini = settings.Ini();
  auto on = [&ini](const char* key) { return ini.ReadInteger(kSettingsSection, key, 1) == 1; };
  const bool fullSize = on(settings_key::SnapFullSize);
  const bool smallSize = on(settings_key::SnapSmallSize);
  const bool bmp = on(settings_key::SnapBmp);
  const bool jpg = on(settings_key::SnapJpg);
  const int quality = ini.ReadInteger(kSettingsSection, settings_key::JpgCmp, 30);
  auto saveBmp = [&](const QImage& image, const char* name) {
    const QString file = dir + QString::fromLatin1(name);
    if (image.convertToFormat(QImage::Format_RGB888).save(file, "BMP")) written << file;
  };
  auto saveJpg = [&](const QImage& image, const char* name) {
    const QString file = dir + QString::fromLatin1(name);
    if (SaveJpeg(image, file, quality)) written << file;
  };
  if (fullSize && bmp) saveBmp(full, "Snapshot_full.bmp");
  if (smallSize && bmp) saveBmp(small, "Snapshot_small.bmp");
  if (fullSize && jpg) saveJpg(full, "Snapshot_full.jpg");
  if (smallSize && jpg) saveJpg(small, "Snapshot_small.jpg");
  return written;
}

}  // namespace vemaro
