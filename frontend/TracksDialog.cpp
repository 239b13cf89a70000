/*
 * Edits one job's track choice. The constructor lists the source's streams and fills the subtitle,
 * loudness and delay controls, and Show sets them from the job's current choice. Each control
 * change calls UpdateSummary, which rebuilds the choice through Choice and shows its summary.
 * Choice turns the widgets back into a TTrackChoice, writing the short forms empty, "all" and
 * "none" where they apply. accept stores the choice in the job only when ResolveTracks takes it;
 * otherwise the dialog stays open.
 */
#include "frontend/TracksDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace vemaro {

namespace {

// Any kind other than the three named ones shows as Other.
const char* KindName(TTrackKind kind) {
  switch (kind) {
    case TTrackKind::Video: return "Video";
    case TTrackKind::Audio: return "Audio";
    case TTrackKind::Subtitle: return "Subtitle";
    default: return "Other";
  }
}

QString Text(const std::string& s) { return QString::fromStdString(s); }

// Subtitle choices the list offers, as the job record writes them; burn-in entries
// follow for each subtitle stream (text and pictures alike).
const struct {
  // The value is what Choice stores as the subtitle mode; "file:" is a prefix that Choice
  // completes with the chosen path.
  const char* value;
  const char* caption;
} kSubtitleModes[] = {{"keep", "Keep all (as the container allows)"},
                      {"none", "None"},
                      {"forced", "Forced only"},
                      {"file:", "Add from a file"}};

}  // namespace

