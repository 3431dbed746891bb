#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <string_view>

namespace kovarn {

// What a host service reports: its kind and, where the host had them, its own words for the
// failure ("Permission denied"), for the sysop. Made in one place per host from the host's own
// error codes. A small value that never allocates: a status is compared with its kind as an
// enum is (status == Status::kOk), and a kind is a status (return Status::kNotFound).
class Status {
 public:
  enum Kind : std::uint8_t {
    kOk,
    kNotFound,      // no such file or directory; a name the host cannot hold
    kNoMatch,       // a search that nothing matches: no host error stands behind it
    kDirectory,     // a directory stands where a file was asked for
    kUnmapped,      // the name's drive stands for no host directory
    kReadOnly,      // no permission to write (or to read, or to run) the file
    kIoError,       // any other failure of the host
    kShortRead,     // fewer bytes than asked for were there to read
    kBusy,          // another process holds a lock on the bytes
    kNotSupported,  // the host cannot lock this file at all (a file system without locks)
  };
  // Room for the words: a host path and the host's reason. Longer words are cut.
  static constexpr std::size_t kWordsCapacity = 1024;

  Status(Kind kind = kOk) : kind_(kind) {}  // NOLINT: a kind is a status without words
  Status(Kind kind, std::string_view words) : kind_(kind) { SetWords(words); }
  Status(const Status& other) : kind_(other.kind_) { SetWords(other.words()); }
  Status& operator=(const Status& other) {
    if (this != &other) {
      kind_ = other.kind_;
      SetWords(other.words());
    }
    return *this;
  }

  Kind kind() const { return kind_; }
  bool ok() const { return kind_ == kOk; }
  // The host's own words, or "" where it had none (a short read, a failure the door found).
  std::string_view words() const { return std::string_view(words_, length_); }

  friend bool operator==(const Status& status, Kind kind) { return status.kind_ == kind; }
  // Two statuses are alike when their kinds are, whatever their words.
  friend bool operator==(const Status& a, const Status& b) { return a.kind_ == b.kind_; }

 private:
  void SetWords(std::string_view words) {
    length_ = static_cast<std::uint16_t>(words.size() < kWordsCapacity ? words.size() : kWordsCapacity);
    if (length_ > 0) std::memcpy(words_, words.data(), length_);
  }

  Kind kind_;
  std::uint16_t length_ = 0;
  char words_[kWordsCapacity];  // only the first length_ bytes are ever set or read
};

// The kind's name and the words, as a test shows a status it did not expect.
void PrintTo(const Status& status, std::ostream* out);
void PrintTo(Status::Kind kind, std::ostream* out);

// Every host's words for a lock that another process holds.
inline constexpr std::string_view kInUseWords = "in use by another process (locked)";

// Every host's words for a search that nothing matches.
inline constexpr std::string_view kNoMatchWords = "no file matches";

}  // namespace kovarn
