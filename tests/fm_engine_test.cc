// The voice engine against the chips' documented behaviour: pitch, detune, levels, envelope
// times from the rate tables, the algorithms' wiring, feedback, pan, bounds and determinism.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "synth/fm_engine.h"

namespace {

constexpr double kRate = 3579545.0 / 64;

struct Sound {
  std::vector<float> left, right;
};

// Operators 1 to 3 never sound (attack rate 0); operator 4 is a carrier at full level.
Voice lone_carrier(const Operator& op4) {
  Voice voice{};
  voice.alg = 7;
  voice.pan = 3;
  for (Operator& op : voice.op) op = Operator{0, 0, 0, 15, 0, 127, 0, 1, 0, 0};
  voice.op[3] = op4;
  return voice;
}

Operator full(std::uint8_t ml = 1) {
  return Operator{31, 0, 0, 7, 0, 0, 0, ml, 0, 0};
}

// An engine afresh, with `voice` keyed on at `note`.
Engine keyed(const Voice& voice, int note, int velocity = kFullVelocity) {
  Engine engine;
  reset(engine);
  note_on(engine, voice, note, velocity);
  return engine;
}

// The next `frames` samples of the engine's left output.
std::vector<float> left_of(Engine& engine, std::size_t frames) {
  std::vector<float> left(frames);
  std::vector<float> right(frames);
  render(engine, left.data(), right.data(), frames);
  return left;
}

Sound play(const Voice& voice, int note, std::size_t gate, std::size_t total) {
  Engine engine = keyed(voice, note);
  Sound sound{std::vector<float>(total), std::vector<float>(total)};
  render(engine, sound.left.data(), sound.right.data(), std::min(gate, total));
  note_off(engine, note);
  if (gate < total) render(engine, &sound.left[gate], &sound.right[gate], total - gate);
  return sound;
}

std::vector<float> play_left(const Voice& voice, int note, double seconds) {
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  return play(voice, note, frames, frames).left;
}

// The magnitude spectrum of a Hann-windowed signal, zero-padded to 4 times its length or more.
struct Spectrum {
  std::vector<double> power;
  double bin_hz;
};

Spectrum spectrum(const std::vector<float>& x) {
  std::size_t n = 1;
  while (n < 4 * x.size()) n *= 2;
  std::vector<std::complex<double>> a(n);
  const double pi = std::acos(-1.0);
  for (std::size_t i = 0; i < x.size(); ++i) {
    a[i] = x[i] * (0.5 - 0.5 * std::cos(2 * pi * static_cast<double>(i) /
                                        (static_cast<double>(x.size()) - 1)));
  }
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; (j & bit) != 0; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * pi / static_cast<double>(len));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> t = 1;
      for (std::size_t k = 0; k < len / 2; ++k, t *= w) {
        const std::complex<double> u = a[i + k];
        const std::complex<double> v = a[i + k + len / 2] * t;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
  Spectrum s{std::vector<double>(n / 2), kRate / static_cast<double>(n)};
  for (std::size_t k = 0; k < n / 2; ++k) s.power[k] = std::norm(a[k]) + 1e-30;
  return s;
}

// The frequencies of the `count` strongest local maxima, refined by a parabola through the
// logarithms of the power, strongest first.
std::vector<double> peaks_hz(const std::vector<float>& x, std::size_t count) {
  const Spectrum s = spectrum(x);
  std::vector<std::pair<double, double>> found;
  for (std::size_t k = 1; k + 1 < s.power.size(); ++k) {
    if (s.power[k] <= s.power[k - 1] || s.power[k] < s.power[k + 1]) continue;
    const double a = std::log(s.power[k - 1]);
    const double b = std::log(s.power[k]);
    const double c = std::log(s.power[k + 1]);
    const double offset = 0.5 * (a - c) / (a - 2 * b + c);
    found.emplace_back(s.power[k], (static_cast<double>(k) + offset) * s.bin_hz);
  }
  std::sort(found.rbegin(), found.rend());
  std::vector<double> hz;
  for (std::size_t i = 0; i < count && i < found.size(); ++i) hz.push_back(found[i].second);
  return hz;
}

double cents(double a, double b) {
  return 1200 * std::log2(a / b);
}

double rms_db(const std::vector<float>& x, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
  return 10 * std::log10(sum / static_cast<double>(to - from) + 1e-30);
}

// Seconds from `start` until the 1 ms level first lies `drop_db` below the level at `start`.
double seconds_to_fall(const std::vector<float>& x, std::size_t start, double drop_db) {
  const std::size_t frame = 56;
  const double top = rms_db(x, start, start + frame);
  for (std::size_t at = start; at + frame <= x.size(); at += frame) {
    if (rms_db(x, at, at + frame) <= top - drop_db) return static_cast<double>(at - start) / kRate;
  }
  return -1;
}

const double kMiddleC = 440 * std::exp2(-9 / 12.0);

TEST(FmEngine, ALoneCarrierPlaysTheNoteTimesItsMultiple) {
  struct Case {
    std::uint8_t ml;
    double factor;  // ml 0 is a half
  };
  for (const Case c : {Case{0, 0.5}, Case{1, 1}, Case{2, 2}, Case{15, 15}}) {
    SCOPED_TRACE(+c.ml);
    const std::vector<double> hz = peaks_hz(play_left(lone_carrier(full(c.ml)), 60, 2.0), 1);
    EXPECT_NEAR(cents(hz[0], kMiddleC * c.factor), 0, 1.0);
  }
  // A lone carrier at full level peaks at a quarter of full scale.
  const std::vector<float> x = play_left(lone_carrier(full()), 60, 0.1);
  const float peak = *std::max_element(x.begin(), x.end());
  EXPECT_GT(peak, 0.249f);
  EXPECT_LE(peak, 0.25f);
}

TEST(FmEngine, CoarseDetuneRaisesByItsSixtyFourthsOfASemitone) {
  const double expected[4] = {0, 384, 500, 608};
  for (std::uint8_t coarse = 0; coarse < 4; ++coarse) {
    Operator op = full();
    op.sr = static_cast<std::uint8_t>(coarse << 6);
    const std::vector<double> hz = peaks_hz(play_left(lone_carrier(op), 60, 2.0), 1);
    EXPECT_NEAR(cents(hz[0], kMiddleC), expected[coarse] * 100 / 64, 1.0) << +coarse;
  }
}

// The chips' pitch table ends at C8 (MIDI 108) plus 63/64 of a semitone, step 6143 counted in
// 64ths from C#0: a coarse detune that passes it holds the last step, phase 82,976 a sample,
// 82976 x 55930.39 / 2^20 = 4425.9 Hz. The note below the first held one still rises.
TEST(FmEngine, CoarseDetuneHoldsAtTheTopOfTheChipsTable) {
  struct Case {
    std::uint8_t coarse;
    int note;
    double hz;
  };
  const double top = 82976 * kRate / (1 << 20);
  const auto raised = [](int note, double sixty_fourths) {
    return 440 * std::exp2((note - 69 + sixty_fourths / 64) / 12);
  };
  const Case cases[] = {
      {1, 102, raised(102, 384)},  // step 89 x 64 + 384 = 6080
      {1, 103, top},               // 6144
      {1, 108, top},
      {2, 101, raised(101, 500)},  // 6132
      {2, 102, top},               // 6196
      {3, 99, raised(99, 608)},    // 6112
      {3, 100, top},               // 6176
      {0, 108, raised(108, 0)},    // 6080
  };
  for (const Case& c : cases) {
    Operator op = full();
    op.sr = static_cast<std::uint8_t>(c.coarse << 6);
    const std::vector<double> hz = peaks_hz(play_left(lone_carrier(op), c.note, 1.0), 1);
    EXPECT_NEAR(cents(hz[0], c.hz), 0, 1.0) << +c.coarse << " at " << c.note;
  }
}

// Two carriers, one detuned: they beat at the detune's steps of 55,930.4 / 2^20 Hz, times ml.
TEST(FmEngine, FineDetuneBeatsByItsStepsTimesTheMultiple) {
  struct Case {
    int note;
    std::uint8_t dt;
    double steps;  // from the row dt & 3 at the note's key code, negative for dt & 4
  };
  const Case cases[] = {
      {96, 3, 20},               // key code 27
      {96, 7, -20}, {60, 2, 5},  // key code 15
      {60, 1, 2},   {60, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note * 10 + c.dt);
    Voice voice = lone_carrier(full(15));
    voice.op[2] = full(15);
    voice.op[3].dt = c.dt;
    const std::vector<float> x = play_left(voice, c.note, 2.0);
    const double beat = c.steps * 15 * kRate / (1 << 20);
    if (c.steps == 0) {
      EXPECT_NEAR(rms_db(x, 0, x.size()), 20 * std::log10(0.5 / std::sqrt(2.0)), 0.1);
      continue;
    }
    const std::vector<double> hz = peaks_hz(x, 2);
    EXPECT_NEAR(std::fabs(hz[0] - hz[1]), std::fabs(beat), 0.2);
  }
}

TEST(FmEngine, TotalLevelIsThreeQuartersOfADecibelAUnit) {
  const std::vector<float> loudest = play_left(lone_carrier(full()), 60, 0.5);
  const double top = rms_db(loudest, 0, loudest.size());
  for (const int tl : {8, 16, 40}) {
    Operator op = full();
    op.tl = static_cast<std::uint8_t>(tl);
    const std::vector<float> x = play_left(lone_carrier(op), 60, 0.5);
    // 8 steps of 1/64 of 6.02 dB a unit.
    EXPECT_NEAR(rms_db(x, 0, x.size()) - top, -tl * 6.0206 / 8, 0.1) << tl;
  }
  // The top bit of tl is not read.
  Operator op = full();
  op.tl = 128 + 8;
  Operator eight = full();
  eight.tl = 8;
  EXPECT_EQ(play_left(lone_carrier(op), 60, 0.1), play_left(lone_carrier(eight), 60, 0.1));
}

// Envelope times worked out from the rate tables. At note 60 the key code is 15, and key
// scaling 0 adds 15 >> 3 = 1 to each rate; the envelope ticks every 3 samples; 48 dB is 512
// steps of the attenuation. ml 15 puts many cycles in each millisecond measured.
TEST(FmEngine, EnvelopeTimesFollowTheRateTables) {
  // Decay 16: rate 33 steps every 8 ticks by the row 0 1 0 1 1 1 0 1, 5 steps in 64 ticks.
  Operator decay = full(15);
  decay.dr = 16;
  decay.sl = 15;
  const double decay_seconds = 512.0 / 5 * 64 * 3 / kRate;
  EXPECT_NEAR(seconds_to_fall(play_left(lone_carrier(decay), 60, 0.6), 0, 48.0), decay_seconds,
              decay_seconds * 0.03);
  // Release 7: rate 2 x 15 + 1 = 31 steps every 16 ticks by 0 1 1 1 1 1 1 1, 7 in 128 ticks.
  const auto gate = static_cast<std::size_t>(0.2 * kRate);
  const std::vector<float> released = play(lone_carrier(full(15)), 60, gate, gate * 5).left;
  const double release_seconds = 512.0 / 7 * 128 * 3 / kRate;
  EXPECT_NEAR(seconds_to_fall(released, gate, 48.0), release_seconds, release_seconds * 0.03);
  // Attack 10 and 12: rates 21 and 25, whose steps come every 64 and 32 ticks by the same
  // row; the exponential attack takes twice as long at the slower.
  double attack[2];
  for (int i = 0; i < 2; ++i) {
    Operator op = full(15);
    op.ar = static_cast<std::uint8_t>(10 + 2 * i);
    const std::vector<float> x = play_left(lone_carrier(op), 60, 3.0);
    const double top = rms_db(x, x.size() - 5600, x.size());
    std::size_t at = 0;
    while (at + 56 < x.size() && rms_db(x, at, at + 56) < top - 1) at += 56;
    attack[i] = static_cast<double>(at);
  }
  EXPECT_NEAR(attack[0] / attack[1], 2.0, 0.1);
}

// The slowest rates, counted in steps of the attenuation over 16,384 ticks (49,152 samples):
// eight slots of a cycle at rates 2 and 3 (one every 2^11 ticks), two cycles at 4 to 7 (2^10).
// On the chips rates 0 and 1 never step, 2 to 5 take the row 0 1 0 1 0 1 0 1 (4 steps a cycle)
// and 6 and 7 the row 0 1 1 1 0 1 1 1 (6); from 8 the row is rate & 3, at 2^(11 - rate / 4).
// A decay rate d at key code 0 (note 13) is rate 2d; at key code 8 (note 37) with key scaling 0
// it is 2d + 1.
TEST(FmEngine, TheSlowestRatesStepAsTheChipsDo) {
  struct Case {
    int note;
    std::uint8_t dr;
    int rate;
    int steps;
  };
  const Case cases[] = {
      {13, 0, 0, 0},  {13, 1, 2, 4},  {37, 1, 3, 4},  {13, 2, 4, 8}, {37, 2, 5, 8},
      {13, 3, 6, 12}, {37, 3, 7, 12}, {13, 4, 8, 16},  // 4 cycles of the row 0 1 0 1 0 1 0 1
      {37, 4, 9, 20},                                  // 4 cycles of the row 0 1 0 1 1 1 0 1
  };
  for (const Case& c : cases) {
    Operator op = full();
    op.dr = c.dr;
    op.sl = 15;
    Engine engine = keyed(lone_carrier(op), c.note);
    left_of(engine, std::size_t{16384} * 3);
    EXPECT_EQ(engine.notes[0].op[3].attenuation, c.steps) << "rate " << c.rate;
  }
}

// Key scaling 3 adds the whole key code to the rate, 0 an eighth of it: at note 96 (key code
// 27) a decay of 8 is rate 43 (7 steps in 16 ticks) against rate 19 (7 in 1024).
TEST(FmEngine, KeyScalingShortensEnvelopesAtHighNotes) {
  struct Case {
    std::uint8_t ks;
    double seconds;
  };
  for (const Case c :
       {Case{3, 512.0 / 7 * 16 * 3 / kRate}, Case{0, 512.0 / 7 * 1024 * 3 / kRate}}) {
    Operator op = full(4);
    op.dr = 8;
    op.sl = 15;
    op.ks = c.ks;
    const std::vector<float> x = play_left(lone_carrier(op), 96, c.seconds * 1.1);
    EXPECT_NEAR(seconds_to_fall(x, 0, 48.0), c.seconds, c.seconds * 0.05) << +c.ks;
  }
}

// Written by hand from the list of algorithms: what modulates what, and what is heard.
struct Wiring {
  std::vector<std::pair<int, int>> arrows;  // (from, to), operators 1 to 4
  std::vector<int> out;
};
const Wiring kWiring[8] = {
    {{{1, 2}, {2, 3}, {3, 4}}, {4}}, {{{1, 3}, {2, 3}, {3, 4}}, {4}},
    {{{1, 4}, {2, 3}, {3, 4}}, {4}}, {{{1, 2}, {2, 4}, {3, 4}}, {4}},
    {{{1, 2}, {3, 4}}, {2, 4}},      {{{1, 2}, {1, 3}, {1, 4}}, {2, 3, 4}},
    {{{1, 2}}, {2, 3, 4}},           {{}, {1, 2, 3, 4}},
};

// Whether operator `op` is heard among the operators of `on`: itself, or through what it
// modulates.
bool heard(const Wiring& w, int op, unsigned on) {
  if (std::find(w.out.begin(), w.out.end(), op) != w.out.end()) return true;
  for (const auto& arrow : w.arrows) {
    if (arrow.first == op && (on >> (arrow.second - 1) & 1) != 0 && heard(w, arrow.second, on)) {
      return true;
    }
  }
  return false;
}

// Every set of sounding operators of every algorithm: silencing one changes the sound exactly
// when it is heard, itself or through what it modulates.
TEST(FmEngine, EachAlgorithmIsWiredAsItsList) {
  for (std::uint8_t alg = 0; alg < 8; ++alg) {
    for (unsigned on = 1; on < 16; ++on) {
      auto render_set = [&](unsigned set) {
        Voice voice{};
        voice.alg = alg;
        voice.pan = 3;
        for (int k = 0; k < 4; ++k) {
          const bool sounds = (set >> k & 1) != 0;
          voice.op[k] = Operator{static_cast<std::uint8_t>(sounds ? 31 : 0), 0, 0, 7, 0, 0, 0,
                                 static_cast<std::uint8_t>(k + 1),           0, 0};
        }
        return play_left(voice, 60, 0.02);
      };
      const std::vector<float> all = render_set(on);
      for (int op = 1; op <= 4; ++op) {
        if ((on >> (op - 1) & 1) == 0) continue;
        const bool changes = render_set(on & ~(1u << (op - 1))) != all;
        EXPECT_EQ(changes, heard(kWiring[alg], op, on))
            << "algorithm " << +alg << ", operators " << on << ", operator " << op;
      }
    }
  }
}

double centroid_hz(const std::vector<float>& x) {
  const Spectrum s = spectrum(x);
  double weighted = 0;
  double total = 0;
  for (std::size_t k = 0; k < s.power.size(); ++k) {
    weighted += s.power[k] * static_cast<double>(k) * s.bin_hz;
    total += s.power[k];
  }
  return weighted / total;
}

// Up to fb 4 (a quarter of a cycle for a full output) operator 1 brightens steadily; past it the
// loop turns to a buzz and then to noise, brighter still than a sine.
TEST(FmEngine, FeedbackBrightensOperatorOne) {
  double centroids[8];
  for (std::uint8_t fb = 0; fb < 8; ++fb) {
    Voice voice = lone_carrier(full());
    voice.op[3].ar = 0;
    voice.op[0] = full();
    voice.fb = fb;
    centroids[fb] = centroid_hz(play_left(voice, 60, 0.5));
    if (fb > 0 && fb <= 4) {
      EXPECT_GT(centroids[fb], centroids[fb - 1]) << +fb;
    }
  }
  EXPECT_NEAR(cents(centroids[0], kMiddleC), 0, 5);
  for (std::uint8_t fb = 5; fb < 8; ++fb) EXPECT_GT(centroids[fb], 2 * centroids[0]) << +fb;
  // The top bit of fb is not feedback.
  Voice plain = lone_carrier(full());
  plain.op[3].ar = 0;
  plain.op[0] = full();
  Voice eight = plain;
  eight.fb = 8;
  EXPECT_EQ(play_left(eight, 60, 0.1), play_left(plain, 60, 0.1));
}

TEST(FmEngine, PanChoosesTheOutputs) {
  struct Case {
    std::uint8_t pan;
    bool left, right;
  };
  for (const Case c :
       {Case{3, true, true}, Case{2, true, false}, Case{1, false, true}, Case{0, false, false}}) {
    Voice voice = lone_carrier(full());
    voice.pan = c.pan;
    const Sound s = play(voice, 60, 5000, 5000);
    const auto sounds = [](const std::vector<float>& x) {
      return std::any_of(x.begin(), x.end(), [](float v) { return v != 0; });
    };
    EXPECT_EQ(sounds(s.left), c.left) << +c.pan;
    EXPECT_EQ(sounds(s.right), c.right) << +c.pan;
  }
}

TEST(FmEngine, NotesOutsideThirteenTo108AreSilent) {
  for (const int note : {12, 13, 108, 109}) {
    const std::vector<float> x = play_left(lone_carrier(full()), note, 0.05);
    const bool sounds = std::any_of(x.begin(), x.end(), [](float v) { return v != 0; });
    EXPECT_EQ(sounds, note >= 13 && note <= 108) << note;
  }
}

// Random voices, eight at once: bounded, the same on every render, and the same whatever the
// block sizes.
TEST(FmEngine, RendersAreBoundedDeterministicAndBlockFree) {
  std::mt19937 random(2026);
  SourceBank bank;
  for (std::uint8_t& byte : bank.bytes) byte = static_cast<std::uint8_t>(random());
  const std::size_t frames = 20000;
  auto run = [&](const std::vector<std::size_t>& blocks) {
    Engine engine;
    reset(engine);
    for (int k = 0; k < 8; ++k) {
      note_on(engine, decode_voice(bank, static_cast<std::size_t>(k) * 7), 40 + 5 * k);
    }
    Sound s{std::vector<float>(frames), std::vector<float>(frames)};
    std::size_t at = 0;
    for (std::size_t i = 0; at < frames; ++i) {
      const std::size_t n = std::min(blocks[i % blocks.size()], frames - at);
      render(engine, &s.left[at], &s.right[at], n);
      at += n;
      if (at > frames / 2 && at - n <= frames / 2) note_off(engine, 50);
    }
    return s;
  };
  const Sound whole = run({frames / 2, frames / 2});
  for (const std::vector<std::size_t>& blocks :
       std::vector<std::vector<std::size_t>>{{1}, {3, 128}, {128}, {1000, 7}}) {
    const Sound s = run(blocks);
    EXPECT_EQ(s.left, whole.left);
    EXPECT_EQ(s.right, whole.right);
  }
  for (const float v : whole.left) ASSERT_TRUE(v >= -1 && v <= 1);
  EXPECT_TRUE(std::any_of(whole.left.begin(), whole.left.end(), [](float v) { return v != 0; }));
}

// Eight notes sound at once; a ninth takes the oldest one's slot; a note already sounding
// keeps its own slot.
TEST(FmEngine, ANinthNoteTakesTheOldestSlot) {
  Engine engine;
  reset(engine);
  const Voice voice = lone_carrier(full());
  for (int note = 60; note < 68; ++note) note_on(engine, voice, note);
  note_on(engine, voice, 61);
  note_on(engine, voice, 70);
  std::vector<int> sounding;
  for (const Note& note : engine.notes) {
    if (note.active) sounding.push_back(note.midi_note);
  }
  std::sort(sounding.begin(), sounding.end());
  EXPECT_EQ(sounding, (std::vector<int>{61, 62, 63, 64, 65, 66, 67, 70}));
}

// Algorithm 4: operator 1 modulates the carrier 2 with a slow attack (8) and a slower release
// (1); the carrier releases fast (12). Keyed at 0 s, released at 2 s, keyed again at 3 s: the
// carrier has long fallen silent but the modulator still sounds, and on the chips a key on
// attacks from where each envelope stands, so the second note is bright from its start where
// the first took its time.
TEST(FmEngine, ANoteKeyedAgainKeepsTheModulatorThatStillSounds) {
  Voice voice{};
  voice.alg = 4;
  voice.pan = 3;
  voice.op[0] = Operator{8, 0, 0, 1, 0, 10, 0, 1, 0, 0};
  voice.op[1] = Operator{31, 0, 0, 12, 0, 0, 0, 1, 0, 0};
  voice.op[2] = voice.op[3] = Operator{0, 0, 0, 15, 0, 127, 0, 1, 0, 0};
  Engine engine;
  reset(engine);
  for (const Note& note : engine.notes) {
    for (const OperatorState& op : note.op) EXPECT_EQ(op.attenuation, 1023);
  }
  const std::size_t second = frames_for_seconds(1.0);
  std::vector<float> left(3 * second);
  std::vector<float> right(left.size());
  note_on(engine, voice, 60);
  render(engine, left.data(), right.data(), 2 * second);
  note_off(engine, 60);
  render(engine, &left[2 * second], &right[2 * second], second);
  const Note& slot = engine.notes[0];
  EXPECT_FALSE(audible(slot));
  EXPECT_GE(slot.op[1].attenuation, 1023);
  const std::uint16_t modulator = slot.op[0].attenuation;
  EXPECT_LT(modulator, 1023);

  // A second note meanwhile takes a silent slot, not the one still releasing.
  note_on(engine, voice, 64);
  EXPECT_TRUE(engine.notes[1].active);
  note_off(engine, 64);

  note_on(engine, voice, 60);
  EXPECT_EQ(slot.op[0].attenuation, modulator);
  const std::size_t fifty_ms = frames_for_seconds(0.05);
  std::vector<float> again(fifty_ms);
  std::vector<float> again_right(fifty_ms);
  render(engine, again.data(), again_right.data(), fifty_ms);
  const std::vector<float> first(left.begin(), left.begin() + static_cast<long>(fifty_ms));
  EXPECT_GT(cents(centroid_hz(again), centroid_hz(first)), 1200);
}

// With every slot taken, a ninth note takes the oldest released slot that is no longer heard
// before the oldest slot of all.
TEST(FmEngine, ANewNoteTakesASlotNoLongerHeardBeforeTheOldest) {
  Voice voice = lone_carrier(full());
  voice.alg = 4;        // operator 1 modulates the silent carrier 2, 3 modulates 4
  voice.op[3].rr = 15;  // the carrier falls silent within milliseconds of its release
  voice.op[0] = Operator{31, 0, 0, 0, 0, 127, 0, 1, 0, 0};  // releasing for minutes
  Engine engine;
  reset(engine);
  for (int note = 60; note < 68; ++note) note_on(engine, voice, note);
  note_off(engine, 63);
  std::vector<float> left(frames_for_seconds(0.1));
  std::vector<float> right(left.size());
  render(engine, left.data(), right.data(), left.size());
  int heard = 0;
  for (const Note& note : engine.notes) heard += audible(note) ? 1 : 0;
  EXPECT_EQ(heard, 7);
  note_on(engine, voice, 70);
  std::vector<int> sounding;
  for (const Note& note : engine.notes) sounding.push_back(note.midi_note);
  std::sort(sounding.begin(), sounding.end());
  EXPECT_EQ(sounding, (std::vector<int>{60, 61, 62, 64, 65, 66, 67, 70}));
}

// Velocity scales a note's carriers by velocity squared over 127 squared, in integers: at 64,
// 4096/16129 of the sum, -11.9 dB. The modulators are not scaled, so every sample of an FM
// voice at 64 is the one at 127 scaled, within the integer division's rounding.
TEST(FmEngine, VelocityScalesTheCarriersByItsSquare) {
  Voice voice = lone_carrier(full(2));
  voice.alg = 4;  // operator 1 modulates the silent carrier 2, 3 modulates 4
  voice.op[2] = full(3);
  voice.op[2].tl = 20;
  const auto frames = frames_for_seconds(0.3);
  auto play_at = [&](int velocity) {
    Engine engine = keyed(voice, 60, velocity);
    return left_of(engine, frames);
  };
  EXPECT_EQ(play_at(127), play_left(voice, 60, static_cast<double>(frames) / kRate));
  const std::vector<float> loud = play_at(127);
  const std::vector<float> soft = play_at(64);
  const float step = 1.0f / (4 << 13);  // one unit of the carriers' sum
  for (std::size_t i = 0; i < frames; ++i) {
    ASSERT_NEAR(soft[i], loud[i] * 4096 / 16129, step) << i;
  }
  EXPECT_NEAR(rms_db(soft, 0, frames) - rms_db(loud, 0, frames), -11.90, 0.05);
  const std::vector<float> none = play_at(0);
  EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](float v) { return v == 0; }));
}

