// A four-operator FM engine that plays decoded voices as the chips these banks were made for:
// the record's fields are the chips' register bytes, read as the chips read them, and the
// engine runs at the chips' own rate, one output sample every 64 clocks of 3,579,545 Hz.
//
// How a field is read:
//   fb & 7            feedback of operator 1; the top bit of fb is not feedback
//   alg               the algorithm (kAlgorithms)
//   pan               bit 1 the left output, bit 0 the right: 3 both, 0 silent
//   tl & 127          total level, 0.75 dB a unit
//   dt & 7            fine detune: dt & 3 selects a row of kFineDetune, dt & 4 subtracts it
//   dr & 31, sr & 31  first and second decay rates
//   sr >> 6           coarse detune (kCoarseDetune)
//   ar ks ml sl rr    as they are
// A record holds no LFO rate or depth: the LFO is off, and pms and the ams fields change
// nothing.
//
// Everything past a note's frequency, fixed at its key on, is integer arithmetic over tables
// made once, so that the same calls give the same samples on every build.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bank/source_bank.h"

constexpr std::uint32_t kChipClock = 3579545;
constexpr std::uint32_t kClocksPerSample = 64;
constexpr double kEngineRate = static_cast<double>(kChipClock) / kClocksPerSample;

// As many notes as the chips have channels; MIDI notes outside this range are silent.
constexpr std::size_t kPolyphony = 8;
constexpr int kLowestNote = 13;  // C#0, where octaves and key codes count from
constexpr int kHighestNote = 108;
constexpr int kFullVelocity = 127;

// The eight algorithms, operators numbered 1 to 4 as the listing numbers them; "->" means
// "modulates", and what stands last reaches the output:
//
//   0: 1->2->3->4        [1]->[2]->[3]->[4]->
//   1: (1 + 2)->3->4     [1]+[2]->[3]->[4]->
//   2: (1 + (2->3))->4   [1]+([2]->[3])->[4]->
//   3: ((1->2) + 3)->4   ([1]->[2])+[3]->[4]->
//   4: (1->2) + (3->4)   [1]->[2]->  +  [3]->[4]->
//   5: 1->2, 1->3, 1->4  out = 2 + 3 + 4
//   6: (1->2) + 3 + 4
//   7: 1 + 2 + 3 + 4
//
// Each operator takes only lower-numbered operators' outputs, so one pass from 1 to 4 plays a
// sample. Bit k of a mask stands for operator k + 1.
struct Algorithm {
  std::uint8_t inputs[kOperatorCount];  // which operators modulate each operator
  std::uint8_t carriers;                // which operators reach the output
};
inline constexpr Algorithm kAlgorithms[8] = {
    // inputs of operators 1, 2, 3, 4          carriers
    {{0, 0b0001, 0b0010, 0b0100}, 0b1000},  // 0: 1->2->3->4
    {{0, 0, 0b0011, 0b0100}, 0b1000},       // 1: (1 + 2)->3->4
    {{0, 0, 0b0010, 0b0101}, 0b1000},       // 2: (1 + (2->3))->4
    {{0, 0b0001, 0, 0b0110}, 0b1000},       // 3: ((1->2) + 3)->4
    {{0, 0b0001, 0, 0b0100}, 0b1010},       // 4: (1->2) + (3->4)
    {{0, 0b0001, 0b0001, 0b0001}, 0b1110},  // 5: 1->2, 1->3, 1->4
    {{0, 0b0001, 0, 0}, 0b1110},            // 6: (1->2) + 3 + 4
    {{0, 0, 0, 0}, 0b1111},                 // 7: 1 + 2 + 3 + 4
};

enum class Stage : std::uint8_t { kAttack, kDecay, kSustain, kRelease };

struct OperatorState {
  std::uint32_t phase;          // 20 bits of a cycle
  std::uint32_t increment;      // phase per sample
  std::uint16_t attenuation;    // the envelope's, 10 bits of 0.09375 dB
  std::uint16_t total_level;    // in the same steps
  std::uint16_t sustain_level;  // where decay gives way to second decay
  std::uint8_t rates[4];        // effective rates of each stage, 0 to 63
  Stage stage;
};

struct Note {
  bool active;  // holds a note, keyed or releasing, until every operator is silent
  bool keyed;
  int midi_note;
  std::uint32_t started;  // when, counted in notes started, to find the oldest
  std::uint8_t algorithm, feedback, pan;
  std::int32_t loudness;  // velocity squared: 16129 at full velocity
  OperatorState op[kOperatorCount];
  Operator fields[kOperatorCount];  // the voice's, which a bend reads again
  std::int32_t last_outputs[2];     // operator 1's, for its feedback
};

struct Engine {
  Note notes[kPolyphony];
  std::int32_t bend;             // every note's, in 64ths of a semitone
  float gain;                    // the mix's, before it is clipped
  std::uint32_t clipped_frames;  // frames with a side past full scale, counted up to the top
  std::uint32_t notes_started;
  std::uint32_t envelope_ticks;  // one every 3 samples
  std::uint32_t sample_in_tick;  // 0 to 2
};

// Every note silent, every operator at full attenuation, the envelope clock at zero, no bend,
// and a gain of 1.
void reset(Engine& engine);

// Keys `voice` on at `midi_note`: in the slot already holding that note; else in a silent slot;
// else in the oldest released slot that is no longer heard; else in the oldest. As on the chips,
// nothing of a slot is cleared: each operator's phase restarts and its attack starts from where
// its envelope stands, so a modulator still releasing is heard in the new note. A note outside
// 13 to 108 is ignored. `velocity` (0 to 127) scales the note's carriers by velocity squared
// over 127 squared, its modulators not at all.
void note_on(Engine& engine, const Voice& voice, int midi_note, int velocity = kFullVelocity);

// Releases the keyed note `midi_note`, each operator at its own release rate.
void note_off(Engine& engine, int midi_note);

// Every note silent at once, as if it had never sounded: what a panic button wants. The bend,
// the gain and the envelope clock stay.
void silence(Engine& engine);

// Whether `note` is heard: it holds a note and one of its carriers still sounds.
bool audible(const Note& note);

// Bends every note, those sounding and those to come, by `bend` 64ths of a semitone (128 is two
// semitones up), as the chips would take a key code and fraction moved by it: held at the top
// and the bottom of their table, and with the key code that fine detune and rate scaling read
// following the bent note. Phases run on, so the pitch moves without a click.
void set_bend(Engine& engine, int bend);

// The mix's gain, applied before the clip to [-1, 1]: 1 leaves one note of four carriers at
// full level peaking at full scale.
void set_gain(Engine& engine, float gain);

// Plays `frames` samples of every note into `left` and `right`, clipped to [-1, 1], counting
// in clipped_frames each frame whose left or right was clipped. Blocks of any size give the
// same samples as one.
void render(Engine& engine, float* left, float* right, std::size_t frames);

// Why a voice can never be heard, whatever note or velocity plays it: its pan sends it to
// neither output, or none of its carriers ever rises to be heard (each has attack rate 0,
// which never steps, or total level 100 or more, 75 dB down or further).
enum class Silence : std::uint8_t {
  kHeard,
  kNoOutput,         // pan 0
  kNoAttack,         // every carrier's attack rate is 0
  kTooQuiet,         // every carrier's tl & 127 is 100 or more
  kNoAttackOrQuiet,  // every carrier has one or the other
};
Silence silence_of(const Voice& voice);

// round(seconds x 3579545 / 64): the frames of a render that long.
std::size_t frames_for_seconds(double seconds);
