// The plug-in bank file's bytes and its name.
#include "output/plugin_bank.h"

#include <cstring>

namespace {

// Packs a four-character tag with its first character in the top byte, so put_be32 writes the
// characters back in their own order.
constexpr std::uint32_t fourcc(const char (&tag)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(tag[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(tag[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(tag[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(tag[3]));
}

constexpr std::uint32_t kFormatVersion = 1;
constexpr std::uint32_t kPluginVersion = 1;
constexpr std::uint8_t kChunkMarker = 0xFF;
constexpr std::size_t kChunkMarkerOffset = 10;

// Writes `value` big-endian and returns the position just past it, so put_header can chain fields
// one after another.
std::uint8_t* put_be32(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
  return at + kFieldSize;
}

// Fills the 160 header bytes in layout order: seven 4-byte fields reach offset 28, the 128
// reserved zero bytes reach 156, and the chunk size ends the header at 160.
void put_header(std::uint8_t* at) {
  at = put_be32(at, fourcc("CcnK"));
  at = put_be32(at, 0);
  at = put_be32(at, fourcc("FBCh"));
  at = put_be32(at, kFormatVersion);
  at = put_be32(at, fourcc("ZELK"));
  at = put_be32(at, kPluginVersion);
  at = put_be32(at, kVoiceCount);
  std::memset(at, 0, kReservedSize);
  put_be32(at + kReservedSize, kBankChunkSize);
}

bool is_separator(char c, const NameRule& rule) {
  return c == '/' || (rule.backslash_separates && c == '\\');
}

// "./" (and ".\\" on Windows) name the folder the path starts from: a tab-completed
// "./bank.fmb" is "bank.fmb".
const char* skip_current_folder(const char* path, const NameRule& rule) {
  // Each round drops one "./" and any separators that follow it, so "././/bank.fmb" becomes
  // "bank.fmb"; "../" and a lone "." stop the loop, since their second byte is no separator.
  while (path[0] == '.' && is_separator(path[1], rule)) {
    path += 2;
    while (is_separator(*path, rule)) ++path;
  }
  return path;
}

}  // namespace

std::size_t utf8_char_length(const char* text) {
  const unsigned char lead = static_cast<unsigned char>(text[0]);
  // F0–F4 lead four bytes, E0–EF three and C2–DF two; any other byte, continuation bytes included,
  // counts as one.
  const std::size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                                                            : 1;
  for (std::size_t i = 1; i < length; ++i) {
    // A terminating '\0' is no continuation byte, so a sequence cut short at the string's end
    // counts as one byte and nothing past the terminator is read.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

std::size_t stem_length(const char* text, CharLength char_length) {
  std::size_t length = 0;
  while (length < kOutputStemMax && text[length] != '\0' && text[length] != '.') {
    std::size_t next = length + char_length(text + length);
    // A lead byte that would pair with the "." (a broken name) counts alone.
    if (std::memchr(text + length, '.', next - length) != nullptr) next = length + 1;
    // With 7 bytes taken and a 2-byte character next, `next` is 9, so the stem stays at 7 bytes.
    if (next > kOutputStemMax) break;
    length = next;
  }
  return length;
}

OutputName make_output_name(const char* argument, const NameRule& rule) {
  argument = skip_current_folder(argument, rule);
  OutputName name{};
  std::size_t length = 0;
  bool cut = false;
  const char* bytes = rule.to_code_page != nullptr ? rule.to_code_page(argument) : nullptr;
  if (bytes != nullptr) {
    const std::size_t stem = stem_length(bytes, rule.char_length);
    // A stem of 0 bytes, as in ".hidden", needs no conversion. If to_utf8 fails and returns 0,
    // `cut` stays false, and the argument is then cut as UTF-8.
    length = stem == 0 ? 0 : rule.to_utf8(bytes, stem, name.text, kOutputStemUtf8Max);
    cut = stem == 0 || length != 0;
  }
  if (!cut) {
    length = stem_length(argument, utf8_char_length);
    std::memcpy(name.text, argument, length);
  }
  // sizeof ".fxb" is 5, so the terminator is copied too.
  std::memcpy(name.text + length, ".fxb", sizeof ".fxb");
  return name;
}

VoiceChunk make_voice_chunk(const Voice& voice) {
  // Zero-initialized, so the gaps and the 8 trailing bytes stay zero without being written.
  VoiceChunk chunk{};
  chunk.bytes[0] = voice.alg;
  chunk.bytes[1] = voice.fb;
  chunk.bytes[2] = voice.ams;
  chunk.bytes[3] = voice.pms;
  chunk.bytes[kChunkMarkerOffset] = kChunkMarker;
  std::uint8_t* block = chunk.bytes + kChunkOperatorsOffset;
  for (const Operator& op : voice.op) {
    // The tenth byte of each 11-byte block is always 0.
    const std::uint8_t values[kOperatorBlockSize] = {op.tl, op.ar, op.dr, op.sl, op.sr, op.rr,
                                                     op.ks, op.ml, op.dt, 0,     op.ams};
    std::memcpy(block, values, sizeof values);
    block += kOperatorBlockSize;
  }
  std::memcpy(chunk.bytes + kChunkNameOffset, voice.name, kNameSize);
  return chunk;
}

bool names_plugin_bank(const char* argument) {
  // The match may fall anywhere in the path, a folder's name included.
  return std::strstr(argument, ".fxb") != nullptr;
}

void make_plugin_bank(const Voice (&voices)[kVoiceCount], PluginBank& bank) {
  put_header(bank.bytes);
  // Voice i starts at 160 + 71·i. The last one starts at 9177 and ends at 9248, the file's size.
  std::uint8_t* at = bank.bytes + kBankHeaderSize;
  for (const Voice& voice : voices) {
    const VoiceChunk chunk = make_voice_chunk(voice);
    std::memcpy(at, chunk.bytes, sizeof chunk.bytes);
    at += sizeof chunk.bytes;
  }
}
