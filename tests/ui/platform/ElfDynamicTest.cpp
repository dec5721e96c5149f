// The dynamic section read as the loader reads it, on small images made here: a file header, one
// PT_LOAD that maps the file at another address than its offset, PT_DYNAMIC, and no section
// headers at all.

#include "ui/platform/ElfDynamic.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace qrb::ui {
namespace {

// Every address in an image is kBase plus a file offset, because the PT_LOAD keeps p_offset 0 and
// has p_vaddr kBase; a DT_STRTAB of 0x10300, for instance, lands on file offset 0x300.
constexpr uint64_t kBase = 0x10000;  // where the PT_LOAD maps offset 0
// Lies past the file header (64 bytes) and the two program headers (56 bytes each), which end at
// 176. It leaves room for the entries below kStrings: Sound's eight plus DT_NULL take 9 × 16 = 144
// bytes, up to 0x190.
constexpr uint64_t kDynamic = 0x100; // offset of the entries
constexpr uint64_t kStrings = 0x300; // offset of the string table

// The tests fill it with designated initialisers. An empty TImage is a sound image holding only
// DT_NULL and no string table.
struct TImage {
    std::vector<std::pair<int64_t, uint64_t>> Entries{}; // DT_NULL is added unless NoEnd
    std::string Strings{};                               // the string table
    bool NoEnd = false;
    bool Dynamic = true;
    bool ZerosAfter = false;                 // the PT_LOAD's memory goes on beyond its file part
    std::optional<uint64_t> DynamicOffset{}; // PT_DYNAMIC's p_offset (the loader uses p_vaddr)
};

// The offset of s in the table of an image (s must be there).
uint64_t At(const std::string& table, const char* s) {
    // The appended NUL makes the match a whole name, not the tail of a longer one. In kTable,
    // "libfakefwdep.so" gives 1, "libc.so.6" gives 17 and "filter.so" gives 50; a name not there
    // gives npos.
    return table.find(std::string(s) + '\0');
}

std::vector<uint8_t> Build(const TImage& image) {
    // The file reaches to the end of the string table; with NoEnd it is later cut back to the end
    // of the entries.
    std::vector<uint8_t> bytes(kStrings + image.Strings.size(), 0);
    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_DYN;
    header.e_machine = EM_X86_64;
    header.e_version = EV_CURRENT;
    header.e_phoff = sizeof header;
    header.e_ehsize = sizeof header;
    header.e_phentsize = sizeof(Elf64_Phdr);
    // Without Dynamic only the PT_LOAD header is counted, so the PT_DYNAMIC slot stays zero and is
    // not read.
    header.e_phnum = image.Dynamic ? 2 : 1;
    std::memcpy(bytes.data(), &header, sizeof header);

    auto entries = image.Entries;
    if (!image.NoEnd) entries.push_back({DT_NULL, 0});
    const uint64_t dynamicEnd = kDynamic + entries.size() * sizeof(Elf64_Dyn);
    // With NoEnd the file ends right after the last entry: one entry gives 0x100 + 16 = 0x110
    // bytes. No terminator then lies within the mapped file, and the string table is cut off.
    if (image.NoEnd) bytes.resize(std::max<size_t>(bytes.size(), dynamicEnd));
    Elf64_Phdr load{};
    load.p_type = PT_LOAD;
    load.p_vaddr = kBase;
    load.p_filesz = image.NoEnd ? dynamicEnd : bytes.size();
    // ZerosAfter makes memory run 0x1000 bytes past the file. Those zero bytes read as a DT_NULL
    // entry, which is what lets the unterminated case pass.
    load.p_memsz = load.p_filesz + (image.ZerosAfter ? 0x1000 : 0);
    bytes.resize(load.p_filesz);
    std::memcpy(bytes.data() + sizeof header, &load, sizeof load);
    if (image.Dynamic) {
        Elf64_Phdr dynamic{};
        dynamic.p_type = PT_DYNAMIC;
        // The reader is expected to follow p_vaddr through the PT_LOAD. An offset of 0, pointing
        // at the file header, must therefore give the same result.
        dynamic.p_offset = image.DynamicOffset.value_or(kDynamic);
        dynamic.p_vaddr = kBase + kDynamic;
        dynamic.p_filesz = dynamic.p_memsz = entries.size() * sizeof(Elf64_Dyn);
        std::memcpy(bytes.data() + sizeof header + sizeof load, &dynamic, sizeof dynamic);
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        const Elf64_Dyn entry{entries[i].first, {entries[i].second}};
        std::memcpy(bytes.data() + kDynamic + i * sizeof entry, &entry, sizeof entry);
    }
    // Skipped for NoEnd, whose file no longer reaches kStrings.
    if (!image.NoEnd) std::memcpy(bytes.data() + kStrings, image.Strings.data(), image.Strings.size());
    return bytes;
}

constexpr char kTableText[] = "\0libfakefwdep.so\0libc.so.6\0$ORIGIN/../deps\0/opt/x\0filter.so\0old";
// Built with the literal's size so the embedded NULs are kept: 64 bytes, ending in the literal's
// own NUL.
const std::string kTable(kTableText, sizeof kTableText);

// The tests rely on this order: index 1 is DT_STRTAB and index 2 is DT_STRSZ. The two DT_RUNPATH
// entries put "old" first, so only taking the last one gives "$ORIGIN/../deps".
std::vector<std::pair<int64_t, uint64_t>> Sound() {
    return {{DT_NEEDED, At(kTable, "libfakefwdep.so")},
            {DT_STRTAB, kBase + kStrings},
            {DT_STRSZ, kTable.size()},
            {DT_RUNPATH, At(kTable, "old")},
            {DT_NEEDED, At(kTable, "libc.so.6")},
            {DT_FILTER, At(kTable, "filter.so")},
            {DT_RUNPATH, At(kTable, "$ORIGIN/../deps")},
            {DT_RPATH, At(kTable, "/opt/x")}};
}

TEST(ElfDynamic, TheNamesComeThroughTheProgramHeadersAsTheLoaderTakesThem) {
    for (const std::optional<uint64_t> offset : {std::optional<uint64_t>(), std::optional<uint64_t>(0)}) {
        SCOPED_TRACE(offset ? "PT_DYNAMIC's offset pointing elsewhere" : "PT_DYNAMIC's own offset");
        const auto bytes = Build({.Entries = Sound(), .Strings = kTable, .DynamicOffset = offset});
        TElfDynamic dynamic;
        std::string reason;
        ASSERT_EQ(ReadElfDynamic(bytes, dynamic, reason), TElfRead::Ok) << reason;
        // DT_FILTER's name is expected in Needed too, after the DT_NEEDED names, in entry order.
        EXPECT_EQ(dynamic.Needed, (std::vector<std::string>{"libfakefwdep.so", "libc.so.6", "filter.so"}));
        ASSERT_TRUE(dynamic.RunPath.has_value());
        EXPECT_EQ(dynamic.RunPath, "$ORIGIN/../deps"); // the last one
        ASSERT_TRUE(dynamic.RPath.has_value());
        EXPECT_EQ(dynamic.RPath, "/opt/x");
    }
    // Nothing to look up needs no string table.
    TElfDynamic dynamic;
    std::string reason;
    // Build({}) holds only DT_NULL, so neither DT_STRTAB nor DT_STRSZ is present.
    EXPECT_EQ(ReadElfDynamic(Build({}), dynamic, reason), TElfRead::Ok) << reason;
    EXPECT_TRUE(dynamic.Needed.empty());
    EXPECT_FALSE(dynamic.RunPath || dynamic.RPath);
}

TEST(ElfDynamic, WhatTheLoaderCouldNotReadTheSameWayIsRefusedWithTheReason) {
    const auto withStrSize = [](uint64_t size) {
        auto entries = Sound();
        entries[2] = {DT_STRSZ, size};
        return entries;
    };
    const auto withStrTab = [](uint64_t address) {
        auto entries = Sound();
        entries[1] = {DT_STRTAB, address};
        return entries;
    };
    const auto without = [](int64_t tag) {
        auto entries = Sound();
        std::erase_if(entries, [tag](const auto& e) { return e.first == tag; });
        return entries;
    };
    // A size of 1 leaves libfakefwdep.so's index 1 not below DT_STRSZ. filter.so at 50 with a size
    // of 53 cuts it off mid-name. A DT_STRTAB of 0x300 falls below kBase and so lies in no
    // PT_LOAD.
    const struct {
        const char* Name;
        TImage Image;
        TElfRead Result;
        const char* Reason;
    } cases[] = {
        {"a name's index at DT_STRSZ",
         {.Entries = withStrSize(At(kTable, "libfakefwdep.so")), .Strings = kTable},
         TElfRead::Unreadable,
         "DT_STRSZ"},
        {"a name that does not end within DT_STRSZ",
         {.Entries = withStrSize(At(kTable, "filter.so") + 3), .Strings = kTable},
         TElfRead::Unreadable,
         "DT_STRSZ"},
        {"DT_STRSZ beyond the file",
         {.Entries = withStrSize(1 << 20), .Strings = kTable},
         TElfRead::Unreadable,
         "DT_STRTAB"},
        {"DT_STRTAB outside every PT_LOAD",
         {.Entries = withStrTab(kStrings), .Strings = kTable},
         TElfRead::Unreadable,
         "DT_STRTAB"},
        {"no DT_STRTAB",
         {.Entries = without(DT_STRTAB), .Strings = kTable},
         TElfRead::Unreadable,
         "DT_STRTAB"},
        {"no PT_DYNAMIC",
         {.Entries = Sound(), .Strings = kTable, .Dynamic = false},
         TElfRead::Unreadable,
         "PT_DYNAMIC"},
        {"no DT_NULL up to the end of the mapped file",
         {.Entries = {{DT_RPATH, 0}}, .NoEnd = true},
         TElfRead::Unreadable,
         "DT_NULL"},
        {"no DT_NULL, zeros after the mapped file",
         {.Entries = {{DT_SONAME, 0}}, .NoEnd = true, .ZerosAfter = true},
         TElfRead::Ok,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TElfDynamic dynamic;
        std::string reason;
        EXPECT_EQ(ReadElfDynamic(Build(c.Image), dynamic, reason), c.Result);
        // An empty Reason, as in the only Ok case, is found at 0 in any text, so that case checks
        // only the result.
        EXPECT_NE(reason.find(c.Reason), std::string::npos) << reason;
        if (c.Result != TElfRead::Ok) {
            // A refused read must leave no half-filled list of names behind.
            EXPECT_TRUE(dynamic.Needed.empty());
        }
    }
    // Cut short anywhere, a sound image is refused, never misread.
    const auto bytes = Build({.Entries = Sound(), .Strings = kTable});
    // Each length from 0 up to 831 bytes drops some part the reader needs, from the header to the
    // table's last NUL.
    for (size_t size = 0; size < bytes.size(); ++size) {
        TElfDynamic dynamic;
        std::string reason;
        EXPECT_NE(ReadElfDynamic(std::span(bytes.data(), size), dynamic, reason), TElfRead::Ok) << size;
    }
    TElfDynamic dynamic;
    std::string reason;
    // The text is long enough for a header, so the missing ELF magic, not the size, is what gives
    // NotElf.
    const std::string text = "not a library, only some text that is long enough for an ELF header ...";
    EXPECT_EQ(ReadElfDynamic(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), dynamic,
                             reason),
              TElfRead::NotElf);
    // An empty span counts as NotElf rather than Unreadable.
    EXPECT_EQ(ReadElfDynamic(std::span<const uint8_t>(), dynamic, reason), TElfRead::NotElf);
}

TEST(ElfDynamic, ADescriptorIsReadFromTheFileStartWhateverItsOffset) {
    const auto bytes = Build({.Entries = Sound(), .Strings = kTable});
    const int fd = memfd_create("elf", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    // After the write, the descriptor's offset stands at the end of the file, so a reader relying
    // on the current offset would see nothing.
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    TElfDynamic dynamic;
    std::string reason;
    EXPECT_EQ(ReadElfDynamic(fd, dynamic, reason), TElfRead::Ok) << reason;
    EXPECT_EQ(dynamic.RunPath, "$ORIGIN/../deps");
    EXPECT_EQ(dynamic.Needed.size(), 3u);
    close(fd);
}

} // namespace
} // namespace qrb::ui
