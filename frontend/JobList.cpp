/*
 * Keeps the job list: a record list holding each job's record, check mark and status, matched row
 * for row by a tree view. Adding files probes each one as a temporary converter task for its
 * duration and tracks, names its destination, then drops the task; folders, listed and unreadable
 * files are collected with a reason and reported in one AddResult text. A row's estimated size is
 * computed directly or requested from a background sample estimator, whose results come back
 * queued to the main thread and are matched by a per-source stamp.
 */
#include "frontend/JobList.h"

#include <QSignalBlocker>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "settings/Settings.h"
#include "settings/UiServices.h"
#include "engine/convert/Converter.h"
#include "engine/core/DemuxerExtensions.h"
#include "frontend/JobListView.h"
#include "frontend/logic/OutputNaming.h"
#include "frontend/logic/SampleEstimate.h"
#include "frontend/logic/SizeEstimate.h"
#include "profiles/ProfileStore.h"
#include "frontend/logic/ProbeFacts.h"
#include "engine/probe/AVProbe.h"

namespace vemaro {

namespace {

// One entry of the Open dialog's type list; null patterns stand for every demuxable extension.
struct TFilterRow {
  const char* description;
  const char* patterns;
};

const char* const kVideoPatterns =
    "*.AVI;*.AVM;*.ASF;*.WMV;*.AVS;*.FLV;*.MKV;*.MOV;*.3GP;*.3G2;*.M4V;*.MP4;*.MPG;*.MPEG;*.DAT;*.OGM;*.VOB;*.RM;"
    "*.RMVB;*.TS;*.TP;*.IFO;*.NSV;*.SWF;";
// *.OGG appears twice here; the filter builder keeps only the first.
const char* const kAudioPatterns =
    "*.MP3;*.AAC;*.WAV;*.WMA;*.OGG;*.CDA;*.FLAC;*.M4A;*.MID;*.MKA;*.MP2;*.MPA;*.MPC;*.APE;*.OFR;*.OGG;*.RA;*.WV;*.TTA;"
    "*.AC3;*.DTS;";

const TFilterRow kFilter[] = {
    {"All Supported Media Files", nullptr},  // every type the engine can open
    {"All Supported Video Formats", kVideoPatterns},
    {"All Supported Audio Formats", kAudioPatterns},
    {"AVI files (*.avi)", "*.avi"},
    {"MPEG4 files (*.mp4)", "*.mp4"},
    {"MPEG files (*.mpg,*.mpeg)", "*.mpg;*.mpeg"},
    {"3GP files (*.3gp,*.3g2)", "*.3gp;*.3g2"},
    {"iTunes Video files (*.m4v)", "*.m4v"},
    {"Windows Media files (*.wmv,*.asf)", "*.wmv;*.asf"},
    {"Real Media files (*.rm,*.rmvb)", "*.rm;*.rmvb"},
    {"Video CD files (*.dat)", "*.dat"},
    {"Quick Time files (*.mov)", "*.mov"},
    {"Flash Video files (*.flv)", "*.flv"},
    {"Matroska Video files (*.mkv)", "*.mkv"},
    {"MJPEG Video files (*.mjpg,*.mjpeg)", "*.mjpg;*.mjpeg"},
    {"Animated GIF files (*.gif)", "*.gif"},
    {"H.264/MPEG4 AVC Video files (*.mts,*.m2ts)", "*.mts;*.m2ts"},
    {"DVD video object files (*.vob)", "*.vob"},
    {"MPEG-1 Video files (*.mpv)", "*.mpv"},
    {"Video Transport Stream files (*.ts)", "*.ts"},
    {"TP Video files (*.tp)", "*.tp"},
    {"Macromedia Flash files (*.swf)", "*.swf"},
    {"MP3 Audio files (*.mp3)", "*.mp3"},
    {"Advanced Audio Coding files (*.aac)", "*.aac"},
    {"Monkey's Audio files (*.ape)", "*.ape"},
    {"Ogg Vorbis Audio files (*.ogg)", "*.ogg"},
    {"Windows Media Audio files (*.wma)", "*.wma"},
    {"MusePack Audio files (*.mpc)", "*.mpc"},
    {"MPEG Audio files (*.mpa)", "*.mpa"},
    {"MPEG-4 Audio files (*.m4a)", "*.m4a"},
    {"Matroska Audio files (*.mka)", "*.mka"},
    {"DTS Audio files (*.dts)", "*.dts"},
    {"Audio Codec 3 files (*.ac3)", "*.ac3"},
    {"Speex Audio files (*.spx)", "*.spx"},
    {"Real Audio files (*.ra,*.ram)", "*.ra;*.ram"},
    {"MPEG Layer II Compressed Audio files (*.mp2)", "*.mp2"},
    {"All files", "*"},
};

// The engine's error text without the file name it may start with.
std::string ReasonWithoutPath(const std::string& error, const std::string& file) {
  // Strips a leading "file: " only when the text starts with exactly this file name; e.g.
  // "/a/b.avi: Invalid data" becomes "Invalid data".
  const std::string prefix = file + ": ";
  return error.compare(0, prefix.size(), prefix) == 0 ? error.substr(prefix.size()) : error;
}

// The Destination column shows the file name part of the destination.
QString DestinationText(const TlvFilesRecord& r) {
  return QString::fromStdString(std::filesystem::path(r.DestinationFile).filename().string());
}

}  // namespace

// Builds one line such as "2 files not added: a.avi is a folder; b.mp4 is already in the list";
// empty when nothing was left out.
std::string LeftOutText(const std::vector<std::string>& reasons) {
  if (reasons.empty()) return {};
  std::string text = std::to_string(reasons.size()) + (reasons.size() == 1 ? " file" : " files") + " not added: ";
  for (size_t i = 0; i < reasons.size(); ++i) text += (i ? "; " : "") + reasons[i];
  return text;
}

QString AddFilesDialogFilter() {
  // Qt wants "Description (p1 p2)"; the dialog matches patterns without regard to case.
  auto patternsOf = [](const char* list) {
    return QString::fromLatin1(list).split(QLatin1Char(';'), Qt::SkipEmptyParts);
  };
  // Case-insensitive de-duplication within one row, keeping the first spelling.
  auto withoutRepeats = [](const QStringList& patterns) {
    QStringList kept;
    for (const QString& p : patterns)
      if (!kept.contains(p, Qt::CaseInsensitive)) kept << p;
    return kept;
  };
  // The first entry holds every type the engine's demuxers open, so that no file the
  // program can convert is hidden by default.
  QStringList everyMedia;
  for (const std::string& extension : DemuxableExtensions())
    everyMedia << QStringLiteral("*.") + QString::fromStdString(extension);
  QStringList entries;
  for (const TFilterRow& row : kFilter) {
    // e.g. the MPEG row becomes "MPEG files (*.mpg,*.mpeg) (*.mpg *.mpeg)"; the entries are then
    // joined with ";;" as Qt's filter syntax asks.
    const QStringList patterns = withoutRepeats(row.patterns ? patternsOf(row.patterns) : everyMedia);
    entries << QStringLiteral("%1 (%2)").arg(QString::fromLatin1(row.description), patterns.join(QLatin1Char(' ')));
  }
  return entries.join(QStringLiteral(";;"));
}

TJobList::TJobList(TJobListView& view, TConverter& converter, const TGlobalObject& global)
    : view_(view), converter_(converter), global_(global) {
  // Only changes in the source column, where the check box lives, are forwarded; the view's row
  // index is also the record index.
  connect(&view_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
    if (column == TJobListView::colSource) RowCheckChanged(view_.indexOfTopLevelItem(item));
  });
}

