// opbench's record in JSON, written whole or not at all and read back with
// every field checked, so that a compare or a chart never works from a
// figure that is not there.
#include "record.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#ifdef _WIN32
// Windows' C library in POSIX's terms: no close-on-exec, no FIFO to wait
// for, files opened as bytes, a symbolic link known to the filesystem
// library only.
constexpr int OPEN_FLAGS = O_BINARY;
#define O_CLOEXEC 0
#define O_NONBLOCK 0
#define S_ISLNK(m) 0
#define S_ISSOCK(m) 0
#define fsync _commit
static int lstat(const char *path, struct stat *st)
{
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)))
        return errno = EINVAL, -1;
    return ::stat(path, st);
}
#else
constexpr int OPEN_FLAGS = 0;
#endif

// Written: the fields in the order given here, which is the order they
// read best in. Read: into a map, which finds a key in log n steps where
// the ordered kind searches its list, so that a record of 80,000 unknown
// fields takes milliseconds and not seconds.
using ordered = nlohmann::ordered_json;
using json = nlohmann::json;

// The attribute has the compiler check the arguments from the third on against the format in the
// second, as it does for printf.
static bool fail(char *err, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
// Returns false whatever happens, so a bool function can report and leave in one statement. err
// must have room for ERR_SIZE bytes; a longer message is cut there and still terminated.
static bool fail(char *err, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(err, ERR_SIZE, format, args);
    va_end(args);
    return false;
}

// The length of the character at p if it is UTF-8 that a terminal shows as
// it is and an XML file takes (no control character, C0, DEL or C1, no
// U+FFFE or U+FFFF, no surrogate, no overlong or cut sequence), else 0.
int clean_length(const char *text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    unsigned c = *p;
    if (c < 0x20 || c == 0x7f)
        return 0;
    if (c < 0x80)
        return 1;
    int more = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : -1;
    if (more < 0 || c > 0xf4)
        return 0;
    unsigned code = c & (0x3f >> more);
    for (int k = 1; k <= more; k++) {
        if ((p[k] & 0xc0) != 0x80)
            return 0;  // cut short, or the NUL at the end
        code = code << 6 | (p[k] & 0x3f);
    }
    static const unsigned least[] = {0, 0x80, 0x800, 0x10000};
    if (code < least[more] || code > 0x10ffff ||
        (code >= 0xd800 && code <= 0xdfff) || code < 0xa0 || code == 0xfffe ||
        code == 0xffff)
        return 0;
    return more + 1;
}

bool clean_text(const char *text)
{
    const char *p = text;
    while (*p) {
        int n = clean_length(p);
        if (n == 0)
            return false;
        p += n;
    }
    return true;
}

// Each byte that starts no clean character replaced by '?'.
static void make_clean(char *text)
{
    char *p = text;
    while (*p) {
        int n = clean_length(p);
        if (n == 0) {
            *p = '?';
            n = 1;
        }
        p += n;
    }
}

// The temporary file of a write, removed by a signal that ends opbench
// between its making and its rename. Only the signal handler and
// write_whole touch it.
static char pending[4096];
static volatile std::sig_atomic_t pending_set;
void (*before_rename)(const char *temp);

static const int ENDING_SIGNALS[] = {
    SIGINT, SIGTERM,
#ifdef SIGHUP
    SIGHUP, SIGQUIT,
#endif
};
constexpr int N_ENDING = sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0];
static void (*handled_before[N_ENDING])(int);

// Removes the file, then gives the signal to what handled it before (the
// default: the end of opbench).
extern "C" void remove_pending(int sig)
{
    if (pending_set)
        ::unlink(pending);
    void (*before)(int) = SIG_DFL;
    for (int k = 0; k < N_ENDING; k++)
        if (ENDING_SIGNALS[k] == sig && handled_before[k] != SIG_ERR)
            before = handled_before[k];
    std::signal(sig, before);
    std::raise(sig);
}

// While a temporary file is there, each ending signal removes it; after,
// the handlers that were there before are again. A signal the process
// ignores (nohup's SIGHUP) ends nothing, so it leaves the file to its
// rename.
static void watch_signals(bool on)
{
    for (int k = 0; k < N_ENDING; k++)
        if (on) {
            handled_before[k] = std::signal(ENDING_SIGNALS[k], remove_pending);
            if (handled_before[k] == SIG_IGN)
                std::signal(ENDING_SIGNALS[k], SIG_IGN);
        } else
            std::signal(ENDING_SIGNALS[k], handled_before[k] == SIG_ERR
                                               ? SIG_DFL
                                               : handled_before[k]);
}

