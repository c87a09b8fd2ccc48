#pragma once

#include <cstddef>

namespace quillmark {

// Makes room in the calling thread's heap for about `bytes` of allocations to come. glibc grows the heap of a
// thread other than the main one a page at a time, each step a system call that holds the process's memory map
// for writing, so threads that allocate tens of megabytes at once (the reads and the build of a first reload) wait
// on each other's steps. Growing it by blocks beforehand leaves the room in place after they are freed: glibc
// gives back their pages but keeps the room, and later allocations take it without a system call. Only the first
// calls of the process do this (later threads take over those heaps); the others, and any call with another
// allocator, do nothing. The room asked by default is about what one thread of a reload of a large library
// allocates.
void makeRoomInThreadHeap(std::size_t bytes = 4 * 1024 * 1024);

} // namespace quillmark