void TJobList::RowCheckChanged(int row) {
  QTreeWidgetItem* item = view_.topLevelItem(row);
  if (!item) return;
  const bool checked = item->checkState(TJobListView::colSource) == Qt::Checked;
  if (checked == records_.Checked(row)) return;  // another column of the row changed
  // The record is updated before JobsChanged so that listeners read the new mark.
  records_.SetChecked(row, checked);
  emit JobsChanged();
}

void TJobList::AppendRow(const TlvFilesRecord& r, bool checked, const std::string& tracks) {
  auto* item = new QTreeWidgetItem;
  // Rows are checkable and selectable but not editable in place.
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  item->setText(TJobListView::colSource, QString::fromStdString(r.SourceFile));
  item->setToolTip(TJobListView::colSource, QString::fromStdString(r.SourceFile));
  item->setText(TJobListView::colLength, QString::number(r.DurationSeconds));
  // TrimLength is in microseconds; e.g. 95500000 shows 95 seconds, and no trim shows the full
  // length.
  const int64_t trimmed = r.TrimLength > 0 ? r.TrimLength / 1000000 : r.DurationSeconds;
  item->setText(TJobListView::colTrimmedLength, QString::number(trimmed));
  item->setText(TJobListView::colDestination, DestinationText(r));
  item->setText(TJobListView::colTracks, QString::fromStdString(tracks));
  item->setText(TJobListView::colProgress, QString());
  item->setCheckState(TJobListView::colSource, checked ? Qt::Checked : Qt::Unchecked);
  // Columns are created with the first row and removed when the list empties, as RemoveSelected
  // and Clear do.
  if (view_.topLevelItemCount() == 0) view_.CreateColumns();
  view_.addTopLevelItem(item);
  // The new row is the last, so its index is the count minus one; records_ must already hold its
  // record or no estimate is shown.
  ShowEstimate(view_.topLevelItemCount() - 1);
}