// A file of its own name in path's directory, made here and no one else's
// (O_EXCL): ".NAME.PID-N.tmp". Returns its descriptor, or -1.
static int make_temp(const char *path, std::string *temp)
{
    std::string dir, base = path;
#ifdef _WIN32
    std::size_t slash = base.find_last_of("/\\:");
#else
    std::size_t slash = base.rfind('/');
#endif
    if (slash != std::string::npos) {
        dir = base.substr(0, slash + 1);
        base = base.substr(slash + 1);
    }
    // A name may have 255 bytes and the temporary one 27 more: a long
    // name's is cut, at the start of a character.
    constexpr std::size_t KEPT = 200;
    if (base.size() > KEPT) {
        std::size_t cut = KEPT;
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xc0) == 0x80)
            cut--;
        base.resize(cut);
    }
    static unsigned serial;
    for (int tries = 0; tries < 100; tries++) {
        char tail[64];
        std::snprintf(tail, sizeof tail, ".%ld-%u.tmp", long(::getpid()),
                      serial++);
        *temp = dir + "." + base + tail;
        int fd = ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | OPEN_FLAGS,
                        0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// What a file that is no regular one is, as the messages name it.
static const char *file_kind(unsigned mode)
{
    return S_ISDIR(mode)                    ? "a directory"
           : S_ISLNK(mode)                  ? "a symbolic link"
           : S_ISFIFO(mode)                 ? "a FIFO"
           : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
           : S_ISSOCK(mode)                 ? "a socket"
                                            : "a special file";
}

bool check_output(const char *path, char *err)
{
    // "" names no file: lstat says it is absent, and the temporary file
    // would go to the working directory, to be renamed over nothing.
    if (!path[0])
        return fail(err, "cannot write \"\": an empty path names no file");
    struct stat st;
    if (::lstat(path, &st) != 0)
        return errno == ENOENT ? true
                               : fail(err, "cannot write %s: %s", path,
                                      std::strerror(errno));
    if (S_ISREG(st.st_mode))
        return true;
    return fail(err, "cannot write %s: it is %s; opbench writes only a new "
                "file or over a regular one", path, file_kind(st.st_mode));
}

bool output_is_input(const char *out, const char *in, char *err)
{
    struct stat so, si;
    if (::stat(out, &so) != 0 || ::stat(in, &si) != 0)
        return false;
    if (so.st_dev != si.st_dev || so.st_ino != si.st_ino)
        return false;
    fail(err, "cannot write %s: it is the record %s, which it would replace",
         out, in);
    return true;
}

// Writes text to a new temporary file beside path and, where rename is
// true, renames it over path; otherwise (the probe) removes it.
static bool write_temp(const char *path, const char *text, std::size_t size,
                       bool rename, char *err)
{
    if (!check_output(path, err))
        return false;
    std::string temp;
    int fd = make_temp(path, &temp);
    if (fd < 0)
        return fail(err, "cannot write %s: %s, making a file in its directory",
                    path, std::strerror(errno));
    std::snprintf(pending, sizeof pending, "%s", temp.c_str());
    pending_set = temp.size() < sizeof pending;
    watch_signals(true);
    const char *p = text;
    std::size_t left = size;
    int saved = 0;
    while (left > 0) {
        ssize_t put = ::write(fd, p, left);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            saved = put < 0 ? errno : ENOSPC;
            break;
        }
        p += put;
        left -= std::size_t(put);
    }
    if (!saved && ::fsync(fd) != 0 && errno != EINVAL)
        saved = errno;
    if (::close(fd) != 0 && !saved)
        saved = errno;
    bool ok = !saved;
    if (ok && rename) {
        if (before_rename)
            before_rename(temp.c_str());
        // Replaces path in one step, on Windows as well (::rename would
        // not replace a file there).
        std::error_code ec;
        std::filesystem::rename(temp, path, ec);
        if (ec)
            saved = ec.value() ? ec.value() : EIO;
        ok = !saved;
    }
    if (!ok || !rename)
        ::unlink(temp.c_str());
    pending_set = 0;
    watch_signals(false);
    if (ok)
        return true;
    if (!rename)
        return fail(err, "cannot write %s: %s (a trial file of %zu bytes in "
                    "its directory)", path, std::strerror(saved), size);
    return fail(err, "cannot write %s: %s; the new one could not go to %s, "
                "and %s is as it was", path, std::strerror(saved),
                temp.c_str(), path);
}

bool write_whole(const char *path, const char *text, std::size_t size,
                 char *err)
{
    return write_temp(path, text, size, true, err);
}

// A file of about a record's size, written and removed.
constexpr std::size_t PROBE_BYTES = 64 << 10;

bool probe_output(const char *path, char *err)
{
    static char zeros[PROBE_BYTES];
    std::memset(zeros, ' ', sizeof zeros);
    return write_temp(path, zeros, sizeof zeros, false, err);
}

static const char *const CACHE_TYPES[] = {"data", "instruction", "unified"};

bool cache_possible(const Cache &c)
{
    bool known = false;
    for (const char *t : CACHE_TYPES)
        known |= std::strcmp(c.type, t) == 0;
    return known && c.level >= 1 && c.level <= MAX_CACHE_LEVEL &&
           c.bytes >= MIN_CACHE_BYTES && c.bytes <= MAX_CACHE_BYTES;
}

std::string cache_name(const Cache &c)
{
    static const struct {
        int shift;
        const char *unit;
    } UNITS[] = {{30, "GiB"}, {20, "MiB"}, {10, "KiB"}};
    char size[32];
    std::snprintf(size, sizeof size, "%lld bytes", c.bytes);
    for (const auto &u : UNITS)
        if (c.bytes >= (1ll << u.shift) && c.bytes % (1ll << u.shift) == 0) {
            std::snprintf(size, sizeof size, "%lld %s", c.bytes >> u.shift, u.unit);
            break;
        }
    const char *suffix = std::strcmp(c.type, "data") == 0          ? "d"
                         : std::strcmp(c.type, "instruction") == 0 ? "i"
                                                                   : "";
    char text[64];
    std::snprintf(text, sizeof text, "L%d%s %s", c.level, suffix, size);
    return text;
}

// The first of the first n caches of c's level and type, or -1.
static int same_cache(const Caches &caches, int n, const Cache &c)
{
    for (int k = 0; k < n; k++)
        if (caches.cache[k].level == c.level &&
            std::strcmp(caches.cache[k].type, c.type) == 0)
            return k;
    return -1;
}

// The caches as the reader takes them: each that could be, once.
static ordered caches_json(const Caches &caches)
{
    ordered list = ordered::array();
    Caches kept = {};
    int n = caches.n < 0 ? 0 : std::min(caches.n, MAX_CACHES);
    for (int k = 0; k < n; k++) {
        Cache c = caches.cache[k];
        c.type[sizeof c.type - 1] = 0;
        if (!cache_possible(c) || same_cache(kept, kept.n, c) >= 0)
            continue;
        kept.cache[kept.n++] = c;
        list.push_back({{"level", c.level}, {"type", c.type}, {"bytes", c.bytes}});
    }
    return list;
}

