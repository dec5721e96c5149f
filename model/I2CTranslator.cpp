/*
 * Implements the translator between the device layer and the model. It owns the HAL, forwards the
 * HAL's events to its own callbacks, and turns device notifications into per-channel status and
 * history bits followed by one alarm or interrupt callback. Errors pass through LastError:
 * CheckChannelIndex fills it, and ReportError sends it out and clears it. THALMasterAccess
 * forwards master-flash and DC/DC calls to the HAL and answers irInvalidDevice once the HAL is
 * gone.
 */
#include "model/I2CTranslator.h"

#include "device/Format.h"
#include "device/Helpers.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace qrb::model {

using device::TI2CResult;

// ---- Construction ---------------------------------------------------------------------------

TI2CTranslator::TI2CTranslator(device::TInterfaceMask interfaces, bool scanNow,
                               const device::TI2CTransportFactory& factory)
    : Interfaces(interfaces) {
    ClearSelection();
    // The handlers are bound right after the HAL is created, and a scan runs only at the end of
    // the constructor when scanNow is set, so that scan's events already find the handlers in
    // place. The lambdas capture this.
    HAL = std::make_unique<device::TI2CHAL>(interfaces, false, factory);
    HAL->OnScanStart = [this](const void* s) { HALScanStart(s); };
    HAL->OnScanEnd = [this](const void* s, int32_t count) { HALScanEnd(s, count); };
    HAL->OnLog = [this](const void* s, const std::string& text) { HALDeviceLog(s, text); };
    HAL->OnI2CLog = [this](const void* s, const std::string& text) { HALI2CLog(s, text); };
    HAL->OnError = [this](const void* s, const std::string& text) { HALI2CError(s, text); };
    HAL->OnDeviceChange = [this](const void* s) { HALDeviceChange(s); };
    HAL->OnIRQ = [this](const void* s, int32_t device, const device::TIRQMessage* msg) {
        HALNotify(s, device, msg);
    };
    HAL->OnDeviceLost = [this](const void* s, const std::string& text) { HALDeviceLost(s, text); };
    HAL->OnNoAnswer = [this](int32_t device) { HALNoAnswer(device); };

    // Without an application-data folder there is no folder to name; "/" alone would be the root.
    const std::string folder = device::GetSpecialFolder(device::CSIDL_APPDATA);
    // A non-empty folder gets a trailing slash so that file names can be appended directly.
    AppDataFolder = folder.empty() ? std::string() : folder + "/";

    if (scanNow) HAL->ScanDevices();
}

// The HAL, whose handlers capture this, is reset before the channel, master and sensor lists are
// cleared.
TI2CTranslator::~TI2CTranslator() {
    HAL.reset();
    Masters.Clear();
    Channels.Clear();
    SensorEntries.Clear();
}

// ---- Lists and accessors --------------------------------------------------------------------

TQRBRawChannel* TI2CTranslator::GetChannel(int32_t index) const {
    return Channels.Object(index);
}

TQRBRawMaster* TI2CTranslator::GetMaster(int32_t index) const {
    return Masters.Object(index);
}

int32_t TI2CTranslator::ChannelCount() const {
    return Channels.Count();
}

int32_t TI2CTranslator::MasterCount() const {
    return Masters.Count();
}

void TI2CTranslator::ClearChannels() {
    Channels.Clear();
}

void TI2CTranslator::ClearMasters() {
    Masters.Clear();
}

// Only grows the arrays: a smaller or non-positive count leaves both as they are, and new entries
// are value-initialised by resize.
void TI2CTranslator::GrowDeviceArrays(int32_t count) {
    if (count <= 0) return;
    const auto n = static_cast<size_t>(count);
    if (DeviceInfos.size() < n) DeviceInfos.resize(n);
    if (DeviceADC8.size() < n) DeviceADC8.resize(n);
}

bool TI2CTranslator::CheckChannelIndex(int32_t index, std::string_view format) {
    // A negative index is refused like one past the end.
    if (index >= 0 && index < ChannelCount()) return true;
    // The format gets the index plus one, widened to 64 bits so that INT32_MAX + 1 does not
    // overflow; index 12 with 10 channels reports 13.
    LastError = device::Format(format, static_cast<int64_t>(index) + 1);
    ReportError();
    return false;
}

// ---- Selection ------------------------------------------------------------------------------

void TI2CTranslator::ClearSelection() {
    Selected.fill(false);
}

