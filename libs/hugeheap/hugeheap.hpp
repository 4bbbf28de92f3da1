#pragma once

#include <cstddef>

namespace hugeheap {

// Makes the main heap grow in steps of `pad` bytes beyond each request and
// asks the kernel to back the step it takes now with transparent huge pages.
// The first touch of every 4 KiB page is a page fault, and on a virtual
// machine each costs tens of microseconds: a resolution that fills 12 MiB of
// heap spent a third of its time in them, against one fault per 2 MiB here.
// Call it first in main(), before other threads start. Returns false, having
// changed nothing that matters, where the allocator or the kernel does not
// oblige (another allocator, as under the sanitizers; no huge pages).
bool Reserve(std::size_t pad = std::size_t{64} << 20);

}  // namespace hugeheap
