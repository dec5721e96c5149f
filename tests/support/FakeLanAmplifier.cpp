/*
 * Runs a scripted amplifier on a thread of its own: a TCP server that answers the block protocol
 * on a data port and a short identification exchange on the next port. It answers from simulated
 * I2C chips, a master image, per-slot channel info and calibration tables. Each request block is
 * decoded, logged and handled to a payload. The first matching queued fault may drop, change,
 * delay, split or replace the answer. The answer is then queued with a due time that the poll loop
 * honours. Public methods lock the shared mutex to set state or read logs; connection actions are
 * posted as closures that the server thread runs after an eventfd wake.
 */
#include "tests/support/FakeLanAmplifier.h"

#include "device/HWVocabulary.h"
#include "device/sim/SimChips.h"
#include "tests/support/ChipEmulations.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <random>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qrb::test {

using namespace qrb::device;
using Clock = std::chrono::steady_clock;

// ---- the fake's own codec ------------------------------------------------------------------------

namespace fakewire {

// Reads four bytes as a little-endian 32-bit value.
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Writes v as four little-endian bytes, lowest first.
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// The header is eight 32-bit fields at offsets 0 to 28, and the payload follows at 32. At most
// 1400 payload bytes are copied whatever PayloadLength claims, so the caller's block must hold at
// least 1432 bytes.
TRequest TRequest::Decode(const uint8_t* block) {
    TRequest r;
    r.Magic = Get32(block + 0);
    r.Group = Get32(block + 4);
    r.Command = Get32(block + 8);
    r.Size = Get32(block + 12);
    r.Direction = Get32(block + 16);
    r.SeqHigh = Get32(block + 20);
    r.SeqLow = Get32(block + 24);
    r.PayloadLength = Get32(block + 28);
    size_t n = std::min<size_t>(r.PayloadLength, 1400);
    r.Payload.assign(block + 32, block + 32 + n);
    return r;
}

// The size field always carries kBlockSize. The length field carries the real payload length
// capped at 1400, unless PayloadLength is set, which lets a fault announce a length that does not
// match the payload.
std::array<uint8_t, kBlockSize> TAnswer::Encode() const {
    std::array<uint8_t, kBlockSize> b{};
    Put32(&b[0], kMagic);
    Put32(&b[4], Group);
    Put32(&b[8], Command);
    Put32(&b[12], kBlockSize);
    Put32(&b[16], Direction);
    Put32(&b[20], SeqHigh);
    Put32(&b[24], SeqLow);
    size_t n = std::min<size_t>(Payload.size(), 1400);
    Put32(&b[28], PayloadLength ? *PayloadLength : uint32_t(n));
    std::copy(Payload.begin(), Payload.begin() + static_cast<std::ptrdiff_t>(n), b.begin() + 32);
    return b;
}

// Puts the holder bytes at offset 4, the series at 26 and the serial at 30, little-endian; every
// other byte stays zero.
std::array<uint8_t, kInfoAnswerSize> EncodeInfoAnswer(std::array<uint8_t, 4> holder, int32_t series,
                                                      int32_t serial) {
    std::array<uint8_t, kInfoAnswerSize> a{};
    std::copy(holder.begin(), holder.end(), a.begin() + 4);
    Put32(&a[26], uint32_t(series));
    Put32(&a[30], uint32_t(serial));
    return a;
}

} // namespace fakewire

// ---- implementation -------------------------------------------------------------------------------

