#pragma once
// The application-wide object: where the settings file and the profile file live,
// what the product is called, and the small platform helpers the front end uses.
// Created once by the main window (or by a vemaro-cli command).
#include <string>

namespace vemaro {

enum class TSpecialFolder {
  sfCommonAppData,  // the program's configuration folder (see AppDataFolder)
  sfHome,           // the user's home folder
  sfVideos,         // the XDG videos folder
  sfDesktop,        // the XDG desktop folder
  sfDocuments,      // the XDG documents folder
  sfTemp,           // the temporary folder
};

// The product's one name: the window titles, the application's display name, the
// desktop entry and the software centre's listing all show it.
inline constexpr char kProductName[] = "Vemaro AVI Converter";

// The project version as the programs' --version prints it: "major.minor.release",
// followed by ".build" when the build number is not 0.
std::string ProgramVersion();

class TGlobalObject {
 public:
  TGlobalObject();

  const std::string& HelpAddress() const { return helpAddress_; }
  const std::string& SettingsFileName() const { return settingsFileName_; }
  const std::string& ProfileFileName() const { return profileFileName_; }
  const std::string& AppName() const { return appName_; }
  const std::string& AppVersion() const { return appVersion_; }
  const std::string& WebsiteAddress() const { return websiteAddress_; }

  // A value a setter does not accept leaves the field unchanged.
  void SetHelpAddress(const std::string& v);       // any non-empty value
  void SetSettingsFileName(const std::string& v);  // longer than 3 characters
  void SetProfileFileName(const std::string& v);   // longer than 3 characters
  void SetAppName(const std::string& v);           // any non-empty value
  void SetAppVersion(const std::string& v);        // any non-empty value
  void SetWebsiteAddress(const std::string& v);    // any non-empty value

  // " major.minorreleasebuild " of the running program (4.8.0.16 gives " 4.8016 ").
  static std::string GetFileVersionText();
  // Creates and deletes a uniquely named temporary file "DA..." in the folder; true
  // only when both succeed.
  static bool CanWriteToFolder(const std::string& folder);
  static std::string GetLoginName();
  // The folder's path with a trailing "/" (empty when unknown).
  static std::string GetSpecialFolder(TSpecialFolder folder);
  // The last n characters of text (all of it when shorter).
  static std::string RightChars(const std::string& text, int n);

 private:
  std::string helpAddress_;
  std::string settingsFileName_;
  std::string profileFileName_;
  std::string appName_;
  std::string appVersion_;
  std::string websiteAddress_;
};

// The version text from its four numbers: " major.minorreleasebuild ".
std::string FormatFileVersionText(unsigned major, unsigned minor, unsigned release, unsigned build);

// The configuration folder standing for the machine-wide application data folder:
// $VEMARO_CONFIG_DIR, else $XDG_CONFIG_HOME/vemaro/, else ~/.config/vemaro/; with "/".
std::string AppDataFolder();
// The profile file: "vemaroaviformat.ini" in AppDataFolder() when it exists there,
// else the copy delivered beside the program.
std::string DefaultProfileFileName();
// The folder holding the running program, with "/".
std::string ProgramFolder();

}  // namespace vemaro
