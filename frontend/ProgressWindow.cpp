/*
 * Runs the progress dialog of a batch conversion. The batch is driven through the callbacks in
 * control_ (start, pause, resume, stopWait). Each time the dialog is shown it resets its labels
 * and starts a 100 ms timer. On each tick the timer copies the shared preview bitmap into the
 * preview canvas, letterboxed, while holding the bitmap's lock. The batch starts once the dialog's
 * event loop runs. Every way of closing goes through done, which stops the converter with stopWait
 * first. reject asks before cancelling a running batch.
 */
#include "frontend/ProgressWindow.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <mutex>

#include "frontend/PathLabel.h"
#include "frontend/Snapshot.h"
#include "player/ui/WidgetHelpers.h"

namespace vemaro {

namespace {
// Fills the parts of the canvas that a letterboxed frame does not cover.
const QColor kPreviewBackground(166, 202, 240);

}  // namespace

// The canvas and the widget have the same fixed size, so paintEvent draws the canvas one to one.
TPreviewImage::TPreviewImage(QWidget* parent)
    : QWidget(parent), canvas_(TfrmProgress::kPreviewWidth, TfrmProgress::kPreviewHeight, QImage::Format_RGB888) {
  setFixedSize(TfrmProgress::kPreviewWidth, TfrmProgress::kPreviewHeight);
  canvas_.fill(kPreviewBackground);
}

void TPreviewImage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, canvas_);
}

