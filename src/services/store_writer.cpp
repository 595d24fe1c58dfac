/*
 * Funnels timed and explicit saves into one request, which queues an optional callback and asks
 * the thread for a write. The thread calls take for the job. That job writes once, then answers
 * the callbacks it took.
 */
#include "services/store_writer.hpp"

#include <future>
#include <utility>

namespace dorvelle::services {

StoreWriter::StoreWriter(platform::Platform& loop, std::function<Status()> write)
    : loop_(loop),
      write_(std::move(write)),
      thread_([this] { return take(); }, WriterThread::AtStop::finish) {}

void StoreWriter::schedule() {
  cancel_scheduled();
  scheduled_ = loop_.start_timer(kSaveDelay, [this] {
    // The timer has fired, so its id is dropped before a later cancel could use it.
    scheduled_.reset();
    request(nullptr);
  });
}

void StoreWriter::cancel_scheduled() {
  if (scheduled_) loop_.cancel_timer(*scheduled_);
  scheduled_.reset();
}

void StoreWriter::stop() {
  cancel_scheduled();
  thread_.stop();
}

void StoreWriter::save(std::function<void(Status)> done) {
  cancel_scheduled();
  request([loop = &loop_, done = std::move(done)](const Status& status) {
    if (done) loop->post([done, status] { done(status); });
  });
}

Status StoreWriter::save_and_wait() {
  cancel_scheduled();
  std::promise<Status> written;
  auto outcome = written.get_future();
  // Capturing the local promise by reference holds because get() blocks until it is set.
  request([&written](const Status& status) { written.set_value(status); });
  return outcome.get();
}

void StoreWriter::request(Finished finished) {
  thread_.ask([&] {
    if (finished) waiting_.push_back(std::move(finished));
  });
}

// The write starts after every ask it takes, so it holds all their changes.
WriterThread::Write StoreWriter::take() {
  // Emptying the queue here leaves later asks for the next write.
  return [this, finished = std::exchange(waiting_, {})] {
    const Status status = write_();
    // Counted before the answers, so a caller woken by save_and_wait already sees its write.
    writes_finished_.fetch_add(1);
    for (const auto& tell : finished) tell(status);
  };
}

}  // namespace dorvelle::services
