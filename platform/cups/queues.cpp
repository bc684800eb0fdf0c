// Queues, their paper and resolution, through libcups; and the page geometry.
//
// Each query opens its own connection to the server and closes it, rather
// than using libcups' cached default connection, which would stay open after
// the library is unloaded.
#include "platform/cups/queues.h"

#include <cups/cups.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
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

// The server's queues (printers and classes) by one CUPS-Get-Printers request
// on our connection, which the connection's timeout bounds, and the one the
// server marks its default. (libcups' cupsGetDests2 would also look for
// printers on the network through the desktop's DNS-SD service, a wait of
// its own that nothing here bounds.)
std::vector<std::string> ServerQueues(http_t* http, std::string* serverDefault) {
  std::vector<std::string> names;
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  static const char* const kAttributes[] = {"printer-name", "printer-type"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr,
                kAttributes);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  ipp_t* response = cupsDoRequest(http, request, "/");
  if (response == nullptr) return names;
  std::string name;
  int type = 0;
  auto take = [&] {
    if (!name.empty()) {
      names.push_back(name);
      if (type & CUPS_PRINTER_DEFAULT) *serverDefault = name;
    }
    name.clear();
    type = 0;
  };
  for (ipp_attribute_t* a = ippFirstAttribute(response); a != nullptr;
       a = ippNextAttribute(response)) {
    const char* attribute = ippGetName(a);
    if (attribute == nullptr) {
      take();  // the end of one printer's group
    } else if (std::strcmp(attribute, "printer-name") == 0 && ippGetValueTag(a) == IPP_TAG_NAME) {
      if (const char* text = ippGetString(a, 0, nullptr)) name = text;
    } else if (std::strcmp(attribute, "printer-type") == 0 && ippGetValueTag(a) == IPP_TAG_ENUM) {
      type = ippGetInteger(a, 0);
    }
  }
  take();
  ippDelete(response);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  });
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// The queues with the instances that the lpoptions files (the system's, then
// the user's) define for them, each after its queue, as libcups lists them;
// and the default those files name ("queue" or "queue/instance").
std::vector<std::string> WithInstances(const std::vector<std::string>& queues,
                                       std::string* lpoptionsDefault) {
  std::vector<std::pair<std::string, std::string>> entries;  // queue, instance
  for (const std::string& queue : queues) entries.emplace_back(queue, "");
  std::vector<std::string> files;
  const char* root = std::getenv("CUPS_SERVERROOT");
  files.push_back(std::string(root != nullptr && *root != 0 ? root : "/etc/cups") + "/lpoptions");
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != 0)
    files.push_back(std::string(home) + "/.cups/lpoptions");
  for (const std::string& path : files) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) continue;
    char line[4096];
    while (std::fgets(line, sizeof line, file) != nullptr) {
      char keyword[16] = {0}, dest[1024] = {0};
      if (std::sscanf(line, "%15s %1023s", keyword, dest) != 2) continue;
      const bool isDefault = strcasecmp(keyword, "Default") == 0;
      if (!isDefault && strcasecmp(keyword, "Dest") != 0) continue;
      std::string name = dest, instance;
      if (size_t slash = name.find('/'); slash != std::string::npos) {
        instance = name.substr(slash + 1);
        name = name.substr(0, slash);
      }
      if (std::find(queues.begin(), queues.end(), name) == queues.end()) continue;
      if (isDefault) *lpoptionsDefault = instance.empty() ? name : name + "/" + instance;
      if (!instance.empty() && std::find(entries.begin(), entries.end(),
                                         std::make_pair(name, instance)) == entries.end())
        entries.emplace_back(name, instance);
    }
    std::fclose(file);
  }
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const int byQueue = strcasecmp(a.first.c_str(), b.first.c_str());
    return byQueue != 0 ? byQueue < 0 : strcasecmp(a.second.c_str(), b.second.c_str()) < 0;
  });
  std::vector<std::string> names;
  for (const auto& [queue, instance] : entries)
    names.push_back(instance.empty() ? queue : queue + "/" + instance);
  return names;
}

}  // namespace

bool QueueExists(http_t* http, const std::string& queue) {
  std::string serverDefault;
  const std::vector<std::string> queues = ServerQueues(http, &serverDefault);
  return std::find(queues.begin(), queues.end(), queue) != queues.end();
}

QueueList ListQueues() {
  QueueList list;
  ServerConnection connection;
  if (connection.http == nullptr) return list;
  std::string serverDefault;
  std::vector<std::string> queues = ServerQueues(connection.http, &serverDefault);
  // No queue (or no answer): no default to ask for either.
  if (queues.empty()) return list;
  std::string lpoptionsDefault;
  list.names = WithInstances(queues, &lpoptionsDefault);
  // The user's default as libcups decides it (LPDEST, PRINTER, lpoptions, then
  // the server's); when the environment names no queue, lpoptions' default,
  // else the server's, as the queue list marks it.
  std::string preferred;
  if (cups_dest_t* dest = cupsGetNamedDest(connection.http, nullptr, nullptr)) {
    preferred = DestName(*dest);
    cupsFreeDests(1, dest);
  }
  for (const std::string& candidate : {preferred, lpoptionsDefault, serverDefault}) {
    auto found = std::find(list.names.begin(), list.names.end(), candidate);
    if (!candidate.empty() && found != list.names.end()) {
      list.defaultIndex = static_cast<size_t>(found - list.names.begin());
      break;
    }
  }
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
  if (connection.http == nullptr || !QueueExists(connection.http, queue)) return std::nullopt;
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
    // The page's width lies along the feed, its height across it.
    std::swap(width, height);
    std::swap(dpiX, dpiY);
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

ServerConnection::ServerConnection() : http(ConnectToServer()) {}

ServerConnection::~ServerConnection() {
  if (http != nullptr) httpClose(http);
}

}  // namespace tarnwick::cups
