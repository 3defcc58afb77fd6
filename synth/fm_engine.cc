// The engine: pitch, the envelope and its rate tables, operators and algorithms.
#include "synth/fm_engine.h"

#include <algorithm>
#include <cmath>

namespace {

// Phase: 20 bits a cycle, of which the top 10 address the sine.
constexpr int kPhaseBits = 20;
constexpr std::uint32_t kPhaseMask = (1u << kPhaseBits) - 1;
constexpr int kSineBits = 10;

// Attenuation: 10 bits of 0.09375 dB (1/64 of 6.02 dB); at or past 1023, silence.
constexpr std::uint16_t kSilent = 1023;
constexpr std::uint16_t kTotalLevelStep = 8;     // 0.75 dB
constexpr std::uint16_t kSustainLevelStep = 32;  // 3 dB
// A carrier at total level 100 (75 dB down) or quieter is never heard, whatever plays it.
constexpr int kQuietest = 100;

// An operator's output: 13 bits and a sign, full scale 8192. A modulator at full output moves
// the phase it feeds by 4 cycles (4096 sine steps): its output halved.
constexpr int kOutputBits = 13;
constexpr int kModulationShift = 1;
// Carriers are summed and scaled by 1/4: a lone carrier at full level peaks at 1/4.
constexpr float kMixScale = 1.0f / (4 << kOutputBits);

// The envelope advances once every 3 samples.
constexpr std::uint32_t kSamplesPerTick = 3;

// Coarse detune (sr >> 6): sixty-fourths of a semitone added to the note.
constexpr int kCoarseDetune[4] = {0, 384, 500, 608};

// The chips' pitch table ends at the last of 64 steps of the top note, C8 (MIDI 108) plus 63/64
// of a semitone; a pitch that a coarse detune or a bend takes past it holds there. The chips
// play that step at 4,425.9 Hz, 2 cents below equal temperament.
constexpr int kStepsPerSemitone = 64;
constexpr int kLastPitchStep = (kHighestNote - kLowestNote) * kStepsPerSemitone + 63;
constexpr long kLastPitchIncrement = 82976;

// A note's carriers are scaled by velocity squared over 127 squared, the General MIDI curve
// (-12 dB at 64); its modulators are not, so that the timbre stays the voice's own.
constexpr std::int32_t kFullLoudness = kFullVelocity * kFullVelocity;

// Fine detune: steps of one phase unit (55,930.4 / 2^20 Hz) by key code, per row dt & 3.
constexpr std::uint8_t kFineDetune[4][32] = {
    {0},
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2,
     2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8},
    {1, 1, 1, 1, 2, 2, 2, 2,  2,  3,  3,  3,  4,  4,  4,  5,
     5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16},
    {2, 2, 2, 2,  2,  3,  3,  3,  4,  4,  4,  5,  5,  6,  6,  7,
     8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22},
};

// Rates below 48 step once every 2^(11 - rate / 4) ticks, by 0 or 1 as the row rate & 3 says
// for the eighth of the cycle; rates 48 to 59 step every tick by these rows shifted left by
// rate / 4 - 12; from 60, by 8 every tick. Below 8 the chips take other rows: rates 0 and 1
// never step, 2 to 5 take the first row, 6 and 7 the third.
constexpr std::uint8_t kSlowSteps[4][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1},
    {0, 1, 0, 1, 1, 1, 0, 1},
    {0, 1, 1, 1, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 1},
};
constexpr int kSlowestRows = 8;
constexpr std::uint8_t kSlowestRow[kSlowestRows] = {0, 0, 0, 0, 0, 0, 2, 2};
constexpr std::uint8_t kFastSteps[4][8] = {
    {1, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 2, 1, 1, 1, 2},
    {1, 2, 1, 2, 1, 2, 1, 2},
    {1, 2, 2, 2, 1, 2, 2, 2},
};
constexpr int kMaxRate = 63;
constexpr int kInstantAttack = 62;

// A quarter of a sine as attenuation, and attenuation back to level: the sine of a phase at
// an attenuation is then one addition and one look-up. Both in 1/256 of a factor of 2.
struct Tables {
  std::uint16_t log_sine[256];  // -log2(sin) of the middle of each step of a quarter cycle
  std::uint16_t power[256];     // 2^(-i / 256) at full scale
};

