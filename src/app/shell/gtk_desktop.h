// The Desktop seam over GTK: the main window, the tray and libnotify. Every
// call from another thread is posted to the main loop and not waited for,
// so an engine thread never blocks on the display or on a slow
// notification service.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "app/desktop.h"
#include "app/shell/bridge.h"
#include "app/shell/main_loop.h"
#include "app/shell/tray.h"
#include "app/shell/window.h"

namespace tarnel::app::shell {

class GtkDesktop final : public Desktop {
 public:
  // Main thread. `icon` may be null (build_tray then fails). `quit` ends the
  // process with the status.
  GtkDesktop(MainWindow& window, GObjectPtr<GdkPixbuf> icon, std::function<void(int)> quit);

  // Set once the tray handlers' target exists (the DesktopApp); main thread.
  void set_tray_handlers(Tray::Handlers handlers) { handlers_ = std::move(handlers); }

  // Set once, before the engine starts: where events go.
  void set_bridge(Bridge* bridge) { bridge_ = bridge; }

  void emit(std::string_view event, std::string_view payload) override;
  void set_tray_texts(const TrayTexts& texts) override;
  void notify(const std::string& title, const std::string& body) override;
  bool main_window_focused() override;
  void present_main_window(std::string_view startup_token) override;
  void show_main_window_only() override;
  void quit(int status) override;
  Result<void> build_tray() override;

 private:
  MainWindow& window_;
  GObjectPtr<GdkPixbuf> icon_;
  std::function<void(int)> quit_;
  Tray::Handlers handlers_;
  std::atomic<Bridge*> bridge_{nullptr};
  std::unique_ptr<Tray> tray_;  // main thread only
};

}  // namespace tarnel::app::shell
