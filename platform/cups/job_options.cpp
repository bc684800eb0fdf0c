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

std::vector<std::pair<std::string, std::string>> UserOptions(const cups_dest_t& dest) {
  // IPP attributes and the PPD options that CUPS' drivers name for them.
  static const char* const kCarried[] = {
      "sides",        "Duplex",    "print-color-mode", "ColorModel", "output-bin",    "OutputBin",
      "media-source", "InputSlot", "media-type",       "MediaType",  "print-quality", "finishings",
  };
  std::vector<std::pair<std::string, std::string>> options;
  for (const char* name : kCarried) {
    if (const char* value = cupsGetOption(name, dest.num_options, dest.options))
      options.emplace_back(name, value);
  }
  return options;
}

}  // namespace tarnwick::cups
