/*
 * Tests for the built-in profile catalogue and the category/profile picker list. The catalogue
 * holds the classic profiles followed by a modern family with its own code range, and it is looked
 * up by code or by name. TCatalogueList turns the catalogue into rows that can be expanded and
 * collapsed, hit-tested and picked from. It stores the expansion state and the current profile in
 * a TSettings file, and Build reads them back to restore what was open and selected.
 */
#include <gtest/gtest.h>

#include <set>

#include "profiles/Catalogue.h"
#include "support/TestSupport.h"

using namespace vemaro;

// Codes and names must be unique, and lookups of codes outside the catalogue or in gaps between
// its ranges return nothing.
TEST(Catalogue, CountsCodesAndNames) {
  const auto& cats = CatalogueCategories();
  ASSERT_EQ(static_cast<int>(cats.size()), kCatalogueCategoryCount);
  auto all = CatalogueProfiles();
  // The classic 123, then the modern family with codes of its own.
  ASSERT_EQ(static_cast<int>(all.size()), kCatalogueProfileCount + 42);
  // One entry per classic category, 29 in all; they add up to 123, the number of classic profiles
  // before the modern family.
  const int counts[] = {9, 5, 6, 1, 5, 4, 3, 3, 7, 7, 10, 3, 3, 2, 6, 1, 1, 8, 1, 2, 1, 9, 2, 2, 2, 1, 1, 11, 7};
  for (int c = 0; c < kCatalogueCategoryCount; ++c) EXPECT_EQ(cats[c].profiles.size(), counts[c]) << c;
  std::set<int> codes;
  std::set<std::string> names;
  for (auto& p : all) {
    codes.insert(p.code);
    names.insert(p.name);
  }
  EXPECT_EQ(codes.size(), all.size());
  EXPECT_EQ(names.size(), all.size());
  EXPECT_EQ(all.front().code, 0);
  // Index 122 is the last classic profile and 123 the first modern one, the same split that
  // IsModernCode is checked against below.
  EXPECT_EQ(all[122].code, 2806);
  EXPECT_EQ(all[123].code, kModernFirstCode);
  EXPECT_EQ(all.back().code, 3605);
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(IsModernCode(all[i].code), i >= 123) << all[i].code;
  EXPECT_EQ(FindProfileByCode(3000)->name, kFirstStartFormatName);
  EXPECT_EQ(FindProfileByCode(3000)->categoryName, "Web and Sharing");
  EXPECT_EQ(FindProfileByCode(3301)->name, "TV H.265/AAC 2160p, HDR10/HLG kept (*.mp4)");
  EXPECT_FALSE(FindProfileByCode(3020));
  EXPECT_FALSE(FindProfileByCode(3700));
  EXPECT_EQ(FindProfileByCode(2806)->name, "AC-3 Audio Codec (*.ac3)");
  // The profiles coded 1405 and 1600 differ only by a space before the parenthesis, so name lookup
  // has to compare spacing exactly.
  EXPECT_EQ(FindProfileByCode(1405)->name, "Nokia N Series MPEG-4 Video(*.mp4)");
  EXPECT_EQ(FindProfileByCode(1600)->name, "Nokia N Series MPEG-4 Video (*.mp4)");
  EXPECT_EQ(FindProfileByCode(2201)->name, "DVD - PAL MPEG-2 Movie (*.mpg)");
  EXPECT_EQ(FindProfileByCode(1200)->categoryName, "Microsoft Xbox 360");
  EXPECT_FALSE(FindProfileByCode(9));
  EXPECT_FALSE(FindProfileByCode(2900));
  EXPECT_FALSE(FindProfileByCode(-1));
  // Name lookup ignores surrounding spaces and letter case.
  EXPECT_EQ(FindProfileByName("  apple tv (640 x 480) mpeg-4 MINI (*.mp4) ")->code, 202);
  EXPECT_FALSE(FindProfileByName("Apple iPod Video MPEG-4 Movie (*.mp4)"));

  // A two-level table of format names; slots past a group's last entry stay empty.
  TFormatNames names51;
  FillFormatNames(names51);
  EXPECT_EQ(names51[27][10], "DVD Video Format (*.vob)");
  EXPECT_TRUE(names51[27][11].empty());
  EXPECT_TRUE(names51[29][0].empty());
  EXPECT_EQ(names51[36][5], "WAV 24-bit PCM Audio (*.wav)");
}

