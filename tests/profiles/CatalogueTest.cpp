#include <gtest/gtest.h>

#include <set>

#include "profiles/Catalogue.h"
#include "support/TestSupport.h"

using namespace vemaro;

TEST(Catalogue, CountsCodesAndNames) {
  const auto& cats = CatalogueCategories();
  ASSERT_EQ(static_cast<int>(cats.size()), kCatalogueCategoryCount);
  auto all = CatalogueProfiles();
  ASSERT_EQ(static_cast<int>(all.size()), kCatalogueProfileCount);
  const int counts[] = {9, 5, 6, 1, 5, 4, 3, 3, 7, 7, 10, 3, 3, 2, 6, 1, 1, 8, 1, 2, 1, 9, 2, 2, 2, 1, 1, 11, 7};
  for (int c = 0; c < kCatalogueCategoryCount; ++c) EXPECT_EQ(cats[c].profiles.size(), counts[c]) << c;
  std::set<int> codes;
  std::set<std::string> names;
  for (auto& p : all) {
    codes.insert(p.code);
    names.insert(p.name);
  }
  EXPECT_EQ(codes.size(), 123u);
  EXPECT_EQ(names.size(), 123u);
  EXPECT_EQ(all.front().code, 0);
  EXPECT_EQ(all.back().code, 2806);
  EXPECT_EQ(FindProfileByCode(2806)->name, "AC-3 Audio Codec (*.ac3)");
  EXPECT_EQ(FindProfileByCode(1405)->name, "Nokia N Series MPEG-4 Video(*.mp4)");
  EXPECT_EQ(FindProfileByCode(1600)->name, "Nokia N Series MPEG-4 Video (*.mp4)");
  EXPECT_EQ(FindProfileByCode(2201)->name, "DVD - PAL MPEG-2 Movie (*.mpg)");
  EXPECT_EQ(FindProfileByCode(1200)->categoryName, "Microsoft Xbox 360");
  EXPECT_FALSE(FindProfileByCode(9));
  EXPECT_FALSE(FindProfileByCode(2900));
  EXPECT_FALSE(FindProfileByCode(-1));
  EXPECT_EQ(FindProfileByName("  apple tv (640 x 480) mpeg-4 MINI (*.mp4) ")->code, 202);
  EXPECT_FALSE(FindProfileByName("Apple iPod Video MPEG-4 Movie (*.mp4)"));

  TFormatNames names51;
  FillFormatNames(names51);
  EXPECT_EQ(names51[27][10], "DVD Video Format (*.vob)");
  EXPECT_TRUE(names51[27][11].empty());
  EXPECT_TRUE(names51[29][0].empty());
}

TEST(CatalogueList, FirstUseExpandCollapseAndSave) {
  auto dir = test::ScratchDir("cat");
  TSettings settings((dir / "s.ini").string());
  TCatalogueList list;
  list.Build(settings);
  ASSERT_EQ(list.Rows().size(), 29u);
  for (auto& r : list.Rows()) EXPECT_TRUE(r.Info.IsCategory && r.Info.Collapsed);
  EXPECT_EQ(list.BoxText(), "Apple iPod Video MPEG-4 Movie (*.mp4)");
  EXPECT_EQ(list.SelectedRow(), -1);

  ASSERT_TRUE(list.Expand(27));
  ASSERT_EQ(list.Rows().size(), 40u);
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(list.Rows()[28 + i].Info.Number, 2700 + i);
    EXPECT_TRUE(list.Rows()[28 + i].Info.IsProfile);
    EXPECT_TRUE(list.Rows()[28 + i].Info.Caption.empty());
  }
  EXPECT_EQ(list.Rows()[39].Text, "General Audio Formats");
  EXPECT_FALSE(list.Expand(27));
  ASSERT_TRUE(list.Collapse(27));
  EXPECT_EQ(list.Rows().size(), 29u);

  // The toggle glyph column: x = 19 toggles, x = 20 does not.
  EXPECT_EQ(list.MouseDown(2, 20), TPickerAction::paNone);
  EXPECT_EQ(list.Rows().size(), 29u);
  EXPECT_EQ(list.MouseDown(2, 19), TPickerAction::paToggled);
  EXPECT_EQ(list.Rows().size(), 35u);
  EXPECT_TRUE(list.DoubleClick(2));
  EXPECT_EQ(list.Rows().size(), 29u);
  EXPECT_TRUE(list.DoubleClick(16));  // "Nokia"
  EXPECT_EQ(list.MouseDown(17, 100), TPickerAction::paPicked);
  EXPECT_EQ(list.PickedCode(), 1600);
  EXPECT_EQ(list.BoxText(), "Nokia N Series MPEG-4 Video (*.mp4)");
  settings.SetCurrentProfile(list.PickedName(), list.PickedCode());
  EXPECT_EQ(settings.Ini().ReadString("settings", "FormatCode", ""), "1600");

  list.SaveExpansionState(settings);
  EXPECT_EQ(settings.Ini().ReadString("lstformat", "16", ""), "0");
  EXPECT_EQ(settings.Ini().ReadString("lstformat", "0", ""), "1");
  TCatalogueList again;
  again.Build(settings);
  EXPECT_EQ(again.Rows().size(), 30u);
  EXPECT_EQ(again.SelectedRow(), 17);

  EXPECT_EQ(PickerDropDownHeight(29, kMainPickerMaxHeight), 422);
  EXPECT_EQ(PickerDropDownHeight(29, kDialogPickerMaxHeight), 247);
  EXPECT_EQ(PickerDropDownHeight(5, kDialogPickerMaxHeight), 120);
}

TEST(CatalogueList, StoredNameMatchesOnlyVisibleRows) {
  auto dir = test::ScratchDir("cat");
  TSettings settings((dir / "s.ini").string());
  settings.Ini().WriteString("settings", "FormatName", "  APPLE TV (640 x 480) mpeg-4 mini (*.mp4)  ");
  TCatalogueList list;
  list.Build(settings);
  EXPECT_EQ(list.SelectedRow(), -1);  // category collapsed
  settings.Ini().WriteString("lstformat", "2", "0");
  list.Build(settings);
  ASSERT_EQ(list.SelectedRow(), 5);
  EXPECT_EQ(list.Rows()[5].Info.Number, 202);
  // The selection follows rows moving above it and is dropped with its category.
  list.Expand(0);
  EXPECT_EQ(list.SelectedRow(), 14);
  list.Collapse(11);
  EXPECT_EQ(list.SelectedRow(), -1);
}
