#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace tw {

// Runs writes on a second thread, in the order given, so that copying one
// file overlaps the caller's work on the next ones. The caller takes the
// results in the same order, on its own thread; while it would wait, it
// runs a job itself.
class WriteQueue {
 public:
  // A write: true when the file was written, false when its name was taken.
  using Job = std::function<bool()>;
  struct Result {
    bool ran = false;      // false: dropped before it began
    bool written = false;  // what the job gave
    std::exception_ptr failure;
  };

  WriteQueue();
  WriteQueue(const WriteQueue&) = delete;
  WriteQueue& operator=(const WriteQueue&) = delete;
  // Lets the job under way end, drops the others; results not taken are lost.
  ~WriteQueue();

  void push(Job job);
  // The oldest result not taken is there to take without waiting.
  bool frontReady() const;
  // The oldest result not taken, once its job has run or been dropped; there
  // must be one. Until then the caller runs the newest job not begun.
  Result takeFront();
  // Jobs not begun yet are dropped: their results come with `ran` false.
  void dropWaiting();

 private:
  enum class State { Waiting, Running, Done };
  struct Entry {
    Job job;
    State state = State::Waiting;
    Result result;
  };
  // Runs `entry`, taken from the waiting ones, with the lock released.
  void run(Entry& entry, std::unique_lock<std::mutex>& lock);
  void work();

  std::deque<Entry> entries_;  // results not taken, oldest first
  bool stopping_ = false;
  mutable std::mutex mutex_;
  std::condition_variable job_given_;
  std::condition_variable job_done_;
  std::thread worker_;
};

}  // namespace tw
