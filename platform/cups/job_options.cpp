// A job's name and the user's options that it carries (job_options.h).
#include "platform/cups/job_options.h"

#include <cups/cups.h>

namespace tarnwick::cups {

std::string JobName(std::string_view documentName) {
  if (documentName.size() <= kMaxJobNameOctets) return std::string(documentName);
  size_t end = kMaxJobNameOctets;
  // Back over the continuation bytes (10xxxxxx) of the character that the
  // limit cuts, to its first byte, which goes with it.
  while (end > 0 && (static_cast<unsigned char>(documentName[end]) & 0xC0) == 0x80) --end;
  return std::string(documentName.substr(0, end));
}

int AddUserOptions(const cups_dest_t& dest, int count, cups_option_t** options) {
  // IPP attributes and the PPD options that CUPS' drivers name for them.
  static const char* const kCarried[] = {
      "sides",        "Duplex",    "print-color-mode", "ColorModel", "output-bin",    "OutputBin",
      "media-source", "InputSlot", "media-type",       "MediaType",  "print-quality", "finishings",
  };
  for (const char* name : kCarried) {
    if (const char* value = cupsGetOption(name, dest.num_options, dest.options))
      count = cupsAddOption(name, value, count, options);
  }
  return count;
}

}  // namespace tarnwick::cups
