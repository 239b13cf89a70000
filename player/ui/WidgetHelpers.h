#pragma once
// Small helpers every window uses to build its controls: an object name given where
// the control is made (tests and style sheets find controls by it), and the flat tool
// buttons of the play controls.
#include <QString>
#include <QStyle>
#include <QToolButton>

namespace vemaro {

template <class W>
W* Named(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// A flat tool button with a standard icon and a tooltip.
inline QToolButton* PlayControlButton(QWidget* parent, const char* name, const char* hint,
                                      QStyle::StandardPixmap icon) {
  auto* b = Named(new QToolButton(parent), name);
  b->setToolTip(QString::fromLatin1(hint));
  b->setIcon(parent->style()->standardIcon(icon));
  b->setAutoRaise(true);
  return b;
}

}  // namespace vemaro
