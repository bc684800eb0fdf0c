// The compressing threads (compressor.h) over zlib.
#include "platform/cups/compressor.h"

#include <zlib.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace tarnwick::cups {
namespace {

// One job on a stream made ready by deflateInit at the job's level.
void Deflate(z_stream& z, Compressor::Job& job) {
  job.ok = false;
  z.next_in = job.in.data();
  z.avail_in = static_cast<uInt>(job.in.size());
  z.next_out = job.out.data();
  z.avail_out = static_cast<uInt>(job.out.size());
  // Z_FINISH in a single call gives Z_STREAM_END only when the whole stream fits into out, so the
  // caller must size out for the worst case beforehand. With too little room ok stays false and
  // out keeps its size.
  if (deflate(&z, Z_FINISH) == Z_STREAM_END) {
    job.out.resize(z.total_out);
    job.ok = true;
  }
  job.in = {};
}

}  // namespace

class Compressor::Pool {
 public:
  Pool(int count, int level) : level_(level) {
    try {
      for (int i = 0; i < count; ++i) threads_.emplace_back([this] { Run(); });
    } catch (const std::system_error&) {
      // Fewer threads than asked, maybe none: the writer compresses itself.
    }
  }
  ~Pool() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stop_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  int Count() const { return static_cast<int>(threads_.size()); }
  // The queue holds the bare pointer: the job must stay in place until it is done, and must come
  // in with done false, since nothing here resets it.
  void Submit(Job* job) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      todo_.push_back(job);
    }
    work_.notify_one();
  }
  void Wait(const Job* job) {
    std::unique_lock<std::mutex> hold(mutex_);
    finished_.wait(hold, [job] { return job->done; });
  }
  bool Done(const Job* job) {
    std::lock_guard<std::mutex> hold(mutex_);
    return job->done;
  }

 private:
  void Run() {
    z_stream z{};
    const bool ready = deflateInit(&z, level_) == Z_OK;
    for (;;) {
      Job* job = nullptr;
      {
        std::unique_lock<std::mutex> hold(mutex_);
        work_.wait(hold, [this] { return stop_ || !todo_.empty(); });
        // Woken with an empty queue means stop_ is set. Jobs still queued at that point are
        // compressed first, so the destructor's join waits for them too.
        if (todo_.empty()) break;
        job = todo_.front();
        todo_.pop_front();
      }
      // The reset keeps the stream's memory and level but sets total_out back to 0, which Deflate
      // takes as this job's length.
      if (ready && deflateReset(&z) == Z_OK) {
        Deflate(z, *job);
      } else {
        // A thread without a usable stream still takes jobs and marks them done, or Wait would
        // block for good.
        job->ok = false;
      }
      {
        std::lock_guard<std::mutex> hold(mutex_);
        job->done = true;
      }
      // Waiters for different jobs share finished_, so waking just one could wake the wrong one.
      finished_.notify_all();
    }
    if (ready) deflateEnd(&z);
  }

  int level_;
  std::mutex mutex_;
  std::condition_variable work_, finished_;
  std::deque<Job*> todo_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

Compressor::Compressor(int threads, int level) : level_(level) {
  if (threads > 0) pool_ = std::make_unique<Pool>(threads, level);
  // A pool without threads would queue jobs that nobody takes; without a pool, Submit compresses
  // before it returns.
  if (pool_ && pool_->Count() == 0) pool_.reset();
}

Compressor::~Compressor() = default;

int Compressor::Threads() const { return pool_ ? pool_->Count() : 0; }

void Compressor::Submit(Job* job) {
  if (pool_) {
    pool_->Submit(job);
    return;
  }
  Compress(*job, level_);
  job->done = true;
}

void Compressor::Wait(const Job* job) {
  if (pool_) pool_->Wait(job);
}

bool Compressor::Done(const Job* job) { return pool_ ? pool_->Done(job) : job->done; }

void Compressor::Compress(Job& job, int level) {
  z_stream z{};
  job.ok = false;
  if (deflateInit(&z, level) != Z_OK) return;
  Deflate(z, job);
  deflateEnd(&z);
}

}  // namespace tarnwick::cups
