/*
 * Reads and writes the binary setup file, which is a bare run of fixed-size channel records with
 * no header. TFileChannelRecord decodes and encodes one record. TSetupFile reads a whole file into
 * entries keyed "version.serial". It keeps them either in file order with empty slots kept, or
 * sorted by key with empty slots and duplicate keys dropped, so lookups can binary search. The
 * Raw* functions build on these: save writes one record per model channel, the check parses the
 * file, and load applies matching records to present channels by key or by position.
 */
#include "model/SetupRaw.h"

#include "device/ByteOrder.h"
#include "device/Cp1252.h"
#include "device/FileUtil.h"
#include "device/Format.h"
#include "device/StringList.h"

#include <algorithm>
#include <cstring>

namespace qrb::model {

namespace {

using device::Format;

// Byte offsets inside one record. The name field starts at 0 and the description at NameField;
// each begins with a length byte followed by its characters.
constexpr size_t kVersionOffset = 232;
constexpr size_t kSerialOffset = 236;
constexpr size_t kSensorTypeOffset = 240;
constexpr size_t kImageOffset = 242;
constexpr size_t kStatValOffset = 262;
constexpr size_t kLowValOffset = 263;

constexpr const char* kInvalidFormat = "invalid fileformat!";

// A length-prefixed text. The length byte is clamped to maxChars, so a damaged length cannot read
// past its field. The bytes are Windows-1252 and come back as UTF-8.
std::string GetShortString(const uint8_t* p, size_t maxChars) {
    const size_t n = std::min<size_t>(p[0], maxChars);
    return device::Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(p + 1), n));
}

void PutShortString(uint8_t* p, size_t maxChars, const std::string& text) {
    // Texts that do not fit are cut to maxChars bytes after conversion, so the stored length never
    // exceeds the field.
    const std::string bytes = device::Utf8ToCp1252(text);
    const size_t n = std::min(bytes.size(), maxChars);
    p[0] = static_cast<uint8_t>(n);
    std::memcpy(p + 1, bytes.data(), n);
}

// The whole file, taken through the path walk as saves take it; a failed read names the file and
// says why after the error code.
std::string ReadSetupBytes(const std::string& fileName) {
    // Checked first, so a missing file gets its own message before any read is tried.
    if (device::FindFile(fileName) == device::TFileAt::None)
        throw ESetupFileError("Setup file does not exist!");
    std::string bytes;
    device::TFileError error;
    // MaxBytes bounds the read; ReadFileBytes fills error with the code and reason used in the
    // message.
    if (!device::ReadFileBytes(fileName, bytes, error, TSetupFile::MaxBytes))
        throw ESetupFileError(
            Format("Error while loading setup file (%d): %s (%s)", error.Code, fileName, error.Reason));
    return bytes;
}

std::string ChannelKey(const TQRBRawChannel& ch) {
    // Same "version.serial" form as TFileChannelRecord::Key, so a channel can be looked up in a
    // TSetupFile; version 2 and serial 17 give "2.17".
    return Format("%d.%d", ch.Info.Version, ch.Info.Serial);
}

bool NameUsable(const std::string& fileName) {
    // A name made only of blanks counts as empty.
    return !TrimText(fileName).empty();
}

} // namespace

// ---- Record -------------------------------------------------------------------------------

bool TFileChannelRecord::Decode(const uint8_t* data, size_t len, TFileChannelRecord& out) {
    // Returns false without touching out when the buffer is shorter than one record.
    if (data == nullptr || len < Size) return false;
    // One byte of each field holds the length, hence the -1 on the character limit.
    out.ChannelName = GetShortString(data, NameField - 1);
    out.Description = GetShortString(data + NameField, DescriptionField - 1);
    out.Version = device::GetI32(data + kVersionOffset);
    out.Serial = device::GetI32(data + kSerialOffset);
    out.SensorType = device::GetU16(data + kSensorTypeOffset);
    device::TChannelImage::Decode(data + kImageOffset, device::TChannelImage::Size, out.Image);
    out.ADC8StatVal = data[kStatValOffset];
    out.ADC8LowVal = data[kLowValOffset];
    return true;
}

void TFileChannelRecord::Encode(uint8_t* out) const {
    // Zeroing first makes unused text bytes and the gaps between fields zero, so equal records
    // encode to equal bytes.
    std::memset(out, 0, Size);
    PutShortString(out, NameField - 1, ChannelName);
    PutShortString(out + NameField, DescriptionField - 1, Description);
    // Signed values are stored as their 32-bit pattern.
    device::PutU32(out + kVersionOffset, static_cast<uint32_t>(Version));
    device::PutU32(out + kSerialOffset, static_cast<uint32_t>(Serial));
    device::PutU16(out + kSensorTypeOffset, SensorType);
    Image.Encode(out + kImageOffset);
    out[kStatValOffset] = ADC8StatVal;
    out[kLowValOffset] = ADC8LowVal;
}

