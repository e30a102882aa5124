#include "child.h"

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

static ChildResult collect(int fd, pid_t pid)
{
    ChildResult r;
    char buf[4096];
    ssize_t got;
    while ((got = read(fd, buf, sizeof buf)) > 0)
        r.out.append(buf, static_cast<size_t>(got));
    close(fd);
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

ChildResult run_child(const std::function<void()> &fn)
{
    int p[2];
    if (pipe(p) != 0)
        return {"", -1};
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        dup2(p[1], STDOUT_FILENO);
        close(p[1]);
        fn();
        std::fflush(stdout);
        _exit(0);
    }
    close(p[1]);
    return collect(p[0], pid);
}

ChildResult run_program(const std::string &program,
                        const std::vector<std::string> &args,
                        const std::vector<std::string> &env)
{
    std::vector<char *> argv, envp;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    int p[2];
    if (pipe(p) != 0)
        return {"", -1};
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        dup2(p[1], STDOUT_FILENO);
        close(p[1]);
        if (env.empty())
            execv(program.c_str(), argv.data());
        else
            execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(p[1]);
    return collect(p[0], pid);
}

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