void TJobList::ShowEstimate(int row) {
  QTreeWidgetItem* item = view_.topLevelItem(row);
  const TlvFilesRecord* record = records_.Record(row);
  if (!item || !record) return;
  // Settings and profiles are read again on each call, so a changed format shows after
  // RefreshEstimates.
  const TSettings settings(global_.SettingsFileName());
  const TProfileStore store(global_);
  const int code = settings.FormatCode();
  const std::optional<int64_t> bytes = EstimatedBytes(store, code, *record);
  item->setText(TJobListView::colEstimatedSize, bytes ? QString::fromStdString(EstimatedSizeText(*bytes)) : QString());
  // When there is no direct estimate and the format uses samples, a sample is requested; otherwise
  // any pending sample for this source is dropped so a late result cannot overwrite the cell.
  if (!bytes && UsesSampleEstimate(store, code)) RequestSample(row, code);
  else CancelSample(record->SourceFile);
}

void TJobList::RequestSample(int row, int code) {
  // The estimator is created on first need and takes the current hold state; its callback queues
  // each result to this object's thread before SampleDone touches the view.
  if (!samples_) {
    samples_ = std::make_unique<TSampleEstimator>(global_.ProfileFileName(), [this](const TSampleResult& result) {
      QMetaObject::invokeMethod(this, [this, result] { SampleDone(result); }, Qt::QueuedConnection);
    });
    samples_->Hold(estimatesHeld_);
  }
  TSampleRequest request;
  request.Job = *records_.Record(row);
  request.Source = request.Job.SourceFile;
  // Each request gets a new stamp, remembered per source, so only the newest request for a file is
  // accepted when results arrive.
  request.Stamp = ++nextSampleStamp_;
  request.FormatCode = code;
  std::ostringstream text;
  // The whole settings file is passed as text, so the sample uses the settings as they are now.
  text << std::ifstream(global_.SettingsFileName(), std::ios::binary).rdbuf();
  request.Settings = text.str();
  sampleStamps_[request.Source] = request.Stamp;
  samples_->Request(std::move(request));
}

void TJobList::CancelSample(const std::string& source) {
  // Cancels in the estimator only when a request for this source was pending.
  if (sampleStamps_.erase(source) && samples_) samples_->Cancel(source);
}

void TJobList::SampleDone(const TSampleResult& result) {
  const auto stamp = sampleStamps_.find(result.Source);
  if (stamp == sampleStamps_.end() || stamp->second != result.Stamp) return;  // replaced since
  sampleStamps_.erase(stamp);
  // Every row whose source matches is updated; an empty result clears the cell.
  for (int row = 0; row < records_.Count(); ++row) {
    if (records_.Record(row)->SourceFile != result.Source) continue;
    if (QTreeWidgetItem* item = view_.topLevelItem(row))
      item->setText(TJobListView::colEstimatedSize,
                    result.Bytes ? QString::fromStdString(EstimatedSizeText(*result.Bytes, true)) : QString());
  }
}

void TJobList::HoldEstimates(bool held) {
  // Remembered so that an estimator created later starts in the same state.
  estimatesHeld_ = held;
  if (samples_) samples_->Hold(held);
}

