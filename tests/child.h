// Runs a function or a program in a child process and collects what it
// wrote to standard output and to standard error, and how it ended. Exit
// paths (exit(1) after a message) and whole programs are tested this way.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

struct ChildResult {
    std::string out;       // everything written to standard output
    int status;            // exit status, or 128 + signal number (Windows: the exit code)
    long max_rss_kib = 0;  // the child's peak resident memory
    std::string err = "";  // everything written to standard error
};

// A scratch file, open for reading and writing, that goes away when it is
// closed, or null. std::tmpfile on POSIX; on Windows the C library's
// tmpfile picks names that two test programs running at once can both
// pick, and then returns null, so the name comes from GetTempFileName.
std::FILE *scratch_file();

// fn runs in a forked child with standard output on a pipe and standard
// error in a temporary file; if it returns, the child flushes and exits 0.
// On Windows the child is this test program run again for the current test
// alone (child_windows.cpp), so fn must be reached the same way each time.
ChildResult run_child(const std::function<void()> &fn);

// How a program is started, beyond its arguments.
struct Launch {
    bool own_env = false;  // env replaces the inherited environment
    std::vector<std::string> env;
    bool close_stdin = false;
    const char *cwd = nullptr;          // working directory, or the inherited one
    const char *stdout_file = nullptr;  // standard output to this file
    bool stdout_read_only = false;      // Windows: the file opened only for reading,
                                        // so that every write fails (no /dev/full)
    bool close_stdout = false;          // standard output closed altogether
    bool ignore_sigpipe = false;        // SIGPIPE ignored, as some shells leave it
                                        // (Windows has no SIGPIPE: no effect)
    int read_lines = -1;                // close the pipe after this many lines
};

// Executes program with args (argv[0] is program). Standard output goes to
// a pipe that is read to its end (or to read_lines lines) unless the launch
// sends it elsewhere; standard error always goes to a temporary file.
ChildResult run_program(const std::string &program, const std::vector<std::string> &args, const Launch &how = Launch());

std::vector<std::string> split_lines(const std::string &text);

#ifdef _WIN32
// True when this process runs under wine rather than on Windows itself.
bool under_wine();
#endif

// The figure in a report line "prefix%*gsuffix", the figure printed in a
// field of at least width characters (0: "%g", no padding): NAN for a line
// of another shape, or a figure that is not exactly the text that format
// prints for its value (a blank too many or too few, another precision).
double line_figure(const std::string &line, const std::string &prefix, const std::string &suffix, int width = 0);

// matsweep's six figure lines, from lines[0]: each NAN if its line is not
// exactly "t_r:      %g seconds" and the rest.
struct SweepReport {
    double t_r, t_c, c_r, r_c, ns_r, ns_c;
};
SweepReport sweep_report(const std::string *lines);
