/*
 * Pins the exact texts of AppError and the way a failure travels through Result. Each kind of
 * error is built by its factory and compared in its display form, and a few also in the debug
 * form. The helpers half() and quarter() chain two fallible steps, so that an error from the inner
 * one has to come out unchanged.
 */
#include <gtest/gtest.h>

#include "common/error.h"
#include "common/result.h"

namespace tarnel {
namespace {

// Database and settings errors put a prefix before their message; io, not_found and invalid show
// it bare.
TEST(AppErrorDisplay, EachVariantShowsItsExactText) {
  struct Case {
    AppError error;
    std::string text;
  } cases[] = {
      {AppError::db("database is locked"), "database error: database is locked"},
      {AppError::json("expected value at line 1 column 1"),
       "settings could not be read: expected value at line 1 column 1"},
      {AppError::io("No such file or directory (os error 2)", 2), "No such file or directory (os error 2)"},
      {AppError::not_found("job 7"), "job 7"},
      {AppError::invalid("A scan is already running."), "A scan is already running."},
      {AppError::folder(FolderError::already_watched()), "this folder is already being watched"},
      {AppError::folder(FolderError::inaccessible("/x")), "folder does not exist or cannot be accessed: /x"},
      {AppError::folder(FolderError::not_a_directory("/x")), "not a folder: /x"},
      {AppError::folder(FolderError::drive_root("/")), "watching an entire drive is not allowed: /"},
      {AppError::folder(FolderError::system_folder("/etc")), "system folders cannot be watched: /etc"},
      {AppError::folder(FolderError::overlaps("/home/a/Docs")),
       "overlaps the watched folder /home/a/Docs; watched folders cannot be nested"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.text);
}

// Names the nested variant too, with its text in escaped quotes.
TEST(AppErrorDisplay, DebugFormNamesTheVariant) {
  EXPECT_EQ(AppError::folder(FolderError::already_watched()).debug(), "Folder(AlreadyWatched)");
  EXPECT_EQ(AppError::folder(FolderError::drive_root("/")).debug(), "Folder(DriveRoot(\"/\"))");
  EXPECT_EQ(AppError::db("x").debug(), "Db(\"x\")");
}

Result<int> half(int n) {
  if (n % 2) return AppError::invalid("odd");
  return n / 2;
}

// quarter(6) passes the first step with 3 and fails in the second, since 3 is odd.
Result<int> quarter(int n) {
  TRY_ASSIGN(int h, half(n));
  TRY_ASSIGN(int q, half(h));
  return q;
}

TEST(ResultMacros, PassOnTheFirstError) {
  EXPECT_EQ(*quarter(8), 2);
  auto r = quarter(6);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "odd");
}

}  // namespace
}  // namespace tarnel
