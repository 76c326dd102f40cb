// The raw record of a fatal signal, and the stack as a handler may read it.
#include "platform/signal_record.h"

#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/os_error.h"

namespace tarnel::platform {
namespace {

// Set up once by prepare_signal_record and only read afterwards; the handler
// that writes the record is the only one (the caller lets one in).
struct Prepared {
  int dir = -1;
  int unnamed = -1;  // the unnamed file, or -1 where the file system has none
  int out = -1;      // what the handler writes into
  bool named = false;
  char name[256] = {};
  char unnamed_path[64] = {};  // its /proc/self/fd path, to give it a name
  char program[PATH_MAX] = {};
};
Prepared g_record;
std::atomic<bool> g_prepared{false};

bool copy_c_string(char* to, size_t room, std::string_view from) {
  if (from.size() >= room || from.find('\0') != std::string_view::npos) return false;
  std::memcpy(to, from.data(), from.size());
  to[from.size()] = '\0';
  return true;
}

void write_fully(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// A new file of the record's name, 0600 whatever the umask.
int create_named() {
  ::unlinkat(g_record.dir, g_record.name, 0);
  const int fd =
      ::openat(g_record.dir, g_record.name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) ::fchmod(fd, 0600);
  return fd;
}

std::string program_path() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  return n > 0 && static_cast<size_t>(n) < sizeof buffer ? std::string(buffer, static_cast<size_t>(n))
                                                         : std::string();
}

// Gives the unnamed file the record's name, replacing an older record.
bool name_unnamed() {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (::linkat(AT_FDCWD, g_record.unnamed_path, g_record.dir, g_record.name, AT_SYMLINK_FOLLOW) == 0)
      return true;
    if (errno != EEXIST) return false;
    ::unlinkat(g_record.dir, g_record.name, 0);
  }
  return false;
}

}  // namespace

Result<void> prepare_signal_record(const std::filesystem::path& folder, std::string_view name) {
  if (g_prepared.load()) return os_error(EEXIST);
  if (!copy_c_string(g_record.name, sizeof g_record.name, name) ||
      !copy_c_string(g_record.program, sizeof g_record.program, program_path()))
    return os_error(ENAMETOOLONG);
  g_record.dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (g_record.dir < 0) return last_os_error();
  // Read and write: where it cannot be named, it is copied into a named file.
  g_record.unnamed = ::openat(g_record.dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (g_record.unnamed >= 0) {
    // The mode asked for at the open is cut by the umask, never widened.
    ::fchmod(g_record.unnamed, 0600);
    std::snprintf(g_record.unnamed_path, sizeof g_record.unnamed_path, "/proc/self/fd/%d", g_record.unnamed);
  }
  g_prepared.store(true);
  return {};
}

bool begin_signal_record() {
  if (!g_prepared.load()) return false;
  if (g_record.unnamed >= 0) {
    g_record.out = g_record.unnamed;
    g_record.named = name_unnamed();
  } else {
    g_record.out = create_named();
    g_record.named = g_record.out >= 0;
  }
  return g_record.out >= 0;
}

void signal_record_write(std::string_view bytes) {
  if (g_record.out >= 0) write_fully(g_record.out, bytes.data(), bytes.size());
}

void signal_record_number(uint64_t value) {
  char digits[24];
  size_t at = sizeof digits;
  do {
    digits[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  signal_record_write({digits + at, sizeof digits - at});
}

void signal_record_hex(uint64_t value) {
  char digits[16];
  size_t at = sizeof digits;
  do {
    digits[--at] = "0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  signal_record_write({digits + at, sizeof digits - at});
}

void signal_record_file_tail(const char* path, uint64_t max_bytes) {
  // Never blocks on a FIFO put in the file's place, never follows a link.
  const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  // Nor is a file another account put at the name read into the record.
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    if (fd >= 0) ::close(fd);
    signal_record_write("0\n");
    return;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  uint64_t at = size > max_bytes ? size - max_bytes : 0;
  signal_record_write(at > 0 ? "1\n" : "0\n");
  char buffer[16 * 1024];
  while (at < size) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    signal_record_write({buffer, static_cast<size_t>(n)});
    at += static_cast<uint64_t>(n);
  }
  ::close(fd);
}

bool end_signal_record() {
  if (g_record.out < 0) return false;
  ::fsync(g_record.out);
  bool named = g_record.named;
  if (!named) {
    // No /proc to name the unnamed file through: copy it into a named one.
    const int fd = create_named();
    if (fd < 0) return false;
    char buffer[16 * 1024];
    off_t at = 0;
    for (;;) {
      const ssize_t n = ::pread(g_record.unnamed, buffer, sizeof buffer, at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      write_fully(fd, buffer, static_cast<size_t>(n));
      at += n;
    }
    named = ::fsync(fd) == 0;
    ::close(fd);
  }
  ::fsync(g_record.dir);
  return named;
}

void signal_time_now(int64_t& seconds, int64_t& nanoseconds) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  seconds = now.tv_sec;
  nanoseconds = now.tv_nsec;
}

void prepare_signal_stack() {
  // The first capture loads the unwinder (a dlopen, which allocates and
  // locks); later ones find it loaded.
  void* frames[4];
  (void)::backtrace(frames, 4);
}

int signal_stack(void** frames, int max) {
  return ::backtrace(frames, max);
}

bool signal_frame_module(const void* address, const char*& path, uint64_t& offset) {
  // The loader keeps this lookup free of locks for the unwinder's sake,
  // which may run in a signal handler too.
  dl_find_object found{};
  if (::_dl_find_object(const_cast<void*>(address), &found) != 0 || !found.dlfo_link_map) return false;
  const link_map* map = found.dlfo_link_map;
  path = map->l_name && map->l_name[0] ? map->l_name : g_record.program;
  offset = reinterpret_cast<uintptr_t>(address) - map->l_addr;
  return true;
}

std::string program_build_id() {
  std::string id;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        // The first object the loader lists is the program itself.
        auto& out = *static_cast<std::string*>(data);
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_NOTE) continue;
          const auto* at = reinterpret_cast<const unsigned char*>(info->dlpi_addr + ph.p_vaddr);
          const unsigned char* end = at + ph.p_memsz;
          while (at + sizeof(ElfW(Nhdr)) <= end) {
            const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(at);
            const unsigned char* name = at + sizeof(ElfW(Nhdr));
            const unsigned char* desc = name + ((note->n_namesz + 3) & ~3u);
            const unsigned char* next = desc + ((note->n_descsz + 3) & ~3u);
            if (next > end) break;
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
              for (uint32_t k = 0; k < note->n_descsz; ++k) {
                out += "0123456789abcdef"[desc[k] >> 4];
                out += "0123456789abcdef"[desc[k] & 0xF];
              }
              return 1;
            }
            at = next;
          }
        }
        return 1;
      },
      &id);
  return id;
}

