// The jobs of this library's documents, recorded while they are open, so
// that a process that ends without its unload (SIGKILL, a crash) leaves a
// note for the next process of the library: the next one cancels each such
// job that is still held on its server with no document, and only those.
//
// The records are files in a folder of the user's own, made owner-only
// (0700) and used only when it is a real folder of this user's that nobody
// else may write: $XDG_RUNTIME_DIR/tarnwick-jobs, else
// ${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick-jobs (only the last folder is
// made). Without such a folder nothing is recorded. One file a job, named
// "<pid>-<job>", holding the process's start time, the server and the queue.
#pragma once

namespace tarnwick::cups {

void NoteOpenJob(const char* queue, int job);
// The job is done with (finished or cancelled).
void ForgetJob(int job);

// Once the server answers: the jobs recorded by processes of this user that
// are gone, on the server this process uses, are cancelled when held with no
// document; their records go. Bounded by the usual waits; asked once a
// process, until the server has answered.
void CancelJobsOfEndedProcesses();

}  // namespace tarnwick::cups
