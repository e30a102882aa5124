// ELF programs (Linux): the machine, the symbol tables and the relocations
// of the GOT slots that PLT stubs, -fno-plt calls and the large code
// model's calls go through.
#include "exe_file.h"
#include "file_fields.h"

#include <vector>

// The name is also a key: find_functions gets its rules from bin->machine, so a respelled name can
// leave a program without rules. The 32-bit-pointer variants of 62 and 183 have names of their own
// so that they do not pass for the 64-bit machines.
static std::string elf_machine(std::uint16_t m, bool is64)
{
    switch (m) {
    case 62:
        return is64 ? "x86-64" : "x32 (x86-64 with 32-bit pointers)";
    case 183:
        return is64 ? "AArch64" : "AArch64 ILP32";
    case 3:
        return "32-bit x86";
    case 40:
        return "32-bit Arm";
    case 243:
        return "RISC-V";
    default:
        return "ELF machine " + std::to_string(m);
    }
}

std::string read_elf(const std::string &path, const std::string &f, Binary *bin)
{
    // 64 bytes are a whole ELF64 header, so the header fields below lie within the file and their
    // reads go unchecked.
    if (f.size() < 64 || f.compare(0, 4, "\177ELF") != 0)
        return path + " is neither an ELF nor a PE file";
    if (f[5] != 1)
        return path + " is not a little-endian ELF file";
    std::uint16_t machine = 0;
    get(f, 0x12, &machine);
    bin->machine = elf_machine(machine, f[4] == 2);
    if (f[4] != 2)
        return "";  // a 32-bit program: nothing here has rules for it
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
        // A symbol entry takes 24 bytes. A smaller entsize is refused, and with it 0, which would
        // keep the loop below from advancing. The link is the index of the table's string section.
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
            // Unnamed symbols are pushed too: the position in tab must stay the symbol's number,
            // by which relocations refer to it.
            tab.push_back(n);
            if (!n.empty())
                bin->names.insert(n);
            unsigned type = info & 0xf;  // STT_FUNC 2, STT_GNU_IFUNC 10
            // A value of 0 is an imported function, which has no code in this program.
            if ((type == 2 || type == 10) && value != 0 && !n.empty()) {
                bin->symbols.emplace(value, n);
                // The dynamic table does not count here, since a stripped program still has it.
                if (s.type == SHT_SYMTAB)
                    bin->has_symbols = true;
            }
        }
    }
    // A second pass, because a relocation section may come before the symbol table it links to.
    for (const Sec &s : secs) {
        if (s.type != SHT_RELA || s.entsize < 24)
            continue;
        for (std::uint64_t e = 0; e + 24 <= s.size; e += s.entsize) {
            std::uint64_t offset = 0, info = 0;
            std::int64_t addend = 0;
            get(f, s.offset + e, &offset);
            get(f, s.offset + e + 8, &info);
            get(f, s.offset + e + 16, &addend);
            // For example, info 0x0000000500000007 is symbol 5 with type 7.
            std::uint32_t type = info & 0xffffffffu, sym = info >> 32;
            if (type == 37 /* R_X86_64_IRELATIVE */ || type == 1032 /* R_AARCH64_IRELATIVE */) {
                // The addend is the address of the IFUNC's resolver, whose symbols later name the
                // slot.
                bin->irelative[offset] = static_cast<std::uint64_t>(addend);
            } else if (type == 8 /* R_X86_64_RELATIVE */ || type == 1027 /* R_AARCH64_RELATIVE */) {
                bin->relative[offset] = static_cast<std::uint64_t>(addend);
            } else if (sym != 0) {
                auto t = names.find(s.link);
                if (t != names.end() && sym < t->second.size() && !t->second[sym].empty())
                    bin->slot_symbol.emplace(offset, t->second[sym]);
            }
        }
    }
    return "";
}
