// A program with one IFUNC, for the check's ELF reader: a static build's
// math functions are such symbols, and their calls reach them through a
// GOT slot that the resolver fills at start-up (an IRELATIVE relocation).
extern "C" {
static int probe_one()
{
    return 1;
}
int (*resolve_probe())()
{
    return probe_one;
}
int probe_ifunc() __attribute__((ifunc("resolve_probe")));
}

int main(int argc, char **)
{
    return probe_ifunc() + argc - 2;
}