void TI2CTranslator::SelectAll() {
    Selected.fill(true);
}

bool TI2CTranslator::IsSelected(int32_t index) const {
    // Selection has its own fixed size, independent of ChannelCount, and indices outside
    // 0..kSelectionSize-1 read as unselected.
    return index >= 0 && index < kSelectionSize && Selected[static_cast<size_t>(index)];
}

// ---- Options and hardware-abstraction settings ----------------------------------------------

void TI2CTranslator::SetInterfaces(device::TInterfaceMask mask) {
    Interfaces = mask;
    if (HAL) HAL->SetInterfaces(mask);
}

void TI2CTranslator::SetDebugLevel(int32_t level) {
    DebugLevel = level;
    SetHALLogLevel(level);
    SetHALI2CLogLevel(level);
}

void TI2CTranslator::SetHALLogLevel(int32_t level) {
    if (HAL) HAL->SetLogLevel(level);
}

void TI2CTranslator::SetHALI2CLogLevel(int32_t level) {
    if (HAL) HAL->SetI2CLogLevel(level);
}

int32_t TI2CTranslator::AddScanTarget(std::string_view target, device::TInterfaceMask mask) {
    if (!HAL) return -1;
    return HAL->AddScanTarget(target, mask);
}

void TI2CTranslator::ClearScanTargets() {
    if (HAL) HAL->ClearScanTargets();
}

void TI2CTranslator::ClearScanTargets2() {
    if (HAL) HAL->ClearScanTargets2();
}

void TI2CTranslator::SetICPCompVoltage(int32_t value) {
    // Any value of 1 or more turns the compensation on; 0 and negative values turn it off.
    ICPCompVoltage = value >= 1;
}

void TI2CTranslator::SetZeroAverage(int32_t count) {
    // Clamped to 1..30, so 0 gives 1 and 45 gives 30.
    ZeroAverage = count < 1 ? 1 : (count > 30 ? 30 : count);
}

// Clears only the history; the current status bits stay.
void TI2CTranslator::ClearErrorHistory() {
    for (const auto& entry : Channels)
        entry.Object->ADC8History = 0;
}

// ---- Logging and errors ---------------------------------------------------------------------

void TI2CTranslator::DoTranslatorLog(const void* sender, const std::string& text) {
    if (OnTranslatorLog) OnTranslatorLog(sender, text);
}

void TI2CTranslator::DoTranslatorError(const void* sender, const std::string& text) {
    if (OnTranslatorError) OnTranslatorError(sender, text);
}

// The debug callback fires only at a positive debug level, and OnError fires whenever it is set.
// LastError is cleared afterwards in every case, so each error is reported once.
void TI2CTranslator::ReportError() {
    if (DebugLevel > 0) DoTranslatorError(this, LastError);
    if (OnError) OnError(this, LastError);
    LastError.clear();
}

// ---- Hardware-abstraction handlers ----------------------------------------------------------

void TI2CTranslator::HALScanStart(const void* sender) {
    if (OnScanStart) OnScanStart(sender);
}

void TI2CTranslator::HALScanEnd(const void* sender, int32_t count) {
    if (OnScanEnd) OnScanEnd(sender, count);
}

void TI2CTranslator::HALDeviceLog(const void* sender, const std::string& text) {
    if (OnDeviceLog) OnDeviceLog(sender, text);
}

void TI2CTranslator::HALI2CLog(const void* sender, const std::string& text) {
    if (OnI2CLog) OnI2CLog(sender, text);
}

void TI2CTranslator::HALI2CError(const void* sender, const std::string& text) {
    // I2C errors reach OnI2CError only at debug level 1 or above.
    if (DebugLevel >= 1 && OnI2CError) OnI2CError(sender, text);
}

void TI2CTranslator::HALDeviceChange(const void* sender) {
    if (OnDeviceChange) OnDeviceChange(sender);
}

