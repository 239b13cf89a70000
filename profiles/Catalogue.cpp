/*
 * Looks up profiles of two families. Classic categories are numbered by index; modern ones start
 * at kModernFirstCategory; a code is category * 100 + position. TCatalogueList keeps a flat rows_
 * vector: each category row is followed by its profile rows when it is expanded. selected_ is an
 * index into rows_ and is shifted whenever rows are inserted or erased. Build reads the expansion
 * state from the settings, and SaveExpansionState writes it back.
 */
#include "profiles/Catalogue.h"

#include <algorithm>
#include <cctype>

namespace vemaro {

namespace {

// Every byte up to and including the space, control characters too, counts as blank.
std::string TrimBlanks(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

bool EqualsIgnoreCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

const TCatalogueCategory* CategoryByNumber(int number) {
  const auto& classic = CatalogueCategories();
  const auto& modern = ModernCategories();
  // Numbers between the end of the classic family and kModernFirstCategory give a negative m and
  // fall through to null.
  if (number >= 0 && number < static_cast<int>(classic.size())) return &classic[static_cast<size_t>(number)];
  const int m = number - kModernFirstCategory;
  if (m >= 0 && m < static_cast<int>(modern.size())) return &modern[static_cast<size_t>(m)];
  return nullptr;
}

const std::vector<int>& PickerCategoryOrder() {
  // Built once, on the first call, and shared afterwards.
  static const std::vector<int> order = [] {
    std::vector<int> o;
    for (int m = 0; m < static_cast<int>(ModernCategories().size()); ++m) o.push_back(kModernFirstCategory + m);
    for (int c = 0; c < static_cast<int>(CatalogueCategories().size()); ++c) o.push_back(c);
    return o;
  }();
  return order;
}

std::vector<TCatalogueProfile> CatalogueProfiles() {
  std::vector<TCatalogueProfile> out;
  auto add = [&out](int c) {
    // No null check is needed here: both loops below pass only numbers that a category has.
    const TCatalogueCategory& cat = *CategoryByNumber(c);
    for (int p = 0; p < static_cast<int>(cat.profiles.size()); ++p)
      out.push_back({FormatCode(c, p), c, p, cat.name, cat.profiles[p]});
  };
  for (int c = 0; c < static_cast<int>(CatalogueCategories().size()); ++c) add(c);
  for (int m = 0; m < static_cast<int>(ModernCategories().size()); ++m) add(kModernFirstCategory + m);
  return out;
}

std::optional<TCatalogueProfile> FindProfileByCode(int code) {
  if (code < 0) return std::nullopt;
  // For example, code 2806 gives category 28, position 6, and code 3012 gives category 30,
  // position 12.
  const int c = code / 100, p = code % 100;
  const TCatalogueCategory* cat = CategoryByNumber(c);
  if (!cat || p >= static_cast<int>(cat->profiles.size())) return std::nullopt;
  return TCatalogueProfile{code, c, p, cat->name, cat->profiles[static_cast<size_t>(p)]};
}

bool ProfileNameMatches(const std::string& storedName, const std::string& rowText) {
  return EqualsIgnoreCase(TrimBlanks(storedName), rowText);
}

std::optional<TCatalogueProfile> FindProfileByName(const std::string& name) {
  // Profiles are searched in code order, so a classic profile wins over a modern one with the same
  // name.
  for (auto& p : CatalogueProfiles())
    if (ProfileNameMatches(name, p.name)) return p;
  return std::nullopt;
}

std::string ResolveStoredName(const std::string& storedName, int storedCode) {
  if (FindProfileByName(storedName)) return storedName;
  if (auto byCode = FindProfileByCode(storedCode)) return byCode->name;
  return storedName;
}

void FillFormatNames(TFormatNames& names) {
  // Every entry is cleared first, so names from an earlier fill do not linger.
  for (auto& row : names) row.fill(std::string());
  for (int c : PickerCategoryOrder()) {
    const auto& profiles = CategoryByNumber(c)->profiles;
    // Positions past the table's 51 columns are left out.
    for (size_t p = 0; p < profiles.size() && p < names[static_cast<size_t>(c)].size(); ++p)
      names[static_cast<size_t>(c)][p] = profiles[p];
  }
}

int PickerDropDownHeight(int rowCount, int maxHeight) {
  // For example, with maxHeight 247, 10 rows give 200 + 20 = 220, and 13 rows give 260, which is
  // capped at 247.
  int h = rowCount * kPickerRowHeight;
  return h > maxHeight ? maxHeight : h + kPickerRowHeight;
}

std::vector<TCatalogueRow> TCatalogueList::ProfileRowsOf(int category) const {
  std::vector<TCatalogueRow> out;
  if (category < 0 || category >= kFormatNamesDim) return out;
  for (int p = 0; p < kFormatNamesDim; ++p) {
    const std::string& name = names_[category][p];
    // Empty entries are skipped, so each profile row keeps the code of its real position.
    if (name.empty()) continue;
    TCatalogueRow row;
    row.Text = name;
    row.Info.IsProfile = 1;
    row.Info.Collapsed = false;
    row.Info.Number = FormatCode(category, p);
    out.push_back(std::move(row));
  }
  return out;
}

void TCatalogueList::Build(const TSettings& settings) {
  Build(settings, ResolveStoredName(settings.FormatName(), settings.FormatCode()));
}

void TCatalogueList::Build(const TSettings& settings, const std::string& boxText) {
  FillFormatNames(names_);
  rows_.clear();
  selected_ = -1;
  // One read of the section, then every category looks up its key.
  auto stored = settings.Ini().ReadSection(kExpansionSection);
  // Keys match case-insensitively. Only "0" or "false" expands a category; any other value, or no
  // key at all, leaves it collapsed.
  auto collapsedOf = [&](int category) {
    const std::string key = std::to_string(category);
    for (auto& [k, v] : stored)
      if (EqualsIgnoreCase(k, key)) {
        if (v == "0" || EqualsIgnoreCase(v, "false")) return false;
        if (v == "1" || EqualsIgnoreCase(v, "true")) return true;
        return true;
      }
    return true;
  };
  for (int c : PickerCategoryOrder()) {
    const std::string& name = CategoryByNumber(c)->name;
    TCatalogueRow row;
    row.Text = name;
    row.Info.IsCategory = 1;
    row.Info.Caption = name;
    row.Info.Number = c;
    row.Info.Collapsed = collapsedOf(c);
    // The flag is read before the row is moved into rows_.
    bool collapsed = row.Info.Collapsed;
    rows_.push_back(std::move(row));
    if (!collapsed)
      for (auto& r : ProfileRowsOf(c)) rows_.push_back(std::move(r));
  }
  boxText_ = boxText;
  // Category rows are matched too. A profile hidden under a collapsed category is not in rows_, so
  // its name selects nothing.
  SelectByName(boxText_);
}

void TCatalogueList::SetSelectedRow(int row) {
  selected_ = (row >= 0 && row < static_cast<int>(rows_.size())) ? row : -1;
}

int TCatalogueList::FindRow(const std::string& name) const {
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i)
    if (ProfileNameMatches(name, rows_[i].Text)) return i;
  return -1;
}

int TCatalogueList::SelectByName(const std::string& name) {
  selected_ = FindRow(name);
  return selected_;
}

bool TCatalogueList::Expand(int row) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return false;
  TItemInfo& info = rows_[row].Info;
  if (!info.IsCategory || !info.Collapsed) return false;
  info.Collapsed = false;
  auto profiles = ProfileRowsOf(info.Number);
  rows_.insert(rows_.begin() + row + 1, profiles.begin(), profiles.end());
  // For example, with row 5 selected, expanding row 2 with 4 profiles moves the selection to row
  // 9.
  if (selected_ > row) selected_ += static_cast<int>(profiles.size());
  return true;
}

bool TCatalogueList::Collapse(int row) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return false;
  TItemInfo& info = rows_[row].Info;
  if (!info.IsCategory || info.Collapsed) return false;
  info.Collapsed = true;
  int end = row + 1;
  while (end < static_cast<int>(rows_.size()) && !rows_[end].Info.IsCategory) ++end;
  int removed = end - row - 1;
  rows_.erase(rows_.begin() + row + 1, rows_.begin() + end);
  // A selected profile that disappears clears the selection. For example, collapsing row 2 removes
  // rows 3 to 6 (end 7, removed 4), so a selection at row 9 becomes row 5.
  if (selected_ > row && selected_ < end) selected_ = -1;
  else if (selected_ >= end) selected_ -= removed;
  return true;
}

