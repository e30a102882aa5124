// The child runner on Windows, where there is no fork: run_program starts
// the program with CreateProcess, and run_child starts this test program
// again, running only the current test, whose run_child call of the same
// number then runs the function.
//
// The child re-runs the test from its start, so every run_child call before
// the one it is to make must return what it returned in the parent, or the
// test would take another path: the parent hands the child those results
// (a replay file), and the child returns them in order without running
// anything. The test code between the calls is deterministic (tables of
// cases, the results), so the child arrives at the same call with the same
// captures. Only the function's output reaches the pipe: the child's
// standard output is NUL until the call, when the pipe takes its place, so
// GoogleTest's own lines in the child go nowhere.
#include "child.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <vector>
#include <windows.h>
#include <psapi.h>

namespace {

// In a child: "<call number> <replay file> <pipe handle>".
const char CHILD_VAR[] = "OPCOST_TEST_CHILD";
// The byte a child writes first, that the parent takes off its output.
const char CHILD_STARTED = '\x06';

// The results of the current test's run_child calls so far: cleared when a
// test starts (each repetition of --gtest_repeat is a new start).
std::vector<ChildResult> history;

struct ClearHistory : testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo &) override { history.clear(); }
};

const bool listening = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new ClearHistory);
    return true;
}();

// Command-line quoting as the C runtime parses it back into argv: an
// argument with a blank or a quote, or an empty one, in quotes; a quote as
// \", and the backslashes before a quote or the closing quote doubled.
void append_arg(std::string *cmd, const std::string &a)
{
    if (!cmd->empty())
        *cmd += ' ';
    if (!a.empty() && a.find_first_of(" \t\n\v\"") == std::string::npos) {
        *cmd += a;
        return;
    }
    *cmd += '"';
    for (std::size_t k = 0;; k++) {
        std::size_t backslashes = 0;
        while (k < a.size() && a[k] == '\\') {
            backslashes++;
            k++;
        }
        if (k == a.size()) {
            cmd->append(2 * backslashes, '\\');
            break;
        }
        if (a[k] == '"')
            cmd->append(2 * backslashes + 1, '\\');
        else
            cmd->append(backslashes, '\\');
        *cmd += a[k];
    }
    *cmd += '"';
}

SECURITY_ATTRIBUTES inheritable = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};

// A temporary file for a child's standard error, which goes away when its
// last handle is closed.
HANDLE temp_file()
{
    char dir[MAX_PATH], path[MAX_PATH];
    if (!GetTempPathA(MAX_PATH, dir) || !GetTempFileNameA(dir, "opc", 0, path))
        return INVALID_HANDLE_VALUE;
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

std::string read_all(HANDLE h)
{
    std::string s;
    char buf[4096];
    DWORD got;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0)
        s.append(buf, got);
    return s;
}

struct Started {
    HANDLE process = nullptr;
    HANDLE out = nullptr;  // the read end of the output pipe, or null
    HANDLE err = INVALID_HANDLE_VALUE;
};

// Starts cmd with the given standard handles (null: none); the output pipe
// is made here unless out is given. The handles to pass are inheritable;
// nothing else of this process's is meant for the child.
bool start(const char *program, std::string cmd, const char *env, const char *cwd, HANDLE in, HANDLE *out,
           bool pipe_out, Started *s)
{
    s->err = temp_file();
    if (s->err == INVALID_HANDLE_VALUE)
        return false;
    HANDLE write_end = nullptr;
    if (pipe_out) {
        if (!CreatePipe(&s->out, &write_end, &inheritable, 0)) {
            CloseHandle(s->err);
            return false;
        }
        SetHandleInformation(s->out, HANDLE_FLAG_INHERIT, 0);  // the reader stays here
        *out = write_end;
    }
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = *out;
    si.hStdError = s->err;
    PROCESS_INFORMATION pi;
    std::fflush(stdout);
    std::fflush(stderr);
    BOOL ok = CreateProcessA(program, &cmd[0], nullptr, nullptr, TRUE, 0, const_cast<char *>(env), cwd, &si, &pi);
    if (write_end)
        CloseHandle(write_end);  // the child's copy is the only writer now
    if (!ok) {
        if (s->out)
            CloseHandle(s->out);
        CloseHandle(s->err);
        return false;
    }
    CloseHandle(pi.hThread);
    s->process = pi.hProcess;
    return true;
}

