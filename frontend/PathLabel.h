#pragma once
// File paths shown in a limited width. The folder part gives way first, cut in its
// middle so that its start and its last folder stay readable; the file name is shown
// whole while it fits, and is cut in its middle only when it alone is too wide, so its
// extension stays. Cuts fall between characters (never inside a multi-byte one), and
// the widths are the font's, so wide scripts are measured as they are drawn.
#include <QFontMetrics>
#include <QLabel>
#include <QString>

namespace vemaro {

// `path` as it fits in `width` pixels of the font `metrics` describes.
QString ElidePath(const QString& path, const QFontMetrics& metrics, int width);

// A label showing a path elided to its own width, with the whole path as its tooltip.
// It takes the width its layout gives it and never widens its window.
class TPathLabel : public QLabel {
 public:
  explicit TPathLabel(QWidget* parent = nullptr);
  // Shows `path` (empty: clears the label and its tooltip).
  void SetPath(const QString& path);
  // Small, so that a long path never asks its window for more room.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowElided();
  QString path_;
};

}  // namespace vemaro
