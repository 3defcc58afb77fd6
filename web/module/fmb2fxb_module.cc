// The conversion as a WebAssembly module: the loader copies a source's first bytes and its
// file name in, calls fmb2fxb_convert, and copies the listing, the bank and the bank's name
// out. It also plays voices, through the voice engine, a block at a time. Every buffer is static
// and of a fixed size: nothing is allocated, nothing is streamed.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bank/source_bank.h"
#include "output/listing.h"
#include "output/plugin_bank.h"
#include "synth/fm_engine.h"

#define FMB2FXB_EXPORT(name) extern "C" __attribute__((export_name(#name)))

namespace {

// A file name in UTF-8 and its terminating zero: longer than any file system's names.
constexpr std::size_t kNameCapacity = 4096;

std::uint8_t source[kBankImageSize];
char file_name[kNameCapacity];
SourceBank bank;
Voice voices[kVoiceCount];
Listing listing;
PluginBank plugin_bank;
OutputName output_name;
Silence silences[kVoiceCount];  // why each voice converted last can never be heard, if it cannot

// The loader reads the decoded voices as bytes: 53 a voice, in the order of the fields.
static_assert(sizeof(Operator) == 10, "an operator is ten bytes: ar dr sr rr sl tl ks ml dt ams");
static_assert(sizeof(Voice) == 53 && offsetof(Voice, alg) == 8 && offsetof(Voice, op) == 13,
              "a voice is its name, alg fb pms ams pan, then four operators");

}  // namespace

FMB2FXB_EXPORT(fmb2fxb_source) std::uint8_t* fmb2fxb_source() {
  return source;
}

FMB2FXB_EXPORT(fmb2fxb_source_capacity) std::size_t fmb2fxb_source_capacity() {
  return sizeof source;
}

FMB2FXB_EXPORT(fmb2fxb_name) char* fmb2fxb_name() {
  return file_name;
}

FMB2FXB_EXPORT(fmb2fxb_name_capacity) std::size_t fmb2fxb_name_capacity() {
  return sizeof file_name;
}

// Converts the first `source_size` bytes at fmb2fxb_source, named by the zero-terminated
// fmb2fxb_name, as the program converts a file of that name given as its argument; the
// listing too when `with_listing` is not 0. Returns 1 when the name holds ".fxb": then there
// is a listing but, as in the program, no bank.
FMB2FXB_EXPORT(fmb2fxb_convert) int fmb2fxb_convert(std::size_t source_size, int with_listing) {
  file_name[sizeof file_name - 1] = '\0';
  fill_source_bank(source, source_size, bank);
  for (std::size_t i = 0; i < kVoiceCount; ++i) {
    voices[i] = decode_voice(bank, i);
    silences[i] = silence_of(voices[i]);
  }
  // A listing saved to a file: every byte as it stands.
  if (with_listing != 0) format_listing(voices, Controls::kNone, listing);
  if (names_plugin_bank(file_name)) return 1;
  make_plugin_bank(voices, plugin_bank);
  output_name = make_output_name(file_name, kUtf8Names);
  return 0;
}

// Names the bank of a source named by the zero-terminated fmb2fxb_name, as fmb2fxb_convert
// names it, without converting anything: the name alone decides it. Returns 1 where the name
// holds ".fxb" and the program refuses it.
FMB2FXB_EXPORT(fmb2fxb_name_bank) int fmb2fxb_name_bank() {
  file_name[sizeof file_name - 1] = '\0';
  if (names_plugin_bank(file_name)) return 1;
  output_name = make_output_name(file_name, kUtf8Names);
  return 0;
}

FMB2FXB_EXPORT(fmb2fxb_voices) const Voice* fmb2fxb_voices() {
  return voices;
}

static_assert(sizeof(Silence) == 1, "the loader reads one byte a voice");
FMB2FXB_EXPORT(fmb2fxb_silences) const Silence* fmb2fxb_silences() {
  return silences;
}

FMB2FXB_EXPORT(fmb2fxb_listing) const char* fmb2fxb_listing() {
  return listing.text;
}

FMB2FXB_EXPORT(fmb2fxb_listing_size) std::size_t fmb2fxb_listing_size() {
  return sizeof listing.text;
}

FMB2FXB_EXPORT(fmb2fxb_bank) const std::uint8_t* fmb2fxb_bank() {
  return plugin_bank.bytes;
}

FMB2FXB_EXPORT(fmb2fxb_bank_size) std::size_t fmb2fxb_bank_size() {
  return sizeof plugin_bank.bytes;
}

