// The shell's own texts: the language rule, the table lookups and the
// tooltip and menu texts for the states the tray shows.
#include "app/tray_texts.h"

#include <gtest/gtest.h>

namespace tarnel::app {
namespace {

TEST(ResolveLanguage, SettingAndSessionLocale) {
  struct Case {
    const char* setting;
    const char* session;
    const char* expected;
  };
  // Only whole subtags count: "french" is not taken for "fr", and "-de" has an empty first subtag,
  // so both fall back to English. Letter case and the choice of "-" or "_" do not matter. Chinese
  // is split by script: TW, HK and Hant give zh-Hant, while plain zh and CN give zh-Hans.
  const Case cases[] = {
      // The setting decides whenever it is set.
      {"FR-ca", "de_DE.UTF-8", "fr"},
      {"fr_CA", "", "fr"},
      {"pt-BR", "", "en"},
      {"french", "", "en"},
      {"zh", "", "zh-Hans"},
      {"zh_TW", "", "zh-Hant"},
      {"zh-HK", "", "zh-Hant"},
      {"zh-Hant-MO", "", "zh-Hant"},
      {"de-", "", "de"},
      {"-de", "", "en"},
      {"ja", "", "ja"},
      {"ko-KR", "", "ko"},
      {"es", "fr_FR.UTF-8", "es"},
      // An empty setting takes the session's locale without codeset or modifier.
      {"", "fr_CA.UTF-8", "fr"},
      {"", "zh_TW.UTF-8", "zh-Hant"},
      {"", "zh_CN.UTF-8", "zh-Hans"},
      {"", "de_AT@euro", "de"},
      {"", "C", "en"},
      {"", "C.UTF-8", "en"},
      {"", "POSIX", "en"},
      {"", "", "en"},
      {"", "pt_BR.UTF-8", "en"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_language_with(c.setting, c.session), c.expected) << c.setting << " / " << c.session;
  }
}

TEST(ResolveLanguage, SessionOrderIsLcAllThenLcMessagesThenLang) {
  // LC_ALL is set but empty, which must count as unset; otherwise the lookup would stop here with
  // no locale and never reach the Korean LC_MESSAGES.
  setenv("LC_ALL", "", 1);
  setenv("LC_MESSAGES", "ko_KR.UTF-8", 1);
  setenv("LANG", "fr_FR.UTF-8", 1);
  EXPECT_EQ(resolve_language(""), "ko");
  setenv("LC_ALL", "ja_JP.UTF-8", 1);
  EXPECT_EQ(resolve_language(""), "ja");
  // With both LC variables gone, LANG is the only one left to decide. The call with "de" then
  // shows that a setting wins over the session here too.
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  EXPECT_EQ(resolve_language(""), "fr");
  EXPECT_EQ(resolve_language("de"), "de");
  // The environment belongs to the whole process, so the last variable is removed as well and
  // later tests in the same run do not see these locales.
  unsetenv("LANG");
}

TEST(TrayText, ColumnsByExactCode) {
  EXPECT_EQ(tray_text("en", kTextOpen), "Open tarnel");
  EXPECT_EQ(tray_text("zh-Hant", kTextQuit), "結束 tarnel");
  // The lookup does not normalise its code: "zh-hant" in lower case misses the column and gets
  // English, as the unknown "xx" does. Callers should pass a code in the exact form that
  // resolve_language returns.
  EXPECT_EQ(tray_text("zh-hant", kTextQuit), "Quit tarnel");
  EXPECT_EQ(tray_text("xx", kTextResume), "Resume monitoring");
  EXPECT_EQ(tray_text_n("fr", kTextFolders, 12), "12 dossiers surveillés");
  EXPECT_EQ(tray_text_n("ko", kTextFolders, -3), "폴더 -3개 감시 중");
  // A text without a place for the count comes back unchanged, so the 7 is ignored.
  EXPECT_EQ(tray_text_n("en", kTextOpen, 7), "Open tarnel");
}

TEST(TrayTexts, TooltipAndLabels) {
  struct Case {
    const char* language;
    bool paused;
    uint64_t watching;
    // No value and 0 both leave the review part out of the tooltip; a count from 1 up adds it
    // after a middle dot.
    std::optional<int64_t> review;
    const char* toggle;
    const char* tooltip;
  };
  // Pausing hides the folder count, so 4 watched folders do not show, but a review count is still
  // appended. When not paused, 0 and 1 folders have sentences of their own in English, and larger
  // counts use the plural one.
  const Case cases[] = {
      {"en", false, 2, 3, "Pause monitoring", "tarnel — watching 2 folders · 3 to review"},
      {"en", false, 0, 0, "Pause monitoring", "tarnel — no folders being watched"},
      {"en", false, 1, 1, "Pause monitoring", "tarnel — watching 1 folder · 1 to review"},
      {"en", true, 4, std::nullopt, "Resume monitoring", "tarnel — monitoring paused"},
      {"en", true, 0, 3, "Resume monitoring", "tarnel — monitoring paused · 3 to review"},
      {"fr", false, 2, 1, "Suspendre la surveillance", "tarnel — 2 dossiers surveillés · 1 à vérifier"},
      {"es", true, 0, 0, "Reanudar la supervisión", "tarnel — supervisión en pausa"},
      {"de", false, 1, 3, "Überwachung pausieren", "tarnel — 1 Ordner wird überwacht · 3 zu prüfen"},
      {"ja", false, 0, 1, "監視を一時停止", "tarnel — 監視中のフォルダーはありません · 確認待ち 1 件"},
      {"ko", false, 2, 0, "감시 일시 중지", "tarnel — 폴더 2개 감시 중"},
      {"zh-Hans", true, 1, 3, "继续监视", "tarnel — 监视已暂停 · 3 个待审核"},
      {"zh-Hant", false, 1, 0, "暫停監看", "tarnel — 正在監看 1 個資料夾"},
  };
  for (const Case& c : cases) {
    TrayTexts texts = tray_texts(c.language, c.paused, c.watching, c.review);
    EXPECT_EQ(texts.toggle, c.toggle) << c.language;
    EXPECT_EQ(texts.tooltip, c.tooltip) << c.language;
    // The open and quit labels depend on the language alone, so they must equal the plain table
    // lookup whatever the state.
    EXPECT_EQ(texts.open, tray_text(c.language, kTextOpen));
    EXPECT_EQ(texts.quit, tray_text(c.language, kTextQuit));
  }
}

TEST(ReviewNotificationBody, OneAndMany) {
  // English changes both noun and verb with the count: "1 file needs" but "6 files need".
  EXPECT_EQ(review_notification_body("en", 1), "1 file needs your review.");
  EXPECT_EQ(review_notification_body("en", 6), "6 files need your review.");
  EXPECT_EQ(review_notification_body("de", 2), "2 Dateien warten auf Ihre Prüfung.");
  EXPECT_EQ(review_notification_body("zh-Hans", 1), "有 1 个文件需要您审核。");
}

}  // namespace
}  // namespace tarnel::app