std::string module_symbol(std::string_view module, uint64_t offset) {
  struct Search {
    std::string_view module;
    uint64_t offset;
    std::string program;
    const void* address = nullptr;
  } search{module, offset, program_path()};
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto& s = *static_cast<Search*>(data);
        const std::string_view name = info->dlpi_name && info->dlpi_name[0]
                                          ? std::string_view(info->dlpi_name)
                                          : std::string_view(s.program);
        if (name != s.module) return 0;
        // The offset must fall in one of the file's loaded segments.
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          if (ph.p_type == PT_LOAD && s.offset >= ph.p_vaddr && s.offset - ph.p_vaddr < ph.p_memsz) {
            s.address = reinterpret_cast<const void*>(info->dlpi_addr + s.offset);
            return 1;
          }
        }
        return 0;
      },
      &search);
  Dl_info info{};
  if (!search.address || ::dladdr(search.address, &info) == 0 || !info.dli_sname) return {};
  return info.dli_sname;
}

namespace {

// The defined names of the dynamic symbol table of the ELF file `path`.
void add_dynamic_symbols(const std::string& path, const std::function<void(std::string_view)>& visit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  void* map = MAP_FAILED;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    map = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return;
  const size_t size = static_cast<size_t>(st.st_size);
  const auto* bytes = static_cast<const unsigned char*>(map);
  const auto within = [&](uint64_t offset, uint64_t length) {
    return offset <= size && length <= size - offset;
  };
  ElfW(Ehdr) header{};
  if (within(0, sizeof header)) std::memcpy(&header, bytes, sizeof header);
  const bool elf = std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
                   header.e_shentsize == sizeof(ElfW(Shdr)) &&
                   within(header.e_shoff, uint64_t{header.e_shnum} * sizeof(ElfW(Shdr)));
  for (unsigned i = 0; elf && i < header.e_shnum; ++i) {
    ElfW(Shdr) table{};
    std::memcpy(&table, bytes + header.e_shoff + i * sizeof table, sizeof table);
    if (table.sh_type != SHT_DYNSYM || table.sh_link >= header.e_shnum ||
        table.sh_entsize != sizeof(ElfW(Sym)) || !within(table.sh_offset, table.sh_size))
      continue;
    ElfW(Shdr) strings{};
    std::memcpy(&strings, bytes + header.e_shoff + table.sh_link * sizeof strings, sizeof strings);
    if (!within(strings.sh_offset, strings.sh_size)) continue;
    const char* text = reinterpret_cast<const char*>(bytes + strings.sh_offset);
    for (uint64_t at = 0; at + sizeof(ElfW(Sym)) <= table.sh_size; at += sizeof(ElfW(Sym))) {
      ElfW(Sym) symbol{};
      std::memcpy(&symbol, bytes + table.sh_offset + at, sizeof symbol);
      if (symbol.st_shndx == SHN_UNDEF || symbol.st_name == 0 || symbol.st_name >= strings.sh_size) continue;
      const char* name = text + symbol.st_name;
      const size_t length = ::strnlen(name, strings.sh_size - symbol.st_name);
      if (length > 0 && length < strings.sh_size - symbol.st_name) visit(std::string_view(name, length));
    }
  }
  ::munmap(map, size);
}

// The paths of the modules loaded, the program's own for the executable.
std::vector<std::string> loaded_module_paths() {
  struct Found {
    std::string program;
    std::vector<std::string> paths;
  } found{program_path(), {}};
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto& f = *static_cast<Found*>(data);
        f.paths.emplace_back(info->dlpi_name && info->dlpi_name[0] ? std::string(info->dlpi_name)
                                                                   : f.program);
        return 0;
      },
      &found);
  return found.paths;
}

}  // namespace

std::vector<std::string> loaded_module_names() {
  std::vector<std::string> names;
  for (const std::string& path : loaded_module_paths()) {
    const size_t slash = path.rfind('/');
    names.push_back(slash == std::string::npos ? path : path.substr(slash + 1));
  }
  return names;
}

void visit_loaded_symbols(const std::function<void(std::string_view)>& visit) {
  for (const std::string& path : loaded_module_paths()) add_dynamic_symbols(path, visit);
}

}  // namespace tarnel::platform