namespace {

// The write-sequence command, whose answer starts with a one-byte status instead of the usual
// 32-bit one; Handle and the Status fault both treat it separately.
constexpr uint32_t kWriteSeqCode = 0x20002;

std::vector<uint8_t> Bytes32(uint32_t v) {
    std::vector<uint8_t> b(4);
    fakewire::Put32(b.data(), v);
    return b;
}

// Returns a non-blocking, close-on-exec listening socket with SO_REUSEADDR and a backlog of 16, or
// -1 when the address does not parse or bind or listen fails; the socket is closed on failure.
int ListenOn(const std::string& address, uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The port the socket is really bound to, in host byte order.
uint16_t LocalPort(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

} // namespace

// All state of the server. The configuration, the logs and the device model are shared between
// test threads and the server thread under one mutex. The client list lives only inside Run.
struct TFakeLanAmplifier::TImpl {
    // What happens after an output item is sent: nothing, a close with a TCP reset, or a normal
    // close.
    enum class TAction { None, Reset, Close };
    // Bytes to send no earlier than Due; an item with no bytes only carries its action.
    struct TOut {
        Clock::time_point Due;
        std::vector<uint8_t> Bytes;
        TAction Then = TAction::None;
    };
    // One accepted connection. Info marks connections on the info port; Closed marks it for Run to
    // close and remove at the end of the round.
    struct TClient {
        int Fd = -1;
        bool Info = false;
        bool Closed = false;
        std::vector<uint8_t> In;
        std::deque<TOut> Out;
        size_t OutSent = 0; // bytes of Out.front() already sent
    };

    // Builds one virtual channel per configured channel and fills that many slots with defaults.
    // The defaults use row 0 for version 1 and row 1 otherwise. The serials run 0xFF00, 0xFF01 and
    // so on by slot.
    explicit TImpl(const TFakeAmpConfig& c)
        : config(c), master("FAKE", c.Channels, c.Version, 0), group("FAKE_channelgroup_00", 0, 0) {
        for (int32_t s = 0; s < c.Channels; ++s) {
            channels.push_back(
                std::make_unique<TI2CVirtualChannel>("FAKE_channel_" + std::to_string(s), 0, s));
        }
        const size_t row = c.Version < 2 ? 0 : 1;
        for (int32_t s = 0; s < 8; ++s) {
            TChannelInfoSlot& slot = slots[size_t(s)];
            // Slots at or beyond the channel count stay zeroed, so they report nothing present.
            if (s >= c.Channels) continue;
            slot.Present = 1;
            slot.Fitted = 1;
            slot.ADC8LowVal = 124;
            slot.HasADC18 = 1;
            slot.HasCalibTable = 1;
            ApplyDefaultChannelInfo(slot.Info, row);
            slot.Current = slot.Info.Defaults;
            slot.Info.Stored = slot.Info.Defaults;
            slot.Info.Version = uint8_t(c.Version);
            slot.Info.Reserved1 = {0, 1, 184, 0, 0, 0, 0}; // as the simulated channels report
            slot.Info.Serial = uint16_t(0xFF00 + s);
            slot.Info.Features = 5;
            slot.Info.FilterType = 2;
        }
        holder = c.Holder;
    }

    // ---- configuration, guarded by mutex
    TFakeAmpConfig config;
    // Guards every group below; changed is notified whenever the logs, the connection counts or
    // actionsDone change, which the Wait methods rely on.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::deque<TFakeFault> faults;
    size_t infoAnswerBytes = fakewire::kInfoAnswerSize;
    bool infoSilent = false;
    std::array<uint8_t, 4> holder{};
    // Closures from Post and PostAndWait, run in posting order on the server thread with the
    // client list.
    std::vector<std::function<void(std::vector<TClient>&)>> actions; // run on the server thread
    // actionsPosted counts every closure ever posted and actionsDone every one already run, so
    // PostAndWait can wait for its own closure's number.
    uint64_t actionsPosted = 0;
    uint64_t actionsDone = 0;

    // ---- logs, guarded by mutex
    std::vector<fakewire::TRequest> requests;
    std::function<void(const fakewire::TRequest&, size_t)> requestHook;
    std::function<void()> infoHook;
    std::vector<TFakeChipWrite> chipWrites;
    size_t infoRequests = 0;
    size_t infoConnections = 0;
    size_t dataConnections = 0;
    // Data connections open right now: raised on accept, lowered when Run closes one, and zeroed
    // when Run ends.
    size_t openData = 0;

    // ---- device model, guarded by mutex
    TI2CVirtualMaster master;
    TI2CVirtualChannelGroup group;
    std::vector<std::unique_ptr<TI2CVirtualChannel>> channels;
    std::array<TChannelInfoSlot, 8> slots{};
    std::array<TChannelCalibTable, 8> calib{};
    std::array<size_t, 8> calibWrites{};
    // The multiplexer selection: groupSel is -1 after a group mask with no bit set, and only group
    // 0 with a slot below the channel count selects a channel.
    int32_t groupSel = 0, slotSel = 0, pathSel = 0;
    bool locked = false;
    int32_t irqMode = 0;
    int32_t adc8Status = 0;
    TDeviceADC8 adc8{};
    std::array<int32_t, 4> fw{2, 6, 9, 666};
    // Extra chips keyed by slot and address; slot -1 answers whatever is selected. The pointers
    // come from SetChip and are not owned here.
    std::map<std::pair<int32_t, uint8_t>, TSimChip*> extraChips;

    // ---- server
    int dataListen = -1;
    // Listening sockets, -1 while closed.
    int infoListen = -1;
    bool infoListening = true;
    bool dataListening = true;

    // Runs on the server thread, so the next poll set already reflects the change. Turning
    // listening off closes the socket and drops connections still waiting in its queue; turning it
    // on binds the same port again.
    void SetListening(int& fd, bool& flag, bool listening, const std::string& address, uint16_t port) {
        if (listening == flag) return;
        if (!listening) {
            ::close(fd);
            fd = -1;
        } else {
            fd = ListenOn(address, port);
        }
        flag = listening;
    }
    // eventfd that each Wake raises and Run reads back, so poll returns when actions are posted or
    // on stop.
    int wake = -1;
    std::atomic<bool> stop{false};
    std::thread thread;

    // Each write adds 1 to the eventfd counter; one read in Run consumes them all, so several
    // posts between rounds need only one wake.
    void Wake() {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake, &one, sizeof one);
    }

    // Queues the closure and wakes the server thread without waiting for it to run.
    void Post(std::function<void(std::vector<TClient>&)> fn) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            actions.push_back(std::move(fn));
            ++actionsPosted;
        }
        Wake();
    }

    // target is this closure's number; since closures run in order, actionsDone reaching it means
    // this one and all earlier ones have run. After 5 seconds the wait gives up silently.
    void PostAndWait(std::function<void(std::vector<TClient>&)> fn) {
        uint64_t target;
        {
            std::lock_guard<std::mutex> lock(mutex);
            actions.push_back(std::move(fn));
            target = ++actionsPosted;
        }
        Wake();
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(5), [&] { return actionsDone >= target; });
    }

    // ---- chips

    TI2CVirtualChannel* CurrentChannel() {
        // Null unless group 0 is selected and the slot is a configured channel.
        if (groupSel != 0 || slotSel < 0 || slotSel >= int32_t(channels.size())) return nullptr;
        return channels[size_t(slotSel)].get();
    }

    // The chip at the address, null when none answers there; false when the address needs a
    // selected channel and none is selected.
    bool FindChip(uint8_t address, TSimChip*& chip, int32_t& slot) {
        chip = nullptr;
        slot = -1;
        if (auto it = extraChips.find({-1, address}); it != extraChips.end()) {
            chip = it->second;
            return true;
        }
        if (address == TI2CVirtualMaster::kMasterFlashAddress) {
            chip = &master.MasterFlash();
            return true;
        }
        TI2CVirtualChannel* channel = CurrentChannel();
        if (channel == nullptr) return false;
        slot = slotSel;
        if (auto it = extraChips.find({slot, address}); it != extraChips.end()) {
            chip = it->second;
            return true;
        }
        chip = channel->Chip(address);
        if (chip == nullptr) chip = group.Chip(address);
        return true;
    }

    // The calibration table lies at 0x1000 of the channel flash's lower half; a write there
    // changes the table the device reports.
    static constexpr uint32_t kCalibEepromBase = 0x1000;

    // The first two data bytes give the start address, high byte first, and byte i lands at that
    // address plus i - 2. Bytes outside the table window are skipped. For example {0x10, 0x02, a,
    // b} sets table bytes 2 and 3. The table is decoded and the write counted only if some byte
    // landed.
    void WriteCalibEeprom(int32_t slot, const std::vector<uint8_t>& data) {
        if (slot < 0 || slot >= 8 || data.size() < 2) return;
        const uint32_t address = (uint32_t(data[0]) << 8) | data[1];
        std::array<uint8_t, TChannelCalibTable::Size> bytes = ToBytes(calib[size_t(slot)]);
        bool inside = false;
        for (size_t i = 2; i < data.size(); ++i) {
            const uint32_t at = address + uint32_t(i - 2);
            if (at < kCalibEepromBase || at >= kCalibEepromBase + bytes.size()) continue;
            bytes[at - kCalibEepromBase] = data[i];
            inside = true;
        }
        if (!inside) return;
        TChannelCalibTable::Decode(bytes.data(), bytes.size(), calib[size_t(slot)]);
        ++calibWrites[size_t(slot)];
    }

    // The three multiplexer addresses 0x70, 0x71 and 0x72, handled here and never passed to a
    // chip.
    bool IsMux(uint8_t address) { return address >= 0x70 && address <= 0x72; }

    // At 0x72 the lowest set bit of the mask picks the group, so 0x06 selects group 1. At 0x71 the
    // slot is value - 8, so 8 selects slot 0. At 0x70 the path is value - 4.
    void WriteMux(uint8_t address, uint8_t value) {
        if (address == 0x72) {
            groupSel = -1; // a bit mask: the lowest set bit names the group
            for (int g = 0; g < 8; ++g)
                if (value & (1u << g)) {
                    groupSel = g;
                    break;
                }
        } else if (address == 0x71) {
            slotSel = int32_t(value) - 8;
        } else {
            pathSel = int32_t(value) - 4;
        }
    }

    // The inverse of WriteMux, so a read-back returns what was written; a group mask with no bit
    // set reads back as 0.
    uint8_t ReadMux(uint8_t address) {
        if (address == 0x72) return groupSel < 0 ? 0 : uint8_t(1u << groupSel);
        if (address == 0x71) return uint8_t(slotSel + 8);
        return uint8_t(pathSel + 4);
    }

    // ---- commands: the answer payload (status first)

    std::vector<uint8_t> Handle(const fakewire::TRequest& r) {
        // Every answer payload starts with a 32-bit status, which here often carries a count or a
        // value instead of zero.
        const std::vector<uint8_t>& p = r.Payload;
        // Bytes beyond the payload read as zero, so a short request is handled as if padded.
        auto at = [&](size_t i) -> uint8_t { return i < p.size() ? p[i] : 0; };
        auto status = [](int32_t s) { return Bytes32(uint32_t(s)); };
        auto withData = [](int32_t s, const uint8_t* data, size_t n) {
            std::vector<uint8_t> out = Bytes32(uint32_t(s));
            out.insert(out.end(), data, data + n);
            return out;
        };
        switch (r.Command) {
        // Status 0 followed by the four firmware components in order.
        case 0x10000: { // firmware version
            std::vector<uint8_t> out = status(0);
            for (int32_t c : fw) {
                auto b = Bytes32(uint32_t(c));
                out.insert(out.end(), b.begin(), b.end());
            }
            return out;
        }
        case 0x10002: { // bus scan
            // Parses the master's comma-separated decimal address list; the status is the number
            // of addresses and the data one byte per address.
            std::vector<uint8_t> addresses;
            std::string list = master.AddressList();
            size_t pos = 0;
            while (pos < list.size()) {
                size_t comma = list.find(',', pos);
                if (comma == std::string::npos) comma = list.size();
                addresses.push_back(uint8_t(std::stoi(list.substr(pos, comma - pos))));
                pos = comma + 1;
            }
            return withData(int32_t(addresses.size()), addresses.data(), addresses.size());
        }
        case 0x10003: { // I2C write
            // The payload is address, count, then data; the data is cut to what the payload holds,
            // yet the status reports the requested count.
            uint8_t address = at(0);
            size_t n = at(1);
            std::vector<uint8_t> data(p.begin() + std::min<size_t>(2, p.size()),
                                      p.begin() + std::min<size_t>(2 + n, p.size()));
            if (IsMux(address)) {
                // Multiplexer writes are logged with slot -1 and change only the selection.
                chipWrites.push_back({-1, address, data});
                WriteMux(address, data.empty() ? 0 : data[0]);
                return status(int32_t(n));
            }
            TSimChip* chip;
            int32_t slot;
            // Status -1 when the address needs a channel and none is selected; nothing is logged
            // then.
            if (!FindChip(address, chip, slot)) return status(-1);
            chipWrites.push_back({slot, address, data});
            if (chip) chip->Write(data);
            // A write to the channel's lower flash also updates the calibration table the device
            // reports.
            if (address == TI2CVirtualChannel::kFlashLowAddress) WriteCalibEeprom(slot, data);
            return status(int32_t(n));
        }
        case 0x10004: { // I2C read
            uint8_t address = at(0);
            // The length is a little-endian 16-bit value capped at 1024; the buffer starts zeroed,
            // so a silent address reads zeros.
            size_t n = std::min<size_t>(size_t(at(1)) | (size_t(at(2)) << 8), 1024);
            std::vector<uint8_t> data(n, 0);
            if (IsMux(address)) {
                if (n > 0) data[0] = ReadMux(address);
                return withData(int32_t(n), data.data(), n);
            }
            TSimChip* chip;
            int32_t slot;
            if (!FindChip(address, chip, slot)) return status(-1);
            if (chip) chip->Read(data);
            return withData(int32_t(n), data.data(), n);
        }
        case 0x10008: { // set bus clock
            // A payload shorter than four bytes reads as clock 0, which is out of the 1000 to
            // 400000 Hz range and refused with -2; an accepted clock is echoed as the status.
            int32_t hz = int32_t(fakewire::Get32(p.size() >= 4 ? p.data() : Bytes32(0).data()));
            if (hz < 1000 || hz > 400000) return status(-2);
            master.SCL = hz;
            return status(hz);
        }
        case 0x10009:
            return status(master.SCL);
        case 0x20001: { // multiplexers: group and slot as numbers, the path as value - 4
            // A group above 7 sets bit 0x40 and a slot above 7 sets bit 0x80; any set bit is
            // returned as the status and no selection changes.
            int32_t g = at(0), s = at(1);
            int32_t bits = 0;
            if (g > 7) bits |= 0x040;
            if (s > 7) bits |= 0x080;
            if (bits != 0) return status(bits);
            groupSel = g;
            slotSel = s;
            pathSel = int32_t(at(2)) - 4;
            return status(0);
        }
        case kWriteSeqCode: {
            // The answer is one status byte followed by the sequence answer. With no channel
            // selected it is two bytes with status 1. Payload byte 0 goes to RunSequence and the
            // rest is its data.
            TI2CVirtualChannel* channel = CurrentChannel();
            std::vector<uint8_t> out(1 + kSimSequenceSize, 0);
            if (channel == nullptr) {
                out.resize(2);
                out[0] = 1;
                return out;
            }
            std::array<uint8_t, kSimSequenceSize> data{};
            for (size_t i = 1; i < p.size() && i - 1 < data.size(); ++i)
                data[i - 1] = p[i];
            std::array<uint8_t, kSimSequenceSize> answer{};
            channel->RunSequence(at(0), data, answer, [](int) {});
            std::copy(answer.begin(), answer.end(), out.begin() + 1);
            return out;
        }
        case 0x20003: // interrupt mode
            // Modes above 2 are refused with status 0; an accepted mode answers 1.
            if (at(0) > 2) return status(0);
            irqMode = at(0);
            return status(1);
        case 0x20005: { // multiplexer scan: one byte per channel, group and slot as hex digits
            // Channel c is reported as (c / 8) * 16 + c % 8, so channel 3 gives 0x03; with at most
            // eight channels the group digit stays 0.
            std::vector<uint8_t> lines;
            for (int32_t c = 0; c < int32_t(channels.size()); ++c)
                lines.push_back(uint8_t((c / 8) * 16 + c % 8));
            return withData(int32_t(lines.size()), lines.data(), lines.size());
        }
        case 0x20006: // fan
            // Fan speeds above 4 are refused with status 0.
            if (at(0) > 4) return status(0);
            master.FanSpeed = at(0);
            return status(1);
        case 0x20008: // DC/DC clock
            return status(0);
        case 0x30001: { // device info
            TDeviceInfo info{};
            info.Parts = 127;
            info.AvailableChannels = uint8_t(channels.size());
            info.ActiveChannels = uint8_t(channels.size());
            info.State = 2;
            auto b = ToBytes(info);
            return withData(0, b.data(), b.size());
        }
        case 0x30002:
            // 0x30002 returns the master image. 0x30003 overwrites it only when the payload is
            // long enough and answers status 0 either way.
            return withData(0, master.Image.data(), master.Image.size());
        case 0x30003:
            if (p.size() >= master.Image.size())
                std::copy_n(p.begin(), master.Image.size(), master.Image.begin());
            return status(0);
        case 0x30006:
            return status(0);
        case 0x30007: {
            // Reports all eight slots at once, as the constructor and later writes left them.
            TChannelInfoBlock block{};
            block.Slots = slots;
            auto b = ToBytes(block);
            return withData(0, b.data(), b.size());
        }
        case 0x30008: { // write channel info
            // Payload byte 0 is the slot and the rest the info; a bad slot or a short payload is
            // ignored, but status 0 is still returned.
            size_t s = at(0);
            if (s < channels.size() && p.size() >= 1 + TChannelInfo::Size)
                TChannelInfo::Decode(p.data() + 1, p.size() - 1, slots[s].Info);
            return status(0);
        }
        case 0x30009: {
            // Reports every one of the eight DC/DC entries as present, whatever the channel count.
            TDCDCInfo dcdc{};
            for (size_t s = 0; s < 8; ++s) {
                dcdc.Entries[s].Present = 1;
                dcdc.Entries[s].Series = 3;
                dcdc.Entries[s].Serial = uint16_t(0xFF00 + s);
            }
            auto b = ToBytes(dcdc);
            return withData(0, b.data(), b.size());
        }
        case 0x30010:
            return status(0);
        case 0x30011: { // write channel
            // Payload byte 0 is the slot, byte 1 the ADC8 low value, then the image. The 16-byte
            // verify block stays zero; a bad slot or short payload answers -1 with it.
            size_t s = at(0);
            std::array<uint8_t, 16> verify{};
            if (s >= channels.size() || p.size() < 2 + TRegisterImage::Size)
                return withData(-1, verify.data(), verify.size());
            TRegisterImage::Decode(p.data() + 2, p.size() - 2, slots[s].Current);
            slots[s].ADC8LowVal = at(1);
            // The slot's own chips see what the channel now runs.
            for (const auto& [key, chip] : extraChips)
                if (key.first == int32_t(s)) NotifyImageStored(chip, slots[s].Current);
            return withData(0, verify.data(), verify.size());
        }
        case 0x30015: {
            size_t s = at(0);
            // Slots 8 and above get an empty table.
            TChannelCalibTable table = s < 8 ? calib[s] : TChannelCalibTable{};
            auto b = ToBytes(table);
            return withData(0, b.data(), b.size());
        }
        case 0x30017: {
            auto b = ToBytes(adc8);
            // The status is the one SetDeviceADC8 set, so tests choose what this answer reports.
            return withData(adc8Status, b.data(), b.size());
        }
        case 0x30019: {
            auto v = Bytes32(locked ? 1 : 0);
            return withData(0, v.data(), v.size());
        }
        case 0x30020:
            locked = at(0) != 0;
            return status(0);
        default:
            return status(-1);
        }
    }

    // Takes the first fault that matches, counting it down.
    std::optional<TFakeFault> TakeFault(uint32_t code) {
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            if (it->Code != 0 && it->Code != code) continue;
            TFakeFault f = *it;
            if (it->Times > 0 && --it->Times == 0) faults.erase(it);
            return f;
        }
        return std::nullopt;
    }

    // ---- server thread

    void Serve(TClient& client, Clock::time_point now) {
        while (client.In.size() >= fakewire::kBlockSize) {
            fakewire::TRequest r = fakewire::TRequest::Decode(client.In.data());
            client.In.erase(client.In.begin(), client.In.begin() + fakewire::kBlockSize);
            std::optional<TFakeFault> fault;
            fakewire::TAnswer a;
            std::function<void(const fakewire::TRequest&, size_t)> hook;
            size_t position = 0;
            {
                std::lock_guard<std::mutex> lock(mutex);
                requests.push_back(r);
                hook = requestHook;
                position = requests.size() - 1;
                // A block with the wrong magic is logged, then the connection is marked closed and
                // the rest of its input is dropped, before any fault is taken or the command
                // handled.
                if (r.Magic != fakewire::kMagic) {
                    client.Closed = true;
                    changed.notify_all();
                    return;
                }
                fault = TakeFault(r.Command);
                // The command is handled even when the fault will drop the answer, so the device
                // state still changes.
                a.Payload = Handle(r);
                changed.notify_all();
            }
            // The hook runs outside the lock, so it may call the public methods, which lock the
            // mutex themselves.
            if (hook) hook(r, position);
            a.Group = r.Group;
            a.Command = r.Command;
            uint64_t seq = (uint64_t(r.SeqHigh) << 32) | r.SeqLow;
            Clock::time_point due = now;
            std::vector<size_t> split;
            uint32_t gap = 0;
            if (fault) {
                // No answer is sent for this block, and the next block is handled.
                if (fault->Drop) continue;
                // The reset or close is queued behind any output already waiting, and the rest of
                // this read's blocks are left unhandled.
                if (fault->Reset || fault->Close) {
                    client.Out.push_back({now, {}, fault->Reset ? TAction::Reset : TAction::Close});
                    return;
                }
                // The status fault overwrites the one-byte status of a write-sequence answer, or
                // the 32-bit status of any other answer.
                if (fault->Status) {
                    if (r.Command == kWriteSeqCode)
                        a.Payload[0] = uint8_t(*fault->Status);
                    else
                        fakewire::Put32(a.Payload.data(), uint32_t(*fault->Status));
                }
                // Keeps only the status and appends the verify words little-endian, replacing the
                // verify block of the answer.
                if (!fault->VerifyWords.empty()) {
                    a.Payload.resize(4);
                    for (uint16_t w : fault->VerifyWords) {
                        a.Payload.push_back(uint8_t(w));
                        a.Payload.push_back(uint8_t(w >> 8));
                    }
                }
                a.PayloadLength = fault->PayloadLength;
                if (fault->Direction) a.Direction = *fault->Direction;
                seq += uint64_t(fault->SequenceOffset);
                due += std::chrono::milliseconds(fault->DelayMs);
                split = fault->Split;
                gap = fault->SplitGapMs;
                // Notifications sent before the answer are queued whole at the same due time, so
                // the answer's split does not apply to them.
                if (!fault->NotifyBefore.empty()) {
                    std::vector<uint8_t> n(TIRQMessage::Size * fault->NotifyBefore.size());
                    for (size_t i = 0; i < fault->NotifyBefore.size(); ++i)
                        fault->NotifyBefore[i].Encode(n.data() + i * TIRQMessage::Size);
                    client.Out.push_back({due, std::move(n)});
                }
            }
            a.SeqHigh = uint32_t(seq >> 32);
            a.SeqLow = uint32_t(seq);
            auto block = a.Encode();
            std::vector<uint8_t> bytes(block.begin(), block.end());
            // A notification sent after the answer is joined to the same byte run, so a split can
            // cut across the border between them.
            if (fault && fault->NotifyAfter) {
                bytes.resize(bytes.size() + TIRQMessage::Size);
                fault->NotifyAfter->Encode(bytes.data() + block.size());
            }
            Queue(client, due, std::move(bytes), split, gap);
        }
    }

    // Cuts the bytes into pieces of the given sizes, each due gapMs after the one before, and
    // sends any rest as the last piece. For example, 100 bytes with split {10, 20} and gap 5 give
    // 10 bytes now, 20 after 5 ms and 70 after 10 ms.
    static void Queue(TClient& client, Clock::time_point due, std::vector<uint8_t> bytes,
                      const std::vector<size_t>& split, uint32_t gapMs) {
        size_t pos = 0;
        for (size_t piece : split) {
            if (pos >= bytes.size()) break;
            size_t n = std::min(piece, bytes.size() - pos);
            client.Out.push_back({due, std::vector<uint8_t>(bytes.begin() + pos, bytes.begin() + pos + n)});
            pos += n;
            due += std::chrono::milliseconds(gapMs);
        }
        if (pos < bytes.size())
            client.Out.push_back({due, std::vector<uint8_t>(bytes.begin() + pos, bytes.end())});
    }

    // Waits for 8 bytes, checks the two info words and drops all input, including any beyond those
    // 8. Every such request is counted, and the hook runs outside the lock. A valid request
    // answers, unless silenced, with up to infoAnswerBytes of the info answer and then closes the
    // connection.
    void ServeInfo(TClient& client) {
        if (client.In.size() < 8) return;
        bool valid = fakewire::Get32(client.In.data()) == fakewire::kInfoWord0 &&
                     fakewire::Get32(client.In.data() + 4) == fakewire::kInfoWord1;
        client.In.clear();
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> lock(mutex);
            hook = infoHook;
        }
        if (hook) hook();
        std::lock_guard<std::mutex> lock(mutex);
        ++infoRequests;
        changed.notify_all();
        if (!valid || infoSilent) return;
        auto answer = fakewire::EncodeInfoAnswer(holder, config.Series, config.Serial);
        size_t n = std::min(infoAnswerBytes, answer.size());
        client.Out.push_back(
            {Clock::now(), std::vector<uint8_t>(answer.begin(), answer.begin() + n), TAction::Close});
    }

    // A linger time of zero makes the later close send a TCP reset instead of a normal end; the
    // close itself happens in Run once Closed is set.
    static void Finish(TClient& client, TAction action) {
        if (action == TAction::Reset) {
            linger l{1, 0}; // close with a reset
            ::setsockopt(client.Fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
        if (action != TAction::None) client.Closed = true;
    }

    // Sends due items strictly in queue order, keeping partial progress in OutSent across rounds.
    // It stops at EAGAIN and retries next round; a zero or other failed send marks the client
    // closed.
    void Flush(TClient& client, Clock::time_point now) {
        while (!client.Out.empty() && client.Out.front().Due <= now && !client.Closed) {
            TOut& out = client.Out.front();
            while (client.OutSent < out.Bytes.size()) {
                ssize_t n = ::send(client.Fd, out.Bytes.data() + client.OutSent,
                                   out.Bytes.size() - client.OutSent, MSG_NOSIGNAL);
                if (n > 0) {
                    client.OutSent += size_t(n);
                    continue;
                }
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
                client.Closed = true;
                return;
            }
            TAction then = out.Then;
            client.Out.pop_front();
            client.OutSent = 0;
            Finish(client, then);
        }
    }

    // Accepts until the queue is empty. TCP_NODELAY keeps small split pieces from being merged, so
    // their timing reaches the client.
    void Accept(int listenFd, bool info, std::vector<TClient>& clients) {
        for (;;) {
            int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) return;
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            TClient c;
            c.Fd = fd;
            c.Info = info;
            clients.push_back(std::move(c));
            std::lock_guard<std::mutex> lock(mutex);
            if (info) {
                ++infoConnections;
            } else {
                ++dataConnections;
                ++openData;
            }
            changed.notify_all();
        }
    }

    // Rebuilds the poll set each round. Clients with a due item also wait for POLLOUT; the timeout
    // is the time to the earliest future item plus 1 ms, so poll does not return before it is due,
    // and is infinite when nothing is waiting.
    void Run() {
        std::vector<TClient> clients;
        while (!stop.load()) {
            Clock::time_point now = Clock::now();
            int timeout = -1;
            std::vector<pollfd> fds;
            fds.push_back({wake, POLLIN, 0});
            // A -1 descriptor makes poll ignore the entry, which is how a closed listener drops
            // out.
            fds.push_back({dataListening ? dataListen : -1, POLLIN, 0});
            fds.push_back({infoListening ? infoListen : -1, POLLIN, 0});
            for (TClient& c : clients) {
                short events = POLLIN;
                if (!c.Out.empty()) {
                    if (c.Out.front().Due <= now) {
                        events |= POLLOUT;
                    } else {
                        auto ms =
                            std::chrono::duration_cast<std::chrono::milliseconds>(c.Out.front().Due - now)
                                .count() +
                            1;
                        if (timeout < 0 || ms < timeout) timeout = int(ms);
                    }
                }
                fds.push_back({c.Fd, events, 0});
            }
            int rc = ::poll(fds.data(), fds.size(), timeout);
            // Only a poll failure other than EINTR ends the thread.
            if (rc < 0 && errno != EINTR) break;
            if (fds[0].revents & POLLIN) {
                uint64_t v;
                [[maybe_unused]] ssize_t n = ::read(wake, &v, sizeof v);
                // The closures are swapped out and run without the lock, since many of them touch
                // the logs or the device model through their own locks.
                std::vector<std::function<void(std::vector<TClient>&)>> todo;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    todo.swap(actions);
                }
                for (auto& fn : todo)
                    fn(clients);
                std::lock_guard<std::mutex> lock(mutex);
                actionsDone += todo.size();
                changed.notify_all();
            }
            if (fds[1].revents & POLLIN) Accept(dataListen, false, clients);
            if (fds[2].revents & POLLIN) Accept(infoListen, true, clients);
            now = Clock::now();
            for (size_t i = 0; i < clients.size(); ++i) {
                TClient& c = clients[i];
                // Clients accepted in this round have no poll entry yet, so their index lies past
                // fds and they get no events until the next round.
                short revents = i + 3 < fds.size() && fds[i + 3].fd == c.Fd ? fds[i + 3].revents : 0;
                if (revents & (POLLIN | POLLHUP | POLLERR)) {
                    uint8_t buf[4096];
                    // One recv per round of up to 4096 bytes; a larger burst is read over several
                    // rounds.
                    ssize_t n = ::recv(c.Fd, buf, sizeof buf, 0);
                    if (n > 0) {
                        c.In.insert(c.In.end(), buf, buf + n);
                        if (c.Info)
                            ServeInfo(c);
                        else
                            Serve(c, now);
                    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                        c.Closed = true;
                    }
                }
                // Every client is flushed each round, so output that became due during the poll
                // goes out even without a POLLOUT event.
                Flush(c, now);
            }
            // Closed clients are closed and removed after all are served, so the indexes used
            // above stay valid for the whole round.
            for (auto it = clients.begin(); it != clients.end();) {
                if (!it->Closed) {
                    ++it;
                    continue;
                }
                ::close(it->Fd);
                if (!it->Info) {
                    std::lock_guard<std::mutex> lock(mutex);
                    --openData;
                    changed.notify_all();
                }
                it = clients.erase(it);
            }
        }
        // On stop the remaining clients are closed without sending their queued output.
        for (TClient& c : clients)
            ::close(c.Fd);
        std::lock_guard<std::mutex> lock(mutex);
        openData = 0;
    }
};

