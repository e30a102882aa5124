/*
 * Times 100,000 back-to-back NtTestAlert calls with the performance counter and prints their mean
 * cost, beside the status of one earlier, untimed call.
 */
#include <windows.h>
#include <cstdio>
extern "C" LONG NTAPI NtTestAlert(void);
int main() {
    LARGE_INTEGER f, a, b; QueryPerformanceFrequency(&f);
    LONG s = NtTestAlert();
    QueryPerformanceCounter(&a);
    for (int i = 0; i < 100000; i++) NtTestAlert();
    QueryPerformanceCounter(&b);
    std::printf("status %lx, %.1f ns\n", (unsigned long)s, (b.QuadPart - a.QuadPart) * 1e9 / f.QuadPart / 1e5);
}