// A bend of 128 64ths raises a sounding note by two semitones without restarting it; it goes
// through the pitch table like any pitch, held at its top and its bottom; and the key code that
// fine detune and rate scaling read is the bent note's.
TEST(FmEngine, ABendMovesEverySoundingNoteThroughThePitchTable) {
  struct Case {
    int note;
    int bend;
    double hz;
  };
  const double top = 82976 * kRate / (1 << 20);
  const Case cases[] = {
      {60, 128, 440 * std::exp2(-7 / 12.0)},   // D4
      {60, -64, 440 * std::exp2(-10 / 12.0)},  // B3
      {60, 32, 440 * std::exp2(-8.5 / 12.0)},  // half a semitone
      {106, 384, top},                         // past the top: held
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note * 10000 + c.bend);
    Engine engine = keyed(lone_carrier(full()), c.note);
    left_of(engine, 1000);
    const std::uint32_t phase = engine.notes[0].op[3].phase;
    set_bend(engine, c.bend);
    EXPECT_EQ(engine.notes[0].op[3].phase, phase);
    EXPECT_NEAR(cents(peaks_hz(left_of(engine, frames_for_seconds(1.0)), 1)[0], c.hz), 0, 1.0);
  }
  // Note 93 (key code 26) bent up three semitones plays at key code 27, note 96's: its fine
  // detune (dt 3: 20 steps there, 19 at 26) and its decay rate (ks 3, dr 8: 16 + 27 = 43).
  Operator op = full(15);
  op.dt = 3;
  op.ks = 3;
  op.dr = 8;
  const auto increment = [](const Engine& engine, int slot) {
    return engine.notes[slot].op[3].increment;
  };
  Engine engine = keyed(lone_carrier(op), 93);
  EXPECT_EQ(engine.notes[0].op[3].rates[1], 42);
  set_bend(engine, 3 * 64);
  EXPECT_EQ(engine.notes[0].op[3].rates[1], 43);
  EXPECT_EQ(increment(engine, 0), increment(keyed(lone_carrier(op), 96), 0));
  // A note keyed while the bend holds starts bent.
  note_on(engine, lone_carrier(op), 60);
  EXPECT_EQ(increment(engine, 1), increment(keyed(lone_carrier(op), 63), 0));
  // Below C#0 the pitch holds at C#0's.
  Engine low = keyed(lone_carrier(full()), 14);
  set_bend(low, -128);
  EXPECT_EQ(increment(low, 0), increment(keyed(lone_carrier(full()), 13), 0));
}

