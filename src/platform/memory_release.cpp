#include "platform/memory_release.h"

#include <elf.h>
#include <link.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string_view>

namespace tarnel::platform {

namespace {

// True when the object's code was written to at load (DT_TEXTREL or
// DF_TEXTREL): its pages are its own copies, which unmapping would lose.
bool has_text_relocations(const dl_phdr_info* info) {
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_DYNAMIC) continue;
    const auto* entry = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + segment.p_vaddr);
    for (; entry->d_tag != DT_NULL; ++entry) {
      if (entry->d_tag == DT_TEXTREL) return true;
      if (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_TEXTREL) != 0) return true;
    }
  }
  return false;
}

// Called with the loader's lock held, so no object is unloaded meanwhile
// and every range below is still that object's code.
int unmap_object_code(dl_phdr_info* info, size_t, void*) {
  const std::string_view name = info->dlpi_name != nullptr ? info->dlpi_name : "";
  // The kernel's own page of system-call helpers is no file's.
  if (name.starts_with("linux-vdso") || name.starts_with("linux-gate")) return 0;
  if (has_text_relocations(info)) return 0;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0 || (segment.p_flags & PF_W) != 0) continue;
    // The loader maps a segment from the page its first byte is on; a
    // writable segment always starts on a page of its own, so these pages
    // hold only what the file holds.
    const uintptr_t start = (info->dlpi_addr + segment.p_vaddr) & ~(page - 1);
    const uintptr_t end = (info->dlpi_addr + segment.p_vaddr + segment.p_memsz + page - 1) & ~(page - 1);
    // A failure (a locked range, say) leaves those pages mapped: no harm.
    (void)madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
  }
  return 0;
}

}  // namespace

void return_free_memory() {
  malloc_trim(0);
}

void unmap_code_pages() {
  dl_iterate_phdr(unmap_object_code, nullptr);
}

}  // namespace tarnel::platform
