#pragma once
// The code and the constants that every block of an upload runs through,
// kept together in the binary. A slow line sleeps through most of every
// block, and after each sleep the pages the next block touches must be found
// again through the page tables; under a hypervisor each such walk costs as
// much as a good part of the block's own work. Gathered, the path touches a
// few pages of code instead of a dozen.
#if defined(__GNUC__)
// A function on that path: the compiler gathers such functions in one
// section.
#define HOT_PATH __attribute__((hot))
// A constant table read on that path: placed in that section too. It is
// only read, so it may lie among code.
#define HOT_PATH_DATA __attribute__((section(".text.hot.data"), aligned(64)))
#else
#define HOT_PATH
#define HOT_PATH_DATA
#endif
