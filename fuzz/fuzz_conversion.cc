// Feeds arbitrary bytes through the whole conversion: load them as a source bank file, decode
// the 128 voices, render the listing and the plug-in bank into memory, and check what must
// hold for every input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <unistd.h>

#include "bank/source_bank.h"
#include "output/listing.h"
#include "output/plugin_bank.h"

namespace {

// The first 28 bytes every plug-in bank must start with; the terminator the literal adds is never
// compared.
const char kHeader[] =
    "CcnK\0\0\0\0FBCh\0\0\0\x01ZELK\0\0\0\x01\0\0\0\x80";  // then 128 zeros, 00 00 23 80

// Aborting makes the fuzzer keep the input as a crash, with the broken property named on standard
// error.
void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
  }
}

// The input, written as a file would be, once per run of the harness.
const char* input_path() {
  static char path[64] = "";
  if (path[0] == '\0') {
    // Built from the process id so that harness processes running side by side each write their
    // own file.
    std::snprintf(path, sizeof path, "/tmp/fuzz_conversion.%ld.fmb", static_cast<long>(getpid()));
    // Registered once, on the first call; the lambda's own call finds the path already built and
    // only returns it.
    std::atexit([] { std::remove(input_path()); });
  }
  return path;
}

std::FILE* open_binary(const char* path) {
  return std::fopen(path, "rb");
}

void write_input(const std::uint8_t* data, std::size_t size) {
  // Mode "wb" truncates, so a longer earlier input leaves no bytes behind this one.
  std::FILE* file = std::fopen(input_path(), "wb");
  check(file != nullptr, "the input file can be created");
  check(std::fwrite(data, 1, size, file) == size, "the input file can be written");
  check(std::fclose(file) == 0, "the input file can be closed");
}

// The source byte at `offset` as the image holds it: zero past the end of the input.
std::uint8_t source_byte(const std::uint8_t* data, std::size_t size, std::size_t offset) {
  // Mirrors the image's zero-fill: with 10 input bytes, voice 0's name at offsets 8 to 15 takes
  // data[8] and data[9], then six zeros.
  return offset < size && offset < kBankImageSize ? data[offset] : 0;
}

void check_listing(const char* text, std::size_t size, const std::uint8_t* data,
                   std::size_t input_size) {
  check(size == kListingSize, "the listing has a fixed size");
  // 128 blocks of eight line ends each, 1024, plus the one after the last block; with
  // Controls::kNone each name byte 10 adds one more.
  std::size_t expected_lines = 1025;
  for (std::size_t v = 0; v < kVoiceCount; ++v) {
    // Valid only because every block has the same length, whatever its values.
    const std::size_t block = v * kListingBlockSize;
    check(std::memcmp(text + block, "{\t\"", 3) == 0, "each block opens at its place");
    for (std::size_t i = 0; i < kNameSize; ++i) {
      const std::uint8_t byte = source_byte(data, input_size, 8 + v * kRecordSize + i);
      // Offset 3 skips the opening brace, tab and quote.
      check(static_cast<std::uint8_t>(text[block + 3 + i]) == byte, "the name is written raw");
      if (byte == '\n') ++expected_lines;
    }
  }
  std::size_t lines = 0;
  for (std::size_t i = 0; i < size; ++i) lines += text[i] == '\n';
  check(lines == expected_lines, "1025 line ends plus one per name byte 10");
  check(std::memcmp(text + size - 3, "},\n", 3) == 0, "the listing ends with the last \"},\"");
}

void check_bank(const std::uint8_t* bank, std::size_t size, const std::uint8_t* data,
                std::size_t input_size) {
  check(size == kBankFileSize, "the bank is 9248 bytes");
  check(std::memcmp(bank, kHeader, 28) == 0, "the fixed header");
  // Offsets 28 to 155 are the zeros, and 156 to 159 the size bytes checked next.
  for (std::size_t i = 28; i < 156; ++i) check(bank[i] == 0, "the reserved bytes are zero");
  check(bank[156] == 0 && bank[157] == 0 && bank[158] == 0x23 && bank[159] == 0x80,
        "the chunk size is 9088");
  for (std::size_t v = 0; v < kVoiceCount; ++v) {
    const std::uint8_t* chunk = bank + kBankHeaderSize + v * kChunkSize;
    check(chunk[0] <= 7 && chunk[1] <= 15 && chunk[2] <= 3 && chunk[3] <= 7,
          "voice values in range");
    check(chunk[10] == 0xFF, "the chunk marker");
    for (std::size_t z :
         {4u, 5u, 6u, 7u, 8u, 9u, 20u, 31u, 42u, 53u, 63u, 64u, 65u, 66u, 67u, 68u, 69u, 70u}) {
      check(chunk[z] == 0, "the zero bytes of the chunk");
    }
    for (std::size_t i = 0; i < kNameSize; ++i) {
      // Name bytes sit at chunk offset 55 and must match the source record byte for byte, zeros
      // included.
      check(chunk[55 + i] == source_byte(data, input_size, 8 + v * kRecordSize + i),
            "the bank's name bytes are the record's");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  write_input(data, size);
  SourceBank bank;
  // Empty and short files must load too: what they lack is simply zero.
  check(load_source_bank(input_path(), open_binary, bank) == 0, "any file can be loaded");
  SourceBank from_bytes;
  fill_source_bank(data, size, from_bytes);
  // The file route and the memory route must build the same image, so the zero-fill of both
  // agrees.
  check(std::memcmp(bank.bytes, from_bytes.bytes, sizeof bank.bytes) == 0,
        "a file and its bytes make the same image");
  // Static storage, reused by every run.
  static Voice voices[kVoiceCount];
  for (std::size_t i = 0; i < kVoiceCount; ++i) voices[i] = decode_voice(bank, i);

  static Listing listing;
  format_listing(voices, Controls::kNone, listing);
  check_listing(listing.text, sizeof listing.text, data, size);

  static PluginBank plugin_bank;
  make_plugin_bank(voices, plugin_bank);
  check_bank(plugin_bank.bytes, sizeof plugin_bank.bytes, data, size);

  // The first bytes as an argument: an output name of at most 8 bytes and ".fxb".
  char argument[32] = {};
  // At most 31 bytes are copied, so argument[31] stays zero and the text is terminated; a zero
  // byte in the data ends it sooner.
  std::memcpy(argument, data, size < sizeof argument - 1 ? size : sizeof argument - 1);
  const OutputName name = make_output_name(argument, kUtf8Names);
  const std::size_t length = std::strlen(name.text);
  check(length >= 4 && length <= 12 && std::strcmp(name.text + length - 4, ".fxb") == 0,
        "an output name is at most 8 bytes and \".fxb\"");
  return 0;
}
