// What a workbook's number format makes of a number: a date (or time of
// day), an elapsed duration, or a plain number. The .xlsx and .xls readers
// decide their date cells with these same rules. And the one decimal text
// of a number that every cell text and CSV field is written with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnel::extract {

// A 1904-system workbook counts its serials from 1904-01-01: add this to
// have the serial of the 1900 system.
inline constexpr double kDays1904 = 1462;

enum class FormatKind { Plain, Date, Duration };

// Excel's built-in formats that it defines without writing them down: 14-22
// and 45, 47 show dates and times, 46 ("[h]:mm:ss") elapsed time.
FormatKind builtin_format_kind(uint32_t id);

// A custom format code shows a date when it has a date or time token (y, m,
// d, h, s in either case) outside quoted text, escaped or padding characters
// and [bracketed] colours, conditions or locales; [h], [mm], [ss] and the
// like count elapsed time instead.
FormatKind format_code_kind(std::string_view code);

// The shortest decimal that reads back as the same double, never grouped
// and never with an exponent: the shortest digits, then as many zeros as the
// exponent asks (1.23456789e22 is 12345678900000000000000, not the binary
// value's 12345678899999999524864; 1e-5 is 0.00001). Whole numbers have no
// decimal point, zero of either sign is "0", and the others "NaN", "inf",
// "-inf".
std::string number_text(double value);

}  // namespace tarnel::extract
