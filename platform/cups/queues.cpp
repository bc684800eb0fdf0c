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
#include <map>
#include <mutex>
#include <tuple>
#include <utility>

#include "platform/cups/job_options.h"
#include "platform/cups/settings.h"

namespace tarnwick::cups {
namespace {

// A resolution nobody told: a common one, since the PDF page does not depend on it.
constexpr int32_t kFallbackDpi = 300;
constexpr int32_t kMaxDpi = 4800;
constexpr int32_t kHundredthsPerInch = 2540;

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

bool EndsWith(const std::string& text, const char* suffix, bool anyCase) {
  const size_t length = std::strlen(suffix);
  if (text.size() <= length) return false;
  const char* tail = text.c_str() + text.size() - length;
  return anyCase ? strcasecmp(tail, suffix) == 0 : std::strcmp(tail, suffix) == 0;
}

// Whether a media name asks for the paper without margins: a PPD's
// "A4.Borderless" (or ".Fullbleed", as some drivers say) or a PWG name with
// "_borderless".
bool NamesBorderless(const std::string& name) {
  return EndsWith(name, ".Borderless", true) || EndsWith(name, ".Fullbleed", true) ||
         EndsWith(name, "_borderless", false);
}

// The size that a media name stands for: a PWG, legacy IPP or PPD name, a
// borderless one by the size of its twin.
std::optional<std::pair<int, int>> SizeOfName(const std::string& asked) {
  if (asked.empty()) return std::nullopt;
  // libcups knows a PPD's sizes by their plain names ("A4"); a PWG name with
  // "_borderless" it reads whole.
  std::string name = asked;
  if (EndsWith(name, ".Borderless", true) || EndsWith(name, ".Fullbleed", true))
    name.resize(name.rfind('.'));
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
// twin (unless the name asks for that twin), and of the name asked for when
// there are several. The list is read entry by entry since libcups' lookups by
// name and size can answer with a paper of another size.
std::optional<Paper> PaperOfSize(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, int width,
                                 int length, const std::string& name) {
  const bool wantBorderless = NamesBorderless(name);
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
    const int score =
        (Borderless(size) == wantBorderless ? 2 : 0) + (BaseMediaName(size.media) == name ? 1 : 0);
    if (score > bestScore) {
      best = size;
      bestScore = score;
    }
  }
  if (!best) return std::nullopt;
  Paper paper = PaperOf(*best);
  // The twin goes to the job by the name that chose it: libcups' own name for
  // a paper without margins is not one the server need know.
  if (wantBorderless && Borderless(*best)) paper.jobMedia = name;
  return paper;
}

// The media asked for, else the user's default (lpoptions, among the
// chooser's options), else the queue's.
std::optional<Paper> FindPaper(http_t* http, cups_dest_t* dest, cups_dinfo_t* info,
                               const cups_dest_t* chooser, const PaperRequest& request) {
  for (const std::string& name : request.names) {
    if (auto size = SizeOfName(name)) {
      if (auto paper = PaperOfSize(http, dest, info, size->first, size->second, name)) return paper;
    }
  }
  if (request.width > 0 && request.length > 0) {
    if (auto paper = PaperOfSize(http, dest, info, request.width, request.length, "")) return paper;
  }
  std::string name;
  if (const char* chosen = cupsGetOption("media", chooser->num_options, chooser->options)) {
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

// A resolution in dots per inch, or nothing when it is none that the library can print at.
std::optional<std::pair<int32_t, int32_t>> DotsPerInch(ipp_attribute_t* resolution, int index) {
  int y = 0;
  ipp_res_t units = IPP_RES_PER_INCH;
  const int x = ippGetResolution(resolution, index, &y, &units);
  const double perInch = units == IPP_RES_PER_CM ? 2.54 : 1.0;
  auto dpi = [&](int value) { return static_cast<int32_t>(std::lround(value * perInch)); };
  if (x <= 0 || y <= 0 || dpi(x) > kMaxDpi || dpi(y) > kMaxDpi) return std::nullopt;
  return std::make_pair(dpi(x), dpi(y));
}

void FindResolution(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, int32_t* dpiX,
                    int32_t* dpiY) {
  *dpiX = *dpiY = kFallbackDpi;
  ipp_attribute_t* resolution = cupsFindDestDefault(http, dest, info, "printer-resolution");
  if (resolution == nullptr) return;
  if (auto dpi = DotsPerInch(resolution, 0)) std::tie(*dpiX, *dpiY) = *dpi;
}

bool Lists(ipp_attribute_t* formats, const char* format) {
  for (int i = 0; i < ippGetCount(formats); ++i) {
    const char* listed = ippGetString(formats, i, nullptr);
    if (listed != nullptr && strcasecmp(listed, format) == 0) return true;
  }
  return false;
}

// The one resolution that the IPP printer behind a queue (a driverless one,
// say) lists for the format that reaches it: printer-resolution-supported
// when it takes PDF, which CUPS then passes on, else
// pwg-raster-document-resolution-supported. It is asked of the printer itself
// by one request that the timeout bounds, since the queue made from what the
// printer says can default to another resolution (its generated PPD's), and
// the printer would resample every band. Nothing when the printer lists
// several or none, does not answer, or is not an IPP printer.
std::optional<std::pair<int32_t, int32_t>> AskDeviceResolution(const std::string& uri) {
  char scheme[16], user[256], host[256], resource[1024];
  int port = 0;
  if (httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, user, sizeof user,
                      host, sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK)
    return std::nullopt;
  const bool ipps = std::strcmp(scheme, "ipps") == 0;
  if (!ipps && std::strcmp(scheme, "ipp") != 0) return std::nullopt;
  // The printer may be switched off: a short wait, the answer a refinement.
  constexpr int32_t kDeviceSeconds = 5;
  http_t* http = ConnectToHost(host, port, ipps, std::min(kDeviceSeconds, TimeoutSeconds()));
  if (http == nullptr) return std::nullopt;
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  static const char* const kAttributes[] = {"document-format-supported",
                                            "printer-resolution-supported",
                                            "pwg-raster-document-resolution-supported"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr,
                kAttributes);
  ipp_t* response = cupsDoRequest(http, request, resource);
  httpClose(http);
  if (response == nullptr) return std::nullopt;
  std::optional<std::pair<int32_t, int32_t>> found;
  ipp_attribute_t* formats =
      ippFindAttribute(response, "document-format-supported", IPP_TAG_MIMETYPE);
  const char* listing = formats != nullptr && Lists(formats, "application/pdf")
                            ? "printer-resolution-supported"
                            : "pwg-raster-document-resolution-supported";
  ipp_attribute_t* resolutions = ippFindAttribute(response, listing, IPP_TAG_RESOLUTION);
  if (resolutions != nullptr && ippGetCount(resolutions) == 1) found = DotsPerInch(resolutions, 0);
  ippDelete(response);
  return found;
}

// The same, asked once a process for each printer (a queue is looked up at
// every open and dialog, and a printer that is off would cost its wait each
// time); a printer that did not answer keeps its queue's resolution.
std::optional<std::pair<int32_t, int32_t>> DeviceResolution(const std::string& uri) {
  static std::mutex lock;
  static auto* known = new std::map<std::string, std::optional<std::pair<int32_t, int32_t>>>();
  {
    std::lock_guard<std::mutex> hold(lock);
    if (auto found = known->find(uri); found != known->end()) return found->second;
  }
  const auto answer = AskDeviceResolution(uri);
  std::lock_guard<std::mutex> hold(lock);
  known->emplace(uri, answer);
  return answer;
}

// Pixels of a length, rounded down or up.
int32_t Floor(int64_t hundredths, int32_t dpi) {
  return static_cast<int32_t>(hundredths * dpi / kHundredthsPerInch);
}
int32_t Ceil(int64_t hundredths, int32_t dpi) {
  return static_cast<int32_t>((hundredths * dpi + kHundredthsPerInch - 1) / kHundredthsPerInch);
}

// A destination of the server: a printer, or a class and its members.
struct ServerQueue {
  std::string name;
  bool isClass = false;
  std::vector<std::string> members;
};

// The server's destinations (printers and classes) by one CUPS-Get-Printers
// request on our connection, which the connection's timeout bounds, and the
// one the server marks its default; false when the server did not answer.
// (libcups' cupsGetDests2 would also look for printers on the network
// through the desktop's DNS-SD service, a wait of its own that nothing here
// bounds.)
bool ServerQueues(http_t* http, std::vector<ServerQueue>* queues, std::string* serverDefault) {
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  static const char* const kAttributes[] = {"printer-name", "printer-type", "member-names"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr,
                kAttributes);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  ipp_t* response = cupsDoRequest(http, request, "/");
  if (response == nullptr) return false;
  ServerQueue queue;
  int type = 0;
  auto take = [&] {
    if (!queue.name.empty()) {
      queue.isClass = (type & CUPS_PRINTER_CLASS) != 0;
      if (type & CUPS_PRINTER_DEFAULT) *serverDefault = queue.name;
      queues->push_back(std::move(queue));
    }
    queue = ServerQueue{};
    type = 0;
  };
  for (ipp_attribute_t* a = ippFirstAttribute(response); a != nullptr;
       a = ippNextAttribute(response)) {
    const char* attribute = ippGetName(a);
    if (attribute == nullptr) {
      take();  // the end of one printer's group
    } else if (std::strcmp(attribute, "printer-name") == 0 && ippGetValueTag(a) == IPP_TAG_NAME) {
      if (const char* text = ippGetString(a, 0, nullptr)) queue.name = text;
    } else if (std::strcmp(attribute, "printer-type") == 0 && ippGetValueTag(a) == IPP_TAG_ENUM) {
      type = ippGetInteger(a, 0);
    } else if (std::strcmp(attribute, "member-names") == 0 && ippGetValueTag(a) == IPP_TAG_NAME) {
      for (int i = 0; i < ippGetCount(a); ++i)
        if (const char* text = ippGetString(a, i, nullptr)) queue.members.push_back(text);
    }
  }
  take();
  ippDelete(response);
  std::sort(queues->begin(), queues->end(), [](const ServerQueue& a, const ServerQueue& b) {
    return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
  });
  queues->erase(
      std::unique(queues->begin(), queues->end(),
                  [](const ServerQueue& a, const ServerQueue& b) { return a.name == b.name; }),
      queues->end());
  return true;
}

const ServerQueue* Find(const std::vector<ServerQueue>& queues, const std::string& name) {
  for (const ServerQueue& queue : queues)
    if (queue.name == name) return &queue;
  return nullptr;
}

std::pair<std::string, std::string> QueueAndInstance(const std::string& name) {
  const size_t slash = name.find('/');
  if (slash == std::string::npos) return {name, ""};
  return {name.substr(0, slash), name.substr(slash + 1)};
}

// What an lpoptions file says: the destinations it defines ("queue" or
// "queue/instance", in its order) and its Default.
struct Lpoptions {
  std::vector<std::string> dests;
  std::string defaultName;
};

Lpoptions ReadLpoptions(const std::string& path) {
  Lpoptions read;
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return read;
  char line[4096];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    char keyword[16] = {0}, dest[1024] = {0};
    if (std::sscanf(line, "%15s %1023s", keyword, dest) != 2) continue;
    const bool isDefault = strcasecmp(keyword, "Default") == 0;
    if (!isDefault && strcasecmp(keyword, "Dest") != 0) continue;
    read.dests.push_back(dest);
    if (isDefault) read.defaultName = dest;
  }
  std::fclose(file);
  return read;
}

std::string SystemLpoptions() {
  const char* root = std::getenv("CUPS_SERVERROOT");
  return std::string(root != nullptr && *root != 0 ? root : "/etc/cups") + "/lpoptions";
}

std::string UserLpoptions() {
  const char* home = std::getenv("HOME");
  return home != nullptr && *home != 0 ? std::string(home) + "/.cups/lpoptions" : "";
}

// The queues with the instances that the lpoptions files (the system's, then
// the user's) define for them, each after its queue, as libcups lists them.
std::vector<std::string> WithInstances(const std::vector<ServerQueue>& queues,
                                       const std::vector<Lpoptions>& files) {
  std::vector<std::pair<std::string, std::string>> entries;  // queue, instance
  for (const ServerQueue& queue : queues) entries.emplace_back(queue.name, "");
  for (const Lpoptions& file : files) {
    for (const std::string& dest : file.dests) {
      auto entry = QueueAndInstance(dest);
      if (entry.second.empty() || Find(queues, entry.first) == nullptr) continue;
      if (std::find(entries.begin(), entries.end(), entry) == entries.end())
        entries.push_back(std::move(entry));
    }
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

// The user's default as lp finds it, and what named it.
std::pair<std::string, std::string> NamedDefault(const Lpoptions& user, const std::string& userPath,
                                                 const Lpoptions& system,
                                                 const std::string& systemPath,
                                                 const std::string& serverDefault) {
  if (const char* lpdest = std::getenv("LPDEST"); lpdest != nullptr && *lpdest != 0)
    return {lpdest, "LPDEST"};
  // "lp" in PRINTER is the BSD tools' default name, not a destination.
  if (const char* printer = std::getenv("PRINTER");
      printer != nullptr && *printer != 0 && std::strcmp(printer, "lp") != 0)
    return {printer, "PRINTER"};
  if (!user.defaultName.empty()) return {user.defaultName, userPath};
  if (!system.defaultName.empty()) return {system.defaultName, systemPath};
  return {serverDefault, "the server"};
}

// The settings of one printer (not a class) for the paper asked for; the
// user's choices are those of `chooser`'s options (the printer's own, or its
// class's).
std::optional<QueueSettings> LookUpPrinter(http_t* http, const std::string& queue,
                                           const std::string& instance, cups_dest_t* chooser,
                                           const PaperRequest& request) {
  cups_dest_t* dest =
      cupsGetNamedDest(http, queue.c_str(), instance.empty() ? nullptr : instance.c_str());
  if (dest == nullptr) return std::nullopt;
  std::optional<QueueSettings> settings;
  if (cups_dinfo_t* info = cupsCopyDestInfo(http, dest)) {
    if (std::optional<Paper> paper =
            FindPaper(http, dest, info, chooser != nullptr ? chooser : dest, request)) {
      settings.emplace();
      if (const char* uri = cupsGetOption("device-uri", dest->num_options, dest->options))
        settings->uri = uri;
      settings->paper = *paper;
      FindResolution(http, dest, info, &settings->dpiX, &settings->dpiY);
      // The printer's own word, where its device URI means the same machine
      // to us as to the server: a server of this machine.
      if (!settings->uri.empty() && ServerIsLocal(http)) {
        if (auto own = DeviceResolution(settings->uri))
          std::tie(settings->dpiX, settings->dpiY) = *own;
      }
    }
    cupsFreeDestInfo(info);
  }
  cupsFreeDests(1, dest);
  return settings;
}

// Whether an option's value says yes, as libcups reads one.
bool Yes(const char* value) {
  return value != nullptr && (strcasecmp(value, "true") == 0 || strcasecmp(value, "yes") == 0 ||
                              strcasecmp(value, "on") == 0 || *value == 0);
}

// The user's choices of orientation and copies among a destination's options.
void ReadChoices(const cups_dest_t& dest, QueueSettings* settings) {
  const auto option = [&dest](const char* name) {
    return cupsGetOption(name, dest.num_options, dest.options);
  };
  // 4 landscape, 5 reverse landscape: the same page turned.
  if (const char* turned = option("orientation-requested")) {
    const int value = std::atoi(turned);
    if (value == 4 || value == 5) settings->orientation = Orientation::Landscape;
  } else if (const char* landscape = option("landscape"); landscape != nullptr && Yes(landscape)) {
    settings->orientation = Orientation::Landscape;
  }
  constexpr int kMaxCopies = 9999;
  if (const char* copies = option("copies"))
    settings->copies = std::clamp(std::atoi(copies), 1, kMaxCopies);
  const char* handling = option("multiple-document-handling");
  settings->collate =
      (handling != nullptr && std::strcmp(handling, "separate-documents-collated-copies") == 0) ||
      Yes(option("collate"));
}

// The paper of a class: its first member's that can be asked, with the widest
// margins of the members that have a paper of that size.
std::optional<QueueSettings> LookUpClass(http_t* http, const ServerQueue& cls,
                                         const std::vector<ServerQueue>& queues,
                                         cups_dest_t* chooser, const PaperRequest& request) {
  std::optional<QueueSettings> settings;
  constexpr int kTolerance = 100;
  for (const std::string& member : cls.members) {
    const ServerQueue* printer = Find(queues, member);
    if (printer == nullptr || printer->isClass) continue;
    PaperRequest asked = request;
    if (settings) {
      // The others on the first member's paper.
      asked.names = {settings->paper.jobMedia.empty() ? settings->paper.name
                                                      : settings->paper.jobMedia};
      asked.width = settings->paper.width;
      asked.length = settings->paper.length;
    }
    std::optional<QueueSettings> own = LookUpPrinter(http, member, "", chooser, asked);
    if (!own) continue;
    if (!settings) {
      settings = own;
      continue;
    }
    Paper& paper = settings->paper;
    if (std::abs(own->paper.width - paper.width) > kTolerance ||
        std::abs(own->paper.length - paper.length) > kTolerance)
      continue;
    paper.left = std::max(paper.left, own->paper.left);
    paper.bottom = std::max(paper.bottom, own->paper.bottom);
    paper.right = std::max(paper.right, own->paper.right);
    paper.top = std::max(paper.top, own->paper.top);
  }
  return settings;
}

}  // namespace

bool QueueExists(http_t* http, const std::string& queue) {
  std::vector<ServerQueue> queues;
  std::string serverDefault;
  return ServerQueues(http, &queues, &serverDefault) && Find(queues, queue) != nullptr;
}

QueueList ListQueues() {
  QueueList list;
  ServerConnection connection;
  if (connection.http == nullptr) return list;
  std::vector<ServerQueue> queues;
  std::string serverDefault;
  // No answer: nothing to tell of a default either.
  if (!ServerQueues(connection.http, &queues, &serverDefault)) return list;
  const std::string userPath = UserLpoptions(), systemPath = SystemLpoptions();
  const Lpoptions system = ReadLpoptions(systemPath);
  const Lpoptions user = userPath.empty() ? Lpoptions{} : ReadLpoptions(userPath);
  list.names = WithInstances(queues, {system, user});
  const auto [name, namedBy] = NamedDefault(user, userPath, system, systemPath, serverDefault);
  if (name.empty()) return list;
  const auto [queue, instance] = QueueAndInstance(name);
  if (Find(queues, queue) == nullptr) {
    list.missingDefault =
        namedBy + " names the printer \"" + name + "\", which the CUPS server does not have";
    return list;
  }
  // An instance that no lpoptions defines is the queue as it is, as for lp.
  auto found = std::find(list.names.begin(), list.names.end(), name);
  if (found == list.names.end()) {
    list.names.push_back(name);
    found = list.names.end() - 1;
  }
  list.defaultIndex = static_cast<size_t>(found - list.names.begin());
  return list;
}

std::optional<QueueSettings> LookUpQueue(const std::string& name, const PaperRequest& request) {
  if (name.empty()) return std::nullopt;
  const auto [queue, instance] = QueueAndInstance(name);
  ServerConnection connection;
  if (connection.http == nullptr) return std::nullopt;
  std::vector<ServerQueue> queues;
  std::string serverDefault;
  if (!ServerQueues(connection.http, &queues, &serverDefault)) return std::nullopt;
  const ServerQueue* found = Find(queues, queue);
  if (found == nullptr) return std::nullopt;
  // The destination as the user sees it: its options are the user's choices.
  cups_dest_t* dest = cupsGetNamedDest(connection.http, queue.c_str(),
                                       instance.empty() ? nullptr : instance.c_str());
  if (dest == nullptr) return std::nullopt;
  std::optional<QueueSettings> settings =
      found->isClass ? LookUpClass(connection.http, *found, queues, dest, request)
                     : LookUpPrinter(connection.http, queue, instance, dest, request);
  if (settings) {
    settings->name = name;
    if (found->isClass) settings->uri.clear();
    ReadChoices(*dest, &*settings);
    settings->userOptions = UserOptions(*dest);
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