// Waits for the child; its status, peak memory and standard error.
void finish(Started *s, ChildResult *r)
{
    WaitForSingleObject(s->process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(s->process, &code);
    r->status = static_cast<int>(code);
    PROCESS_MEMORY_COUNTERS pmc = {};
    pmc.cb = sizeof pmc;
    if (GetProcessMemoryInfo(s->process, &pmc, sizeof pmc))
        r->max_rss_kib = static_cast<long>(pmc.PeakWorkingSetSize / 1024);
    CloseHandle(s->process);
    SetFilePointer(s->err, 0, nullptr, FILE_BEGIN);
    r->err = read_all(s->err);
    CloseHandle(s->err);
}

// The replay file: per result "status rss out-bytes err-bytes\n", the bytes.
bool write_replay(HANDLE f, const std::vector<ChildResult> &results)
{
    std::string s;
    for (const ChildResult &r : results) {
        s += std::to_string(r.status) + ' ' + std::to_string(r.max_rss_kib) + ' ' + std::to_string(r.out.size()) + ' ' +
             std::to_string(r.err.size()) + '\n';
        s += r.out;
        s += r.err;
    }
    DWORD put;
    return WriteFile(f, s.data(), static_cast<DWORD>(s.size()), &put, nullptr) && put == s.size();
}

std::vector<ChildResult> read_replay(const char *path)
{
    std::vector<ChildResult> results;
    std::FILE *f = std::fopen(path, "rb");
    if (!f)
        return results;
    ChildResult r;
    unsigned long long out_n, err_n;
    while (std::fscanf(f, "%d %ld %llu %llu", &r.status, &r.max_rss_kib, &out_n, &err_n) == 4 &&
           std::fgetc(f) == '\n') {
        r.out.assign(out_n, '\0');
        r.err.assign(err_n, '\0');
        if ((out_n && std::fread(&r.out[0], 1, out_n, f) != out_n) ||
            (err_n && std::fread(&r.err[0], 1, err_n, f) != err_n))
            break;
        results.push_back(r);
    }
    std::fclose(f);
    return results;
}

// The child's side of run_child: the call to make, the results to return
// before it, and where the output goes.
struct ChildRole {
    bool is_child = false;
    unsigned long long target = 0, next = 0;
    std::vector<ChildResult> replay;
    HANDLE pipe = nullptr;
};

ChildRole &role()
{
    static ChildRole r = [] {
        ChildRole c;
        const char *v = std::getenv(CHILD_VAR);
        if (!v)
            return c;
        char path[MAX_PATH + 1];
        unsigned long long handle;
        if (std::sscanf(v, "%llu %260[^|]|%llu", &c.target, path, &handle) != 3)
            return c;
        c.is_child = true;
        c.replay = read_replay(path);
        c.pipe = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handle));
        return c;
    }();
    return r;
}

}  // namespace

std::FILE *scratch_file()
{
    HANDLE h = temp_file();
    if (h == INVALID_HANDLE_VALUE)
        return nullptr;
    int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    std::FILE *f = _fdopen(fd, "w+b");
    if (!f)
        _close(fd);
    return f;
}

