// The CUPS queues as the platform sees them: their names, the default one,
// and each queue's paper and resolution; and the page geometry in device
// pixels that follows from them.
//
// Every query asks the CUPS server afresh (the user may add a queue or change
// a default at any time); with no server, or no queue, the answers are empty.
// Connections opened here are closed before returning.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

typedef struct _http_s http_t;  // libcups' connection

namespace tarnwick::cups {

// A paper of a queue, in hundredths of a millimetre (CUPS' unit), portrait
// (width across the feed, length along it), with the margins that the
// printer cannot print on.
struct Paper {
  std::string name;  // PWG self-describing name, e.g. "iso_a4_210x297mm"; may be empty
  int32_t width = 0;
  int32_t length = 0;
  int32_t left = 0;
  int32_t bottom = 0;
  int32_t right = 0;
  int32_t top = 0;
  // What the job asks for when it is not `name`: the borderless twin chosen
  // by the name the user gave it ("A4.Borderless"), which the server knows.
  std::string jobMedia = {};
};

enum class Orientation { Portrait, Landscape };

// Where the printable area lies on the paper, in device pixels, along the
// page's own axes (turned with a landscape page).
struct PageGeometry {
  int32_t dpiX = 0, dpiY = 0;                     // pixels per inch across and down the page
  int32_t width = 0, height = 0;                  // the printable area
  int32_t physicalWidth = 0, physicalHeight = 0;  // the whole paper, rounded down
  int32_t offsetX = 0, offsetY = 0;               // of the printable area on the paper
};

// The destinations (printers and classes) with the instances that lpoptions
// defines, and the user's default, found as lp finds it: LPDEST, else PRINTER
// (but "lp"), else the Default of the user's lpoptions, else the system's,
// else the server's default. A default that is named and that the server does
// not have is no printer: defaultIndex stays unset and missingDefault tells.
struct QueueList {
  std::vector<std::string> names;      // "queue" or "queue/instance", as CUPS lists them
  std::optional<size_t> defaultIndex;  // the default, when it exists
  std::string missingDefault;          // why the named default is none, when it is
};
QueueList ListQueues();

// A queue's settings: what a printer is opened with. A class's paper and
// resolution are those that its job prints with on any of its members: the
// paper of its first member, with the widest of the members' margins for that
// paper, at the first member's resolution.
struct QueueSettings {
  std::string name;  // the queue, "queue" or "queue/instance"
  std::string uri;   // its device URI, when CUPS tells it
  Paper paper;       // portrait, with the queue's margins for it
  int32_t dpiX = 0;  // pixels per inch across the feed
  int32_t dpiY = 0;  // pixels per inch along the feed
  // The user's choices for the queue (lpoptions), else the server's defaults.
  Orientation orientation = Orientation::Portrait;
  int32_t copies = 1;
  bool collate = false;
  // Those that the job carries as they are (job_options.h): sides, colour...
  std::vector<std::pair<std::string, std::string>> userOptions;
};

// The paper asked of a queue; unset parts take the queue's defaults.
struct PaperRequest {
  std::vector<std::string> names;  // PWG or PPD media names, tried in turn
  int32_t width = 0;               // hundredths of a millimetre, 0 when not asked
  int32_t length = 0;
};

// The queue's settings for the paper asked for (the queue's default when the
// request names none or one the queue does not have), or nullopt when the
// queue does not exist, the server cannot be reached or it tells no paper.
std::optional<QueueSettings> LookUpQueue(const std::string& name, const PaperRequest& paper);

// Where the printable area lies on the paper, in whole device pixels.
//
// Rounding rule: a device pixel belongs to the printable area only when it
// lies wholly inside it. The offsets round up, the printable area's far edges
// (paper size less the far margin) round down, and the printable size is
// their difference; the paper's own size rounds down. So every pixel that
// the library may draw can be printed, and the printable area starts on a
// whole device pixel of the paper, where the page's images are placed.
// Landscape turns the page a quarter turn anticlockwise on the paper: the
// page's top is the paper's left edge, its left the paper's bottom edge, and
// its resolution across is the queue's along the feed.
PageGeometry GeometryFor(const Paper& paper, int32_t dpiX, int32_t dpiY, bool landscape);

// Whether the server has this queue (no instance), asked by one bounded
// request. libcups looks for a queue that the server does not have on the
// network, through the desktop's DNS-SD service, a wait that nothing here
// bounds: so a queue is looked up only once the server has it.
bool QueueExists(http_t* http, const std::string& queue);

// A connection of our own to the CUPS server, closed with this object; http
// is null when the server cannot be reached.
struct ServerConnection {
  http_t* http = nullptr;
  ServerConnection();
  ~ServerConnection();
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;
};

}  // namespace tarnwick::cups