static ordered context_json(const Context &c)
{
    return {
        {"processor", c.processor},
        {"logical_processors", c.logical_processors},
        {"caches", caches_json(c.caches)},
        {"compiler", c.compiler},
        {"build_type", c.build_type},
        {"flags", c.flags},
        {"form", c.form},
        {"os", c.os},
        {"date", c.date},
        {"ghz_before", c.ghz_before},
        {"ghz_after", c.ghz_after},
    };
}

// The runs of a row with runs of its own (count 0: none, as for a row that
// is the difference of two others).
static int kept_runs(const Row &r)
{
    return r.count == 0 ? 0 : r.runs < 0 ? 0 : r.runs > RUNS ? RUNS : r.runs;
}

static ordered row_json(const Row &r)
{
    ordered marks = ordered::array();
    for (const auto &m : MARK_NAMES)
        if (r.marks & m.bit)
            marks.push_back(m.name);
    ordered seconds = ordered::array(), ghz = ordered::array();
    for (int k = 0; k < kept_runs(r); k++) {
        seconds.push_back(r.run_seconds[k]);
        ghz.push_back(r.run_ghz[k]);
    }
    return {
        {"label", r.label},
        {"kernel", r.kernel},
        {"unit", r.unit},
        {"best_ns", r.best_ns},
        {"median_ns", r.median_ns},
        {"best_cycles", r.best_cycles},
        {"median_cycles", r.median_cycles},
        {"runs", r.runs},
        {"redone", r.redone},
        {"spread", r.spread},
        {"ghz_before", r.ghz_before},
        {"ghz_after", r.ghz_after},
        {"marks", marks},
        {"count", r.count},
        {"run_seconds", seconds},
        {"run_ghz", ghz},
        {"threads", r.threads > 1 ? r.threads : 1},
        {"clock", r.steady ? "steady" : "cpu"},
    };
}

// The first figure of the record that is not a finite number, or null.
static const char *not_finite(const Record &record, int *row)
{
    const Context &c = record.context;
    *row = -1;
    if (!std::isfinite(c.ghz_before))
        return "ghz_before";
    if (!std::isfinite(c.ghz_after))
        return "ghz_after";
    for (int k = 0; k < record.n_rows; k++) {
        const Row &r = record.rows[k];
        *row = k;
        const std::pair<const char *, double> figures[] = {
            {"best_ns", r.best_ns},         {"median_ns", r.median_ns},
            {"best_cycles", r.best_cycles}, {"median_cycles", r.median_cycles},
            {"spread", r.spread},           {"ghz_before", r.ghz_before},
            {"ghz_after", r.ghz_after},
        };
        for (const auto &f : figures)
            if (!std::isfinite(f.second))
                return f.first;
        for (int j = 0; j < kept_runs(r); j++) {
            if (!std::isfinite(r.run_seconds[j]))
                return "run_seconds";
            if (!std::isfinite(r.run_ghz[j]))
                return "run_ghz";
        }
    }
    return nullptr;
}

// The core-to-core matrix, where the run made one (schema 3): its
// processors, each pair's one-way best and median ns (null for a pair not
// measured, 0 on the diagonal), and what the run said of it.
static double matrix_figure(float ns)
{
    return std::round(double(ns) * 1000) / 1000;
}

static ordered matrix_json(const CoreMatrix &m)
{
    ordered cpus = ordered::array(), best = ordered::array(), median = ordered::array();
    for (int a = 0; a < m.n; a++) {
        cpus.push_back(m.cpu[a]);
        ordered b = ordered::array(), md = ordered::array();
        for (int k = 0; k < m.n; k++) {
            if (m.best_ns[a][k] < 0) {
                b.push_back(nullptr);
                md.push_back(nullptr);
            } else {
                b.push_back(matrix_figure(m.best_ns[a][k]));
                md.push_back(matrix_figure(m.median_ns[a][k]));
            }
        }
        best.push_back(b);
        median.push_back(md);
    }
    return {
        {"processors", cpus},
        {"usable", m.usable},
        {"ghz", m.ghz},
        {"pinned", m.pinned == 1},
        {"pairs", m.pairs},
        {"measured", m.measured},
        {"budget_seconds", m.budget},
        {"topology", m.topology},
        {"why", m.why},
        {"one_way_best_ns", best},
        {"one_way_median_ns", median},
    };
}

bool write_record(const char *path, const Record &record, char *err)
{
    int row;
    if (const char *field = not_finite(record, &row)) {
        if (row < 0)
            return fail(err,
                        "%s not written: the context's %s is not a "
                        "finite number",
                        path, field);
        return fail(err,
                    "%s not written: row %d (%s) has a %s that is not a "
                    "finite number",
                    path, row + 1, record.rows[row].label, field);
    }
    // Texts from the system (a processor's name) as the reader takes them.
    static Record clean;
    clean = record;
    Context &c = clean.context;
    for (char *t : {c.processor, c.compiler, c.build_type, c.flags, c.form,
                    c.os, c.date})
        make_clean(t);
    for (int k = 0; k < clean.n_rows; k++) {
        make_clean(clean.rows[k].label);
        make_clean(clean.rows[k].kernel);
        make_clean(clean.rows[k].unit);
    }
    make_clean(clean.cores.topology);
    make_clean(clean.cores.why);
    ordered rows = ordered::array();
    for (int k = 0; k < clean.n_rows; k++)
        rows.push_back(row_json(clean.rows[k]));
    ordered j = {
        {"record", "opbench"},
        {"schema_version", RECORD_SCHEMA},
        {"opbench", OPBENCH_VERSION},
        {"context", context_json(clean.context)},
        {"rows", rows},
    };
    if (clean.cores.n > 0 || clean.cores.why[0])
        j["core_matrix"] = matrix_json(clean.cores);
    std::string text =
        j.dump(2, ' ', false, ordered::error_handler_t::replace) + "\n";
    // What the reader would refuse is not written: every record opbench
    // writes reads back.
    static Record back;
    char why[ERR_SIZE];
    if (!parse_record(text.data(), text.size(), "the record", &back, why))
        return fail(err, "%s not written: %s", path, why);
    return write_whole(path, text.data(), text.size(), err);
}

