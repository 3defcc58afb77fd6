// The voice listing: the decoded voices as initialiser text with line comments.
#pragma once

#include <cstddef>
#include <cstdio>

#include "bank/source_bank.h"

// Every block has the same length, whatever the values: each fits its three places. The
// name line, the voice comment and values, the operator comment, four operator lines, "},".
constexpr std::size_t kListingBlockSize = 14 + 27 + 25 + 53 + 4 * 50 + 2;
constexpr std::size_t kListingSize = kVoiceCount * kListingBlockSize + 1;
static_assert(kListingSize == 41089, "a listing is 41089 bytes");

struct Listing {
  char text[kListingSize];
};

// Which controls a terminal would act on, and so are shown as "?", one a byte: none, for a
// file or a pipe, which get every byte; C0 controls and DEL (0x00 to 0x1F, 0x7F); or those
// and the UTF-8 C1 controls (C2 80 to C2 9F, such as the one-character CSI), for terminals
// that read UTF-8. Bytes from 0x80 up pass otherwise, as parts of multi-byte characters.
enum class Controls { kNone, kC0, kC0AndUtf8C1 };

// How many bytes from `at` (before `end`) make a control of the kind `controls` names: 1
// for a C0 control or DEL, 2 for a UTF-8 C1 control, else 0.
std::size_t control_bytes(const char* at, const char* end, Controls controls);

// The listing of all 128 voices, name bytes written raw except for the `controls` hidden.
void format_listing(const Voice (&voices)[kVoiceCount], Controls controls, Listing& listing);

// Writes the listing to `out`. Output errors are not examined: a closed or full standard
// output must not stop the conversion.
void print_listing(std::FILE* out, const Voice (&voices)[kVoiceCount],
                   Controls controls = Controls::kNone);
