// The file-manager opener against a private session bus that the test
// starts, with a stand-in FileManager1 service recording what it is asked,
// and against no bus at all, where the stub xdg-open records its folder.
#include "platform/opener.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "opener_stub.h"
#include "temp_dir.h"

namespace tarnel::platform {
namespace {

namespace fs = std::filesystem;

// A dbus-daemon of our own, without service activation, so nothing real is
// ever started by a call to a name nobody owns.
class PrivateBus {
 public:
  // Writes the configuration, spawns the daemon on it, then polls for its socket file every 10 ms,
  // for at most 3000 rounds or about 30 seconds of sleep, so that clients can connect once the
  // fixture exists.
  PrivateBus() {
    const fs::path config = dir_ / "bus.conf";
    test::write_file(
        config,
        "<busconfig><type>session</type><listen>unix:path=" + (dir_ / "bus").string() +
            "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
            "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>");
    // GLib takes the arguments as mutable char pointers, so these strings own the bytes and must
    // outlive the spawn call. With --nofork the daemon stays the spawned process itself, which
    // keeps pid_ the right one to signal.
    std::string program = "dbus-daemon", option = "--config-file=" + config.string(), nofork = "--nofork";
    gchar* argv[] = {program.data(), option.data(), nofork.data(), nullptr};
    GError* error = nullptr;
    // Without the do-not-reap flag GLib would collect the child itself, and the waitpid in the
    // destructor would find nothing to wait for.
    if (!g_spawn_async(nullptr, argv, nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                       nullptr, nullptr, &pid_, &error)) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      return;
    }
    // Until the daemon listens, however busy the machine.
    for (int i = 0; i < 3000 && !fs::exists(dir_ / "bus"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~PrivateBus() {
    // pid_ is still 0 when the spawn failed, and kill with pid 0 would signal the test's own
    // process group. Waiting here also ends the daemon before dir_, destroyed after this body,
    // goes away.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  std::string address() const { return "unix:path=" + (dir_ / "bus").string(); }

 private:
  test::TempDir dir_;
  GPid pid_ = 0;
};

// GDBus checks incoming arguments against these signatures before dispatching, which lets on_call
// unpack an array of strings and a string without testing the type.
constexpr const char* kIntrospection =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "<method name='ShowFolders'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "</interface></node>";

// Owns org.freedesktop.FileManager1 on the bus and answers from a thread of
// its own (a main loop there dispatches the calls), recording each one as
// "Method uri...", or refusing each with an error.
class FileManagerStub {
 public:
  FileManagerStub(const std::string& address, bool refuse) : refuse_(refuse) {
    // Started in the body, not in the initializer list: run() uses mutex_, changed_ and ready_,
    // which are declared after thread_ and would not be constructed yet.
    thread_ = std::thread([this, address] { run(address); });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return ready_; });
  }
  // run() holds the context for its thread, so the quit is queued there as a one-shot source. Even
  // if the loop has not started yet, the quit waits for it and is not lost. The join then covers
  // the cleanup at the end of run().
  ~FileManagerStub() {
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
  }
  // Returns a copy taken under the lock, because on_call appends from the other thread.
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void run(const std::string& address) {
    context_ = g_main_context_new();
    // GDBus delivers calls to a registered object in the context that was the thread's default at
    // registration. Without this push they would go to the global context, which no loop runs
    // here.
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, false);
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {&FileManagerStub::on_call, nullptr, nullptr, {}};
    if (bus) {
      // The object is registered before the name is requested, so whoever finds the name owned
      // also finds an object that answers. `this` comes back to on_call as its last argument.
      g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable,
                                        this, nullptr, nullptr);
      GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "RequestName",
                                                    g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
                                                    nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (owned) g_variant_unref(owned);
    }
    {
      // Set whether or not the connection succeeded, so the constructor waiting on it always
      // wakes. The same lock publishes context_ and loop_ to the thread that later destroys the
      // stub.
      std::lock_guard lock(mutex_);
      ready_ = true;
    }
    changed_.notify_all();
    g_main_loop_run(loop_);
    if (bus) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    if (error) g_error_free(error);
    g_dbus_node_info_unref(node);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  // Runs on the stub's thread, inside the loop. The startup id is unpacked but not recorded.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self_ptr) {
    auto* self = static_cast<FileManagerStub*>(self_ptr);
    GVariantIter* uris = nullptr;
    const gchar* startup = nullptr;
    g_variant_get(parameters, "(as&s)", &uris, &startup);
    std::string line = method;
    // "&s" borrows each string from `parameters`, so only the iterator needs freeing. Two URIs a
    // and b would give "ShowItems a b".
    for (const gchar* uri = nullptr; g_variant_iter_next(uris, "&s", &uri);) line += std::string(" ") + uri;
    g_variant_iter_free(uris);
    {
      // Recorded before the reply goes out, so a caller that has its answer already finds the call
      // in calls(). Refused calls are recorded too.
      std::lock_guard lock(self->mutex_);
      self->calls_.push_back(line);
    }
    if (self->refuse_)
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                 "no window");
    else
      g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  bool refuse_;
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
  std::vector<std::string> calls_;
};

class OpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(docs_ / "Tax 2024");
    test::write_file(file_, "x");
  }
  // After the stub: its PATH, and the address of the private bus.
  void use_bus() { setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1); }

  test::TempDir docs_;
  // The space and the '#' both need escaping in a URI; a bare '#' would start a fragment and cut
  // the file name short.
  fs::path file_ = docs_ / "Tax 2024" / "a b#c.pdf";
  PrivateBus bus_;
};