FMB2FXB_EXPORT(fmb2fxb_bank_name) const char* fmb2fxb_bank_name() {
  return output_name.text;
}

FMB2FXB_EXPORT(fmb2fxb_bank_name_size) std::size_t fmb2fxb_bank_name_size() {
  return std::strlen(output_name.text);
}

// The voice engine: a bank of its own to play from, loaded from fmb2fxb_source, the notes that
// sound, and one block of stereo samples at the engine's rate.
namespace {

constexpr std::size_t kBlockCapacity = 4096;

// The engine as a reset leaves it (a gain of 1, every operator silent) from the module's start,
// so that a caller that never resets it still hears its notes.
Engine reset_engine() {
  Engine fresh{};
  reset(fresh);
  return fresh;
}

SourceBank play_bank;
Engine engine = reset_engine();
float block_left[kBlockCapacity];
float block_right[kBlockCapacity];

}  // namespace

// The first `source_size` bytes at fmb2fxb_source the bank to play from. Notes that sound
// play on: each holds its own copy of its voice.
FMB2FXB_EXPORT(fmb2fxb_play_bank) void fmb2fxb_play_bank(std::size_t source_size) {
  fill_source_bank(source, source_size, play_bank);
}

// Every note silent, the envelope clock at zero, no bend and a gain of 1: a render's start.
FMB2FXB_EXPORT(fmb2fxb_reset) void fmb2fxb_reset() {
  reset(engine);
}

FMB2FXB_EXPORT(fmb2fxb_note_on)
void fmb2fxb_note_on(std::size_t voice_index, int midi_note, int velocity) {
  if (voice_index < kVoiceCount) {
    note_on(engine, decode_voice(play_bank, voice_index), midi_note, velocity);
  }
}

FMB2FXB_EXPORT(fmb2fxb_note_off) void fmb2fxb_note_off(int midi_note) {
  note_off(engine, midi_note);
}

FMB2FXB_EXPORT(fmb2fxb_silence) void fmb2fxb_silence() {
  silence(engine);
}

// `bend` in 64ths of a semitone.
FMB2FXB_EXPORT(fmb2fxb_set_bend) void fmb2fxb_set_bend(int bend) {
  set_bend(engine, bend);
}

FMB2FXB_EXPORT(fmb2fxb_set_gain) void fmb2fxb_set_gain(float gain) {
  set_gain(engine, gain);
}

// The frames clipped since the last call.
FMB2FXB_EXPORT(fmb2fxb_take_clipped) std::uint32_t fmb2fxb_take_clipped() {
  const std::uint32_t clipped = engine.clipped_frames;
  engine.clipped_frames = 0;
  return clipped;
}

// Plays up to the block's capacity of frames into fmb2fxb_left and fmb2fxb_right.
FMB2FXB_EXPORT(fmb2fxb_render) void fmb2fxb_render(std::size_t frames) {
  render(engine, block_left, block_right, frames < kBlockCapacity ? frames : kBlockCapacity);
}

FMB2FXB_EXPORT(fmb2fxb_block_capacity) std::size_t fmb2fxb_block_capacity() {
  return kBlockCapacity;
}

FMB2FXB_EXPORT(fmb2fxb_left) const float* fmb2fxb_left() {
  return block_left;
}

FMB2FXB_EXPORT(fmb2fxb_right) const float* fmb2fxb_right() {
  return block_right;
}

// The notes heard, by MIDI note, -1 for a slot that is not heard: 8 of them at
// fmb2fxb_sounding.
FMB2FXB_EXPORT(fmb2fxb_sounding) const std::int32_t* fmb2fxb_sounding() {
  static std::int32_t notes[kPolyphony];
  for (std::size_t k = 0; k < kPolyphony; ++k) {
    notes[k] = audible(engine.notes[k]) ? engine.notes[k].midi_note : -1;
  }
  return notes;
}

// The algorithms, as the engine plays them: 8 of 5 bytes, the inputs of operators 1 to 4 and
// the carriers, one bit an operator. The page draws its pictures from them.
static_assert(sizeof(Algorithm) == kOperatorCount + 1, "an algorithm is five bytes");
FMB2FXB_EXPORT(fmb2fxb_algorithms) const Algorithm* fmb2fxb_algorithms() {
  return kAlgorithms;
}

FMB2FXB_EXPORT(fmb2fxb_frames_for_seconds) std::size_t fmb2fxb_frames_for_seconds(double seconds) {
  return frames_for_seconds(seconds);
}