void TI2CTranslator::HALNotify(const void*, int32_t device, const device::TIRQMessage* msg) {
    // A null message is ignored. When bit 0x100 of the word is clear the result is an alarm with
    // code 256; otherwise, when bit 0x400 is clear, an alarm with code 1024. Only when both bits
    // are set is it an interrupt carrying the whole word.
    if (msg == nullptr) return;
    const uint16_t word = msg->IRQWord;
    const bool interrupt = (word & 0x100) != 0 && (word & 0x400) != 0;
    // The message's bytes are active low; the model's bits signal the condition. Without DMS
    // power the fuse bit means nothing.
    auto bits = [](const TQRBRawChannel& channel, uint8_t activeLow) {
        // For example, 0xFF gives 0, and 0xFE also gives 0 because bits 0 and 1 are always
        // dropped. 0x7F gives 0x80, and masking with 0x7C drops bit 7 as well, so that 0x80
        // becomes 0 when DMS power is off.
        uint8_t status = static_cast<uint8_t>(~activeLow & 0xFC);
        return channel.dms_pwr_on == 0 ? static_cast<uint8_t>(status & 0x7C) : status;
    };
    // Conditions merged notifications reported but the device no longer does: an interrupt
    // shows them to its handlers, then the channels take the status now.
    struct TNow {
        int32_t Index;
        const TQRBRawChannel* Channel;
        uint8_t Status;
    };
    std::vector<TNow> now;
    // Only channels of this device whose slot lies in 0..kSlotCount-1 are touched. History takes
    // the current and merged bits together. During an interrupt the status shows both, and those
    // channels are noted to get the current bits back afterwards. Example: channel 0xFB and merged
    // 0xF7 give 0x04 and 0x08, so the history gains 0x0C and the status reads 0x0C before falling
    // back to 0x04. Outside an interrupt nothing is noted.
    for (int32_t i = 0; i < ChannelCount(); ++i) {
        TQRBRawChannel& channel = *GetChannel(i);
        if (channel.Device != device) continue;
        if (channel.Slot < 0 || channel.Slot >= static_cast<int>(device::kSlotCount)) continue;
        const auto slot = static_cast<size_t>(channel.Slot);
        const uint8_t status = bits(channel, msg->ChannelStatus[slot]);
        const uint8_t reported = status | bits(channel, msg->MergedStatus[slot]);
        channel.ADC8History |= reported;
        channel.ADC8Status = interrupt ? reported : status;
        if (channel.ADC8Status != status) now.push_back({i, &channel, status});
    }
    // Count is taken as a 32-bit unsigned value and capped at INT32_MAX so it stays non-negative
    // as an int32_t. The noted channels are restored afterwards only if the same object still sits
    // at that index.
    const int32_t count = static_cast<int32_t>(std::min<uint32_t>(msg->Count, INT32_MAX));
    if ((word & 0x100) == 0) {
        if (OnDeviceAlarm) OnDeviceAlarm(this, device, 256, count);
    } else if ((word & 0x400) == 0) {
        if (OnDeviceAlarm) OnDeviceAlarm(this, device, 1024, count);
    } else {
        if (OnDeviceInterrupt) OnDeviceInterrupt(this, device, word, count);
    }
    // A handler may have rebuilt the model meanwhile.
    for (const TNow& n : now)
        if (TQRBRawChannel* channel = GetChannel(n.Index); channel == n.Channel)
            channel->ADC8Status = n.Status;
}

void TI2CTranslator::HALDeviceLost(const void* sender, const std::string& text) {
    if (OnDeviceLost) OnDeviceLost(sender, text);
}

void TI2CTranslator::HALNoAnswer(int32_t device) {
    // Negative devices are ignored. The counter array grows to hold the device, with new counters
    // starting at zero, so a first no-answer from device 4 sizes it to 5 and sets NoAnswers[4] to
    // 1.
    if (device < 0) return;
    const auto d = static_cast<size_t>(device);
    if (NoAnswers.size() <= d) NoAnswers.resize(d + 1);
    ++NoAnswers[d];
}

// ---- Master device access -------------------------------------------------------------------

TI2CResult TI2CTranslator::THALMasterAccess::GetMasterflash(int device, device::TMasterFlash& flash) {
    // Each master access checks the HAL first and answers irInvalidDevice without it, for example
    // once the destructor has reset it.
    return owner_.HAL ? owner_.HAL->GetMasterflash(device, flash) : TI2CResult::irInvalidDevice;
}

TI2CResult TI2CTranslator::THALMasterAccess::SetMasterflash(int device, const device::TMasterFlash& flash) {
    return owner_.HAL ? owner_.HAL->SetMasterflash(device, flash) : TI2CResult::irInvalidDevice;
}

TI2CResult TI2CTranslator::THALMasterAccess::GetDCDCInfo(int device, device::TDCDCInfo& info) {
    return owner_.HAL ? owner_.HAL->GetDCDCInfo(device, info) : TI2CResult::irInvalidDevice;
}

} // namespace qrb::model
