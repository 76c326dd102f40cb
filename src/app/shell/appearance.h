// The desktop's colour preference, as the appearance portal reports it
// (org.freedesktop.portal.Settings, "org.freedesktop.appearance"
// "color-scheme"), followed into GTK's gtk-application-prefer-dark-theme,
// from which the web view takes the page's prefers-color-scheme. GTK 3
// reads no portal by itself. Without a portal the GTK setting stays as the
// session has it.
#pragma once

#include <glib.h>

#include <optional>

namespace tarnel::app::shell {

// The portal's color-scheme value (a uint32, possibly inside one or two
// variants, as the older Read wraps it): 1 is dark, 0 (no preference) and
// 2 (light) are not; anything else is no answer.
std::optional<bool> prefers_dark(GVariant* value);

// Main thread, after GTK is up: reads the preference once and follows its
// changes for the life of the process.
void follow_color_scheme();

}  // namespace tarnel::app::shell
