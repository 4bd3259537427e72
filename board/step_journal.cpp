/*
 * Stores each step as a fixed-size binary record in a temporary file and reads ranges of them back
 * in batches. Appending encodes a step and advances the counters once the write is taken; reading
 * flushes, seeks to the first wanted record, decodes and hands over each step, then returns the
 * position to the end for the next append. Both directions share one file position and one error
 * text, and once that text is set every further append or read fails.
 */
#include "board/step_journal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One step as the file keeps it: repetition (4 bytes), step number (2), flags (1), then the
// four images (4 each), all little-endian.
constexpr std::size_t kRepetitionAt = 0;
constexpr std::size_t kNumberAt = 4;
constexpr std::size_t kFlagsAt = 6;
constexpr std::size_t kImagesAt = 7;
constexpr std::size_t kImageSize = 4;
constexpr std::size_t kImageCount = 4;
// 7 + 4 * 4 = 23 bytes. As every record has this size, step i starts at i * 23, which is what lets
// a range be found by seeking.
constexpr std::size_t kRecordSize = kImagesAt + kImageCount * kImageSize;
using Record = std::array<unsigned char, kRecordSize>;

// Flags: the verdict, then one bit for each image that was read.
constexpr unsigned kPassedFlag = 1u;
// The images take bits 2, 4, 8 and 16, by shifting this one by the image's index.
constexpr unsigned kFirstImageFlag = 2u;

constexpr char kNamePrefix[] = ".tv7r45-steps-";
// Steps are read back this many at a time.
constexpr std::size_t kRecordsPerRead = 256;

#ifdef _WIN32
// The C library deletes a file opened with "D" when it is closed; Windows cannot remove an
// open file.
constexpr char kOpenMode[] = "w+bD";
#else
// Made new, never opened where something already stands; unlinked at once below.
constexpr char kOpenMode[] = "w+bx";
#endif

// Writes only the low `bytes` bytes of value, so a larger value loses its upper part: the step
// number, kept in two bytes, must lie within 0..65535.
void PutWord(Record& record, std::size_t at, std::uint32_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i)
    record[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint32_t GetWord(const Record& record, std::size_t at, std::size_t bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < bytes; ++i)
    value |= std::uint32_t{record[at + i]} << (8 * i);
  return value;
}

// The position here fixes both an image's flag bit and its slot in the record, so Decode must list
// the same fields in the same order.
std::array<const std::optional<std::uint32_t>*, kImageCount> Images(const StepRecord& step) {
  return {&step.rest1, &step.rest2, &step.active1, &step.active2};
}

Record Encode(const StepRecord& step) {
  Record record{};
  PutWord(record, kRepetitionAt, static_cast<std::uint32_t>(step.repetition), kNumberAt);
  PutWord(record, kNumberAt, static_cast<std::uint32_t>(step.n), kFlagsAt - kNumberAt);
  unsigned flags = step.passed ? kPassedFlag : 0u;
  const auto images = Images(step);
  for (std::size_t i = 0; i < kImageCount; ++i) {
    // An image that was not read leaves its slot zero and its flag clear, which tells it from an
    // image that read as 0. A passed step with only rest1 and active1 has flags 1 + 2 + 8 = 11.
    if (!images[i]->has_value())
      continue;
    flags |= kFirstImageFlag << i;
    PutWord(record, kImagesAt + i * kImageSize, **images[i], kImageSize);
  }
  record[kFlagsAt] = static_cast<unsigned char>(flags);
  return record;
}

// Images whose flag is clear stay empty, as a new StepRecord has them.
StepRecord Decode(const Record& record) {
  StepRecord step;
  step.repetition = static_cast<int>(GetWord(record, kRepetitionAt, kNumberAt));
  step.n = static_cast<int>(GetWord(record, kNumberAt, kFlagsAt - kNumberAt));
  const unsigned flags = record[kFlagsAt];
  step.passed = (flags & kPassedFlag) != 0;
  std::array<std::optional<std::uint32_t>*, kImageCount> images{&step.rest1, &step.rest2,
                                                                &step.active1, &step.active2};
  for (std::size_t i = 0; i < kImageCount; ++i) {
    if ((flags & (kFirstImageFlag << i)) != 0)
      *images[i] = GetWord(record, kImagesAt + i * kImageSize, kImageSize);
  }
  return step;
}

