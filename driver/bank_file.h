// Writing the plug-in bank file beside the program's argument, replacing an earlier one
// only once the new one is complete.
#pragma once

#include "bank/source_bank.h"
#include "output/plugin_bank.h"
#include "platform/platform.h"

// How this system spells paths: on Windows, backslashes and the system code page.
extern const NameRule kSystemNames;

struct BankError {
  OutputName name;
  bool is_source;       // the output name is the source file itself
  SystemReason reason;  // otherwise, why the bank could not be written
  bool left_behind;     // and `temp_path` could not be removed after it
  char temp_path[kPathMax];
};

// Writes the bank for the source `argument`, the file `source` names, under its output name.
// Returns 0, or -1 with `error` filled in.
int write_plugin_bank(const char* argument, const FileId& source,
                      const Voice (&voices)[kVoiceCount], BankError& error);
