#pragma once
// The format catalogue, two families in one list: the classic profiles (29 categories
// holding 123 profiles, codes 0-2806, never renumbered) and the modern ones for today's
// devices and sites (categories from 30 on, codes from 3000 on). Also the logic of the
// collapsible list a format picker shows (rows, expansion, picking, name matching): the
// modern categories come first, the classic ones follow. The list widget itself draws
// the rows this logic keeps; it lives with the windows.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/Settings.h"

namespace vemaro {

struct TCatalogueCategory {
  std::string name;
  std::vector<std::string> profiles;  // display names in position order
};

// The classic catalogue in order (category number = index).
const std::vector<TCatalogueCategory>& CatalogueCategories();
// The modern catalogue in order (category number = kModernFirstCategory + index).
const std::vector<TCatalogueCategory>& ModernCategories();

// The classic family.
inline constexpr int kCatalogueCategoryCount = 29;
inline constexpr int kCatalogueProfileCount = 123;
// The modern family: its first category number and first format code.
inline constexpr int kModernFirstCategory = 30;
inline constexpr int kModernFirstCode = kModernFirstCategory * 100;
inline bool IsModernCode(int code) { return code >= kModernFirstCode; }

// A category of either family by its number; null for a number no category has.
const TCatalogueCategory* CategoryByNumber(int number);
// Category numbers in the order a picker shows them: modern, then classic.
const std::vector<int>& PickerCategoryOrder();

// Format code = category number * 100 + position in the category.
inline int FormatCode(int category, int position) { return category * 100 + position; }

struct TCatalogueProfile {
  int code = 0;
  int category = 0;
  int position = 0;
  std::string categoryName;
  std::string name;  // display name
};

// Every profile in code order: the classic family, then the modern one.
std::vector<TCatalogueProfile> CatalogueProfiles();
std::optional<TCatalogueProfile> FindProfileByCode(int code);
// The first profile whose display name matches (see ProfileNameMatches).
std::optional<TCatalogueProfile> FindProfileByName(const std::string& name);
// A stored name, trimmed of blanks, equals the row text as a whole, letter case ignored.
bool ProfileNameMatches(const std::string& storedName, const std::string& rowText);
// The name a stored choice shows and selects by: the stored name when it names a
// profile, else the current name of the profile with the stored code (settings written
// with an older spelling, such as "Moive" or "Nitendeo", keep their choice), else the
// stored name unchanged.
std::string ResolveStoredName(const std::string& storedName, int storedCode);

// Name table of a picker owner: 51 categories x 51 positions; an empty entry means no
// profile at that place.
inline constexpr int kFormatNamesDim = 51;
using TFormatNames = std::array<std::array<std::string, kFormatNamesDim>, kFormatNamesDim>;
void FillFormatNames(TFormatNames& names);

// One visible list row's object.
struct TItemInfo {
  std::uint8_t IsProfile = 0;
  std::uint8_t IsCategory = 0;
  std::string Caption;     // category name on category rows, empty on profile rows
  bool Collapsed = false;  // category rows: its profiles are hidden
  std::int32_t Number = 0; // category number, or the format code of a profile
};

struct TCatalogueRow {
  std::string Text;  // what the row shows
  TItemInfo Info;
};

// Section of the settings file holding the expansion state, one key per category.
inline constexpr const char* kExpansionSection = "lstformat";
// Picker geometry: rows are 20 pixels high; the toggle glyph column is 20 pixels wide.
inline constexpr int kPickerRowHeight = 20;
inline constexpr int kPickerToggleColumn = 20;
inline constexpr int kMainPickerMaxHeight = 422;
inline constexpr int kDialogPickerMaxHeight = 247;
// Height of the drop-down for rowCount rows: rowCount * 20 + 20, but maxHeight once
// rowCount * 20 exceeds it.
int PickerDropDownHeight(int rowCount, int maxHeight);

// What a mouse-down on a row did.
enum class TPickerAction { paNone, paToggled, paPicked };

// The rows of one format picker's drop-down list and its box text.
class TCatalogueList {
 public:
  // Rebuilds every row from the catalogue and the settings file's expansion state,
  // puts FormatName (resolved with FormatCode, see ResolveStoredName) into the box and
  // selects the matching row (or none).
  void Build(const TSettings& settings);
  // Rebuilds the rows as Build does, with `boxText` as the current name.
  void Build(const TSettings& settings, const std::string& boxText);

  const std::vector<TCatalogueRow>& Rows() const { return rows_; }
  const TFormatNames& FormatNames() const { return names_; }
  const std::string& BoxText() const { return boxText_; }
  void SetBoxText(const std::string& text) { boxText_ = text; }
  int SelectedRow() const { return selected_; }
  void SetSelectedRow(int row);

  // The row whose text matches the name (trimmed, letter case ignored), or -1.
  int FindRow(const std::string& name) const;
  // Selects FindRow(name) and returns it.
  int SelectByName(const std::string& name);

  // Category rows only; each returns false when the row is not such a row or is
  // already in that state.
  bool Expand(int row);
  bool Collapse(int row);
  bool Toggle(int row);

  // Mouse-down (any button) at x pixels from the row's left edge: a category row
  // toggles when x < 20; a profile row is picked (box text, PickedName, PickedCode).
  TPickerAction MouseDown(int row, int x);
  // Double-click: a category row toggles wherever it was clicked.
  bool DoubleClick(int row);

  const std::string& PickedName() const { return pickedName_; }
  int PickedCode() const { return pickedCode_; }

  // Writes "lstformat" / category number = "1" collapsed or "0" for every category row.
  void SaveExpansionState(const TSettings& settings) const;

 private:
  std::vector<TCatalogueRow> ProfileRowsOf(int category) const;

  std::vector<TCatalogueRow> rows_;
  TFormatNames names_;
  std::string boxText_;
  int selected_ = -1;
  std::string pickedName_;
  int pickedCode_ = -1;
};

}  // namespace vemaro
