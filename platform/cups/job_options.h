// What a job asks for besides its pages: its name as IPP can carry it, and
// the user's choices (lpoptions) that do not change the page.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

typedef struct cups_dest_s cups_dest_t;

namespace tarnwick::cups {

// IPP's limit on a job's name, in octets.
constexpr size_t kMaxJobNameOctets = 255;

// The document's name cut to kMaxJobNameOctets at the end of a UTF-8
// character (a longer name is filed by some printers as "untitled").
std::string JobName(std::string_view documentName);

// The destination's options (the user's lpoptions over the server's
// defaults) that the job carries as they are: sides, colour, trays, media
// type, quality and finishing. Those that would move or scale the page's
// pixels (number-up, fit-to-page, scaling, page ranges, mirror...) are left
// out, and the library's own (media, resolution, scaling, copies,
// orientation) are set by the job itself.
std::vector<std::pair<std::string, std::string>> UserOptions(const cups_dest_t& dest);

}  // namespace tarnwick::cups