// The parser's own checks, made as it reads and before anything is built
// from the text: how deep it nests, a number out of range, where it fails.
// nlohmann's parser keeps its nesting in a list of its own, not on the
// stack, so a text nested 100,000 deep is refused here without harm.
// A key twice in one object is refused too: which of the two values
// counts is the parser's choice, not the record's.
struct Scan {
    const char *name;
    std::size_t size;
    int depth;
    char *err;
    bool failed;
    std::set<std::string> keys[MAX_DEPTH + 1];  // of the object at each depth

    bool nest()
    {
        if (++depth <= MAX_DEPTH)
            return true;
        failed = true;
        fail(err, "%s nests deeper than %d levels: not an opbench record",
             name, MAX_DEPTH);
        return false;
    }
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(json::number_integer_t) { return true; }
    bool number_unsigned(json::number_unsigned_t) { return true; }
    bool number_float(json::number_float_t, const json::string_t &)
    {
        return true;
    }
    bool string(json::string_t &) { return true; }
    bool binary(json::binary_t &) { return true; }
    bool start_object(std::size_t)
    {
        if (!nest())
            return false;
        keys[depth].clear();
        return true;
    }
    bool key(json::string_t &k)
    {
        if (keys[depth].insert(k).second)
            return true;
        failed = true;
        // Named only where it is a short clean text: a key may be anything.
        if (k.size() <= 32 && clean_text(k.c_str()))
            fail(err, "%s has the key \"%s\" twice in one object: not an "
                 "opbench record", name, k.c_str());
        else
            fail(err, "%s has a key twice in one object: not an opbench "
                 "record", name);
        return false;
    }
    bool end_object() { return depth--, true; }
    bool start_array(std::size_t) { return nest(); }
    bool end_array() { return depth--, true; }
    bool parse_error(std::size_t position, const std::string &token,
                     const nlohmann::detail::exception &e)
    {
        failed = true;
        if (e.id == 406) {
            // A number beyond a double's range: 1e309.
            fail(err, "%s: the number %.40s is out of range (a double's, "
                 "about 1.8e308)", name, token.c_str());
            return false;
        }
        // The parser reached the end of the text wanting more.
        if (position > size) {
            fail(err, "%s is cut short after %zu bytes: a truncated record, "
                 "or one still being written", name, size);
            return false;
        }
        const char *what = std::strstr(e.what(), "parse error");
        fail(err, "%s is not JSON: %s", name, what ? what : e.what());
        return false;
    }
};

// Reading: each getter finds a field of an object and checks its type,
// and says where it is missing or wrong ("row 3 (int++)", "the context").
struct Place {
    // Borrowed, not copied: the caller's string must outlive the Place.
    const char *name;  // the file, as the messages call it
    char where[64];
};

// What a JSON value is, as a message names it.
static const char *kind(const json &v)
{
    switch (v.type()) {
    case json::value_t::null:
        return "null";
    case json::value_t::boolean:
        return "true or false";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
        return "a whole number";
    case json::value_t::number_float:
        return "a number with a fraction";
    case json::value_t::string:
        return "a text";
    case json::value_t::array:
        return "a list";
    case json::value_t::object:
        return "an object";
    default:
        return "no value";
    }
}

// A figure as the record holds it, to its last digit that counts:
// 100.0001 and not %g's 100, which would read as within a range it is not.
static std::string shown(double x)
{
    return json(x).dump();
}

// The pointer returned points into object, so it is good only while that json lives. On null the
// message is already in err, and callers just return false.
static const json *field(const json &object, const char *key, const Place &p,
                         char *err)
{
    auto it = object.find(key);
    if (it == object.end()) {
        fail(err, "%s: %s has no field \"%s\"", p.name, p.where, key);
        return nullptr;
    }
    return &*it;
}

static bool get_text(const json &object, const char *key, char *buf,
                     std::size_t size, const Place &p, char *err)
{
    const json *v = field(object, key, p, err);
    if (!v)
        return false;
    if (!v->is_string())
        return fail(err, "%s: %s: \"%s\" is %s, not a text", p.name, p.where,
                    key, kind(*v));
    const std::string &s = v->get_ref<const std::string &>();
    if (s.size() >= size)
        return fail(err, "%s: %s: \"%s\" is longer than %zu bytes of UTF-8",
                    p.name, p.where, key, size - 1);
    if (s.size() != std::strlen(s.c_str()) || !clean_text(s.c_str()))
        return fail(err,
                    "%s: %s: \"%s\" holds a control character or a code "
                    "point that is no character (U+FFFE, U+FFFF)",
                    p.name, p.where, key);
    std::memcpy(buf, s.c_str(), s.size() + 1);
    return true;
}

// A figure within lo to hi. JSON has no NaN or infinity: a writer that
// prints them as null (as nlohmann does) gets "is null, not a number".
static bool get_figure(const json &object, const char *key, double *value,
                       double lo, double hi, const Place &p, char *err)
{
    const json *v = field(object, key, p, err);
    if (!v)
        return false;
    if (!v->is_number() || !std::isfinite(v->get<double>())) {
        if (v->is_null())
            return fail(err, "%s: %s: \"%s\" is not a finite number (null)",
                        p.name, p.where, key);
        return fail(err, "%s: %s: \"%s\" is %s, not a number", p.name, p.where,
                    key, kind(*v));
    }
    *value = v->get<double>();
    if (*value < lo || *value > hi)
        return fail(err, "%s: %s: \"%s\" is %s, outside %g to %g", p.name,
                    p.where, key, v->dump().c_str(), lo, hi);
    return true;
}

