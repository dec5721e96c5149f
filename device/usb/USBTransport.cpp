/*
 * Talks to amplifier devices that appear as disks. A frame is written at the fixed communication
 * sector offset, and the device's reply is read back from the same offset. A scan lists disks,
 * keeps those whose cached and then freshly read inquiry identity matches, and checks each one's
 * block size and holder with an info frame. Each accepted disk becomes a TQRB730USBDevice in
 * devices_ and a master with the same index and name, and Exchange, keep-alive and GetDeviceName
 * reach the device through that shared index. Command frames carry one TCommandBlock each way. The
 * injected disk enumerator, which lists and opens disks, is required.
 */
#include "device/usb/USBTransport.h"

#include "device/Format.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace qrb::device {

namespace {

// No scan looks at more disks than this.
constexpr size_t kMaxDisks = 255;
// A command frame is written up to this many times; an info frame is written once.
constexpr int kWriteAttempts = 3;
constexpr int32_t kInvalidHandle = -1;

// Reads the payload length from the frame's decoded header.
uint32_t FramePayloadLength(const TSectorBytes& frame) {
    return TSectorFrame::Decode(frame).PayloadLength;
}

} // namespace

// The whole frame must have been transferred, and its stated payload length must equal
// TInfoAnswer::Size. A payload that fails to decode is also reported as WrongLength.
TSectorReply DecodeInfoReply(const TSectorBytes& reply, size_t count, TInfoAnswer& answer) {
    if (count != kSectorFrameSize) return TSectorReply::ShortTransfer;
    if (FramePayloadLength(reply) != TInfoAnswer::Size) return TSectorReply::WrongLength;
    return TInfoAnswer::Decode(reply.data() + kFramePayloadOffset, TInfoAnswer::Size, answer)
               ? TSectorReply::Ok
               : TSectorReply::WrongLength;
}

TSectorReply DecodeCommandReply(const TSectorBytes& reply, size_t count, TCommandBlock& answer,
                                uint32_t& length) {
    // Zeroed first, so a short transfer reports 0. It is set before the length check, so the
    // caller can log the wrong value it read.
    length = 0;
    if (count != kSectorFrameSize) return TSectorReply::ShortTransfer;
    length = FramePayloadLength(reply);
    if (length != TCommandBlock::Size) return TSectorReply::WrongLength;
    std::copy_n(reply.begin() + kFramePayloadOffset, TCommandBlock::Size, answer.Bytes.begin());
    return TSectorReply::Ok;
}

TI2CUSBControl::TI2CUSBControl(std::unique_ptr<IDiskEnumerator> disks)
    : TWireControl(kUSBWireTraits), disks_(std::move(disks)) {
    // Fails before any other state is set when no enumerator is given.
    if (!disks_) throw std::runtime_error("Error on creating USB control: no disk access");
    LogLevel = 0;
    I2CLogLevel = 0;
    SetKeepAlive(false);
}

TI2CUSBControl::~TI2CUSBControl() {
    SetKeepAlive(false);
    CloseDevices();
}

// --- scan and device list --------------------------------------------------------------------

bool TI2CUSBControl::Scan() {
    try {
        // Old devices are closed before the new listing. Keep-alive runs only when a device was
        // found and the program's end is not reached. Exceptions are wrapped with the bilingual
        // prefix.
        SetKeepAlive(false);
        CloseAll();
        FindUSBDevices();
        Log(0, Format("[USB] device status: %d device(s) found", static_cast<int32_t>(devices_.size())));
        if (!devices_.empty() && !EndReached()) SetKeepAlive(true);
        return true;
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Fehler beim Scannen von USB/Error on scanning of USB:\r\n") +
                                 e.what());
    }
}

bool TI2CUSBControl::CloseAll() {
    // Keep-alive stops before the devices are destroyed, and the generation is advanced once they
    // and the masters are cleared.
    SetKeepAlive(false);
    CloseDevices();
    ClearMasters();
    AdvanceGeneration();
    return true;
}

void TI2CUSBControl::CloseDevices() {
    // Cleared before the devices it may point to are destroyed.
    current_ = nullptr;
    devices_.clear(); // each device closes its disk
}

bool TI2CUSBControl::FrameFitsBlockSize(uint32_t blockSize) {
    // Both the sector offset and the frame size must be whole multiples of the logical block size.
    // Zero is rejected before the modulo, which would otherwise divide by zero.
    return blockSize != 0 && kCommunicationSectorOffset % blockSize == 0 && kSectorFrameSize % blockSize == 0;
}