std::string TFileChannelRecord::Key() const {
    return Format("%d.%d", Version, Serial);
}

bool TFileChannelRecord::IsPlaceholder() const {
    // A record with zero version, serial and sensor type and a default image is an empty slot, not
    // a channel.
    return Version == 0 && Serial == 0 && SensorType == 0 && Image == device::TChannelImage{};
}

bool ToFileRecord(const TQRBRawChannel& ch, TFileChannelRecord& rec) {
    try {
        // Text conversion may throw; the record is then reported as unusable instead of passing
        // the exception on.
        rec.ChannelName = device::Utf8Cut(device::ToModelText(ch.ChannelName), kChannelNameLength);
        rec.Description = device::Utf8Cut(device::ToModelText(ch.Description), kDescriptionLength);
        rec.Version = ch.Info.Version;
        rec.Serial = ch.Info.Serial;
        rec.SensorType = ch.SensorType;
        rec.Image = ch.Current;
        rec.ADC8StatVal = ch.ADC8StatVal;
        rec.ADC8LowVal = ch.ADC8LowVal;
        return true;
    } catch (const std::exception&) {
        // RawSaveSetup leaves out a channel whose record cannot be built.
        return false;
    }
}

void ApplyFileRecord(const TFileChannelRecord& rec, TQRBRawChannel& ch) {
    // Version and serial are not copied, so the channel keeps its own identity. The stored image
    // goes to Pending rather than Current.
    ch.SensorType = rec.SensorType;
    ch.SetChannelName(rec.ChannelName);
    ch.SetDescription(rec.Description);
    ch.Pending = rec.Image;
    ch.ADC8StatVal = rec.ADC8StatVal;
    ch.ADC8LowVal = rec.ADC8LowVal;
}

// ---- Whole file ---------------------------------------------------------------------------

TSetupFile::TSetupFile(const std::string& fileName, bool sorted) : FileName(fileName), sorted_(sorted) {
    // Throws ESetupFileError when the file is missing, unreadable or malformed.
    Parse(ReadSetupBytes(fileName));
}

TSetupFile TSetupFile::FromBytes(std::string_view bytes, bool sorted, std::string fileName) {
    TSetupFile f(sorted, std::move(fileName));
    f.Parse(bytes);
    return f;
}

void TSetupFile::Parse(std::string_view bytes) {
    // Parsing again replaces any earlier entries.
    entries_.clear();
    // A trailing part shorter than a record is a cut file.
    if (bytes.size() % TFileChannelRecord::Size != 0) throw ESetupFileError(kInvalidFormat);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    for (size_t pos = 0; pos < bytes.size(); pos += TFileChannelRecord::Size) {
        TEntry e;
        // Each slice here is exactly one record, so Decode has enough bytes.
        TFileChannelRecord::Decode(data + pos, TFileChannelRecord::Size, e.Channel.Rec);
        const TFileChannelRecord& r = e.Channel.Rec;
        if (r.IsPlaceholder()) {
            // Unsorted files keep empty slots so that entry i stays record i of the file; their
            // Key stays empty.
            if (!sorted_) entries_.push_back(std::move(e));
            continue;
        }
        // A version outside 1 to 3 rejects the whole file, not just this record.
        if (r.Version < 1 || r.Version > 3) throw ESetupFileError(kInvalidFormat);
        e.Key = r.Key();
        if (!sorted_) {
            entries_.push_back(std::move(e));
            continue;
        }
        // Inserting at the lower bound keeps entries_ ordered by CompareText, which the binary
        // search in IndexOf relies on.
        const auto at = std::lower_bound(
            entries_.begin(), entries_.end(), e.Key,
            [](const TEntry& a, const std::string& k) { return device::CompareText(a.Key, k) < 0; });
        if (at != entries_.end() && device::SameText(at->Key, e.Key)) continue; // the first one stays
        entries_.insert(at, std::move(e));
    }
}