// A whole number within lo to hi.
static bool get_whole(const json &object, const char *key,
                      unsigned long long *value, unsigned long long lo,
                      unsigned long long hi, const Place &p, char *err)
{
    const json *v = field(object, key, p, err);
    if (!v)
        return false;
    // A whole number beyond 64 bits (2^64) is read as a double: out of
    // range, not "a number with a fraction".
    double d = v->is_number_float() ? v->get<double>() : 0;
    if (v->is_number_float() &&
        (d < double(lo) || d >= 0x1p64 || (unsigned long long)d > hi))
        return fail(err, "%s: %s: \"%s\" is %s, outside %llu to %llu", p.name,
                    p.where, key, v->dump().c_str(), lo, hi);
    if (!v->is_number_integer())
        return fail(err, "%s: %s: \"%s\" is %s, not a whole number", p.name,
                    p.where, key, kind(*v));
    if (!v->is_number_unsigned())
        return fail(err, "%s: %s: \"%s\" is %lld, below %llu", p.name, p.where,
                    key, v->get<long long>(), lo);
    *value = v->get<unsigned long long>();
    if (*value < lo || *value > hi)
        return fail(err, "%s: %s: \"%s\" is %llu, outside %llu to %llu",
                    p.name, p.where, key, *value, lo, hi);
    return true;
}

static bool get_count(const json &object, const char *key, int *value, int lo,
                      int hi, const Place &p, char *err)
{
    unsigned long long v;
    if (!get_whole(object, key, &v, (unsigned long long)lo,
                   (unsigned long long)hi, p, err))
        return false;
    *value = int(v);
    return true;
}

// One of the matrix's squares: n lists of n, 0 on the diagonal, elsewhere
// null (not measured) or a figure, the same for a and b as for b and a.
static bool read_square(const json &c, const char *key, int n, float (*out)[MATRIX_MOST], const Place &p,
                        char *err)
{
    const json *v = field(c, key, p, err);
    if (!v)
        return false;
    if (!v->is_array() || v->size() != std::size_t(n))
        return fail(err, "%s: %s: \"%s\" is not a list of %d lists, one per processor", p.name, p.where, key, n);
    for (int a = 0; a < n; a++) {
        const json &row = (*v)[std::size_t(a)];
        if (!row.is_array() || row.size() != std::size_t(n))
            return fail(err, "%s: %s: \"%s\" line %d is not a list of %d figures", p.name, p.where, key, a + 1, n);
        for (int b = 0; b < n; b++) {
            const json &x = row[std::size_t(b)];
            if (x.is_null() && a != b) {
                out[a][b] = -1;
                continue;
            }
            if (!x.is_number() || !std::isfinite(x.get<double>()))
                return fail(err, "%s: %s: \"%s\" [%d][%d] is %s, not a number or null", p.name, p.where, key, a,
                            b, kind(x));
            double ns = x.get<double>();
            if (a == b ? ns != 0 : ns < MIN_FIGURE || ns > MAX_FIGURE)
                return fail(err, "%s: %s: \"%s\" [%d][%d] is %s, %s", p.name, p.where, key, a, b,
                            x.dump().c_str(), a == b ? "not 0 (a processor with itself)" : "outside the range of a figure");
            out[a][b] = float(ns);
        }
    }
    for (int a = 0; a < n; a++)
        for (int b = 0; b < a; b++)
            if (out[a][b] != out[b][a])
                return fail(err, "%s: %s: \"%s\" [%d][%d] and [%d][%d] differ: one pair, one figure", p.name,
                            p.where, key, a, b, b, a);
    return true;
}

// The core-to-core matrix, where the record has one (schema 3 and later).
static bool read_matrix(const json &j, int schema, CoreMatrix *m, Place *p, char *err)
{
    std::memset(m, 0, sizeof *m);
    m->pinned = -1;
    auto it = j.find("core_matrix");
    if (schema < 3 || it == j.end())
        return true;
    std::snprintf(p->where, sizeof p->where, "the core matrix");
    const json &c = *it;
    if (!c.is_object())
        return fail(err, "%s: \"core_matrix\" is %s, not an object", p->name, kind(c));
    const json *cpus = field(c, "processors", *p, err);
    if (!cpus)
        return false;
    if (!cpus->is_array() || cpus->size() == 1 || cpus->size() > std::size_t(MATRIX_MOST))
        return fail(err, "%s: %s: \"processors\" is not a list of none or 2 to %d processors", p->name, p->where,
                    MATRIX_MOST);
    m->n = int(cpus->size());
    for (int k = 0; k < m->n; k++) {
        const json &x = (*cpus)[std::size_t(k)];
        if (!x.is_number_unsigned() || x.get<unsigned long long>() >= (1ull << 20) ||
            (k > 0 && x.get<int>() <= m->cpu[k - 1]))
            return fail(err, "%s: %s: processor %d is %s, not a processor number above the one before it", p->name,
                        p->where, k + 1, x.dump().c_str());
        m->cpu[k] = x.get<int>();
    }
    const json *pinned = field(c, "pinned", *p, err);
    if (!pinned)
        return false;
    if (!pinned->is_boolean())
        return fail(err, "%s: %s: \"pinned\" is %s, not true or false", p->name, p->where, kind(*pinned));
    m->pinned = pinned->get<bool>() ? 1 : 0;
    if (!get_count(c, "usable", &m->usable, m->n, 1 << 20, *p, err) ||
        !get_figure(c, "ghz", &m->ghz, 0, MAX_GHZ, *p, err) ||
        !get_count(c, "pairs", &m->pairs, m->n * (m->n - 1) / 2, m->n * (m->n - 1) / 2, *p, err) ||
        !get_count(c, "measured", &m->measured, 0, m->pairs, *p, err) ||
        !get_figure(c, "budget_seconds", &m->budget, 0, 86400, *p, err) ||
        !get_text(c, "topology", m->topology, sizeof m->topology, *p, err) ||
        !get_text(c, "why", m->why, sizeof m->why, *p, err))
        return false;
    if (m->n == 0) {
        if (!m->why[0])
            return fail(err, "%s: %s has no processors and no \"why\"", p->name, p->where);
        m->pinned = -1;
        return true;
    }
    if (!read_square(c, "one_way_best_ns", m->n, m->best_ns, *p, err) ||
        !read_square(c, "one_way_median_ns", m->n, m->median_ns, *p, err))
        return false;
    int measured = 0;
    for (int a = 0; a < m->n; a++)
        for (int b = a + 1; b < m->n; b++) {
            if ((m->best_ns[a][b] < 0) != (m->median_ns[a][b] < 0))
                return fail(err, "%s: %s: pair %d-%d has a best or a median alone", p->name, p->where, m->cpu[a],
                            m->cpu[b]);
            if (m->median_ns[a][b] < m->best_ns[a][b])
                return fail(err, "%s: %s: pair %d-%d's median is below its best", p->name, p->where, m->cpu[a],
                            m->cpu[b]);
            measured += m->best_ns[a][b] >= 0;
        }
    if (measured != m->measured)
        return fail(err, "%s: %s: \"measured\" is %d, but %d pairs have figures", p->name, p->where, m->measured,
                    measured);
    return true;
}

