// A node's pages: records kept on pages of their own, and a buffer's pages
// given back to the system while the door keeps the buffer.
#pragma once
#include <cstddef>

constexpr size_t PageSize = 4096;

// A record on whole pages of its own: a door that never writes it keeps no
// page of it, and writing it dirties no page of another's. Declare the
// variable constinit, so that it is laid out when the door is built.
template <typename T>
struct alignas(PageSize) OnPagesOfItsOwn {
  T Record{};
};

// The whole pages inside [data, data + count) are handed back: their contents
// are gone and they cost the node nothing until written again.
void ReleaseWholePages(void* data, size_t count);
