// libkovarn_alloc_count: preloaded into a door run by kovarn_bench, counts the process's heap
// allocations and the bytes it reads from files, and writes them, when the process ends, to
// the file that KOVARN_ALLOC_REPORT names, as one line:
// "calls BYTES_REQUESTED PEAK_LIVE_BYTES BYTES_READ".
//
// Every allocation entry of the C library is forwarded to glibc's own __libc_* functions, so
// the shim needs no lookup (which would itself allocate) and counts operator new too, which
// allocates through malloc. The door reads every file by position, so pread (and pread64, its
// name with 64-bit offsets) is the one read to count; it goes to the system call directly.

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
std::size_t malloc_usable_size(void* block) noexcept;
}

namespace {

std::atomic<unsigned long long> g_calls{0};
std::atomic<unsigned long long> g_requested{0};
std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};
std::atomic<unsigned long long> g_read{0};

void Counted(void* block, std::size_t requested) {
  if (block == nullptr) return;
  g_calls.fetch_add(1, std::memory_order_relaxed);
  g_requested.fetch_add(requested, std::memory_order_relaxed);
  long long live = g_live.fetch_add(static_cast<long long>(malloc_usable_size(block)),
                                    std::memory_order_relaxed) +
                   static_cast<long long>(malloc_usable_size(block));
  long long peak = g_peak.load(std::memory_order_relaxed);
  while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
}

void Released(void* block) {
  if (block == nullptr) return;
  g_live.fetch_sub(static_cast<long long>(malloc_usable_size(block)), std::memory_order_relaxed);
}

// Runs as the process ends, after the door's own exit work.
__attribute__((destructor)) void Report() {
  const char* name = std::getenv("KOVARN_ALLOC_REPORT");
  if (name == nullptr || name[0] == '\0') return;
  char line[128];
  int n = std::snprintf(line, sizeof line, "%llu %llu %lld %llu\n", g_calls.load(),
                        g_requested.load(), g_peak.load(), g_read.load());
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (n > 0 && write(fd, line, static_cast<std::size_t>(n)) < 0) {
    // Nothing to do: the bench reports a missing count.
  }
  close(fd);
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) noexcept {
  void* block = __libc_malloc(size);
  Counted(block, size);
  return block;
}

void* calloc(std::size_t count, std::size_t size) noexcept {
  void* block = __libc_calloc(count, size);
  Counted(block, count * size);
  return block;
}

void* realloc(void* block, std::size_t size) noexcept {
  // Accounted as a release of the old block and a new allocation.
  std::size_t old_size = block != nullptr ? malloc_usable_size(block) : 0;
  void* moved = __libc_realloc(block, size);
  if (moved == nullptr && size != 0) return nullptr;
  g_live.fetch_sub(static_cast<long long>(old_size), std::memory_order_relaxed);
  Counted(moved, size);
  return moved;
}

void free(void* block) noexcept {
  Released(block);
  __libc_free(block);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
  void* block = __libc_memalign(alignment, size);
  Counted(block, size);
  return block;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  return memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
  void* block = memalign(alignment, size);
  if (block == nullptr) return ENOMEM;
  *out = block;
  return 0;
}

void* valloc(std::size_t size) noexcept { return memalign(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), size); }

ssize_t pread64(int fd, void* data, std::size_t count, off64_t offset) {
  const ssize_t n = syscall(SYS_pread64, fd, data, count, offset);
  if (n > 0) g_read.fetch_add(static_cast<unsigned long long>(n), std::memory_order_relaxed);
  return n;
}

ssize_t pread(int fd, void* data, std::size_t count, off_t offset) {
  return pread64(fd, data, count, offset);
}

}  // extern "C"
