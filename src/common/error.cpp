/*
 * Gives both error types two texts: display() is a sentence for people, debug() the kind's name
 * with its contents quoted and escaped. An AppError of kind Folder leaves both to the FolderError
 * it holds, because its own message is empty. Neither text shows the cause or the unknown-outcome
 * flag, so a caller that needs them must ask the error itself.
 */
#include "common/error.h"

#include <fmt/format.h>

namespace tarnel {

std::string FolderError::display() const {
  switch (kind_) {
    case Kind::Inaccessible:
      return "folder does not exist or cannot be accessed: " + path_;
    case Kind::NotADirectory:
      return "not a folder: " + path_;
    case Kind::DriveRoot:
      return "watching an entire drive is not allowed: " + path_;
    case Kind::SystemFolder:
      return "system folders cannot be watched: " + path_;
    case Kind::AlreadyWatched:
      return "this folder is already being watched";
    case Kind::Overlaps:
      return "overlaps the watched folder " + path_ + "; watched folders cannot be nested";
  }
  return {};
}

std::string FolderError::debug() const {
  // Indexed by the enum's value, so the names must stand in the order of Kind: a kind added or
  // moved there alone would give a wrong name or read past the end.
  static constexpr const char* kNames[] = {"Inaccessible", "NotADirectory",  "DriveRoot",
                                           "SystemFolder", "AlreadyWatched", "Overlaps"};
  const char* name = kNames[static_cast<int>(kind_)];
  // This kind carries no path, so its name stands without an empty pair of quotes.
  if (kind_ == Kind::AlreadyWatched) return name;
  return fmt::format("{}({:?})", name, path_);
}

std::string AppError::display() const {
  switch (kind_) {
    case Kind::Db:
      return "database error: " + message_;
    case Kind::Json:
      return "settings could not be read: " + message_;
    case Kind::Io:
      return message_;
    case Kind::Folder:
      return folder_.display();
    case Kind::NotFound:
    case Kind::Invalid:
      return message_;
  }
  return {};
}

std::string AppError::debug() const {
  switch (kind_) {
    case Kind::Db:
      return fmt::format("Db({:?})", message_);
    case Kind::Json:
      return fmt::format("Json({:?})", message_);
    case Kind::Io:
      // Doubled braces print as single ones: Io { code: 2, message: "..." }.
      return fmt::format("Io {{ code: {}, message: {:?} }}", os_code_, message_);
    case Kind::Folder:
      return "Folder(" + folder_.debug() + ")";
    case Kind::NotFound:
      return fmt::format("NotFound({:?})", message_);
    case Kind::Invalid:
      return fmt::format("Invalid({:?})", message_);
  }
  return {};
}

}  // namespace tarnel
