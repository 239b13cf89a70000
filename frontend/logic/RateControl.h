#pragma once
// Rate control of the modern profiles: the user's choice of how the encoder spends bits
// (constant quality, or an average bit rate in one or two passes) and of its speed, and
// the engine option lines that say so to each encoder (crf, preset, cpu-used...).
//
// The size mode aims at a file size: its plan (SizeTarget.h) turns the size and the
// length into an average bit rate that fills TRateControl::BitrateKbit, and it reuses the
// bitrate mode's lines, with two passes where the encoder can make them.
#include <cstdint>
#include <string>
#include <vector>

#include "profiles/ProfileStore.h"

namespace vemaro {

enum class TRateMode {
  Quality,  // "Quality": constant quality (CRF/CQ), the default
  Bitrate,  // "Bitrate": average bit rate, one or two passes
  Size,     // "Size": a file no larger than a given size
};

// The speed choice, mapped to each encoder's presets.
enum class TSpeed { Faster, Balanced, Smaller };

struct TRateControl {
  TRateMode Mode = TRateMode::Quality;
  int Quality = -1;      // CRF/CQ value of the quality mode (-1: the encoder's default)
  int BitrateKbit = -1;  // average video bit rate of the bitrate mode, kbit/s
  int Passes = 1;        // 1 or 2, bitrate mode only
  int64_t MaxBytes = -1; // the size mode's largest file, bytes
  TSpeed Speed = TSpeed::Balanced;
  bool HasSpeed = false;  // the profile offers a speed choice
};

// Reads "paraRateControl", "paraQuality", "paraVideoBitRate", "paraPasses", "paraMaxSize"
// and "paraSpeed" of a modern profile. Throws TProfileChoiceError (ConversionOptions.h) for a value no
// conversion can use; the message names the key and the value.
TRateControl ReadRateControl(const TProfileStore& store, int formatCode);

// Whether the encoder can spend its bits over two passes here.
bool SupportsTwoPasses(const std::string& encoder);

// The engine option lines ("crf=22", "preset=fast"...) for a video encoder; the average
// bit rate itself goes into TOutputOptions::VideoBitrate (bitRate, bit/s; -1 for none,
// 0 where the encoder must be told that no bit rate applies).
struct TRateOptions {
  std::vector<std::string> Lines;
  int64_t Bitrate = -1;
};
TRateOptions VideoRateOptions(const std::string& encoder, const TRateControl& rate);

// The output option text of one pass of a two-pass job: `options` (lines) with what tells
// the encoder to write (pass 1) or read (pass 2) its analysis under `logPrefix`.
std::string AddPassOptions(const std::string& options, const std::string& encoder, int pass,
                           const std::string& logPrefix);

// The lines of an audio encoder's quality (variable bit rate) choice; empty for
// encoders without one.
std::vector<std::string> AudioQualityOptions(const std::string& encoder, int quality);

// Whether a profile with these encoders ("" for none) writes sound alone whose size its
// bit rate gives, in the quality mode too: no video encoder, and an audio encoder with no
// quality choice at this quality.
bool SoundAloneAtBitrate(const std::string& videoEncoder, const std::string& audioEncoder, int quality);

}  // namespace vemaro
