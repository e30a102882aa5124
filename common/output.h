// Standard output for all three programs: every line leaves at once, and a
// line that cannot be written ends the program.
#pragma once

// The exit status after a failed write to standard output (sysexits.h's
// EX_IOERR). Nothing is said on standard error: the programs never use it.
constexpr int EXIT_WRITE_FAILED = 74;

// printf, then fflush, so that each line reaches a pipe or a file as soon as
// it is printed. Called between measurements, never inside one. If the
// write fails (a full disk, a closed descriptor, a reader gone while SIGPIPE
// is ignored), the process ends at once with EXIT_WRITE_FAILED.
void out(const char *format, ...) __attribute__((format(printf, 1, 2)));
