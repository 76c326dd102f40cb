// The messages between tarnel and its tarnel-reader helper processes.
//
// Each message is one frame on a stream socket:
//   u32 little-endian  header length (at most READER_MAX_HEADER)
//   header             JSON text (an object)
//   u64 little-endian  payload length (at most READER_MAX_PAYLOAD)
//   payload            raw bytes (a text with NUL characters, an image, ...)
//
// A request's header is {"op": NAME, "path": PATH, "params": {...}}; its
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
#include <string>
#include <variant>

namespace tarnel::extract {

inline constexpr uint32_t READER_MAX_HEADER = 16u << 20;
inline constexpr uint64_t READER_MAX_PAYLOAD = 1ull << 30;

struct ReaderRequest {
  std::string op;
  std::string path;
  nlohmann::json params = nlohmann::json::object();
  std::string payload;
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
  nlohmann::json header;
  std::string payload;
};

nlohmann::json request_header(const ReaderRequest& request);
ReaderRequest request_from_frame(Frame frame);  // missing members become empty
nlohmann::json response_header(const ReaderResponse& response);
ReaderResponse response_from_frame(Frame frame);

// Whether `object` is a JSON object whose `key` is the boolean true. What a
// reader sends is read by type, never converted: a reader taken over by a
// hostile file may send any shape, and anything but true is false.
bool is_true_member(const nlohmann::json& object, const char* key);

enum class FrameError { Closed, TimedOut, Malformed, Io };

// Writes one frame; `deadline` bounds the whole write (time_point::max():
// no bound). Never raises SIGPIPE.
std::variant<std::monostate, FrameError> write_frame(int fd, const nlohmann::json& header,
                                                     const std::string& payload,
                                                     std::chrono::steady_clock::time_point deadline);
// Reads one frame. Closed: the other side closed before a frame began.
std::variant<Frame, FrameError> read_frame(int fd, std::chrono::steady_clock::time_point deadline);

}  // namespace tarnel::extract