// The gain scales the mix before the clip: a half halves every sample; eight loud notes that
// clip at a gain of 1 do not at an eighth.
TEST(FmEngine, TheGainScalesTheMixBeforeItsClip) {
  Voice voice = lone_carrier(full());
  for (Operator& op : voice.op) op = full();  // four carriers: one note reaches full scale
  auto peak_at = [&](float gain, int notes, std::vector<float>& left) {
    Engine engine = keyed(voice, 60);
    set_gain(engine, gain);
    for (int n = 1; n < notes; ++n) note_on(engine, voice, 60 + 7 * n);
    left = left_of(engine, frames_for_seconds(0.2));
    float peak = 0;
    for (const float v : left) peak = std::max(peak, std::fabs(v));
    return peak;
  };
  std::vector<float> whole;
  std::vector<float> half;
  peak_at(1, 1, whole);
  peak_at(0.5f, 1, half);
  for (std::size_t i = 0; i < whole.size(); ++i) ASSERT_EQ(half[i], whole[i] * 0.5f) << i;
  std::vector<float> chord;
  EXPECT_EQ(peak_at(1, 8, chord), 1.0f);
  EXPECT_LT(peak_at(0.125f, 8, chord), 1.0f);
}

// Silencing ends every note at once, released or held, and keeps the bend and the gain: the
// next note sounds at the bent pitch.
TEST(FmEngine, SilenceEndsEveryNoteAtOnceAndKeepsTheBend) {
  const Voice voice = lone_carrier(Operator{31, 0, 0, 0, 0, 0, 0, 1, 0, 0});  // release 0
  Engine engine = keyed(voice, 60);
  note_on(engine, voice, 64);
  note_off(engine, 60);
  set_bend(engine, 768);  // an octave up
  set_gain(engine, 0.5f);
  left_of(engine, 1000);
  silence(engine);
  for (const float v : left_of(engine, 1000)) ASSERT_EQ(v, 0.0f);
  for (const Note& note : engine.notes) EXPECT_FALSE(audible(note));
  note_on(engine, voice, 57);  // A3, bent an octave to A4
  const std::vector<float> left = left_of(engine, frames_for_seconds(0.5));
  EXPECT_NEAR(peaks_hz(left, 1)[0], 440, 2);
  float peak = 0;
  for (const float v : left) peak = std::max(peak, std::fabs(v));
  EXPECT_NEAR(peak, 0.125, 0.01);  // a lone carrier peaks at a quarter; the gain halves it
}

