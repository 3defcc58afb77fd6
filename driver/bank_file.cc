// Writing the plug-in bank file.
#include "driver/bank_file.h"

#include <cerrno>
#include <cstring>

#include "driver/file_replace.h"

const NameRule kSystemNames = {kBackslashSeparates, to_system_code_page, system_char_length,
                               system_code_page_to_utf8};

int write_plugin_bank(const char* argument, const FileId& source,
                      const Voice (&voices)[kVoiceCount], BankError& error) {
  error.name = make_output_name(argument, kSystemNames);
  error.left_behind = false;
  static PluginBank bank;
  make_plugin_bank(voices, bank);
  // Static: on Windows its paths take 96 KiB.
  static PendingFile file;
  bool written = false;
  if (begin_replace(error.name.text, source, file, error.reason)) {
    // Unbuffered: the bank leaves in one write, and the library allocates no buffer.
    std::setvbuf(file.stream, nullptr, _IONBF, 0);
    errno = 0;
    const bool put =
        std::fwrite(bank.bytes, 1, sizeof bank.bytes, file.stream) == sizeof bank.bytes;
    const int write_error = put ? 0 : errno != 0 ? errno : EIO;
    written = finish_replace(file, write_error, error.reason);
  }
  error.is_source = file.is_source;
  error.left_behind = file.left_behind;
  if (file.left_behind) {
    std::memcpy(error.temp_path, file.target.temp_shown, sizeof error.temp_path);
  }
  return written ? 0 : -1;
}
