/*
 * Routes global new and delete through malloc and free, counting requests while the flag is set; a
 * zero-byte request asks for one byte, since malloc(0) may return null.
 */
#include "CountingAlloc.h"

#include <cstdlib>
#include <new>

namespace alloc_probe {
int count = 0;
bool counting = false;
}  // namespace alloc_probe

void* operator new(std::size_t n) {
  if (alloc_probe::counting) ++alloc_probe::count;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