// context.caches, where it is there: a list of at most MAX_CACHES caches,
// each a level, a type and a size, each level and type once.
static bool read_caches(const json &context, Caches *caches, Place *p,
                        char *err)
{
    caches->n = 0;
    caches->source[0] = 0;
    auto it = context.find("caches");
    if (it == context.end())
        return true;
    const json &list = *it;
    if (!list.is_array())
        return fail(err, "%s: the context: \"caches\" is %s, not a list",
                    p->name, kind(list));
    if (list.size() > std::size_t(MAX_CACHES))
        return fail(err, "%s: the context has %zu caches, more than the %d "
                    "a record holds", p->name, list.size(), MAX_CACHES);
    for (const json &j : list) {
        int k = caches->n;
        std::snprintf(p->where, sizeof p->where, "the context: cache %d",
                      k + 1);
        if (!j.is_object())
            return fail(err, "%s: %s is %s, not an object", p->name,
                        p->where, kind(j));
        Cache *c = &caches->cache[k];
        unsigned long long bytes;
        if (!get_count(j, "level", &c->level, 1, MAX_CACHE_LEVEL, *p, err) ||
            !get_text(j, "type", c->type, sizeof c->type, *p, err) ||
            !get_whole(j, "bytes", &bytes, (unsigned long long)MIN_CACHE_BYTES,
                       (unsigned long long)MAX_CACHE_BYTES, *p, err))
            return false;
        c->bytes = (long long)bytes;
        if (!cache_possible(*c))
            return fail(err, "%s: %s: \"type\" is \"%s\", not \"data\", "
                        "\"instruction\" or \"unified\"", p->name, p->where,
                        c->type);
        int before = same_cache(*caches, k, *c);
        if (before >= 0)
            return fail(err, "%s: the context: caches %d and %d are both "
                        "level %d %s", p->name, before + 1, k + 1, c->level,
                        c->type);
        caches->n++;
    }
    std::snprintf(p->where, sizeof p->where, "the context");
    return true;
}

// The clock of a context, a row or a run, in GHz.
constexpr double MIN_GHZ = 1e-3;

static bool read_context(const json &j, Context *c, Place *p, char *err)
{
    std::snprintf(p->where, sizeof p->where, "the context");
    if (!j.is_object())
        return fail(err, "%s: the context is %s, not an object", p->name,
                    kind(j));
    return get_text(j, "processor", c->processor, sizeof c->processor, *p,
                    err) &&
           get_count(j, "logical_processors", &c->logical_processors, 0,
                     1000000, *p, err) &&
           get_text(j, "compiler", c->compiler, sizeof c->compiler, *p, err) &&
           get_text(j, "build_type", c->build_type, sizeof c->build_type, *p,
                    err) &&
           get_text(j, "flags", c->flags, sizeof c->flags, *p, err) &&
           get_text(j, "form", c->form, sizeof c->form, *p, err) &&
           get_text(j, "os", c->os, sizeof c->os, *p, err) &&
           get_text(j, "date", c->date, sizeof c->date, *p, err) &&
           get_figure(j, "ghz_before", &c->ghz_before, MIN_GHZ, MAX_GHZ, *p,
                      err) &&
           get_figure(j, "ghz_after", &c->ghz_after, MIN_GHZ, MAX_GHZ, *p,
                      err) &&
           read_caches(j, &c->caches, p, err);
}

// The names of the marks, for the message that finds none of them.
static std::string mark_names()
{
    std::string names;
    for (const auto &m : MARK_NAMES)
        names += std::string(names.empty() ? "" : ", ") + "\"" + m.name + "\"";
    return names;
}

static bool read_marks(const json &row, unsigned *marks, const Place &p,
                       char *err)
{
    const json *v = field(row, "marks", p, err);
    if (!v)
        return false;
    if (!v->is_array())
        return fail(err, "%s: %s: \"marks\" is %s, not a list", p.name,
                    p.where, kind(*v));
    *marks = 0;
    for (const json &m : *v) {
        bool known = false;
        for (const auto &k : MARK_NAMES)
            if (m.is_string() && m.get_ref<const std::string &>() == k.name) {
                *marks |= k.bit;
                known = true;
            }
        if (known)
            continue;
        // Named only where it is a short clean text: a mark may be
        // anything at all.
        if (m.is_string() && m.get_ref<const std::string &>().size() <= 32 &&
            clean_text(m.get_ref<const std::string &>().c_str()))
            return fail(err, "%s: %s: \"%s\" is not a mark (%s)", p.name,
                        p.where, m.get_ref<const std::string &>().c_str(),
                        mark_names().c_str());
        return fail(err, "%s: %s: a mark is %s, not one of %s", p.name,
                    p.where, m.is_string() ? "a text" : kind(m),
                    mark_names().c_str());
    }
    return true;
}

