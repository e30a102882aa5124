// The PE reader on a Windows executable built here byte by byte: a code
// section, an import section and a COFF symbol table, laid out as
// MinGW-w64's linkers lay them out, at an image base that is not zero and
// section addresses that differ from the file offsets, so that every
// address must be worked out as objdump prints it.
#include "exe_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace {

const std::uint64_t BASE = 0x140000000;

const std::uint16_t AMD64 = 0x8664, ARM64 = 0xaa64;

template <class T>
void put(std::string *f, std::size_t off, T v)
{
    if (f->size() < off + sizeof v)
        f->resize(off + sizeof v, '\0');
    std::memcpy(&(*f)[off], &v, sizeof v);
}

void put_text(std::string *f, std::size_t off, const std::string &s)
{
    if (f->size() < off + s.size() + 1)
        f->resize(off + s.size() + 1, '\0');
    std::memcpy(&(*f)[off], s.c_str(), s.size() + 1);
}

// One 18-byte symbol record; a name longer than 8 bytes goes into the
// string table at strtab_off.
void put_symbol(std::string *f, std::size_t at, const char *name, std::uint32_t strtab_off, std::uint32_t value,
                std::int16_t section, std::uint8_t storage, std::uint8_t aux)
{
    if (std::strlen(name) <= 8) {
        f->resize(std::max(f->size(), at + 8), '\0');
        std::memcpy(&(*f)[at], name, std::strlen(name));
    } else {
        put<std::uint32_t>(f, at, 0);
        put<std::uint32_t>(f, at + 4, strtab_off);
    }
    put<std::uint32_t>(f, at + 8, value);
    put<std::int16_t>(f, at + 12, section);
    put<std::uint16_t>(f, at + 14, 0x20);  // a function
    put<std::uint8_t>(f, at + 16, storage);
    put<std::uint8_t>(f, at + 17, aux);
}

// .text at RVA 0x1000 (file 0x400), .idata at RVA 0x2000 (file 0x600): one
// DLL with clock, an import by ordinal and sprintf; symbols main, a long
// mangled name with an auxiliary record, a section name and a data symbol.
std::string sample(std::uint16_t machine = AMD64)
{
    std::string f(0x400, '\0');
    f[0] = 'M';
    f[1] = 'Z';
    put<std::uint32_t>(&f, 0x3c, 0x40);
    put_text(&f, 0x40, "PE");
    const std::size_t coff = 0x44, opt = coff + 20, sections = opt + 0xf0, symtab = 0x800;
    put<std::uint16_t>(&f, coff, machine);
    put<std::uint16_t>(&f, coff + 2, 2);
    put<std::uint32_t>(&f, coff + 8, symtab);
    put<std::uint32_t>(&f, coff + 12, 5);  // records, the auxiliary one included
    put<std::uint16_t>(&f, coff + 16, 0xf0);
    put<std::uint16_t>(&f, opt, 0x20b);
    put<std::uint64_t>(&f, opt + 24, BASE);
    put<std::uint32_t>(&f, opt + 108, 16);
    put<std::uint32_t>(&f, opt + 120, 0x2000);  // the import directory
    put<std::uint32_t>(&f, opt + 124, 40);
    struct {
        const char *name;
        std::uint32_t vsize, vaddr, raw_size, raw_off, flags;
    } const secs[] = {{".text", 0x100, 0x1000, 0x200, 0x400, 0x60000020},
                      {".idata", 0x200, 0x2000, 0x200, 0x600, 0xc0000040}};
    for (int k = 0; k < 2; k++) {
        std::size_t h = sections + 40 * k;
        put_text(&f, h, secs[k].name);
        put(&f, h + 8, secs[k].vsize);
        put(&f, h + 12, secs[k].vaddr);
        put(&f, h + 16, secs[k].raw_size);
        put(&f, h + 20, secs[k].raw_off);
        put(&f, h + 36, secs[k].flags);
    }
    f.resize(0x800, '\0');
    auto idata = [](std::uint32_t rva) { return 0x600 + (rva - 0x2000); };
    put<std::uint32_t>(&f, idata(0x2000), 0x2040);       // lookup table
    put<std::uint32_t>(&f, idata(0x2000) + 12, 0x2100);  // DLL name
    put<std::uint32_t>(&f, idata(0x2000) + 16, 0x2080);  // address table
    const std::uint64_t entries[] = {0x2110, 0x8000000000000005ull, 0x2120, 0};
    for (int k = 0; k < 4; k++) {
        put<std::uint64_t>(&f, idata(0x2040) + 8 * k, entries[k]);
        put<std::uint64_t>(&f, idata(0x2080) + 8 * k, entries[k]);
    }
    put_text(&f, idata(0x2100), "msvcrt.dll");
    put_text(&f, idata(0x2110) + 2, "clock");
    put_text(&f, idata(0x2120) + 2, "sprintf");
    f.resize(symtab, '\0');
    put_symbol(&f, symtab, "main", 0, 0x10, 1, 2, 0);
    put_symbol(&f, symtab + 18, "_Z10op_dbl_sinm", 4, 0x40, 1, 2, 1);
    f.resize(symtab + 54, 'x');  // the auxiliary record
    put_symbol(&f, symtab + 54, ".text", 0, 0, 1, 3, 0);
    put_symbol(&f, symtab + 72, "mat", 0, 0x20, 2, 2, 0);
    std::size_t strtab = symtab + 90;
    put<std::uint32_t>(&f, strtab, 4 + 16);
    put_text(&f, strtab + 4, "_Z10op_dbl_sinm");
    return f;
}

TEST(PeFile, FunctionsAndImportSlotsAtTheirVirtualAddresses)
{
    std::string f = sample();
    ASSERT_TRUE(is_pe_file(f));
    Binary bin;
    ASSERT_EQ(read_pe("sample.exe", f, &bin), "");
    std::multimap<std::uint64_t, std::string> want_symbols = {{BASE + 0x1010, "main"},
                                                              {BASE + 0x1040, "_Z10op_dbl_sinm"}};
    EXPECT_EQ(bin.symbols, want_symbols);
    // slot 1 imports by ordinal: no name
    std::map<std::uint64_t, std::string> want_slots = {{BASE + 0x2080, "clock"}, {BASE + 0x2090, "sprintf"}};
    EXPECT_EQ(bin.slot_symbol, want_slots);
}

TEST(PeFile, OtherFilesAreRefusedWithAReason)
{
    struct Case {
        std::string file;
        const char *says;
    };
    std::string elf = "\177ELF";
    elf.resize(64, '\0');
    std::string truncated = sample().substr(0, 0x160);  // ends in the section headers
    const Case cases[] = {
        {elf, "not a PE file"},
        {truncated, "truncated section headers"},
    };
    for (const Case &c : cases) {
        Binary bin;
        std::string err = read_pe("x.exe", c.file, &bin);
        EXPECT_FALSE(bin.has_symbols);
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_TRUE(bin.symbols.empty() && bin.slot_symbol.empty());
    }
}

// The machine the file names picks the rules it is judged by.
TEST(PeFile, NamesItsMachine)
{
    const struct {
        std::uint16_t machine;
        const char *name;
    } cases[] = {{AMD64, "x86-64"}, {ARM64, "AArch64"}, {0x14c, "32-bit x86"}};
    for (const auto &c : cases) {
        Binary bin;
        read_pe("x.exe", sample(c.machine), &bin);
        EXPECT_EQ(bin.machine, c.name);
    }
}

}  // namespace