// The job is held by reference, so it must outlive the dialog; only accept writes to it.
TfrmTracks::TfrmTracks(TlvFilesRecord& job, std::vector<TSourceTrack> tracks, std::string preferredLanguage,
                       QWidget* parent)
    : QDialog(parent), job_(job), tracks_(std::move(tracks)), preferred_(std::move(preferredLanguage)) {
  setObjectName(QStringLiteral("frmTracks"));
  setWindowTitle(QStringLiteral("Tracks"));
  auto* layout = new QVBoxLayout(this);

  lvStreams_ = new QTreeWidget(this);
  lvStreams_->setObjectName(QStringLiteral("lvStreams"));
  lvStreams_->setRootIsDecorated(false);
  lvStreams_->setHeaderLabels({QStringLiteral("#"), QStringLiteral("Kind"), QStringLiteral("Codec"),
                               QStringLiteral("Language"), QStringLiteral("Title")});
  for (const TSourceTrack& t : tracks_) {
    auto* item = new QTreeWidgetItem(lvStreams_);
    item->setText(0, QString::number(t.Index));
    QString kind = QString::fromLatin1(KindName(t.Kind));
    if (t.Default) kind += QStringLiteral(" (default)");
    if (t.Forced) kind += QStringLiteral(" (forced)");
    // A cover picture replaces the whole kind text, dropping any default or forced mark.
    if (t.AttachedPicture) kind = QStringLiteral("Cover picture");
    item->setText(1, kind);
    item->setText(2, Text(t.Codec));
    item->setText(3, Text(t.Language));
    item->setText(4, Text(t.Title));
    // Audio rows carry the choice: checked tracks go into the output.
    item->setFlags(t.Kind == TTrackKind::Audio ? Qt::ItemIsEnabled | Qt::ItemIsUserCheckable : Qt::ItemIsEnabled);
  }
  lvStreams_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  layout->addWidget(new QLabel(QStringLiteral("Streams of the source (checked audio tracks are converted):"), this));
  layout->addWidget(lvStreams_);

  auto* form = new QFormLayout;
  cbSubtitles_ = new QComboBox(this);
  cbSubtitles_->setObjectName(QStringLiteral("cbSubtitles"));
  // Each entry's data is its mode value, which Show finds with findData and Choice reads back.
  for (const auto& m : kSubtitleModes) cbSubtitles_->addItem(QString::fromLatin1(m.caption), QString::fromLatin1(m.value));
  for (const TSourceTrack& t : tracks_)
    if (t.Kind == TTrackKind::Subtitle)
      cbSubtitles_->addItem(QStringLiteral("Burn in #%1 %2").arg(t.Index).arg(Text(t.Language)).trimmed(),
                            QStringLiteral("burn:%1").arg(t.Index));
  form->addRow(QStringLiteral("Subtitles:"), cbSubtitles_);

  auto* fileRow = new QHBoxLayout;
  edtSubtitleFile_ = new QLineEdit(this);
  edtSubtitleFile_->setObjectName(QStringLiteral("edtSubtitleFile"));
  auto* browse = new QPushButton(QStringLiteral("..."), this);
  browse->setObjectName(QStringLiteral("btnSubtitleFile"));
  fileRow->addWidget(edtSubtitleFile_);
  fileRow->addWidget(browse);
  form->addRow(QStringLiteral("Subtitle file:"), fileRow);
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Subtitle file"), QString(),
                                                      QStringLiteral("Subtitles (*.srt *.ass *.ssa *.vtt)"));
    if (!file.isEmpty()) edtSubtitleFile_->setText(file);
  });

  auto* loudRow = new QHBoxLayout;
  chkLoudness_ = new QCheckBox(QStringLiteral("Normalise loudness"), this);
  chkLoudness_->setObjectName(QStringLiteral("chkLoudness"));
  cbLoudness_ = new QComboBox(this);
  cbLoudness_->setObjectName(QStringLiteral("cbLoudness"));
  // The item data holds the target as a plain integer, which Show looks up and Choice stores.
  for (int lufs : kLoudnessTargets) cbLoudness_->addItem(QStringLiteral("%1 LUFS").arg(lufs), lufs);
  loudRow->addWidget(chkLoudness_);
  loudRow->addWidget(cbLoudness_);
  form->addRow(QString(), loudRow);

  seDelay_ = new QSpinBox(this);
  seDelay_->setObjectName(QStringLiteral("seDelay"));
  seDelay_->setRange(-kMaxAudioDelay, kMaxAudioDelay);
  seDelay_->setSuffix(QStringLiteral(" ms"));
  form->addRow(QStringLiteral("Audio delay:"), seDelay_);
  layout->addLayout(form);

  lblSummary_ = new QLabel(this);
  lblSummary_->setObjectName(QStringLiteral("lblSummary"));
  layout->addWidget(lblSummary_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOk"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  // Show runs before the signals are connected, so filling the widgets does not call UpdateSummary
  // on half-set state; Show ends with one call of its own.
  Show(job_.Tracks);
  connect(lvStreams_, &QTreeWidget::itemChanged, this, &TfrmTracks::UpdateSummary);
  connect(cbSubtitles_, &QComboBox::currentIndexChanged, this, &TfrmTracks::UpdateSummary);
  connect(edtSubtitleFile_, &QLineEdit::textChanged, this, &TfrmTracks::UpdateSummary);
  connect(chkLoudness_, &QCheckBox::toggled, this, &TfrmTracks::UpdateSummary);
  connect(cbLoudness_, &QComboBox::currentIndexChanged, this, &TfrmTracks::UpdateSummary);
  connect(seDelay_, &QSpinBox::valueChanged, this, &TfrmTracks::UpdateSummary);
  resize(560, 420);
}