// ---- public face -----------------------------------------------------------------------------------

TFakeLanAmplifier::TFakeLanAmplifier(const TFakeAmpConfig& config) : config_(config) {
    // Up to eight channels fit the eight slots, and only versions 1 to 3 are accepted.
    if (config_.Channels < 1 || config_.Channels > 8)
        throw std::runtime_error("fake amplifier: 1 to 8 channels");
    if (config_.Version < 1 || config_.Version > 3)
        throw std::runtime_error("fake amplifier: version 1 to 3");
    impl_ = std::make_unique<TImpl>(config_);
    // With no port given, take a free pair below the ephemeral range: the kernel's own pick (port
    // 0) fails once the client ends of earlier connections wait out TIME_WAIT on every ephemeral
    // port, and a successor in that range may be a client's port at any moment.
    std::random_device seed;
    std::minstd_rand pick(seed());
    // With no port given, up to 256 random even ports from 20000 to 31998 are tried, each paired
    // with the next port for info. A fixed DataPort gets a single try.
    for (int attempt = 0; attempt < 256; ++attempt) {
        const uint16_t wanted =
            config_.DataPort != 0 ? config_.DataPort : static_cast<uint16_t>(20000 + 2 * (pick() % 6000));
        int data = ListenOn(config_.Address, wanted);
        if (data < 0) {
            if (config_.DataPort != 0) break;
            continue;
        }
        uint16_t port = LocalPort(data);
        // Port 65535 has no next port, so that data port cannot have an info port.
        int info = port < 65535 ? ListenOn(config_.Address, uint16_t(port + 1)) : -1;
        if (info >= 0) {
            impl_->dataListen = data;
            impl_->infoListen = info;
            dataPort_ = port;
            break;
        }
        ::close(data);
        if (config_.DataPort != 0) break;
    }
    // The message shows the configured DataPort, which is 0 when the ports were picked at random.
    if (impl_->dataListen < 0)
        throw std::runtime_error("fake amplifier: cannot listen at " + config_.Address + ":" +
                                 std::to_string(config_.DataPort));
    // The eventfd and the listeners are set before the thread starts, since Run reads them without
    // the lock.
    impl_->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    impl_->thread = std::thread([this] { impl_->Run(); });
}

