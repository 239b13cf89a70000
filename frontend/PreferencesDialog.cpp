/*
 * Builds the preferences dialog and moves values between its controls and the settings. showEvent
 * refills the controls from the settings file each time the dialog is shown. Ok writes every
 * control back and accepts. Cancel rejects and writes nothing. Default only resets the controls,
 * so nothing is saved until Ok. Click handlers keep at least one box of each size pair and format
 * pair checked. The JPEG quality spin box and slider mirror each other, and the JPG box enables or
 * disables both.
 */
#include "frontend/PreferencesDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include "settings/FolderRules.h"
#include "settings/GlobalObject.h"
#include "settings/UiServices.h"
#include "frontend/FolderChoice.h"
#include "player/ui/WidgetHelpers.h"

namespace vemaro {

namespace {
}  // namespace

// Every widget is created with the dialog as its Qt parent, so it is deleted with the dialog.
TfrmPreference::TfrmPreference(const TSettings& settings, QWidget* parent)
    : QDialog(parent),
      settings_(settings),
      edtSnapDirectory_(Named(new QLineEdit(this), "edtSnapDirectory")),
      btnOpen_(Named(new QPushButton(QStringLiteral("&Open"), this), "btnOpen")),
      btnBrows_(Named(new QPushButton(QStringLiteral("&Browse"), this), "btnBrows")),
      chkFullSize_(Named(new QCheckBox(QStringLiteral("Full Size"), this), "chkFullSize")),
      chkSmallSize_(Named(new QCheckBox(QStringLiteral("Small Size"), this), "chkSmallSize")),
      chkBmp_(Named(new QCheckBox(QStringLiteral("BMP"), this), "chkBmp")),
      chkJpg_(Named(new QCheckBox(QStringLiteral("JPG"), this), "chkJpg")),
      spedJpgCmp_(Named(new QSpinBox(this), "spedJpgCmp")),
      trcJpgCmp_(Named(new QSlider(Qt::Horizontal, this), "trcJpgCmp")),
      rgPriority_(new QButtonGroup(this)),
      chkKeepJobList_(Named(new QCheckBox(QStringLiteral("Keep the job list between runs"), this), "chkKeepJobList")),
      edtAudioLanguage_(Named(new QLineEdit(this), "edtAudioLanguage")),
      btnOk_(Named(new QPushButton(QStringLiteral("&Ok"), this), "btnOk")),
      btnCancel_(Named(new QPushButton(QStringLiteral("&Cancel"), this), "btnCancel")),
      btnDefault_(Named(new QPushButton(QStringLiteral("&Default"), this), "btnDefault")) {
  setObjectName(QStringLiteral("frmPreference"));
  setWindowTitle(QStringLiteral("Preference"));
  setFixedSize(480, 420);
  // The folder field can only change through Browse or Default, never by typing.
  edtSnapDirectory_->setReadOnly(true);
  // The spin box and the slider share the range 1 to 100, so either can take the other's value
  // unchanged.
  spedJpgCmp_->setRange(1, 100);
  trcJpgCmp_->setRange(1, 100);

  auto* snapshot = new QGroupBox(QStringLiteral("Snapshot"), this);
  auto* grid = new QGridLayout(snapshot);
  grid->addWidget(new QLabel(QStringLiteral("Snapshot folder:"), snapshot), 0, 0, 1, 2);
  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(edtSnapDirectory_, 1);
  folderRow->addWidget(btnOpen_);
  folderRow->addWidget(btnBrows_);
  grid->addLayout(folderRow, 1, 0, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Snapshot size:"), snapshot), 2, 0);
  auto* sizeRow = new QHBoxLayout;
  sizeRow->addWidget(chkFullSize_);
  sizeRow->addWidget(chkSmallSize_);
  sizeRow->addStretch();
  grid->addLayout(sizeRow, 2, 1);
  grid->addWidget(new QLabel(QStringLiteral("Snapshot format:"), snapshot), 3, 0);
  auto* formatRow = new QHBoxLayout;
  formatRow->addWidget(chkBmp_);
  formatRow->addWidget(chkJpg_);
  formatRow->addStretch();
  grid->addLayout(formatRow, 3, 1);
  grid->addWidget(new QLabel(QStringLiteral("Jpg Compression Quality:"), snapshot), 4, 0);
  auto* qualityRow = new QHBoxLayout;
  qualityRow->addWidget(spedJpgCmp_);
  qualityRow->addWidget(trcJpgCmp_, 1);
  grid->addLayout(qualityRow, 4, 1);
  grid->addWidget(new QLabel(QStringLiteral("(The higher the value, the better the image quality.)"), snapshot), 5, 0,
                  1, 2);

  auto* priority = Named(new QGroupBox(QStringLiteral("Work priority"), this), "rgPriority");
  auto* priorityRow = new QHBoxLayout(priority);
  // Shown from the highest priority to the lowest; each button's id is the value stored.
  const struct {
    const char* name;
    int stored;
  } choices[] = {{"Normal", 1}, {"Lower", 2}, {"Lowest", 3}, {"Idle", 0}};
  for (const auto& c : choices) {
    auto* b = new QRadioButton(QString::fromLatin1(c.name), priority);
    b->setObjectName(QStringLiteral("rbPriority") + QString::fromLatin1(c.name));
    // The button id is the stored value, so LoadFromSettings can look a button up with button(id)
    // and OkClick can write checkedId() directly.
    rgPriority_->addButton(b, c.stored);
    priorityRow->addWidget(b);
  }

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnDefault_);
  buttons->addStretch();
  buttons->addWidget(btnOk_);
  buttons->addWidget(btnCancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(snapshot);
  layout->addWidget(priority);
  layout->addWidget(chkKeepJobList_);
  // A language code (ISO 639: "eng", "fra") picks each job's default audio track.
  auto* languageRow = new QHBoxLayout;
  languageRow->addWidget(new QLabel(QStringLiteral("Preferred audio language:"), this));
  edtAudioLanguage_->setMaxLength(3);
  edtAudioLanguage_->setPlaceholderText(QStringLiteral("eng"));
  // Only zero to three ASCII letters are accepted; OkClick lowercases them before storing.
  edtAudioLanguage_->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z]{0,3}")), edtAudioLanguage_));
  languageRow->addWidget(edtAudioLanguage_);
  languageRow->addStretch();
  layout->addLayout(languageRow);
  layout->addStretch();
  layout->addLayout(buttons);

  // clicked fires on user clicks but not on setChecked, so loading or resetting the controls never
  // triggers these pair checks.
  connect(chkFullSize_, &QCheckBox::clicked, this, [this] { KeepOneChecked(chkFullSize_, chkSmallSize_); });
  connect(chkSmallSize_, &QCheckBox::clicked, this, [this] { KeepOneChecked(chkSmallSize_, chkFullSize_); });
  connect(chkBmp_, &QCheckBox::clicked, this, [this] { KeepOneChecked(chkBmp_, chkJpg_); });
  // JPG must first be re-checked if needed, so the enabling below sees the box's final state.
  connect(chkJpg_, &QCheckBox::clicked, this, [this] {
    KeepOneChecked(chkJpg_, chkBmp_);
    JpgClick();
  });
  // Each setValue emits valueChanged only when the value differs, so the mirroring stops after one
  // round.
  connect(trcJpgCmp_, &QSlider::valueChanged, this, [this](int v) {
    if (v >= 1 && v <= 100) spedJpgCmp_->setValue(v);
  });
  connect(spedJpgCmp_, &QSpinBox::valueChanged, this, [this](int v) {
    if (v >= 1 && v <= 100) trcJpgCmp_->setValue(v);
  });
  connect(btnOpen_, &QPushButton::clicked, this, &TfrmPreference::OpenClick);
  connect(btnBrows_, &QPushButton::clicked, this, &TfrmPreference::BrowsClick);
  connect(btnDefault_, &QPushButton::clicked, this, &TfrmPreference::DefaultClick);
  connect(btnOk_, &QPushButton::clicked, this, &TfrmPreference::OkClick);
  // Cancel writes nothing back.
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmPreference::showEvent(QShowEvent* event) {
  // The controls are refilled before each showing, so edits left after a cancel are replaced by
  // the stored values.
  LoadFromSettings();
  QDialog::showEvent(event);
}

void TfrmPreference::LoadFromSettings() {
  const TIniFile& ini = settings_.Ini();
  const std::string folder = ReplaceUnwritableFolder(settings_, settings_key::SnapOutPutDir);
  edtSnapDirectory_->setText(QString::fromStdString(folder));
  // A box whose key does not read 1 keeps the state it had.
  auto checkWhenOne = [&ini](QCheckBox* box, const char* key) {
    if (ini.ReadInteger(kSettingsSection, key, 1) == 1) box->setChecked(true);
  };
  checkWhenOne(chkFullSize_, settings_key::SnapFullSize);
  checkWhenOne(chkSmallSize_, settings_key::SnapSmallSize);
  checkWhenOne(chkBmp_, settings_key::SnapBmp);
  checkWhenOne(chkJpg_, settings_key::SnapJpg);
  // The quality controls are enabled from the stored JPG key, with 1 as the default, read again
  // here.
  const bool jpg = ini.ReadInteger(kSettingsSection, settings_key::SnapJpg, 1) == 1;
  spedJpgCmp_->setEnabled(jpg);
  trcJpgCmp_->setEnabled(jpg);
  // 30 is used when the key is missing; setValue clamps a stored value outside 1 to 100 into that
  // range.
  const int quality = ini.ReadInteger(kSettingsSection, settings_key::JpgCmp, 30);
  spedJpgCmp_->setValue(quality);
  trcJpgCmp_->setValue(quality);
  // button() returns null for an id no button has, so an unknown stored priority leaves the
  // current choice unchanged.
  if (QAbstractButton* b = rgPriority_->button(ini.ReadInteger(kSettingsSection, "Priority", 1))) b->setChecked(true);
  chkKeepJobList_->setChecked(settings_.KeepJobList());
  edtAudioLanguage_->setText(QString::fromStdString(settings_.PreferredAudioLanguage()));
}

void TfrmPreference::KeepOneChecked(QCheckBox* changed, QCheckBox* other) {
  if (!changed->isChecked() && !other->isChecked()) changed->setChecked(true);
}

void TfrmPreference::JpgClick() {
  const bool on = chkJpg_->isChecked();
  spedJpgCmp_->setEnabled(on);
  trcJpgCmp_->setEnabled(on);
}

void TfrmPreference::OpenClick() {
  // A folder text of two characters or fewer is ignored; otherwise the folder stored in the
  // settings is opened, not the field's text.
  if (edtSnapDirectory_->text().size() <= 2) return;
  OpenFolderOrShowPath(settings_.SnapOutPutDir());
}

void TfrmPreference::BrowsClick() {
  const std::string box = edtSnapDirectory_->text().toStdString();
  const std::string chosen = UiServices().ChooseFolder("Browse", box);
  // The field changes only when ApplyChosenFolder returns a folder to show.
  if (auto shown = ApplyChosenFolder(settings_, settings_key::SnapOutPutDir, chosen, box))
    edtSnapDirectory_->setText(QString::fromStdString(*shown));
}

// Only the controls change here; the settings change only if Ok follows.
void TfrmPreference::DefaultClick() {
  edtSnapDirectory_->setText(QString::fromStdString(DefaultVideoConverterFolder()));
  chkBmp_->setChecked(true);
  chkJpg_->setChecked(false);
  chkFullSize_->setChecked(true);
  chkSmallSize_->setChecked(false);
  // Id 1 is the Normal button.
  rgPriority_->button(1)->setChecked(true);
  chkKeepJobList_->setChecked(false);
  edtAudioLanguage_->clear();
  spedJpgCmp_->setValue(20);
  trcJpgCmp_->setValue(20);
}

void TfrmPreference::OkClick() {
  const std::string folder = edtSnapDirectory_->text().toStdString();
  const TIniFile& ini = settings_.Ini();
  // An empty folder field stores the default folder instead of an empty path.
  ini.WriteString(kSettingsSection, "snapOutPutDir", folder.empty() ? DefaultVideoConverterFolder() : folder);
  ini.WriteInteger(kSettingsSection, settings_key::SnapBmp, chkBmp_->isChecked() ? 1 : 0);
  ini.WriteInteger(kSettingsSection, settings_key::SnapJpg, chkJpg_->isChecked() ? 1 : 0);
  ini.WriteInteger(kSettingsSection, settings_key::SnapFullSize, chkFullSize_->isChecked() ? 1 : 0);
  ini.WriteInteger(kSettingsSection, settings_key::SnapSmallSize, chkSmallSize_->isChecked() ? 1 : 0);
  if (spedJpgCmp_->value() > 0) ini.WriteInteger(kSettingsSection, settings_key::JpgCmp, spedJpgCmp_->value());
  // checkedId() returns the chosen button's stored value from the choices table.
  ini.WriteInteger(kSettingsSection, settings_key::Priority, rgPriority_->checkedId());
  settings_.SetKeepJobList(chkKeepJobList_->isChecked());
  // Lowercasing stores "ENG" as "eng".
  settings_.SetPreferredAudioLanguage(edtAudioLanguage_->text().toLower().toStdString());
  accept();
}

}  // namespace vemaro