// A list of `runs` figures within lo to hi, into values.
static bool read_runs(const json &row, const char *key, int runs,
                      double *values, double lo, double hi, const Place &p,
                      char *err)
{
    const json *v = field(row, key, p, err);
    if (!v)
        return false;
    if (!v->is_array())
        return fail(err, "%s: %s: \"%s\" is %s, not a list", p.name, p.where,
                    key, kind(*v));
    int n = int(std::min(v->size(), std::size_t(runs)));
    for (int k = 0; k < n; k++) {
        const json &x = (*v)[std::size_t(k)];
        if (!x.is_number())
            return fail(err, "%s: %s: \"%s\" run %d is %s, not a number",
                        p.name, p.where, key, k + 1, kind(x));
        values[k] = x.get<double>();
        if (!(values[k] >= lo && values[k] <= hi))
            return fail(err, "%s: %s: \"%s\" run %d is %s, outside %g to %g",
                        p.name, p.where, key, k + 1, x.dump().c_str(),
                        lo, hi);
    }
    if (v->size() != std::size_t(runs))
        return fail(err, "%s: %s: \"%s\" has %zu runs, not %d", p.name,
                    p.where, key, v->size(), runs);
    return true;
}

// The working set of a chase row, from its label ("load 64 KiB": a word,
// a whole number, bytes, KiB, MiB, GiB or TiB), or 0 for any other row and
// for a label that names no size or one over MAX_WORKING_SET.
long long working_set(const Row &row)
{
    if (std::strcmp(row.unit, "load") != 0)
        return 0;
    const char *p = std::strchr(row.label, ' ');
    if (!p || p == row.label || !std::isdigit((unsigned char)p[1]))
        return 0;
    long long size = 0;
    for (p++; std::isdigit((unsigned char)*p); p++) {
        size = size * 10 + (*p - '0');
        if (size > MAX_WORKING_SET)
            return 0;
    }
    static const struct {
        const char *name;
        int shift;
    } UNITS[] = {{" bytes", 0}, {" KiB", 10}, {" MiB", 20}, {" GiB", 30},
                 {" TiB", 40}};
    for (const auto &u : UNITS)
        if (std::strcmp(p, u.name) == 0)
            return size > 0 && size <= MAX_WORKING_SET >> u.shift
                       ? size << u.shift
                       : 0;
    return 0;
}

// The figures in the order a measurement gives them.
static bool check_figures(const Row &r, const Place &p, char *err)
{
    if (is_difference(r))
        return true;
    if (r.median_ns < r.best_ns)
        return fail(err, "%s: %s: \"median_ns\" %s is below \"best_ns\" %s",
                    p.name, p.where, shown(r.median_ns).c_str(),
                    shown(r.best_ns).c_str());
    if (r.median_cycles < r.best_cycles)
        return fail(err,
                    "%s: %s: \"median_cycles\" %s is below \"best_cycles\" %s",
                    p.name, p.where, shown(r.median_cycles).c_str(),
                    shown(r.best_cycles).c_str());
    if (std::strcmp(r.unit, "load") == 0 && working_set(r) <= 0)
        return fail(err,
                    "%s: %s: a chase row's label names no working set "
                    "(\"load 64 KiB\", at most %lld TiB)",
                    p.name, p.where, MAX_WORKING_SET >> 40);
    return true;
}

static bool read_row(const json &j, int k, int schema, Row *r, Place *p,
                     char *err)
{
    std::snprintf(p->where, sizeof p->where, "row %d", k + 1);
    if (!j.is_object())
        return fail(err, "%s: %s is %s, not an object", p->name, p->where,
                    kind(j));
    *r = Row{};
    if (!get_text(j, "label", r->label, sizeof r->label, *p, err))
        return false;
    if (!r->label[0])
        return fail(err, "%s: %s: \"label\" is empty", p->name, p->where);
    std::snprintf(p->where, sizeof p->where, "row %d (%s)", k + 1, r->label);
    bool diff = false;
    bool ok = get_text(j, "kernel", r->kernel, sizeof r->kernel, *p, err) &&
              get_text(j, "unit", r->unit, sizeof r->unit, *p, err) &&
              (diff = is_difference(*r), true) &&
              get_figure(j, "best_ns", &r->best_ns, diff ? -MAX_FIGURE : MIN_FIGURE,
                         MAX_FIGURE, *p, err) &&
              get_figure(j, "median_ns", &r->median_ns,
                         diff ? -MAX_FIGURE : MIN_FIGURE, MAX_FIGURE, *p, err) &&
              get_figure(j, "best_cycles", &r->best_cycles,
                         diff ? -MAX_FIGURE : MIN_FIGURE, MAX_FIGURE, *p, err) &&
              get_figure(j, "median_cycles", &r->median_cycles,
                         diff ? -MAX_FIGURE : MIN_FIGURE, MAX_FIGURE, *p, err) &&
              get_count(j, "runs", &r->runs, 1, RUNS, *p, err) &&
              get_count(j, "redone", &r->redone, 0, 1000000, *p, err) &&
              get_figure(j, "spread", &r->spread, 0, 1e6, *p, err) &&
              get_figure(j, "ghz_before", &r->ghz_before, MIN_GHZ, MAX_GHZ, *p,
                         err) &&
              get_figure(j, "ghz_after", &r->ghz_after, MIN_GHZ, MAX_GHZ, *p,
                         err) &&
              read_marks(j, &r->marks, *p, err) && check_figures(*r, *p, err);
    // Bandwidth rows came with version 3: a "byte" row in an older record
    // is no row opbench wrote there.
    if (ok && schema < 3 && std::strcmp(r->unit, "byte") == 0)
        return fail(err, "%s: %s is a bandwidth row (unit \"byte\"), which records of schema version %d do not have",
                    p->name, p->where, schema);
    if (!ok || schema < 2)
        return ok;
    // Version 2: the count every run was of, and each run's seconds and
    // clock; none where the row has no runs of its own.
    unsigned long long count;
    if (!get_whole(j, "count", &count, diff ? 0 : 1, ~0ull, *p, err))
        return false;
    r->count = count;
    int runs = count ? r->runs : 0;
    if (!read_runs(j, "run_seconds", runs, r->run_seconds, 1e-12, 1e6, *p,
                   err) ||
        !read_runs(j, "run_ghz", runs, r->run_ghz, MIN_GHZ, MAX_GHZ, *p, err))
        return false;
    if (schema < 3)
        return true;
    // Version 3: the threads it ran on and its clock (their pinning is a mark).
    char clock[8];
    if (!get_count(j, "threads", &r->threads, 1, MAX_ROW_THREADS, *p, err) ||
        !get_text(j, "clock", clock, sizeof clock, *p, err))
        return false;
    if (std::strcmp(clock, "cpu") != 0 && std::strcmp(clock, "steady") != 0)
        return fail(err, "%s: %s: \"clock\" is \"%s\", not \"cpu\" or \"steady\"",
                    p->name, p->where, clock);
    r->steady = clock[0] == 's';
    return true;
}

