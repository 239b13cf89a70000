#include "frontend/PreviewPanel.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "engine/core/Bitmap.h"
#include "frontend/JobList.h"
#include "frontend/JobListView.h"
#include "frontend/Snapshot.h"
#include "frontend/logic/ProbeFacts.h"
#include "frontend/logic/TrackChoice.h"
#include "engine/probe/AVProbe.h"
#include "player/MediaPlayer.h"
#include "player/ui/VideoView.h"
#include "settings/GlobalObject.h"
#include "settings/UiServices.h"

namespace vemaro {

namespace {

TPlaybackControlsOptions PanelOptions() {
  TPlaybackControlsOptions options;
  options.BarScale = TBarScale::Pixels;
  options.EndLook = TEndLook::Stopped;
  options.PreviousNext = true;
  options.Snapshot = true;
  options.Keys = true;
  options.OneRow = false;
  options.LibraryFolder = ProgramFolder() + "LibAV";
  return options;
}

}  // namespace

TPreviewPanel::TPreviewPanel(const TSettings& settings, TJobList& jobs, TJobListView& list, QWidget* parent)
    : QWidget(parent), settings_(settings), volumeStore_(settings), jobs_(jobs), list_(list) {
  setObjectName(QStringLiteral("pnlPreview"));
  videoView_ = new TVideoView(this);
  videoView_->setObjectName(QStringLiteral("pan1"));
  videoView_->setMinimumSize(320, 240);
  controls_ = new TPlaybackControls(volumeStore_, PanelOptions(), this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(videoView_, 1);
  layout->addWidget(controls_);
  videoView_->AttachPlayer(&controls_->Player());
  // A sound-only file shows its spectrum.
  controls_->Player().SetShowSpectrum(true);

  controls_->BeforePlay = [this] { UpdatePreviousNext(); };
  controls_->OnPlayFromStop = [this] { OpenFocusedRow(); };
  controls_->OnPrevious = [this] { Previous(); };
  controls_->OnNext = [this] { Next(); };
  controls_->OnSnapshot = [this] { Snapshot(); };
  controls_->OnOpened = [this](int64_t duration, int w, int h) { FileOpened(duration, w, h); };
  ApplyWindowShowState();
}

TPreviewPanel::~TPreviewPanel() { ShutDown(); }

bool TPreviewPanel::LoadLibraries() {
  if (controls_->LoadLibraries()) return true;
  emit LogLine(QString::fromStdString(Player().LastErrMsg()));
  return false;
}

void TPreviewPanel::ApplyWindowShowState() {
  controls_->Stop();
  controls_->PreviousButton()->setEnabled(false);
  controls_->NextButton()->setEnabled(false);
  ReadVolumeAndMute();
}

void TPreviewPanel::UpdatePreviousNext() {
  const int focused = std::max(0, list_.FocusedIndex());
  controls_->PreviousButton()->setEnabled(focused > 0);
  controls_->NextButton()->setEnabled(jobs_.Count() != focused + 1);
}

// Play in the stopped state: the focused row (the first one when none is focused)
// from its start; on an empty list, the files the user adds.
void TPreviewPanel::OpenFocusedRow() {
  if (!LoadLibraries()) return;
  if (jobs_.Count() == 0) {
    jobs_.AddFilesWithDialog();
    if (jobs_.Count() > 0) Play();
    return;
  }
  if (list_.FocusedIndex() < 0) list_.SelectRow(0);
  if (list_.FocusedIndex() >= 0) OpenRow(list_.FocusedIndex());
}

void TPreviewPanel::PlayFocusedRow() {
  UpdatePreviousNext();
  OpenFocusedRow();
}

void TPreviewPanel::OpenRow(int row) {
  const TlvFilesRecord* job = jobs_.Record(row);
  if (!job) return;
  ChooseTracks(*job);
  if (controls_->Open(job->SourceFile, videoView_)) return;
  // The panel stays idle and says why, in the status line and the hidden log.
  const QString reason = QString::fromStdString(Player().LastErrMsg());
  emit LogLine(reason);
  emit CannotPlay(QStringLiteral("Cannot play: ") + reason);
}

// The player plays the job's sound and shows its subtitles as the job chose them.
void TPreviewPanel::ChooseTracks(const TlvFilesRecord& job) {
  std::vector<TSourceTrack> tracks;
  TCustomAVProbe probe;
  if (probe.LoadFile(job.SourceFile)) tracks = SourceTracks(probe);
  const TPreviewTracks preview = PreviewTracks(job.Tracks, tracks, settings_.PreferredAudioLanguage());
  TMediaPlayer& player = Player();
  player.SetAudioStream(!preview.Sound ? kStreamNone : preview.AudioStream >= 0 ? preview.AudioStream : kStreamAuto);
  player.SetSubtitleStream(preview.SubtitleStream >= 0 ? preview.SubtitleStream : kStreamNone);
  player.SetSubtitleFile(preview.SubtitleFile);
}

// Previous and Next move the selection; after Pause they resume the file that was
// playing, otherwise they play the newly focused row.
void TPreviewPanel::Previous() {
  UpdatePreviousNext();
  const int focused = std::max(0, list_.FocusedIndex());
  if (focused == 0) return;
  list_.SelectRow(focused - 1);
  if (controls_->State() == TControlsState::Paused) Play();
  else PlayFocusedRow();
}

void TPreviewPanel::Next() {
  UpdatePreviousNext();
  const int focused = std::max(0, list_.FocusedIndex());
  if (focused + 1 >= jobs_.Count()) return;
  list_.SelectRow(focused + 1);
  if (controls_->State() == TControlsState::Paused) Play();
  else PlayFocusedRow();
}

void TPreviewPanel::Snapshot() {
  int64_t pts = 0;
  const TBitmap& frame = Player().CurrentFrame(pts);
  QImage full;
  {
    std::lock_guard lock(frame.CanvasLock());
    if (frame.Width() <= 0 || frame.Height() <= 0) return;
    full = QImage(frame.Bits(), frame.Width(), frame.Height(), frame.Stride(), QImage::Format_BGR888).copy();
  }
  // The small picture is the picture at the size the video area shows it, its display
  // aspect kept; before the area has shown it, the frame fitted into the area.
  QSize smallSize = videoView_->PictureRect().size();
  if (smallSize.isEmpty()) smallSize = full.size().scaled(videoView_->size(), Qt::KeepAspectRatio);
  if (smallSize.isEmpty()) smallSize = full.size();
  const QImage small = full.scaled(smallSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  const QStringList written = SaveSnapshots(settings_, full, small);
  if (!written.isEmpty()) OpenFolderOrShowPath(QFileInfo(written.front()).absolutePath().toStdString());
}

void TPreviewPanel::FileOpened(int64_t duration, int frameWidth, int frameHeight) {
  for (const QString& line : QString::fromStdString(Player().Probe().GetInfoText()).split(QLatin1Char('\n')))
    if (!line.isEmpty()) emit LogLine(line);
  emit LogLine(QString::asprintf("duration: %f, frame size: %dx%d", double(duration) / 1000000.0, frameWidth,
                                 frameHeight));
}

void TPreviewPanel::keyPressEvent(QKeyEvent* event) {
  // Keys the video area and the other controls leave alone come here.
  if (!controls_->HandleKey(event)) QWidget::keyPressEvent(event);
}

}  // namespace vemaro