// Frames are counted as clipped where either side passed full scale: none for one note of four
// carriers at full level, and for eight of them exactly the frames that pass 1 when the same
// chord is played at an eighth of the gain (which is exact in floating point) and scaled back.
TEST(FmEngine, ClippedFramesAreCounted) {
  Voice voice = lone_carrier(full());
  for (Operator& op : voice.op) op = full();
  Engine one = keyed(voice, 60);
  left_of(one, 10000);
  EXPECT_EQ(one.clipped_frames, 0u);
  auto chord = [&](float gain) {
    Engine engine = keyed(voice, 60);
    set_gain(engine, gain);
    for (int n = 1; n < 8; ++n) note_on(engine, voice, 60 + 7 * n);
    return engine;
  };
  Engine loud = chord(1);
  left_of(loud, 10000);
  Engine quiet = chord(0.125f);
  const std::vector<float> left = left_of(quiet, 10000);
  const auto past_full = static_cast<std::uint32_t>(
      std::count_if(left.begin(), left.end(), [](float v) { return std::fabs(v * 8) > 1.0f; }));
  EXPECT_GT(past_full, 100u);
  EXPECT_EQ(loud.clipped_frames, past_full);  // voice pan 3: both sides alike
  EXPECT_EQ(quiet.clipped_frames, 0u);
}

