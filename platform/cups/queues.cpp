// Queues, their paper and resolution, through libcups; and the page geometry.
//
// Each query opens its own connection to the server and closes it, rather
// than using libcups' cached default connection, which would stay open after
// the library is unloaded.
#include "platform/cups/queues.h"

#include <cups/cups.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/cups/settings.h"

namespace tarnwick::cups {
namespace {

// A resolution nobody told: a common one, since the PDF page does not depend on it.
constexpr int32_t kFallbackDpi = 300;
constexpr int32_t kMaxDpi = 4800;
constexpr int32_t kHundredthsPerInch = 2540;

std::string DestName(const cups_dest_t& dest) {
  std::string name = dest.name;
  if (dest.instance != nullptr) name += std::string("/") + dest.instance;
  return name;
}

// A PWG media name without what follows its size ("iso_a4_210x297mm" of
// "iso_a4_210x297mm_borderless"): libcups names a size with no margins so,
// but a job that asks for such a name can get another paper.
std::string BaseMediaName(const char* media) {
  std::string name = media;
  size_t first = name.find('_');
  size_t second = first == std::string::npos ? first : name.find('_', first + 1);
  size_t third = second == std::string::npos ? second : name.find('_', second + 1);
  return third == std::string::npos ? name : name.substr(0, third);
}

Paper PaperOf(const cups_size_t& size) {
  Paper paper;
  paper.name = BaseMediaName(size.media);
  paper.width = size.width;
  paper.length = size.length;
  paper.left = size.left;
  paper.bottom = size.bottom;
  paper.right = size.right;
  paper.top = size.top;
  return paper;
}

bool Plausible(const cups_size_t& size) {
  return size.width > 0 && size.length > 0 && size.left >= 0 && size.right >= 0 && size.top >= 0 &&
         size.bottom >= 0 && size.left + size.right < size.width &&
         size.top + size.bottom < size.length;
}

// The size that a media name stands for: a PWG, legacy IPP or PPD name.
std::optional<std::pair<int, int>> SizeOfName(const std::string& name) {
  if (name.empty()) return std::nullopt;
  const pwg_media_t* media = pwgMediaForPWG(name.c_str());
  if (media == nullptr) media = pwgMediaForLegacy(name.c_str());
  if (media == nullptr) media = pwgMediaForPPD(name.c_str());
  if (media == nullptr || media->width <= 0 || media->length <= 0) return std::nullopt;
  return std::make_pair(media->width, media->length);
}

bool Borderless(const cups_size_t& size) {
  const std::string name = size.media;
  const std::string suffix = "_borderless";
  return name.size() > suffix.size() &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The queue's paper of a size, from its own list: the entry of that size
// (within a millimetre, as PPD sizes are whole points and a name's size is
// whole millimetres) with the printer's margins rather than its borderless
// twin, and of the name asked for when there are several. The list is read
// entry by entry since libcups' lookups by name and size can answer with a
// paper of another size.
std::optional<Paper> PaperOfSize(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, int width,
                                 int length, const std::string& name) {
  constexpr int kTolerance = 100;
  std::optional<cups_size_t> best;
  int bestScore = -1;
  const int count = cupsGetDestMediaCount(http, dest, info, CUPS_MEDIA_FLAGS_DEFAULT);
  for (int i = 0; i < count; ++i) {
    cups_size_t size{};
    if (!cupsGetDestMediaByIndex(http, dest, info, i, CUPS_MEDIA_FLAGS_DEFAULT, &size) ||
        !Plausible(size) || std::abs(size.width - width) > kTolerance ||
        std::abs(size.length - length) > kTolerance) {
      continue;
    }
    const int score = (Borderless(size) ? 0 : 2) + (BaseMediaName(size.media) == name ? 1 : 0);
    if (score > bestScore) {
      best = size;
      bestScore = score;
    }
  }
  if (!best) return std::nullopt;
  return PaperOf(*best);
}

// The media asked for, else the user's default (lpoptions), else the queue's.
std::optional<Paper> FindPaper(http_t* http, cups_dest_t* dest, cups_dinfo_t* info,
                               const PaperRequest& request) {
  for (const std::string& name : request.names) {
    if (auto size = SizeOfName(name)) {
      if (auto paper = PaperOfSize(http, dest, info, size->first, size->second, name)) return paper;
    }
  }
  if (request.width > 0 && request.length > 0) {
    if (auto paper = PaperOfSize(http, dest, info, request.width, request.length, "")) return paper;
  }
  std::string name;
  if (const char* chosen = cupsGetOption("media", dest->num_options, dest->options)) {
    name = chosen;
  } else if (ipp_attribute_t* media = cupsFindDestDefault(http, dest, info, "media")) {
    if (const char* text = ippGetString(media, 0, nullptr)) name = text;
  }
  if (auto size = SizeOfName(name)) {
    if (auto paper = PaperOfSize(http, dest, info, size->first, size->second, name)) return paper;
  }
  cups_size_t size{};
  if (cupsGetDestMediaDefault(http, dest, info, CUPS_MEDIA_FLAGS_DEFAULT, &size) &&
      Plausible(size)) {
    return PaperOfSize(http, dest, info, size.width, size.length, BaseMediaName(size.media));
  }
  return std::nullopt;
}

void FindResolution(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, int32_t* dpiX,
                    int32_t* dpiY) {
  *dpiX = *dpiY = kFallbackDpi;
  ipp_attribute_t* resolution = cupsFindDestDefault(http, dest, info, "printer-resolution");
  if (resolution == nullptr) return;
  int y = 0;
  ipp_res_t units = IPP_RES_PER_INCH;
  int x = ippGetResolution(resolution, 0, &y, &units);
  double perInch = units == IPP_RES_PER_CM ? 2.54 : 1.0;
  auto dpi = [&](int value) { return static_cast<int32_t>(std::lround(value * perInch)); };
  if (x > 0 && y > 0 && dpi(x) <= kMaxDpi && dpi(y) <= kMaxDpi) {
    *dpiX = dpi(x);
    *dpiY = dpi(y);
  }
}

// Pixels of a length, rounded down or up.
int32_t Floor(int64_t hundredths, int32_t dpi) {
  return static_cast<int32_t>(hundredths * dpi / kHundredthsPerInch);
}
int32_t Ceil(int64_t hundredths, int32_t dpi) {
  return static_cast<int32_t>((hundredths * dpi + kHundredthsPerInch - 1) / kHundredthsPerInch);
}

}  // namespace

QueueList ListQueues() {
  QueueList list;
  ServerConnection connection;
  if (connection.http == nullptr) return list;
  cups_dest_t* dests = nullptr;
  int count = cupsGetDests2(connection.http, &dests);
  if (count <= 0) {
    // No queue (or no answer): no default to ask for either.
    cupsFreeDests(count, dests);
    return list;
  }
  // The user's default as libcups decides it (LPDEST, PRINTER, lpoptions, then
  // the server's); the list's own mark misses one named by the environment.
  std::string preferred;
  if (cups_dest_t* dest = cupsGetNamedDest(connection.http, nullptr, nullptr)) {
    preferred = DestName(*dest);
    cupsFreeDests(1, dest);
  } else if (cups_dest_t* marked = cupsGetDest(nullptr, nullptr, count, dests)) {
    preferred = DestName(*marked);
  }
  for (int i = 0; i < count; ++i) {
    list.names.push_back(DestName(dests[i]));
    if (list.names.back() == preferred) list.defaultIndex = list.names.size() - 1;
  }
  cupsFreeDests(count, dests);
  return list;
}

std::optional<QueueSettings> LookUpQueue(const std::string& name, const PaperRequest& request) {
  if (name.empty()) return std::nullopt;
  std::string queue = name, instance;
  if (size_t slash = name.find('/'); slash != std::string::npos) {
    queue = name.substr(0, slash);
    instance = name.substr(slash + 1);
  }
  ServerConnection connection;
  if (connection.http == nullptr) return std::nullopt;
  cups_dest_t* dest = cupsGetNamedDest(connection.http, queue.c_str(),
                                       instance.empty() ? nullptr : instance.c_str());
  if (dest == nullptr) return std::nullopt;
  std::optional<QueueSettings> settings;
  if (cups_dinfo_t* info = cupsCopyDestInfo(connection.http, dest)) {
    if (std::optional<Paper> paper = FindPaper(connection.http, dest, info, request)) {
      settings.emplace();
      settings->name = name;
      if (const char* uri = cupsGetOption("device-uri", dest->num_options, dest->options))
        settings->uri = uri;
      settings->paper = *paper;
      FindResolution(connection.http, dest, info, &settings->dpiX, &settings->dpiY);
    }
    cupsFreeDestInfo(info);
  }
  cupsFreeDests(1, dest);
  return settings;
}

PageGeometry GeometryFor(const Paper& paper, int32_t dpiX, int32_t dpiY, bool landscape) {
  // The page's own width and height and its margins, as it lies on the paper.
  int64_t width = paper.width, height = paper.length;
  int64_t left = paper.left, top = paper.top, right = paper.right, bottom = paper.bottom;
  if (landscape) {
    std::swap(width, height);
    int64_t pageLeft = paper.bottom, pageTop = paper.left, pageRight = paper.top,
            pageBottom = paper.right;
    left = pageLeft, top = pageTop, right = pageRight, bottom = pageBottom;
  }
  PageGeometry g;
  g.dpiX = dpiX;
  g.dpiY = dpiY;
  g.physicalWidth = Floor(width, dpiX);
  g.physicalHeight = Floor(height, dpiY);
  g.offsetX = Ceil(left, dpiX);
  g.offsetY = Ceil(top, dpiY);
  g.width = std::max(0, Floor(width - right, dpiX) - g.offsetX);
  g.height = std::max(0, Floor(height - bottom, dpiY) - g.offsetY);
  return g;
}

ServerConnection::ServerConnection() {
  http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                      TimeoutMilliseconds(), nullptr);
  if (http != nullptr) BoundWaits(http);
}

ServerConnection::~ServerConnection() {
  if (http != nullptr) httpClose(http);
}

}  // namespace tarnwick::cups