bool TI2CUSBControl::FindUSBDevices() {
    bool adminReported = false;
    std::vector<TDiskEntry> disks = disks_->ListDisks();
    // Disks past the cap are dropped from the end of the list.
    if (disks.size() > kMaxDisks) disks.resize(kMaxDisks);

    for (const TDiskEntry& entry : disks) {
        // Only a disk the kernel already knows as an amplifier is opened at all.
        if (!IsQRB730Identity(entry.CachedInquiry)) continue;
        // From the program's end on the scan stops at its next request: a disk's inquiry, its
        // info request.
        if (ScanMustStop()) break;

        TDiskOpenResult opened = disks_->Open(entry);
        if (opened.Error == TDiskOpenError::Permission) {
            // The privileges message is logged once per scan, however many disks are refused.
            if (!adminReported) Log(0, "[USB] You need administrator privileges to control QRB-730 devices!");
            adminReported = true;
            continue;
        }
        if (opened.Error != TDiskOpenError::None || !opened.Disk) {
            Log(0, Format("[USB] device \"%s\" could not be opened: %s", entry.Name, opened.ErrorText));
            continue;
        }
        std::unique_ptr<IRawDisk> disk = std::move(opened.Disk);

        // The device's own answer decides; the kernel's copy only spares opening other disks.
        std::vector<uint8_t> inquiry;
        std::string inquiryError;
        // A failed inquiry skips the disk without a log entry.
        if (!disk->Inquiry(inquiry, inquiryError)) continue;
        const std::string identity = InquiryIdentityText(inquiry);
        if (identity != kQRB730Identity) continue;

        if (!FrameFitsBlockSize(disk->LogicalBlockSize())) {
            Log(0,
                Format("[USB] device \"%s\" skipped: logical block size %d does not allow the communication "
                       "sector!",
                       entry.Name, static_cast<int64_t>(disk->LogicalBlockSize())));
            continue;
        }

        if (ScanMustStop()) break;
        TInfoAnswer info;
        if (!RequestInfo(disk.get(), info)) {
            Log(0, Format("[USB] no answer to info request at \"%s\".", identity));
            continue;
        }
        // Only the holder given to HolderIs is accepted; any other holder is logged as already
        // connected and skipped.
        if (!info.HolderIs(127, 0, 1, 1)) {
            Log(0, Format("[USB] device \"%s\" found. Device is already connected to %s", entry.Name,
                          info.HolderText()));
            continue;
        }
        // The index is the count before push_back, so device and master share it. Index 0 is named
        // "USB Device 1".
        const int32_t index = static_cast<int32_t>(devices_.size());
        const std::string name = Format("USB Device %d", index + 1);
        devices_.push_back(std::make_unique<TQRB730USBDevice>(std::move(disk), name));
        AddMaster(std::make_unique<TI2CMaster>(name, index));
        Log(0, Format("[USB] device \"%s\" (%s) found. QRB730 device (series %d), serial is %5.5d", name,
                      identity, info.Series, info.Serial));
    }
    return true;
}

// --- frames ----------------------------------------------------------------------------------

bool TI2CUSBControl::RequestInfo(IRawDisk* disk, TInfoAnswer& answer) {
    // Seeks to the offset, writes the whole info frame once, then reads the reply from the same
    // offset, with no retry. A BuildSectorFrame failure is logged as a checksum error.
    if (disk == nullptr) return false;
    TSectorBytes frame{};
    const auto request = TInfoRequest::Encode();
    if (!BuildSectorFrame(kFrameTypeInfo, kInfoFrameTimeout, request, frame)) {
        Log(0, "[USB] error while calculating MD5 checksum!");
        return false;
    }
    std::string error;
    if (!disk->Seek(kCommunicationSectorOffset, error)) {
        Log(0, "[USB] error while addressing info sector!");
        return false;
    }
    const TDiskTransfer w = disk->WriteAt(kCommunicationSectorOffset, frame);
    if (!w.Ok) {
        Log(0, "[USB] error while writing to info sector: " + w.ErrorText);
        return false;
    }
    // A partial write fails, because the device needs the whole frame.
    if (w.Count != kSectorFrameSize) {
        Log(0, "[USB] error while writing to info sector: no all bytes of info request were written!");
        return false;
    }

    TSectorBytes reply{};
    const TDiskTransfer r = disk->ReadAt(kCommunicationSectorOffset, reply);
    if (!r.Ok) {
        Log(0, "[USB] error while reading from info sector: " + r.ErrorText);
        return false;
    }
    // Any decode failure, including a short transfer, is logged as an invalid length.
    if (DecodeInfoReply(reply, r.Count, answer) != TSectorReply::Ok) {
        Log(0, "[USB] error while reading from info sector: invalid length of info request answer!");
        return false;
    }
    return true;
}

