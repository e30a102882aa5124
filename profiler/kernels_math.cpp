// The math-library kernels.
//
// Independent calls (sqrt, log, exp): eight argument variables xa..xh, all
// holding one value that keep() hides in the set-up, so they stay eight
// distinct variables. Each call takes its argument through fresh(): the
// compiler cannot tell that the argument is the same in every iteration, so
// it cannot hoist the call out of the loop. keep() on each result right
// after its call stops the opposite move: where the function is known to be
// pure (sqrtsd, or any of them under -fno-math-errno), g++ otherwise sinks
// the calls below the loop, since only the last iteration's results are
// read. The results a..h start at 0 so that with n = 0 the guard reads set
// values.
//
// keep(i) at the end of every iteration leaves the counter unknown, so the
// loop cannot be counted in a closed form: it makes n increments and n
// tests, as the assembly loops of the other kernels do. It can still be
// unrolled (g++ -funroll-all-loops makes two copies of the sqrtsd loop of
// opcost21), but then each copy keeps its own increment and exit test, so
// the work is the same; the build's check counts the copies.
//
// Chained calls (sin, cos): four chains of two, each call fed by the one
// before it. keep() in the set-up hides that all chains start equal, so the
// compiler cannot merge them into one; keep() on each result, as above,
// makes every call count as used where it stands, whatever the guard after
// the loop does with the results (under -fno-math-errno sin and cos are
// pure, and a loop whose results look unread is deleted whole).
//
// The start values are computed at run time: atan(fresh(1.0)) is a call,
// where atan(1.0) would be folded into a constant at build time.
#include "opcost.h"

#include "guard.h"
#include "../common/barrier.h"

#include <cmath>
#include <ctime>

// Each kernel is laid out as its row of the operation table reads, one
// statement of the loop per operation: clang-format leaves it alone.
// clang-format off

double op_dbl_sqrt(std::uint64_t n)
{
    double xa, xb, xc, xd, xe, xf, xg, xh;
    double a, b, c, d, e, f, g, h;
    xa = xb = xc = xd = xe = xf = xg = xh = std::atan(fresh(1.0)) * 40;
    a = b = c = d = e = f = g = h = 0;
    keep(xa, xb, xc, xd, xe, xf, xg, xh);
    double t0 = clock();
    std::uint64_t i;
    for (i = 0; i != n; i++) {
        a = std::sqrt(fresh(xa)); keep(a);
        b = std::sqrt(fresh(xb)); keep(b);
        c = std::sqrt(fresh(xc)); keep(c);
        d = std::sqrt(fresh(xd)); keep(d);
        e = std::sqrt(fresh(xe)); keep(e);
        f = std::sqrt(fresh(xf)); keep(f);
        g = std::sqrt(fresh(xg)); keep(g);
        h = std::sqrt(fresh(xh)); keep(h);
        keep(i);
    }
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    return guard(seconds, i, a, b, c, d, e, f, g, h);
}

double op_dbl_log(std::uint64_t n)
{
    double xa, xb, xc, xd, xe, xf, xg, xh;
    double a, b, c, d, e, f, g, h;
    xa = xb = xc = xd = xe = xf = xg = xh = std::atan(fresh(1.0)) * 40;
    a = b = c = d = e = f = g = h = 0;
    keep(xa, xb, xc, xd, xe, xf, xg, xh);
    double t0 = clock();
    std::uint64_t i;
    for (i = 0; i != n; i++) {
        a = std::log(fresh(xa)); keep(a);
        b = std::log(fresh(xb)); keep(b);
        c = std::log(fresh(xc)); keep(c);
        d = std::log(fresh(xd)); keep(d);
        e = std::log(fresh(xe)); keep(e);
        f = std::log(fresh(xf)); keep(f);
        g = std::log(fresh(xg)); keep(g);
        h = std::log(fresh(xh)); keep(h);
        keep(i);
    }
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    return guard(seconds, i, a, b, c, d, e, f, g, h);
}

double op_dbl_exp(std::uint64_t n)
{
    double xa, xb, xc, xd, xe, xf, xg, xh;
    double a, b, c, d, e, f, g, h;
    xa = xb = xc = xd = xe = xf = xg = xh = std::log(std::atan(fresh(1.0)) * 40);
    a = b = c = d = e = f = g = h = 0;
    keep(xa, xb, xc, xd, xe, xf, xg, xh);
    double t0 = clock();
    std::uint64_t i;
    for (i = 0; i != n; i++) {
        a = std::exp(fresh(xa)); keep(a);
        b = std::exp(fresh(xb)); keep(b);
        c = std::exp(fresh(xc)); keep(c);
        d = std::exp(fresh(xd)); keep(d);
        e = std::exp(fresh(xe)); keep(e);
        f = std::exp(fresh(xf)); keep(f);
        g = std::exp(fresh(xg)); keep(g);
        h = std::exp(fresh(xh)); keep(h);
        keep(i);
    }
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    return guard(seconds, i, a, b, c, d, e, f, g, h);
}

double op_dbl_sin(std::uint64_t n)
{
    double a, b, c, d, e, f, g, h;
    a = b = c = d = e = f = g = h = std::exp(fresh(1.0));
    keep(a, b, c, d, e, f, g, h);
    double t0 = clock();
    std::uint64_t i;
    for (i = 0; i != n; i++) {
        a = std::sin(b); keep(a);
        c = std::sin(d); keep(c);
        e = std::sin(f); keep(e);
        g = std::sin(h); keep(g);
        b = std::sin(a + a); keep(b);
        d = std::sin(c + c); keep(d);
        f = std::sin(e + e); keep(f);
        h = std::sin(g + g); keep(h);
        keep(i);
    }
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    return guard(seconds, i, a, b, c, d, e, f, g, h);
}

double op_dbl_cos(std::uint64_t n)
{
    double a, b, c, d, e, f, g, h;
    a = b = c = d = e = f = g = h = 3.0;
    keep(a, b, c, d, e, f, g, h);
    double t0 = clock();
    std::uint64_t i;
    for (i = 0; i != n; i++) {
        a = std::cos(b); keep(a);
        c = std::cos(d); keep(c);
        e = std::cos(f); keep(e);
        g = std::cos(h); keep(g);
        b = std::cos(a + a); keep(b);
        d = std::cos(c + c); keep(d);
        f = std::cos(e + e); keep(f);
        h = std::cos(g + g); keep(h);
        keep(i);
    }
    double seconds = (clock() - t0) / CLOCKS_PER_SEC;
    return guard(seconds, i, a, b, c, d, e, f, g, h);
}
// clang-format on