static ChildResult child_run(const std::function<void()> &fn, int attempt)
{
    ChildRole &me = role();
    if (me.is_child) {
        unsigned long long k = me.next++;
        if (k < me.target)
            return k < me.replay.size() ? me.replay[k] : ChildResult{"", -1};
        // This call is the child's: standard output onto the pipe, in
        // binary mode (the unit tests read the text as the code wrote it;
        // the programs' own output keeps the text mode the user gets).
        std::fflush(stdout);
        int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(me.pipe), _O_WRONLY | _O_BINARY);
        if (fd < 0 || _dup2(fd, 1) != 0)
            _exit(125);
        _close(fd);
        SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(1)));
        std::fputc(CHILD_STARTED, stdout);
        std::fflush(stdout);
        fn();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(0);
    }

    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    char self[MAX_PATH], dir[MAX_PATH], replay[MAX_PATH];
    ChildResult r{"", -1};
    if (!test || !GetModuleFileNameA(nullptr, self, MAX_PATH) || !GetTempPathA(MAX_PATH, dir) ||
        !GetTempFileNameA(dir, "opc", 0, replay))
        return r;
    // The replay file is read by the child with fopen, which cannot share
    // a file that deletes itself: it is removed here when the child is done.
    HANDLE f = CreateFileA(replay, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    bool written = f != INVALID_HANDLE_VALUE && write_replay(f, history);
    if (f != INVALID_HANDLE_VALUE)
        CloseHandle(f);
    HANDLE read_end, write_end;
    if (!written || !CreatePipe(&read_end, &write_end, &inheritable, 0)) {
        DeleteFileA(replay);
        return r;
    }
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    HANDLE null_out =
        CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr);
    // The pipe's write end is inherited under the same number, which the
    // child finds in its environment; until the call its standard output
    // is NUL.
    std::string var = std::to_string(history.size()) + ' ' + replay + '|' +
                      std::to_string(reinterpret_cast<std::uintptr_t>(write_end));
    SetEnvironmentVariableA(CHILD_VAR, var.c_str());
    std::string cmd;
    append_arg(&cmd, self);
    append_arg(&cmd, std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name());
    Started s;
    bool ok = start(self, cmd, nullptr, nullptr, nullptr, &null_out, false, &s);
    SetEnvironmentVariableA(CHILD_VAR, nullptr);
    CloseHandle(write_end);
    CloseHandle(null_out);
    if (ok) {
        r.out = read_all(read_end);
        finish(&s, &r);
    }
    CloseHandle(read_end);
    DeleteFileA(replay);
    // The child's first byte says it reached its call. Under wine, now and
    // then with many programs starting at once, a process ends before its
    // code runs (cmake/wine_run.sh starts the test programs again for it):
    // such a child ran nothing, and is started again, at most twice more.
    if (!r.out.empty() && r.out[0] == CHILD_STARTED)
        r.out.erase(0, 1);
    else if (attempt < 2)
        return child_run(fn, attempt + 1);
    history.push_back(r);
    return r;
}

ChildResult run_child(const std::function<void()> &fn)
{
    return child_run(fn, 0);
}

ChildResult run_program(const std::string &program, const std::vector<std::string> &args, const Launch &how)
{
    std::string cmd;
    for (const std::string &a : args)
        append_arg(&cmd, a);
    // The environment block: "NAME=value\0" each, and one more "\0".
    std::string env;
    for (const std::string &e : how.env) {
        env += e;
        env += '\0';
    }
    env += '\0';
    if (how.env.empty())
        env += '\0';

    HANDLE in = how.close_stdin ? nullptr : GetStdHandle(STD_INPUT_HANDLE);
    HANDLE out = nullptr, file = nullptr;
    bool pipe_out = !how.stdout_file && !how.close_stdout;
    if (how.stdout_file) {
        // Read-only, every write to it fails: Windows has no /dev/full.
        file = CreateFileA(how.stdout_file, how.stdout_read_only ? GENERIC_READ : GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return {"", -1};
        out = file;
    }
    Started s;
    bool ok = start(program.c_str(), cmd, how.own_env ? env.c_str() : nullptr, how.cwd, in, &out, pipe_out, &s);
    if (file)
        CloseHandle(file);
    ChildResult r{"", -1};
    if (!ok)
        return r;
    if (s.out && how.read_lines < 0) {
        r.out = read_all(s.out);
    } else if (s.out) {
        char c;
        DWORD got;
        int lines = 0;
        while (lines < how.read_lines && ReadFile(s.out, &c, 1, &got, nullptr) && got == 1) {
            r.out += c;
            lines += c == '\n';
        }
    }
    if (s.out)
        CloseHandle(s.out);  // the reader goes away, as head does
    finish(&s, &r);
    return r;
}

bool under_wine()
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}
