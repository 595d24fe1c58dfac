/*
 * Writes one private file's text through a writer thread, or at once on request. Both ways end in
 * put, and at most one text waits, the latest.
 */
#include "services/file_writer.hpp"

#include <utility>

#include "services/paths.hpp"
#include "services/private_file.hpp"

namespace dorvelle::services {

BackgroundFileWriter::BackgroundFileWriter(std::filesystem::path file)
    : file_(std::move(file)),
      thread_(
          [this]() -> WriterThread::Write {
            if (!waiting_) return {};
            // The text moves into the returned write, leaving `waiting_` empty for the next one.
            return [this, text = *std::exchange(waiting_, std::nullopt)] {
              ignore_result(put(text),
                            "a position not written is written again at the next move and at the exit");
            };
          },
          WriterThread::AtStop::drop) {}

void BackgroundFileWriter::write_later(std::string text) {
  thread_.ask([&] { waiting_ = std::move(text); });
}

Status BackgroundFileWriter::write_now(const std::string& text) {
  // The waiting text is older than this one, so it is dropped.
  return thread_.write_here([this] { waiting_.reset(); }, [&] { return put(text); });
}

Status BackgroundFileWriter::put(const std::string& text) const {
  if (auto made = create_private_directories(file_.parent_path()); !made) return made;
  return write_file_atomically(file_, text, kPrivateFileMode);
}

}  // namespace dorvelle::services
