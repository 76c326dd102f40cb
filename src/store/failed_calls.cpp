// The recording VFS: every file method is the system VFS's own, called
// through a wrapper that notes a refusal for lack of room before it returns.
// The errno read is the one the failing system call left, taken right after
// it; a method that failed without a system call (a short read) is read
// with errno cleared beforehand, so it notes nothing.
#include "store/failed_calls.h"

#include <sqlite3.h>

#include <cerrno>

namespace tarnel::store {
namespace {

// Room refusals this thread met, counted; a mark compares against it.
thread_local uint64_t t_room_refusals = 0;
// Syncs this thread made that failed, whatever the reason.
thread_local uint64_t t_failed_syncs = 0;

void note(int code) {
  if (code == ENOSPC || code == EDQUOT) ++t_room_refusals;
}

bool is_refusal(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_IOERR || primary == SQLITE_FULL || primary == SQLITE_CANTOPEN;
}

// Runs one call of the system VFS. errno is left as the failing call left
// it after a refusal, and as the caller had it otherwise.
template <class F>
int recorded(F&& call) {
  const int saved = errno;
  errno = 0;
  const int rc = call();
  if (is_refusal(rc)) {
    note(errno);
  } else {
    errno = saved;
  }
  return rc;
}

sqlite3_vfs* g_base = nullptr;
sqlite3_vfs g_vfs{};

// The system's file lies right behind ours, in the room SQLite allocates
// for each file (szOsFile).
struct File {
  sqlite3_file base;
  sqlite3_file* real;
};
constexpr int kFileHead = static_cast<int>((sizeof(File) + 15) / 16 * 16);

sqlite3_file* real(sqlite3_file* file) {
  return reinterpret_cast<File*>(file)->real;
}
const sqlite3_io_methods& methods(sqlite3_file* file) {
  return *real(file)->pMethods;
}

int file_close(sqlite3_file* f) {
  return recorded([&] { return methods(f).xClose(real(f)); });
}
int file_read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
  return recorded([&] { return methods(f).xRead(real(f), buffer, amount, offset); });
}
int file_write(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
  return recorded([&] { return methods(f).xWrite(real(f), buffer, amount, offset); });
}
int file_truncate(sqlite3_file* f, sqlite3_int64 size) {
  return recorded([&] { return methods(f).xTruncate(real(f), size); });
}
int file_sync(sqlite3_file* f, int flags) {
  const int rc = recorded([&] { return methods(f).xSync(real(f), flags); });
  if (rc != SQLITE_OK) ++t_failed_syncs;
  return rc;
}
int file_size(sqlite3_file* f, sqlite3_int64* size) {
  return recorded([&] { return methods(f).xFileSize(real(f), size); });
}
int file_lock(sqlite3_file* f, int level) {
  return recorded([&] { return methods(f).xLock(real(f), level); });
}
int file_unlock(sqlite3_file* f, int level) {
  return recorded([&] { return methods(f).xUnlock(real(f), level); });
}
int file_check_reserved_lock(sqlite3_file* f, int* out) {
  return recorded([&] { return methods(f).xCheckReservedLock(real(f), out); });
}
int file_control(sqlite3_file* f, int op, void* argument) {
  return recorded([&] { return methods(f).xFileControl(real(f), op, argument); });
}
int file_sector_size(sqlite3_file* f) {
  return methods(f).xSectorSize(real(f));
}
int file_device_characteristics(sqlite3_file* f) {
  return methods(f).xDeviceCharacteristics(real(f));
}
int file_shm_map(sqlite3_file* f, int page, int page_size, int extend, void volatile** out) {
  return recorded([&] { return methods(f).xShmMap(real(f), page, page_size, extend, out); });
}
int file_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return recorded([&] { return methods(f).xShmLock(real(f), offset, n, flags); });
}
void file_shm_barrier(sqlite3_file* f) {
  methods(f).xShmBarrier(real(f));
}
int file_shm_unmap(sqlite3_file* f, int delete_flag) {
  return recorded([&] { return methods(f).xShmUnmap(real(f), delete_flag); });
}
int file_fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
  return recorded([&] { return methods(f).xFetch(real(f), offset, amount, out); });
}
int file_unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
  return recorded([&] { return methods(f).xUnfetch(real(f), offset, page); });
}

// One table for each version the system's files may have: SQLite calls
// only the methods of the version a file declares, which must be the real
// file's.
constexpr sqlite3_io_methods make_methods(int version) {
  sqlite3_io_methods m{};
  m.iVersion = version;
  m.xClose = file_close;
  m.xRead = file_read;
  m.xWrite = file_write;
  m.xTruncate = file_truncate;
  m.xSync = file_sync;
  m.xFileSize = file_size;
  m.xLock = file_lock;
  m.xUnlock = file_unlock;
  m.xCheckReservedLock = file_check_reserved_lock;
  m.xFileControl = file_control;
  m.xSectorSize = file_sector_size;
  m.xDeviceCharacteristics = file_device_characteristics;
  if (version >= 2) {
    m.xShmMap = file_shm_map;
    m.xShmLock = file_shm_lock;
    m.xShmBarrier = file_shm_barrier;
    m.xShmUnmap = file_shm_unmap;
  }
  if (version >= 3) {
    m.xFetch = file_fetch;
    m.xUnfetch = file_unfetch;
  }
  return m;
}
constexpr sqlite3_io_methods kMethods[] = {make_methods(1), make_methods(2), make_methods(3)};

