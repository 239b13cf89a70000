// The spectrum of a sound-only file: on each refresh of the play loop, one column of
// the output from a real FFT of the samples heard now, for up to two channels (each in
// its own band, low frequencies at the bottom), the column advancing and wrapping
// across the output. The sound thread only fills the visualisation ring; all the work
// here is on the play loop.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "player/Playback.h"

namespace vemaro {

namespace {

constexpr double kFloorDb = -90.0;  // quieter than this shows black

// A level 0..1 as a colour from black through red and yellow to white.
void HeatColour(double level, uint8_t* bgr) {
  const double r = std::clamp(level * 3.0, 0.0, 1.0);
  const double g = std::clamp(level * 3.0 - 1.0, 0.0, 1.0);
  const double b = std::clamp(level * 3.0 - 2.0, 0.0, 1.0);
  bgr[0] = uint8_t(b * 255), bgr[1] = uint8_t(g * 255), bgr[2] = uint8_t(r * 255);
}

}  // namespace

void TPlayback::DrawSpectrumColumn() {
  const int w = areaWidth_, h = areaHeight_;
  if (w <= 0 || h <= 0 || audioChannels_ <= 0) return;
  if (visBitmap_.Width() != w || visBitmap_.Height() != h) {
    visBitmap_.SetSize(w, h);
    std::memset(visBitmap_.Bits(), 0, size_t(visBitmap_.Stride()) * size_t(h));
    spectrumColumn_ = 0;
  }
  const int channels = std::min(audioChannels_, 2);
  const int band = h / channels;
  if (band <= 0) return;
  // Enough bins for one a row: the transform length is a power of two of at least
  // twice the band's height.
  int size = 64;
  while (size < 2 * band) size *= 2;
  if (size != spectrumSize_) {
    AVTXContext* tx = nullptr;
    const float scale = 1.0f;
    if (av_tx_init(&tx, &spectrumFn_, AV_TX_FLOAT_RDFT, 0, size, &scale, AV_TX_UNALIGNED) < 0) return;
    spectrumTx_.reset(tx);
    spectrumSize_ = size;
    spectrumIn_.assign(size_t(size), 0.0f);
    spectrumOut_.assign(size_t(size / 2 + 1), AVComplexFloat{});
  }
  const std::vector<int16_t> heard = HeardSamples(size);
  // A full-scale sine reaches size / 4 in its bin after the Hann window.
  const double fullScale = 32768.0 * size / 4.0;
  const int x = spectrumColumn_;
  for (int c = 0; c < channels; ++c) {
    for (int i = 0; i < size; ++i) {
      const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / (size - 1));
      spectrumIn_[size_t(i)] = float(heard[size_t(i * audioChannels_ + c)] * window);
    }
    spectrumFn_(spectrumTx_.get(), spectrumOut_.data(), spectrumIn_.data(), sizeof(float));
    for (int row = 0; row < band; ++row) {
      const AVComplexFloat bin = spectrumOut_[size_t(row)];
      const double magnitude = std::hypot(double(bin.re), double(bin.im)) / fullScale;
      const double db = 20.0 * std::log10(std::max(magnitude, 1e-12));
      HeatColour(std::clamp(1.0 - db / kFloorDb, 0.0, 1.0), visBitmap_.Row(c * band + band - 1 - row) + x * 3);
    }
  }
  spectrumColumn_ = (x + 1) % w;
  ShowVisualisation();
}

}  // namespace vemaro