bool parse_record(const char *text, std::size_t size, const char *name,
                  Record *record, char *err)
{
    if (size == 0)
        return fail(err, "%s is empty: not an opbench record", name);
    if (const void *nul = std::memchr(text, 0, size))
        return fail(err, "%s has a NUL byte at byte %zu: not an opbench record",
                    name, std::size_t(static_cast<const char *>(nul) - text));
    if (size > std::size_t(MAX_RECORD_BYTES))
        return fail(err, "%s is %zu bytes, more than the %lld a record may be",
                    name, size, MAX_RECORD_BYTES);
    Scan scan = {name, size, 0, err, false, {}};
    if (!json::sax_parse(text, text + size, &scan) || scan.failed) {
        if (!scan.failed)
            fail(err, "%s is not JSON", name);
        return false;
    }
    // Now known to be JSON, at most MAX_DEPTH deep, every number finite:
    // building it cannot fail, nor copying it, nor printing a part of it.
    json j = json::parse(text, text + size, nullptr, false);
    if (j.is_discarded())
        return fail(err, "%s is not JSON", name);
    auto kind_of = j.is_object() ? j.find("record") : j.end();
    if (!j.is_object() || kind_of == j.end() || *kind_of != "opbench")
        return fail(err,
                    "%s is JSON but not an opbench record (it has no "
                    "\"record\": \"opbench\")",
                    name);
    auto version = j.find("schema_version");
    if (version == j.end())
        return fail(err, "%s: the record has no schema_version", name);
    if (!version->is_number_integer())
        return fail(err, "%s: the record's \"schema_version\" is %s, not a "
                    "whole number", name, kind(*version));
    if (*version < RECORD_SCHEMA_OLDEST || *version > RECORD_SCHEMA)
        return fail(err,
                    "%s is a record of schema version %s; this opbench "
                    "(" OPBENCH_VERSION ") reads versions %d to %d",
                    name, version->dump().c_str(), RECORD_SCHEMA_OLDEST,
                    RECORD_SCHEMA);
    int schema = version->get<int>();

    Place p = {name, "the record"};
    char writer[32];
    if (!get_text(j, "opbench", writer, sizeof writer, p, err))
        return false;
    const json *context = field(j, "context", p, err);
    if (!context || !read_context(*context, &record->context, &p, err))
        return false;
    const json *rows = field(j, "rows", p, err);
    if (!rows)
        return false;
    if (!rows->is_array())
        return fail(err, "%s: \"rows\" is %s, not a list of rows", name,
                    kind(*rows));
    if (rows->empty())
        return fail(err, "%s: \"rows\" is an empty list: a record has at "
                    "least one row", name);
    if (rows->size() > std::size_t(MAX_ROWS))
        return fail(err,
                    "%s has %zu rows, more than the %d an opbench record "
                    "holds",
                    name, rows->size(), MAX_ROWS);
    record->n_rows = 0;
    for (const json &r : *rows) {
        Row *row = &record->rows[record->n_rows];
        if (!read_row(r, record->n_rows, schema, row, &p, err))
            return false;
        for (int k = 0; k < record->n_rows; k++)
            if (std::strcmp(record->rows[k].label, row->label) == 0)
                return fail(err, "%s: rows %d and %d are both \"%s\"", name,
                            k + 1, record->n_rows + 1, row->label);
        record->n_rows++;
    }
    return read_matrix(j, schema, &record->cores, &p, err);
}

bool read_record(const char *path, Record *record, char *err)
{
    // Opened without waiting (a FIFO would wait for a writer), then known
    // to be a regular file of a record's size before a byte is read.
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | OPEN_FLAGS);
    if (fd < 0)
        return fail(err, "cannot read %s: %s", path, std::strerror(errno));
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        int saved = errno;
        ::close(fd);
        return fail(err, "cannot read %s: %s", path, std::strerror(saved));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(err, "cannot read %s: it is %s, not a regular file", path,
                    file_kind(st.st_mode));
    }
    if (st.st_size > MAX_RECORD_BYTES) {
        ::close(fd);
        return fail(err, "%s is %lld bytes, more than the %lld a record may be",
                    path, (long long)st.st_size, MAX_RECORD_BYTES);
    }
    // At most one byte more than the limit, should the file grow meanwhile.
    static char text[MAX_RECORD_BYTES + 1];
    std::size_t got = 0;
    while (got < sizeof text) {
        ssize_t n = ::read(fd, text + got, sizeof text - got);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0) {
            int saved = errno;
            ::close(fd);
            return fail(err, "cannot read %s: %s", path, std::strerror(saved));
        }
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    ::close(fd);
    return parse_record(text, got, path, record, err);
}

long long stream_working_set(const Row &row)
{
    if (std::strcmp(row.unit, "byte") != 0)
        return 0;
    Row as_load = row;
    std::snprintf(as_load.unit, sizeof as_load.unit, "load");
    return working_set(as_load);
}
