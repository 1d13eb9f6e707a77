// Memory for an encoder's large tables (hash tables, match trees, workspaces of many MiB, read at random
// places): blocks of 2 MiB and more get a mapping of their own that the platform layer asks to back with
// large pages, smaller ones come from the heap. With small pages such tables cost an address-translation
// miss at most reads and a page fault for every 4 KiB first touched, the more so with several encoders
// at once. What an encoder writes does not depend on where its tables lie.
#pragma once

#include <cstddef>

namespace ksw::codec {

// nullptr when the memory cannot be had.
void* TableMemoryAlloc(size_t bytes);
// Frees a block of TableMemoryAlloc (nullptr: nothing).
void TableMemoryFree(void* address);

}  // namespace ksw::codec
