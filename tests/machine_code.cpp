/*
 * Turns a compiled program into a list of instructions that tests can query, and analyses the
 * loops in it. load_binary reads symbols and relocations from the file, then parses objdump's text
 * into Binary and caches the result by path. Positions are indices into bin.code, not addresses;
 * functions hold half-open ranges of them, and Binary::at maps an address to an index. On top of
 * that, call_names resolves calls, Flow gives the control-flow edges, and loops_in and step_of
 * work on them. What differs between processors goes through an ArchRules row, so the general code
 * holds few mnemonics.
 */
#include "machine_code.h"
#include "file_fields.h"
#include "pe_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <queue>

#ifndef _WIN32  // a Windows test reads the build's listing (pe_file.cpp)
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. It is handed to posix_spawnp so that the child
// inherits our environment.
extern char **environ;
#endif

// ---------------------------------------------------------------- processes

const char *objdump_program()
{
#ifdef MC_OBJDUMP
    static const char *configured = MC_OBJDUMP;
    // An MC_OBJDUMP defined as an empty string counts as not configured. The plain name below is
    // then looked up in PATH by posix_spawnp.
    if (configured[0] != '\0')
        return configured;
#endif
    return "objdump";
}

#ifndef _WIN32
// Returns the child's standard output and puts its standard error in *err. *status is -1 if the
// child was not started, its exit code after a normal exit, or 128 plus the signal number if a
// signal ended it: SIGKILL, number 9, gives 137. argv needs at least the program name. A failed
// pipe() leaves *err empty, so callers must look at *status and not at the message.
std::string run_program(const std::vector<std::string> &argv, int *status, std::string *err)
{
    std::string out;
    *status = -1;
    err->clear();
    int po[2], pe[2];
    if (pipe(po) != 0)
        return out;
    if (pipe(pe) != 0) {
        // The first pipe is already open at this point and would leak.
        close(po[0]);
        close(po[1]);
        return out;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child carries out these actions in the order they are added. The write ends must become
    // descriptors 1 and 2 before the program starts, and the read ends stay with the parent alone.
    posix_spawn_file_actions_adddup2(&fa, po[1], 1);
    posix_spawn_file_actions_adddup2(&fa, pe[1], 2);
    posix_spawn_file_actions_addclose(&fa, po[0]);
    posix_spawn_file_actions_addclose(&fa, pe[0]);
    // Standard input is /dev/null, so a child that reads it sees end of file at once instead of
    // waiting for the terminal.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char *> args;
    // The pointers refer to the strings in argv, which outlive the spawn call. The cast is needed
    // because posix_spawnp takes char * although it does not change the arguments.
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent has to give up its own write ends. read() reports end of file only once no write
    // end is open, so keeping one here would leave the loop below waiting forever after the child
    // exits.
    close(po[1]);
    close(pe[1]);
    // posix_spawnp returns the error number instead of setting errno, hence strerror(rc).
    if (rc != 0) {
        close(po[0]);
        close(pe[0]);
        *err = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
        return out;
    }
    // Both pipes at once, so that neither can fill up and stall the other.
    struct pollfd fds[2] = {{po[0], POLLIN, 0}, {pe[0], POLLIN, 0}};
    std::string *sink[2] = {&out, err};
    // Counts the streams not yet at end of file. A finished stream gets descriptor -1, which
    // poll() ignores, so the array keeps its two slots and k still selects the right sink.
    int open_fds = 2;
    char buf[65536];
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int k = 0; k < 2; k++) {
            // A hang-up has to lead to a read as well: the end of a pipe can be reported as
            // POLLHUP without POLLIN, and skipping it would make this loop spin without ever
            // closing the stream.
            if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t n = read(fds[k].fd, buf, sizeof buf);
            if (n > 0) {
                sink[k]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // Zero is end of file. A read error other than an interruption ends the stream
                // too, and what was read before it is kept.
                close(fds[k].fd);
                fds[k].fd = -1;
                open_fds--;
            }
        }
    }
    // Descriptors are still open here only if poll() itself failed. Closing them keeps a child
    // that is still writing from blocking on a full pipe while waitpid below waits for it.
    for (int k = 0; k < 2; k++)
        if (fds[k].fd >= 0)
            close(fds[k].fd);
    int ws;
    // Waits for the child so that it does not stay a zombie, and starts again if a signal
    // interrupts the wait.
    while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
    }
    *status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    return out;
}
#endif

// ---------------------------------------------------------------- the ELF file

namespace {

// Symbols (functions and IFUNCs) and relocations of a 64-bit little-endian
// ELF file: the targets of stubs and GOT slots. Returns an error or "".
std::string read_elf(const std::string &path, Binary *bin)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "cannot open " + path;
    std::string f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (is_pe_file(f))  // a Windows program (pe_file.cpp)
        return read_pe(path, f, bin);
    // A 64-bit ELF header is 64 bytes long and the fields read below end at byte 62, so after this
    // test their results need no check of their own.
    if (f.size() < 64 || f.compare(0, 4, "\x7f" "ELF") != 0)
        return path + " is not an ELF file";
    // Byte 4 of the header is the class, 2 for 64-bit, and byte 5 the byte order, 1 for
    // little-endian. The fixed offsets used from here on hold for that class only.
    if (f[4] != 2 || f[5] != 1)
        return path + " is not a 64-bit little-endian ELF file";
    // Offset, entry size and number of the section headers. With a count of zero the loops below
    // do nothing and the function succeeds without symbols.
    std::uint64_t shoff = 0;
    std::uint16_t shentsize = 0, shnum = 0;
    get(f, 0x28, &shoff);
    get(f, 0x3a, &shentsize);
    get(f, 0x3c, &shnum);
    struct Sec {
        std::uint32_t type, link;
        std::uint64_t offset, size, entsize;
    };
    std::vector<Sec> secs;
    for (unsigned k = 0; k < shnum; k++) {
        // The multiplication is done in 64 bits. The entry size from the file is the stride, while
        // the field offsets within an entry are those of a 64-bit section header.
        std::uint64_t h = shoff + std::uint64_t(k) * shentsize;
        Sec s;
        if (!get(f, h + 4, &s.type) || !get(f, h + 0x18, &s.offset) || !get(f, h + 0x20, &s.size) ||
            !get(f, h + 0x28, &s.link) || !get(f, h + 0x38, &s.entsize))
            return path + ": truncated section headers";
        secs.push_back(s);
    }
    const std::uint32_t SHT_SYMTAB = 2, SHT_RELA = 4, SHT_DYNSYM = 11;
    // Symbol names by table and index, for the relocations.
    std::map<unsigned, std::vector<std::string>> names;
    for (unsigned k = 0; k < secs.size(); k++) {
        const Sec &s = secs[k];
        // A symbol entry takes 24 bytes. Refusing smaller entry sizes also keeps out zero, with
        // which the loop below would never advance. For a symbol table, link is the section that
        // holds its names, so it must be a valid index.
        if ((s.type != SHT_SYMTAB && s.type != SHT_DYNSYM) || s.entsize < 24 || s.link >= secs.size())
            continue;
        std::vector<std::string> &tab = names[k];
        for (std::uint64_t e = 0; e + 24 <= s.size; e += s.entsize) {
            std::uint32_t name = 0;
            unsigned char info = 0;
            std::uint64_t value = 0;
            get(f, s.offset + e, &name);
            get(f, s.offset + e + 4, &info);
            get(f, s.offset + e + 8, &value);
            std::string n = cstr(f, secs[s.link].offset + name);
            // Every entry is pushed, nameless ones included, because relocations refer to symbols
            // by position: skipping one would shift all the names after it.
            tab.push_back(n);
            unsigned type = info & 0xf;  // STT_FUNC 2, STT_GNU_IFUNC 10
            // A value of 0 marks a symbol that has no address in this file, such as an imported
            // function. Those are reached through the relocations instead.
            if ((type == 2 || type == 10) && value != 0 && !n.empty())
                bin->symbols.emplace(value, n);
        }
    }
    for (const Sec &s : secs) {
        if (s.type != SHT_RELA || s.entsize < 24)
            continue;
        for (std::uint64_t e = 0; e + 24 <= s.size; e += s.entsize) {
            std::uint64_t offset = 0, info = 0;
            std::int64_t addend = 0;
            get(f, s.offset + e, &offset);
            get(f, s.offset + e + 8, &info);
            get(f, s.offset + e + 16, &addend);
            // The low half of info is the relocation type, the high half the symbol index:
            // 0x0000000500000007 is type 7 for symbol 5.
            std::uint32_t type = info & 0xffffffffu, sym = info >> 32;
            // These relocations carry no symbol. Their addend is the address of the IFUNC's
            // resolver, which slot_names later looks up in bin.symbols to get the name.
            if (type == 37 /* R_X86_64_IRELATIVE */ || type == 1032 /* R_AARCH64_IRELATIVE */) {
                bin->irelative[offset] = static_cast<std::uint64_t>(addend);
            } else if (sym != 0) {
                // For a relocation section, link is the index of the symbol table it uses, the key
                // under which names was filled. Symbol 0 means none, and an index beyond the table
                // is passed over.
                auto t = names.find(s.link);
                if (t != names.end() && sym < t->second.size() && !t->second[sym].empty())
                    bin->slot_symbol.emplace(offset, t->second[sym]);
            }
        }
    }
    return "";
}

