// One bound on the text a legacy workbook's cells give, over all its
// sheets. A cell record of a few bytes may name a shared string of
// thousands, so what the reader builds is bounded by the bytes the texts
// come from: kTextPerByte for each, and kTextAnyWorkbook in any workbook,
// however many sheets name the same long text. A sheet read again counts
// once, its new reading in the place of the old, so a caller that reads a
// sheet twice is not refused for it.
//
// A budget belongs to one open workbook and is not shared between threads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tarnel::extract {

class TextBudget {
 public:
  static constexpr uint64_t kTextPerByte = 16;
  static constexpr uint64_t kTextAnyWorkbook = uint64_t{16} << 20;

  // The bytes every sheet's texts may come from (the workbook stream).
  void set_shared_bytes(uint64_t bytes) { shared_ = bytes; }

  // Starts a reading of sheet `index`, whose own part holds `own_bytes` (0
  // where the sheets are in the shared bytes).
  void start(size_t index, uint64_t own_bytes = 0) {
    if (index >= sheets_.size()) sheets_.resize(index + 1);
    Sheet& sheet = sheets_[index];
    spent_ -= sheet.spent;
    own_ = own_ - sheet.own + own_bytes;
    sheet = {own_bytes, 0};
    current_ = index;
  }

  // Takes `bytes` of text for the sheet being read; false, taking nothing,
  // when the workbook's texts would grow past the bound.
  bool take(uint64_t bytes) {
    if (!fits(bytes)) return false;
    spent_ += bytes;
    if (current_ < sheets_.size()) sheets_[current_].spent += bytes;
    return true;
  }

  // Whether `bytes` more text would still be within the bound.
  bool fits(uint64_t bytes) const { return bytes <= left(); }
  uint64_t left() const { return limit() - std::min(limit(), spent_); }

 private:
  uint64_t limit() const {
    const uint64_t source = shared_ + own_;
    // No sound workbook comes near the product's overflow.
    return std::max(kTextAnyWorkbook,
                    source > UINT64_MAX / kTextPerByte ? UINT64_MAX : kTextPerByte * source);
  }

  struct Sheet {
    uint64_t own = 0, spent = 0;
  };
  std::vector<Sheet> sheets_;
  uint64_t shared_ = 0, own_ = 0, spent_ = 0;
  size_t current_ = SIZE_MAX;
};

}  // namespace tarnel::extract