TEST_F(OpenerTest, TheFileManagerIsAskedOverTheBusWithEncodedUris) {
  test::OpenerStub xdg_open;
  use_bus();
  FileManagerStub manager(bus_.address(), false);
  ASSERT_TRUE(reveal_in_file_manager(file_).ok());
  ASSERT_TRUE(open_folder(docs_ / "Tax 2024").ok());
  // Written out by hand, not taken from the opener: the space becomes %20 and, below, '#' becomes
  // %23, while the slashes stay.
  const std::string folder_uri = "file://" + (docs_ / "Tax%202024").string();
  EXPECT_EQ(manager.calls(), (std::vector<std::string>{"ShowItems " + folder_uri + "/a%20b%23c.pdf",
                                                       "ShowFolders " + folder_uri}));
  EXPECT_TRUE(xdg_open.arguments().empty());
}

TEST_F(OpenerTest, WhenTheBusFailsXdgOpenGetsTheFolderNeverTheDocument) {
  {
    test::OpenerStub xdg_open;
    use_bus();
    // The name is owned and the call arrives, so the fallback here is set off by the error reply
    // and not by a missing service.
    FileManagerStub manager(bus_.address(), true);
    ASSERT_TRUE(reveal_in_file_manager(file_).ok());
    EXPECT_EQ(manager.calls().size(), 1u);
    EXPECT_EQ(xdg_open.arguments(1), std::vector<std::string>{(docs_ / "Tax 2024").string()});
  }
  {
    test::OpenerStub xdg_open;  // no bus at all
    ASSERT_TRUE(reveal_in_file_manager(file_).ok());
    // Each call starts xdg-open without waiting for it: the second is asked
    // for once the first has written, or the two could write in either order.
    EXPECT_EQ(xdg_open.arguments(1), std::vector<std::string>{(docs_ / "Tax 2024").string()});
    ASSERT_TRUE(open_folder(docs_.path()).ok());
    EXPECT_EQ(xdg_open.arguments(2),
              (std::vector<std::string>{(docs_ / "Tax 2024").string(), docs_.path().string()}));
    // A regular file is turned down with an error that names its path.
    auto not_folder = open_folder(file_);
    ASSERT_FALSE(not_folder.ok());
    EXPECT_EQ(not_folder.error().display(), "not a folder: " + file_.string());
  }
  {
    test::OpenerStub xdg_open(test::OpenerStub::Mode::CannotRun);
    auto failed = open_folder(docs_.path());
    ASSERT_FALSE(failed.ok());
    // GLib's own wording, curly quotes included, followed by the system's text for EACCES; it
    // holds only while messages are not translated.
    EXPECT_EQ(failed.error().display(), "Failed to execute child process “xdg-open” (Permission denied)");
  }
}

}  // namespace
}  // namespace tarnel::platform
