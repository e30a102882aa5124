// opbench's blocks by name, the choice of some of them (--only), and the
// progress line a run writes to a terminal.
#pragma once

#include <cstddef>
#include <cstdio>

// The name of a block as the command line gives it: the first word of its
// title ("opcost21" for "opcost21 row", "division"). The blocks, in the
// table's order: opcost21 and matsweep, then each block of the cost table.
constexpr int MAX_BLOCKS = 32;
int block_names(const char **names, int max);
// The names, comma separated: "opcost21, matsweep, division, ...".
const char *block_list(char *buf, std::size_t size);

// --only's argument: names separated by commas, each a block's. true with
// the choice made; false with why in err (an empty name, an unknown one,
// with the list of them), the choice untouched.
bool choose_blocks(const char *list, char *err, std::size_t err_size);
// Every block again, as without --only.
void choose_all_blocks();
// Whether the block of this title is to run: every block where nothing was
// chosen, and one that no name stands for (the latency and throughput rows,
// which run beside their own rows only).
bool block_chosen(const char *title);

// The progress line: "opbench: searching, division, row 3 of 80" and
// "opbench: pass 2 of 5, atomic, row 37 of 80", rewritten in place by a
// carriage return, and cleared at the end. Only where the stream is a
// terminal: a file or a pipe never sees it.
void progress_to(std::FILE *f, bool terminal);
// Standard error, where it is a terminal.
void progress_to_stderr();
// Row k (from 0) of n in its phase ("searching", or a pass), its block's title.
void progress(const char *phase, const char *title, int k, int n);
void progress_search(const char *title, int k);
void progress_pass(int pass, int passes, const char *title, int k, int n);
void progress_done();
// The block of each job as planned, for the passes' lines.
void progress_planned(int job, const char *title);
const char *progress_block(int job);
