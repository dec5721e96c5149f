// The companion libraries of the stand-in firmware library: libfakefwdep.so, which the variants
// built with FAKEFW_COMPANION need and find only through their RUNPATH or RPATH; a variant of it
// (FAKEFW_CHAINED) that needs libfakefwdep2.so (FAKEFW_SECOND) in turn and has no search path of
// its own. Each marks that its code ran in the file QRB_FAKEFW_MARKER names, if any, so a test
// sees whether a file that must never run did.

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define FAKEFW_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

__attribute__((constructor)) void MarkThatItRan() {
    const char* marker = std::getenv("QRB_FAKEFW_MARKER");
    if (marker == nullptr || *marker == '\0') return;
    Dl_info self{};
    dladdr(reinterpret_cast<void*>(&MarkThatItRan), &self);
    if (FILE* file = std::fopen(marker, "a")) {
        std::fprintf(file, "%s\n", self.dli_fname != nullptr ? self.dli_fname : "?");
        std::fclose(file);
    }
}

} // namespace

#if defined(FAKEFW_SECOND)
FAKEFW_EXPORT int32_t FakeFWDep2_Answer(void) {
    return 730;
}
#elif defined(FAKEFW_CHAINED)
extern "C" int32_t FakeFWDep2_Answer(void);

FAKEFW_EXPORT int32_t FakeFWDep_Answer(void) {
    return FakeFWDep2_Answer();
}
#else
FAKEFW_EXPORT int32_t FakeFWDep_Answer(void) {
    return 730;
}
#endif