// A long run's file outgrows what fseek's long can reach on Windows.
bool SeekTo(std::FILE* file, std::int64_t offset) {
#ifdef _WIN32
  return _fseeki64(file, offset, SEEK_SET) == 0;
#else
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

// Two 32-bit draws make one 64-bit value, printed as 16 hex digits; with the terminator that is 17
// of the 24 characters.
std::string RandomSuffix() {
  std::random_device random;
  const std::uint64_t value = (std::uint64_t{random()} << 32) | random();
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

std::optional<StepJournal> StepJournal::Open(std::string& error) {
  std::error_code folder_error;
  const fs::path folder = fs::temp_directory_path(folder_error);
  if (folder_error) {
    error = "the temporary folder is unknown: " + folder_error.message();
    return std::nullopt;
  }
  const fs::path path = folder / (kNamePrefix + RandomSuffix());
  StepJournal journal;
  journal.file_.reset(std::fopen(path.string().c_str(), kOpenMode));
  if (!journal.file_) {
    error = "cannot make " + path.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
#ifndef _WIN32
  // Nameless from here: nothing is left behind, even by a process that is killed.
  std::remove(path.string().c_str());
#endif
  return journal;
}

bool StepJournal::append(const StepRecord& step) {
  // An earlier failure, of a read as well as a write, blocks the append, so the first reason is
  // the one kept.
  if (!error_.empty())
    return false;
  if (!file_) {
    error_ = "the run's steps have no file";
    return false;
  }
  const Record record = Encode(step);
  if (std::fwrite(record.data(), record.size(), 1, file_.get()) != 1) {
    error_ = std::string("the run's steps could not be kept: ") + std::strerror(errno);
    return false;
  }
  // Counted only after the write was taken, since size_ also bounds the reads and gives the place
  // of the next append. The data may still sit in the stream's buffer, so a full disk can first
  // show at a later flush.
  ++size_;
  failed_ += step.passed ? 0 : 1;
  last_repetition_ = step.repetition;
  return true;
}

bool StepJournal::for_each(const std::function<bool(const StepRecord&)>& visit) const {
  return for_range(0, size_, visit);
}

// The visitor must not append to or read this same journal, because that would move the file
// position between two batches.
bool StepJournal::for_range(std::int64_t first, std::int64_t count,
                            const std::function<bool(const StepRecord&)>& visit) const {
  if (!error_.empty())
    return false;
  // Nothing to visit counts as success, a journal without a file included.
  if (!file_ || first >= size_ || count <= 0)
    return true;
  std::FILE* file = file_.get();
  const auto failed = [this](const char* what) {
    error_ = std::string("the run's steps could not be ") + what + ": " + std::strerror(errno);
    return false;
  };
  // A stream open for both must be flushed or repositioned between writing and reading. Flushing
  // separately also lets a lost write be reported as such.
  if (std::fflush(file) != 0)
    return failed("kept");
  if (!SeekTo(file, first * static_cast<std::int64_t>(kRecordSize)))
    return failed("read back");
  std::vector<Record> records(kRecordsPerRead);
  // Cuts the range at the last step: with 300 steps, first 290 and count 50 leave 10.
  std::int64_t left = std::min(count, size_ - first);
  bool more = true;
  while (left > 0 && more) {
    // 600 steps are read as 256, 256 and 88.
    const auto want =
        static_cast<std::size_t>(std::min<std::int64_t>(left, std::int64_t{kRecordsPerRead}));
    const std::size_t got = std::fread(records.data(), kRecordSize, want, file);
    // The range was already cut to the steps written, so a short read means failure, not the
    // normal end.
    if (got != want)
      return failed("read back");
    left -= static_cast<std::int64_t>(got);
    // When visit returns false, the rest of the batch is dropped and no further one is read, but
    // the position is still restored below.
    for (std::size_t i = 0; i < got && more; ++i)
      more = visit(Decode(records[i]));
  }
  // Later appends go after the last step again.
  if (!SeekTo(file, size_ * static_cast<std::int64_t>(kRecordSize)))
    return failed("read back");
  return true;
}
