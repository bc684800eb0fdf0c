// Records of the open documents' jobs, for the next process (job_notes.h).
#include "platform/cups/job_notes.h"

#include <cups/cups.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/cups/settings.h"

namespace tarnwick::cups {
namespace {

std::atomic<bool> g_checked{false};

// A folder of this user's that nobody else may write, made owner-only when
// its parent exists; empty when there is none.
std::string Folder() {
  std::string folder;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  if (runtime != nullptr && runtime[0] == '/') {
    folder = std::string(runtime) + "/tarnwick-jobs";
  } else if (cache != nullptr && cache[0] == '/') {
    folder = std::string(cache) + "/tarnwick-jobs";
  } else if (home != nullptr && home[0] == '/') {
    folder = std::string(home) + "/.cache/tarnwick-jobs";
  } else {
    return "";
  }
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return "";
  struct stat status {};
  if (lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
      status.st_uid != getuid() || (status.st_mode & 077) != 0) {
    return "";
  }
  return folder;
}

// Field 22 of /proc/<pid>/stat: when the process started, which tells a
// process from a later one that got its number. Empty when unknown.
std::string StartTime(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return "";
  const size_t close = line.rfind(')');  // the command's name may hold anything
  if (close == std::string::npos) return "";
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 22 && (fields >> field); ++i) {
  }
  return field;
}

std::string Server() { return std::string(cupsServer()) + " " + std::to_string(ippPort()); }

std::string NotePath(const std::string& folder, long pid, int job) {
  return folder + "/" + std::to_string(pid) + "-" + std::to_string(job);
}

enum class Check { Cancel, Leave, Gone, NoAnswer };

// Whether the job is held with no document (the document of a process that
// ended without finishing it).
Check Look(http_t* http, int job) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                   "/jobs/%d", job);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  static const char* const wanted[] = {"job-state", "number-of-documents"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr,
                wanted);
  ipp_t* response = cupsDoRequest(http, request, "/");
  const ipp_status_t status = cupsLastError();
  Check check = Check::NoAnswer;
  if (status == IPP_STATUS_ERROR_NOT_FOUND) {
    check = Check::Gone;
  } else if (response != nullptr && status < IPP_STATUS_REDIRECTION_OTHER_SITE) {
    ipp_attribute_t* state = ippFindAttribute(response, "job-state", IPP_TAG_ENUM);
    ipp_attribute_t* documents = ippFindAttribute(response, "number-of-documents", IPP_TAG_INTEGER);
    const int value = state ? ippGetInteger(state, 0) : 0;
    if (value >= IPP_JSTATE_STOPPED) {
      check = Check::Gone;  // stopped, cancelled, aborted, completed: nothing to do
    } else if (value == IPP_JSTATE_HELD &&
               (documents == nullptr || ippGetInteger(documents, 0) == 0)) {
      check = Check::Cancel;
    } else {
      check = Check::Leave;  // pending or printing: its document reached the server
    }
  }
  ippDelete(response);
  return check;
}

}  // namespace

void NoteOpenJob(const char* queue, int job) {
  const std::string folder = Folder();
  if (folder.empty() || job <= 0) return;
  const long pid = static_cast<long>(getpid());
  const std::string path = NotePath(folder, pid, job);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string text = StartTime(pid) + "\n" + Server() + "\n" + queue + "\n";
  const bool whole = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  if (!whole) unlink(path.c_str());
}

void ForgetJob(int job) {
  const std::string folder = Folder();
  if (folder.empty() || job <= 0) return;
  unlink(NotePath(folder, static_cast<long>(getpid()), job).c_str());
}

void CancelJobsOfEndedProcesses() {
  if (g_checked.load()) return;
  const std::string folder = Folder();
  if (folder.empty()) {
    g_checked.store(true);
    return;
  }
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  const std::string server = Server();
  http_t* http = nullptr;
  bool answered = true;
  while (dirent* entry = readdir(dir)) {
    long pid = 0;
    int job = 0;
    char extra = 0;
    if (std::sscanf(entry->d_name, "%ld-%d%c", &pid, &job, &extra) != 2 || pid <= 0 || job <= 0)
      continue;
    const std::string path = folder + "/" + entry->d_name;
    std::ifstream record(path);
    std::string started, recordServer, queue;
    if (!std::getline(record, started) || !std::getline(record, recordServer) ||
        !std::getline(record, queue)) {
      continue;
    }
    // A process that still runs (the same one: its start time agrees) owns its job.
    const bool alive = kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
    if (alive && (started.empty() || StartTime(pid) == started)) continue;
    if (recordServer != server) continue;  // another server's: for a process that uses it
    if (http == nullptr) {
      http = ConnectToServer();
      if (http == nullptr) {
        answered = false;
        break;
      }
    }
    Check check = Look(http, job);
    if (check == Check::Cancel) {
      const ipp_status_t status = cupsCancelJob2(http, queue.c_str(), job, 0);
      check = CancelTook(status) ? Check::Gone : Check::NoAnswer;
    }
    if (check == Check::NoAnswer) {
      answered = false;
      break;
    }
    unlink(path.c_str());  // cancelled, done, or printing: nothing more to do
  }
  closedir(dir);
  if (http != nullptr) httpClose(http);
  if (answered) g_checked.store(true);
}

}  // namespace tarnwick::cups
