// What a workbook's number format makes of a number: a date (or time of
// day), an elapsed duration, or a plain number. The .xlsx and .xls readers
// decide their date cells with these same rules.
#pragma once

#include <cstdint>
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

}  // namespace tarnel::extract