// A settings file with no stored state must give all rows collapsed and the default first-start
// profile in the box.
TEST(CatalogueList, FirstUseExpandCollapseAndSave) {
  auto dir = test::ScratchDir("cat");
  TSettings settings((dir / "s.ini").string());
  TCatalogueList list;
  list.Build(settings);
  // The 7 modern categories first, then the 29 classic ones, all collapsed; a first
  // start shows the modern MP4 H.264 profile, whose category is collapsed.
  ASSERT_EQ(list.Rows().size(), 36u);
  for (auto& r : list.Rows()) EXPECT_TRUE(r.Info.IsCategory && r.Info.Collapsed);
  EXPECT_EQ(list.Rows()[0].Text, "Web and Sharing");
  EXPECT_EQ(list.Rows()[0].Info.Number, 30);
  EXPECT_EQ(list.Rows()[7].Text, "Apple iPod");
  EXPECT_EQ(list.BoxText(), "MP4 H.264/AAC - Source Size (*.mp4)");
  EXPECT_EQ(list.SelectedRow(), -1);
  // Expanding category 0 puts its first profile, code 3000, on row 1, where a lookup by the box
  // text finds it.
  ASSERT_TRUE(list.Expand(0));
  EXPECT_EQ(list.Rows()[1].Info.Number, 3000);
  EXPECT_EQ(list.SelectByName(list.BoxText()), 1);
  ASSERT_TRUE(list.Collapse(0));

  // Row 34 is a classic category with 11 profiles whose rows follow it directly; a second Expand
  // on it returns false.
  ASSERT_TRUE(list.Expand(34));
  ASSERT_EQ(list.Rows().size(), 47u);
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(list.Rows()[35 + i].Info.Number, 2700 + i);
    EXPECT_TRUE(list.Rows()[35 + i].Info.IsProfile);
    EXPECT_TRUE(list.Rows()[35 + i].Info.Caption.empty());
  }
  EXPECT_EQ(list.Rows()[46].Text, "General Audio Formats");
  EXPECT_FALSE(list.Expand(34));
  ASSERT_TRUE(list.Collapse(34));
  EXPECT_EQ(list.Rows().size(), 36u);

  // The toggle glyph column: x = 19 toggles, x = 20 does not.
  EXPECT_EQ(list.MouseDown(9, 20), TPickerAction::paNone);
  EXPECT_EQ(list.Rows().size(), 36u);
  // A click in the glyph column toggles row 9, which adds six profile rows.
  EXPECT_EQ(list.MouseDown(9, 19), TPickerAction::paToggled);
  EXPECT_EQ(list.Rows().size(), 42u);
  EXPECT_TRUE(list.DoubleClick(9));
  EXPECT_EQ(list.Rows().size(), 36u);
  // Row 24 is the first profile under the expanded Nokia row, code 1600.
  EXPECT_TRUE(list.DoubleClick(23));  // "Nokia"
  EXPECT_EQ(list.MouseDown(24, 100), TPickerAction::paPicked);
  EXPECT_EQ(list.PickedCode(), 1600);
  EXPECT_EQ(list.BoxText(), "Nokia N Series MPEG-4 Video (*.mp4)");
  settings.SetCurrentProfile(list.PickedName(), list.PickedCode());
  EXPECT_EQ(settings.Ini().ReadString("settings", "FormatCode", ""), "1600");

  // In the lstformat section "0" marks an expanded category and "1" a collapsed one, keyed by
  // category number rather than row index.
  list.SaveExpansionState(settings);
  EXPECT_EQ(settings.Ini().ReadString("lstformat", "16", ""), "0");
  EXPECT_EQ(settings.Ini().ReadString("lstformat", "0", ""), "1");
  TCatalogueList again;
  again.Build(settings);
  // On rebuild the saved Nokia expansion adds its single profile row, and the stored profile is
  // selected on row 24 again.
  EXPECT_EQ(again.Rows().size(), 37u);
  EXPECT_EQ(again.SelectedRow(), 24);

  // The drop-down height depends on the row count and the cap passed in; five rows stay below the
  // dialog cap.
  EXPECT_EQ(PickerDropDownHeight(29, kMainPickerMaxHeight), 422);
  EXPECT_EQ(PickerDropDownHeight(29, kDialogPickerMaxHeight), 247);
  EXPECT_EQ(PickerDropDownHeight(5, kDialogPickerMaxHeight), 120);
}

