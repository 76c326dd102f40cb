// Decoding text files by their byte-order mark and the 200,000-character cap.
#include "extract/text_decode.h"

#include <gtest/gtest.h>

namespace tarnel::extract {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

// A UTF-8 mark declares UTF-8: damaged input becomes U+FFFD, one per
// maximal invalid subsequence.
TEST(DecodeTextBytes, ByMarkAndInvalidInput) {
  const std::string mark = "\xEF\xBB\xBF";
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x82\xAC",
       "Grüße €"},  // valid UTF-8 as it is
      {mark + "mark", "mark"},
      {std::string("\xFF\xFEh\0i\0", 6), "hi"},
      {std::string("\xFF\xFEh\0i\0!", 7), "hi"},  // odd last byte ignored
      {std::string("\xFE\xFF\0h\0i", 6), "hi"},
      {std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80"},  // surrogate pair
      {std::string("\xFF\xFE\x3D\xD8h\0", 6), R + "h"},                  // unpaired surrogate
      {mark + "a\xE2\x82z", "a" + R + "z"},                              // one U+FFFD per maximal subpart
      {mark + "a\xC0\xAFz", "a" + R + R + "z"},                          // C0 is never valid: each byte alone
      {mark + "\xED\xA0\x80", R + R + R},                                // encoded surrogate
      {mark + "cut\xF0\x9F\x98", "cut" + R},                             // a sequence cut at the end
      {mark + "\xFF", R},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(decode_text_bytes(in), out) << in;
}

// Text that is not UTF-8 and declares nothing is read in the legacy code
// page it was written in, never with replacement characters: the exports of
// Western European banks and shops in Windows-1252 (its euro sign too), and
// the Japanese, Korean and Chinese ones in theirs.
TEST(DecodeTextBytes, UndeclaredLegacyCodePages) {
  const std::pair<std::string, std::string> cases[] = {
      {"Atelier R\xE9gional d'\xC9"
       "b\xE9nisterie\nR\xE9partition des travaux    240,00\nTotal TTC : 288,00 \x80\n",
       "Atelier Régional d'Ébénisterie\nRépartition des travaux    240,00\nTotal TTC : 288,00 €\n"},
      {"B\xE4"
       "ckerei M\xFCller\nHauptstra\xDF"
       "e 4\nGesamtbetrag: 12,50 \x80\n",
       "Bäckerei Müller\nHauptstraße 4\nGesamtbetrag: 12,50 €\n"},
      {"Ferreter\xED"
       "a Olmo\nTorniller\xED"
       "a    180,00\nTotal a pagar: 217,80 \x80\n",
       "Ferretería Olmo\nTornillería    180,00\nTotal a pagar: 217,80 €\n"},
      {"\x90\xBF\x8B\x81\x8F\x91\x0A\x8A\x94\x8E\xAE\x89\xEF\x8E\xD0\x93\x8C\x8B\x9E\x95\xB6\x8B\xEF\x0A"
       "\x93\x8C\x8B\x9E\x93\x73\x90\xE7\x91\xE3\x93\x63\x8B\xE6\x8A\xDB\x82\xCC\x93\xE0\x88\xEA\x92\x9A"
       "\x96\xDA\x0A\x95\x69\x96\xBC\x81\x40\x83\x7B\x81\x5B\x83\x8B\x83\x79\x83\x93\x81\x40\x90\x94\x97"
       "\xCA\x81\x40\x8F\x5C\x96\x7B\x0A\x8D\x87\x8C\x76\x20\x31\x32\x2C\x35\x30\x30\x89\x7E\x0A\x82\xA8"
       "\x8E\x78\x95\xA5\x82\xA2\x82\xF0\x82\xE6\x82\xEB\x82\xB5\x82\xAD\x82\xA8\x8A\xE8\x82\xA2\x82\xA2"
       "\x82\xBD\x82\xB5\x82\xDC\x82\xB7\x81\x42\x0A",
       "請求書\n株式会社東京文具\n東京都千代田区丸の内一丁目\n品名　ボールペン　数量　十本\n合計 "
       "12,500円\nお支払いをよろしくお願いいたします。\n"},  // shift_jis
      {"\xC3\xBB\xB1\xB8\xBC\xAD\x0A\xC7\xD1\xBA\xFB\xBB\xF3\xBB\xE7\x20\xC1\xD6\xBD\xC4\xC8\xB8\xBB\xE7"
       "\x0A\xBC\xAD\xBF\xEF\xC6\xAF\xBA\xB0\xBD\xC3\x20\xC1\xDF\xB1\xB8\x20\xBC\xBC\xC1\xBE\xB4\xEB\xB7"
       "\xCE\x0A\xC7\xB0\xB8\xF1\x20\xBA\xBC\xC6\xE6\x20\xBC\xF6\xB7\xAE\x20\xBF\xAD\x20\xB0\xB3\x0A\xC7"
       "\xD5\xB0\xE8\x20\x31\x32\x35\x2C\x30\x30\x30\xBF\xF8\x0A\xB0\xA8\xBB\xE7\xC7\xD5\xB4\xCF\xB4\xD9"
       "\x2E\x0A",
       "청구서\n한빛상사 주식회사\n서울특별시 중구 세종대로\n품목 볼펜 수량 열 개\n합계 "
       "125,000원\n감사합니다.\n"},  // cp949
      {"\xB7\xA2\xC6\xB1\x0A\xCA\xBE\xC0\xFD\xD3\xD0\xCF\xDE\xB9\xAB\xCB\xBE\x0A\xB1\xB1\xBE\xA9\xCA"
       "\xD0\xB3\xAF\xD1\xF4\xC7\xF8\xBD\xA8\xB9\xFA\xC2\xB7\x0A\xC6\xB7\xC3\xFB\x20\xD4\xB2\xD6\xE9"
       "\xB1\xCA\x20\xCA\xFD\xC1\xBF\x20\xCA\xAE\xD6\xA7\x0A\xBA\xCF\xBC\xC6\x20\x31\x2C\x32\x30\x30"
       "\xD4\xAA\x0A\xB8\xD0\xD0\xBB\xC4\xFA\xB5\xC4\xBB\xDD\xB9\xCB\xA1\xA3\x0A",
       "发票\n示例有限公司\n北京市朝阳区建国路\n品名 圆珠笔 数量 十支\n合计 "
       "1,200元\n感谢您的惠顾。\n"},  // gb18030
      {"\xB5\x6F\xB2\xBC\x0A\xBD\x64\xA8\xD2\xA6\xB3\xAD\xAD\xA4\xBD\xA5\x71\x0A\xA5\x78\xA5\x5F\xA5"
       "\xAB\xAB\x48\xB8\x71\xB0\xCF\xA5\xAB\xA9\xB2\xB8\xF4\x0A\xAB\x7E\xA6\x57\x20\xAD\xEC\xA4\x6C"
       "\xB5\xA7\x20\xBC\xC6\xB6\x71\x20\xA4\x51\xA4\xE4\x0A\xC1\x60\xAD\x70\x20\x31\x2C\x32\x30\x30"
       "\xA4\xB8\x0A\xB7\x50\xC1\xC2\xB1\x7A\xAA\xBA\xB4\x66\xC5\x55\xA1\x43\x0A",
       "發票\n範例有限公司\n台北市信義區市府路\n品名 原子筆 數量 十支\n總計 "
       "1,200元\n感謝您的惠顧。\n"},  // big5
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(decode_text_bytes(in), out) << in;
}

// A short East Asian text decodes in several code pages that the detector
// finds equally likely: the user's language says which one it is written in.
TEST(DecodeTextBytes, TheUsersLanguageSettlesBetweenEastAsianCodePages) {
  const std::string gb18030 = "\xBA\xCF\xBC\xC6\x20\x31\x2C\x32\x30\x30\xD4\xAA\x0A";  // 合计 1,200元
  EXPECT_EQ(decode_text_bytes(gb18030, "zh-Hans"), "合计 1,200元\n");
  const std::string shift_jis = "\x8D\x87\x8C\x76\x20\x31\x32\x2C\x35\x30\x30\x89\x7E\x0A";  // 合計 12,500円
  EXPECT_EQ(decode_text_bytes(shift_jis, "ja"), "合計 12,500円\n");
  // A Western text is read in Windows-1252 whatever the user's language.
  EXPECT_EQ(decode_text_bytes("B\xE4"
                              "ckerei M\xFCller, Summe 12,50 \x80\n",
                              "ja"),
            "Bäckerei Müller, Summe 12,50 €\n");
}

TEST(TruncateText, KeepsWholeCharactersUpToTheCap) {
  std::string exact(MAX_EXTRACTED_CHARS, 'a');
  EXPECT_EQ(truncate_text(exact), exact);
  EXPECT_EQ(truncate_text(exact + "b"), exact);
  // A multi-byte character as the 200,000th is kept whole; the next goes.
  std::string multi = std::string(MAX_EXTRACTED_CHARS - 1, 'a') + "\xE2\x82\xAC" + "\xE2\x82\xAC";
  EXPECT_EQ(truncate_text(multi), std::string(MAX_EXTRACTED_CHARS - 1, 'a') + "\xE2\x82\xAC");
}

}  // namespace
}  // namespace tarnel::extract
