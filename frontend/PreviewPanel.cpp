#include "frontend/PreviewPanel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace vemaro {

namespace {
QToolButton* Button(QWidget* parent, const char* name, const char* hint, QStyle::StandardPixmap icon) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setToolTip(QString::fromLatin1(hint));
  b->setIcon(parent->style()->standardIcon(icon));
  b->setAutoRaise(true);
  return b;
}
}  // namespace

TPreviewPanel::TPreviewPanel(const TSettings& settings, QWidget* parent)
    : QWidget(parent),
      settings_(settings),
      pan1_(new QFrame(this)),
      trcPreview_(new QSlider(Qt::Horizontal, this)),
      trcVolume_(new QSlider(Qt::Horizontal, this)),
      lblTime_(new QLabel(QStringLiteral("00:00:00"), this)),
      lblPTS_(new QLabel(QStringLiteral("00:00:00"), this)),
      imgbtnPlay_(Button(this, "imgbtnPlay", "Play", QStyle::SP_MediaPlay)),
      imgbtnPause_(Button(this, "imgbtnPause", "Pause", QStyle::SP_MediaPause)),
      imgbtnStop_(Button(this, "imgbtnStop", "Stop", QStyle::SP_MediaStop)),
      imgbtnPre_(Button(this, "imgbtnPre", "Previous", QStyle::SP_MediaSkipBackward)),
      imgbtnNext_(Button(this, "imgbtnNext", "Next", QStyle::SP_MediaSkipForward)),
      imgbtnSnap_(Button(this, "imgbtnSnap", "Snapshot", QStyle::SP_DialogSaveButton)),
      imgbtnMute_(Button(this, "imgbtnMute", "Mute", QStyle::SP_MediaVolume)) {
  setObjectName(QStringLiteral("pnlPreview"));
  pan1_->setObjectName(QStringLiteral("pan1"));
  pan1_->setMinimumSize(320, 240);
  pan1_->setAutoFillBackground(true);
  QPalette pal = pan1_->palette();
  pal.setColor(QPalette::Window, Qt::black);
  pan1_->setPalette(pal);
  pan1_->setFrameShape(QFrame::StyledPanel);
  imgbtnMute_->setCheckable(true);
  trcPreview_->setObjectName(QStringLiteral("trcPreview"));
  trcVolume_->setObjectName(QStringLiteral("trcVolume"));
  trcVolume_->setRange(0, 128);
  trcVolume_->setFixedWidth(80);
  lblTime_->setObjectName(QStringLiteral("lblTime"));
  lblPTS_->setObjectName(QStringLiteral("lblPTS"));

  auto* times = new QHBoxLayout;
  times->addWidget(lblTime_);
  times->addStretch();
  times->addWidget(lblPTS_);
  auto* controls = new QHBoxLayout;
  for (QToolButton* b : {imgbtnPlay_, imgbtnPause_, imgbtnStop_, imgbtnPre_, imgbtnNext_, imgbtnSnap_})
    controls->addWidget(b);
  controls->addStretch();
  controls->addWidget(imgbtnMute_);
  controls->addWidget(trcVolume_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pan1_, 1);
  layout->addWidget(trcPreview_);
  layout->addLayout(times);
  layout->addLayout(controls);

  connect(trcVolume_, &QSlider::valueChanged, this, [this](int v) {
    if (!loading_) settings_.SetVolume(v);
  });
  connect(imgbtnMute_, &QToolButton::pressed, this, [this] {
    SetMuted(!muted_);
    settings_.SetMute(muted_);
  });
}

void TPreviewPanel::ApplyWindowShowState() {
  imgbtnPlay_->setEnabled(true);
  for (QWidget* w : {static_cast<QWidget*>(imgbtnPause_), static_cast<QWidget*>(imgbtnStop_),
                     static_cast<QWidget*>(imgbtnSnap_), static_cast<QWidget*>(imgbtnPre_),
                     static_cast<QWidget*>(imgbtnNext_), static_cast<QWidget*>(trcPreview_)})
    w->setEnabled(false);
  ReadVolumeAndMute();
}

void TPreviewPanel::ReadVolumeAndMute() {
  loading_ = true;
  trcVolume_->setValue(settings_.PreviewVolume());
  loading_ = false;
  // 1 muted, 0 not muted; any other value leaves the button as it is.
  const int mute = settings_.Ini().ReadInteger(kSettingsSection, settings_key::Mute, 0);
  if (mute == 1) SetMuted(true);
  else if (mute == 0) SetMuted(false);
}

void TPreviewPanel::SetMuted(bool muted) {
  muted_ = muted;
  imgbtnMute_->setIcon(style()->standardIcon(muted ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume));
  imgbtnMute_->setChecked(muted);
}

}  // namespace vemaro
