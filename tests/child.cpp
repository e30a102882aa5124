#include "child.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

// POSIX: fork and exec; Windows has its own runner (child_windows.cpp).
#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Standard error goes to a file rather than a second pipe: the child's
// output pipe is read to its end first, and a full stderr pipe meanwhile
// would stall the child.
static void finish(pid_t pid, std::FILE *err, ChildResult &r)
{
    int st = 0;
    struct rusage use = {};
    wait4(pid, &st, 0, &use);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.max_rss_kib = use.ru_maxrss;
    char buf[4096];
    ssize_t got;
    lseek(fileno(err), 0, SEEK_SET);
    while ((got = read(fileno(err), buf, sizeof buf)) > 0)
        r.err.append(buf, static_cast<size_t>(got));
    std::fclose(err);
}

static ChildResult collect(int fd, pid_t pid, std::FILE *err)
{
    ChildResult r;
    char buf[4096];
    ssize_t got;
    while ((got = read(fd, buf, sizeof buf)) > 0)
        r.out.append(buf, static_cast<size_t>(got));
    close(fd);
    finish(pid, err, r);
    return r;
}

// The pipe for standard output and the file for standard error, then the
// fork, with both streams flushed so that the child repeats nothing of the
// parent's. Returns the fork's pid, or -1 if any of it failed.
static pid_t fork_with_outputs(int p[2], std::FILE **err)
{
    *err = std::tmpfile();
    if (!*err)
        return -1;
    if (pipe(p) != 0) {
        std::fclose(*err);
        return -1;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    return fork();
}

ChildResult run_child(const std::function<void()> &fn)
{
    int p[2];
    std::FILE *err;
    pid_t pid = fork_with_outputs(p, &err);
    if (pid < 0)
        return {"", -1};
    if (pid == 0) {
        close(p[0]);
        dup2(p[1], STDOUT_FILENO);
        close(p[1]);
        dup2(fileno(err), STDERR_FILENO);
        fn();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(0);
    }
    close(p[1]);
    return collect(p[0], pid, err);
}

ChildResult run_program(const std::string &program,
                        const std::vector<std::string> &args,
                        const Launch &how)
{
    std::vector<char *> argv, envp;
#ifdef PROGRAM_RUNNER
    // A cross build's programs run under the emulator, which is started in
    // their place: its own arguments, the program's argv[0], the program,
    // the rest of its arguments.
    static const char *const runner[] = {PROGRAM_RUNNER};
    for (const char *a : runner)
        argv.push_back(const_cast<char *>(a));
    if (!args.empty())
        argv.push_back(const_cast<char *>(args[0].c_str()));
    argv.push_back(const_cast<char *>(program.c_str()));
    for (size_t i = 1; i < args.size(); i++)
        argv.push_back(const_cast<char *>(args[i].c_str()));
    const char *file = runner[0];
#else
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    const char *file = program.c_str();
#endif
    argv.push_back(nullptr);
    for (const std::string &e : how.env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    int p[2];
    std::FILE *err;
    pid_t pid = fork_with_outputs(p, &err);
    if (pid < 0)
        return {"", -1};
    if (pid == 0) {
        close(p[0]);
        if (how.stdout_file) {
            int fd = open(how.stdout_file, O_WRONLY);
            dup2(fd, STDOUT_FILENO);
            close(fd);
        } else {
            dup2(p[1], STDOUT_FILENO);
        }
        close(p[1]);
        if (fileno(err) != STDERR_FILENO) {
            dup2(fileno(err), STDERR_FILENO);
            close(fileno(err));
        }
        if (how.close_stdout)
            close(STDOUT_FILENO);
        if (how.close_stdin)
            close(STDIN_FILENO);
        if (how.cwd && chdir(how.cwd) != 0)
            _exit(126);
        signal(SIGPIPE, how.ignore_sigpipe ? SIG_IGN : SIG_DFL);
        if (how.own_env)
            execve(file, argv.data(), envp.data());
        else
            execv(file, argv.data());
        _exit(127);
    }
    close(p[1]);
    if (how.read_lines < 0)
        return collect(p[0], pid, err);
    ChildResult r;
    char c;
    int lines = 0;
    while (lines < how.read_lines && read(p[0], &c, 1) == 1) {
        r.out += c;
        lines += c == '\n';
    }
    close(p[0]);  // the reader goes away, as head does
    finish(pid, err, r);
    return r;
}

#endif  // _WIN32

std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::string::size_type start = 0, nl;
    while ((nl = text.find('\n', start)) != std::string::npos) {
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

double line_figure(const std::string &line, const std::string &prefix,
                   const std::string &suffix, int width)
{
    if (line.size() <= prefix.size() + suffix.size() ||
        line.compare(0, prefix.size(), prefix) != 0 ||
        line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0)
        return NAN;
    std::string fig =
        line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
    double v = std::strtod(fig.c_str(), nullptr);
    char again[64];
    std::snprintf(again, sizeof again, "%*g", width, v);
    return fig == again ? v : NAN;
}