// ---------------------------------------------------------------- objdump's lines

bool is_hex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

std::string trim(const std::string &s)
{
    // In a string of nothing but blanks both searches give npos, which the next line turns into an
    // empty result.
    std::size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// The sign goes in front of the 0x, so -8 becomes "-0x8". The patterns that read displacements
// expect that form.
std::string hex(long v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, v < 0 ? "-0x%lx" : "0x%lx", v < 0 ? -v : v);
    return buf;
}

// Decimal immediates and displacements (llvm-objdump, and GNU's AArch64
// shifts and offsets) in hex, as GNU objdump prints them on x86-64.
std::string hex_numbers(const std::string &ops, char imm)
{
    // Only a number right after the immediate sign, or one that begins an operand and is followed
    // by "(", is converted: "$16,%rsp" becomes "$0x10,%rsp" and "-8(%rax)" becomes "-0x8(%rax)". A
    // bare number such as the branch target "4010" is left alone, since it is hex already and
    // reading it as decimal would change it.
    std::string r;
    for (std::size_t k = 0; k < ops.size();) {
        bool after_imm = k > 0 && ops[k - 1] == imm;
        bool start = k == 0 || ops[k - 1] == ',' || ops[k - 1] == '*';
        std::size_t j = k;
        bool neg = false;
        if ((after_imm || start) && ops[j] == '-') {
            neg = true;
            j++;
        }
        // A number that starts with 0x is in the wanted form already and is copied character by
        // character below.
        if ((after_imm || start) && j < ops.size() && std::isdigit(static_cast<unsigned char>(ops[j])) &&
            !(ops[j] == '0' && j + 1 < ops.size() && ops[j + 1] == 'x')) {
            std::size_t e = j;
            while (e < ops.size() && std::isdigit(static_cast<unsigned char>(ops[e])))
                e++;
            // Digits that run on into a letter or underscore are part of a longer word, so they
            // are not a decimal number.
            bool ends = e == ops.size() || !(std::isalnum(static_cast<unsigned char>(ops[e])) || ops[e] == '_');
            bool displacement = e < ops.size() && ops[e] == '(';
            if (ends && (after_imm || displacement)) {
                long v = std::strtol(ops.substr(j, e - j).c_str(), nullptr, 10);
                r += hex(neg ? -v : v);
                // Continues after the last digit. The minus sign, if there was one, has been
                // written by hex() and must not be copied again.
                k = e;
                continue;
            }
        }
        r += ops[k++];
    }
    return r;
}

// Words that objdump prints in front of the mnemonic. parse_insn drops them, so "bnd jmp" is seen
// as "jmp" and the rule patterns, which are anchored at the start, still match.
const std::set<std::string> X86_PREFIXES = {
    "addr32", "data16", "data32", "cs", "ds", "es", "ss", "fs", "gs", "bnd", "notrack", "lock",
    "rep", "repz", "repe", "repnz", "repne", "rex", "rex.W", "rex.R", "rex.X", "rex.B", "{vex}",
    "{vex3}", "{evex}"};
// Mnemonics that may lose a size suffix. The list is needed because many names end in one of those
// letters anyway: "addl" becomes "add", but "shl" and "call" stay, as "sh" and "cal" are not in
// it.
const std::set<std::string> X86_SIZED = {
    "add", "sub", "cmp", "inc", "dec", "lea", "imul", "mov", "push", "pop", "call", "jmp", "ret",
    "test", "xor", "and", "or", "shl", "shr", "sar", "sal", "not", "neg", "adc", "sbb", "xchg", "nop"};

// Splits one line into mnemonic, operands, label and target and brings GNU and LLVM output to one
// spelling. "callq 0x1040 <sin@plt>" gives mnemonic "call", operands "1040", target 0x1040 and
// label "sin@plt". A target of 0 means none to the rest of the code. The untouched line is kept as
// text for messages.
Insn parse_insn(const std::string &line, std::uint64_t addr, std::string rest, bool x86, const char *comment)
{
    Insn in;
    in.addr = addr;
    in.text = line;
    // The comment has to go before the label is looked for. objdump puts the resolved address and
    // its symbol there, as in "mov 0x3019(%rip),%r12 # 5000 <x>", and that would otherwise pass
    // for a branch target.
    std::size_t c = rest.find(comment);
    if (c != std::string::npos)
        rest = rest.substr(0, c);
    std::size_t lt = rest.find(" <");
    if (lt != std::string::npos) {
        // Searched from the end, because a demangled name can contain angle brackets of its own,
        // as templates do.
        std::size_t gt = rest.rfind('>');
        if (gt != std::string::npos && gt > lt)
            in.label = rest.substr(lt + 2, gt - lt - 2);
        // the target: the number just before the label
        std::string before = trim(rest.substr(0, lt));
        // In "x16, 1f000" the number is what follows the last blank or comma. If that is not
        // entirely hex digits, no target is recorded.
        std::size_t sp = before.find_last_of(" \t,");
        std::string num = sp == std::string::npos ? before : before.substr(sp + 1);
        if (num.compare(0, 2, "0x") == 0)
            num = num.substr(2);
        if (!num.empty() && std::all_of(num.begin(), num.end(), is_hex))
            in.target = std::strtoull(num.c_str(), nullptr, 16);
        rest = rest.substr(0, lt);
    }
    rest = trim(rest);
    auto split = [&](void) {
        std::size_t sp = rest.find_first_of(" \t");
        in.mnemonic = rest.substr(0, sp);
        rest = sp == std::string::npos ? "" : trim(rest.substr(sp));
    };
    split();
    // A prefix that stands alone on its line is kept as the mnemonic, so the instruction does not
    // end up without one.
    while (x86 && X86_PREFIXES.count(in.mnemonic) && !rest.empty())
        split();
    // operands: no blanks after commas
    std::string ops;
    for (std::size_t k = 0; k < rest.size(); k++) {
        if ((rest[k] == ' ' || rest[k] == '\t') && k > 0 && rest[k - 1] == ',')
            continue;
        ops += rest[k];
    }
    ops = trim(ops);
    // a branch target without the label: the bare number, without 0x
    if (in.target != 0) {
        // Only the last operand is replaced, so "x0,0x1040" becomes "x0,1040". The jump and branch
        // patterns accept bare hex digits and would miss the 0x form.
        std::size_t sp = ops.find_last_of(",");
        std::string head = sp == std::string::npos ? "" : ops.substr(0, sp + 1);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(in.target));
        ops = head + buf;
    }
    if (x86) {
        // llvm-objdump's size suffixes: addl, callq, leaq...
        const std::string &m = in.mnemonic;
        // "movq" with an xmm register is an instruction of its own and not a sized "mov", so it
        // keeps its name.
        if (m.size() > 1 && std::strchr("bwlq", m.back()) && X86_SIZED.count(m.substr(0, m.size() - 1)) &&
            !(m == "movq" && ops.find("%xmm") != std::string::npos))
            in.mnemonic = m.substr(0, m.size() - 1);
        ops = hex_numbers(ops, '$');
    } else {
        ops = hex_numbers(ops, '#');
    }
    in.operands = ops;
    return in;
}

}  // namespace

