// A library's dynamic section as the firmware library binding reads it: any bytes give a result
// and never a crash; a file read through a descriptor gives what its bytes give.
//
// Input: the file bytes.

#include "ui/platform/ElfDynamic.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

namespace {

using qrb::ui::ReadElfDynamic;
using qrb::ui::TElfDynamic;
using qrb::ui::TElfRead;

bool Same(const TElfDynamic& a, const TElfDynamic& b) {
    return a.Needed == b.Needed && a.RunPath == b.RunPath && a.RPath == b.RPath;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TElfDynamic fromBytes;
    std::string reason;
    const TElfRead result = ReadElfDynamic(std::span<const uint8_t>(data, size), fromBytes, reason);
    if ((result == TElfRead::Ok) != reason.empty()) std::abort();
    if (result != TElfRead::Ok && !Same(fromBytes, TElfDynamic{})) std::abort();
    for (const std::string& name : fromBytes.Needed)
        if (name.find('\0') != std::string::npos) std::abort();

    const int fd = memfd_create("elf", MFD_CLOEXEC);
    if (fd < 0) return 0;
    size_t written = 0;
    while (written < size) {
        const ssize_t n = write(fd, data + written, size - written);
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    if (written == size) {
        TElfDynamic fromFile;
        std::string fileReason;
        // An empty file is no ELF file either way.
        const TElfRead fileResult = ReadElfDynamic(fd, fromFile, fileReason);
        if (size > 0 && (fileResult != result || !Same(fromFile, fromBytes))) std::abort();
    }
    close(fd);
    return 0;
}