// The frame is built field by field, with the digest computed over the request bytes. The seek is
// done once, then the write is tried up to kWriteAttempts times, and only a full frame counts as
// success. lastError keeps the reason of the last attempt: short, failed, short ends with the EIO
// text.
bool TI2CUSBControl::WriteRequest(IRawDisk* disk, const TCommandBlock& request, uint32_t timeout) {
    if (disk == nullptr) {
        Log(1, Format("[USB] write error: invalid device handle %d", kInvalidHandle));
        return false;
    }
    TSectorBytes frame{};
    TSectorFrame f;
    f.FrameType = kFrameTypeCommand;
    f.PayloadLength = static_cast<uint32_t>(TCommandBlock::Size);
    f.Timeout = timeout;
    std::copy(request.Bytes.begin(), request.Bytes.end(), f.Payload.begin());
    if (!ComputeFrameDigest(request.Bytes, f.Digest)) {
        Log(1, "[USB] write error while calculating MD5 checksum!");
        return false;
    }
    f.Encode(frame);
    std::string error;
    if (!disk->Seek(kCommunicationSectorOffset, error)) {
        Log(1, "[USB] write error while addressing communication sector!");
        return false;
    }
    std::string lastError;
    for (int attempt = 1; attempt <= kWriteAttempts; ++attempt) {
        const TDiskTransfer w = disk->WriteAt(kCommunicationSectorOffset, frame);
        if (w.Ok && w.Count == kSectorFrameSize) return true;
        if (w.Ok) {
            Log(1,
                Format("[USB] write error (%d): not all bytes of command structure were written!", attempt));
            // A short transfer sets no error of its own.
            lastError = SystemErrorText(EIO);
        } else {
            Log(1, Format("[USB] write error (%d)!", attempt));
            lastError = w.ErrorText;
        }
    }
    Log(1, "[USB] write error while writing to communication sector: " + lastError);
    return false;
}

bool TI2CUSBControl::ReadResponse(IRawDisk* disk, TCommandBlock& answer) {
    if (disk == nullptr) {
        Log(0, Format("[USB] read error: invalid device handle %d", kInvalidHandle));
        return false;
    }
    TSectorBytes reply{};
    // Reads once with no retry. The outcome of DecodeCommandReply decides which log entry is
    // written.
    const TDiskTransfer r = disk->ReadAt(kCommunicationSectorOffset, reply);
    if (!r.Ok) {
        Log(0, "[USB] error while reading from communication sector: " + r.ErrorText);
        return false;
    }
    uint32_t length = 0;
    switch (DecodeCommandReply(reply, r.Count, answer, length)) {
    case TSectorReply::Ok:
        return true;
    case TSectorReply::ShortTransfer:
        Log(0, Format("[USB] read error: invalid length of transfer block (is %d, should be %d)!",
                      static_cast<int64_t>(r.Count), static_cast<int32_t>(kSectorFrameSize)));
        return false;
    case TSectorReply::WrongLength:
        // WrongLength leaves the switch and is logged below with the length read from the frame.
        break;
    }
    Log(0, Format("[USB] read error: invalid length of command packet (is %d, should be %d)!",
                  static_cast<int32_t>(length), static_cast<int32_t>(TCommandBlock::Size)));
    return false;
}

TWireDevice* TI2CUSBControl::FindEntry(int index) {
    // Returns null for an index outside devices_, which has the same indexes as Masters.
    if (index < 0 || static_cast<size_t>(index) >= devices_.size()) return nullptr;
    return devices_[static_cast<size_t>(index)].get();
}

bool TI2CUSBControl::Exchange(TWireDevice& device, const TCommandBlock& request, TCommandBlock& answer) {
    // The cast relies on FindEntry, which only hands out TQRB730USBDevice objects from devices_.
    auto& usb = static_cast<TQRB730USBDevice&>(device);
    current_ = &usb;
    // The reply is read only when the write succeeded; current_ points at the device only during
    // this exchange.
    const bool ok = WriteRequest(usb.Handle.get(), request, kCommandFrameTimeout) &&
                    ReadResponse(usb.Handle.get(), answer);
    current_ = nullptr;
    return ok;
}

// --- keep-alive ------------------------------------------------------------------------------

void TI2CUSBControl::KeepAliveTimer(const void*) {
    // Each device is asked for its info in turn. It counts as lost when the request fails or
    // another holder answers. The first lost device stops keep-alive, is logged and goes to
    // DeviceLost, and the rest of the list is not checked on this tick.
    for (const auto& device : devices_) {
        TInfoAnswer info;
        if (RequestInfo(device->Handle.get(), info) && info.HolderIs(127, 0, 1, 1)) continue;
        SetKeepAlive(false);
        const std::string name = device->Name;
        Log(0, Format("[USB] %s is lost.", name));
        // The handler may rescan or close everything: nothing of the list is used after it.
        DeviceLost(name);
        return;
    }
}

// --- device name ----------------------------------------------------------------------------

void TI2CUSBControl::GetDeviceName(int32_t index, std::string& text) {
    if (!CheckIndex(index, text)) return;
    const auto i = static_cast<size_t>(index);
    // The name comes from devices_ when the index is within it, and from the master otherwise. For
    // example, index 0 gives "USB Device 1 (0)".
    const std::string& name = i < devices_.size() ? devices_[i]->Name : Masters[i].Name;
    text = Format("%s (%d)", name, index);
}

std::unique_ptr<TI2CControl> CreateUSBControl() {
    // Builds the USB control on the system's disk enumerator.
    return std::make_unique<TI2CUSBControl>(MakeSystemDiskEnumerator());
}

} // namespace qrb::device
