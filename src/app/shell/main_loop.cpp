/*
 * Carries closures from other threads to the GLib main loop and remembers which thread that loop
 * belongs to. claim_main_thread() has to come first: until then the stored id matches no running
 * thread, so the assertion aborts everywhere and post_to_main() queues even on the main thread.
 */
#include "app/shell/main_loop.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace tarnel::app::shell {

namespace {

std::thread::id g_main_thread;

gboolean run_posted(gpointer data) {
  auto* work = static_cast<std::function<void()>*>(data);
  (*work)();
  return G_SOURCE_REMOVE;
}

// The source's destroy notifier: it frees the closure after its run, and also if the source is
// removed without having run.
void delete_posted(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void claim_main_thread() {
  g_main_thread = std::this_thread::get_id();
}

bool on_main_thread() {
  return std::this_thread::get_id() == g_main_thread;
}

void assert_main_thread(const char* what) {
  if (!on_main_thread()) {
    std::fprintf(stderr, "tarnel: %s called off the main thread\n", what);
    std::abort();
  }
}

void post_to_main(std::function<void()> work) {
  if (on_main_thread()) {
    work();
    return;
  }
  post_to_main_later(std::move(work));
}

void post_to_main_later(std::function<void()> work) {
  // Default priority rather than the lower one usual for idle sources, so a busy loop does not
  // keep putting posted work off.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(work)), delete_posted);
}

// Takes ownership of the error, so the text is copied out before the free.
AppError take_gerror(GError* error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "";
  if (error != nullptr) g_error_free(error);
  return AppError::invalid(std::move(text));
}

}  // namespace tarnel::app::shell
