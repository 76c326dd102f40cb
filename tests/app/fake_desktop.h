// A Desktop that records what the program asked of the shell.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/desktop.h"

namespace tarnel::app::test {

class FakeDesktop final : public Desktop {
 public:
  void emit(std::string_view event, std::string_view payload) override {
    std::lock_guard lock(mutex);
    events.emplace_back(event, payload);
  }
  void set_tray_texts(const TrayTexts& texts) override {
    std::lock_guard lock(mutex);
    tray.push_back(texts);
  }
  void notify(const std::string& title, const std::string& body) override {
    std::lock_guard lock(mutex);
    notifications.emplace_back(title, body);
  }
  bool main_window_focused() override { return focused; }
  void present_main_window(std::string_view token) override {
    std::lock_guard lock(mutex);
    presented.emplace_back(token);
  }
  void show_main_window_only() override { shown += 1; }
  void quit(int status) override { quit_status = status; }
  Result<void> build_tray() override {
    if (!has_icon) return AppError::invalid("asset not found: default window icon");
    tray_built = true;
    return {};
  }

  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> events;
  std::vector<TrayTexts> tray;
  std::vector<std::pair<std::string, std::string>> notifications;
  std::vector<std::string> presented;
  int shown = 0;
  int quit_status = -1;
  bool focused = false;
  bool has_icon = true;
  bool tray_built = false;
};

}  // namespace tarnel::app::test
