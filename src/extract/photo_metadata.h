// The camera data of photos (EXIF in JPEG, PNG, TIFF, WebP and HEIF): the time
// of taking and the camera model, which name photos by the day they were
// taken. Nothing here ever fails: a file without usable camera data gives none.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_read.h"
#include "store/doc_fields.h"

namespace tarnel::extract {

inline constexpr int32_t PHOTO_MIN_YEAR = 1990;

struct PhotoMetadata {
  std::optional<std::string> time;    // "HH-MM-SS"
  std::optional<std::string> camera;  // EXIF Model, never empty
  store::DocDate date;                // month and day always set
  bool operator==(const PhotoMetadata&) const = default;
};

// Reads DateTimeOriginal (else DateTime) and Model of the primary image, in
// a reader process (exiv2 parses outside files); none also when the reader
// breaks down on the file.
std::optional<PhotoMetadata> read_photo_metadata(const std::filesystem::path& path);

// The same in this process (the reader runs it).
std::optional<PhotoMetadata> read_photo_metadata_here(const platform::OpenedFile& file);

// The form the reader sends: {"found": false} or {"found": true, "time",
// "camera" (text or null), "year", "month", "day"}. Reading it back checks
// every member; anything out of range gives none.
nlohmann::json photo_metadata_to_json(const std::optional<PhotoMetadata>& meta);
std::optional<PhotoMetadata> photo_metadata_from_json(const nlohmann::json& value);

// The same from a date text and a model text as the tags hold them (after
// trimming); exposed for the date and time rules.
std::optional<PhotoMetadata> photo_metadata_from_tags(std::string_view date_text,
                                                      std::optional<std::string> model);

// The sentence for an image the decoders could not open: a hint for a HEIF
// photo (major brand mif1, msf1, heic, heim, heix or hevc), else "This image
// couldn't be opened.".
std::string heic_open_error(const std::filesystem::path& path);
std::string heic_open_error(const platform::OpenedFile& file);

}  // namespace tarnel::extract
