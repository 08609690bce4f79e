#pragma once
// libburn and libisofs together: libburn wraps itself in a C++ namespace,
// which would make its burn_source a different type from the one libisofs
// hands out. Both are C libraries, so both are included as plain C.
#include <cstdint>
#include <sys/types.h>
#define DOXYGEN
extern "C" {
#include <libburn/libburn.h>
#include <libisofs/libisofs.h>
}
#undef DOXYGEN