// Binary search, which relies on the address order that read_listing checks. An address between
// two instructions or outside the code gives -1, and callers have to test for that before using it
// as an index.
long Binary::at(std::uint64_t addr) const
{
    auto it = std::lower_bound(code.begin(), code.end(), addr,
                               [](const Insn &in, std::uint64_t a) { return in.addr < a; });
    return it != code.end() && it->addr == addr ? it - code.begin() : -1;
}

// Gives indices into functions, without those that have no instructions. analyse_kernel and
// function_loops take element 0 as the entry point, so the order matters and an empty result must
// not be passed on to them.
std::vector<int> Binary::find_functions(const std::string &prefix) const
{
    std::vector<int> r;
    for (std::size_t k = 0; k < functions.size(); k++)
        if (functions[k].name.compare(0, prefix.size(), prefix) == 0 && functions[k].begin < functions[k].end)
            r.push_back(static_cast<int>(k));
    // the function itself first, its split-off parts after it
    std::stable_sort(r.begin(), r.end(), [&](int a, int b) {
        return functions[a].name.size() < functions[b].name.size();
    });
    return r;
}

// Fills code and functions of a Binary that should have neither yet, since it appends. Failures
// are reported in bin.error. cur is the function that instructions are being added to, or -1 while
// there is none.
void read_listing(const std::string &out, const ArchRules &rules, Binary *binp)
{
    Binary &bin = *binp;
    bool x86 = std::string(rules.name) == "x86-64";
    const char *comment = rules.comment;
    std::size_t pos = 0;
    int cur = -1;
    while (pos < out.size()) {
        std::size_t nl = out.find('\n', pos);
        std::string line = out.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? out.size() : nl + 1;
        if (line.empty())
            continue;
        // A new section ends the current function. Instructions before the next symbol line are
        // dropped rather than credited to a function of the section before.
        if (line.compare(0, 12, "Disassembly ") == 0) {
            cur = -1;
            continue;
        }
        // a symbol: "0000000000002d20 <op_dbl_sin(unsigned int)>:"
        if (is_hex(line[0]) && line.size() > 3 && line.compare(line.size() - 2, 2, ">:") == 0) {
            std::size_t lt = line.find(" <");
            if (lt != std::string::npos) {
                Function f;
                // The 4 stands for the " <" in front of the name and the ">:" after it.
                f.name = line.substr(lt + 2, line.size() - lt - 4);
                // The range starts empty at the next free index, and each instruction added below
                // moves its end. A symbol without code keeps begin equal to end, which
                // find_functions filters out.
                f.begin = f.end = bin.code.size();
                bin.functions.push_back(f);
                cur = static_cast<int>(bin.functions.size()) - 1;
            }
            continue;
        }
        // an instruction: "    2d20:\tpush   %r15" (llvm: "    2d20:      \tpushq\t%r15")
        std::size_t b = line.find_first_not_of(' ');
        std::size_t colon = line.find(':', b);
        if (b == std::string::npos || colon == std::string::npos || colon == b || cur < 0)
            continue;
        // Header lines of the listing can contain a colon too. An instruction has nothing but hex
        // digits in front of its first colon.
        if (!std::all_of(line.begin() + b, line.begin() + colon, is_hex))
            continue;
        std::string rest = trim(line.substr(colon + 1));
        if (rest.empty())
            continue;
        Insn in = parse_insn(line, std::strtoull(line.c_str() + b, nullptr, 16), rest, x86, comment);
        if (in.mnemonic.empty())
            continue;
        in.function = cur;
        bin.code.push_back(in);
        bin.functions[cur].end = bin.code.size();
    }
    // objdump prints sections in address order, but sort to be sure
    if (!std::is_sorted(bin.code.begin(), bin.code.end(),
                        [](const Insn &a, const Insn &b) { return a.addr < b.addr; })) {
        // A listing out of order is refused and not sorted, because the functions already hold
        // index ranges into code, which sorting would make wrong.
        bin.error = "objdump's listing is not in address order";
        return;
    }
    if (bin.code.empty())
        bin.error = std::string(objdump_program()) + " printed no instructions for " + bin.path;
}


// Reads the file's tables first and runs objdump only if that worked. Each failure ends up in the
// error field of the result, so callers must look at it before they use the code.
static Binary disassemble(const std::string &path)
{
    Binary bin;
    bin.path = path;
    bin.error = read_elf(path, &bin);
    if (!bin.error.empty())
        return bin;
    int status;
    std::string err;
#ifdef _WIN32
    std::string out = objdump_listing(path, &status, &err);
#else
    // -C demangles the names, the form in which functions are searched for. Without the raw bytes,
    // the text after the colon starts with the mnemonic, as parse_insn expects.
    std::string out = run_program({objdump_program(), "-d", "-C", "--no-show-raw-insn", path}, &status, &err);
#endif
    if (status != 0) {
        bin.error = std::string(objdump_program()) + " -d " + path + " failed (status " +
                    std::to_string(status) + "): " + err;
        return bin;
    }
    const ArchRules *rules = target_rules();
    // The rules follow the processor this program was built for, not the machine field of the
    // file. Where that processor has no rules, the listing is read with those for x86-64.
    read_listing(out, rules ? *rules : *rules_named("x86-64"), &bin);
    return bin;
}

const Binary &load_binary(const std::string &path)
{
    // Each path is disassembled once per run, and the returned reference stays valid until the
    // program ends. A failed attempt is cached as well, so a file that changes later is not read
    // again.
    static std::map<std::string, std::unique_ptr<Binary>> cache;
    std::unique_ptr<Binary> &b = cache[path];
    if (!b)
        b = std::make_unique<Binary>(disassemble(path));
    return *b;
}

// ---------------------------------------------------------------- calls

static std::string plain_name(std::string n)
{
    // Cuts at the first "@", so "memcpy@plt" gives "memcpy". Symbol versions, which also start
    // with "@", go the same way.
    std::size_t at = n.find('@');
    if (at != std::string::npos)
        n = n.substr(0, at);
    return n;
}

// Adds the names of what the loader will put in a slot. It is either the symbol of an ordinary
// relocation or, for an IFUNC, the symbols found at the resolver's address. An unknown slot adds
// nothing.
static void slot_names(const Binary &bin, std::uint64_t slot, std::set<std::string> *names)
{
    auto s = bin.slot_symbol.find(slot);
    if (s != bin.slot_symbol.end())
        names->insert(plain_name(s->second));
    auto r = bin.irelative.find(slot);
    if (r != bin.irelative.end()) {
        auto range = bin.symbols.equal_range(r->second);
        for (auto it = range.first; it != range.second; ++it)
            names->insert(plain_name(it->second));
    }
}

