/*
 * Helpers shared by the raw and XML setup code: serial text formatting, a test over present
 * channels, file-name splitting, blank trimming, and an atomic file write that turns a failure
 * into a message.
 */
#include "model/SetupCommon.h"

#include "device/FileUtil.h"
#include "device/Format.h"

namespace qrb::model {

std::string SetupSerialText(int64_t first, int64_t second) {
    // Zero-padded to two and three digits, so 1 and 42 give "01-042".
    return device::Format("%2.2d-%3.3d", first, second);
}

bool EveryPresentChannel(const TSetupModel& model, const std::function<bool(const TQRBRawChannel&)>& found) {
    for (const TQRBRawChannel* ch : model.Channels)
        if (ch != nullptr && ch->Present && !found(*ch)) return false;
    return true;
}

std::string ExtractFileExt(std::string_view fileName) {
    const size_t dot = fileName.find_last_of("./");
    // Searching for '.' and '/' together ignores a dot inside a directory name: "a.d/setup" gives
    // empty, while "a/b.cfg" gives ".cfg".
    if (dot == std::string_view::npos || fileName[dot] != '.') return {};
    return std::string(fileName.substr(dot));
}

std::string RemoveFileExt(std::string_view fileName) {
    return std::string(fileName.substr(0, fileName.size() - ExtractFileExt(fileName).size()));
}

std::string ExtractFileName(std::string_view fileName) {
    const size_t slash = fileName.find_last_of('/');
    return std::string(slash == std::string_view::npos ? fileName : fileName.substr(slash + 1));
}

std::string TrimText(std::string_view text) {
    size_t begin = 0, end = text.size();
    // Bytes are compared as unsigned, so UTF-8 bytes of 0x80 and up are kept and only bytes up to
    // 0x20 are stripped.
    while (begin < end && static_cast<uint8_t>(text[begin]) <= ' ')
        ++begin;
    while (end > begin && static_cast<uint8_t>(text[end - 1]) <= ' ')
        --end;
    return std::string(text.substr(begin, end - begin));
}

bool WriteSetupFile(const std::string& fileName, std::string_view bytes, std::string& error,
                    const std::string& kind) {
    device::TFileError failure;
    if (device::WriteFileAtomic(fileName, bytes, failure)) return true;
    // The code, then the file once and why.
    error = device::Format("Error while writing %s file (%d): %s (%s)", kind, failure.Code, fileName,
                           failure.Reason);
    return false;
}

} // namespace qrb::model
