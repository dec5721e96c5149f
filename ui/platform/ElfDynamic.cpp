/*
 * Reads an ELF file's needed names, RUNPATH and RPATH the way the loader finds them, through
 * libelf. Each ReadElfDynamic checks the ELF magic itself and hands ReadWith a way to open a
 * libelf handle. ReadWith prepares libelf, opens the handle and calls Read. Read keeps the PT_LOAD
 * headers and the last PT_DYNAMIC, uses Place to turn the dynamic address into a file offset, and
 * scans entries up to DT_NULL. It then maps DT_STRTAB the same way and turns each string index
 * into a name; on any failure the output is emptied and reason says why.
 */
#include "ui/platform/ElfDynamic.h"

#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>

namespace qrb::ui {

namespace {

// Deleter for TElfHandle, so elf_end runs on every return path of ReadWith once the handle exists.
struct TElfEnd {
    void operator()(Elf* elf) const { elf_end(elf); }
};
using TElfHandle = std::unique_ptr<Elf, TElfEnd>;

// More entries than any library has; a section without DT_NULL among them is unreadable.
constexpr uint64_t kMaxEntries = 65536;

bool LibElfReady() {
    // libelf requires elf_version before its other calls; the static runs it once and keeps the
    // answer for later reads.
    static const bool ready = elf_version(EV_CURRENT) != EV_NONE;
    return ready;
}

std::string LibElfError() {
    const char* text = elf_errmsg(-1);
    return text != nullptr ? text : "unknown error";
}

// Where the bytes at a memory address come from in the file: the PT_LOAD whose file part maps the
// address (the last one, as a later mapping covers an earlier), the bytes of that part from there
// on, and whether zeros follow them in memory.
struct TPlace {
    uint64_t Offset = 0;
    uint64_t Room = 0;
    bool ZerosAfter = false;
};

// Searches from the last PT_LOAD back. Example: p_vaddr 0x1000, p_filesz 0x200, p_offset 0x800 and
// address 0x1080 give in 0x80, Offset 0x880, Room 0x180; address 0x1200 has in equal to p_filesz
// and is skipped.
std::optional<TPlace> Place(const std::vector<GElf_Phdr>& loads, uint64_t address) {
    for (auto it = loads.rbegin(); it != loads.rend(); ++it) {
        if (address < it->p_vaddr) continue;
        const uint64_t in = address - it->p_vaddr;
        if (in >= it->p_filesz || it->p_offset > UINT64_MAX - in) continue;
        return TPlace{it->p_offset + in, it->p_filesz - in, it->p_memsz > it->p_filesz};
    }
    return std::nullopt;
}

TElfRead Read(Elf* elf, TElfDynamic& dynamic, std::string& reason) {
    const auto fail = [&reason](std::string why) {
        reason = std::move(why);
        return TElfRead::Unreadable;
    };
    if (elf_kind(elf) != ELF_K_ELF) return fail("cannot read the ELF header: " + LibElfError());
    GElf_Ehdr header;
    if (gelf_getehdr(elf, &header) == nullptr) return fail("cannot read the ELF header: " + LibElfError());
    size_t count = 0;
    if (elf_getphdrnum(elf, &count) != 0) return fail("cannot read the program headers: " + LibElfError());
    // gelf_getphdr takes an int index, so larger counts could not be walked.
    if (count > INT_MAX) return fail("too many program headers");

    std::vector<GElf_Phdr> loads;
    std::optional<GElf_Phdr> dynamicHeader;
    for (size_t i = 0; i < count; ++i) {
        GElf_Phdr ph;
        if (gelf_getphdr(elf, static_cast<int>(i), &ph) == nullptr)
            return fail("cannot read the program headers: " + LibElfError());
        if (ph.p_type == PT_LOAD) loads.push_back(ph);
        // The loader takes the last one.
        if (ph.p_type == PT_DYNAMIC) dynamicHeader = ph;
    }
    if (!dynamicHeader || dynamicHeader->p_filesz == 0) return fail("no dynamic segment (PT_DYNAMIC)");

    // The loader reads the entries where the segment is mapped, up to DT_NULL.
    const size_t entrySize = gelf_fsize(elf, ELF_T_DYN, 1, EV_CURRENT);
    const std::optional<TPlace> at = Place(loads, dynamicHeader->p_vaddr);
    if (entrySize == 0 || !at) return fail("the dynamic segment lies outside the loaded part of the file");
    // Example: Room 0x48 with 16-byte entries gives 4 entries and a remainder of 8, so toTheEnd is
    // false.
    const uint64_t entries = std::min(at->Room / entrySize, kMaxEntries);
    // True when the entries read exactly fill the file part; with zeros after it in memory, the
    // loader would read a zero tag, DT_NULL, next.
    const bool toTheEnd = entries == at->Room / entrySize && at->Room % entrySize == 0;
    Elf_Data* data = nullptr;
    // Room smaller than one entry leaves entries 0 and data null, and the loop below never runs.
    if (entries > 0) {
        data = elf_getdata_rawchunk(elf, static_cast<int64_t>(at->Offset), entries * entrySize, ELF_T_DYN);
        if (data == nullptr) return fail("cannot read the dynamic segment: " + LibElfError());
    }
    std::vector<uint64_t> needed;
    std::optional<uint64_t> runPath, rPath, strTab, strSize;
    bool ended = false;
    for (uint64_t i = 0; i < entries && !ended; ++i) {
        GElf_Dyn entry;
        if (gelf_getdyn(data, static_cast<int>(i), &entry) == nullptr)
            return fail("cannot read the dynamic segment: " + LibElfError());
        // The last of each kind counts, as for the loader; every needed name in order.
        switch (entry.d_tag) {
        case DT_NULL:
            ended = true;
            break;
        case DT_NEEDED:
        case DT_AUXILIARY:
        case DT_FILTER:
            needed.push_back(entry.d_un.d_val);
            break;
        case DT_RUNPATH:
            runPath = entry.d_un.d_val;
            break;
        case DT_RPATH:
            rPath = entry.d_un.d_val;
            break;
        case DT_STRTAB:
            strTab = entry.d_un.d_ptr;
            break;
        case DT_STRSZ:
            strSize = entry.d_un.d_val;
            break;
        default:
            break;
        }
    }
    // An unended list is accepted only when the memory after it is zero-filled, as the loader sees
    // it.
    if (!ended && !(toTheEnd && at->ZerosAfter)) return fail("the dynamic segment has no end (DT_NULL)");
    // With no names to resolve, a missing string table does not matter.
    if (needed.empty() && !runPath && !rPath) return TElfRead::Ok;

    if (!strTab || !strSize) return fail("the dynamic segment has no string table (DT_STRTAB, DT_STRSZ)");
    const std::optional<TPlace> strings = Place(loads, *strTab);
    // Rejects a table whose DT_STRSZ reaches past the file part that maps its start.
    if (!strings || strings->Room < *strSize)
        return fail("the string table (DT_STRTAB) lies outside the loaded part of the file");
    Elf_Data* table = nullptr;
    // A DT_STRSZ of 0 leaves table null, so text refuses every index and any name fails.
    if (*strSize > 0) {
        table = elf_getdata_rawchunk(elf, static_cast<int64_t>(strings->Offset), *strSize, ELF_T_BYTE);
        if (table == nullptr || table->d_buf == nullptr || table->d_size < *strSize)
            return fail("cannot read the string table: " + LibElfError());
    }
    // Every index is checked against DT_STRSZ, and its name must end within the table.
    const auto text = [&](uint64_t index, std::string& out) {
        if (table == nullptr || index >= *strSize) return false;
        const char* base = static_cast<const char*>(table->d_buf);
        // The search is bounded by the table's end. Example: DT_STRSZ 10 and index 7 search 3
        // bytes, so a name without its terminator there fails.
        const void* end = std::memchr(base + index, '\0', *strSize - index);
        if (end == nullptr) return false;
        out.assign(base + index, static_cast<const char*>(end));
        return true;
    };
    const std::string outside = "a name lies outside the string table (DT_STRSZ)";
    for (uint64_t index : needed) {
        std::string name;
        if (!text(index, name)) return fail(outside);
        dynamic.Needed.push_back(std::move(name));
    }
    if (runPath && !text(*runPath, dynamic.RunPath.emplace())) return fail(outside);
    if (rPath && !text(*rPath, dynamic.RPath.emplace())) return fail(outside);
    return TElfRead::Ok;
}

// isElf: the ELF magic at the start; open: the libelf handle of the file.
template <typename TOpen>
TElfRead ReadWith(bool isElf, TOpen open, TElfDynamic& dynamic, std::string& reason) {
    // Emptied first, so nothing from an earlier call survives any return.
    dynamic = {};
    reason.clear();
    if (!LibElfReady()) {
        reason = "libelf: " + LibElfError();
        return TElfRead::Unreadable;
    }
    if (!isElf) {
        reason = "not an ELF file";
        return TElfRead::NotElf;
    }
    const TElfHandle elf(open());
    if (!elf) {
        reason = "cannot read the file: " + LibElfError();
        return TElfRead::Unreadable;
    }
    const TElfRead result = Read(elf.get(), dynamic, reason);
    // Read may have filled part of dynamic before failing; the caller gets nothing partial.
    if (result != TElfRead::Ok) dynamic = {};
    return result;
}

} // namespace

TElfRead ReadElfDynamic(int fd, TElfDynamic& dynamic, std::string& reason) {
    char magic[SELFMAG] = {};
    // pread at offset 0 leaves the descriptor's own offset unchanged; a short read counts as not
    // ELF.
    const bool isElf = pread(fd, magic, SELFMAG, 0) == SELFMAG && std::memcmp(magic, ELFMAG, SELFMAG) == 0;
    return ReadWith(
        isElf, [fd] { return elf_begin(fd, ELF_C_READ, nullptr); }, dynamic, reason);
}

TElfRead ReadElfDynamic(std::span<const uint8_t> bytes, TElfDynamic& dynamic, std::string& reason) {
    // libelf takes a writable image; it reads a copy.
    std::vector<char> image(bytes.begin(), bytes.end());
    // A buffer shorter than the magic is reported as not ELF, never read past its end.
    const bool isElf = image.size() >= SELFMAG && std::memcmp(image.data(), ELFMAG, SELFMAG) == 0;
    return ReadWith(
        isElf, [&image] { return elf_memory(image.data(), image.size()); }, dynamic, reason);
}

} // namespace qrb::ui
