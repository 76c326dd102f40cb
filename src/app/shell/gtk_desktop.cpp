#include "app/shell/gtk_desktop.h"

#include "app/shell/notifications.h"
#include "common/unicode.h"

namespace tarnel::app::shell {

GtkDesktop::GtkDesktop(MainWindow& window, GObjectPtr<GdkPixbuf> icon, std::function<void(int)> quit)
    : window_(window), icon_(std::move(icon)), quit_(std::move(quit)) {}

void GtkDesktop::emit(std::string_view event, std::string_view payload) {
  if (Bridge* bridge = bridge_.load()) bridge->emit(event, payload);
}

// What the desktop shows outside the page follows the page's rule for
// outside text: an invisible character (a direction control among them) is
// a visible mark, never a reordering of the tray's or a notification's words
// nor a word hidden in them.
void GtkDesktop::set_tray_texts(const TrayTexts& texts) {
  TrayTexts shown = texts;
  for (std::string* text : {&shown.open, &shown.quit, &shown.toggle, &shown.tooltip})
    *text = unicode::confine_invisible_characters(*text);
  post_to_main([this, shown] {
    if (tray_) tray_->set_texts(shown);
  });
}

void GtkDesktop::notify(const std::string& title, const std::string& body) {
  post_to_main([title = unicode::confine_invisible_characters(title),
                body = unicode::confine_invisible_characters(body)] { show_notification(title, body); });
}

bool GtkDesktop::main_window_focused() {
  return window_.focused();
}

void GtkDesktop::present_main_window(std::string_view startup_token) {
  post_to_main([this, token = std::string(startup_token)] { window_.present(token); });
}

void GtkDesktop::show_main_window_only() {
  post_to_main([this] { window_.show(); });
}

void GtkDesktop::quit(int status) {
  // Later: the menu click that asked is answered first.
  post_to_main_later([this, status] { quit_(status); });
}

Result<void> GtkDesktop::build_tray() {
  TARNEL_ASSERT_MAIN_THREAD("GtkDesktop::build_tray");
  if (!icon_) return AppError::invalid("asset not found: default window icon");
  tray_ = std::make_unique<Tray>(icon_.get(), handlers_);
  return {};
}

}  // namespace tarnel::app::shell