TfrmProgress::TfrmProgress(const TSettings& settings, QWidget* parent)
    : QDialog(parent),
      settings_(settings),
      lblTime_(Named(new QLabel(this), "lblTime")),
      lblLength_(Named(new QLabel(this), "lblLength")),
      lblSize_(Named(new QLabel(this), "lblSize")),
      lblProgress_(Named(new QLabel(this), "lblProgress")),
      lblFile_(Named(new TPathLabel(this), "lblFile")),
      pbProgress_(Named(new QProgressBar(this), "pbProgress")),
      preview_(Named(new TPreviewImage(this), "imgPreview")),
      btnPause_(Named(new QPushButton(QStringLiteral("Pause"), this), "btnPause")),
      btnResume_(Named(new QPushButton(QStringLiteral("Resume"), this), "btnResume")),
      btnCancel_(Named(new QPushButton(QStringLiteral("Cancel"), this), "btnCancel")),
      btnSnap_(Named(new QPushButton(QStringLiteral("Snapshot"), this), "btnSnap")),
      chkShutdown_(Named(new QCheckBox(QStringLiteral("Shut down computer after conversion"), this), "chkShutdown")),
      chkOpenFolder_(
          Named(new QCheckBox(QStringLiteral("Open the output folder after conversion"), this), "chkOpenFolder")) {
  setObjectName(QStringLiteral("frmProgress"));
  setWindowTitle(QStringLiteral("Progress"));
  setFixedSize(420, 460);
  pbProgress_->setRange(0, 100);
  pbProgress_->setTextVisible(true);
  btnSnap_->setToolTip(QStringLiteral("Save snapshot picture"));
  timer_.setObjectName(QStringLiteral("Timer1"));
  // Ten preview refreshes per second.
  timer_.setInterval(100);
  connect(&timer_, &QTimer::timeout, this, &TfrmProgress::TimerTick);

  auto* facts = new QGridLayout;
  const char* captions[] = {"Current Time:", "Length:", "File Size:", "Progress:", "File:"};
  QLabel* values[] = {lblTime_, lblLength_, lblSize_, lblProgress_, lblFile_};
  // Captions and value labels are paired by index; both arrays hold five entries.
  for (int i = 0; i < 5; ++i) {
    facts->addWidget(new QLabel(QString::fromLatin1(captions[i]), this), i, 0);
    facts->addWidget(values[i], i, 1);
  }
  facts->setColumnStretch(1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnSnap_);
  buttons->addStretch();
  buttons->addWidget(btnPause_);
  buttons->addWidget(btnResume_);
  buttons->addWidget(btnCancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(preview_, 0, Qt::AlignHCenter);
  layout->addLayout(facts);
  layout->addWidget(pbProgress_);
  layout->addWidget(chkOpenFolder_);
  layout->addWidget(chkShutdown_);
  layout->addStretch();
  layout->addLayout(buttons);

  connect(btnPause_, &QPushButton::clicked, this, &TfrmProgress::PauseClick);
  connect(btnResume_, &QPushButton::clicked, this, &TfrmProgress::ResumeClick);
  // The Cancel button is the user's explicit choice: it cancels without asking.
  connect(btnCancel_, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
  connect(btnSnap_, &QPushButton::clicked, this, &TfrmProgress::SnapshotClick);
}

void TfrmProgress::showEvent(QShowEvent* event) {
  // Every field is reset on each showing, so a reused dialog starts clean; only the shutdown box
  // keeps its earlier state.
  setFixedSize(420, 460);
  for (QLabel* l : {lblTime_, lblLength_, lblSize_, lblProgress_}) l->clear();
  lblFile_->SetPath({});
  chkOpenFolder_->setChecked(true);
  btnPause_->setEnabled(true);
  btnResume_->setEnabled(false);
  ClearPreview();
  timer_.start();
  pbProgress_->setRange(0, 100);
  pbProgress_->setValue(0);
  QDialog::showEvent(event);
  // The tasks start once the window's own event loop runs, so that a batch ending at
  // once can close the window.
  QTimer::singleShot(0, this, [this] {
    if (!isVisible() || !control_.start) return;
    // This is set before start, so a batch that ends inside start can clear it through done.
    batchRunning_ = true;
    control_.start();
  });
}

void TfrmProgress::ClearPreview() {
  preview_->Canvas().fill(kPreviewBackground);
  preview_->update();
}

void TfrmProgress::SetPosition(int percent) { pbProgress_->setValue(percent); }

void TfrmProgress::SetTexts(const QString& time, const QString& length, const QString& size,
                            const QString& progress, const QString& file) {
  lblTime_->setText(time);
  lblLength_->setText(length);
  lblSize_->setText(size);
  lblProgress_->setText(progress);
  lblFile_->SetPath(file);
}

bool TfrmProgress::OpenFolderAfterConversion() const { return chkOpenFolder_->isChecked(); }
bool TfrmProgress::ShutDownAfterConversion() const { return chkShutdown_->isChecked(); }

// Fits a bitmap into an area with its aspect ratio kept, centring it along the other axis. For
// example, a 1920x1080 bitmap in a 160x120 area gives a = 12 and b = 9; the margin is (120 - 90) /
// 2 = 15, so the result is QRect(0, 15, 160, 90).
QRect TfrmProgress::FitRect(int bitmapWidth, int bitmapHeight, int areaWidth, int areaHeight) {
  const double a = double(bitmapWidth) / areaWidth;
  const double b = double(bitmapHeight) / areaHeight;
  // Margins round to the nearest integer, ties to even (the default rounding mode).
  if (a >= b) {
    const int margin = int(std::nearbyint((areaHeight - bitmapHeight / a) / 2));
    return QRect(0, margin, areaWidth, areaHeight - 2 * margin);
  }
  const int margin = int(std::nearbyint((areaWidth - bitmapWidth / b) / 2));
  return QRect(margin, 0, areaWidth - 2 * margin, areaHeight);
}

void TfrmProgress::TimerTick() {
  if (!previewSource_) return;
  // The QImage below wraps the bitmap's memory without copying it, so the lock must be held until
  // drawing ends.
  std::lock_guard lock(previewSource_->CanvasLock());
  // An empty source leaves the previous preview on screen.
  if (previewSource_->Width() <= 0 || previewSource_->Height() <= 0) return;
  const QImage frame(previewSource_->Bits(), previewSource_->Width(), previewSource_->Height(),
                     previewSource_->Stride(), QImage::Format_BGR888);
  QImage& canvas = preview_->Canvas();
  canvas.fill(kPreviewBackground);
  QPainter painter(&canvas);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(FitRect(frame.width(), frame.height(), canvas.width(), canvas.height()), frame);
  // The painter is ended before update() so the canvas is complete when it is repainted.
  painter.end();
  preview_->update();
}

void TfrmProgress::SnapshotClick() {
  if (!previewSource_) return;
  QImage full;
  {
    std::lock_guard lock(previewSource_->CanvasLock());
    if (previewSource_->Width() <= 0 || previewSource_->Height() <= 0) return;
    full = QImage(previewSource_->Bits(), previewSource_->Width(), previewSource_->Height(),
                  previewSource_->Stride(), QImage::Format_BGR888)
               .copy();
  }
  // The small picture is the preview canvas as shown, including its background bars.
  SaveSnapshots(settings_, full, preview_->Canvas().copy());
}

// The buttons swap even when no pause callback is set.
void TfrmProgress::PauseClick() {
  if (control_.pause) control_.pause();
  btnPause_->setEnabled(false);
  btnResume_->setEnabled(true);
}

void TfrmProgress::ResumeClick() {
  if (control_.resume) control_.resume();
  btnPause_->setEnabled(true);
  btnResume_->setEnabled(false);
}

void TfrmProgress::reject() {
  // Ignored while a stop is running, while hidden, or while the question box is already open, so a
  // repeated Escape or close does not stack questions.
  if (stopping_ || !isVisible() || question_.BoxOpen()) return;
  // With no batch running, the dialog closes at once.
  if (!batchRunning_) {
    done(QDialog::Rejected);
    return;
  }
  // The batch waits for the answer, unless the user had paused it already.
  const bool pauseHere = btnPause_->isEnabled();
  if (pauseHere && control_.pause) control_.pause();
  const TMsgButton answer = UiServices().Message("Warning", "Cancel the conversion?", TMsgIcon::Question,
                                                 {TMsgButton::Yes, TMsgButton::No}, &question_);
  // The batch may have ended while the question was open; it closed the question then.
  if (!batchRunning_) return;
  if (answer == TMsgButton::Yes) done(QDialog::Rejected);
  else if (pauseHere && control_.resume) control_.resume();
}

void TfrmProgress::done(int result) {
  // Every way of closing stops the converter first; closing again while that stop
  // runs (the batch's final notification arriving meanwhile) just waits for it.
  if (stopping_) return;
  // Closing an open question first lets a reject still waiting on it return.
  question_.Close();
  stopping_ = true;
  // stopWait blocks until the converter has stopped.
  if (control_.stopWait) control_.stopWait();
  stopping_ = false;
  // Cleared so that a later reject closes the dialog without asking.
  batchRunning_ = false;
  // With the timer stopped, the preview no longer reads the source bitmap.
  timer_.stop();
  QDialog::done(result);
}

}  // namespace vemaro
