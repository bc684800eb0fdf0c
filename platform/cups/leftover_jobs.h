// Jobs that must not stay on the server: a document that cannot be finished
// (its connection broke, the server restarted or stopped answering, the
// process ends) has its job cancelled on a connection of its own.
//
// A job that the server could not be asked to cancel then (it was down, or
// did not answer in time) is kept, and asked for again when the library next
// reaches the server: at the next document, the next dialog, and the end of
// the process. While the process ends, every wait is short (kEndWaitSeconds
// for connecting and as long again for the answer), and after the first that
// runs out no other is tried: the process's end does not wait on a server
// that does not answer.
#pragma once

namespace tarnwick::cups {

constexpr int kEndWaitSeconds = 2;

// Cancels the job of the queue (without its instance); false when the server
// could not be asked, in which case the job is kept for CancelKeptJobs. A
// job that is already done counts as cancelled.
bool CancelJob(const char* queue, int job);

// Asks again for the kept jobs, until the server fails to answer once; first,
// before the end of the process, for the jobs that ended processes recorded
// (job_notes.h).
void CancelKeptJobs();

// From now on the process is ending: short waits only.
void BeginProcessEnd();

}  // namespace tarnwick::cups
