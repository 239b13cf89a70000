/*
 * Finds a delivered data file: first beside the program, then in ../share/vemaro relative to it,
 * else the path beside the program.
 */
#include "frontend/DataFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace vemaro {

QString DataFilePath(const QString& relativePath) {
  const QString programDir = QCoreApplication::applicationDirPath();
  const QString beside = QDir(programDir).filePath(relativePath);
  if (QFileInfo::exists(beside)) return beside;
  const QString installed = QDir(programDir).filePath(QStringLiteral("../share/vemaro/") + relativePath);
  // cleanPath folds the ".." out of the returned path.
  if (QFileInfo::exists(installed)) return QDir::cleanPath(installed);
  return beside;
}

}  // namespace vemaro