// stop alone would not end a poll with no timeout, so Wake makes it return. The thread is joined
// before the sockets it polls are closed.
TFakeLanAmplifier::~TFakeLanAmplifier() {
    impl_->stop.store(true);
    impl_->Wake();
    if (impl_->thread.joinable()) impl_->thread.join();
    if (impl_->dataListen >= 0) ::close(impl_->dataListen);
    if (impl_->infoListen >= 0) ::close(impl_->infoListen);
    ::close(impl_->wake);
}

std::string TFakeLanAmplifier::Target() const {
    return config_.Address + ":" + std::to_string(dataPort_);
}

// The hook is called on the server thread, outside the lock, with each request and its position in
// the request log.
void TFakeLanAmplifier::SetRequestHook(std::function<void(const fakewire::TRequest&, size_t)> hook) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->requestHook = std::move(hook);
}

void TFakeLanAmplifier::SetInfoHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->infoHook = std::move(hook);
}

// Faults are matched in the order added; see TakeFault for how they are counted.
void TFakeLanAmplifier::AddFault(const TFakeFault& fault) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->faults.push_back(fault);
}

void TFakeLanAmplifier::ClearFaults() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->faults.clear();
}

// Caps the info answer at this many bytes, so a short or empty answer can be tested.
void TFakeLanAmplifier::SetInfoAnswerBytes(size_t bytes) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->infoAnswerBytes = bytes;
}

