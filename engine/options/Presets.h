#pragma once
// Presets: named option texts applied to the option state. Forty are built in (libx264
// settings by profile, speed, first pass and lossless variants, and four device sets);
// any other name is read from a file.
#include <string>
#include <utility>
#include <vector>

namespace vemaro {

class TOptionState;

// The built-in presets in table order: (name, option text).
const std::vector<std::pair<std::string, std::string>>& BuiltInPresets();
// The text of a built-in preset, the name compared without regard to case; nullptr when
// there is none.
const std::string* FindBuiltInPreset(const std::string& name);

// Applies a preset text: each non-empty line "name=value"; "acodec", "vcodec", "scodec"
// choose encoders, everything else goes to the generic option mechanism. Throws
// "P: Invalid syntax: \"LINE\"" for an empty name or value and "P: Invalid option or
// argument: \"LINE\", parsed as \"N\" = \"V\"" for a pair the generic mechanism refuses.
void ApplyPresetText(TOptionState& state, const std::string& presetName, const std::string& text);

}  // namespace vemaro
