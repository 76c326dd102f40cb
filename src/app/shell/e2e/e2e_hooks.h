// Test hooks of tarnel-e2e, the desktop program as the end-to-end suite
// drives it; never linked into tarnel.
#pragma once

#include "app/shell/run.h"

namespace tarnel::app::shell::e2e {

// Owns "app.tarnel.desktop.E2E" on the session bus with the object
// /app/tarnel/desktop/E2E: WindowState() answers "visible" or "hidden",
// RequestClose() closes the main window as the window manager's close
// button does, Restart() starts the program over as an update would.
// AnswerDialogs(aas) queues the answers of the next open and save dialogs
// (each a list of paths, empty for a cancel) so they never reach the
// screen; Dialogs() answers the dialogs asked for so far, with their
// options, as JSON text; Drop(as) drops those paths on the page through
// the drag handlers. Page() answers what the page shows, as JSON text
// ({"view": false} while there is no web view), with its paint times and
// the time the window was last shown; ReleasePage() does at once
// what the end of a hidden window's delay does: the web view released (once
// the page lets it go), the memory given back. Run(s) runs the body of an
// async function in the page, as a user's actions would (the suite's way
// into a page that WebDriver does not drive), and answers the JSON text of
// what it returns.
void install_hooks(ShellParts& parts);

}  // namespace tarnel::app::shell::e2e