void TJobList::RefreshEstimates() {
  for (int row = 0; row < view_.topLevelItemCount(); ++row) ShowEstimate(row);
}

void TJobList::Restore(const TJobRecordList& records) {
  // Pending samples of the old rows are cancelled before the records are replaced.
  for (int row = 0; row < records_.Count(); ++row) CancelSample(records_.Record(row)->SourceFile);
  records_ = records;
  view_.clear();
  view_.RemoveColumns();
  const QSignalBlocker quiet(&view_);  // the check marks come from the records
  for (int row = 0; row < records_.Count(); ++row) {
    // The sources are not opened again: the cell says what the choice is.
    AppendRow(*records_.Record(row), records_.Checked(row), TrackSummary(records_.Record(row)->Tracks, {}, ""));
    QTreeWidgetItem* item = view_.topLevelItem(row);
    // Finished, Failed and Stopped rows get their progress text back; other states leave the cell
    // empty.
    const TJobStatus& status = *records_.Status(row);
    switch (status.State) {
      case TJobState::Finished:
        item->setText(TJobListView::colProgress, QStringLiteral("100%"));
        item->setToolTip(TJobListView::colProgress, QString::fromStdString(status.Output));
        break;
      case TJobState::Failed:
        item->setText(TJobListView::colProgress, QStringLiteral("Failed"));
        item->setToolTip(TJobListView::colProgress, QString::fromStdString(status.Reason));
        break;
      case TJobState::Stopped:
        item->setText(TJobListView::colProgress, QStringLiteral("Stopped"));
        break;
      default:
        break;
    }
  }
  if (records_.Count() > 0) view_.SelectRow(0);
  view_.viewport()->update();
  emit ListChanged();
  emit JobsChanged();
}

void TJobList::RecordEdited(int row) {
  if (!records_.Record(row)) return;
  ShowEstimate(row);  // the trimmed length may have changed
  emit JobsChanged();
}

void TJobList::ShowTracks(int row, const std::string& text) {
  if (QTreeWidgetItem* item = view_.topLevelItem(row)) item->setText(TJobListView::colTracks, QString::fromStdString(text));
}

void TJobList::SetStatus(int row, TJobStatus status) {
  // Unknown rows and unchanged statuses emit nothing.
  if (!records_.Status(row) || *records_.Status(row) == status) return;
  records_.SetStatus(row, std::move(status));
  emit JobsChanged();
}

// Libraries are loaded from LibAV under the program folder; adding files stops when this fails.
bool TJobList::LoadLibraries() { return converter_.LoadAVLib(ProgramFolder() + "LibAV"); }

void TJobList::AddFilesWithDialog() {
  if (!LoadLibraries()) return;
  const std::vector<std::string> files = UiServices().OpenFiles("Open", AddFilesDialogFilter().toStdString(), "");
  if (files.empty()) return;
  AddFiles(files);
}