// Collects every name it can find for the target of the call at index. A direct call has a target;
// it may lead to a stub, whose slot then gives the real name. An indirect call goes through a slot
// named in the instruction, or through a register whose last write has to be found. An empty set
// means the target could not be told.
std::set<std::string> call_names(const Binary &bin, const ArchRules &rules, long index)
{
    std::set<std::string> names;
    const Insn &in = bin.code[index];
    if (in.target != 0) {
        // A label such as "f+0x1c" is a place inside f, not the start of a function, so f is not
        // what is called.
        if (!in.label.empty() && in.label.find('+') == std::string::npos)
            names.insert(plain_name(in.label));
        auto range = bin.symbols.equal_range(in.target);
        for (auto it = range.first; it != range.second; ++it)
            names.insert(plain_name(it->second));
        // If the target is a stub, its first instructions go through a slot. For an ordinary
        // function slot_of gives 0 and the names found so far stand.
        long t = bin.at(in.target);
        if (t >= 0) {
            std::uint64_t slot = rules.slot_of(bin, t);
            if (slot)
                slot_names(bin, slot, &names);
        }
    } else {
        std::uint64_t slot = rules.slot_of(bin, index);
        bool is_slot = true;
        // is_slot tells the two meanings of the result apart: the address of a slot that holds the
        // function's address, or the address of the function itself.
        if (!slot)
            slot = rules.register_source(bin, index, &is_slot);
        if (slot && is_slot) {
            slot_names(bin, slot, &names);
        } else if (slot) {
            auto range = bin.symbols.equal_range(slot);
            for (auto it = range.first; it != range.second; ++it)
                names.insert(plain_name(it->second));
            // The address in the register may be that of a stub, so it is followed in the same way
            // as the target of a direct call.
            long t = bin.at(slot);
            std::uint64_t s2 = t >= 0 ? rules.slot_of(bin, t) : 0;
            if (s2)
                slot_names(bin, s2, &names);
        }
    }
    names.erase("");
    return names;
}

// Library functions show up under decorated names. Each name loses its parameter list, "_IO_",
// leading underscores and a known suffix, in that order: "__sprintf_chk" becomes "sprintf_chk" and
// then "sprintf". The function asked for must therefore be given without leading underscores.
bool names_function(const std::set<std::string> &names, const std::string &function)
{
    for (const std::string &n : names) {
        std::string m = n;
        // a C++ function as objdump -C prints it: MinGW-w64's stdio.h
        // defines sprintf inline, "sprintf(char*, char const*, ...)"
        std::size_t paren = m.find('(');
        if (paren != std::string::npos && paren > 0 && m.back() == ')')
            m = m.substr(0, paren);
        if (m.compare(0, 4, "_IO_") == 0)
            m = m.substr(4);
        while (!m.empty() && m[0] == '_')
            m = m.substr(1);
        for (const char *suffix : {"_chk", "_ifunc"}) {
            std::size_t l = std::strlen(suffix);
            if (m.size() > l && m.compare(m.size() - l, l, suffix) == 0)
                m = m.substr(0, m.size() - l);
        }
        if (m == function)
            return true;
    }
    return false;
}

std::string describe(const std::set<std::string> &names)
{
    if (names.empty())
        return "an unknown target";
    std::string r;
    for (const std::string &n : names)  // mangled names only if there is nothing else
        if (n.compare(0, 2, "_Z") != 0 || names.size() == 1)
            r += (r.empty() ? "" : ", ") + n;
    // With several names that are all mangled, the loop has skipped every one of them. The first
    // one is still better than an empty message.
    return r.empty() ? *names.begin() : r;
}

std::string listing(const Binary &bin, const std::vector<long> &insns)
{
    std::string r;
    for (long k : insns)
        r += bin.code[k].text + "\n";
    return r;
}

// ---------------------------------------------------------------- a kernel's shape

namespace {

// The control-flow graph of one kernel, with instruction indices as nodes. parts holds the
// functions that count as its code, the main one and its split-off pieces; an edge to any other
// function is left out. It keeps references, so the Binary and the rules must outlive it.
struct Flow {
    const Binary &bin;
    const ArchRules &rules;
    std::set<int> parts;

    // Also refuses the -1 that Binary::at gives for an address without an instruction, so
    // successors can pass its result on directly.
    bool inside(long k) const
    {
        return k >= 0 && k < static_cast<long>(bin.code.size()) && parts.count(bin.code[k].function);
    }
    bool is_branch(long k) const
    {
        std::string f = bin.code[k].form();
        return std::regex_search(f, rules.cond_branch) || std::regex_search(f, rules.jump);
    }
    // An instruction that matches rules.stop, such as a return or an indirect jump, has no
    // successors. A jump has its target, a conditional branch has its target and the next
    // instruction, and everything else, calls included, goes on to the next one.
    std::vector<long> successors(long k) const
    {
        std::vector<long> s;
        const Insn &in = bin.code[k];
        std::string f = in.form();
        if (std::regex_search(f, rules.stop))
            return s;
        bool jump = std::regex_search(f, rules.jump), cond = std::regex_search(f, rules.cond_branch);
        if ((jump || cond) && in.target != 0) {
            long t = bin.at(in.target);
            if (inside(t))
                s.push_back(t);
        }
        if (!jump && inside(k + 1))
            s.push_back(k + 1);
        return s;
    }
    // The pattern is tried first because resolving a call's names is far more work, and this runs
    // for each instruction that reach visits.
    bool is_clock(long k) const
    {
        return std::regex_search(bin.code[k].form(), rules.call) &&
               names_function(call_names(bin, rules, k), "clock");
    }
    // Everything reached from the starts without passing a clock() call;
    // the clock() calls met on the way go to *clocks.
    std::set<long> reach(const std::vector<long> &starts, std::set<long> *clocks) const
    {
        std::set<long> seen;
        std::queue<long> q;
        for (long s : starts)
            q.push(s);
        while (!q.empty()) {
            long k = q.front();
            q.pop();
            // Both sets are checked, since a clock() call is recorded in *clocks and not in seen.
            if (seen.count(k) || clocks->count(k))
                continue;
            if (is_clock(k)) {
                clocks->insert(k);
                continue;
            }
            seen.insert(k);
            for (long s : successors(k))
                q.push(s);
        }
        return seen;
    }
};

}  // namespace

// The loops within region: for every backward branch whose target reaches
// it, the instructions on a path from the target to the branch that does not
// pass the target again (the natural loop of that branch).
static std::vector<Loop> loops_in(const Flow &flow, const std::set<long> &region)
{
    const Binary &bin = flow.bin;
    // Only edges with both ends in the region are entered, which keeps the backward walk below
    // from leaving it.
    std::map<long, std::vector<long>> preds;
    for (long k : region)
        for (long s : flow.successors(k))
            if (region.count(s))
                preds[s].push_back(k);
    std::vector<Loop> loops;
    // Branches that give the same set of instructions count as one loop. The region is in
    // ascending order, so the branch with the lowest index is the one kept as back.
    std::set<std::vector<long>> bodies;
    for (long b : region) {
        const Insn &in = bin.code[b];
        // A target equal to the branch's own address is allowed: it is a loop of one instruction.
        if (!flow.is_branch(b) || in.target == 0 || in.target > in.addr)
            continue;
        long t = bin.at(in.target);
        if (!region.count(t))
            continue;
        // forward from the target, backward from the branch
        std::set<long> fwd, bwd;
        std::vector<long> st{t};
        while (!st.empty()) {
            long k = st.back();
            st.pop_back();
            if (!fwd.insert(k).second)
                continue;
            for (long s : flow.successors(k))
                if (region.count(s))
                    st.push_back(s);
        }
        // A backward branch that its target cannot reach closes no loop.
        if (!fwd.count(b))
            continue;
        // backward from the branch, not past the target: the natural loop
        st = {b};
        // The target is marked as visited before the walk starts, which is what stops the walk
        // there. Without this it would run on through the code in front of the loop.
        bwd.insert(t);
        while (!st.empty()) {
            long k = st.back();
            st.pop_back();
            if (!bwd.insert(k).second)
                continue;
            for (long p : preds[k])
                st.push_back(p);
        }
        Loop loop;
        // The sets are ordered, so the body comes out in ascending index order. sweep_loops
        // depends on that when it compares bodies with std::includes.
        for (long k : fwd)
            if (bwd.count(k))
                loop.body.push_back(k);
        loop.back = b;
        if (bodies.insert(loop.body).second)
            loops.push_back(loop);
    }
    return loops;
}

