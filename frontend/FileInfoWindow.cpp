/*
 * Shows read-only facts about one source file in a fixed-size modal dialog. Load clears every
 * field, loads the engine libraries into the window's own converter, adds the file as a task and
 * opens it with the converter's probe; a file the probe cannot open, or one without a video
 * stream, leaves the fields empty. Stream details come from the task's input probe when there is
 * one. done clears the tasks and closes the probe's file whenever the dialog ends.
 */
#include "frontend/FileInfoWindow.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "settings/GlobalObject.h"
#include "engine/convert/Converter.h"
#include "frontend/PathLabel.h"
#include "engine/probe/AVProbe.h"

namespace vemaro {

namespace {
// A named read-only line edit for one fact, owned by the given parent.
QLineEdit* Box(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  e->setReadOnly(true);
  return e;
}

// Whole rates print as integers, others with three decimals: 30/1 gives "30", 30000/1001 gives
// "29.970"; a zero or negative part gives an empty text.
std::string FrameRateText(int num, int den) {
  if (num <= 0 || den <= 0) return {};
  if (num % den == 0) return std::to_string(num / den);
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", double(num) / den);
  return text;
}
}  // namespace

TfrmFileInfo::TfrmFileInfo(QWidget* parent)
    : QDialog(parent),
      converter_(std::make_unique<TConverter>()),
      lblFileName_(new TPathLabel(this)),
      lblDuration_(new QLabel(this)),
      edtVideoFormat_(Box(this, "edtVideoFormat")),
      edtResolution_(Box(this, "edtResolution")),
      edtFrameRate_(Box(this, "edtFrameRate")),
      edtTotalFrame_(Box(this, "edtTotalFrame")),
      edtVideoBitRate_(Box(this, "edtVideoBitRate")),
      edtAudioFormat_(Box(this, "edtAudioFormat")),
      edtSampleRate_(Box(this, "edtSampleRate")),
      edtChannel_(Box(this, "edtChannel")),
      edtAudioBitRate_(Box(this, "edtAudioBitRate")) {
  setObjectName(QStringLiteral("frmFileInfo"));
  setWindowTitle(QStringLiteral("File information"));
  setFixedSize(420, 460);
  lblFileName_->setObjectName(QStringLiteral("lblFileName"));
  lblDuration_->setObjectName(QStringLiteral("lblDuration"));

  auto* facts = new QFormLayout;
  facts->addRow(QStringLiteral("File Name:"), lblFileName_);
  facts->addRow(QStringLiteral("Duration:"), lblDuration_);
  auto* video = new QGroupBox(QStringLiteral("Video "), this);
  auto* videoForm = new QFormLayout(video);
  videoForm->addRow(QStringLiteral("Format:"), edtVideoFormat_);
  videoForm->addRow(QStringLiteral("Resolution:"), edtResolution_);
  videoForm->addRow(QStringLiteral("Frame Rate:"), edtFrameRate_);
  videoForm->addRow(QStringLiteral("Total Frame:"), edtTotalFrame_);
  videoForm->addRow(QStringLiteral("Bit Rate:"), edtVideoBitRate_);
  auto* audio = new QGroupBox(QStringLiteral("Audio"), this);
  auto* audioForm = new QFormLayout(audio);
  audioForm->addRow(QStringLiteral("Format:"), edtAudioFormat_);
  audioForm->addRow(QStringLiteral("Sample Rate:"), edtSampleRate_);
  audioForm->addRow(QStringLiteral("Channel:"), edtChannel_);
  audioForm->addRow(QStringLiteral("Bit Rate:"), edtAudioBitRate_);
  auto* ok = new QPushButton(QStringLiteral("&Ok"), this);
  ok->setObjectName(QStringLiteral("btnOk"));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(facts);
  layout->addWidget(video);
  layout->addWidget(audio);
  layout->addStretch();
  layout->addLayout(buttons);
}

TfrmFileInfo::~TfrmFileInfo() = default;

void TfrmFileInfo::ShowFor(const std::string& sourceFile) {
  Load(sourceFile);
  exec();
}

void TfrmFileInfo::ClearFacts() {
  lblFileName_->SetPath({});
  lblDuration_->clear();
  for (QLineEdit* e : {edtVideoFormat_, edtResolution_, edtFrameRate_, edtTotalFrame_, edtVideoBitRate_,
                       edtAudioFormat_, edtSampleRate_, edtChannel_, edtAudioBitRate_})
    e->clear();
}

void TfrmFileInfo::Load(const std::string& sourceFile) {
  // Cleared first so nothing of a previous file stays shown when this one fails to load.
  ClearFacts();
  if (sourceFile.empty()) return;
  // Each Load loads the libraries and clears earlier tasks before adding this file's single task.
  converter_->LoadAVLib(ProgramFolder() + "LibAV");
  converter_->ClearTasks();
  TInputOptions input;
  input.FileName = sourceFile;
  // A negative task number means the file could not be added; the probe below is still tried on
  // it.
  const int task = converter_->AddTask(sourceFile, &input);
  TAVProbe& probe = converter_->AVProbe();
  // An exception while loading counts as a failed load and leaves the fields empty.
  try {
    if (!probe.LoadFile(sourceFile)) return;
  } catch (const std::exception&) {
    return;
  }
  if (probe.VideoStreamCount() <= 0) return;  // audio-only files show nothing

  lblFileName_->SetPath(QString::fromStdString(sourceFile));
  TFileStreamInfo file;
  probe.GetFileStreamInfo(file);
  // The duration shown is the container's, not the video stream's.
  lblDuration_->setText(QString::fromStdString(FileInfoDurationText(file.Duration)));

  // Stream facts come from the task's own probe of its input, else from this probe.
  TAVProbe* streams = task >= 0 ? converter_->InputProbe(task, 0) : nullptr;
  if (!streams) streams = &probe;
  // The stream index found by this probe is also used to ask the task's probe.
  const int videoIndex = probe.FirstVideoStreamIndex();
  TVideoStreamInfo v;
  if (probe.IsVideoStream(videoIndex) && streams->GetVideoStreamInfo(videoIndex, v)) {
    edtVideoFormat_->setText(QString::fromStdString(v.CodecName));
    // The upright size; a picture stored turned or mirrored says so.
    QString resolution = QStringLiteral("%1x%2").arg(v.Width).arg(v.Height);
    if (v.Rotation > 0) resolution += QStringLiteral(", rotated %1\u00B0 clockwise").arg(v.Rotation);
    if (v.Mirrored > 0) resolution += QStringLiteral(", mirrored");
    edtResolution_->setText(resolution);
    edtVideoBitRate_->setText(QString::number(v.BitRate));
    edtFrameRate_->setText(QString::fromStdString(FrameRateText(v.FrameRateNum, v.FrameRateDen)));
    // The number of frames the stream's length holds at its frame rate.
    const int64_t length = v.DurationUs > 0 ? v.DurationUs : file.Duration;
    if (length > 0 && v.FrameRateNum > 0 && v.FrameRateDen > 0)
      edtTotalFrame_->setText(QString::number(
          std::llround(double(length) / 1e6 * double(v.FrameRateNum) / double(v.FrameRateDen))));
  }
  const int audioIndex = probe.FirstAudioStreamIndex();
  TAudioStreamInfo a;
  if (probe.IsAudioStream(audioIndex) && streams->GetAudioStreamInfo(audioIndex, a)) {
    edtAudioBitRate_->setText(QString::number(a.BitRate));
    edtSampleRate_->setText(QString::number(a.SampleRate));
    edtChannel_->setText(QString::number(a.Channels));
    // The audio format is parsed from the probe's description text, not taken from the stream
    // record.
    edtAudioFormat_->setText(QString::fromStdString(AudioFormatFromInfoText(probe.GetInfoText())));
  }
}

void TfrmFileInfo::done(int result) {
  // Runs on every close (Ok, Escape or the title bar), releasing the task and the opened file
  // before the dialog ends.
  converter_->ClearTasks();
  converter_->AVProbe().CloseFile();
  QDialog::done(result);
}

}  // namespace vemaro