void TfrmTracks::Show(const TTrackChoice& choice) {
  // The rows show the tracks the choice resolves to; a choice the source cannot give
  // shows the default tracks (Ok then stores what the rows show).
  std::vector<int> audio;
  try {
    audio = ResolveTracks(choice, tracks_, preferred_).Audio;
  } catch (const TTrackChoiceError&) {
    // An empty choice resolves to the default tracks that the preference picks.
    audio = ResolveTracks({}, tracks_, preferred_).Audio;
  }
  // Row i shows tracks_[i], since the constructor added one row per track in order; only audio
  // rows get a check state.
  for (int i = 0; i < lvStreams_->topLevelItemCount(); ++i)
    if (tracks_[size_t(i)].Kind == TTrackKind::Audio)
      lvStreams_->topLevelItem(i)->setCheckState(
          0, std::count(audio.begin(), audio.end(), tracks_[size_t(i)].Index) ? Qt::Checked : Qt::Unchecked);
  const bool fromFile = choice.Subtitles.rfind("file:", 0) == 0;
  // Any "file:..." value maps to the single "file:" entry, whose path goes into the line edit.
  const int mode = cbSubtitles_->findData(fromFile ? QStringLiteral("file:") : Text(choice.Subtitles));
  // A mode the list lacks, such as "burn:7" when the source has no subtitle stream 7, gives -1
  // from findData and falls back to entry 0, Keep all.
  cbSubtitles_->setCurrentIndex(std::max(mode, 0));
  // substr(5) drops the five-character "file:" prefix: "file:/subs/a.srt" leaves "/subs/a.srt".
  edtSubtitleFile_->setText(fromFile ? Text(choice.Subtitles.substr(5)) : QString());
  chkLoudness_->setChecked(choice.Loudness != 0);
  // A Loudness of 0 means off; the combo then preselects -16, or the first entry when -16 is not
  // among the targets.
  cbLoudness_->setCurrentIndex(std::max(cbLoudness_->findData(choice.Loudness ? choice.Loudness : -16), 0));
  seDelay_->setValue(choice.AudioDelay);
  UpdateSummary();
}

TTrackChoice TfrmTracks::Choice() const {
  TTrackChoice c;
  std::vector<int> checked, all;
  // Indexes are collected in row order, so checked and all are in stream order.
  for (int i = 0; i < lvStreams_->topLevelItemCount(); ++i) {
    if (tracks_[size_t(i)].Kind != TTrackKind::Audio) continue;
    all.push_back(tracks_[size_t(i)].Index);
    if (lvStreams_->topLevelItem(i)->checkState(0) == Qt::Checked) checked.push_back(tracks_[size_t(i)].Index);
  }
  // The default stays the default (it follows the preference), all stays all.
  if (checked == ResolveTracks({}, tracks_, preferred_).Audio) {
    // An empty Audio value stands for the default, used when the checked rows equal what an empty
    // choice resolves to.
    c.Audio.clear();
  } else if (checked == all && all.size() > 1) {
    // This applies only with more than one audio track; a single checked track is written by its
    // index instead.
    c.Audio = "all";
  } else {
    // Indexes are joined with commas, so checked 1 and 3 give "1,3"; with nothing checked the loop
    // leaves the value empty and "none" follows.
    for (int n : checked) c.Audio += (c.Audio.empty() ? "" : ",") + std::to_string(n);
    if (checked.empty()) c.Audio = "none";
  }
  const std::string mode = cbSubtitles_->currentData().toString().toStdString();
  // The file mode stores its path after the prefix, as in "file:/subs/a.srt"; other modes are
  // stored as they are.
  c.Subtitles = mode == "file:" ? mode + edtSubtitleFile_->text().toStdString() : mode;
  // 0 stands for no normalisation, matching how Show reads it back.
  c.Loudness = chkLoudness_->isChecked() ? cbLoudness_->currentData().toInt() : 0;
  c.AudioDelay = seDelay_->value();
  return c;
}

void TfrmTracks::UpdateSummary() {
  cbLoudness_->setEnabled(chkLoudness_->isChecked());
  const bool fromFile = cbSubtitles_->currentData().toString() == QStringLiteral("file:");
  edtSubtitleFile_->setEnabled(fromFile);
  // The summary comes from the choice the widgets show now, the same one Ok would store.
  lblSummary_->setText(Text(TrackSummary(Choice(), tracks_, preferred_)));
}

void TfrmTracks::accept() {
  const TTrackChoice choice = Choice();
  // A choice the source cannot satisfy (no subtitle file named) is said, not stored.
  try {
    ResolveTracks(choice, tracks_, preferred_);
  } catch (const TTrackChoiceError&) {
    // The dialog stays open and the job unchanged; the summary is refreshed from the current
    // choice.
    UpdateSummary();
    return;
  }
  // The job is written only here, so Cancel or a failed check leaves it as it was.
  job_.Tracks = choice;
  QDialog::accept();
}

}  // namespace vemaro
