// PE32+ executables as MinGW-w64's linkers (GNU ld, lld) write them:
//
//   DOS header      "MZ"; at 0x3c the offset of the PE signature
//   "PE\0\0"        then the COFF file header (20 bytes): the machine, the
//                   number of sections, the symbol table's file offset and
//                   count, the optional header's size
//   optional header PE32+ (magic 0x20b): the image base, the data
//                   directories (the import directory is the second)
//   section headers 40 bytes each: virtual address, size, file offset
//   symbol table    18-byte COFF records, a string table after them
//
// Addresses in objdump's listing are virtual: image base + section address
// + offset, and so are the ones recorded here. A file that is no PE file
// is read as ELF (elf_file.cpp).
#include "exe_file.h"
#include "file_fields.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

struct Section {
    std::uint32_t vaddr, vsize, raw_off, raw_size, flags;
};

// The file offset of a relative virtual address, or 0 if no section holds it.
std::uint64_t file_offset(const std::vector<Section> &secs, std::uint32_t rva)
{
    for (const Section &s : secs) {
        std::uint32_t size = s.vsize > s.raw_size ? s.vsize : s.raw_size;
        if (rva >= s.vaddr && rva < s.vaddr + size && rva - s.vaddr < s.raw_size)
            return s.raw_off + (rva - s.vaddr);
    }
    return 0;
}

const std::uint16_t MACHINE_AMD64 = 0x8664, MACHINE_ARM64 = 0xaa64;
const std::uint32_t SCN_CNT_CODE = 0x20, SCN_MEM_EXECUTE = 0x20000000;

}  // namespace

bool is_pe_file(const std::string &f)
{
    std::uint32_t pe = 0;
    return f.size() >= 64 && f.compare(0, 2, "MZ") == 0 && get(f, 0x3c, &pe) && pe <= f.size() - 4 &&
           f.compare(pe, 4, std::string("PE\0\0", 4)) == 0;
}

std::string read_exe(const std::string &path, Binary *bin)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "cannot open " + path;
    std::string f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (is_pe_file(f))
        return read_pe(path, f, bin);
    return read_elf(path, f, bin);
}

std::string read_pe(const std::string &path, const std::string &f, Binary *bin)
{
    if (!is_pe_file(f))
        return path + " is not a PE file";
    std::uint32_t pe = 0;
    get(f, 0x3c, &pe);
    std::uint64_t coff = pe + 4;
    std::uint16_t machine = 0, nsec = 0, opt_size = 0, magic = 0;
    std::uint32_t symoff = 0, nsym = 0;
    get(f, coff, &machine);
    get(f, coff + 2, &nsec);
    get(f, coff + 8, &symoff);
    get(f, coff + 12, &nsym);
    get(f, coff + 16, &opt_size);
    bin->machine = machine == MACHINE_AMD64   ? "x86-64"
                   : machine == MACHINE_ARM64 ? "AArch64"
                   : machine == 0x14c         ? "32-bit x86"
                                              : "PE machine " + std::to_string(machine);
    std::uint64_t opt = coff + 20;
    if (!get(f, opt, &magic) || magic != 0x20b)
        return "";  // a 32-bit program: nothing here has rules for it
    std::uint64_t image_base = 0;
    std::uint32_t ndirs = 0, import_rva = 0;
    get(f, opt + 24, &image_base);
    get(f, opt + 108, &ndirs);
    if (ndirs > 1)
        get(f, opt + 112 + 8, &import_rva);

    std::vector<Section> secs;
    std::uint64_t sh = opt + opt_size;
    for (unsigned k = 0; k < nsec; k++, sh += 40) {
        Section s;
        if (!get(f, sh + 8, &s.vsize) || !get(f, sh + 12, &s.vaddr) || !get(f, sh + 16, &s.raw_size) ||
            !get(f, sh + 20, &s.raw_off) || !get(f, sh + 36, &s.flags))
            return path + ": truncated section headers";
        secs.push_back(s);
    }

    // The COFF symbol table: every symbol of a code section, at its address.
    // A stripped program has none, and objdump then names no functions.
    std::uint64_t strtab = symoff + std::uint64_t(nsym) * 18;
    for (std::uint32_t k = 0; symoff != 0 && k < nsym; k++) {
        std::uint64_t e = symoff + std::uint64_t(k) * 18;
        std::uint32_t zeroes = 0, name_off = 0, value = 0;
        std::int16_t secno = 0;
        std::uint8_t sclass = 0, naux = 0;
        if (!get(f, e, &zeroes) || !get(f, e + 8, &value) || !get(f, e + 12, &secno) || !get(f, e + 16, &sclass) ||
            !get(f, e + 17, &naux))
            return path + ": truncated symbol table";
        k += naux;  // auxiliary records follow their symbol
        if (secno < 1 || secno > static_cast<int>(secs.size()))
            continue;
        const Section &s = secs[secno - 1];
        if (!(s.flags & (SCN_CNT_CODE | SCN_MEM_EXECUTE)))
            continue;
        // 2 external, 3 static (file-local functions, and section names)
        if (sclass != 2 && sclass != 3)
            continue;
        std::string name;
        if (zeroes == 0) {
            get(f, e + 4, &name_off);
            name = cstr(f, strtab + name_off);
        } else {
            name = cstr(f, e, 8).substr(0, 8);
        }
        if (name.empty() || name[0] == '.')
            continue;
        bin->symbols.emplace(image_base + s.vaddr + value, name);
        bin->names.insert(name);
        bin->has_symbols = true;
    }

    // The import directory: one descriptor of 20 bytes per DLL, ending in
    // zeros. A descriptor's lookup table (or, without one, its address
    // table, which the file holds in the same form) names each slot of its
    // address table: 8-byte entries, an ordinal if the top bit is set, else
    // the address of a 2-byte hint and the name.
    if (import_rva != 0) {
        std::uint64_t d = file_offset(secs, import_rva);
        for (; d != 0; d += 20) {
            std::uint32_t lookup = 0, dll = 0, iat = 0;
            if (!get(f, d, &lookup) || !get(f, d + 12, &dll) || !get(f, d + 16, &iat))
                return path + ": truncated import directory";
            if (lookup == 0 && dll == 0 && iat == 0)
                break;
            std::uint64_t t = file_offset(secs, lookup ? lookup : iat);
            for (std::uint64_t j = 0; t != 0; j++) {
                std::uint64_t entry = 0;
                if (!get(f, t + 8 * j, &entry))
                    return path + ": truncated import lookup table";
                if (entry == 0)
                    break;
                std::uint64_t slot = image_base + iat + 8 * j;
                if (entry >> 63)
                    continue;  // by ordinal: no name to give
                std::uint64_t hint = file_offset(secs, static_cast<std::uint32_t>(entry));
                std::string name = hint ? cstr(f, hint + 2) : "";
                if (!name.empty()) {
                    bin->slot_symbol.emplace(slot, name);
                    bin->names.insert(name);
                }
            }
        }
    }
    return "";
}
