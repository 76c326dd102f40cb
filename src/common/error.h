// The back end's one error type. Every store operation, the settings, the
// pipeline, the commands and the connector return a value or an AppError; its
// display text is what the page and the assistant receive, word for word, so
// the texts here are part of the program's interface.
#pragma once

#include <cstdint>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarnel {

// Why a folder cannot be watched or used as a destination.
class FolderError {
 public:
  enum class Kind { Inaccessible, NotADirectory, DriveRoot, SystemFolder, AlreadyWatched, Overlaps };

  static FolderError inaccessible(std::string path) { return {Kind::Inaccessible, std::move(path)}; }
  static FolderError not_a_directory(std::string path) { return {Kind::NotADirectory, std::move(path)}; }
  static FolderError drive_root(std::string path) { return {Kind::DriveRoot, std::move(path)}; }
  static FolderError system_folder(std::string path) { return {Kind::SystemFolder, std::move(path)}; }
  static FolderError already_watched() { return {Kind::AlreadyWatched, {}}; }
  // `watched` is the path of the watched folder this one overlaps.
  static FolderError overlaps(std::string watched) { return {Kind::Overlaps, std::move(watched)}; }

  Kind kind() const { return kind_; }
  const std::string& path() const { return path_; }
  std::string display() const;
  // Names the variant and its contents, for start-up failure reports.
  std::string debug() const;

  bool operator==(const FolderError&) const = default;

 private:
  FolderError(Kind kind, std::string path) : kind_(kind), path_(std::move(path)) {}
  Kind kind_;
  std::string path_;
};

class AppError {
 public:
  enum class Kind { Db, Json, Io, Folder, NotFound, Invalid };
  // A condition that a caller decides on, carried as a value beside the
  // kind: the text is for people and may be reworded, so no code reads it
  // to tell one case from another.
  enum class Cause {
    None,
    // The source of a move changed while it was being moved, so it stayed.
    ChangedWhileMoved,
    // An image has more pixels than the decoder allows: refused from its
    // header, so no other decoder need try it.
    ImageTooLarge,
    // The disk (or the user's quota) has no room left for what was written:
    // SQLite's SQLITE_FULL, or ENOSPC / EDQUOT from the system. It passes
    // once space is freed, so what failed may be tried again then.
    DiskFull,
    // SQLite gave up waiting for a lock another connection held (SQLITE_BUSY,
    // SQLITE_LOCKED): the same write may succeed a moment later.
    DatabaseBusy,
    // The file's drive is not there now (a stick pulled while its job ran):
    // the file is away, not gone, and its job waits until the drive is back.
    DriveAway,
    // A decoder refused the file's content as invalid (cut short, broken):
    // the file is damaged, not of a kind this computer cannot read.
    Damaged,
    // The system refused memory (or descriptors) for now: what failed for
    // want of it is tried again once there may be some.
    ResourcesShort,
  };

  // A failure of SQLite or of our binding; `message` is SQLite's own text.
  static AppError db(std::string message) { return {Kind::Db, std::move(message)}; }
  // A failure to read or write JSON; displayed with the settings prefix
  // wherever it arises.
  static AppError json(std::string message) { return {Kind::Json, std::move(message)}; }
  // An operating-system error; `message` is already the full OS error text
  // (see platform/os_error.h), displayed with nothing before it.
  static AppError io(std::string message, int os_code = 0) {
    AppError e{Kind::Io, std::move(message)};
    e.os_code_ = os_code;
    return e;
  }
  static AppError folder(FolderError f) {
    AppError e{Kind::Folder, {}};
    e.folder_ = std::move(f);
    return e;
  }
  static AppError not_found(std::string text) { return {Kind::NotFound, std::move(text)}; }
  static AppError invalid(std::string text) { return {Kind::Invalid, std::move(text)}; }

  // The same error, naming the condition a caller acts on.
  AppError with_cause(Cause cause) && {
    cause_ = cause;
    return std::move(*this);
  }
  // The same error of a write whose outcome is not known yet: its commit
  // failed at the sync, so the transaction may still be applied at the
  // database's next open, and nothing could make sure it will not be.
  AppError with_outcome_unknown() && {
    outcome_unknown_ = true;
    return std::move(*this);
  }

  Kind kind() const { return kind_; }
  Cause cause() const { return cause_; }
  bool outcome_unknown() const { return outcome_unknown_; }
  // The carried text: SQLite's or the JSON reader's message, the OS error
  // text, or the caller's sentence. Empty for Folder.
  const std::string& message() const { return message_; }
  // errno of an Io error, 0 when it did not come from a system call.
  int os_code() const { return os_code_; }
  const FolderError& folder_error() const { return folder_; }

  std::string display() const;
  std::string debug() const;

 private:
  AppError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  Kind kind_;
  std::string message_;
  int os_code_ = 0;
  Cause cause_ = Cause::None;
  bool outcome_unknown_ = false;
  FolderError folder_ = FolderError::already_watched();
};

// A panic's text made from a format (log::panic_text): `plain` as what()
// gives it, `marked` with each value in its mark (common/log_marks.h), as
// the crash report takes it.
struct PanicText {
  std::string plain;
  std::string marked;
};

// What would be a crash elsewhere: a broken invariant. Thrown, and caught by
// the worker, the command dispatcher and the connector loop, which carry on.
// Raising one runs the panic hook (common/panic_hook.h) at once, with the
// place it was raised, so the desktop program records it even when it is
// caught later. The program raises one with a literal or with
// log::panic_text, so its text is the program's own words (the build
// refuses any other); a text made at run time is for the tests.
class Panic : public std::logic_error {
 public:
  explicit Panic(const char* message, std::source_location where = std::source_location::current());
  explicit Panic(const std::string& message, std::source_location where = std::source_location::current());
  explicit Panic(PanicText text, std::source_location where = std::source_location::current());

  // Source file (relative to the source tree) and line where it was raised.
  std::string_view file() const { return file_; }
  uint32_t line() const { return line_; }
  // The text with its values marked, as the panic hook receives it.
  const std::string& marked_text() const { return marked_; }

 private:
  std::string marked_;
  std::string_view file_;
  uint32_t line_;
};

}  // namespace tarnel