Tables make_tables() {
  Tables t{};
  const double pi = std::acos(-1.0);
  for (int i = 0; i < 256; ++i) {
    // 1024 steps a cycle: a quarter is 256.
    const double sine = std::sin((i + 0.5) * pi / 512);
    t.log_sine[i] = static_cast<std::uint16_t>(std::lround(-std::log2(sine) * 256));
    t.power[i] = static_cast<std::uint16_t>(std::lround(std::exp2(-i / 256.0) * 8191));
  }
  return t;
}

const Tables kTables = make_tables();

// The operator's output at `phase` (in sine steps) and total attenuation.
std::int32_t sine_at(std::uint32_t phase, std::uint32_t attenuation) {
  const Tables& t = kTables;
  std::uint32_t quarter = phase & 255;
  if ((phase & 256) != 0) quarter = 255 - quarter;
  const std::uint32_t level = t.log_sine[quarter] + (attenuation << 2);
  const std::uint32_t octaves = level >> 8;
  const std::int32_t magnitude = octaves > kOutputBits ? 0 : t.power[level & 255] >> octaves;
  return (phase & 512) != 0 ? -magnitude : magnitude;
}

// Where a note stands in the chips' pitch table once bent by `bend` 64ths of a semitone: 64ths
// from C#0, held within the table as the chips hold their key code and fraction.
int table_position(int midi_note, int bend) {
  return std::clamp((midi_note - kLowestNote) * kStepsPerSemitone + bend, 0, kLastPitchStep);
}

// The key code of rates and detune: 4 a octave, from C#0.
int key_code(int midi_note) {
  const int from_c_sharp = midi_note - kLowestNote;
  return from_c_sharp / 12 * 4 + from_c_sharp % 12 / 3;
}

int effective_rate(int rate, int code, int key_scaling) {
  if (rate == 0) return 0;
  const int rate_of_key = code >> (3 - key_scaling);
  return 2 * rate + rate_of_key > kMaxRate ? kMaxRate : 2 * rate + rate_of_key;
}

int envelope_step(int rate, std::uint32_t ticks) {
  if (rate < 2) return 0;
  if (rate < 48) {
    const int shift = 11 - rate / 4;
    if ((ticks & ((1u << shift) - 1)) != 0) return 0;
    const int row = rate < kSlowestRows ? kSlowestRow[rate] : rate & 3;
    return kSlowSteps[row][(ticks >> shift) & 7];
  }
  if (rate < 60) return kFastSteps[rate & 3][ticks & 7] << (rate / 4 - 12);
  return 8;
}

void advance_envelope(OperatorState& op, std::uint32_t ticks) {
  const int step = envelope_step(op.rates[static_cast<int>(op.stage)], ticks);
  if (step == 0) return;
  const int now = op.attenuation;
  if (op.stage == Stage::kAttack) {
    const int fall = ((now + 1) * step + 15) / 16;
    op.attenuation = static_cast<std::uint16_t>(fall >= now ? 0 : now - fall);
    if (op.attenuation == 0) op.stage = Stage::kDecay;
  } else {
    op.attenuation = static_cast<std::uint16_t>(now + step >= kSilent ? kSilent : now + step);
  }
  if (op.stage == Stage::kDecay && op.attenuation >= op.sustain_level) op.stage = Stage::kSustain;
}

// The phase an operator moves by per sample at `position` in the pitch table, with key code
// `code`: the position's frequency raised by the coarse detune, the fine detune added, times
// ml (0 is a half).
std::uint32_t phase_increment(const Operator& op, int position, int code) {
  const int step = position + kCoarseDetune[op.sr >> 6];
  const double hertz =
      440.0 * std::exp2((kLowestNote - 69 + static_cast<double>(step) / kStepsPerSemitone) / 12.0);
  const long base = step >= kLastPitchStep ? kLastPitchIncrement
                                           : std::lround(hertz * (1 << kPhaseBits) / kEngineRate);
  const int fine = kFineDetune[op.dt & 3][code];
  const long detuned = (op.dt & 4) != 0 ? base - fine : base + fine;
  const auto increment = static_cast<std::uint32_t>(detuned > 0 ? detuned : 0);
  return op.ml == 0 ? increment / 2 : increment * op.ml;
}

