#pragma once
// The format picker: a read-only box (edt1) with an arrow button (imgbtn1) that drops
// down a list of collapsible catalogue categories (lst1). The list floats over the
// host window: on the main window it opens upwards from the box (at most 422 pixels
// high) and a pick becomes the current profile at once; in the settings dialog it
// opens downwards (at most 247 pixels) and a pick is only held by the dialog.
#include <QListWidget>
#include <QPointer>
#include <QWidget>
#include <string>

#include "settings/Settings.h"
#include "profiles/Catalogue.h"

class QLineEdit;
class QToolButton;

namespace vemaro {

class TFormatPicker;

// The drop-down list: forwards mouse presses, double-clicks and moves to its picker.
class TPickerList : public QListWidget {
  Q_OBJECT
 public:
  TPickerList(TFormatPicker* picker, QWidget* host);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  TFormatPicker* picker_;
};

class TFormatPicker : public QWidget {
  Q_OBJECT
 public:
  enum class TMode { MainWindow, SettingsDialog };

  // host: the window the list floats over.
  TFormatPicker(TMode mode, const TSettings& settings, QWidget* host);
  ~TFormatPicker() override;

  // Rebuilds the list from the catalogue and the settings file (hidden). In the
  // settings dialog the box shows the dialog's pending pick.
  void BuildCatalogue();
  // Writes the expansion state of the categories in this list.
  void SaveExpansionState() const;

  // The dialog's pending pick (settings dialog mode); the box shows its name.
  void SetPendingPick(const std::string& name, int code);
  const std::string& PendingName() const { return pendingName_; }
  int PendingCode() const { return pendingCode_; }

  // Shows or hides the drop-down as a click on the box (or the arrow button) does.
  enum class TToggleSource { BoxClick, ArrowClick, BoxDoubleClick };
  void ToggleDropDown(TToggleSource source);
  void HideDropDown();
  bool DropDownVisible() const;

  QLineEdit* Box() const { return nameBox_; }
  QToolButton* ArrowButton() const { return arrowButton_; }
  TPickerList* List() const { return dropDown_; }
  const TCatalogueList& Logic() const { return logic_; }

  // Row actions, as the mouse does them on the list (x from the row's left edge).
  void RowMouseDown(int row, int x);
  void RowDoubleClick(int row);
  void RowHover(int row);

 signals:
  // A profile was picked (after the settings file was written in main window mode).
  void Picked(const QString& name, int code);
  // The box text changed (every pick).
  void BoxTextChanged(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SyncRows();
  void SetBoxText(const std::string& text);
  bool IsPickerWidget(QObject* object) const;

  TMode mode_;
  TSettings settings_;
  QPointer<QWidget> host_;
  QLineEdit* nameBox_;        // the picked profile's name ("edt1")
  QToolButton* arrowButton_;  // opens and closes the list ("imgbtn1")
  TPickerList* dropDown_;     // the catalogue list ("lst1")
  TCatalogueList logic_;
  std::string pendingName_;
  int pendingCode_ = -1;
  bool filterInstalled_ = false;
};

}  // namespace vemaro