void TFakeLanAmplifier::SetInfoSilent(bool silent) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->infoSilent = silent;
}

void TFakeLanAmplifier::SetHolder(std::array<uint8_t, 4> holder) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->holder = holder;
}

// Runs on the server thread and reaches only data connections open at that moment; the split
// starts at the time the closure runs.
void TFakeLanAmplifier::SendNotification(const TIRQMessage& message, std::vector<size_t> split,
                                         uint32_t gapMs) {
    std::vector<uint8_t> bytes(TIRQMessage::Size);
    message.Encode(bytes.data());
    impl_->Post([bytes, split, gapMs](std::vector<TImpl::TClient>& clients) {
        for (auto& c : clients)
            if (!c.Info) TImpl::Queue(c, Clock::now(), bytes, split, gapMs);
    });
}

// Both notifications go out in one unsplit run, so the client reads them together.
void TFakeLanAmplifier::SendTwoNotifications(const TIRQMessage& first, const TIRQMessage& second) {
    std::vector<uint8_t> bytes(2 * TIRQMessage::Size);
    first.Encode(bytes.data());
    second.Encode(bytes.data() + TIRQMessage::Size);
    SendRaw(std::move(bytes));
}

// Queued behind any output already waiting on each data connection, due at the moment the closure
// runs.
void TFakeLanAmplifier::SendRaw(std::vector<uint8_t> bytes) {
    impl_->Post([bytes = std::move(bytes)](std::vector<TImpl::TClient>& clients) {
        for (auto& c : clients)
            if (!c.Info) c.Out.push_back({Clock::now(), bytes});
    });
}

