// Telling a disturbed run from a true one.
//
// A disturbance (the core given to another process, the host taking it
// from a virtual machine, an interrupt storm) only ever makes a run longer.
// So a run that lasts far longer than the run before it predicts was
// disturbed, and the count is run again instead of being taken: doubling
// the count of a run that took t predicts 2 t, a repeat of the same count
// predicts t, and a run longer than DISTURBED_FACTOR times its prediction
// plus two ticks of the clock is disturbed. The first run of a search has
// nothing before it, so it predicts nothing: taken alone, 0.5 s for two
// iterations is a disturbance until a second run says otherwise.
//
// A count is run at most MAX_REDOS more times, so that a machine that
// disturbs every run still finishes; its shortest run stands for it.
#pragma once

constexpr double DISTURBED_FACTOR = 1.5;
constexpr int MAX_REDOS = 3;

// The smallest step of clock() in seconds, read off the clock the first
// time it is asked for (a few reads at most, between measurements, never
// inside one) and kept: 1e-6 or less where clock() counts CPU time in
// microseconds, 0.001 to 0.0156 where it counts milliseconds.
double clock_tick();

// t was disturbed if it is longer than the prediction allows.
bool disturbed(double t, double predicted);
