/*
 * Exercises the settings layer with GoogleTest: the INI reader and writer (letter case, damaged
 * files, change detection, failed writes), the settings defaults, the global object's fields and
 * helpers, the output-folder rules and the error-message text. Most tests work in a fresh folder
 * from ScratchDir, which is removed at process exit. Tests that show message boxes create a
 * TFakeUiServices, which is installed while it lives, and then inspect the messages it recorded.
 * TemporaryHome points HOME at a scratch folder so the folder rules resolve there. Permission
 * checks are skipped when running as root, because root can still write into read-only folders.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <thread>

#include "settings/ErrorDisplay.h"
#include "settings/FolderRules.h"
#include "settings/GlobalObject.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"
#include "settings/UiServices.h"
#include "engine/core/MediaException.h"
#include "support/FakeUiServices.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace vemaro;

namespace {

// Reads the file as raw bytes, so the check below sees exactly what the writer produced.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(IniFile, KeysAndSectionsIgnoreLetterCaseAndMissingFileReadsDefaults) {
  fs::path dir = test::ScratchDir("ini");
  // The "sub" folder does not exist yet, so the reads below must fall back to their defaults
  // without creating anything.
  TIniFile ini((dir / "sub" / "a.ini").string());
  EXPECT_EQ(ini.ReadString("settings", "x", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadInteger("settings", "priority", 1), 1);
  ASSERT_TRUE(ini.WriteInteger("settings", "priority", 3));  // creates the folder too
  EXPECT_EQ(ini.ReadInteger("SETTINGS", "Priority", 1), 3);
  ASSERT_TRUE(ini.WriteString("formatInfo7", "paraZoom", "pan"));
  EXPECT_EQ(ini.ReadString("formatinfo7", "parazoom", "full"), "pan");
  // Writing under another letter case updates the same entry.
  ASSERT_TRUE(ini.WriteString("FORMATINFO7", "PARAZOOM", "lbox"));
  EXPECT_EQ(ini.ReadString("formatInfo7", "paraZoom", "full"), "lbox");
  // Exactly one entry, because the differently cased write replaced the old key instead of adding
  // a second one.
  EXPECT_EQ(ini.ReadSection("formatInfo7").size(), 1u);
  EXPECT_TRUE(ini.SectionExists("FormatInfo7"));
  EXPECT_FALSE(ini.SectionExists("formatInfo8"));
  // A value that is not a whole number takes the reader's default.
  ASSERT_TRUE(ini.WriteString("settings", "jpgCmp", "12abc"));
  // "12abc" starts with digits, yet the whole value is rejected and the default 30 is returned
  // instead of 12.
  EXPECT_EQ(ini.ReadInteger("settings", "jpgCmp", 30), 30);
  // Written as plain "key=value" lines and nothing left behind by the temporary files.
  std::string text = ReadAll(ini.FileName());
  EXPECT_NE(text.find("priority=3"), std::string::npos) << text;
  // Only a.ini may remain in the folder; any extra entry would be a leftover temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "sub"), fs::directory_iterator()), 1);
}

TEST(IniFile, DamagedOrBinaryFileReadsAsDefaultsAndStaysWritable) {
  fs::path dir = test::ScratchDir("ini");
  // Three kinds of damage: random bytes from a seeded generator, broken brackets and keys with
  // embedded NULs, and a repeated section holding non-text bytes.
  for (int variant = 0; variant < 3; ++variant) {
    fs::path p = dir / ("bad" + std::to_string(variant) + ".ini");
    {
      std::ofstream out(p, std::ios::binary);
      std::mt19937 rng(variant);
      if (variant == 0)
        for (int i = 0; i < 65536; ++i) out.put(static_cast<char>(rng()));
      else if (variant == 1)
        out << "[settings\npriority\n=\n[[]]]\n\0\0\0" << std::string(3, '\0') << "==x\n";
      else
        out << "\xEF\xBB\xBF[settings]\npriority=2\n[settings]\npriority=\xff\xfe\n";
    }
    TIniFile ini(p.string());
    int pr = ini.ReadInteger("settings", "priority", 1);
    // Variant 2 holds two settings sections, so either the default or the first value 2 is
    // accepted.
    EXPECT_TRUE(pr == 1 || pr == 2) << variant;
    EXPECT_EQ(ini.ReadString("settings", "FormatName", "d"), "d");
    // Each damaged file must still accept a write, and that write must read back under another
    // letter case.
    ASSERT_TRUE(ini.WriteInteger("settings", "jpgCmp", 55)) << variant;
    EXPECT_EQ(ini.ReadInteger("settings", "JPGCMP", 30), 55) << variant;
  }
}

// Reads of a file that has not changed are served from one parse; any change to the file
// is seen at the next read: an edit in place of the same size with its old modification
// time put back, and a write through another TIniFile.
TEST(IniFile, ReadsSeeEveryChangeOfAnOldFile) {
  fs::path p = test::ScratchDir("ini") / "old.ini";
  const auto writeInPlace = [&](const char* text) {
    std::fstream io(p, std::ios::in | std::ios::out | std::ios::binary);
    io.seekp(0);
    io << text;
  };
  // Backdating both timestamps by an hour makes the file look long unchanged, so a reader may
  // serve later reads from its cached parse.
  const timespec anHourAgo{::time(nullptr) - 3600, 0};
  const timespec times[2] = {anHourAgo, anHourAgo};
  { std::ofstream(p) << "[settings]\npriority=2\n"; }
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  TIniFile ini(p.string());
  EXPECT_EQ(ini.ReadInteger("settings", "priority", 1), 2);
  EXPECT_EQ(ini.ReadInteger("settings", "priority", 1), 2);  // an old file: this read may take the parsed copy

  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past the file system's clock tick
  // "priority=4" is the same length as "priority=2", so the file's size cannot reveal the edit.
  writeInPlace("[settings]\npriority=4\n");
  // Puts the old modification time back, so neither size nor modification time shows the change,
  // yet the next read must see 4.
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  EXPECT_EQ(ini.ReadInteger("settings", "priority", 1), 4);

  // A separate TIniFile writes, so the cached copy in ini must still notice the change made
  // through another object.
  ASSERT_TRUE(TIniFile(p.string()).WriteInteger("settings", "priority", 5));
  EXPECT_EQ(ini.ReadInteger("settings", "priority", 1), 5);
  EXPECT_EQ(ini.ReadSection("settings").size(), 1u);
}

TEST(IniFile, FailedWriteKeepsTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  fs::path dir = test::ScratchDir("ini");
  TIniFile ini((dir / "s.ini").string());
  ASSERT_TRUE(ini.WriteString("settings", "OutPutDir", "/x"));
  ::chmod(dir.c_str(), 0555);
  EXPECT_FALSE(ini.WriteString("settings", "OutPutDir", "/y"));
  ::chmod(dir.c_str(), 0755);
  // The failed write must leave the earlier value "/x" in place.
  EXPECT_EQ(ini.ReadString("settings", "OutPutDir", ""), "/x");
}

TEST(Settings, DefaultsOfSectionSettings) {
  fs::path dir = test::ScratchDir("set");
  // The file does not exist, so every getter shows its built-in default.
  TSettings s((dir / "none.ini").string());
  EXPECT_EQ(s.OutPutDir(), DefaultVideoConverterFolder());
  EXPECT_EQ(s.SnapOutPutDir(), DefaultVideoConverterFolder());
  EXPECT_TRUE(s.SnapFullSize() && s.SnapSmallSize() && s.SnapBmp() && s.SnapJpg());
  EXPECT_EQ(s.JpgCmp(), 30);
  EXPECT_EQ(s.Priority(), 1);
  EXPECT_EQ(s.Volume(), 0);
  EXPECT_FALSE(s.Mute());
  // A first start: the modern MP4 H.264 profile at the source's size.
  EXPECT_EQ(s.FormatName(), "MP4 H.264/AAC - Source Size (*.mp4)");
  EXPECT_EQ(s.FormatCode(), 3000);
  s.SetVolume(200);
  // Setting 200 reads back as a preview volume of 64, while 128 is kept unchanged.
  EXPECT_EQ(s.PreviewVolume(), 64);
  s.SetVolume(128);
  EXPECT_EQ(s.PreviewVolume(), 128);
  s.SetCurrentProfile("Nokia N Series MPEG-4 Video (*.mp4)", 1600);
  EXPECT_EQ(s.FormatCode(), 1600);
  EXPECT_EQ(s.FormatName(), "Nokia N Series MPEG-4 Video (*.mp4)");
  // A stored code keeps its choice; without a stored name the old default text shows.
  TSettings codeOnly((dir / "code_only.ini").string());
  // Writes through the raw INI file so that only FormatCode is stored and no FormatName exists.
  codeOnly.Ini().WriteString("settings", "FormatCode", "1600");
  EXPECT_EQ(codeOnly.FormatCode(), 1600);
  EXPECT_EQ(codeOnly.FormatName(), "Apple iPod Video MPEG-4 Movie (*.mp4)");
  EXPECT_NE(DefaultVideoConverterFolder().find("/videoconverter"), std::string::npos);
  // GetSpecialFolder ends in '/' (checked below), so appending "videoconverter" gives the folder
  // directly under home.
  EXPECT_EQ(UserProfileVideoConverterFolder(), TGlobalObject::GetSpecialFolder(TSpecialFolder::sfHome) + "videoconverter");
}

TEST(GlobalObject, FieldsSettersAndHelpers) {
  TGlobalObject g;
  EXPECT_EQ(g.AppName(), "Vemaro AVI Converter");
  EXPECT_EQ(g.AppVersion(), " ver 1.90 ");
  EXPECT_EQ(g.SettingsFileName(), AppDataFolder() + "vemaroaviconverter.ini");
  EXPECT_EQ(AppDataFolder().back(), '/');
  std::string before = g.SettingsFileName();
  // A name not ending in ".ini" is ignored and the previous file name stays.
  g.SetSettingsFileName("a.i");
  EXPECT_EQ(g.SettingsFileName(), before);
  g.SetSettingsFileName("a.ini");
  EXPECT_EQ(g.SettingsFileName(), "a.ini");
  g.SetProfileFileName("abc");
  EXPECT_NE(g.ProfileFileName(), "abc");
  // An empty name is ignored, so the built-in application name remains.
  g.SetAppName("");
  EXPECT_EQ(g.AppName(), "Vemaro AVI Converter");
  g.SetAppVersion(TGlobalObject::GetFileVersionText());
  EXPECT_EQ(g.AppVersion().front(), ' ');
  EXPECT_EQ(g.AppVersion().back(), ' ');

  // Version 4, 8, 0, 16 formats as the first number, a dot, then the remaining three numbers run
  // together, with a space on each side: " 4.8016 ".
  EXPECT_EQ(FormatFileVersionText(4, 8, 0, 16), " 4.8016 ");
  EXPECT_EQ(TGlobalObject::RightChars("abcdef", 2), "ef");
  // A count larger than the string returns the whole string, and a count of 0 returns an empty
  // one.
  EXPECT_EQ(TGlobalObject::RightChars("ab", 5), "ab");
  EXPECT_EQ(TGlobalObject::RightChars("ab", 0), "");
  EXPECT_FALSE(TGlobalObject::GetLoginName().empty());
  for (auto f : {TSpecialFolder::sfHome, TSpecialFolder::sfTemp, TSpecialFolder::sfVideos})
    EXPECT_EQ(TGlobalObject::GetSpecialFolder(f).back(), '/');
}

TEST(GlobalObject, CanWriteToFolder) {
  fs::path dir = test::ScratchDir("w");
  EXPECT_TRUE(TGlobalObject::CanWriteToFolder(dir.string()));
  EXPECT_TRUE(fs::is_empty(dir));  // the "DA" file is gone again
  EXPECT_FALSE(TGlobalObject::CanWriteToFolder((dir / "missing").string()));
  // An empty path counts as unwritable, just like a missing folder.
  EXPECT_FALSE(TGlobalObject::CanWriteToFolder(""));
  if (::geteuid() != 0) {
    fs::create_directory(dir / "ro");
    ::chmod((dir / "ro").c_str(), 0555);
    EXPECT_FALSE(TGlobalObject::CanWriteToFolder((dir / "ro").string()));
    ::chmod((dir / "ro").c_str(), 0755);
  }
}

TEST(FolderRules, UnwritableFolderIsReplacedAtShowAndWritableOneKept) {
  fs::path dir = test::ScratchDir("fr");
  TSettings s((dir / "s.ini").string());
  s.SetOutPutDir((dir / "missing").string());
  // A missing folder is replaced by the user-profile folder, which is returned and also stored
  // back into the settings.
  EXPECT_EQ(ReplaceUnwritableFolder(s, settings_key::OutPutDir), UserProfileVideoConverterFolder());
  EXPECT_EQ(s.OutPutDir(), UserProfileVideoConverterFolder());
  s.SetSnapOutPutDir(dir.string());
  // The key is matched regardless of letter case; a writable folder is returned and stored
  // unchanged.
  EXPECT_EQ(ReplaceUnwritableFolder(s, "SNAPOUTPUTDIR"), dir.string());
  EXPECT_EQ(s.SnapOutPutDir(), dir.string());
}

// HOME and XDG_CONFIG_HOME point into a scratch folder for one test.
class TemporaryHome {
 public:
  // Saves both variables before overwriting them, so the destructor can restore them even when an
  // assertion ends the test early.
  explicit TemporaryHome(const fs::path& home) : home_(Saved("HOME")), config_(Saved("XDG_CONFIG_HOME")) {
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
  }
  ~TemporaryHome() {
    Restore("HOME", home_);
    Restore("XDG_CONFIG_HOME", config_);
  }

 private:
  // Returns nullopt for an unset variable, so Restore can tell unset apart from set-but-empty.
  static std::optional<std::string> Saved(const char* name) {
    const char* v = ::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }
  // Unsets a variable that was originally absent instead of setting it to an empty string.
  static void Restore(const char* name, const std::optional<std::string>& v) {
    if (v) ::setenv(name, v->c_str(), 1);
    else ::unsetenv(name);
  }
  std::optional<std::string> home_, config_;
};

TEST(FolderRules, DefaultFolderIsMadeInTheVideosFolderAtShow) {
  const fs::path root = test::ScratchDir("home");
  struct Case {
    const char* name;
    const char* userDirs;   // ~/.config/user-dirs.dirs, or null
    const char* blocker;    // a plain file in the way, or null
    const char* expected;   // relative to the home folder
  };
  const Case cases[] = {
      {"no Videos yet", nullptr, nullptr, "Videos/videoconverter"},
      {"XDG videos folder", "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n", nullptr, "Filme/videoconverter"},
      {"videos folder is a file", nullptr, "Videos", "videoconverter"},
  };
  for (const Case& c : cases) {
    const fs::path home = root / c.name;
    fs::create_directories(home);
    if (c.userDirs) {
      fs::create_directories(home / ".config");
      // A user-dirs file that names $HOME/Filme must place the default folder there instead of in
      // Videos.
      std::ofstream(home / ".config" / "user-dirs.dirs") << c.userDirs;
    }
    // A plain file named Videos blocks the videos folder, so the rule falls back to
    // home/videoconverter.
    if (c.blocker) std::ofstream(home / c.blocker).put('x');
    // Scoped to one loop pass, so HOME is restored before the next case sets up its own home.
    TemporaryHome scope(home);
    TSettings s((home / "s.ini").string());
    const std::string expected = (home / c.expected).string();
    EXPECT_EQ(ReplaceUnwritableFolder(s, settings_key::OutPutDir), expected) << c.name;
    EXPECT_EQ(s.OutPutDir(), expected) << c.name;
    // The replacement folder is not made at show; the default one is.
    EXPECT_EQ(fs::is_directory(expected), !c.blocker) << c.name;
  }
}

TEST(FolderRules, DefaultFolderRuleCreatesOrWarnsAndFallsBack) {
  test::TFakeUiServices ui;
  fs::path dir = test::ScratchDir("fr");
  TSettings s((dir / "s.ini").string());
  s.SetOutPutDir((dir / "a" / "b").string());
  // The nested folder a/b is created, and the result carries a trailing '/' that the stored
  // setting does not.
  EXPECT_EQ(ApplyDefaultFolderRule(s, settings_key::OutPutDir), (dir / "a" / "b").string() + "/");
  EXPECT_TRUE(fs::is_directory(dir / "a" / "b"));
  // A successful creation shows no message.
  EXPECT_TRUE(ui.messages.empty());

  // A folder below a plain file cannot be created.
  std::ofstream(dir / "file").put('x');
  std::string bad = (dir / "file" / "out").string();
  s.SetOutPutDir(bad);
  // The warning's promise holds: the default folder is made, stored and used.
  EXPECT_EQ(ApplyDefaultFolderRule(s, settings_key::OutPutDir), DefaultVideoConverterFolder() + "/");
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "Warning");
  EXPECT_EQ(ui.messages[0].text, "Cannot create output directory: " + bad +
                                        ". It will create default directory " + DefaultVideoConverterFolder() + "!");
  // The fallback is stored without the trailing slash that the returned path carries.
  EXPECT_EQ(s.OutPutDir(), DefaultVideoConverterFolder());
  EXPECT_TRUE(fs::is_directory(DefaultVideoConverterFolder()));
}

TEST(ErrorDisplay, TextRuleAndIcons) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"Disk full", "Disk full."}, {"Error 42", "Error 42."}, {"Done.", "Done."},
               {"Stop!", "Stop!"},          {"trailing ", "trailing "}, {"", ""},
               {"path/", "path/."},         {"a-", "a-"}};
  // From the cases: a '.' is appended unless the text is empty or ends in '.', '!', a space or
  // '-'; a trailing '/' still gets one.
  for (auto& c : cases) EXPECT_EQ(ErrorDisplayText(c.in), c.out) << c.in;

  test::TFakeUiServices ui;
  ShowApplicationError(MediaException("Cannot open file"), "Vemaro AVI Converter");
  ShowApplicationError(std::runtime_error("boom"), "Vemaro AVI Converter");
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[0].text, "Cannot open file.");
  // A MediaException is shown with the warning icon, while a plain runtime_error gets the error
  // icon.
  EXPECT_EQ(ui.messages[0].icon, TMsgIcon::Warning);
  EXPECT_EQ(ui.messages[0].caption, "Vemaro AVI Converter");
  EXPECT_EQ(ui.messages[1].icon, TMsgIcon::Error);
}
