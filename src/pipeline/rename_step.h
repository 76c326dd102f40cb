// Carrying out a decided rename on the disk: the file gets its new name in its
// destination folder, never replacing another file and never touched when it
// changed after it was analysed; or, for a file that is also converted, the
// conversion writes the new file under the new name. Both record their intent
// in the job row before anything moves, so an interrupted move can be finished
// by the start-up recovery.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "convert/formats.h"
#include "store/store.h"

namespace tarnel::pipeline {

// What was recorded about a file when its job was created or reset, and what
// the file must still match before it is renamed.
struct ExpectedIdentity {
  std::optional<std::string> file_id;
  uint64_t size = 0;
  int64_t modified_ns = 0;  // last write, nanoseconds since 1970; 0 for earlier times
};

struct RenameOutcome {
  // Failed: the file moved to `path`, but what a program wrote to it
  // meanwhile could be kept nowhere; the job is "failed" there with `text`.
  enum class Kind { Renamed, Changed, AlreadyNamed, Duplicate, NoFreeName, NotConverted, Failed };
  Kind kind = Kind::Changed;
  // Renamed, Failed: where the file is now; Duplicate: the existing copy.
  std::filesystem::path path;
  // NotConverted, Failed: the sentence for the user. Renamed: what the job
  // must tell besides (an original that stayed where it was, a second
  // version kept beside the file), or empty.
  std::string text;

  static RenameOutcome renamed(std::filesystem::path p) { return {Kind::Renamed, std::move(p), {}}; }
  static RenameOutcome changed() { return {Kind::Changed, {}, {}}; }
  static RenameOutcome already_named() { return {Kind::AlreadyNamed, {}, {}}; }
  static RenameOutcome duplicate(std::filesystem::path p) { return {Kind::Duplicate, std::move(p), {}}; }
  static RenameOutcome no_free_name() { return {Kind::NoFreeName, {}, {}}; }
  static RenameOutcome not_converted(std::string t) { return {Kind::NotConverted, {}, std::move(t)}; }
  static RenameOutcome failed(std::filesystem::path p, std::string t) {
    return {Kind::Failed, std::move(p), std::move(t)};
  }
};

// True when both paths name the same file: the same text, or two names of one
// existing file (a case-insensitive file system). Letter case alone never
// makes two names one: on Linux "Invoice.pdf" and "invoice.pdf" are usually
// two different files.
bool names_same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// The extension of the file name as written (case kept): the text after the
// last dot; empty for a name without a dot, one whose only dot is its first
// character, and "..".
std::string file_extension_text(const std::filesystem::path& path);

// Whether `target` is another file with the content of `source`, which a
// rename to it leaves unchanged as a second copy; false too when it cannot
// be told (no file there, unreadable).
bool is_second_copy_of(const std::filesystem::path& source, const std::filesystem::path& target);

// "Same content as “{name}”, which is already there: this is a second copy,
// so it was left unchanged."
std::string duplicate_reason(const std::filesystem::path& existing);

// The same, told on a suggestion before it is approved: "Same content as
// “{name}”, which is already there: approving leaves this copy unchanged."
std::string second_copy_note(const std::filesystem::path& existing);

// A waiting job's reason with that note in front of the rest of it (`rest`,
// empty for none).
std::string with_second_copy_note(const std::filesystem::path& existing, std::string_view rest);

// The key in a waiting job's details naming the file its second-copy note
// speaks of.
inline constexpr const char* kSecondCopyKey = "secondCopyOf";

// Why a move to another drive was refused: the file changed under it (a
// program wrote to it, a save replaced it), and the newest version stays.
inline constexpr std::string_view kChangedWhileMoved =
    "The file changed while it was being moved, so it stays where it is.";

// Whether the job's file at `path` is away on a drive that is not there now
// (platform::is_on_missing_drive, by the identity the job keeps of it); then
// the answer is the error that says so, with Cause::DriveAway, for the job
// to wait for the drive rather than fail or be skipped for good.
std::optional<AppError> drive_away(store::Store& store, int64_t job_id, const std::filesystem::path& path);

// Gives the file at `source` the name `stem`.`extension` in `folder`
// (created when missing), or the first free "stem (n).extension", the name
// fitted to 255 bytes as naming::find_free_name does. A `folder` other than
// the source's must be the user's (platform::doubt_about_folder): one that
// another account owns or can write in, or one below such a folder, refuses
// the step before anything is written ("Move failed: the folder {} belongs
// to another user", "Move failed: other users can change the folder {}").
// Errors: store failures, Invalid "Could not create {}: {}", Invalid
// kChangedWhileMoved, Invalid "Rename failed: {}" ("Move failed: {}" when
// `folder` is not the source's), Io for an unreadable
// source other than a missing one. A move that gave the file back (it
// changed, perhaps under a numbered name beside its own or as a copy) leaves
// the job at the path the file has now, with its identity, before the
// error. When the file moved while what a program wrote to it meanwhile
// could be kept nowhere, the outcome is Failed and the job is already
// "failed" with that sentence at that path. A store failure
// after the file moved leaves the job "renaming" with its target (see
// rename_left_in_progress). Renamed leaves no reason, but for a second
// version a program wrote as the file moved, kept beside it
// (platform::writes_kept_text, the outcome's text too): the caller writes
// its own, with that text after it, only while the job is still "renamed"
// (set_job_reason_if), since an undo may have claimed and finished the job
// in between.
Result<RenameOutcome> rename_to_target(store::Store& store, int64_t job_id,
                                       const std::filesystem::path& source,
                                       const std::filesystem::path& folder, std::string_view stem,
                                       std::string_view extension, const ExpectedIdentity& expected);

// The same for a file converted to `format` on the way: the conversion
// writes the new file as `stem` in `folder` and keeps the original beside it
// (`keep_beside`) or in the sub-folder "Originals", each file recorded in the
// job's conversion rows; Renamed names the first output. `folder` is
// refused as above, and an "Originals" another account owns or can write in
// takes no original (it stays, and the outcome's note says why). A conversion that
// fails before any of its files remains leaves the job in "processing"
// without a conversion (NotConverted with the user's sentence, NoFreeName, or
// the store's error). When files it placed or set aside could not be taken
// back (a store failure after a move, an output the Trash refused), the job
// keeps its rows and stays in "renaming" for the start-up recovery, and the
// result is the error: the store's, or Invalid with the user's sentence.
Result<RenameOutcome> rename_and_convert(store::Store& store, int64_t job_id,
                                         const std::filesystem::path& source,
                                         const std::filesystem::path& folder, std::string_view stem,
                                         convert::ConvertFormat format, const ExpectedIdentity& expected,
                                         bool keep_beside);

// Whether the job was left in "renaming" after an error for the start-up
// recovery: a conversion placed or set aside files and could not record the
// outcome (its rows are kept), or a file moved to its target and the job
// could not be marked renamed (its target is kept). Whoever handles the
// error must leave the job so (not failed, not back in review with its old
// path, where neither undo nor the recovery would reach the file). A job
// that cannot be read counts as left so: nothing is overwritten on a guess.
bool rename_left_in_progress(store::Store& store, int64_t job_id);

}  // namespace tarnel::pipeline
