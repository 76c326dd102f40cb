// The most a reader's answer to each conversion may carry: what the caller
// keeps of it, and no more. The request states its bound, the reader keeps
// within it, and the main process refuses a longer answer on its length
// alone (extract/reader_client.h), so a reader taken over by a file cannot
// make the program hold more than that.
#pragma once

#include <algorithm>
#include <cstdint>

#include "convert/images.h"
#include "convert/table.h"
#include "extract/office_text.h"
#include "extract/reader_protocol.h"

namespace tarnel::convert {

// An image of `pixels` pixels encoded: at most four bytes a pixel as stored,
// with room for an encoder that makes noise larger than its pixels, and for
// the file's own structure.
constexpr uint64_t encoded_image_bound(uint64_t pixels) {
  return pixels * 5 + (16ull << 20);
}

// convert_image: an image of at most MAX_IMAGE_PIXELS in its new format.
inline constexpr uint64_t IMAGE_ANSWER_BYTES = encoded_image_bound(MAX_IMAGE_PIXELS);

// convert_pdf_page: the JPEG of one image fitted into a page.
inline constexpr uint64_t PDF_PAGE_ANSWER_BYTES = encoded_image_bound(uint64_t(PDF_FIT_SIDE) * PDF_FIT_SIDE);

// convert_pdf_pages: pages until `max_bytes` is reached, the last of which
// may cross it, each page no larger than an image may be.
constexpr uint64_t pdf_pages_answer_bytes(uint64_t max_bytes) {
  return std::min(extract::READER_MAX_PAYLOAD, max_bytes + IMAGE_ANSWER_BYTES);
}

// convert_images_to_pdf: a page of each image.
constexpr uint64_t images_pdf_answer_bytes(uint64_t images) {
  return std::min(extract::READER_MAX_PAYLOAD, images * PDF_PAGE_ANSWER_BYTES);
}

// convert_read_table: the encode_table form of at most 4 × MAX_TABLE_CELLS
// cells (the cells that keep a table's place included) of at most ten bytes
// each besides their text, and at most this much text in all.
inline constexpr uint64_t TABLE_TEXT_ANSWER_BYTES = 256ull << 20;
inline constexpr uint64_t TABLE_ANSWER_BYTES =
    4 * MAX_TABLE_CELLS * 10 + TABLE_TEXT_ANSWER_BYTES + (64ull << 20);

// convert_pdf_text: four bytes of text for each byte of a PDF of `limit`
// bytes; a longer text is too large to convert.
constexpr uint64_t pdf_text_answer_bytes(uint64_t limit) {
  return std::min(extract::READER_MAX_PAYLOAD, std::max<uint64_t>(limit, 1 << 20) * 4);
}

// convert_docx_text, convert_odt_text: the text of one body part, which is
// no longer than the part read (tags and references only shrink; the
// counted spaces of an OpenDocument text stop at the same limit).
inline constexpr uint64_t DOCUMENT_TEXT_ANSWER_BYTES = extract::OFFICE_PART_LIMIT + (64 << 10);

}  // namespace tarnel::convert