// Splits a kernel at its clock() calls. In straight-line code that starts at 10 and calls clock()
// at 14 and 30, set_up is 10 to 13 and timed is 15 to 29. A missing call is reported in faults,
// and the fields after it stay unfilled. parts must not be empty, and its first element is the
// entry.
Kernel analyse_kernel(const Binary &bin, const ArchRules &rules, const std::vector<int> &parts)
{
    Kernel kern;
    Flow flow{bin, rules, std::set<int>(parts.begin(), parts.end())};
    long entry = static_cast<long>(bin.functions[parts[0]].begin);
    std::set<long> first, second;
    std::set<long> set_up = flow.reach({entry}, &first);
    kern.set_up.assign(set_up.begin(), set_up.end());
    if (first.empty()) {
        kern.faults.push_back("no clock() call: the timed region cannot be found");
        return kern;
    }
    std::vector<long> after;
    // Different paths may each have their own first clock() call, so the timed region starts
    // behind all of them.
    for (long c : first)
        for (long s : flow.successors(c))
            after.push_back(s);
    std::set<long> timed = flow.reach(after, &second);
    kern.timed.assign(timed.begin(), timed.end());
    if (second.empty()) {
        kern.faults.push_back("no second clock() call after the first: the timed region has no end");
        return kern;
    }
    // Only loops that lie wholly in the timed region are found. One that also contains a clock()
    // call is not closed within it.
    kern.loops = loops_in(flow, timed);
    return kern;
}

// ---------------------------------------------------------------- matsweep's steps

static std::string step_of(const Binary &bin, const ArchRules &rules, SweepLoop *loop)
{
    // Works out how many bytes lie between one element and the next and returns the reason if it
    // cannot. A first pass collects the element reads and their address registers; a second one
    // follows those registers through one iteration. With reads at 0(%rax) and 0x8(%rax) and then
    // "add $0x10,%rax", the offsets are 0 and 8, the advance is 16 for 2 elements, and the step is
    // 8.
    std::vector<ArchRules::Access> accs;
    std::vector<std::size_t> acc_at;
    std::set<std::string> addr_regs;
    for (std::size_t j = 0; j < loop->body.size(); j++) {
        const Insn &in = bin.code[loop->body[j]];
        std::string f = in.form();
        if (std::regex_search(f, rules.call))
            return "a call in the loop: " + in.text;
        ArchRules::Access a;
        // A false result means an access that the rules cannot interpret, which ends the analysis.
        // An instruction that reads no element gives true and leaves elems at zero.
        if (!rules.element_access(in, &a))
            return "a memory access the step analysis does not read: " + in.text;
        if (a.elems > 0) {
            accs.push_back(a);
            acc_at.push_back(j);
            if (!a.base.empty())
                addr_regs.insert(a.base);
            if (!a.index.empty())
                addr_regs.insert(a.index);
        }
    }
    if (accs.empty())
        return "no element is read from memory in the loop";
    // How far each register has moved since the start of the iteration. The starting values are
    // unknown and not needed; a register seen for the first time starts at 0.
    std::map<std::string, long> cur;
    std::vector<long> offsets;
    std::size_t next_acc = 0;
    for (std::size_t j = 0; j < loop->body.size(); j++) {
        const Insn &in = bin.code[loop->body[j]];
        if (next_acc < accs.size() && acc_at[next_acc] == j) {
            const ArchRules::Access &a = accs[next_acc++];
            // The address relative to the start of the iteration. For 0x8(%rax,%rdx,8) after rdx
            // has grown by 1, it is 8 + 0 + 1 * 8 = 16.
            long off = a.disp + (a.base.empty() ? 0 : cur[a.base]) + (a.index.empty() ? 0 : cur[a.index] * a.scale);
            // One instruction can read several doubles, which lie 8 bytes apart.
            for (int e = 0; e < a.elems; e++)
                offsets.push_back(off + 8 * e);
            // Applied after the offsets are taken, because the read uses the address from before
            // this update.
            if (a.post)
                cur[a.base] += a.post;
            continue;
        }
        std::string reg;
        long delta;
        if (rules.reg_step(in, &reg, &delta)) {
            cur[reg] += delta;
            continue;
        }
        // A change that reg_step cannot express as a constant makes later offsets meaningless, but
        // only for registers that take part in an address. Others may change freely.
        for (const std::string &r : addr_regs)
            if (rules.writes_reg(in, r))
                return "the address register " + r + " changes by an unknown amount: " + in.text;
    }
    long advance = 0;
    for (std::size_t k = 0; k < accs.size(); k++) {
        const ArchRules::Access &a = accs[k];
        // cur now holds the movement over a whole iteration, so this is how far the same read has
        // moved when the next one starts.
        long adv = (a.base.empty() ? 0 : cur[a.base]) + (a.index.empty() ? 0 : cur[a.index] * a.scale);
        if (k > 0 && adv != advance)
            return "the element loads of the loop move by different amounts per iteration";
        advance = adv;
    }
    long elems = static_cast<long>(offsets.size());
    // accs is not empty and each entry has at least one element, so elems cannot be zero here.
    if (advance % elems != 0)
        return "the loop moves " + std::to_string(advance) + " bytes per iteration for " +
               std::to_string(elems) + " elements: not one step per element";
    loop->step = advance / elems;
    // The division alone is not enough: reads at 0 and 24 with an advance of 16 also average 8
    // bytes. The distances inside the iteration have to match as well, in reading order; a loop
    // that runs downwards has a negative step.
    for (std::size_t k = 1; k < offsets.size(); k++)
        if (offsets[k] - offsets[k - 1] != loop->step)
            return "the elements of one iteration are not " + std::to_string(loop->step) +
                   " bytes apart in the order they are read";
    if (elems != loop->adds)
        return "the loop reads " + std::to_string(elems) + " elements but makes " +
               std::to_string(loop->adds) + " adds";
    return "";
}

// Loops of the whole function. The walk resembles Flow::reach but does not stop at clock() calls,
// so code on both sides of them belongs to the region.
std::vector<Loop> function_loops(const Binary &bin, const ArchRules &rules, const std::vector<int> &parts)
{
    Flow flow{bin, rules, std::set<int>(parts.begin(), parts.end())};
    std::set<long> all;
    std::vector<long> st{static_cast<long>(bin.functions[parts[0]].begin)};
    while (!st.empty()) {
        long k = st.back();
        st.pop_back();
        if (!all.insert(k).second)
            continue;
        for (long s : flow.successors(k))
            st.push_back(s);
    }
    return loops_in(flow, all);
}

// Finds the innermost loops that contain adds and determines the step of each. A loop whose step
// cannot be told is still returned, with the reason in fault, so callers should look at fault
// before step.
std::vector<SweepLoop> sweep_loops(const Binary &bin, const ArchRules &rules, const std::vector<int> &parts)
{
    Flow flow{bin, rules, std::set<int>(parts.begin(), parts.end())};
    std::vector<Loop> loops = function_loops(bin, rules, parts);
    std::vector<SweepLoop> r;
    for (const Loop &l : loops) {
        bool innermost = true;
        // A loop that contains the whole body of a smaller one is an outer loop and is dropped.
        for (const Loop &o : loops)
            if (&o != &l && o.body.size() < l.body.size() &&
                std::includes(l.body.begin(), l.body.end(), o.body.begin(), o.body.end()))
                innermost = false;
        if (!innermost)
            continue;
        SweepLoop loop;
        for (long k : l.body)
            if (std::regex_search(bin.code[k].form(), rules.sweep_add))
                loop.adds++;
        if (loop.adds == 0)
            continue;
        // one iteration in the order it runs: from the head, the one
        // successor within the loop each time, to the back branch
        std::set<long> body(l.body.begin(), l.body.end());
        long k = bin.at(bin.code[l.back].target);
        while (true) {
            loop.body.push_back(k);
            // The size limit ends a walk that circles without meeting the back branch.
            if (k == l.back || loop.body.size() > body.size())
                break;
            std::vector<long> next;
            for (long s : flow.successors(k))
                if (body.count(s))
                    next.push_back(s);
            // Exits from the loop are not in body and do not count here. Two successors within it
            // mean that iterations can take different paths, and none mean that the path breaks
            // off.
            if (next.size() != 1) {
                loop.fault = "the loop is not straight-line code (" + bin.code[k].text +
                             "): its step cannot be told";
                break;
            }
            k = next[0];
        }
        // A walk that ends at the back branch but is shorter than the body has left some of its
        // instructions out.
        if (loop.fault.empty() && loop.body.size() != body.size())
            loop.fault = "the loop is not one path from its head to its back branch: its step cannot be told";
        if (loop.fault.empty())
            loop.fault = step_of(bin, rules, &loop);
        r.push_back(loop);
    }
    return r;
}

