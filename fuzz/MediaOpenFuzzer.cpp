// Arbitrary bytes as a media file, opened the ways the program opens one: the probe
// (as the file information window reads facts), the player (its reader opens the
// file, picks the streams and fills its queues; paused, without sound), and the
// transcoder's input through the engine's own file I/O ("unicode:utf8:" names),
// converted for a moment to FFmpeg's null muxer so that demuxing, decoding and the
// transcode loop see the bytes too.
#include <cstdint>

#include "engine/core/EngineLogger.h"
#include "engine/core/MediaLoader.h"
#include "engine/options/OptionRecords.h"
#include "engine/transcode/Transcoder.h"
#include "fuzz/FuzzSupport.h"
#include "engine/probe/AVProbe.h"
#include "player/MediaPlayer.h"

namespace {

// Pictures go nowhere.
class TNoOutput : public vemaro::TVideoOutput {
 public:
  int ScreenWidth() const override { return 64; }
  int ScreenHeight() const override { return 48; }
  void ShowPicture(const vemaro::TVideoPicture&, const vemaro::TDisplayRect&, int, int) override {}
  void Clear() override {}
};

bool Initialised() {
  vemaro::TEngineLogger::Instance().SetLogLevel(vemaro::llQuiet);
  vemaro::TEngineLogger::Instance().Install();
  return vemaro::TMediaLoader::Instance().LoadLibraries(vemaro::kConverterLibraries);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vemaro;
  static const bool ready = Initialised();
  if (!ready) return 0;
  const fuzz::TMemoryFile file(data, size);
  const std::string name = "unicode:utf8:" + file.Path();

  TAVProbe probe;
  if (probe.LoadFile(file.Path())) {
    TFileStreamInfo facts;
    probe.GetFileStreamInfo(facts);
    for (int i = 0; i < probe.StreamCount(); ++i) {
      TVideoStreamInfo video;
      TAudioStreamInfo audio;
      if (probe.IsVideoStream(i)) probe.GetVideoStreamInfo(i, video);
      if (probe.IsAudioStream(i)) probe.GetAudioStreamInfo(i, audio);
    }
    probe.CloseFile();
  }

  {
    TMediaPlayer player;
    TNoOutput output;
    player.SetDisableAudio(true);
    if (player.LoadLibraries("") && player.Open(file.Path(), &output, true)) player.Stop(true);
  }

  TCustomTranscoder transcoder;
  transcoder.Reset();
  try {
    TInputOptions in;
    in.FileName = name;
    transcoder.Options().ApplyInputRecord(in);
    if (!transcoder.OpenInput(name)) return 0;
    // Half a second of small pictures and sound, written nowhere.
    TOutputOptions out;
    out.FileName = "-";
    out.ExtOptions = "f=null\nt=0.5\ns=64x48\nvcodec=rawvideo\nacodec=pcm_s16le\nthreads=1";
    transcoder.Options().ApplyOutputRecord(out);
    if (transcoder.OpenOutput("-", false) < 0) return 0;
  } catch (const std::exception&) {
    return 0;
  }
  transcoder.Run();
  return 0;
}
