// The one rule for the names a file takes beside a first one ("stem (2).ext",
// "stem (3).ext", ...), shared by the free-name search of the naming and the
// way back of a move (which sits below it): a counter up to 999, and a stem
// cut between characters so that every numbered name fits the 255 bytes a
// Linux file name may take.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnel {

// The longest file name Linux file systems take, in bytes.
inline constexpr size_t kMaxFileNameBytes = 255;
// The highest counter a numbered name gets, and its bytes: " (999)".
inline constexpr int kMaxNameNumber = 999;
inline constexpr size_t kMaxCounterBytes = 6;

// The longest prefix of `s` of at most `max_bytes` that ends on a character
// boundary.
std::string_view cut_utf8(std::string_view s, size_t max_bytes);

// The bytes a stem may take so that "stem (999).extension" stays a name
// Linux takes.
size_t numbered_stem_budget(std::string_view extension);

// True for the device names some file systems refuse as a stem (CON, PRN,
// AUX, NUL, COM0-9, LPT0-9, in any letter case, with anything after a dot).
bool is_reserved_device_name(std::string_view stem);

// `stem` within `max_bytes`: cut between characters, edges (" -._") trimmed
// again; a reserved device name gets "_file" within the limit, since a name
// the file system refuses would make the move fail. Empty when no such stem
// fits.
std::string fit_stem_bytes(std::string stem, size_t max_bytes);

// The one rule of every name a file is given or given back under: `stem`
// fitted (fit_stem_bytes) so that "stem (999).extension" stays within 255
// bytes; unchanged when it fits already.
std::string fit_numbered_stem(std::string_view stem, std::string_view extension);

// "stem.extension" for n == 1, else "stem (n).extension"; without a dot when
// the extension is empty. The stem is used as it is: fit it first.
std::string numbered_name(std::string_view stem, std::string_view extension, int n);

// The n-th name a file named `name` takes beside its own: `name` itself for
// n == 1, else its stem fitted and numbered, the extension kept. The
// extension follows the last "." unless that dot starts or ends the name.
std::string numbered_file_name(std::string_view name, int n);

}  // namespace tarnel
