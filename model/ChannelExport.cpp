/*
 * Turns the model's channels into a table of text cells. The table is written either as
 * comma-separated CP1252 text or as a small binary spreadsheet built from LABEL records.
 * ChannelTableRow is the one source of cell texts for both formats; each builder first adds the
 * two heading lines from TExportHeadings and skips null channels. The anonymous-namespace helpers
 * render the range, supply, sense and resistor cells from a channel's cached register fields, and
 * answer "<n/a>" where a cell does not apply. ExportText and ExportXls build the whole file in
 * memory and then hand it to WriteSetupFile.
 */
#include "model/ChannelExport.h"

#include "device/Cp1252.h"
#include "device/HWVocabulary.h"
#include "device/Helpers.h"

#include <algorithm>

namespace qrb::model {

// Headers in the order ChannelTableRow fills its cells. Both exports use them, so a new column
// needs an entry here and a cell in the row.
const std::array<const char*, kChannelTableColumns> kChannelTableHeaders = {
    "Device",   "Channel", "Name",  "Sensor", "Range",     "Coupling",   "Supply",         "Connect",
    "Resistor", "Shunt",   "Sense", "Offset", "LP Filter", "ChargeGain", "ChargeCapacity", "ChargeHighPass",
};

namespace {

using device::Format;

constexpr const char* kNA = "<n/a>";

// DAC counts per mA and per V, the steps SetSupply uses.
constexpr float kCurrentStepV1 = 30.634666f;
constexpr float kVoltageStepV1 = 102.4f;
constexpr float kCurrentStepV2 = 78.635765f;
constexpr float kVoltageStepV2 = 105.4583f;

// Every record is written as its code, its body length and then the body, all as little-endian
// 16-bit words; the EOF record has an empty body.
constexpr uint16_t kXlsBOF = 0x0809;
constexpr uint16_t kXlsCodePage = 0x0042;
constexpr uint16_t kWindows1252 = 1252;
constexpr uint16_t kXlsLabel = 0x0204;
constexpr uint16_t kXlsEOF = 0x000A;
// After CP1252 conversion, label texts longer than this many bytes are cut to it.
constexpr size_t kXlsMaxText = 255;

bool IsBridge(TSensorType t) {
    return t == stDMSFullbridge || t == stDMSHalfbridge || t == stDMSQuarterbridge;
}

// Current channels and charge channels have their own range texts, and the charge text also
// depends on the capacity. Every other cached type gets the voltage range followed by its divider
// and gain, as "range[divider;gain]".
std::string RangeText(const TQRBRawChannel& ch) {
    using namespace device;
    const uint8_t v = ch.Info.Version;
    if (ch.TypeCache == stCurrent) return CurrentRangeToText(v, ch.RangeCache);
    if (ch.TypeCache == stCharge) return ChargeRangeToText(v, ch.RangeCache, ch.CapacityCache);
    return VoltageRangeToText(v, ch.RangeCache) + "[" + VoltageRangeDividerToText(v, ch.RangeCache) + ";" +
           VoltageRangeGainToText(v, ch.RangeCache) + "]";
}

// A version below 2 selects the first pair of step constants. The reading is the DAC count above
// PowerZero divided by the step: ICP and DMS-current channels use the first power DAC in mA, and
// bridges use the second in V. For version 2 and 786 counts, 786 / 78.635765 prints as "10.0 mA".
// A DAC value below the zero gives a negative reading.
std::string SupplyText(const TQRBRawChannel& ch) {
    const bool v1 = ch.Info.Version < 2;
    if (ch.SensorType == stICP || ch.SensorType == stDMSCurrent) {
        const int counts = static_cast<int>(ch.PowerDACCache) - static_cast<int>(ch.PowerZero);
        return Format("%2.1f mA", counts / static_cast<double>(v1 ? kCurrentStepV1 : kCurrentStepV2));
    }
    if (IsBridge(ch.SensorType)) {
        const int counts = static_cast<int>(ch.PowerDACCache2) - static_cast<int>(ch.PowerZero);
        return Format("%2.1f V", counts / static_cast<double>(v1 ? kVoltageStepV1 : kVoltageStepV2));
    }
    return kNA;
}

// Whether the cell applies is decided by SensorType, but the text is chosen by TypeCache, so a
// bridge channel whose cache holds a non-bridge type shows <n/a>.
std::string SenseText(const TQRBRawChannel& ch) {
    if (!IsBridge(ch.SensorType)) return kNA;
    switch (ch.TypeCache) {
    case stDMSFullbridge:
        return ch.SenseCache ? "ON (5)" : "OFF (4)";
    case stDMSHalfbridge:
        return ch.SenseCache ? "ON (4)" : "OFF (3)";
    case stDMSQuarterbridge:
        return ch.SenseCache ? "ON (3)" : "OFF (2,3)";
    default:
        return kNA;
    }
}

// Only cache values 0 and 1 have a text; any other value shows <n/a>.
std::string ResistorText(const TQRBRawChannel& ch) {
    if (!IsBridge(ch.SensorType)) return kNA;
    if (ch.Is350OhmCache == 0) return "120 Ohm";
    if (ch.Is350OhmCache == 1) return "350 Ohm";
    return kNA;
}

// Low byte first, so 0x0809 goes out as 0x09 then 0x08.
void PutU16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}

// A field holding a comma, a quote or a line break is quoted with its quotes doubled, so that a
// decimal comma or a comma in a name does not split it.
std::string TextField(const std::string& text) {
    // Fields containing none of these characters pass unchanged. The text a"b,c becomes "a""b,c",
    // with the inner quote doubled and the whole field quoted.
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// Converts one UTF-8 line to CP1252 and ends it with CRLF.
std::string Cp1252Line(const std::string& utf8) {
    return device::Utf8ToCp1252(utf8) + "\r\n";
}

} // namespace

// Make takes the version and the time as arguments; FromSystem supplies the running program's
// version and the current time.
TExportHeadings TExportHeadings::Make(const std::string& programVersion, device::TDateTime now) {
    TExportHeadings h;
    h.Line1 = "OndrixQRB Version: " + programVersion + ", " + kCompanyName;
    h.Line2 = device::DateToStr(now) + " " + device::TimeToStr(now);
    return h;
}

TExportHeadings TExportHeadings::FromSystem() {
    return Make(device::GetProgramVersion(), device::Now());
}

// Connect applies only to DMS-current and RTD channels, shunt and sense only to bridges, and the
// three charge cells only to charge sensors. The offset cell shows the offset DAC's distance from
// 2048 in steps of 10.24: 2560 gives (2560 - 2048) / 10.24 = "50.0 %". It shows OFF when the
// offset is off. Device and slot appear here as plain integers.
std::array<std::string, kChannelTableColumns> ChannelTableRow(const TQRBRawChannel& ch) {
    using namespace device;
    const bool charge = ch.SensorType == stCharge;
    const bool wired = ch.SensorType == stDMSCurrent || ch.SensorType == stRTD;
    return {
        IntToStr(ch.Device),
        IntToStr(ch.Slot),
        ch.ChannelName,
        SensorTypeToText(ch.SensorType),
        RangeText(ch),
        CouplingToText(ch.coupling),
        SupplyText(ch),
        wired ? (ch.PwrAtSignalCache ? "2-Wire" : "4-Wire") : kNA,
        ResistorText(ch),
        IsBridge(ch.SensorType) ? (ch.DMSShuntCache ? "ON" : "OFF") : kNA,
        SenseText(ch),
        ch.OffsetCache ? Format("%3.1f %%", (static_cast<int>(ch.OffsetDACCache) - 2048) / 10.24) : "OFF",
        OutputFilterToText(ch.Info.FilterType, ch.OutputFilterCache != 0),
        charge ? ChargeModeToText(ch.ChargeModeCache) : kNA,
        charge ? ChargeCapacityToText(ch.CapacityCache) : kNA,
        charge ? ChargeHighPassToText(ch.HighpassCache, ch.CapacityCache) : kNA,
    };
}

// The header row has no trailing comma, but every channel line ends with a comma after its last
// field. Device and slot are replaced by two-digit zero-padded numbers, so device 3 slot 7 starts
// "03,07", unlike the xls cells.
std::string BuildTextExport(const TSetupModel& model, const TExportHeadings& headings) {
    std::string out = Cp1252Line(headings.Line1) + Cp1252Line(headings.Line2);
    std::string header;
    for (size_t c = 0; c < kChannelTableColumns; ++c)
        header += (c ? "," : "") + TextField(kChannelTableHeaders[c]);
    out += Cp1252Line(header);
    for (const TQRBRawChannel* ch : model.Channels) {
        if (ch == nullptr) continue;
        auto row = ChannelTableRow(*ch);
        row[0] = Format("%2.2d", ch->Device);
        row[1] = Format("%2.2d", ch->Slot);
        std::string line;
        for (const std::string& field : row)
            line += TextField(field) + ",";
        out += Cp1252Line(line);
    }
    return out;
}

// The record length is the text length plus the eight bytes of the four words in front of the
// text. Cutting the text to kXlsMaxText keeps both lengths within 16 bits.
void WriteXlsLabel(std::string& stream, uint16_t col, uint16_t row, std::string_view text) {
    std::string bytes = device::Utf8ToCp1252(text);
    if (bytes.size() > kXlsMaxText) bytes.resize(kXlsMaxText);
    const auto n = static_cast<uint16_t>(bytes.size());
    PutU16(stream, kXlsLabel);
    PutU16(stream, static_cast<uint16_t>(n + 8));
    PutU16(stream, row);
    PutU16(stream, col);
    PutU16(stream, 0);
    PutU16(stream, n);
    stream += bytes;
}

// The stream holds BOF, a code-page record naming 1252, the heading lines in rows 0 and 1, and the
// column headers in row 3. One row per channel follows from row 4, then EOF; row 2 stays empty. A
// row number comes from the channel's position, so a null channel leaves its row empty instead of
// moving later rows up.
std::string BuildXlsExport(const TSetupModel& model, const TExportHeadings& headings) {
    std::string s;
    PutU16(s, kXlsBOF);
    PutU16(s, 8);
    PutU16(s, 0x0000); // version
    PutU16(s, 0x0010); // worksheet
    PutU16(s, 0x0000); // build
    PutU16(s, 0x0000); // year
    // The code page of the LABEL texts, so that a reader need not guess it.
    PutU16(s, kXlsCodePage);
    PutU16(s, 2);
    PutU16(s, kWindows1252);
    WriteXlsLabel(s, 0, 0, headings.Line1);
    WriteXlsLabel(s, 0, 1, headings.Line2);
    for (size_t c = 0; c < kChannelTableColumns; ++c)
        WriteXlsLabel(s, static_cast<uint16_t>(c), 3, kChannelTableHeaders[c]);
    // Rows beyond the format's 65536 cannot be addressed; the model never has that many channels.
    const size_t rows = std::min<size_t>(model.Channels.size(), 65536 - 4);
    // With at most 65532 rows, the last row number, 4 + 65531 = 65535, still fits the 16-bit row
    // field.
    for (size_t i = 0; i < rows; ++i) {
        if (model.Channels[i] == nullptr) continue;
        const auto row = ChannelTableRow(*model.Channels[i]);
        for (size_t c = 0; c < kChannelTableColumns; ++c)
            WriteXlsLabel(s, static_cast<uint16_t>(c), static_cast<uint16_t>(4 + i), row[c]);
    }
    PutU16(s, kXlsEOF);
    PutU16(s, 0);
    return s;
}

namespace {

// Writes bytes; a failure's text is the export's own with its error code, then the file once and
// why the system refused it, so that one box can tell two failed exports apart.
bool WriteExport(const char* kind, const std::string& fileName, const std::string& bytes,
                 std::string& error) {
    // The name handed to WriteSetupFile is "setup info " followed by the kind, for example "setup
    // info xls".
    return WriteSetupFile(fileName, bytes, error, std::string("setup info ") + kind);
}

} // namespace

// Builds the complete text in memory and returns what WriteExport returns.
bool ExportText(const std::string& fileName, const TSetupModel& model, const TExportHeadings& headings,
                std::string& error) {
    return WriteExport("txt", fileName, BuildTextExport(model, headings), error);
}

// Builds the complete spreadsheet stream in memory and returns what WriteExport returns.
bool ExportXls(const std::string& fileName, const TSetupModel& model, const TExportHeadings& headings,
               std::string& error) {
    return WriteExport("xls", fileName, BuildXlsExport(model, headings), error);
}

} // namespace qrb::model
