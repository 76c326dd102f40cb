// Desktop notifications through libnotify, on the main loop.
#pragma once

#include <string>

namespace tarnel::app::shell {

// Main thread, once: names the program to the notification service.
void init_notifications();

// Main thread: shows one notification with a title and a body, and no
// action. A failure is ignored.
void show_notification(const std::string& title, const std::string& body);

}  // namespace tarnel::app::shell