void TJobList::AddFiles(const std::vector<std::string>& files) {
  if (files.empty() || !LoadLibraries()) return;
  // Earlier tasks are cleared so the converter holds only the probe task of the file at hand.
  converter_.ClearTasks();
  const TSettings settings(global_.SettingsFileName());
  const std::string zoom =
      settings.Ini().ReadString("formatInfo" + std::to_string(settings.FormatCode()), "paraZoom", "lbox");
  const std::string suffix = DestinationSuffix(settings);
  TOutputNamer namer(settings);  // numbers stems shared within the selection as the batch does

  std::vector<std::string> leftOut;  // why each file left out was not added
  for (size_t position = 0; position < files.size(); ++position) {
    const std::string& file = files[position];
    std::string name = std::filesystem::path(file).filename().string();
    if (name.empty()) name = file;  // a folder given with a trailing "/"
    std::error_code ec;
    // A failed is_directory check sets ec instead of throwing, and the file is then not treated as
    // a folder.
    if (std::filesystem::is_directory(file, ec)) {
      leftOut.push_back(name + " is a folder");
      continue;
    }
    if (records_.ContainsSource(file)) {
      leftOut.push_back(name + " is already in the list");
      continue;
    }

    // The destination is named even for a file that then fails to open.
    const std::string destination = namer.Make(file, suffix);
    TInputOptions input;
    input.FileName = file;
    const int task = converter_.AddTask(file, &input);
    if (task < 0) {
      leftOut.push_back(name + " cannot be read (" + ReasonWithoutPath(converter_.LastErrMsg(), file) + ")");
      continue;
    }

    // -1 stands for an unknown duration when there is no probe or it gives no stream info.
    int64_t duration = -1;
    std::vector<TSourceTrack> tracks;
    if (TAVProbe* probe = converter_.InputProbe(task, 0)) {
      TFileStreamInfo info;
      if (probe->GetFileStreamInfo(info)) duration = info.Duration;
      tracks = SourceTracks(*probe);
    }
    const TlvFilesRecord r = NewJobRecord(int(position), file, destination, duration, zoom);
    records_.Append(r);
    // The settings file is read again here for the preferred audio language that TrackSummary
    // uses.
    AppendRow(r, true, TrackSummary(r.Tracks, tracks, TSettings(global_.SettingsFileName()).PreferredAudioLanguage()));

    // The probe task is dropped at once, leaving the converter empty for the next file.
    converter_.RemoveTask(task);
    converter_.ClearTasks();
    // Runs for each added file, keeping row 0 selected while the list grows.
    view_.SelectRow(0);
    view_.viewport()->update();
  }
  emit ListChanged();
  emit JobsChanged();
  // Emitted once for each non-empty call, with an empty text when nothing was left out.
  emit AddResult(QString::fromStdString(LeftOutText(leftOut)));
}

std::string TJobList::DestinationSuffix(const TSettings& settings) const {
  const std::string section = "formatInfo" + std::to_string(settings.FormatCode());
  // The profile's FileExt for the current format, mp4 when unset, becomes the destination suffix.
  return OutputFileSuffix(TIniFile(global_.ProfileFileName()).ReadString(section, "FileExt", "mp4"));
}

void TJobList::RefreshDestinations() {
  if (records_.Count() == 0) return;
  const TSettings settings(global_.SettingsFileName());
  const std::string suffix = DestinationSuffix(settings);
  TOutputNamer namer(settings);  // rows with one stem get distinct names, as in one Add
  bool changed = false;
  for (int row = 0; row < records_.Count(); ++row) {
    TlvFilesRecord& r = *records_.Record(row);
    std::string destination = namer.Make(r.SourceFile, suffix);
    // Only rows whose name changes are rewritten; JobsChanged follows only when at least one did.
    if (destination == r.DestinationFile) continue;
    r.DestinationFile = std::move(destination);
    changed = true;
    if (QTreeWidgetItem* item = view_.topLevelItem(row)) item->setText(TJobListView::colDestination, DestinationText(r));
  }
  if (changed) emit JobsChanged();
}

void TJobList::RemoveSelected() {
  // Removes only the focused row; nothing happens when no row is focused.
  const int index = view_.FocusedIndex();
  if (index < 0) return;
  CancelSample(records_.Record(index)->SourceFile);
  records_.Remove(index);
  delete view_.takeTopLevelItem(index);
  const int count = view_.topLevelItemCount();
  if (count == 0) {
    view_.RemoveColumns();
  } else {
    // Selection moves to the row now at the same place, or to the new last row when the last was
    // removed; e.g. removing row 4 of 5 selects row 3.
    view_.SelectRow(index < count ? index : count - 1);
  }
  view_.viewport()->update();
  emit ListChanged();
  emit JobsChanged();
}

void TJobList::Clear() {
  // An empty list emits nothing.
  if (view_.topLevelItemCount() == 0) return;
  converter_.ClearTasks();
  // Stamps are dropped first, so any sample result still queued finds no stamp and is ignored.
  sampleStamps_.clear();
  if (samples_) samples_->CancelAll();
  records_.Clear();
  view_.clear();
  view_.RemoveColumns();
  view_.viewport()->update();
  emit ListChanged();
  emit JobsChanged();
}

std::string TJobList::SelectedSource() const {
  // With no focused row or no record for it, the empty path is returned.
  const TlvFilesRecord* r = records_.Record(view_.FocusedIndex());
  return r ? r->SourceFile : std::string();
}

}  // namespace vemaro
