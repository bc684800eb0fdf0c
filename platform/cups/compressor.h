// The compressing threads of the PDF writer (pdf_writer.h): zlib streams
// made on a few threads of the library's own, each image one job.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace tarnwick::cups {

// Threads that compress images with zlib, each image one job, each thread
// with its own stream for all its jobs. Made once and kept: the threads and
// their memory are made once, not for each document.
class Compressor {
 public:
  struct Job {
    std::vector<uint8_t> in;   // the samples; released once compressed
    std::vector<uint8_t> out;  // room for the zlib stream, then the stream
    bool ok = false;
    bool done = false;  // under the compressor's lock
  };
  // threads may come out fewer (none to be had): Threads() tells.
  Compressor(int threads, int level);
  ~Compressor();
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
  int Threads() const;
  int Level() const { return level_; }
  void Submit(Job* job);
  void Wait(const Job* job);
  bool Done(const Job* job);
  // Compresses on the calling thread.
  static void Compress(Job& job, int level);

 private:
  class Pool;
  int level_;
  std::unique_ptr<Pool> pool_;
};

}  // namespace tarnwick::cups
