// opbench's record in JSON, written whole or not at all and read back with
// every field checked, so that a compare or a chart never works from a
// figure that is not there.
#include "record.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <string>

// Fields in the order written here, which is the order they read best in.
using json = nlohmann::ordered_json;

// The marks by the names the record gives them.
static const struct {
    unsigned bit;
    const char *name;
} MARKS[] = {
    {MARK_CLOCK, "clock moved"},
    {MARK_SPREAD, "spread"},
    {MARK_STEAL, "steal"},
    {MARK_SWITCHES, "switched out"},
    {MARK_WALL, "wall time"},
};

static bool fail(char *err, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
static bool fail(char *err, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(err, ERR_SIZE, format, args);
    va_end(args);
    return false;
}

static std::string temp_path(const char *path)
{
    return std::string(path) + ".tmp";
}

bool probe_output(const char *path, char *err)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        return fail(err, "cannot write %s: it is a directory", path);
    std::string tmp = temp_path(path);
    std::FILE *f = std::fopen(tmp.c_str(), "wb");
    if (!f)
        return fail(err, "cannot write %s: %s", tmp.c_str(),
                    std::strerror(errno));
    std::fclose(f);
    std::remove(tmp.c_str());
    return true;
}

bool write_whole(const char *path, const char *text, std::size_t size,
                 char *err)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        return fail(err, "cannot write %s: it is a directory", path);
    std::string tmp = temp_path(path);
    std::FILE *f = std::fopen(tmp.c_str(), "wb");
    if (!f)
        return fail(err, "cannot write %s: %s", tmp.c_str(),
                    std::strerror(errno));
    bool written = std::fwrite(text, 1, size, f) == size;
    written = std::fflush(f) == 0 && written;
    int saved = errno;
    written = std::fclose(f) == 0 && written;
    if (!written) {
        std::remove(tmp.c_str());
        return fail(err, "cannot write %s: %s", tmp.c_str(),
                    std::strerror(saved ? saved : errno));
    }
    // rename replaces path in one step, on Windows as well.
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        std::remove(tmp.c_str());
        return fail(err, "cannot write %s: %s", path, ec.message().c_str());
    }
    return true;
}

static json context_json(const Context &c)
{
    return {
        {"processor", c.processor},
        {"logical_processors", c.logical_processors},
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

static json row_json(const Row &r)
{
    json marks = json::array();
    for (const auto &m : MARKS)
        if (r.marks & m.bit)
            marks.push_back(m.name);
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
    }
    return nullptr;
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
    json rows = json::array();
    for (int k = 0; k < record.n_rows; k++)
        rows.push_back(row_json(record.rows[k]));
    json j = {
        {"record", "opbench"},
        {"schema_version", RECORD_SCHEMA},
        {"opbench", OPBENCH_VERSION},
        {"context", context_json(record.context)},
        {"rows", rows},
    };
    std::string text = j.dump(2) + "\n";
    return write_whole(path, text.data(), text.size(), err);
}

// Reading: each getter finds a field of an object and checks its type,
// and says where it is missing or wrong ("row 3 (int++)", "the context").
struct Place {
    const char *name;  // the file, as the messages call it
    char where[64];
};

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
        return fail(err, "%s: %s: \"%s\" is not a text", p.name, p.where, key);
    const std::string &s = v->get_ref<const std::string &>();
    if (s.size() >= size)
        return fail(err, "%s: %s: \"%s\" is longer than %zu characters", p.name,
                    p.where, key, size - 1);
    std::memcpy(buf, s.c_str(), s.size() + 1);
    return true;
}

// JSON has no NaN or infinity: a writer that prints them as null (as
// nlohmann does) or as a number out of range gets this message.
static bool get_figure(const json &object, const char *key, double *value,
                       const Place &p, char *err)
{
    const json *v = field(object, key, p, err);
    if (!v)
        return false;
    if (!v->is_number() || !std::isfinite(v->get<double>()))
        return fail(err, "%s: %s: \"%s\" is not a finite number", p.name,
                    p.where, key);
    *value = v->get<double>();
    return true;
}

static bool get_count(const json &object, const char *key, int *value,
                      const Place &p, char *err)
{
    const json *v = field(object, key, p, err);
    if (!v)
        return false;
    if (!v->is_number_integer() || v->get<long long>() < 0 ||
        v->get<long long>() > 1000000)
        return fail(err, "%s: %s: \"%s\" is not a count", p.name, p.where, key);
    *value = static_cast<int>(v->get<long long>());
    return true;
}

static bool read_context(const json &j, Context *c, Place *p, char *err)
{
    std::snprintf(p->where, sizeof p->where, "the context");
    if (!j.is_object())
        return fail(err, "%s: the context is not an object", p->name);
    return get_text(j, "processor", c->processor, sizeof c->processor, *p,
                    err) &&
           get_count(j, "logical_processors", &c->logical_processors, *p,
                     err) &&
           get_text(j, "compiler", c->compiler, sizeof c->compiler, *p, err) &&
           get_text(j, "build_type", c->build_type, sizeof c->build_type, *p,
                    err) &&
           get_text(j, "flags", c->flags, sizeof c->flags, *p, err) &&
           get_text(j, "form", c->form, sizeof c->form, *p, err) &&
           get_text(j, "os", c->os, sizeof c->os, *p, err) &&
           get_text(j, "date", c->date, sizeof c->date, *p, err) &&
           get_figure(j, "ghz_before", &c->ghz_before, *p, err) &&
           get_figure(j, "ghz_after", &c->ghz_after, *p, err);
}