// ---------------------------------------------------------------- x86-64

namespace x86 {

// rax for eax, ax, al; r8 for r8d, r8w, r8b.
std::string canonical(std::string r)
{
    // Lets writes to any part of a register be recognised as writes to the register itself. The
    // leading "%" is optional, and names that are not general registers, such as "xmm0", come back
    // unchanged apart from it.
    if (!r.empty() && r[0] == '%')
        r = r.substr(1);
    static const std::map<std::string, std::string> legacy = {
        {"eax", "rax"}, {"ax", "rax"}, {"al", "rax"}, {"ebx", "rbx"}, {"bx", "rbx"}, {"bl", "rbx"},
        {"ecx", "rcx"}, {"cx", "rcx"}, {"cl", "rcx"}, {"edx", "rdx"}, {"dx", "rdx"}, {"dl", "rdx"},
        {"esi", "rsi"}, {"si", "rsi"}, {"sil", "rsi"}, {"edi", "rdi"}, {"di", "rdi"}, {"dil", "rdi"},
        {"ebp", "rbp"}, {"bp", "rbp"}, {"bpl", "rbp"}, {"esp", "rsp"}, {"sp", "rsp"}, {"spl", "rsp"}};
    auto it = legacy.find(r);
    if (it != legacy.end())
        return it->second;
    // The digit test keeps "rax" and its like out of the loop, which strips the width letter:
    // "r10d" becomes "r10".
    if (r.size() > 2 && r[0] == 'r' && std::isdigit(static_cast<unsigned char>(r[1]))) {
        while (!r.empty() && !std::isdigit(static_cast<unsigned char>(r.back())))
            r.pop_back();
    }
    return r;
}

// AT&T syntax puts the destination last: "$0x1,%rax" gives "%rax", with its percent sign.
std::string counter_reg(const Insn &add)
{
    std::size_t c = add.operands.rfind(',');
    return c == std::string::npos ? "" : add.operands.substr(c + 1);
}

const std::regex RIP_SLOT(R"(^\*(-?0x[0-9a-f]+)\(%rip\)$)");

// The address of the slot that a jmp or call at k goes through, or 0 if it uses none. A
// displacement from rip counts from the next instruction: if that is at 0x1046 and the
// displacement is 0x2fba, the slot is at 0x4000. That is why k + 1 must exist.
std::uint64_t slot_of(const Binary &bin, long k)
{
    if (k >= 0 && bin.code[k].mnemonic == "endbr64")
        k++;
    if (k < 0 || k + 1 >= static_cast<long>(bin.code.size()))
        return 0;
    const Insn &in = bin.code[k];
    std::smatch m;
    if ((in.mnemonic != "jmp" && in.mnemonic != "call") || !std::regex_match(in.operands, m, RIP_SLOT))
        return 0;
    return bin.code[k + 1].addr + std::strtol(m[1].str().c_str(), nullptr, 16);
}

// Instructions whose last operand may be a register that they merely read, such as "cmp" and
// "push". A call counts as writing nothing too, so register_source looks past earlier calls.
const std::set<std::string> NO_WRITE = {"cmp", "test", "ucomisd", "comisd", "ucomiss", "comiss", "bt",
                                        "push", "call", "jmp", "nop", "nopw", "nopl", "ret"};

// Expects reg in canonical form. Writes that the operands do not show are handled first, and after
// them the destination operand.
bool writes_reg(const Insn &in, const std::string &reg)
{
    const std::string &m = in.mnemonic;
    if (NO_WRITE.count(m) || (m[0] == 'j'))
        return false;
    if ((m == "cltq" || m == "cdqe") && reg == "rax")
        return true;
    if ((m == "cqto" || m == "cltd") && reg == "rdx")
        return true;
    // With a single operand these put their result in rdx and rax. An imul with a comma writes
    // only its last operand and is left to the code below.
    if ((m == "mul" || m == "div" || m == "idiv" || (m == "imul" && in.operands.find(',') == std::string::npos)) &&
        (reg == "rax" || reg == "rdx"))
        return true;
    // xchg writes both operands. The first is tested here, the last one below.
    if (m == "xchg" && in.operands.find("%" ) != std::string::npos) {
        std::size_t c = in.operands.find(',');
        if (c != std::string::npos && canonical(in.operands.substr(0, c)) == reg)
            return true;
    }
    // the destination is the last operand
    int depth = 0;
    // Commas inside parentheses do not separate operands: in "0x8(%rax,%rdx,8),%rcx" the last
    // operand is "%rcx".
    std::size_t last = 0;
    for (std::size_t k = 0; k < in.operands.size(); k++) {
        char c = in.operands[k];
        if (c == '(')
            depth++;
        else if (c == ')')
            depth--;
        else if (c == ',' && depth == 0)
            last = k + 1;
    }
    std::string dst = in.operands.substr(last);
    // A destination in memory does not start with "%", so "mov %rax,(%rbx)" writes no register.
    return !dst.empty() && dst[0] == '%' && canonical(dst) == reg;
}

// The register's last write before the call, in address order: a load from
// a GOT slot, "mov 0x3019(%rip),%r12", or an address, "mov $0x4409a0,%r15".
std::uint64_t register_source(const Binary &bin, long call, bool *is_slot)
{
    const Insn &in = bin.code[call];
    // Only a call through a bare register such as "*%r12" is looked at.
    if (in.operands.size() < 3 || in.operands.compare(0, 2, "*%") != 0)
        return 0;
    std::string reg = canonical(in.operands.substr(1));
    static const std::regex LOAD(R"(^mov (-?0x[0-9a-f]+)\(%rip\),%(\w+)$)");
    static const std::regex IMM(R"(^(?:mov|lea) \$?(0x[0-9a-f]+)(?:\(%rip\))?,%(\w+)$)");
    for (long k = call - 1; k >= 0 && bin.code[k].function == in.function; k--) {
        const Insn &w = bin.code[k];
        if (!writes_reg(w, reg))
            continue;
        std::smatch m;
        std::string f = w.form();
        if (std::regex_match(f, m, LOAD) && canonical(m[2].str()) == reg) {
            *is_slot = true;
            return bin.code[k + 1].addr + std::strtol(m[1].str().c_str(), nullptr, 16);
        }
        if (std::regex_match(f, m, IMM) && canonical(m[2].str()) == reg) {
            *is_slot = false;
            std::uint64_t v = std::strtoull(m[1].str().c_str(), nullptr, 16);
            if (f.find("(%rip)") != std::string::npos)  // lea of a function
                v += bin.code[k + 1].addr;
            return v;
        }
        // The nearest write decides. If it is of another kind, an older one says nothing about the
        // value at the call, so the search ends.
        return 0;
    }
    return 0;
}

// Displacement, base, index and scale, each of them optional: "0x10(%rax,%rdx,8)" gives 0x10,
// %rax, %rdx and 8.
const std::regex MEM(R"((-?0x[0-9a-f]+)?\((%\w+)?(?:,(%\w+)(?:,(\d))?)?\))");

bool element_access(const Insn &in, ArchRules::Access *a)
{
    // Only a scalar double add with a memory operand counts as an element read here. Other
    // instructions leave *a as it is, and the result is true in each case.
    static const std::regex ADD("^v?addsd$");
    if (!std::regex_match(in.mnemonic, ADD))
        return true;
    std::smatch m;
    if (!std::regex_search(in.operands, m, MEM))
        return true;  // an add of registers: the loop then reads no element for it
    a->disp = m[1].matched ? std::strtol(m[1].str().c_str(), nullptr, 16) : 0;
    a->base = m[2].matched ? canonical(m[2].str()) : "";
    a->index = m[3].matched ? canonical(m[3].str()) : "";
    a->scale = m[4].matched ? std::atol(m[4].str().c_str()) : 1;
    // An address relative to rip is the same in every iteration, so it has no register to follow.
    if (a->base == "rip")
        a->base.clear();
    a->elems = 1;
    return true;
}

// Recognises a register that changes by a constant. "add $0x10,%rax" gives 16, "sub $-0x80,%rax"
// gives 128 and "dec %rcx" gives -1.
bool reg_step(const Insn &in, std::string *reg, long *delta)
{
    static const std::regex ADDSUB(R"(^(add|sub) \$(-?0x[0-9a-f]+),(%\w+)$)");
    static const std::regex LEA(R"(^lea (-?0x[0-9a-f]+)\((%\w+)\),(%\w+)$)");
    static const std::regex INCDEC(R"(^(inc|dec) (%\w+)$)");
    std::string f = in.form();
    std::smatch m;
    if (std::regex_match(f, m, ADDSUB)) {
        *reg = canonical(m[3].str());
        long v = std::strtol(m[2].str().c_str(), nullptr, 16);
        *delta = m[1] == "add" ? v : -v;
        return true;
    }
    // A lea from another register is a copy and not a step. It gives false here, and writes_reg
    // then reports the change.
    if (std::regex_match(f, m, LEA) && canonical(m[2].str()) == canonical(m[3].str())) {
        *reg = canonical(m[3].str());
        *delta = std::strtol(m[1].str().c_str(), nullptr, 16);
        return true;
    }
    if (std::regex_match(f, m, INCDEC)) {
        *reg = canonical(m[2].str());
        *delta = m[1] == "inc" ? 1 : -1;
        return true;
    }
    return false;
}

}  // namespace x86

