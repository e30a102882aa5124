// opbench's blocks by name, --only's choice of them, and the progress line.
#include "blocks.h"

#include "cost_table.h"
#include "opbench.h"

#include <cstring>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

// The titles of the blocks in the table's order: the programs' rows and
// matsweep's sweeps, which run_opbench plans, and the cost table's.
#define BLOCK_TITLE(label, kernel, block, unit, rows, check) block,
// The cost table gives its block's title once per row, so titles repeat here; block_names reduces
// them to one per name.
static const char *const TITLES[] = {"opcost21 row", "matsweep", COSTS(BLOCK_TITLE)};
#undef BLOCK_TITLE

// A title's name: its first word.
static std::size_t name_length(const char *title)
{
    const char *space = std::strchr(title, ' ');
    return space ? static_cast<std::size_t>(space - title) : std::strlen(title);
}

// Lengths are compared first, so a name that merely begins another does not match it.
static bool same_name(const char *a, const char *b)
{
    std::size_t n = name_length(a);
    return n == name_length(b) && std::strncmp(a, b, n) == 0;
}

// The first title with a given first word stands for that name, and the order is the same on each
// call, so a place in names can index chosen. The entries are whole titles: callers must cut them
// with name_length.
int block_names(const char **names, int max)
{
    int n = 0;
    for (const char *t : TITLES) {
        bool seen = false;
        for (int k = 0; k < n; k++)
            seen |= same_name(names[k], t);
        if (!seen && n < max)
            names[n++] = t;
    }
    return n;
}

const char *block_list(char *buf, std::size_t size)
{
    const char *names[MAX_BLOCKS];
    int n = block_names(names, MAX_BLOCKS);
    std::size_t used = 0;
    buf[0] = '\0';
    for (int k = 0; k < n && used < size; k++) {
        int w = std::snprintf(buf + used, size - used, "%s%.*s", k ? ", " : "", static_cast<int>(name_length(names[k])),
                              names[k]);
        // snprintf returns the length it wanted, so a cut-off name pushes used to size or beyond
        // and ends the loop. With 10 bytes, "opcost21" uses 8 and ", matsweep" asks for 10 more,
        // making 18.
        used += w > 0 ? static_cast<std::size_t>(w) : 0;
    }
    return buf;
}

// The chosen blocks by their place in block_names; all where nothing was chosen.
static bool chosen[MAX_BLOCKS];
static bool only = false;

void choose_all_blocks()
{
    only = false;
}

// Splits the list at commas and matches each piece exactly, case included. An empty piece, as in
// "matsweep," or an empty list, is an error; a name given twice counts once.
bool choose_blocks(const char *list, char *err, std::size_t err_size)
{
    const char *names[MAX_BLOCKS];
    int n = block_names(names, MAX_BLOCKS);
    // Collected apart from chosen, so that a list refused halfway leaves the earlier choice in
    // force.
    bool picked[MAX_BLOCKS] = {};
    char all[512];
    const char *at = list;
    for (;;) {
        const char *comma = std::strchr(at, ',');
        std::size_t len = comma ? static_cast<std::size_t>(comma - at) : std::strlen(at);
        if (len == 0) {
            std::snprintf(err, err_size, "--only: an empty block name in \"%s\"; the blocks are %s", list,
                          block_list(all, sizeof all));
            return false;
        }
        int found = -1;
        // The piece ends at a comma, not at a terminator, so the lengths must agree before the
        // characters are compared.
        for (int k = 0; k < n; k++)
            if (name_length(names[k]) == len && std::strncmp(names[k], at, len) == 0)
                found = k;
        if (found < 0) {
            std::snprintf(err, err_size, "--only: no block is named \"%.*s\"; the blocks are %s",
                          static_cast<int>(len), at, block_list(all, sizeof all));
            return false;
        }
        picked[found] = true;
        if (!comma)
            break;
        at = comma + 1;
    }
    std::memcpy(chosen, picked, sizeof chosen);
    only = true;
    return true;
}

// The title may be any of a block's titles, since only the first word is compared.
bool block_chosen(const char *title)
{
    if (!only)
        return true;
    const char *names[MAX_BLOCKS];
    int n = block_names(names, MAX_BLOCKS);
    for (int k = 0; k < n; k++)
        if (same_name(names[k], title))
            return chosen[k];
    return true;  // a block no name stands for (the latency and throughput rows) follows its rows
}

static std::FILE *progress_file;
static int progress_width;  // what the line last written holds, to clear it
static const char *planned[MAX_ROWS];

// Anything but a terminal gets no progress, because the line is redrawn with carriage returns.
void progress_to(std::FILE *f, bool terminal)
{
    progress_file = terminal ? f : nullptr;
    progress_width = 0;
}

void progress_to_stderr()
{
#if defined(_WIN32)
    progress_to(stderr, _isatty(_fileno(stderr)) != 0);
#else
    progress_to(stderr, isatty(fileno(stderr)) != 0);
#endif
}

static void progress_line(const char *text)
{
    if (!progress_file)
        return;
    int w = static_cast<int>(std::strlen(text));
    // the line again from its start, blanks over what the last one had more
    std::fprintf(progress_file, "\r%s%*s", text, progress_width > w ? progress_width - w : 0, "");
    // Written a second time so that the cursor ends right after the text and not after the blanks:
    // a line of 30 over one of 40 is followed by 10 blanks.
    if (progress_width > w)
        std::fprintf(progress_file, "\r%s", text);
    std::fflush(progress_file);
    progress_width = w;
}

void progress(const char *phase, const char *title, int k, int n)
{
    char line[160];
    std::snprintf(line, sizeof line, "opbench: %s, %.*s, row %d of %d", phase, static_cast<int>(name_length(title)),
                  title, k + 1, n);
    progress_line(line);
}

// Gives no total, unlike progress; k counts from 0 and is shown from 1.
void progress_search(const char *title, int k)
{
    char line[160];
    std::snprintf(line, sizeof line, "opbench: searching the counts, %.*s, row %d",
                  static_cast<int>(name_length(title)), title, k + 1);
    progress_line(line);
}

void progress_pass(int pass, int passes, const char *title, int k, int n)
{
    char phase[32];
    std::snprintf(phase, sizeof phase, "pass %d of %d", pass + 1, passes);
    progress(phase, title, k, n);
}

// Blanks the line and returns to its start, so that ordinary output can follow. The width set to 0
// makes a second call do nothing.
void progress_done()
{
    if (!progress_file || progress_width == 0)
        return;
    std::fprintf(progress_file, "\r%*s\r", progress_width, "");
    std::fflush(progress_file);
    progress_width = 0;
}

// Keeps the pointer and not a copy, so the title must outlive the run. A job outside the array is
// ignored.
void progress_planned(int job, const char *title)
{
    if (job >= 0 && job < MAX_ROWS)
        planned[job] = title;
}

// A job out of range or never planned gives "" and not null, so the result can be printed as it
// is.
const char *progress_block(int job)
{
    return job >= 0 && job < MAX_ROWS && planned[job] ? planned[job] : "";
}
