/*
 * Folds any number of asks into single writes on one background loop. Under lock_, wanted_ marks
 * an ask not yet begun and writing_ a write under way, here or in write_here. wake_ rouses the
 * loop; idle_ rouses those waiting for a write to end.
 */
#include "services/writer_thread.hpp"

#include <utility>

namespace dorvelle::services {

// thread_ is declared last, so the lock and flags exist before run() touches them.
WriterThread::WriterThread(std::function<Write()> take, AtStop at_stop)
    : take_(std::move(take)), at_stop_(at_stop), thread_([this] { run(); }) {}

void WriterThread::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void WriterThread::ask(const std::function<void()>& leave) {
  {
    std::lock_guard guard(lock_);
    if (leave) leave();
    wanted_ = true;
  }
  wake_.notify_all();
}

Status WriterThread::write_here(const std::function<void()>& drop, const std::function<Status()>& write) {
  {
    std::unique_lock guard(lock_);
    wanted_ = false;
    if (drop) drop();
    // Waiting lets go of the lock, so an ask made meanwhile sets wanted_ again and is written
    // afterwards.
    idle_.wait(guard, [this] { return !writing_; });
    writing_ = true;
  }
  Status status = write();
  {
    std::lock_guard guard(lock_);
    writing_ = false;
  }
  idle_.notify_all();
  wake_.notify_all();
  return status;
}

void WriterThread::wait_until_idle() {
  std::unique_lock guard(lock_);
  idle_.wait(guard, [this] { return !wanted_ && !writing_; });
}

void WriterThread::run() {
  std::unique_lock guard(lock_);
  for (;;) {
    wake_.wait(guard, [this] { return stopping_ || (wanted_ && !writing_); });
    if (stopping_ && (at_stop_ == AtStop::drop || !wanted_)) return;
    wanted_ = false;
    writing_ = true;
    const Write write = take_();
    guard.unlock();
    if (write) write();
    guard.lock();
    writing_ = false;
    idle_.notify_all();
  }
}

}  // namespace dorvelle::services