// The reset is queued behind pending output, so answers already queued are sent first; info
// connections are not touched.
void TFakeLanAmplifier::ResetConnections() {
    impl_->Post([](std::vector<TImpl::TClient>& clients) {
        for (auto& c : clients)
            if (!c.Info) c.Out.push_back({Clock::now(), {}, TImpl::TAction::Reset});
    });
}

void TFakeLanAmplifier::CloseConnections() {
    impl_->Post([](std::vector<TImpl::TClient>& clients) {
        for (auto& c : clients)
            if (!c.Info) c.Out.push_back({Clock::now(), {}, TImpl::TAction::Close});
    });
}

void TFakeLanAmplifier::SetInfoListening(bool listening) {
    TImpl* impl = impl_.get();
    std::string address = config_.Address;
    uint16_t port = InfoPort();
    // Waits until the server thread has done it, so a following connect sees the change.
    impl_->PostAndWait([impl, listening, address, port](std::vector<TImpl::TClient>&) {
        impl->SetListening(impl->infoListen, impl->infoListening, listening, address, port);
    });
}

// Like SetInfoListening, waits for the server thread so a following connect already sees the
// change.
void TFakeLanAmplifier::SetDataListening(bool listening) {
    TImpl* impl = impl_.get();
    std::string address = config_.Address;
    uint16_t port = DataPort();
    impl_->PostAndWait([impl, listening, address, port](std::vector<TImpl::TClient>&) {
        impl->SetListening(impl->dataListen, impl->dataListening, listening, address, port);
    });
}

