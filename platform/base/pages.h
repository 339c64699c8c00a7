// Giving a buffer's pages back to the system while the door keeps the buffer.
#pragma once
#include <cstddef>

// The whole pages inside [data, data + count) are handed back: their contents
// are gone and they cost the node nothing until written again.
void ReleaseWholePages(void* data, size_t count);
