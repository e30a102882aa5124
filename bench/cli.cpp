// opbench's command line: a run as it always was, a run kept as a record,
// and two records compared or charted without measuring anything.
#include "blocks.h"
#include "record.h"

#include "../common/output.h"

#include <cerrno>
#include <cstring>

// Turns the command line into one action: measure, measure and keep, compare, chart, or print help
// or version. opbench_main first has only_option strip --only and set the blocks, then checks the
// option and its operand count, and only then hands over to json_run, compare or chart. Measuring
// itself is a function passed in by the caller. The return values are exit statuses: 2 for a
// command line not taken, 1 for a file or record that failed, otherwise what measure or written
// gives.
static const char USAGE[] =
    "usage: opbench                    measure, print the table\n"
    "       opbench --json FILE        measure, print, and keep the run as a "
    "record in FILE\n"
    "       opbench --compare A B      set two records side by side (B/A)\n"
    "       opbench --chart OUT.svg A [B]\n"
    "                                  draw one record, or two, as an SVG "
    "chart\n"
    "       opbench --only BLOCK[,BLOCK] [--json FILE]\n"
    "                                  measure those blocks only\n"
    "       opbench --help | --version\n";


// A command line that opbench does not take: one line and status 2.
static int usage_error(const char *what, const char *arg)
{
    // With a null arg both the space and the argument print as empty strings, so messages that
    // carry their own example end cleanly.
    std::fprintf(stderr, "opbench: %s%s%s (opbench --help lists the options)\n",
                 what, arg ? " " : "", arg ? arg : "");
    return 2;
}

// Standard output written in full, or status 74 as for a run, said on
// standard error.
static int written(int status)
{
    // The flush pushes out what is still buffered, and ferror also catches a write that failed
    // earlier. Both are needed, as a flush can succeed after a lost write.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "opbench: cannot write the standard output: %s\n",
                     std::strerror(errno ? errno : EIO));
        return EXIT_WRITE_FAILED;
    }
    return status;
}

#ifdef OPBENCH_RECORDS
// Status 1 for a failure while working, apart from the 2 of usage_error.
static int fault(const char *err)
{
    std::fprintf(stderr, "opbench: %s\n", err);
    return 1;
}

static int json_run(const char *path, int (*measure)(Record *))
{
    char err[ERR_SIZE];
    // Tried before measuring, so that a path that cannot be written is reported at once and not
    // after a whole run.
    if (!probe_output(path, err))
        return fault(err);
    // Static storage keeps the record off the stack and starts it zeroed; json_run is called once
    // per process.
    static Record record;
    int status = measure(&record);
    // A failed run leaves no record: its status goes back and write_record is not reached.
    if (status != 0)
        return status;
    if (!write_record(path, record, err))
        return fault(err);
    return 0;
}

static int compare(const char *path_a, const char *path_b)
{
    char err[ERR_SIZE];
    static Record a, b;
    // Stops at the first record that fails, so err tells about that one.
    if (!read_record(path_a, &a, err) || !read_record(path_b, &b, err))
        return fault(err);
    print_compare(stdout, path_a, a, path_b, b);
    return written(0);
}

static int chart(const char *out, const char *path_a, const char *path_b)
{
    char err[ERR_SIZE];
    static Record a, b;
    // The output is checked against each input before anything is read or drawn, since charting
    // onto a record would replace it. path_b is null for a single record and is tested before each
    // use.
    if (output_is_input(out, path_a, err) ||
        (path_b && output_is_input(out, path_b, err)) ||
        !check_output(out, err))
        return fault(err);
    if (!read_record(path_a, &a, err) ||
        (path_b && !read_record(path_b, &b, err)))
        return fault(err);
    // The whole chart is built in memory first, so a record that cannot be read ends the command
    // before the output is written.
    std::string svg = chart_svg(path_a, a, path_b, path_b ? &b : nullptr);
    if (!write_whole(out, svg.data(), svg.size(), err))
        return fault(err);
    return 0;
}
#endif

