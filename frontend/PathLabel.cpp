#include "frontend/PathLabel.h"

#include <QResizeEvent>

namespace vemaro {

QString ElidePath(const QString& path, const QFontMetrics& metrics, int width) {
  if (metrics.horizontalAdvance(path) <= width) return path;
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  const QString folder = path.left(slash + 1);
  const QString name = path.mid(slash + 1);
  const int nameWidth = metrics.horizontalAdvance(name);
  // The folder keeps at least its ellipsis; when even that leaves no room, the name
  // alone is shown, cut in its middle if need be.
  const int folderWidth = width - nameWidth;
  if (folder.isEmpty() || folderWidth < metrics.horizontalAdvance(QChar(0x2026)))
    return metrics.elidedText(name, Qt::ElideMiddle, width);
  return metrics.elidedText(folder, Qt::ElideMiddle, folderWidth) + name;
}

TPathLabel::TPathLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);  // a file name is never markup
  // The label takes the width its layout offers, whatever the length of its path.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QSize TPathLabel::sizeHint() const {
  return {fontMetrics().horizontalAdvance(QChar(0x2026)), QLabel::sizeHint().height()};
}

void TPathLabel::SetPath(const QString& path) {
  path_ = path;
  setToolTip(path);
  ShowElided();
}

void TPathLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  ShowElided();
}

void TPathLabel::ShowElided() { setText(ElidePath(path_, fontMetrics(), contentsRect().width())); }

}  // namespace vemaro