// ---------------------------------------------------------------- AArch64

namespace a64 {

std::string canonical(std::string r)
{
    // The digit test leaves "wzr" as it is, while "w3" becomes "x3", the register it is the lower
    // half of.
    if (r.size() > 1 && r[0] == 'w' && std::isdigit(static_cast<unsigned char>(r[1])))
        r[0] = 'x';
    return r;
}

std::string counter_reg(const Insn &add)
{
    return add.operands.substr(0, add.operands.find(','));
}

// "adrp x16, PAGE" then "ldr x17, [x16, #OFF]": the slot PAGE + OFF.
std::uint64_t slot_of(const Binary &bin, long k)
{
    if (k >= 0 && bin.code[k].mnemonic == "bti")
        k++;
    if (k < 0 || k + 1 >= static_cast<long>(bin.code.size()))
        return 0;
    const Insn &adrp = bin.code[k], &ldr = bin.code[k + 1];
    static const std::regex LDR(R"(^ldr x\d+,\[(x\d+)(?:,#(0x[0-9a-f]+))?\]$)");
    std::smatch m;
    std::string f = ldr.form();
    // The load must use the register that adrp has just set. The comma is part of the comparison
    // so that "x1" does not match "x16".
    if (adrp.mnemonic != "adrp" || adrp.target == 0 || !std::regex_match(f, m, LDR) ||
        adrp.operands.compare(0, m[1].length() + 1, m[1].str() + ",") != 0)
        return 0;
    return adrp.target + (m[2].matched ? std::strtoul(m[2].str().c_str(), nullptr, 16) : 0);
}

bool writes_reg(const Insn &in, const std::string &reg)
{
    const std::string &m = in.mnemonic;
    if (m == "cmp" || m == "cmn" || m == "tst" || m == "fcmp" || m[0] == 'b' || m == "cbz" || m == "cbnz" ||
        m == "tbz" || m == "tbnz" || m == "ret" || m == "nop" || m == "prfm")
        return false;
    std::string ops = in.operands;
    // writeback of the base: "[x1], #8" or "[x1, #8]!"
    std::size_t lb = ops.find('[');
    if (lb != std::string::npos) {
        std::size_t end = ops.find_first_of(",]", lb);
        std::string base = canonical(ops.substr(lb + 1, end - lb - 1));
        bool wb = ops.find("]!") != std::string::npos || ops.find("],") != std::string::npos;
        if (wb && base == reg)
            return true;
        // The first operand of str and stp is the value being stored, so it must not be taken for
        // a destination. Writeback was dealt with before this.
        if (m.compare(0, 2, "st") == 0)
            return false;
    }
    std::string first = ops.substr(0, ops.find(','));
    if (canonical(first) == reg)
        return true;
    // A pair load writes its second operand as well as its first.
    if (m == "ldp" || m == "ldnp") {
        std::size_t c = ops.find(',');
        std::string second = ops.substr(c + 1, ops.find(',', c + 1) - c - 1);
        return canonical(second) == reg;
    }
    return false;
}

std::uint64_t register_source(const Binary &bin, long call, bool *is_slot)
{
    *is_slot = true;
    // Searches backwards twice: first for the ldr that filled the called register, then for the
    // adrp that set that load's base. They need not be adjacent, as they must be for slot_of. Any
    // other nearest write gives 0.
    const Insn &in = bin.code[call];
    if (in.mnemonic != "blr")
        return 0;
    std::string reg = canonical(in.operands);
    static const std::regex LDR(R"(^ldr (x\d+),\[(x\d+)(?:,#(0x[0-9a-f]+))?\]$)");
    for (long k = call - 1; k >= 0 && bin.code[k].function == in.function; k--) {
        if (!writes_reg(bin.code[k], reg))
            continue;
        std::smatch m;
        std::string f = bin.code[k].form();
        if (!std::regex_match(f, m, LDR))
            return 0;
        std::string base = m[2].str();
        std::uint64_t off = m[3].matched ? std::strtoul(m[3].str().c_str(), nullptr, 16) : 0;
        for (long j = k - 1; j >= 0 && bin.code[j].function == in.function; j--) {
            if (!writes_reg(bin.code[j], base))
                continue;
            const Insn &w = bin.code[j];
            return w.mnemonic == "adrp" && w.target ? w.target + off : 0;
        }
        return 0;
    }
    return 0;
}

bool element_access(const Insn &in, ArchRules::Access *a)
{
    static const std::regex LOAD(
        R"(^(ldr|ldur|ldp|ldnp) ([dq])\d+,(?:[dq]\d+,)?\[(\w+)(?:,(\w+)(?:,(?:lsl|sxtw|uxtw|sxtx)(?: #(0x[0-9a-f]+))?)?|,#(-?0x[0-9a-f]+))?\](!)?(?:,#(-?0x[0-9a-f]+))?$)");
    std::string f = in.form();
    if (f.find('[') == std::string::npos)
        return true;
    std::smatch m;
    // An unmatched form is an error only for loads of d or q registers, because they may hold
    // elements whose address would go unnoticed.
    if (!std::regex_match(f, m, LOAD)) {
        // a load or store of anything but d or q registers is no element
        return !(in.mnemonic.compare(0, 2, "ld") == 0 && (in.operands[0] == 'd' || in.operands[0] == 'q'));
    }
    // A q register holds two doubles and a d register one, and a pair load doubles that: "ldp
    // q0,q1,[x0],#0x20" reads 4 elements and then moves x0 by 32.
    int per = m[2] == "q" ? 2 : 1;
    a->elems = per * (m[1] == "ldp" || m[1] == "ldnp" ? 2 : 1);
    a->base = canonical(m[3].str());
    a->index = m[4].matched ? canonical(m[4].str()) : "";
    // The shift becomes a factor, so "lsl #0x3" gives a scale of 8.
    a->scale = m[5].matched ? 1L << std::strtol(m[5].str().c_str(), nullptr, 16) : 1;
    a->disp = m[6].matched ? std::strtol(m[6].str().c_str(), nullptr, 16) : 0;
    if (m[7].matched)  // pre-index: the address is base + disp, and base moves by disp
        a->post = a->disp;
    if (m[8].matched)  // post-index: the address is base, then base moves
        a->post = std::strtol(m[8].str().c_str(), nullptr, 16);
    return true;
}

bool reg_step(const Insn &in, std::string *reg, long *delta)
{
    static const std::regex ADDSUB(R"(^(add|sub) (x\d+),(x\d+),#(0x[0-9a-f]+)(?:,lsl #(0x[0-9a-f]+))?$)");
    std::smatch m;
    std::string f = in.form();
    // Source and destination must be the same register; otherwise the result is a new value and
    // not a step.
    if (!std::regex_match(f, m, ADDSUB) || m[2] != m[3])
        return false;
    long v = std::strtol(m[4].str().c_str(), nullptr, 16);
    // Larger constants are written with a shift: "#0x1,lsl #0xc" is 4096.
    if (m[5].matched)
        v <<= std::strtol(m[5].str().c_str(), nullptr, 16);
    *reg = m[2].str();
    *delta = m[1] == "add" ? v : -v;
    return true;
}

}  // namespace a64

