#pragma once
// A thread of an owner's own that writes its file when asked, so no write
// ever holds up the windows. Asks made while a write waits or runs are
// answered by one write that starts after them all.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/result.hpp"

namespace dorvelle::services {

class WriterThread {
 public:
  // What a write does, off the lock.
  using Write = std::function<void()>;
  // What is asked for at the end of the run: the last write made, or dropped.
  enum class AtStop { finish, drop };

  // `take` runs on the thread, under the lock, as each write starts: it
  // takes what the asks left (see `ask`) and gives the write to make.
  WriterThread(std::function<Write()> take, AtStop at_stop);
  // Stops the thread; the owner stops it first wherever `take` or the write
  // reaches members that go before this one.
  ~WriterThread() { stop(); }
  WriterThread(const WriterThread&) = delete;
  WriterThread& operator=(const WriterThread&) = delete;

  // `leave` (may be empty) runs under the lock: what the next write takes.
  void ask(const std::function<void()>& leave = {});
  // Drops an ask not yet begun (`drop`, under the lock, forgets what it
  // left), lets a write under way finish, then runs `write` on the calling
  // thread, the thread's own writes held off meanwhile.
  Status write_here(const std::function<void()>& drop, const std::function<Status()>& write);
  // Until no write waits or runs.
  void wait_until_idle();
  void stop();

 private:
  void run();

  const std::function<Write()> take_;
  const AtStop at_stop_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  bool wanted_ = false;
  bool writing_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace dorvelle::services
