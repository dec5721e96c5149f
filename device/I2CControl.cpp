/*
 * Implements the part every transport shares: the keep-alive timer, the helpers that pass texts on
 * to the owner's handlers, the device list, bad-index reports, and the hand-off of interrupt
 * notifications from any thread to the main loop. PostIRQ and DeliverIRQ share the waiting_ queue
 * under waitingMutex_. PostIRQ either merges a notification into an entry or appends a new one,
 * and it posts one delivery for each appended entry. DeliverIRQ takes the front entry and fires
 * DoIRQ only when the scan generation and the index still hold.
 */
#include "device/I2CControl.h"

#include <cstdio>

namespace qrb::device {

namespace {
const char kI2CPrefix[] = "[I2C] ";
const char kInvalidDevice[] = "invalid device: ";
} // namespace

// No timer is running yet, so KeepAlive() is false and this call returns at its first check
// without starting anything.
TI2CControl::TI2CControl() {
    SetKeepAlive(false);
}

TI2CControl::~TI2CControl() {
    ClearMasters();
    // A running timer is stopped on the loop recorded when it started. When none is running, the
    // call returns at once.
    SetKeepAlive(false);
}

void TI2CControl::SetKeepAlive(bool enable) {
    // Calling again with the same value does nothing, so a second enable never starts a second
    // timer.
    if (enable == KeepAlive()) return;
    if (enable) {
        keepAliveLoop_ = &MainLoop();
        // Each tick asks Ended first and skips KeepAliveTimer once the program ends. This
        // transport is passed as the sender.
        keepAliveTimer_ = keepAliveLoop_->StartTimer(KeepAliveIntervalMs, [this] {
            if (!EndReached()) KeepAliveTimer(this);
        });
    } else {
        // Stopped on the loop it was started on, even if another loop was installed since.
        keepAliveLoop_->StopTimer(keepAliveTimer_);
        keepAliveTimer_ = 0;
        keepAliveLoop_ = nullptr;
    }
}

void TI2CControl::Log(int32_t level, const std::string& text) {
    // Only levels at or below LogLevel pass: with LogLevel 0, a level-1 text is dropped. The
    // sender is null, as in the other text events here.
    if (OnLog && level <= LogLevel) OnLog(nullptr, text);
}

void TI2CControl::I2CLog(int32_t level, const std::string& text) {
    if (OnI2CLog && level <= I2CLogLevel) OnI2CLog(nullptr, kI2CPrefix + text);
}

void TI2CControl::Error(const std::string& text) {
    if (OnError) OnError(nullptr, kI2CPrefix + text);
}

void TI2CControl::DeviceLost(const std::string& name) {
    if (OnDeviceLost) OnDeviceLost(nullptr, name);
}

void TI2CControl::DoIRQ(int32_t index, const TIRQMessage* data) {
    // Unlike the text events, the sender here is this transport, so a listener can tell which
    // transport the index belongs to.
    if (OnIRQ) OnIRQ(this, index, data);
}

int32_t TI2CControl::AddMaster(std::unique_ptr<TI2CMaster> master) {
    // A null master is stored under an empty name. The returned position is the new entry's index,
    // for example 0 for the first master.
    std::string name = master ? master->Name : std::string();
    Masters.push_back(TMasterEntry{std::move(name), std::move(master)});
    return static_cast<int32_t>(Masters.size()) - 1;
}

void TI2CControl::ClearMasters() {
    Masters.clear();
}

namespace {

// The code a notification is merged by: the alarm it raises, else its status word.
uint16_t MergeCode(uint16_t word) {
    // Bits 0x100 and 0x400 are active low, and a clear 0x100 bit wins. Word 0x0400 gives code
    // 0x100, 0x0100 gives 0x400, and 0x0500, with both bits set, is its own code.
    if ((word & 0x100) == 0) return 0x100;
    if ((word & 0x400) == 0) return 0x400;
    return word;
}

bool IsAlarmCode(uint16_t code) {
    return code == 0x100 || code == 0x400;
}

} // namespace

void TI2CControl::PostIRQ(int32_t index, uint64_t generation, const TIRQMessage& message) {
    const uint16_t code = MergeCode(message.IRQWord);
    {
        std::lock_guard lock(waitingMutex_);
        TWaitingIRQ* same = nullptr;
        TWaitingIRQ* newestInterrupt = nullptr;
        size_t interrupts = 0;
        for (TWaitingIRQ& w : waiting_) {
            // Only entries of the same device and generation take part. Entries of an older
            // generation stay queued and are dropped at delivery.
            if (w.Index != index || w.Generation != generation) continue;
            // Whichever of the device's entries is delivered last, the model ends on what the
            // device reports now.
            w.Newest.ChannelStatus = message.ChannelStatus;
            if (w.Code == code) same = &w;
            if (!IsAlarmCode(w.Code)) {
                ++interrupts;
                newestInterrupt = &w;
            }
        }
        // A ninth distinct interrupt code of one device is not queued; it is merged into that
        // device's newest interrupt entry. Alarm codes are not capped.
        if (same == nullptr && !IsAlarmCode(code) && interrupts >= kMaxWaitingCodes) same = newestInterrupt;
        // Every condition the message reported joins the entry's (active low: a 0 bit is one).
        const auto takeConditions = [&message](TIRQMessage& into) {
            for (size_t i = 0; i < kSlotCount; ++i)
                into.MergedStatus[i] &= message.ChannelStatus[i] & message.MergedStatus[i];
        };
        if (same != nullptr) {
            takeConditions(same->Newest);
            same->Newest.IRQWord = message.IRQWord;
            same->Newest.Reserved14 = message.Reserved14;
            same->Newest.Count += message.Count;
            // A merge posts no delivery, because the entry already has one waiting.
            return;
        }
        TWaitingIRQ entry{index, generation, code, message};
        // The entry already holds a copy of the message, so this leaves MergedStatus as the
        // message's own conditions ANDed with its channel status.
        takeConditions(entry.Newest);
        waiting_.push_back(entry);
    }
    // The post happens outside the lock. The lifetime_ token drops the call if this transport is
    // gone first.
    MainLoop().Post(lifetime_, [this] { DeliverIRQ(); });
}

size_t TI2CControl::WaitingIRQs() const {
    std::lock_guard lock(waitingMutex_);
    return waiting_.size();
}

void TI2CControl::DeliverIRQ() {
    TWaitingIRQ w;
    {
        std::lock_guard lock(waitingMutex_);
        // Each posted call takes one entry; an empty queue leaves nothing to deliver.
        if (waiting_.empty()) return;
        w = waiting_.front();
        waiting_.pop_front();
    }
    // An entry from before the last Scan or CloseAll, or whose index no longer names a device, is
    // discarded after it has been taken off the queue.
    if (w.Generation != ScanGeneration() || w.Index < 0 || w.Index >= MasterCount()) return;
    DoIRQ(w.Index, &w.Newest);
}

bool TI2CControl::CheckIndex(int32_t index, TBadIndexReport report) {
    if (index >= 0 && index < MasterCount()) return true;
    switch (report) {
    case TBadIndexReport::brError:
        Error(kInvalidDevice + std::to_string(index));
        break;
    case TBadIndexReport::brI2CLog:
        I2CLog(0, kInvalidDevice + std::to_string(index));
        break;
    case TBadIndexReport::brI2CLogPadded: {
        char digits[16];
        // Precision 2 pads with zeros to at least two digits: 5 becomes "05", -1 becomes "-01",
        // and 123 stays "123".
        std::snprintf(digits, sizeof digits, "%2.2d", static_cast<int>(index));
        I2CLog(0, kInvalidDevice + std::string(digits));
        break;
    }
    case TBadIndexReport::brSilent:
        break;
    }
    return false;
}

bool TI2CControl::CheckIndex(int32_t index, std::string& text) {
    // The bad index is reported through Error, the default report.
    if (CheckIndex(index)) return true;
    text = "<n/a>";
    return false;
}

bool TI2CControl::CheckIndex(int32_t index, TFWVersion& version, std::string& text) {
    if (CheckIndex(index)) return true;
    version = TFWVersion{};
    text = "FW: <unknown>";
    return false;
}

} // namespace qrb::device