static bool read_marks(const json &row, unsigned *marks, const Place &p,
                       char *err)
{
    const json *v = field(row, "marks", p, err);
    if (!v)
        return false;
    if (!v->is_array())
        return fail(err, "%s: %s: \"marks\" is not a list", p.name, p.where);
    *marks = 0;
    for (const json &m : *v) {
        bool known = false;
        for (const auto &k : MARKS)
            if (m.is_string() && m.get_ref<const std::string &>() == k.name) {
                *marks |= k.bit;
                known = true;
            }
        if (!known)
            return fail(err,
                        "%s: %s: %s is not a mark (\"clock moved\", "
                        "\"spread\")",
                        p.name, p.where, m.dump().c_str());
    }
    return true;
}

static bool read_row(const json &j, int k, Row *r, Place *p, char *err)
{
    std::snprintf(p->where, sizeof p->where, "row %d", k + 1);
    if (!j.is_object())
        return fail(err, "%s: %s is not an object", p->name, p->where);
    if (!get_text(j, "label", r->label, sizeof r->label, *p, err))
        return false;
    std::snprintf(p->where, sizeof p->where, "row %d (%s)", k + 1, r->label);
    return get_text(j, "kernel", r->kernel, sizeof r->kernel, *p, err) &&
           get_text(j, "unit", r->unit, sizeof r->unit, *p, err) &&
           get_figure(j, "best_ns", &r->best_ns, *p, err) &&
           get_figure(j, "median_ns", &r->median_ns, *p, err) &&
           get_figure(j, "best_cycles", &r->best_cycles, *p, err) &&
           get_figure(j, "median_cycles", &r->median_cycles, *p, err) &&
           get_count(j, "runs", &r->runs, *p, err) &&
           get_count(j, "redone", &r->redone, *p, err) &&
           get_figure(j, "spread", &r->spread, *p, err) &&
           get_figure(j, "ghz_before", &r->ghz_before, *p, err) &&
           get_figure(j, "ghz_after", &r->ghz_after, *p, err) &&
           read_marks(j, &r->marks, *p, err);
}

bool parse_record(const char *text, std::size_t size, const char *name,
                  Record *record, char *err)
{
    if (size == 0)
        return fail(err, "%s is empty: not an opbench record", name);
    json j;
    try {
        j = json::parse(text, text + size);
    } catch (const json::parse_error &e) {
        // The parser reached the end of the text wanting more.
        if (e.byte > size)
            return fail(err,
                        "%s is cut short after %zu bytes: a truncated "
                        "record, or one still being written",
                        name, size);
        const char *what = std::strstr(e.what(), "parse error");
        return fail(err, "%s is not JSON: %s", name, what ? what : e.what());
    }
    auto kind = j.is_object() ? j.find("record") : j.end();
    if (!j.is_object() || kind == j.end() || *kind != "opbench")
        return fail(err,
                    "%s is JSON but not an opbench record (it has no "
                    "\"record\": \"opbench\")",
                    name);
    auto version = j.find("schema_version");
    if (version == j.end() || !version->is_number_integer())
        return fail(err, "%s: the record has no schema_version", name);
    if (*version != RECORD_SCHEMA)
        return fail(err,
                    "%s is a record of schema version %s; this opbench "
                    "(" OPBENCH_VERSION ") reads version %d only",
                    name, version->dump().c_str(), RECORD_SCHEMA);

    Place p = {name, "the record"};
    const json *context = field(j, "context", p, err);
    if (!context || !read_context(*context, &record->context, &p, err))
        return false;
    const json *rows = field(j, "rows", p, err);
    if (!rows)
        return false;
    if (!rows->is_array() || rows->empty())
        return fail(err, "%s: \"rows\" is not a list of rows", name);
    if (rows->size() > std::size_t(MAX_ROWS))
        return fail(err,
                    "%s has %zu rows, more than the %d an opbench record "
                    "holds",
                    name, rows->size(), MAX_ROWS);
    record->n_rows = 0;
    for (const json &r : *rows) {
        Row *row = &record->rows[record->n_rows];
        if (!read_row(r, record->n_rows, row, &p, err))
            return false;
        for (int k = 0; k < record->n_rows; k++)
            if (std::strcmp(record->rows[k].label, row->label) == 0)
                return fail(err, "%s: rows %d and %d are both \"%s\"", name,
                            k + 1, record->n_rows + 1, row->label);
        record->n_rows++;
    }
    return true;
}

bool read_record(const char *path, Record *record, char *err)
{
    std::FILE *f = std::fopen(path, "rb");
    if (!f)
        return fail(err, "cannot read %s: %s", path, std::strerror(errno));
    std::string text;
    char buf[8192];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, got);
    bool failed = std::ferror(f);
    int saved = errno;
    std::fclose(f);
    if (failed)
        return fail(err, "cannot read %s: %s", path, std::strerror(saved));
    return parse_record(text.data(), text.size(), path, record, err);
}
