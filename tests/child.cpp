#include "child.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

// POSIX: fork and exec; Windows has its own runner (child_windows.cpp).
#ifndef _WIN32
std::FILE *scratch_file()
{
    return std::tmpfile();
}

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

// Forks with standard output into a pipe and standard error into a file,
// both streams flushed first so that the child repeats nothing of the
// parent's. The child runs child(out, err), which ends it (exec or _exit);
// the parent reads the pipe, all of it, or only its first read_lines lines
// before it closes its end as head does, then waits.
static ChildResult fork_and_collect(const std::function<void(int out, int err)> &child, int read_lines)
{
    std::FILE *err = scratch_file();
    int p[2];
    if (!err)
        return {"", -1};
    if (pipe(p) != 0) {
        std::fclose(err);
        return {"", -1};
    }
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
        close(p[0]);
        close(p[1]);
        std::fclose(err);
        return {"", -1};
    }
    if (pid == 0) {
        close(p[0]);
        child(p[1], fileno(err));
        _exit(127);
    }
    close(p[1]);
    ChildResult r;
    char buf[4096];
    ssize_t got;
    if (read_lines < 0) {
        while ((got = read(p[0], buf, sizeof buf)) > 0)
            r.out.append(buf, static_cast<size_t>(got));
    } else {
        int lines = 0;
        while (lines < read_lines && read(p[0], buf, 1) == 1) {
            r.out += buf[0];
            lines += buf[0] == '\n';
        }
    }
    close(p[0]);
    finish(pid, err, r);
    return r;
}

ChildResult run_child(const std::function<void()> &fn)
{
    return fork_and_collect(
        [&](int out, int err) {
            dup2(out, STDOUT_FILENO);
            close(out);
            dup2(err, STDERR_FILENO);
            fn();
            std::fflush(stdout);
            std::fflush(stderr);
            _exit(0);
        },
        -1);
}

ChildResult run_program(const std::string &program, const std::vector<std::string> &args, const Launch &how)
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
    return fork_and_collect(
        [&](int out, int err) {
            if (how.stdout_file) {
                int fd = open(how.stdout_file, O_WRONLY);
                dup2(fd, STDOUT_FILENO);
                close(fd);
            } else {
                dup2(out, STDOUT_FILENO);
            }
            close(out);
            if (err != STDERR_FILENO) {
                dup2(err, STDERR_FILENO);
                close(err);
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
        },
        how.read_lines);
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

double line_figure(const std::string &line, const std::string &prefix, const std::string &suffix, int width)
{
    if (line.size() <= prefix.size() + suffix.size() || line.compare(0, prefix.size(), prefix) != 0 ||
        line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0)
        return NAN;
    std::string fig = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
    double v = std::strtod(fig.c_str(), nullptr);
    char again[64];
    std::snprintf(again, sizeof again, "%*g", width, v);
    return fig == again ? v : NAN;
}

SweepReport sweep_report(const std::string *lines)
{
    return {line_figure(lines[0], "t_r:      ", " seconds"),
            line_figure(lines[1], "t_c:      ", " seconds"),
            line_figure(lines[2], "t_c/t_r:  ", ""),
            line_figure(lines[3], "t_r/t_c:  ", ""),
            line_figure(lines[4], "t_r: ", " nanoseconds per element"),
            line_figure(lines[5], "t_c: ", " nanoseconds per element")};
}
