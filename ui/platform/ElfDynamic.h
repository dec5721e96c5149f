#pragma once
// What a shared library asks of the loader, read from its dynamic section as the loader reads it:
// through the program headers (the address of PT_DYNAMIC and of DT_STRTAB turned into file offsets
// through the PT_LOAD that maps them), never through the section headers, which a library may lack.
// Without Qt, so that the fuzz build has it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qrb::ui {

struct TElfDynamic {
    // The names the loader loads with the file, in its order: DT_NEEDED, DT_AUXILIARY, DT_FILTER.
    std::vector<std::string> Needed;
    std::optional<std::string> RunPath; // DT_RUNPATH (when present, the loader ignores DT_RPATH)
    std::optional<std::string> RPath;   // DT_RPATH
};

enum class TElfRead {
    Ok,
    NotElf,     // no ELF file at all (no ELF magic at its start)
    Unreadable, // an ELF file whose dynamic section cannot be read; reason says why
};

// Reads the file open at fd (read from its start, whatever the descriptor's offset).
TElfRead ReadElfDynamic(int fd, TElfDynamic& dynamic, std::string& reason);
// The same for a file's bytes.
TElfRead ReadElfDynamic(std::span<const uint8_t> bytes, TElfDynamic& dynamic, std::string& reason);

} // namespace qrb::ui
