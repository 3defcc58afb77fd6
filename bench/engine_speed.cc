// How fast the voice engine plays, natively: seconds of sound rendered a second, for one note
// and for eight at once, and what one 128-frame block of eight notes costs against the 2.7 ms
// that such a block lasts at 48 kHz.
//   engine_speed [SECONDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "synth/fm_engine.h"

namespace {

constexpr std::size_t kBlock = 128;

// Eight voices of every algorithm, their operators sounding and modulating at full.
Voice busy_voice(int index) {
  Voice voice{};
  voice.alg = static_cast<std::uint8_t>(index % 8);
  voice.fb = 5;
  voice.pan = 3;
  for (std::size_t k = 0; k < kOperatorCount; ++k) {
    voice.op[k] = Operator{
        31, 4, 2, 6, 4, static_cast<std::uint8_t>(10 * k), 1, static_cast<std::uint8_t>(k + 1),
        3,  0};
  }
  return voice;
}

// Seconds of wall time to render `frames` frames of `notes` notes, a block at a time.
double time_render(int notes, std::size_t frames) {
  static float left[kBlock];
  static float right[kBlock];
  static Engine engine;
  reset(engine);
  for (int n = 0; n < notes; ++n) note_on(engine, busy_voice(n), 48 + 3 * n);
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t at = 0; at < frames; at += kBlock) render(engine, left, right, kBlock);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
  const std::size_t frames = frames_for_seconds(seconds);
  std::printf("== the voice engine, native: %.0f s of sound at %.1f Hz, blocks of %zu\n", seconds,
              kEngineRate, kBlock);
  for (const int notes : {1, 8}) {
    const double took = time_render(notes, frames);
    std::printf("%d note%s  %8.0f times real time\n", notes, notes == 1 ? " " : "s",
                seconds / took);
  }
  const std::size_t blocks = (frames + kBlock - 1) / kBlock;
  const double per_block = time_render(8, frames) / static_cast<double>(blocks);
  std::printf("a block of %zu frames, 8 notes: %.4f ms, against %.2f ms at 48 kHz\n", kBlock,
              per_block * 1e3, kBlock * 1e3 / 48000);
  return 0;
}
