// The messages between tarnel and its tarnel-reader helper processes.
//
// Each message is one frame on a stream socket:
//   u32 little-endian  header length (at most READER_MAX_HEADER)
//   header             JSON text (an object)
//   u64 little-endian  payload length (at most READER_MAX_PAYLOAD)
//   payload            raw bytes (a text with NUL characters, an image, ...)
//
// A request's header is {"op": NAME, "params": {...}, "names_hex": [...],
// "max_payload": BYTES}; the files it names travel as open descriptors
// (SCM_RIGHTS) with the frame's first bytes, one per name in the same order:
// the reader is handed its files and opens none by a path. A name is the
// file's last component in hexadecimal, for its extension and messages
// only. "max_payload" is the largest answer payload the caller keeps: a
// larger answer is refused unread, and so is an answer that carries any
// descriptor. A request's
// payload is input bytes for operations that take them (often empty). A
// response's header is {"ok": true, "result": {...}} or {"ok": false,
// "message": TEXT} (an empty TEXT: the operation broke down, and the reader
// is replaced); its payload carries the operation's bulk output (the
// extracted text, pixels, ...). "ok": false is an ordinary failure the
// operation reported; a reader that dies or stops answering produces no
// response at all, which the client turns into the file's "damaged"
// message. Three members are the reader's own, whatever the operation:
// "memory_refused": true (the request failed at the reader's memory limit,
// and a fresh reader may well read the file), "retire": true (the reader
// has grown past its bound and ends after this answer) and "unfiltered":
// ERRNO (it runs without its system-call filter, for that reason).
//
// Adding an operation (image decoding, sheet reading, page rendering):
//  1. write its handler in src/reader/ (a function taking the ReaderRequest
//     and the ReaderContext and returning a ReaderResponse; see
//     src/reader/operations.h),
//  2. add a row for it to the table in src/reader/operations.cpp,
//  3. in the main process call `default_reader_pool().call(request)` (see
//     reader_client.h) and map a ReaderBreakdown to your own sentence.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/file_read.h"

namespace tarnel::extract {

inline constexpr uint32_t READER_MAX_HEADER = 16u << 20;
inline constexpr uint64_t READER_MAX_PAYLOAD = 1ull << 30;
// Files one request may hand over.
inline constexpr size_t READER_MAX_FILES = 512;
// What the copies of one request's files may hold in all (handed_copy.h):
// twice the largest kind's bound.
inline constexpr uint64_t READER_MAX_HANDED_BYTES = 128ull << 20;
// The header of an answer: a result of a few members and a sentence.
inline constexpr uint32_t READER_MAX_ANSWER_HEADER = 1u << 20;

struct ReaderRequest {
  std::string op{};
  nlohmann::json params = nlohmann::json::object();
  std::string payload{};
  std::vector<platform::OpenedFile> files{};  // handed over, in order
  uint64_t max_payload = 0;                   // of the answer
  // What the copy of each file may hold: its kind's size bound, or with
  // `file_head` the head of a larger file (handed_copy.h).
  uint64_t file_bound = READER_MAX_HANDED_BYTES;
  bool file_head = false;
};

struct ReaderResponse {
  bool ok = true;
  std::string message;                               // when !ok
  nlohmann::json result = nlohmann::json::object();  // when ok
  std::string payload;
  // Set by the reader's loop, not by the operations (see above).
  bool memory_refused = false;
  bool retire = false;
  int unfiltered_errno = 0;
};

struct Frame {
  nlohmann::json header{};
  std::string payload{};
  std::vector<platform::UniqueFd> files{};  // descriptors that came with it
};

// What read_frame accepts: a length past its bound is refused before any
// of it is read, and descriptors past `max_files` are closed on receipt and
// make the frame Malformed.
struct FrameBounds {
  uint32_t max_header = READER_MAX_HEADER;
  uint64_t max_payload = READER_MAX_PAYLOAD;
  size_t max_files = 0;
};

nlohmann::json request_header(const ReaderRequest& request);
// Missing members become empty; the descriptors become the request's files
// only when there is one for each name, else none.
ReaderRequest request_from_frame(Frame frame);
nlohmann::json response_header(const ReaderResponse& response);
ReaderResponse response_from_frame(Frame frame);

// Whether `object` is a JSON object whose `key` is the boolean true. What a
// reader sends is read by type, never converted: a reader taken over by a
// hostile file may send any shape, and anything but true is false.
bool is_true_member(const nlohmann::json& object, const char* key);

// The member `key` of `object` when it is a JSON integer from 0 to the
// largest int; 0 for anything else, read by type as above.
int page_number_member(const nlohmann::json& object, const char* key);

enum class FrameError { Closed, TimedOut, Malformed, Io };

// Writes one frame, with `handed` descriptors (at most READER_MAX_FILES);
// `deadline` bounds the whole write (time_point::max(): no bound). Never
// raises SIGPIPE.
std::variant<std::monostate, FrameError> write_frame(int fd, const nlohmann::json& header,
                                                     const std::string& payload,
                                                     std::chrono::steady_clock::time_point deadline,
                                                     std::span<const int> handed = {});
// Reads one frame within `bounds`; descriptors arrive close-on-exec.
// Closed: the other side closed before a frame began.
std::variant<Frame, FrameError> read_frame(int fd, std::chrono::steady_clock::time_point deadline,
                                           const FrameBounds& bounds = {});

}  // namespace tarnel::extract