int vfs_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  auto* self = reinterpret_cast<File*>(file);
  self->base.pMethods = nullptr;
  self->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kFileHead);
  self->real->pMethods = nullptr;
  const int rc = recorded([&] { return g_base->xOpen(g_base, name, self->real, flags, out_flags); });
  // SQLite closes a file whose open failed only when it has methods; the
  // system's file is closed through ours then.
  if (const sqlite3_io_methods* m = self->real->pMethods) {
    const int version = m->iVersion < 1 ? 1 : (m->iVersion > 3 ? 3 : m->iVersion);
    self->base.pMethods = &kMethods[version - 1];
  }
  return rc;
}
int vfs_delete(sqlite3_vfs*, const char* name, int sync_dir) {
  return recorded([&] { return g_base->xDelete(g_base, name, sync_dir); });
}
int vfs_access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return recorded([&] { return g_base->xAccess(g_base, name, flags, out); });
}
int vfs_full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return recorded([&] { return g_base->xFullPathname(g_base, name, size, out); });
}
void* vfs_dl_open(sqlite3_vfs*, const char* name) {
  return g_base->xDlOpen(g_base, name);
}
void vfs_dl_error(sqlite3_vfs*, int size, char* out) {
  g_base->xDlError(g_base, size, out);
}
void (*vfs_dl_sym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  return g_base->xDlSym(g_base, handle, symbol);
}
void vfs_dl_close(sqlite3_vfs*, void* handle) {
  g_base->xDlClose(g_base, handle);
}
int vfs_randomness(sqlite3_vfs*, int size, char* out) {
  return g_base->xRandomness(g_base, size, out);
}
int vfs_sleep(sqlite3_vfs*, int microseconds) {
  return g_base->xSleep(g_base, microseconds);
}
int vfs_current_time(sqlite3_vfs*, double* out) {
  return g_base->xCurrentTime(g_base, out);
}
int vfs_get_last_error(sqlite3_vfs*, int size, char* out) {
  return g_base->xGetLastError(g_base, size, out);
}
int vfs_current_time_int64(sqlite3_vfs*, sqlite3_int64* out) {
  return g_base->xCurrentTimeInt64(g_base, out);
}

// The system VFS opens a file that it could not create again read-only,
// which fails for a file that does not exist and leaves that errno: a
// creation refused for lack of room is noted where open(2) refuses it.
using OpenCall = int (*)(const char*, int, int);
OpenCall g_open = nullptr;
int recording_open(const char* path, int flags, int mode) {
  const int fd = g_open(path, flags, mode);
  if (fd < 0) note(errno);
  return fd;
}

bool register_vfs() {
  g_base = sqlite3_vfs_find(nullptr);
  if (!g_base || g_base->iVersion < 2) return false;
  if (g_base->iVersion >= 3 && g_base->xGetSystemCall && g_base->xSetSystemCall) {
    g_open = reinterpret_cast<OpenCall>(g_base->xGetSystemCall(g_base, "open"));
    if (g_open && g_base->xSetSystemCall(g_base, "open",
                                         reinterpret_cast<sqlite3_syscall_ptr>(recording_open)) != SQLITE_OK)
      g_open = nullptr;
  }
  g_vfs.iVersion = 2;
  g_vfs.szOsFile = kFileHead + g_base->szOsFile;
  g_vfs.mxPathname = g_base->mxPathname;
  g_vfs.zName = "tarnel-recording";
  g_vfs.xOpen = vfs_open;
  g_vfs.xDelete = vfs_delete;
  g_vfs.xAccess = vfs_access;
  g_vfs.xFullPathname = vfs_full_pathname;
  g_vfs.xDlOpen = vfs_dl_open;
  g_vfs.xDlError = vfs_dl_error;
  g_vfs.xDlSym = vfs_dl_sym;
  g_vfs.xDlClose = vfs_dl_close;
  g_vfs.xRandomness = vfs_randomness;
  g_vfs.xSleep = vfs_sleep;
  g_vfs.xCurrentTime = vfs_current_time;
  g_vfs.xGetLastError = vfs_get_last_error;
  g_vfs.xCurrentTimeInt64 = vfs_current_time_int64;
  return sqlite3_vfs_register(&g_vfs, 0) == SQLITE_OK;
}

}  // namespace

const char* recording_vfs_name() {
  static const bool registered = register_vfs();
  return registered ? g_vfs.zName : nullptr;
}

FailedCalls::FailedCalls() : start_(t_room_refusals), sync_start_(t_failed_syncs) {}

bool FailedCalls::ran_out_of_room() const {
  return t_room_refusals != start_;
}

bool FailedCalls::sync_failed() const {
  return t_failed_syncs != sync_start_;
}

}  // namespace tarnel::store
