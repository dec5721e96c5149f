// The translator's commit: verified writes of the pending images, the bit-error report, snapshot
// and rollback, the register dump, and the checked I2C calls.

#include "device/Format.h"
#include "model/ChannelCommit.h"
#include "model/I2CTranslator.h"

#include <algorithm>

namespace qrb::model {

namespace {

// A zero-terminated text ends at its first NUL.
std::string_view UpToNul(std::string_view text) {
    // A text with no NUL keeps its full length, since find gives npos and substr stops at the end;
    // "0A0B\0xx" becomes "0A0B".
    return text.substr(0, text.find('\0'));
}

} // namespace

// The error words are cleared first, so the report below covers only this commit's writes.
bool TI2CTranslator::NewConfig(uint8_t mode, bool onlyChanged) {
    ClearBitErrors();
    bool ok = false;
    // Modes 1 and 2 end in ETranslatorError from the calls below, so neither callback runs for
    // them; any other mode returns false without writing.
    switch (mode) {
    case 0:
        ok = WriteChannelImages(onlyChanged);
        break;
    case 1:
        NewConfigShort(onlyChanged);
    case 2:
        NewConfigDAC(onlyChanged);
    default:
        break;
    }
    // The bit-error report is added only when the writes failed and recorded bits; a restore
    // failure was already reported channel by channel.
    if (!ok && HasBitErrors()) {
        std::string report;
        BitErrorReport(report);
        LastError += report;
        ReportError();
    }
    if (OnConfigComplete) OnConfigComplete(this);
    if (OnConfigCommitted) OnConfigCommitted(this);
    return ok;
}

// Without a HAL the writer answers irInvalidDevice, so each channel write fails instead of
// touching a transport.
bool TI2CTranslator::WriteChannelImages(bool onlyChanged) {
    const TChannelWriter write = [this](int device, uint8_t slot, uint8_t adc8LowVal,
                                        const device::TRegisterImage& image, TChannelAnswer& answer) {
        if (!HAL) return device::TI2CResult::irInvalidDevice;
        return HAL->WriteChannel(device, slot, adc8LowVal, image, answer);
    };
    bool ok = true;
    bool anyWritten = false;
    const int32_t count = ChannelCount();
    // BitErrors is indexed by channel position below, so it must be at least ChannelCount long; a
    // negative count leaves it as it is.
    if (BitErrors.size() < static_cast<std::size_t>(std::max(count, 0))) BitErrors.resize(count);
    for (int32_t i = 0; i < count; ++i) {
        TQRBRawChannel* channel = GetChannel(i);
        if (!channel || !channel->Present) continue;
        // With onlyChanged set, untouched channels are skipped; when nothing is written the result
        // stays true.
        if (onlyChanged && !model::ChannelChanged(*channel)) continue;
        anyWritten = true;
        const TChannelWriteOutcome outcome = WriteChannelImage(*channel, write);
        if (outcome.Ok()) continue;
        ok = false;
        BitErrors[i] = outcome.BitErrors;
        if (!device::IsOK(outcome.RestoreResult)) {
            // Counted from 0, as the bit error report beside it counts.
            LastError += device::Format("Error %d while restoring channel %2.2d",
                                        device::ToInt(outcome.RestoreResult), static_cast<int64_t>(i));
            ReportError();
        }
    }
    // Only the channel at the last position is dumped, whether or not it was written; GetChannel
    // decides what happens when the count is zero.
    if (anyWritten && RegisterDump && OnRegisterDump) {
        if (const TQRBRawChannel* last = GetChannel(count - 1)) {
            std::string line;
            DumpRegisters(*last, line);
            OnRegisterDump(this, line);
        }
    }
    return ok;
}

void TI2CTranslator::NewConfigShort(bool) {
    throw ETranslatorError("Don''t use NewConfigShort any longer!");
}

void TI2CTranslator::NewConfigDAC(bool) {
    throw ETranslatorError("Don''t use NewConfigDAC any longer!");
}

void TI2CTranslator::TakeSnapshot() {
    // Snapshot and Rollback visit the same present channels, so a rollback restores exactly what
    // the snapshot saved.
    for (int32_t i = 0; i < ChannelCount(); ++i) {
        TQRBRawChannel* channel = GetChannel(i);
        // A defect slot's placeholder has no image and is never decoded.
        if (channel && channel->Present) TakeChannelSnapshot(*channel);
    }
}

void TI2CTranslator::Rollback() {
    for (int32_t i = 0; i < ChannelCount(); ++i) {
        TQRBRawChannel* channel = GetChannel(i);
        if (channel && channel->Present) RollbackChannel(*channel);
    }
}

bool TI2CTranslator::ImagesDiffer(const device::TRegisterImage& a, const device::TRegisterImage& b) {
    return model::ImagesDiffer(a, b);
}

void TI2CTranslator::DumpRegisters(const TQRBRawChannel& channel, std::string& text) const {
    text = RegisterDumpText(channel);
}

void TI2CTranslator::ClearBitErrors() {
    // Every channel gets zeroed error words; a negative count gives an empty list.
    BitErrors.assign(static_cast<std::size_t>(std::max(ChannelCount(), 0)), TChannelErrorWords{});
}

bool TI2CTranslator::HasBitErrors() const {
    // The span is clipped to the shorter of the list and the channel count, so a stale or short
    // list is never read past its end.
    const std::size_t n = std::min(BitErrors.size(), static_cast<std::size_t>(std::max(ChannelCount(), 0)));
    return model::HasBitErrors(std::span<const TChannelErrorWords>(BitErrors.data(), n));
}

void TI2CTranslator::BitErrorReport(std::string& text) const {
    const std::size_t n = std::min(BitErrors.size(), static_cast<std::size_t>(std::max(ChannelCount(), 0)));
    text = BitErrorReportText(std::span<const TChannelErrorWords>(BitErrors.data(), n));
}

// The call returns only true; any result that is not OK after RetryOnNoAnswer is thrown as
// ETranslatorError, with the slave address in hex.
bool TI2CTranslator::WriteI2CChecked(int32_t device, uint8_t addr, std::string_view hexText) {
    hexText = UpToNul(hexText);
    const device::TI2CResult result = RetryOnNoAnswer(
        [&] { return HAL ? HAL->WriteI2C(device, addr, hexText) : device::TI2CResult::irInvalidDevice; });
    if (!device::IsOK(result)) {
        throw ETranslatorError(device::Format("Error %d while writing %s to slave $%2.2x on device %d.",
                                              device::ToInt(result), hexText, addr, device));
    }
    return true;
}

// Like WriteI2CChecked, but the HAL fills buffer with length bytes; callers learn of a failure
// only through the exception.
bool TI2CTranslator::WriteReadI2CChecked(int32_t device, uint8_t addr, std::string_view hexText,
                                         uint16_t length, std::span<uint8_t> buffer) {
    hexText = UpToNul(hexText);
    const device::TI2CResult result = RetryOnNoAnswer([&] {
        return HAL ? HAL->WriteReadI2C(device, addr, hexText, length, buffer)
                   : device::TI2CResult::irInvalidDevice;
    });
    if (!device::IsOK(result)) {
        throw ETranslatorError(device::Format("Error %d while reading %s to slave $%2.2x on device %d.",
                                              device::ToInt(result), hexText, addr, device));
    }
    return true;
}

} // namespace qrb::model
