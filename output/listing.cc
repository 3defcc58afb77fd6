// The voice listing. Each voice is one block:
//
//   {<TAB>"NAME....",
//   //<TAB>alg   fb  pms  ams  pan
//   <TAB>  a,   b,   c,   d,   e
//   //<TAB> ar   dr   sr   rr   sl   tl   ks   ml   dt   ams
//   <TAB>four lines of ten columns, operators 1 to 4
//   },
//
// with no line end after "},", so the next block opens on the same line; one line end
// follows the last block. Name bytes are written raw, zero bytes and quotes included. Every
// column is a value right-aligned in three places, as "%3d" prints it; columns are separated
// by ", ".
#include "output/listing.h"

#include <array>
#include <cstring>
#include <initializer_list>

namespace {

constexpr char kVoiceComment[] = "//\talg   fb  pms  ams  pan\n";
constexpr char kOperatorComment[] = "//\t ar   dr   sr   rr   sl   tl   ks   ml   dt   ams\n";

using Column = std::array<char, 3>;

// The column of every byte value, so that no value needs a formatted-output call.
constexpr std::array<Column, 256> make_columns() {
  std::array<Column, 256> columns{};
  for (int value = 0; value < 256; ++value) {
    Column& c = columns[static_cast<std::size_t>(value)];
    c[0] = value >= 100 ? static_cast<char>('0' + value / 100) : ' ';
    c[1] = value >= 10 ? static_cast<char>('0' + value / 10 % 10) : ' ';
    c[2] = static_cast<char>('0' + value % 10);
  }
  return columns;
}
constexpr std::array<Column, 256> kColumns = make_columns();

char* put(char* at, const void* bytes, std::size_t size) {
  std::memcpy(at, bytes, size);
  return at + size;
}

template <std::size_t N>
char* put(char* at, const char (&text)[N]) {
  return put(at, text, N - 1);
}

// One line of values: a tab, the columns separated by ", ", a line end.
char* put_values(char* at, std::initializer_list<std::uint8_t> values) {
  at = put(at, "\t");
  for (const std::uint8_t* value = values.begin(); value != values.end(); ++value) {
    if (value != values.begin()) at = put(at, ", ");
    at = put(at, kColumns[*value].data(), 3);
  }
  return put(at, "\n");
}

// Each byte of a control shows as "?".
void hide_controls(char* begin, const char* end, Controls controls) {
  for (char* c = begin; c != end;) {
    const std::size_t control = control_bytes(c, end, controls);
    if (control == 0) {
      ++c;
    } else {
      c = static_cast<char*>(std::memset(c, '?', control)) + control;
    }
  }
}

char* put_voice(char* at, const Voice& v, Controls controls) {
  at = put(at, "{\t\"");
  char* name = at;
  at = put(at, v.name, kNameSize);
  hide_controls(name, at, controls);
  at = put(at, "\",\n");
  at = put(at, kVoiceComment);
  at = put_values(at, {v.alg, v.fb, v.pms, v.ams, v.pan});
  at = put(at, kOperatorComment);
  for (const Operator& op : v.op) {
    at = put_values(at, {op.ar, op.dr, op.sr, op.rr, op.sl, op.tl, op.ks, op.ml, op.dt, op.ams});
  }
  return put(at, "},");
}

}  // namespace

std::size_t control_bytes(const char* at, const char* end, Controls controls) {
  const unsigned char first = static_cast<unsigned char>(*at);
  if (controls == Controls::kNone) return 0;
  if (first < 0x20 || first == 0x7F) return 1;
  if (controls != Controls::kC0AndUtf8C1 || first != 0xC2 || at + 1 == end) return 0;
  return (static_cast<unsigned char>(at[1]) & 0xE0) == 0x80 ? 2 : 0;
}

void format_listing(const Voice (&voices)[kVoiceCount], Controls controls, Listing& listing) {
  char* at = listing.text;
  for (std::size_t v = 0; v < kVoiceCount; ++v) at = put_voice(at, voices[v], controls);
  put(at, "\n");
}

void print_listing(std::FILE* out, const Voice (&voices)[kVoiceCount], Controls controls) {
  // A block at a time: the stream's buffer gathers them, and no listing-sized image is kept.
  for (const Voice& voice : voices) {
    char block[kListingBlockSize];
    put_voice(block, voice, controls);
    std::fwrite(block, 1, sizeof block, out);
  }
  std::fputc('\n', out);
}
