#pragma once
// Where the data files delivered with the program are: the folder of the program
// (build tree, or a portable copy) or, for an installed program, ../share/vemaro.
#include <QString>

namespace vemaro {

// The full path of a delivered data file such as "skin/avicover.jpg". When the file is
// in neither place the path beside the program is returned (and does not exist).
QString DataFilePath(const QString& relativePath);

}  // namespace vemaro