// Returns a copy under the lock, so the caller can read it while the server thread keeps logging.
std::vector<fakewire::TRequest> TFakeLanAmplifier::Requests() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->requests;
}

size_t TFakeLanAmplifier::RequestCount() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->requests.size();
}

std::vector<TFakeChipWrite> TFakeLanAmplifier::ChipWrites() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->chipWrites;
}

size_t TFakeLanAmplifier::InfoRequestCount() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->infoRequests;
}

size_t TFakeLanAmplifier::InfoConnectionCount() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->infoConnections;
}

size_t TFakeLanAmplifier::DataConnectionCount() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->dataConnections;
}

size_t TFakeLanAmplifier::OpenDataConnections() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->openData;
}

// Woken by every change notification; false when n requests have not arrived within the timeout.
bool TFakeLanAmplifier::WaitForRequests(size_t n, uint32_t timeoutMs) const {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    return impl_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [&] { return impl_->requests.size() >= n; });
}

// Waits for exactly this many open data connections, so it serves for waiting until connections
// have closed as well as until they are open.
bool TFakeLanAmplifier::WaitForDataConnections(size_t open, uint32_t timeoutMs) const {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    return impl_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [&] { return impl_->openData == open; });
}

// Slots outside 0 to 7 give an empty image rather than failing.
TRegisterImage TFakeLanAmplifier::StoredImage(int32_t slot) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return slot >= 0 && slot < 8 ? impl_->slots[size_t(slot)].Current : TRegisterImage{};
}

