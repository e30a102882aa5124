// Runs a function or a program in a child process and collects what it
// wrote to standard output and how it ended. Exit paths (exit(1) after a
// message) and whole programs are tested this way.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct ChildResult {
    std::string out;  // everything written to standard output
    int status;       // exit status, or 128 + signal number
};

// fn runs in a forked child with standard output on a pipe; if it returns,
// the child flushes and exits 0.
ChildResult run_child(const std::function<void()> &fn);

// Executes program with args (argv[0] is program) and environment env, or
// the inherited environment when env is empty.
ChildResult run_program(const std::string &program,
                        const std::vector<std::string> &args,
                        const std::vector<std::string> &env = {});

std::vector<std::string> split_lines(const std::string &text);