bool TCatalogueList::Toggle(int row) {
  if (row < 0 || row >= static_cast<int>(rows_.size()) || !rows_[row].Info.IsCategory) return false;
  return rows_[row].Info.Collapsed ? Expand(row) : Collapse(row);
}

TPickerAction TCatalogueList::MouseDown(int row, int x) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return TPickerAction::paNone;
  const TCatalogueRow& r = rows_[row];
  if (r.Info.IsCategory) {
    // On category rows, only a press in the toggle column acts.
    if (x < kPickerToggleColumn && Toggle(row)) return TPickerAction::paToggled;
    return TPickerAction::paNone;
  }
  if (r.Info.IsProfile) {
    boxText_ = r.Text;
    pickedName_ = r.Text;
    pickedCode_ = r.Info.Number;
    selected_ = row;
    return TPickerAction::paPicked;
  }
  return TPickerAction::paNone;
}

bool TCatalogueList::DoubleClick(int row) { return Toggle(row); }

void TCatalogueList::SaveExpansionState(const TSettings& settings) const {
  std::vector<std::pair<std::string, std::string>> values;
  for (const auto& r : rows_)
    if (r.Info.IsCategory) values.emplace_back(std::to_string(r.Info.Number), r.Info.Collapsed ? "1" : "0");
  // Before Build there are no rows, and nothing is written.
  if (!values.empty()) settings.Ini().WriteStrings(kExpansionSection, values);
}

}  // namespace vemaro
