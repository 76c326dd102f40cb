#include "app/shell/notifications.h"

#include <libnotify/notify.h>

#include "app/shell/main_loop.h"
#include "common/product.h"

namespace tarnel::app::shell {

void init_notifications() {
  TARNEL_ASSERT_MAIN_THREAD("init_notifications");
  notify_init(std::string(kProductName).c_str());
}

void show_notification(const std::string& title, const std::string& body) {
  TARNEL_ASSERT_MAIN_THREAD("show_notification");
  GObjectPtr<NotifyNotification> note(notify_notification_new(title.c_str(), body.c_str(), nullptr));
  GError* error = nullptr;
  // A notification that cannot be shown is let go without a word: it only
  // echoes what the review page and the tray already show.
  if (!notify_notification_show(note.get(), &error)) take_gerror(error);
}

}  // namespace tarnel::app::shell
