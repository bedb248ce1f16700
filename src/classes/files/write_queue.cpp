/*
 * Jobs wait in one deque that the caller and a worker thread share under mutex_. An entry goes
 * from Waiting through Running to Done, or straight to Done when it is dropped. Jobs may end out
 * of order, as both threads run them, but entries leave only at the front, so results come out in
 * the order pushed.
 */
#include "classes/files/write_queue.h"

#include <algorithm>
#include <utility>

namespace tw {

// The thread starts here, which needs worker_ to stay the last member declared: the others then
// exist before work() uses them.
WriteQueue::WriteQueue() : worker_(&WriteQueue::work, this) {}

WriteQueue::~WriteQueue() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  job_given_.notify_one();
  worker_.join();
}

void WriteQueue::push(Job job) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(Entry{std::move(job), State::Waiting, {}});
  }
  job_given_.notify_one();
}

bool WriteQueue::frontReady() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return !entries_.empty() && entries_.front().state == State::Done;
}

WriteQueue::Result WriteQueue::takeFront() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (entries_.front().state != State::Done) {
    // The newest job is the one the worker would reach last.
    Entry& newest = entries_.back();
    // With A running and B and C waiting, the caller runs C; the back entry is then Done, so it
    // sleeps until another job ends.
    if (newest.state == State::Waiting)
      run(newest, lock);
    else
      job_done_.wait(lock);
  }
  Result result = std::move(entries_.front().result);
  entries_.pop_front();
  return result;
}

void WriteQueue::dropWaiting() {
  const std::lock_guard<std::mutex> lock(mutex_);
  for (Entry& entry : entries_) {
    if (entry.state != State::Waiting) continue;
    entry.state = State::Done;
    entry.job = nullptr;
  }
}

void WriteQueue::run(Entry& entry, std::unique_lock<std::mutex>& lock) {
  // A reference into the deque stays valid while others are added or taken,
  // and a running entry is never taken.
  entry.state = State::Running;
  Job job = std::move(entry.job);
  // Running was set under the lock, so neither the other thread nor dropWaiting can pick this
  // entry now.
  lock.unlock();
  Result result{true, false, nullptr};
  try {
    result.written = job();
  } catch (...) {
    result.failure = std::current_exception();
  }
  lock.lock();
  entry.result = std::move(result);
  entry.state = State::Done;
  job_done_.notify_all();
}

void WriteQueue::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    const auto waiting = [this] {
      return std::find_if(entries_.begin(), entries_.end(),
                          [](const Entry& entry) { return entry.state == State::Waiting; });
    };
    job_given_.wait(lock, [&] { return stopping_ || waiting() != entries_.end(); });
    if (stopping_) return;
    run(*waiting(), lock);
  }
}

}  // namespace tw
