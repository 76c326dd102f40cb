/*
 * Turns the program's state into the words of the tray and the notification. A language code is
 * settled first, from the setting or the session's locale; the text functions take that code with
 * each call, pick a row of one constant table by it and fill in the counts. Nothing is cached
 * here, so a changed setting or environment counts from the next call.
 */
#include "app/tray_texts.h"

#include <array>
#include <cstdlib>

#include "common/product.h"
#include "common/unicode.h"
#include "store/settings.h"

namespace tarnel::app {

namespace {

// One row per language in the order of store::language_codes, one column per
// entry.
constexpr std::array<std::array<std::string_view, 11>, 8> kTexts = {{
    {"Open tarnel", "Pause monitoring", "Resume monitoring", "Quit tarnel", "monitoring paused",
     "no folders being watched", "watching 1 folder", "watching {n} folders", "{n} to review",
     "1 file needs your review.", "{n} files need your review."},
    {"Ouvrir tarnel", "Suspendre la surveillance", "Reprendre la surveillance", "Quitter tarnel",
     "surveillance suspendue", "aucun dossier surveillé", "1 dossier surveillé", "{n} dossiers surveillés",
     "{n} à vérifier", "1 fichier attend votre vérification.", "{n} fichiers attendent votre vérification."},
    {"Abrir tarnel", "Pausar la supervisión", "Reanudar la supervisión", "Salir de tarnel",
     "supervisión en pausa", "ninguna carpeta supervisada", "supervisando 1 carpeta",
     "supervisando {n} carpetas", "{n} por revisar", "1 archivo necesita su revisión.",
     "{n} archivos necesitan su revisión."},
    {"tarnel öffnen", "Überwachung pausieren", "Überwachung fortsetzen", "tarnel beenden",
     "Überwachung pausiert", "keine Ordner überwacht", "1 Ordner wird überwacht",
     "{n} Ordner werden überwacht", "{n} zu prüfen", "1 Datei wartet auf Ihre Prüfung.",
     "{n} Dateien warten auf Ihre Prüfung."},
    {"tarnel を開く", "監視を一時停止", "監視を再開", "tarnel を終了", "監視は一時停止中",
     "監視中のフォルダーはありません", "1 個のフォルダーを監視中", "{n} 個のフォルダーを監視中",
     "確認待ち {n} 件", "確認が必要なファイルが 1 件あります。", "確認が必要なファイルが {n} 件あります。"},
    {"tarnel 열기", "감시 일시 중지", "감시 재개", "tarnel 종료", "감시 일시 중지됨", "감시 중인 폴더 없음",
     "폴더 1개 감시 중", "폴더 {n}개 감시 중", "검토 대기 {n}건", "검토가 필요한 파일이 1개 있습니다.",
     "검토가 필요한 파일이 {n}개 있습니다."},
    {"打开 tarnel", "暂停监视", "继续监视", "退出 tarnel", "监视已暂停", "未监视任何文件夹",
     "正在监视 1 个文件夹", "正在监视 {n} 个文件夹", "{n} 个待审核", "有 1 个文件需要您审核。",
     "有 {n} 个文件需要您审核。"},
    {"開啟 tarnel", "暫停監看", "繼續監看", "結束 tarnel", "監看已暫停", "未監看任何資料夾",
     "正在監看 1 個資料夾", "正在監看 {n} 個資料夾", "{n} 個待審核", "有 1 個檔案需要您審核。",
     "有 {n} 個檔案需要您審核。"},
}};

// "fr_CA.UTF-8@euro" -> "fr_CA": the codeset and the modifier say nothing
// about the language.
std::string_view locale_language_part(std::string_view locale) {
  // Without either character the search gives npos and substr keeps the whole name.
  return locale.substr(0, locale.find_first_of(".@"));
}

}  // namespace

std::string session_locale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // Returned as a copy, so a later change of the environment doesn't reach the caller's string.
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

std::string resolve_language_with(std::string_view setting, std::string_view session) {
  std::string text(setting);
  if (text.empty()) {
    std::string_view part = locale_language_part(session);
    // The codeset is already cut off, so "C.UTF-8" is caught here as "C"; the emptied name then
    // falls through to "en".
    if (part == "C" || part == "POSIX") part = {};
    text = part;
  }
  std::string lower = unicode::to_lower(text);
  // Chinese is settled by script, not by the primary code alone: "zh_TW" and "zh-Hant" give
  // "zh-Hant", while "zh_CN" and a bare "zh" hold none of the marks and give "zh-Hans".
  if (lower.size() >= 2 && lower.starts_with("zh")) {
    for (std::string_view mark : {"tw", "hk", "mo", "hant"}) {
      if (lower.find(mark) != std::string::npos) return "zh-Hant";
    }
    return "zh-Hans";
  }
  // Both separators count, since settings may use a hyphen and locale names use an underscore:
  // "fr_CA" becomes "fr_ca", then "fr". A code not listed below, such as "pt", ends as "en".
  std::string_view primary = std::string_view(lower).substr(0, lower.find_first_of("-_"));
  for (std::string_view code : {"fr", "es", "de", "ja", "ko"}) {
    if (primary == code) return std::string(code);
  }
  return "en";
}

std::string resolve_language(std::string_view setting) {
  // The environment is read only for an empty setting; with any other the session's locale would
  // be ignored.
  return resolve_language_with(setting, setting.empty() ? session_locale() : std::string());
}

std::string_view tray_text(std::string_view language, int entry) {
  // Row 0 is English and stays chosen when no code matches. The position in language_codes() is
  // used directly as the row number, so a language added or moved there needs the same change in
  // kTexts. The view returned points at a string literal and stays valid.
  size_t column = 0;
  const auto languages = store::language_codes();
  for (size_t i = 0; i < languages.size(); ++i) {
    if (languages[i] == language) column = i;
  }
  return kTexts[column][static_cast<size_t>(entry)];
}

std::string tray_text_n(std::string_view language, int entry, int64_t n) {
  std::string text(tray_text(language, entry));
  const std::string number = std::to_string(n);
  // The search goes on behind the digits just written. With n = 12, "watching {n} folders" becomes
  // "watching 12 folders".
  for (size_t at = text.find("{n}"); at != std::string::npos; at = text.find("{n}", at + number.size())) {
    text.replace(at, 3, number);
  }
  return text;
}

TrayTexts tray_texts(std::string_view language, bool paused, uint64_t watching,
                     std::optional<int64_t> review) {
  TrayTexts texts;
  texts.open = tray_text(language, kTextOpen);
  texts.quit = tray_text(language, kTextQuit);
  texts.toggle = tray_text(language, paused ? kTextResume : kTextPause);
  std::string status;
  // The pause comes before the folder count, so a paused program doesn't name the folders it would
  // watch.
  if (paused) {
    status = tray_text(language, kTextStatusPaused);
  } else if (watching == 0) {
    status = tray_text(language, kTextNoFolders);
  } else if (watching == 1) {
    status = tray_text(language, kTextOneFolder);
  } else {
    status = tray_text_n(language, kTextFolders, static_cast<int64_t>(watching));
  }
  texts.tooltip = std::string(kProductName) + " — " + status;
  // Added in the paused state too: 3 files waiting then give "monitoring paused · 3 to review"
  // after the product name.
  if (review && *review != 0) texts.tooltip += " · " + tray_text_n(language, kTextToReview, *review);
  return texts;
}

std::string review_notification_body(std::string_view language, int64_t review) {
  // Only exactly 1 has its own sentence; 0 takes the plural, "0 files need your review."
  if (review == 1) return std::string(tray_text(language, kTextNotifyOne));
  return tray_text_n(language, kTextNotifyMany, review);
}

}  // namespace tarnel::app
