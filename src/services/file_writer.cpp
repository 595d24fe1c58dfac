#include "services/file_writer.hpp"

#include "services/paths.hpp"
#include "services/private_file.hpp"

namespace dorvelle::services {

BackgroundFileWriter::BackgroundFileWriter(std::filesystem::path file)
    : file_(std::move(file)), thread_([this] { run(); }) {}

BackgroundFileWriter::~BackgroundFileWriter() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
    waiting_.reset();
  }
  wake_.notify_all();
  thread_.join();
}

void BackgroundFileWriter::write_later(std::string text) {
  {
    std::lock_guard guard(lock_);
    waiting_ = std::move(text);
  }
  wake_.notify_all();
}

Status BackgroundFileWriter::write_now(const std::string& text) {
  {
    std::unique_lock guard(lock_);
    waiting_.reset();
    idle_.wait(guard, [this] { return !writing_; });
    writing_ = true;
  }
  Status status = put(text);
  {
    std::lock_guard guard(lock_);
    writing_ = false;
  }
  idle_.notify_all();
  wake_.notify_all();
  return status;
}

void BackgroundFileWriter::wait_until_idle() {
  std::unique_lock guard(lock_);
  idle_.wait(guard, [this] { return !waiting_ && !writing_; });
}

Status BackgroundFileWriter::put(const std::string& text) const {
  if (auto made = create_private_directories(file_.parent_path()); !made) return made;
  return write_file_atomically(file_, text, kPrivateFileMode);
}

void BackgroundFileWriter::run() {
  std::unique_lock guard(lock_);
  for (;;) {
    wake_.wait(guard, [this] { return stopping_ || (waiting_ && !writing_); });
    if (stopping_) return;
    std::string text = std::move(*waiting_);
    waiting_.reset();
    writing_ = true;
    guard.unlock();
    static_cast<void>(put(text));  // the position memory reports nothing
    guard.lock();
    writing_ = false;
    idle_.notify_all();
  }
}

}  // namespace dorvelle::services