// A stored name only selects a row while its category is expanded, even though it matches with
// different case and spacing.
TEST(CatalogueList, StoredNameMatchesOnlyVisibleRows) {
  auto dir = test::ScratchDir("cat");
  TSettings settings((dir / "s.ini").string());
  settings.Ini().WriteString("settings", "FormatName", "  APPLE TV (640 x 480) mpeg-4 mini (*.mp4)  ");
  TCatalogueList list;
  list.Build(settings);
  EXPECT_EQ(list.SelectedRow(), -1);  // category collapsed
  // Marking category 2 as expanded shows the matching profile, code 202, on row 12.
  settings.Ini().WriteString("lstformat", "2", "0");
  list.Build(settings);
  ASSERT_EQ(list.SelectedRow(), 12);
  EXPECT_EQ(list.Rows()[12].Info.Number, 202);
  // The selection follows rows moving above it and is dropped with its category.
  list.Expand(7);
  // Expanding row 7 inserts nine rows above the selection, moving it from 12 to 21 and the
  // category row from 9 to 18.
  EXPECT_EQ(list.SelectedRow(), 21);
  list.Collapse(18);
  EXPECT_EQ(list.SelectedRow(), -1);
}

// Stored names with spelling errors still find their profile through the stored code, and the box
// then shows the catalogue spelling.
TEST(CatalogueList, OlderSpellingFallsBackToStoredCode) {
  auto dir = test::ScratchDir("cat");
  TSettings settings((dir / "s.ini").string());
  // Categories 22 and 13 are marked expanded so the profiles in these cases have visible rows.
  settings.Ini().WriteString("lstformat", "22", "0");
  settings.Ini().WriteString("lstformat", "13", "0");
  struct Case {
    const char* storedName;
    int storedCode;
    const char* shown;
    int selectedCode;  // -1: no row
  };
  // In the third case the name matches 2200 regardless of case, and the box keeps the stored
  // lowercase text.
  const Case cases[] = {
      {"DVD - PAL MPEG-2 Moive (*.mpg)", 2201, "DVD - PAL MPEG-2 Movie (*.mpg)", 2201},
      {"Nitendeo Wii MOV Video (*.mov)", 1301, "Nintendo Wii MOV Video (*.mov)", 1301},
      // A name that matches a profile wins over the code stored beside it.
      {"dvd - ntsc mpeg-2 movie (*.mpg)", 2201, "dvd - ntsc mpeg-2 movie (*.mpg)", 2200},
      // Neither matches: the stored name stays and nothing is selected.
      {"Something Else (*.xyz)", 2950, "Something Else (*.xyz)", -1},
  };
  for (const Case& c : cases) {
    settings.SetCurrentProfile(c.storedName, c.storedCode);
    TCatalogueList list;
    list.Build(settings);
    EXPECT_EQ(list.BoxText(), c.shown) << c.storedName;
    const int row = list.SelectedRow();
    EXPECT_EQ(row < 0 ? -1 : list.Rows()[static_cast<size_t>(row)].Info.Number, c.selectedCode) << c.storedName;
  }
}
