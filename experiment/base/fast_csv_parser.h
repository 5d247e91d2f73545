#pragma once

// The Fast C++ CSV Parser (libfccp), for the CSV layer's own sources only:
// its header is named csv.h and defines classes of its own, so no header of
// ours includes it. Its error types copy a file name into a fixed array,
// which GCC warns about. Only its quote policy is used, not its line reader
// with its read-ahead thread.
#pragma GCC diagnostic push
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wstringop-truncation"
#endif
#define CSV_IO_NO_THREAD
#include <libfccp/csv.h>
#pragma GCC diagnostic pop