// ---------------------------------------------------------------- the tables

// One row per rule, the same rows for every architecture.
static const ArchRules X86_64 = {
    "x86-64",
    "#",
    std::regex("^call "),
    std::regex("^j(?!mp)[a-z]+ [0-9a-f]+$"),
    std::regex("^jmp [0-9a-f]+$"),
    std::regex("^(ret|jmp \\*|ud2|hlt)"),
    std::regex("^(?!lea |nop)\\S+ .*\\("),
    std::regex("\\(%(rsp|rbp)\\)"),
    std::regex("^v?(add|sub|mul|div|sqrt|min|max|hadd|hsub|addsub|dp|rcp|rsqrt|round)p[sd] |"
               "^v?f(n)?m(add|sub|addsub|subadd)(132|213|231)?p[sd] |"
               "^v?p(add|sub|mul|madd|hadd|hsub|sad|avg|min|max|abs|sign)[a-z]* "),
    std::regex("^add \\$0x1,%\\w+$"),
    std::regex("^cmp %\\w+,%\\w+$"),
    std::regex("^jne [0-9a-f]+$"),
    // movups and movupd: g++ for MinGW-w64 copies xmm registers with them;
    // vmovsd of a register merged with itself: g++ for AVX
    std::regex("^v?(mov|movaps|movapd|movups|movupd) %\\w+,%\\w+$|^vmovs[sd] (%xmm\\d+),\\2,%xmm\\d+$"),
    std::regex("^v?(xorps|xorpd|pxor) (%xmm\\d+),\\2(,\\2)?$"),
    {
        std::regex("^inc %\\w+$"),                       // a++
        std::regex("^lea \\((%\\w+),\\1(,1)?\\),%\\w+$"),  // a = b + b
        std::regex("^imul %\\w+,%\\w+$"),                // a = b * b (after a copy)
        std::regex("^v?addss %xmm\\d+,%xmm\\d+(,%xmm\\d+)?$"),
        std::regex("^v?addss %xmm\\d+,%xmm\\d+(,%xmm\\d+)?$"),
        std::regex("^v?mulss %xmm\\d+,%xmm\\d+(,%xmm\\d+)?$"),
        std::regex("^v?addsd %xmm\\d+,%xmm\\d+(,%xmm\\d+)?$"),
        std::regex("^v?addsd %xmm\\d+,%xmm\\d+(,%xmm\\d+)?$"),
        std::regex("^v?mulsd %xmm\\d+,%xmm\\d+(,%xmm\\d+)?$"),
    },
    std::regex("^v?sqrtsd "),
    std::regex("^v?addsd "),
    x86::counter_reg,
    x86::slot_of,
    x86::register_source,
    x86::element_access,
    x86::reg_step,
    x86::writes_reg,
};

// The entries are positional, so a field added to ArchRules needs one here and in the table above,
// at the same place. Patterns are matched against text that parse_insn has normalised: no blanks
// after commas, immediates in hex, branch targets without 0x. A pattern for objdump's raw spelling
// would not match.
static const ArchRules AARCH64 = {
    "AArch64",
    "//",
    std::regex("^(bl|blr) "),
    std::regex("^(b\\.[a-z]+|cbn?z|tbn?z) "),
    std::regex("^b [0-9a-f]+$"),
    std::regex("^(ret|br |eret|udf|brk)"),
    std::regex("^\\S+ .*\\["),
    std::regex("\\[(sp|x29)(,|\\])"),
    // Advanced SIMD arithmetic on vector registers (v0.2d), and anything
    // that names an SVE vector or predicate register (z1.d, p0/z): fadda
    // and ld1d as much as fadd z0.d.
    std::regex("^(f?add|f?sub|f?mul|fdiv|fsqrt|fml[as]|ml[as]|fn?m(add|sub)|f?addp|f?addv|"
               "f?maxn?m?|f?minn?m?|fabs|fneg|frint[a-z]) .*\\bv\\d+\\.\\d*[bhsd]\\b|"
               "^\\S+ .*\\b[zp]\\d+\\b"),
    std::regex("^add (x\\d+),\\1,#0x1$"),
    std::regex("^cmp x\\d+,x\\d+$"),
    std::regex("^b\\.ne [0-9a-f]+$"),
    std::regex("^(mov [wx]\\d+,[wx]\\d+|fmov [sd]\\d+,[sd]\\d+|mov v\\d+\\.(8|16)b,v\\d+\\.(8|16)b)$"),
    std::regex("^(movi d\\d+,#0x0|fmov [sd]\\d+,[wx]zr)$"),
    {
        std::regex("^add (w\\d+),\\1,#0x1$"),  // a++
        std::regex("^add w\\d+,(w\\d+),\\1$"),  // a = b + b
        std::regex("^mul w\\d+,(w\\d+),\\1$"),  // a = b * b
        std::regex("^fadd (s\\d+),\\1,s\\d+$"),
        std::regex("^fadd s\\d+,s\\d+,s\\d+$"),
        std::regex("^fmul s\\d+,s\\d+,s\\d+$"),
        std::regex("^fadd (d\\d+),\\1,d\\d+$"),
        std::regex("^fadd d\\d+,d\\d+,d\\d+$"),
        std::regex("^fmul d\\d+,d\\d+,d\\d+$"),
    },
    std::regex("^fsqrt d\\d+,d\\d+$"),
    std::regex("^fadd d\\d+,d\\d+,d\\d+$"),
    a64::counter_reg,
    a64::slot_of,
    a64::register_source,
    a64::element_access,
    a64::reg_step,
    a64::writes_reg,
};

// The name must match exactly, and an unknown one gives a null pointer. The tables live as long as
// the program, but their patterns are built during static initialisation, so initialisers in other
// source files must not rely on them.
const ArchRules *rules_named(const std::string &name)
{
    for (const ArchRules *r : {&X86_64, &AARCH64})
        if (name == r->name)
            return r;
    return nullptr;
}

const ArchRules *target_rules()
{
#if defined(__x86_64__)
    return &X86_64;
#elif defined(__aarch64__)
    return &AARCH64;
#else
    // No rules exist for other processors. Callers have to handle the null pointer, as disassemble
    // does.
    return nullptr;
#endif
}
