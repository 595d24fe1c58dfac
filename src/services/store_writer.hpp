#pragma once
// What both stores do to save: a save 100 ms after the last change, written
// on a writer thread of the store's own, so no write ever holds up the
// windows. A save asked for is answered once a write that started after the
// ask has ended: one write answers every ask made while another ran.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/platform.hpp"
#include "services/writer_thread.hpp"

namespace dorvelle::services {

class StoreWriter {
 public:
  static constexpr std::chrono::milliseconds kSaveDelay{100};

  // `write` runs on the writer thread and writes everything changed so far.
  StoreWriter(platform::Platform& loop, std::function<Status()> write);
  ~StoreWriter() { stop(); }
  StoreWriter(const StoreWriter&) = delete;
  StoreWriter& operator=(const StoreWriter&) = delete;

  // The loop's thread only, as are save, save_and_wait and stop.
  void schedule();
  // Cancels a scheduled save and writes now; `done` runs on the loop's
  // thread with the outcome.
  void save(std::function<void(Status)> done);
  // Writes now and waits: for the orderly exit, when nothing waits on the UI.
  Status save_and_wait();
  // Until no write waits or runs.
  void wait_until_idle() { thread_.wait_until_idle(); }
  // Cancels a scheduled save; a write asked for is made first. The owner
  // stops it before the members `write` reaches go.
  void stop();
  std::uint64_t writes_finished() const { return writes_finished_.load(); }

 private:
  using Finished = std::function<void(Status)>;  // runs on the writer thread
  void cancel_scheduled();
  void request(Finished finished);
  WriterThread::Write take();

  platform::Platform& loop_;
  const std::function<Status()> write_;
  std::optional<platform::TimerId> scheduled_;  // loop's thread only
  std::vector<Finished> waiting_;               // under the thread's lock
  std::atomic<std::uint64_t> writes_finished_{0};
  WriterThread thread_;  // last: stopped before the rest goes
};

}  // namespace dorvelle::services
