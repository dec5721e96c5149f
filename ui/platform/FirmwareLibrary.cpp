#include "ui/platform/FirmwareLibrary.h"

#include "device/ByteOrder.h"
#include "device/FileUtil.h"
#include "device/Format.h"
#include "ui/platform/ElfDynamic.h"
#include "ui/texts/Texts.h"

#include <QCoreApplication>

#include <dlfcn.h>
#include <fcntl.h>
#include <libintl.h>
#include <link.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

namespace qrb::ui {

namespace {

constexpr const char* kWrongVersion = "Falsche Version von / Wrong version of: \"rozezerir.dll\"\r\n\r\n";
constexpr const char* kMissingFunction = "Error on loading library function:  ";
constexpr int kTextReplaceable = 1873;
constexpr int kTextChanged = 1939;
constexpr int kTextNoCompanionBeside = 1940;

// The subfolders the loader tries, in this order, in each folder of a search path before the folder
// itself (glibc on x86-64, whatever the processor supports; LD_DEBUG=libs lists them).
// clang-format off
constexpr std::array<const char*, 8> kLoaderSubfolders = {
    "glibc-hwcaps/x86-64-v4",
    "glibc-hwcaps/x86-64-v3",
    "glibc-hwcaps/x86-64-v2",
    "tls/x86_64/x86_64",
    "tls/x86_64",
    "tls",
    "x86_64/x86_64",
    "x86_64",
};
// clang-format on

// clang-format off
constexpr std::array<const char*, 14> kEntryNames = {
    "QRBFWNET_Init",
    "QRBFWNET_ClearFWImg",
    "QRBFWUSB_ClearFWImg",
    "QRBFWNET_RestartFWImg",
    "QRBFWUSB_RestartFWImg",
    "QRBFWNET_Scan",
    "QRBFWUSB_Scan",
    "QRBFWNET_UploadFWImg",
    "QRBFWUSB_UploadFWImg",
    "QRBFWNET_UploadIPAddrImg",
    "QRBFWUSB_UploadIPAddrImg",
    "ROZEZErir_CreateIPAddrImage",
    "ROZEZErir_LoadImage",
    "ROZEZErir_FreeImage",
};
// clang-format on

enum TEntry {
    eNetInit,
    eNetClear,
    eUsbClear,
    eNetRestart,
    eUsbRestart,
    eNetScan,
    eUsbScan,
    eNetUploadFW,
    eUsbUploadFW,
    eNetUploadIP,
    eUsbUploadIP,
    eCreateIPImage,
    eLoadImage,
    eFreeImage
};

using TInit = int32_t (*)(const char*, const char*);
using TScan = int32_t (*)(void*);
using TUpload = int32_t (*)(uint32_t, void*, uint32_t, QRBFWProgress, void*);
using TMakeImage = int32_t (*)(void**, uint32_t*, const char*, const char*);
using TLoadImage = int32_t (*)(void**, uint32_t*, const char*);
using TFreeImage = int32_t (*)(void*);

struct TBinding {
    void* Handle = nullptr;
    std::array<QFunctionPointer, 14> Entries{};
    bool Loaded = false;
    bool Missing = false;
    bool MissingReported = false;
    std::string LastError;
    std::string ProgramFolder;
    std::string Path;
    TFWProcReader ProcReader;
};

TBinding& Binding() {
    static TBinding binding;
    return binding;
}

template <typename F> F Entry(TEntry e) {
    return reinterpret_cast<F>(Binding().Entries[e]);
}

std::string ProgramFolder() {
    std::string folder = Binding().ProgramFolder;
    if (folder.empty() && QCoreApplication::instance() != nullptr)
        folder = QCoreApplication::applicationDirPath().toStdString();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// The file named from outside (a name without a folder is one in the working folder), else the
// program's folder when it holds the library, else the bare name for the loader's search.
std::string LibraryToLoad(bool& named) {
    named = true;
    std::string file = Binding().Path;
    if (file.empty())
        if (const char* variable = std::getenv(kFWLibraryVariable); variable != nullptr) file = variable;
    if (!file.empty()) return file.find('/') == std::string::npos ? "./" + file : file;
    named = false;
    const std::string local = ProgramFolder() + kFWLibraryFile;
    if (device::FileExists(local)) {
        named = true;
        return local;
    }
    return kFWLibraryFile;
}

// Every symbol is bound at load: a library lacking one fails here, not at its first call.
constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL;

// A file path is opened as it stands (the loader adds no prefix or suffix to a name with a '/').
void* OpenFile(const std::string& file, std::string& error) {
    void* handle = dlopen(file.c_str(), kOpenFlags);
    if (handle == nullptr) {
        const char* text = dlerror();
        error = text != nullptr ? text : file;
    }
    return handle;
}

// The bare name through the loader's own search. Its message is read in the C locale, so that a
// library found nowhere is told apart from one found but failing, whatever the user's language.
void* OpenBareName(std::string& error, bool& missing) {
    missing = false;
    const locale_t plain = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const locale_t previous = plain != locale_t(nullptr) ? uselocale(plain) : locale_t(nullptr);
    void* handle = OpenFile(kFWLibraryFile, error);
    if (plain != locale_t(nullptr)) {
        uselocale(previous);
        freelocale(plain);
    }
    // A dependency that cannot be found is named in the message instead of the library.
    if (handle == nullptr)
        missing = error.rfind(std::string(kFWLibraryFile) + ": cannot open shared object file", 0) == 0;
    // The box shows the loader's words in the user's language.
    if (missing) {
        std::string own;
        handle = OpenFile(kFWLibraryFile, own);
        if (handle != nullptr)
            missing = false;
        else
            error = std::move(own);
    }
    return handle;
}

// Owned by neither root nor the user: its owner may change it.
bool OwnedByOthers(const struct stat& info) {
    return info.st_uid != 0 && info.st_uid != geteuid();
}

// Whether someone other than root and the user may change what a folder holds: one writable for
// everyone without the sticky bit, or one owned by another user. Group-writable is trusted.
bool OthersMayChangeFolder(const struct stat& info) {
    if ((info.st_mode & S_IWOTH) != 0 && (info.st_mode & S_ISVTX) == 0) return true;
    return OwnedByOthers(info);
}

// Whether others may add names to the folder (writable for everyone, sticky or not).
bool OthersMayAddNames(const struct stat& folder) {
    return (folder.st_mode & S_IWOTH) != 0;
}

bool OthersMayChangeFile(const struct stat& info) {
    return (info.st_mode & S_IWOTH) != 0 || OwnedByOthers(info);
}

// Walks path under the rule of the library's own path: culprit names the first folder on the way
// that others may change or that holds a link another account made (empty when none). errno is as
// the walk leaves it.
bool WalkJudged(device::TPathWalk& walk, const std::string& path, std::string& culprit) {
    std::string reason;
    return walk.Walk(path, reason, [&](const struct stat& st) {
        if (culprit.empty() && (S_ISLNK(st.st_mode) ? OwnedByOthers(st) : OthersMayChangeFolder(st)))
            culprit = walk.FolderPath();
    });
}

// The loader's words for a file it cannot open (as dlerror() gives them, in the user's language).
std::string CannotOpen(const std::string& file, int err) {
    return file + ": " + dgettext("libc", "cannot open shared object file") + ": " + std::strerror(err);
}

// The loader's words for a file that is no ELF file.
std::string NotElf(const std::string& file, off_t size) {
    const bool tooShort = size < static_cast<off_t>(sizeof(ElfW(Ehdr)));
    return file + ": " + dgettext("libc", tooShort ? "file too short" : "invalid ELF header");
}

std::string Replaceable(const std::string& path) {
    return device::Format(GetText(kTextReplaceable), {path});
}

// The dynamic section of the file open at fd, named name in error; size: the file's size.
bool ReadDynamic(int fd, const std::string& name, off_t size, TElfDynamic& dynamic, std::string& error) {
    std::string reason;
    switch (ReadElfDynamic(fd, dynamic, reason)) {
    case TElfRead::Ok:
        return true;
    case TElfRead::NotElf:
        error = NotElf(name, size);
        return false;
    case TElfRead::Unreadable:
        error = name + ": " + reason;
        return false;
    }
    return false;
}

// The length of the $ORIGIN token at name (just after its '$'), as the loader takes it: "ORIGIN"
// not followed by a character of a name, or "{ORIGIN}"; 0 for any other name.
size_t OriginToken(std::string_view name) {
    if (name.starts_with("{ORIGIN}")) return 8;
    if (!name.starts_with("ORIGIN")) return 0;
    if (name.size() > 6 && (std::isalnum(static_cast<unsigned char>(name[6])) != 0 || name[6] == '_'))
        return 0;
    return 6;
}

// A relative path from the root, so that the walk judges the folders above the working folder too;
// false when the working folder is unknown.
bool FromRoot(std::string& path) {
    if (!path.empty() && path[0] == '/') return true;
    char* cwd = getcwd(nullptr, 0);
    if (cwd == nullptr) return false;
    path = std::string(cwd) + "/" + path;
    std::free(cwd);
    return true;
}

// The path without its last name ("/" and "." keep theirs); false when there is none to take.
bool WithoutLastName(std::string& path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const size_t slash = path.rfind('/');
    if (path.empty() || path == "/" || path == ".") return false;
    path = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return true;
}

// Judges, before the library is loaded, the companions the loader would load with it: every folder
// it searches for a needed name through RUNPATH (or, without one, RPATH and the RPATH of the objects
// that load it), with the subfolders it tries in each first, and every file of a needed name present
// in one, recursively. What the loader takes from LD_LIBRARY_PATH, its cache or the system's folders
// is the user's and the system's choice.
class TCompanionJudge {
public:
    // origin: the folder $ORIGIN names for the library; none when it is loaded through its
    // descriptor, where such entries name no folder. False with the box's text in error.
    bool Judge(const std::string& name, const struct stat& info, TElfDynamic dynamic,
               std::optional<std::string> origin, std::string& error);
    // Whether an entry was left out for want of a folder $ORIGIN names.
    bool OriginLeftOut() const { return originLeftOut_; }

private:
    struct TObject {
        std::string Name; // as the box names it
        std::optional<std::string> Origin;
        TElfDynamic Dynamic;
        std::vector<std::string> Inherited; // RPATH folders of the objects that load it
    };

    bool Expand(const TObject& object, const std::string& list, std::vector<std::string>& folders,
                std::string& error);
    bool JudgeFolder(const std::string& folder, bool& exists, std::string& error);
    bool JudgeFile(const std::string& path, const std::vector<std::string>& inherited, std::string& error);

    std::deque<TObject> queue_;
    std::set<std::pair<dev_t, ino_t>> judged_;
    std::map<std::string, bool> folders_; // folders judged, and whether each exists
    bool originLeftOut_ = false;
};

bool TCompanionJudge::Judge(const std::string& name, const struct stat& info, TElfDynamic dynamic,
                            std::optional<std::string> origin, std::string& error) {
    judged_.insert({info.st_dev, info.st_ino});
    queue_.push_back({name, std::move(origin), std::move(dynamic), {}});
    while (!queue_.empty()) {
        const TObject object = std::move(queue_.front());
        queue_.pop_front();
        // With RUNPATH the loader ignores RPATH, its own and that of the objects that load it.
        std::vector<std::string> search, rPath;
        if (object.Dynamic.RunPath) {
            if (!Expand(object, *object.Dynamic.RunPath, search, error)) return false;
        } else {
            if (object.Dynamic.RPath && !Expand(object, *object.Dynamic.RPath, rPath, error)) return false;
            search = rPath;
            search.insert(search.end(), object.Inherited.begin(), object.Inherited.end());
        }
        std::vector<std::string> inherited = rPath;
        inherited.insert(inherited.end(), object.Inherited.begin(), object.Inherited.end());

        std::vector<std::string> existing;
        for (const std::string& folder : search) {
            for (const char* sub : kLoaderSubfolders) {
                const std::string path = folder + "/" + sub;
                bool exists = false;
                if (!JudgeFolder(path, exists, error)) return false;
                if (exists) existing.push_back(path);
            }
            bool exists = false;
            if (!JudgeFolder(folder, exists, error)) return false;
            if (exists) existing.push_back(folder);
        }
        for (const std::string& needed : object.Dynamic.Needed) {
            // A name with a '/' is a file of its own, found nowhere else.
            if (needed.find('/') != std::string::npos) {
                if (!JudgeFile(needed, inherited, error)) return false;
                continue;
            }
            for (const std::string& folder : existing)
                if (!JudgeFile(folder + "/" + needed, inherited, error)) return false;
        }
    }
    return true;
}

// The folders of a search path, $ORIGIN expanded as the loader expands it; any other $ name refuses.
bool TCompanionJudge::Expand(const TObject& object, const std::string& list,
                             std::vector<std::string>& folders, std::string& error) {
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        const std::string entry = list.substr(start, end - start);
        start = end + 1;
        std::string folder;
        bool leftOut = false;
        for (size_t i = 0; i < entry.size() && !leftOut; ++i) {
            if (entry[i] != '$') {
                folder += entry[i];
                continue;
            }
            const size_t length = OriginToken(std::string_view(entry).substr(i + 1));
            if (length == 0) {
                error =
                    device::Format("%s: the library search path %s holds a name other than $ORIGIN, which "
                                   "is not judged",
                                   object.Name, entry);
                return false;
            }
            if (!object.Origin)
                leftOut = true;
            else
                folder += *object.Origin;
            i += length;
        }
        originLeftOut_ = originLeftOut_ || leftOut;
        // An empty entry is the working folder.
        if (!leftOut) folders.push_back(entry.empty() ? "." : folder);
    }
    return true;
}

// A folder the loader searches: one that exists is neither writable for everyone (sticky or not)
// nor another account's; every folder above it passes the rule of the library's own path; for one
// that is missing, the folder that would hold its first missing name lets no one else add names.
bool TCompanionJudge::JudgeFolder(const std::string& folder, bool& exists, std::string& error) {
    if (const auto it = folders_.find(folder); it != folders_.end()) {
        exists = it->second;
        return true;
    }
    exists = false;
    std::string prefix = folder;
    if (!FromRoot(prefix)) return true; // nor can the loader find the folder
    const std::string whole = prefix;
    for (;;) {
        device::TPathWalk walk;
        std::string culprit;
        const bool walked = WalkJudged(walk, prefix, culprit);
        const int err = errno;
        if (!walked) {
            if (walk.LinkRefused()) {
                error = Replaceable(folder);
                return false;
            }
            // Taken from the end, the names lead to the first missing one.
            if ((err == ENOENT || err == ENOTDIR) && WithoutLastName(prefix)) continue;
            break; // a folder the user cannot search, which the loader cannot search either
        }
        if (!culprit.empty()) {
            error = Replaceable(culprit);
            return false;
        }
        struct stat last = walk.FolderStatus();
        std::string lastPath = walk.FolderPath();
        bool isFolder = walk.Name().empty();
        if (!isFolder && fstatat(walk.Folder(), walk.Name().c_str(), &last, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(last.st_mode)) {
            isFolder = true;
            lastPath = walk.PhysicalPath();
        }
        if (isFolder && prefix == whole) {
            if (OthersMayAddNames(last) || OwnedByOthers(last)) {
                error = Replaceable(lastPath);
                return false;
            }
            exists = true;
            break;
        }
        // The folder that would hold the first missing name (or the name that is no folder).
        if (!isFolder) {
            last = walk.FolderStatus();
            lastPath = walk.FolderPath();
        }
        if (OthersMayAddNames(last) || OwnedByOthers(last)) {
            error = Replaceable(lastPath);
            return false;
        }
        break;
    }
    folders_[folder] = exists;
    return true;
}

// A file the loader may take for a needed name: it passes the rule of the library itself, and its own
// dynamic section is judged in turn (each file once).
bool TCompanionJudge::JudgeFile(const std::string& path, const std::vector<std::string>& inherited,
                                std::string& error) {
    std::string fromRoot = path;
    if (!FromRoot(fromRoot)) return true; // nor can the loader find the file
    device::TPathWalk walk;
    std::string culprit;
    const bool walked = WalkJudged(walk, fromRoot, culprit);
    if (!walked) {
        if (!walk.LinkRefused()) return true; // nothing the loader could open
        error = Replaceable(path);
        return false;
    }
    if (!culprit.empty()) {
        error = Replaceable(culprit);
        return false;
    }
    if (walk.Name().empty()) return true; // a folder
    struct stat info {};
    if (fstatat(walk.Folder(), walk.Name().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        const int err = errno;
        // Missing (a link to nothing): others may make it where they may add names.
        const struct stat& holder = walk.FolderStatus();
        if (err == ENOENT && (OthersMayAddNames(holder) || OwnedByOthers(holder))) {
            error = Replaceable(walk.FolderPath());
            return false;
        }
        return true;
    }
    if (OthersMayChangeFile(info)) {
        error = Replaceable(walk.PhysicalPath());
        return false;
    }
    if (!S_ISREG(info.st_mode) || judged_.contains({info.st_dev, info.st_ino})) return true;
    const device::TFd file(
        openat(walk.Folder(), walk.Name().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat opened {};
    if (file.Get() < 0 || fstat(file.Get(), &opened) != 0) return true; // the loader cannot open it either
    if (OthersMayChangeFile(opened)) {
        error = Replaceable(walk.PhysicalPath());
        return false;
    }
    judged_.insert({info.st_dev, info.st_ino});
    judged_.insert({opened.st_dev, opened.st_ino});
    TElfDynamic dynamic;
    if (!ReadDynamic(file.Get(), walk.PhysicalPath(), opened.st_size, dynamic, error)) return false;
    // The loader names it by the path it tried, so its $ORIGIN is the folder of that path.
    std::string origin = fromRoot;
    WithoutLastName(origin);
    queue_.push_back({walk.PhysicalPath(), std::move(origin), std::move(dynamic), inherited});
    return true;
}

// Reads a file of /proc for the check after the load.
bool ReadProc(const std::string& path, std::string& text) {
    if (Binding().ProcReader) return Binding().ProcReader(path, text);
    std::string error;
    return device::ReadFileBytes(path, text, error);
}

// The mapping that holds the loaded object's dynamic section, as /proc/self/maps shows it.
struct TMapping {
    unsigned Major = 0, Minor = 0;
    unsigned long long Inode = 0;
    std::string Path;
};

// Hands the lines of a /proc file to take, one at a time, until take returns true.
void FindLine(const char* path, const std::function<bool(const std::string&)>& take) {
    std::string text;
    if (!ReadProc(path, text)) return;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        if (take(text.substr(pos, end - pos))) return;
        pos = end + 1;
    }
}

std::optional<TMapping> MappingOf(void* handle) {
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return std::nullopt;
    const auto at = reinterpret_cast<uintptr_t>(map->l_ld);
    std::optional<TMapping> found;
    FindLine("/proc/self/maps", [&](const std::string& line) {
        unsigned long long from = 0, to = 0, offset = 0;
        TMapping mapping;
        char mode[8] = {};
        int pathAt = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx %7s %llx %x:%x %llu %n", &from, &to, mode, &offset,
                        &mapping.Major, &mapping.Minor, &mapping.Inode, &pathAt) != 7 ||
            at < from || at >= to)
            return false;
        mapping.Path = line.substr(static_cast<size_t>(pathAt));
        found = mapping;
        return true;
    });
    return found;
}

// The device of a mount (major, minor) as /proc/self/mountinfo gives it.
std::optional<std::pair<unsigned, unsigned>> MountDevice(uint64_t mountId) {
    std::optional<std::pair<unsigned, unsigned>> found;
    FindLine("/proc/self/mountinfo", [&](const std::string& line) {
        unsigned long long id = 0, parent = 0;
        unsigned devMajor = 0, devMinor = 0;
        if (std::sscanf(line.c_str(), "%llu %llu %u:%u", &id, &parent, &devMajor, &devMinor) != 4 ||
            id != mountId)
            return false;
        found = std::make_pair(devMajor, devMinor);
        return true;
    });
    return found;
}

// A path as /proc/self/maps shows it: a line break as \012.
std::string AsMapsShowIt(const std::string& path) {
    std::string out;
    for (char c : path)
        out += c == '\n' ? std::string("\\012") : std::string(1, c);
    return out;
}

// Whether the loaded object is the file judged (open at fd, at physicalPath): the mapping that holds
// its dynamic section shows its inode, its path and the device of its mount. That device is the one
// /proc/self/mountinfo gives for the mount statx names, never st_dev, which on btrfs and overlayfs
// is another; without a mount id it is not checked.
bool LoadedFrom(void* handle, int fd, const std::string& physicalPath) {
    struct statx file {};
    if (statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &file) != 0 ||
        (file.stx_mask & STATX_INO) == 0)
        return false;
    const std::optional<TMapping> mapping = MappingOf(handle);
    if (!mapping || mapping->Inode != file.stx_ino || mapping->Path != AsMapsShowIt(physicalPath))
        return false;
    if ((file.stx_mask & STATX_MNT_ID) == 0) return true;
    const auto device = MountDevice(file.stx_mnt_id);
    return !device || *device == std::make_pair(mapping->Major, mapping->Minor);
}

// Loads a named file unless others may replace it or a companion the loader would take with it.
// The walk judges every folder it holds on the file's way (the root, every folder above the file and
// every link's folder) and every link it follows, then the file itself; the file's dynamic section,
// read from the descriptor of the file judged, names the companions, judged in turn. Judged safe,
// the file is loaded under its real path, so that the loader's $ORIGIN is its own folder (unless
// others may add names there). No other account can change a name on that path, so the loader opens
// the file judged; the loaded file's identity is checked once more. The loader's messages name the
// file as given.
void* OpenJudgedFile(const std::string& file, std::string& error, bool& missing) {
    missing = false;
    std::string path = file;
    if (!FromRoot(path)) {
        error = CannotOpen(file, errno);
        return nullptr;
    }
    device::TPathWalk walk;
    std::string culprit;
    const bool walked = WalkJudged(walk, path, culprit);
    int err = walked ? 0 : errno;
    struct stat info {};
    if (walked && walk.Name().empty())
        err = EISDIR;
    else if (walked && fstatat(walk.Folder(), walk.Name().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        err = errno;
    if (!walked && walk.LinkRefused()) {
        error = Replaceable(file);
        return nullptr;
    }
    if (err != 0) {
        error = CannotOpen(file, err);
        missing = !device::FileExists(file);
        return nullptr;
    }
    if (!culprit.empty() || OthersMayChangeFile(info)) {
        error = Replaceable(file);
        return nullptr;
    }
    const std::string changed = device::Format(GetText(kTextChanged), {file});
    const device::TFd descriptor(
        openat(walk.Folder(), walk.Name().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat opened {};
    if (descriptor.Get() < 0) {
        error = CannotOpen(file, errno);
        return nullptr;
    }
    if (fstat(descriptor.Get(), &opened) != 0 || opened.st_dev != info.st_dev ||
        opened.st_ino != info.st_ino) {
        error = changed;
        return nullptr;
    }
    if (S_ISDIR(opened.st_mode)) {
        error = file + ": " + dgettext("libc", "cannot read file data") + ": " + std::strerror(EISDIR);
        return nullptr;
    }
    TElfDynamic dynamic;
    if (!ReadDynamic(descriptor.Get(), file, opened.st_size, dynamic, error)) return nullptr;
    // Where others may add names beside the file (a sticky folder everyone can write to), the
    // loader would take companions it looks for through $ORIGIN from them: the file is loaded
    // through its descriptor there, so that $ORIGIN names no folder.
    const bool throughDescriptor = OthersMayAddNames(walk.FolderStatus());
    TCompanionJudge companions;
    if (!companions.Judge(file, opened, std::move(dynamic),
                          throughDescriptor ? std::nullopt : std::optional<std::string>(walk.FolderPath()),
                          error))
        return nullptr;
    const std::string loadAs =
        throughDescriptor ? "/proc/self/fd/" + std::to_string(descriptor.Get()) : walk.PhysicalPath();
    void* handle = OpenFile(loadAs, error);
    if (handle == nullptr) {
        for (size_t at = error.find(loadAs + ":"); at != std::string::npos;
             at = error.find(loadAs + ":", at + file.size()))
            error.replace(at, loadAs.size(), file);
        // A companion it would have found beside itself.
        if (throughDescriptor && companions.OriginLeftOut() && error.rfind(file + ":", 0) != 0)
            error += "\r\n\r\n" + GetText(kTextNoCompanionBeside);
        return nullptr;
    }
    if (!LoadedFrom(handle, descriptor.Get(), walk.PhysicalPath())) {
        dlclose(handle);
        error = changed;
        return nullptr;
    }
    return handle;
}

int32_t Scan(TEntry e, size_t recordSize, std::vector<TFWScanRecord>& records) {
    records.clear();
    if (!Binding().Loaded) return kFWNotLoaded;
    // Zeroed, so a library that writes fewer records leaves zeros, never stale memory.
    std::vector<uint8_t> area(4 + QRBFW_MAX_RECORDS * recordSize, 0);
    const int32_t result = Entry<TScan>(e)(area.data());
    if (result == 0) records = DecodeScanArea(area, recordSize);
    return result;
}

int32_t Upload(TEntry e, uint32_t device, void* image, uint32_t size, QRBFWProgress progress,
               void* userData) {
    if (!Binding().Loaded) return kFWNotLoaded;
    return Entry<TUpload>(e)(device, image, size, progress, userData);
}

} // namespace

std::span<const char* const> FWEntryNames() {
    return kEntryNames;
}

bool LoadFWLibrary() {
    TBinding& b = Binding();
    if (b.Loaded) UnloadFWLibrary();
    b.LastError.clear();
    b.Loaded = false;
    b.Missing = false;

    bool named = false;
    const std::string file = LibraryToLoad(named);
    void* handle = nullptr;
    if (!named) {
        handle = OpenBareName(b.LastError, b.Missing);
    } else {
        handle = OpenJudgedFile(file, b.LastError, b.Missing);
    }
    if (handle == nullptr) return false;
    for (size_t i = 0; i < kEntryNames.size(); ++i) {
        b.Entries[i] = reinterpret_cast<QFunctionPointer>(dlsym(handle, kEntryNames[i]));
        if (b.Entries[i] == nullptr) {
            const std::string name = i == 0 ? "QRBFWInit" : kEntryNames[i];
            b.LastError = std::string(kWrongVersion) + kMissingFunction + name;
            b.Entries.fill(nullptr);
            dlclose(handle);
            return false;
        }
    }
    b.Handle = handle;
    b.Loaded = true;
    return true;
}

bool UnloadFWLibrary() {
    TBinding& b = Binding();
    b.LastError.clear();
    b.Entries.fill(nullptr);
    b.Loaded = false;
    bool ok = true;
    if (b.Handle != nullptr) {
        if (dlclose(b.Handle) != 0) {
            const char* text = dlerror();
            b.LastError = text != nullptr ? text : kFWLibraryFile;
            ok = false;
        }
        b.Handle = nullptr;
    }
    return ok;
}

bool FWLibLoaded() {
    return Binding().Loaded;
}

const std::string& FWLibLastError() {
    return Binding().LastError;
}

bool FWLibMissing() {
    return Binding().Missing;
}

bool FWLibErrorToShow() {
    TBinding& b = Binding();
    if (b.Loaded || b.LastError.empty()) return false;
    if (!b.Missing) return true;
    if (b.MissingReported) return false;
    b.MissingReported = true;
    return true;
}

void SetFWProgramFolder(const std::string& folder) {
    Binding().ProgramFolder = folder;
}

void SetFWLibraryPath(const std::string& path) {
    Binding().Path = path;
}

void ResetFWLibReport() {
    Binding().MissingReported = false;
}

void SetFWProcReader(TFWProcReader reader) {
    Binding().ProcReader = std::move(reader);
}

std::vector<TFWScanRecord> DecodeScanArea(std::span<const uint8_t> area, size_t recordSize) {
    std::vector<TFWScanRecord> records;
    if (area.size() < 4 || recordSize < 20) return records;
    const int32_t count = std::clamp<int32_t>(device::GetI32(area.data()), 0, QRBFW_MAX_RECORDS);
    const size_t fit = (area.size() - 4) / recordSize;
    const size_t n = std::min(static_cast<size_t>(count), fit);
    records.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = area.data() + 4 + i * recordSize;
        TFWScanRecord r;
        r.Address = device::GetU32(p);
        r.Kind = device::GetU32(p + 4);
        r.Version = device::GetU32(p + 8);
        r.Index = device::GetU32(p + 12);
        r.Number = device::GetU32(p + 16);
        if (recordSize >= 28) r.DeviceHandle = device::GetU32(p + 24);
        records.push_back(r);
    }
    return records;
}

int32_t FWNetInit(const std::string& localAddress, const std::string& subnetMask) {
    if (!Binding().Loaded) return kFWNotLoaded;
    return Entry<TInit>(eNetInit)(localAddress.c_str(), subnetMask.c_str());
}

int32_t FWNetScan(std::vector<TFWScanRecord>& records) {
    return Scan(eNetScan, QRBFW_NET_RECORD_SIZE, records);
}

int32_t FWUsbScan(std::vector<TFWScanRecord>& records) {
    return Scan(eUsbScan, QRBFW_USB_RECORD_SIZE, records);
}

int32_t FWNetUploadFWImg(uint32_t device, void* image, uint32_t size, QRBFWProgress progress,
                         void* userData) {
    return Upload(eNetUploadFW, device, image, size, progress, userData);
}

int32_t FWUsbUploadFWImg(uint32_t device, void* image, uint32_t size, QRBFWProgress progress,
                         void* userData) {
    return Upload(eUsbUploadFW, device, image, size, progress, userData);
}

int32_t FWNetUploadIPAddrImg(uint32_t device, void* image, uint32_t size, QRBFWProgress progress,
                             void* userData) {
    return Upload(eNetUploadIP, device, image, size, progress, userData);
}

int32_t FWUsbUploadIPAddrImg(uint32_t deviceHandle, void* image, uint32_t size, QRBFWProgress progress,
                             void* userData) {
    return Upload(eUsbUploadIP, deviceHandle, image, size, progress, userData);
}

int32_t FWCreateIPAddrImage(void*& image, uint32_t& size, const std::string& address,
                            const std::string& mask) {
    image = nullptr;
    size = 0;
    if (!Binding().Loaded) return kFWNotLoaded;
    return Entry<TMakeImage>(eCreateIPImage)(&image, &size, address.c_str(), mask.c_str());
}

int32_t FWLoadImage(void*& image, uint32_t& size, const std::string& fileName) {
    image = nullptr;
    size = 0;
    if (!Binding().Loaded) return kFWNotLoaded;
    return Entry<TLoadImage>(eLoadImage)(&image, &size, fileName.c_str());
}

int32_t FWFreeImage(void* image) {
    if (!Binding().Loaded) return kFWNotLoaded;
    return Entry<TFreeImage>(eFreeImage)(image);
}

std::string DoubleBackslashes(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        out += c;
        if (c == '\\') out += '\\';
    }
    return out;
}

} // namespace qrb::ui
