/*
 * Carries out the per-channel steps of a commit and renders two report texts: the register dump
 * line and the bit-error report. WriteChannelImage sends a channel's Pending image through a
 * caller-supplied writer. If the device refuses it, the function restores the previous image and
 * writes that image again. TakeChannelSnapshot and RollbackChannel keep and restore a separate
 * Snapshot copy without any write. A channel's Current, Pending, Backup and Snapshot images are
 * moved between one another only here, and each change is followed by DecodeRegisters.
 * RegisterWordAddress ties image word numbers to I2C addresses for both texts.
 */
#include "model/ChannelCommit.h"

#include "device/Format.h"
#include "device/HWVocabulary.h"

namespace qrb::model {

namespace {

// Image words 7 and 8 are the DAC's.
constexpr int kFirstDACWord = 7;
// Word 7 is both the first DAC word and the power DAC word, so both names index the same word.
constexpr int kPowerDACWord = 7;
constexpr int kOffsetDACWord = 8;
// Words of the verification data in a channel write's answer.
constexpr int kVerifiedWords = 8;

} // namespace

// Words 0..6 index the expander address table directly. Every other word maps to the DAC
// expander's address, including negative words and words past 8.
uint8_t RegisterWordAddress(int word) {
    if (word >= 0 && word < kFirstDACWord) return device::kChipAddresses[word];
    return device::ChipAddress(device::TChipIndex::DACExpander);
}

// Compares the words in order and stops at the first difference, so only equal images walk the
// whole array.
bool ImagesDiffer(const device::TRegisterImage& a, const device::TRegisterImage& b) {
    for (std::size_t w = 0; w < device::kImageWords; ++w) {
        if (a.Words[w] != b.Words[w]) return true;
    }
    return false;
}

// Word 0 is compared with the sensor type because WriteChannelImage sends the type as word 0. The
// low value is compared with its backup because every write sends it. Either difference counts as
// a change even when the two images are identical.
bool ChannelChanged(const TQRBRawChannel& channel) {
    return channel.SensorType != channel.Current.Image.Words[0] ||
           channel.ADC8LowVal != channel.BackupADC8LowVal ||
           ImagesDiffer(channel.Pending.Image, channel.Current.Image);
}

// Pairs each of words 0..8 with its address, so the line is the channel name followed by nine
// "$address:$value" pairs, each value printed as four hex digits.
std::string RegisterDumpText(const TQRBRawChannel& channel) {
    const auto& w = channel.Current.Image.Words;
    auto a = [](int word) { return RegisterWordAddress(word); };
    return device::Format(
        "%s:   $%2.2x:$%4.4x   $%2.2x:$%4.4x   $%2.2x:$%4.4x  $%2.2x:$%4.4x   $%2.2x:$%4.4x   "
        "$%2.2x:$%4.4x    $%2.2x:$%4.4x   $%2.2x:$%4.4x   $%2.2x:$%4.4x",
        {channel.Name, a(0), w[0], a(1), w[1], a(2), w[2], a(3), w[3], a(4), w[4], a(5), w[5], a(6), w[6],
         a(7), w[7], a(8), w[8]});
}

// Walks every channel and word and skips zero words. The heading is written once, before the first
// non-zero word, and each later word starts on a new CRLF line, so an all-zero list gives an empty
// string. Expander words name each set bit from bit 0 upward; the two DAC words print the error
// value as a decimal number.
std::string BitErrorReportText(std::span<const TChannelErrorWords> entries) {
    std::string text;
    for (std::size_t c = 0; c < entries.size(); ++c) {
        for (int w = 0; w < kRegisterWords; ++w) {
            const uint16_t e = entries[c][w];
            if (e == 0) continue;
            text += text.empty() ? "Biterror(s) detected:\r\n" : "\r\n";
            // The channel label is the entry's position in the span, so the fourth entry prints as
            // Ch03.
            text += device::Format("  Ch%2.2d: $%2.2x->$%4.4x", {c, RegisterWordAddress(w), e});
            if (w < kFirstDACWord) {
                for (unsigned b = 0; b < 16; ++b) {
                    if (e & (1u << b)) text += device::Format("    ->%s", {device::RegisterBitName(w, b)});
                }
            } else if (w == kPowerDACWord) {
                text += device::Format("    -> power dac: %d", {e});
            } else if (w == kOffsetDACWord) {
                text += device::Format("    -> offset dac: %d", {e});
            }
        }
    }
    return text;
}

bool HasBitErrors(std::span<const TChannelErrorWords> entries) {
    for (const TChannelErrorWords& entry : entries) {
        for (uint16_t e : entry) {
            if (e != 0) return true;
        }
    }
    return false;
}

// Each word is built little-endian from bytes 2w and 2w+1; for example, bytes 0x34 and 0x12 give
// 0x1234. Words from index 8 on stay zero from the value-initialisation.
TChannelErrorWords BitErrorsFromAnswer(const TChannelAnswer& answer) {
    TChannelErrorWords words{};
    for (int w = 0; w < kVerifiedWords; ++w)
        words[w] = static_cast<uint16_t>(answer[2 * w] | (answer[2 * w + 1] << 8));
    return words;
}

// Backup is taken first so that a refused write can bring the previous Current back. Pending is
// changed in place before sending: word 0 becomes the sensor type, and words 7 and 8 keep only
// their low 12 bits, so 0xF123 becomes 0x0123.
TChannelWriteOutcome WriteChannelImage(TQRBRawChannel& channel, const TChannelWriter& write) {
    TChannelWriteOutcome outcome;
    const uint8_t slot = static_cast<uint8_t>(channel.Slot);
    channel.Backup = channel.Current;
    auto& pending = channel.Pending.Image.Words;
    pending[0] = channel.SensorType;
    pending[7] &= 0xFFF;
    pending[8] &= 0xFFF;

    TChannelAnswer answer{};
    outcome.Result = write(channel.Device, slot, channel.ADC8LowVal, channel.Pending.Image, answer);
    // On acceptance the low-value and open-ground backups advance as well, so ChannelChanged and
    // any later failure compare against what was just sent.
    if (outcome.Ok()) {
        channel.Current = channel.Pending;
        channel.BackupADC8LowVal = channel.ADC8LowVal;
        channel.BackupOpenGndShield = channel.open_gnd_shield;
    } else {
        // Pending is reset too, which discards the refused changes. The bit errors are taken from
        // the first answer. Result keeps the first write's outcome; the restore write's outcome
        // goes only into RestoreResult.
        channel.Current = channel.Backup;
        channel.Pending = channel.Current;
        // The restore write sends the low value the device ran with.
        channel.ADC8LowVal = channel.BackupADC8LowVal;
        channel.open_gnd_shield = channel.BackupOpenGndShield;
        outcome.BitErrors = BitErrorsFromAnswer(answer);
        TChannelAnswer restoreAnswer{};
        outcome.RestoreResult =
            write(channel.Device, slot, channel.ADC8LowVal, channel.Current.Image, restoreAnswer);
    }
    // Runs on both paths, so the decoded fields are refreshed whichever image ends up Current.
    channel.DecodeRegisters();
    return outcome;
}

void TakeChannelSnapshot(TQRBRawChannel& channel) {
    channel.SnapshotSensorType = channel.SensorType;
    channel.Snapshot = channel.Current;
    channel.SnapshotADC8LowVal = channel.ADC8LowVal;
    channel.SnapshotOpenGndShield = channel.open_gnd_shield;
    channel.SnapshotValid = true;
}

// BackupOpenGndShield follows the snapshot, but BackupADC8LowVal is left alone. ChannelChanged
// therefore reports a change when the snapshot's low value differs from the last value sent.
bool RollbackChannel(TQRBRawChannel& channel) {
    if (!channel.SnapshotValid) return false;
    channel.Current = channel.Snapshot;
    channel.Pending = channel.Snapshot;
    channel.SensorType = channel.SnapshotSensorType;
    channel.ADC8LowVal = channel.SnapshotADC8LowVal;
    channel.open_gnd_shield = channel.SnapshotOpenGndShield;
    channel.BackupOpenGndShield = channel.SnapshotOpenGndShield;
    channel.DecodeRegisters();
    return true;
}

} // namespace qrb::model