int TSetupFile::IndexOf(std::string_view key) const {
    // Placeholders in an unsorted file have empty keys, so an empty key would match them; it is
    // refused up front.
    if (key.empty()) return -1;
    if (sorted_) {
        const auto at =
            std::lower_bound(entries_.begin(), entries_.end(), key, [](const TEntry& a, std::string_view k) {
                return device::CompareText(a.Key, k) < 0;
            });
        // The binary search lands on the first key not ordered before the wanted one, and it
        // counts only if SameText calls it equal.
        return at != entries_.end() && device::SameText(at->Key, key)
                   ? static_cast<int>(at - entries_.begin())
                   : -1;
    }
    // Unsorted entries are scanned in file order, and the first match wins.
    for (size_t i = 0; i < entries_.size(); ++i)
        if (device::SameText(entries_[i].Key, key)) return static_cast<int>(i);
    return -1;
}

// ---- File operations ----------------------------------------------------------------------

bool RawSaveSetup(const std::string& fileName, const TSetupModel& model, std::string& error) {
    std::string bytes;
    // Reserves room for one record per channel; skipped channels only leave reserved space unused.
    bytes.reserve(model.Channels.size() * TFileChannelRecord::Size);
    // Every non-null channel is written, present or not, in model order.
    for (const TQRBRawChannel* ch : model.Channels) {
        TFileChannelRecord rec;
        if (ch == nullptr || !ToFileRecord(*ch, rec)) continue;
        uint8_t buf[TFileChannelRecord::Size];
        rec.Encode(buf);
        bytes.append(reinterpret_cast<const char*>(buf), sizeof buf);
    }
    // WriteSetupFile replaces the file and builds the failure text with kind "setup".
    return WriteSetupFile(fileName, bytes, error);
}

bool RawCheckSetupFile(const std::string& fileName, bool& valid, std::string& error) {
    error.clear();
    // Both outputs are reset first, so any failure reports valid as false.
    valid = false;
    // A link the path walk refuses is left to the read, which says why.
    if (!NameUsable(fileName) || device::FindFile(fileName) == device::TFileAt::None) {
        error = "Invalid file or empty filename!";
        return false;
    }
    try {
        // A sorted parse checks each record's size and version; nothing else from the file is
        // used.
        TSetupFile file(fileName, true);
        valid = true;
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

bool RawGetSetupChannelCount(const std::string& fileName, int channelCount, bool& countsEqual,
                             std::string& error) {
    error.clear();
    countsEqual = false;
    try {
        // Read unsorted, so empty slots and duplicate keys count toward the total, which then
        // equals the file's record count.
        TSetupFile file(fileName, false);
        countsEqual = file.Count() == channelCount;
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

bool RawSetupSerialsMatch(const std::string& fileName, const TSetupModel& model, bool& serialsMatch,
                          std::string& error) {
    error.clear();
    serialsMatch = false;
    try {
        TSetupFile file(fileName, true);
        // An empty file gets this message rather than a lookup on no entries.
        if (file.Count() == 0) throw ESetupFileError("List index out of bounds (0)");
        // The file is sorted, so entry 0 holds the smallest key by CompareText; the part after its
        // dot is taken as the serial.
        const std::string& first = file.Key(0);
        const size_t dot = first.find('.');
        int32_t serial = 0;
        if (dot == std::string::npos || !device::TryStrToInt(first.substr(dot + 1), serial))
            throw ESetupFileError(Format("'%s' is not a valid integer value", first));
        // Simulated channels number their serials from 0xFF00.
        if (serial >= 0xFF00) {
            serialsMatch = true;
            return true;
        }
        // Otherwise each present model channel needs a record with its key; absent channels are
        // not checked.
        serialsMatch = EveryPresentChannel(
            model, [&](const TQRBRawChannel& ch) { return file.IndexOf(ChannelKey(ch)) >= 0; });
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

bool RawLoadSetup(const std::string& fileName, bool bySerial, const TSetupModel& model, std::string& error) {
    error.clear();
    if (!NameUsable(fileName)) {
        error = "Invalid or empty filename!";
        return false;
    }
    try {
        // By serial, the file is read sorted for key lookup. By position, it is read unsorted so
        // that index i matches record i.
        TSetupFile file(fileName, bySerial);
        for (size_t i = 0; i < model.Channels.size(); ++i) {
            TQRBRawChannel* ch = model.Channels[i];
            if (ch == nullptr || !ch->Present) continue;
            int at = -1;
            if (bySerial)
                at = file.IndexOf(ChannelKey(*ch));
            else if (static_cast<int>(i) < file.Count() && !file.IsPlaceholder(static_cast<int>(i)))
                at = static_cast<int>(i);
            // Channels without a match keep their settings. An exception partway through leaves
            // the channels before it already changed.
            if (at >= 0) ApplyFileRecord(file.Channel(at).Rec, *ch);
        }
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

} // namespace qrb::model