uint8_t TFakeLanAmplifier::StoredADC8LowVal(int32_t slot) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return slot >= 0 && slot < 8 ? impl_->slots[size_t(slot)].ADC8LowVal : 0;
}

bool TFakeLanAmplifier::Locked() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->locked;
}

int32_t TFakeLanAmplifier::FanSpeed() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->master.FanSpeed;
}

int32_t TFakeLanAmplifier::IRQMode() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->irqMode;
}

// Replaces what the calibration read reports for the slot; the write counter is not changed.
void TFakeLanAmplifier::SetCalibTable(int32_t slot, const TChannelCalibTable& table) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (slot >= 0 && slot < 8) impl_->calib[size_t(slot)] = table;
}

TChannelCalibTable TFakeLanAmplifier::CalibTable(int32_t slot) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return slot >= 0 && slot < 8 ? impl_->calib[size_t(slot)] : TChannelCalibTable{};
}

size_t TFakeLanAmplifier::CalibWrites(int32_t slot) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return slot >= 0 && slot < 8 ? impl_->calibWrites[size_t(slot)] : 0;
}

TChannelInfo TFakeLanAmplifier::StoredInfo(int32_t slot) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return slot >= 0 && slot < 8 ? impl_->slots[size_t(slot)].Info : TChannelInfo{};
}

// changedStatus becomes the status of the ADC8 answer, and status its data.
void TFakeLanAmplifier::SetDeviceADC8(int32_t changedStatus, const TDeviceADC8& status) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->adc8Status = changedStatus;
    impl_->adc8 = status;
}

void TFakeLanAmplifier::SetFWVersion(std::array<int32_t, 4> components) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->fw = components;
}

// The chip is kept as a raw pointer, so the caller keeps it alive while it is set. A null chip
// removes the entry, and slot -1 makes the chip answer whatever is selected.
void TFakeLanAmplifier::SetChip(int32_t slot, uint8_t address, TSimChip* chip) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (chip == nullptr)
        impl_->extraChips.erase({slot, address});
    else
        impl_->extraChips[{slot, address}] = chip;
}

// One line naming the data and info ports and the configured channels, version, series and serial.
std::string TFakeLanAmplifier::Describe() const {
    return "fake QRB-730 at " + Target() + " (info port " + std::to_string(InfoPort()) +
           "): " + std::to_string(config_.Channels) + " channel(s), version " +
           std::to_string(config_.Version) + ", series " + std::to_string(config_.Series) + ", serial " +
           std::to_string(config_.Serial);
}

} // namespace qrb::test