// --only LIST, first or after --json FILE: the blocks chosen, and the
// option taken out of the command line. 0, or the status of a usage error.
static int only_option(int *argc, char **argv)
{
    // The default for a command line without --only; choose_blocks narrows it below.
    choose_all_blocks();
    for (int k = 1; k < *argc; k++) {
        if (std::strcmp(argv[k], "--only") != 0)
            continue;
        if (k + 1 >= *argc)
            return usage_error("--only takes the blocks: opbench --only BLOCK[,BLOCK]", nullptr);
        char err[768];
        if (!choose_blocks(argv[k + 1], err, sizeof err)) {
            std::fprintf(stderr, "opbench: %s\n", err);
            return 2;
        }
        // Moves the rest down over the option and its list. The bound lets j + 2 reach *argc, so
        // the closing null pointer moves too: --only X --json F becomes --json F.
        for (int j = k; j + 2 <= *argc; j++)
            argv[j] = argv[j + 2];
        *argc -= 2;
        // Tested after the removal, so --only may stand before or after --json FILE. A second
        // --only is now argv[1] and is refused here.
        bool run = *argc < 2 || std::strcmp(argv[1], "--json") == 0;
        if (!run)
            return usage_error("--only chooses the blocks of a run: alone or with --json FILE, not with", argv[1]);
        return 0;
    }
    return 0;
}

int opbench_main(int argc, char **argv, int (*measure)(Record *record))
{
    // Must come first: it shortens argc and argv, and the tests below count what is left. Any
    // status but 0 ends the program.
    if (int status = only_option(&argc, argv))
        return status;
    if (argc < 2) {
        static Record record;
        return measure(&record);
    }
    const char *option = argv[1];
    int operands = argc - 2;
    if (std::strcmp(option, "--help") == 0 || std::strcmp(option, "-h") == 0) {
        if (operands > 0)
            return usage_error("--help takes nothing after it:", argv[2]);
        std::fputs(USAGE, stdout);
        char blocks[512];
        std::printf("\nThe blocks, for --only: %s.\n", block_list(blocks, sizeof blocks));
#ifdef OPBENCH_RECORDS
        // The figures come from the constants and from smallest_p, so the help follows when they
        // change.
        std::printf(
            "\n--compare stars a ratio (*) where the two rows' runs differ by "
            "a rank\ntest (Mann-Whitney U, two-sided, p < %g) and their best "
            "and median\nboth by %g%% or more, the same way: a smaller "
            "difference is never\nstarred. With %d runs each the smallest p "
            "the test gives is %.4f;\nrows with too few runs are not tested, "
            "and said so. Records of schema\nversion 1 keep no runs: they are "
            "compared, never starred.\nOutputs are written through a new file "
            "beside them and renamed over\nthem: a directory, device, FIFO or "
            "symbolic link is refused, and so\nis an output that is one of "
            "the records read.\n",
            DIFFERENCE_LEVEL, MIN_EFFECT * 100, RUNS, smallest_p(RUNS, RUNS));
#endif
        return written(0);
    }
    if (std::strcmp(option, "--version") == 0) {
        if (operands > 0)
            return usage_error("--version takes nothing after it:", argv[2]);
        // OPBENCH_VERSION is joined into the format string itself, so it must be a string literal
        // without a percent sign.
        std::printf("opbench " OPBENCH_VERSION
                    ", records of schema version "
                    "%d%s\n",
                    RECORD_SCHEMA,
#ifdef OPBENCH_RECORDS
                    ""
#else
                    " (not in this build: no JSON library at configure)"
#endif
        );
        return written(0);
    }
    bool json = std::strcmp(option, "--json") == 0;
    bool cmp = std::strcmp(option, "--compare") == 0;
    bool draw = std::strcmp(option, "--chart") == 0;
    if (!json && !cmp && !draw)
        return usage_error(
            option[0] == '-' ? "unknown option" : "unknown argument", option);
    // The operand counts are checked in every build, so a malformed command gets its usage line
    // even where records are not built in.
    if (json && operands != 1)
        return usage_error("--json takes one file: opbench --json FILE",
                           nullptr);
    if (cmp && operands != 2)
        return usage_error("--compare takes two records: opbench --compare A B",
                           nullptr);
    if (draw && operands != 2 && operands != 3)
        return usage_error(
            "--chart takes the chart and one or two records: "
            "opbench --chart OUT.svg A [B]",
            nullptr);
#ifdef OPBENCH_RECORDS
    if (json)
        return json_run(argv[2], measure);
    if (cmp)
        return compare(argv[2], argv[3]);
    // Only --chart is left by now; the third operand, if given, is the second record.
    return chart(argv[2], argv[3], operands == 3 ? argv[4] : nullptr);
#else
    std::fprintf(stderr,
                 "opbench: %s is not in this build: it was configured "
                 "without nlohmann_json (Debian: nlohmann-json3-dev)\n",
                 option);
    return 2;
#endif
}