// A voice is silent whatever plays it where pan is 0, or where every carrier has attack rate 0
// or total level 100 or more; one carrier that can rise is enough to be heard. Modulators do
// not count.
TEST(FmEngine, SilentVoicesAreToldApart) {
  struct Case {
    const char* what;
    std::uint8_t alg, pan;
    Operator ops[4];
    Silence expected;
  };
  const Operator on{31, 0, 0, 7, 0, 0, 0, 1, 0, 0};
  const Operator no_attack{0, 0, 0, 7, 0, 0, 0, 1, 0, 0};
  const Operator quiet{31, 0, 0, 7, 0, 100, 0, 1, 0, 0};
  const Operator quiet_top_bit{31, 0, 0, 7, 0, 128 + 99, 0, 1, 0, 0};  // tl & 127 is 99
  const Case cases[] = {
      {"heard", 0, 3, {no_attack, no_attack, no_attack, on}, Silence::kHeard},
      {"pan 0", 0, 0, {on, on, on, on}, Silence::kNoOutput},
      {"pan 4: bits 0 and 1 clear", 0, 4, {on, on, on, on}, Silence::kNoOutput},
      {"alg 0's carrier without attack", 0, 3, {on, on, on, no_attack}, Silence::kNoAttack},
      {"alg 7, no carrier with attack",
       7,
       1,
       {no_attack, no_attack, no_attack, no_attack},
       Silence::kNoAttack},
      {"alg 4's carriers at tl 100", 4, 2, {on, quiet, on, quiet}, Silence::kTooQuiet},
      {"tl 99 with the top bit set", 4, 2, {on, quiet_top_bit, on, quiet}, Silence::kHeard},
      {"one of each", 4, 3, {on, quiet, on, no_attack}, Silence::kNoAttackOrQuiet},
      {"alg 5: one carrier of three", 5, 3, {no_attack, quiet, no_attack, on}, Silence::kHeard},
      {"alg 8 reads as 0", 8, 3, {on, on, on, no_attack}, Silence::kNoAttack},
  };
  for (const Case& c : cases) {
    Voice voice{};
    voice.alg = c.alg;
    voice.pan = c.pan;
    std::copy(std::begin(c.ops), std::end(c.ops), voice.op);
    EXPECT_EQ(silence_of(voice), c.expected) << c.what;
  }
}

TEST(FmEngine, ARenderHoldsTheChipsFramesForItsLength) {
  EXPECT_EQ(frames_for_seconds(1.0), 55930u);   // 55,930.390625
  EXPECT_EQ(frames_for_seconds(0.5), 27965u);   // 27,965.195
  EXPECT_EQ(frames_for_seconds(3.0), 167791u);  // 167,791.17
}

}  // namespace