// What the pitch gives an operator of a note at `position`: its phase step, and its rates,
// which the key code scales.
void tune(OperatorState& op, const Operator& source, int position) {
  const int code = key_code(kLowestNote + position / kStepsPerSemitone);
  op.increment = phase_increment(source, position, code);
  const int release = 2 * source.rr + 1;
  const int stage_rates[4] = {source.ar, source.dr & 31, source.sr & 31, release};
  for (int s = 0; s < 4; ++s) {
    op.rates[s] = static_cast<std::uint8_t>(effective_rate(stage_rates[s], code, source.ks));
  }
}

void key_on(Note& note, const Voice& voice, int midi_note, int bend) {
  note.algorithm = voice.alg & 7;
  note.feedback = voice.fb & 7;
  note.pan = voice.pan & 3;
  note.midi_note = midi_note;
  note.keyed = true;
  note.last_outputs[0] = note.last_outputs[1] = 0;
  const int position = table_position(midi_note, bend);
  for (std::size_t k = 0; k < kOperatorCount; ++k) {
    const Operator& source = voice.op[k];
    OperatorState& op = note.op[k];
    note.fields[k] = source;
    op.phase = 0;
    tune(op, source, position);
    op.total_level = static_cast<std::uint16_t>((source.tl & 127) * kTotalLevelStep);
    op.sustain_level =
        static_cast<std::uint16_t>((source.sl == 15 ? 31 : source.sl) * kSustainLevelStep);
    op.stage = Stage::kAttack;
    if (op.rates[0] >= kInstantAttack) {
      op.attenuation = 0;
      op.stage = op.sustain_level == 0 ? Stage::kSustain : Stage::kDecay;
    }
  }
  note.active = true;
}

// One sample of a note: each operator in turn, fed as its algorithm says; the carriers' sum.
std::int32_t play(Note& note) {
  const Algorithm& algorithm = kAlgorithms[note.algorithm];
  std::int32_t outputs[kOperatorCount];
  std::int32_t sum = 0;
  for (std::size_t k = 0; k < kOperatorCount; ++k) {
    OperatorState& op = note.op[k];
    std::int32_t modulation = 0;
    for (std::size_t from = 0; from < k; ++from) {
      if ((algorithm.inputs[k] >> from & 1) != 0) modulation += outputs[from];
    }
    modulation >>= kModulationShift;
    // Operator 1's last two outputs, at 2^(fb - 7) cycles for a full one: 2 cycles at fb 7.
    if (k == 0 && note.feedback != 0) {
      modulation = (note.last_outputs[0] + note.last_outputs[1]) >>
                   (kOutputBits - kSineBits + 7 - note.feedback);
    }
    const std::uint32_t attenuation = op.attenuation + op.total_level;
    const auto phase = static_cast<std::uint32_t>(
        static_cast<std::int32_t>(op.phase >> (kPhaseBits - kSineBits)) + modulation);
    outputs[k] = attenuation >= kSilent ? 0 : sine_at(phase, attenuation);
    op.phase = (op.phase + op.increment) & kPhaseMask;
    if ((algorithm.carriers >> k & 1) != 0) sum += outputs[k];
  }
  note.last_outputs[1] = note.last_outputs[0];
  note.last_outputs[0] = outputs[0];
  return sum * note.loudness / kFullLoudness;
}

// Whether every operator of `which` (bit k for operator k + 1) has fallen silent.
bool silent(const Note& note, unsigned which) {
  for (std::size_t k = 0; k < kOperatorCount; ++k) {
    if ((which >> k & 1) != 0 && note.op[k].attenuation < kSilent) return false;
  }
  return true;
}

constexpr unsigned kEveryOperator = (1u << kOperatorCount) - 1;

float scaled(std::int32_t sum, float gain) {
  return static_cast<float>(sum) * kMixScale * gain;
}

float clip(float sample) {
  return sample > 1.0f ? 1.0f : sample < -1.0f ? -1.0f : sample;
}

// The slot for a new note: the one already holding its pitch, else a silent one, else the
// oldest released one that is no longer heard, else the oldest.
Note& slot_for(Engine& engine, int midi_note) {
  Note* const begin = engine.notes;
  Note* const end = begin + kPolyphony;
  const auto oldest = [begin, end](auto&& eligible) {
    Note* found = end;
    for (Note* note = begin; note != end; ++note) {
      if (eligible(*note) &&
          (found == end || static_cast<std::int32_t>(note->started - found->started) < 0)) {
        found = note;
      }
    }
    return found;
  };
  Note* slot = std::find_if(
      begin, end, [&](const Note& note) { return note.active && note.midi_note == midi_note; });
  if (slot == end) slot = std::find_if(begin, end, [](const Note& note) { return !note.active; });
  if (slot == end) slot = oldest([](const Note& note) { return !note.keyed && !audible(note); });
  if (slot == end) slot = oldest([](const Note&) { return true; });
  return *slot;
}

}  // namespace

void reset(Engine& engine) {
  engine = Engine{};
  engine.gain = 1;
  for (Note& note : engine.notes) {
    for (OperatorState& op : note.op) op.attenuation = kSilent;
  }
}

bool audible(const Note& note) {
  return note.active && !silent(note, kAlgorithms[note.algorithm].carriers);
}

void note_on(Engine& engine, const Voice& voice, int midi_note, int velocity) {
  if (midi_note < kLowestNote || midi_note > kHighestNote) return;
  Note& slot = slot_for(engine, midi_note);
  slot.started = engine.notes_started++;
  const int loud = std::clamp(velocity, 0, kFullVelocity);
  slot.loudness = loud * loud;
  key_on(slot, voice, midi_note, engine.bend);
}

void set_bend(Engine& engine, int bend) {
  engine.bend = bend;
  for (Note& note : engine.notes) {
    if (!note.active) continue;
    const int position = table_position(note.midi_note, bend);
    for (std::size_t k = 0; k < kOperatorCount; ++k) tune(note.op[k], note.fields[k], position);
  }
}

void set_gain(Engine& engine, float gain) {
  engine.gain = gain;
}

void note_off(Engine& engine, int midi_note) {
  for (Note& note : engine.notes) {
    if (!note.active || !note.keyed || note.midi_note != midi_note) continue;
    note.keyed = false;
    for (OperatorState& op : note.op) op.stage = Stage::kRelease;
  }
}

void silence(Engine& engine) {
  for (Note& note : engine.notes) {
    note.active = false;
    note.keyed = false;
    for (OperatorState& op : note.op) op.attenuation = kSilent;
  }
}

Silence silence_of(const Voice& voice) {
  if ((voice.pan & 3) == 0) return Silence::kNoOutput;
  bool attack = false;
  bool loud = false;
  for (std::size_t k = 0; k < kOperatorCount; ++k) {
    if ((kAlgorithms[voice.alg & 7].carriers >> k & 1) == 0) continue;
    const Operator& op = voice.op[k];
    if (op.ar != 0 && (op.tl & 127) < kQuietest) return Silence::kHeard;
    attack = attack || op.ar != 0;
    loud = loud || (op.tl & 127) < kQuietest;
  }
  if (!attack) return Silence::kNoAttack;
  if (!loud) return Silence::kTooQuiet;
  return Silence::kNoAttackOrQuiet;
}

void render(Engine& engine, float* left, float* right, std::size_t frames) {
  for (std::size_t i = 0; i < frames; ++i) {
    if (engine.sample_in_tick == 0) {
      ++engine.envelope_ticks;
      for (Note& note : engine.notes) {
        if (!note.active) continue;
        for (OperatorState& op : note.op) advance_envelope(op, engine.envelope_ticks);
        if (!note.keyed && silent(note, kEveryOperator)) note.active = false;
      }
    }
    engine.sample_in_tick = (engine.sample_in_tick + 1) % kSamplesPerTick;
    std::int32_t mix[2] = {0, 0};
    for (Note& note : engine.notes) {
      if (!note.active) continue;
      const std::int32_t sum = play(note);
      if ((note.pan & 2) != 0) mix[0] += sum;
      if ((note.pan & 1) != 0) mix[1] += sum;
    }
    const float sides[2] = {scaled(mix[0], engine.gain), scaled(mix[1], engine.gain)};
    left[i] = clip(sides[0]);
    right[i] = clip(sides[1]);
    const bool clipped = left[i] != sides[0] || right[i] != sides[1];
    if (clipped && engine.clipped_frames != UINT32_MAX) ++engine.clipped_frames;
  }
}

std::size_t frames_for_seconds(double seconds) {
  return static_cast<std::size_t>(std::llround(seconds * kChipClock / kClocksPerSample));
}
