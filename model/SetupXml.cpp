/*
 * Writes the XML setup document and reads it back into channels. The writer builds a declaration
 * and a QRB root holding the creator header, a devices list and one channel element per present
 * channel; each coded setting is stored as display text with a code_index attribute. The reader
 * finds a channel's element by position or by its channel_serial text, then hands the code_index
 * values to TSetupSetters in a fixed order. XmlLoadSetupDocument snapshots each channel with
 * TChannelModelState before loading it, and restores all snapshots in reverse if any channel
 * fails. The Xml* checks parse a file and compare its config type and version, its channel count
 * or its serials.
 */
#include "model/SetupXml.h"

#include "device/Cp1252.h"
#include "device/FileUtil.h"
#include "device/HWVocabulary.h"
#include "device/Helpers.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <limits.h>
#include <stdexcept>
#include <type_traits>
#include <unistd.h>
#include <utility>

namespace qrb::model {

namespace {

using device::BoolToText;
using device::Format;

constexpr const char* kInvalidDocument = "Invalid XML document!";
constexpr const char* kInvalidFile = "Invalid file or empty filename!";
constexpr const char* kInvalidName = "Invalid or empty filename!";

// A conversion of a file value that is no integer; ends the load with its text.
class TConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A step of the writer or reader: an invalid node is refused, and an exception inside the step
// ends it with its text.
template <class TStep> bool DocumentStep(bool nodeValid, std::string& error, TStep&& step) {
    // A null node becomes kInvalidDocument without running the step.
    if (!nodeValid) {
        error = kInvalidDocument;
        return false;
    }
    try {
        // When the step returns false it has already set error itself, and that text is kept.
        return step();
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

// The first child element of that name (processing instructions carry names too).
pugi::xml_node ChildElement(pugi::xml_node parent, const char* name) {
    // Only element nodes count, because parsing keeps comments, processing instructions and the
    // declaration as siblings. The name must match exactly.
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element && std::string_view(n.name()) == name) return n;
    return {};
}

int StrToInt(const std::string& text) {
    int32_t value = 0;
    // A distinct exception type lets XmlGetSetupChannelCount catch conversion failures alone.
    if (!device::TryStrToInt(text, value))
        throw TConvertError(Format("'%s' is not a valid integer value", text));
    return value;
}

// The code_index attribute as an integer.
int CodeOf(pugi::xml_node node) {
    // Blanks around the value are trimmed first, so code_index=" 3 " reads as 3.
    return StrToInt(TrimText(node.attribute("code_index").value()));
}

// ---- Writer helpers -----------------------------------------------------------------------

pugi::xml_node AddElement(pugi::xml_node parent, const char* name) {
    pugi::xml_node n = parent.append_child(name);
    // A failed append throws, and DocumentStep turns that into kInvalidDocument.
    if (!n) throw std::runtime_error(kInvalidDocument);
    return n;
}

pugi::xml_node AddText(pugi::xml_node parent, const char* name, const std::string& text) {
    pugi::xml_node n = AddElement(parent, name);
    n.text().set(text.c_str());
    return n;
}

void AddCoded(pugi::xml_node parent, const char* name, const std::string& text, int64_t code) {
    pugi::xml_node n = AddText(parent, name, text);
    // The reader takes every coded setting from this attribute, not from the element text.
    n.append_attribute("code_index").set_value(device::IntToStr(code).c_str());
}

void AddFlag(pugi::xml_node parent, const char* name, uint8_t value) {
    // Any non-zero byte is written as code 1, so the values 5 and 1 give the same element.
    AddCoded(parent, name, BoolToText(value != 0), value != 0 ? 1 : 0);
}

void AddNumber(pugi::xml_node parent, const char* name, int64_t value) {
    // Text and code carry the same number: 2048 gives text 2048 with code_index="2048".
    AddCoded(parent, name, device::IntToStr(value), value);
}

// Model texts are Windows-1252 characters held as UTF-8; anything else is made so.
std::string DocumentText(const std::string& modelText) {
    // Every text taken from the model or the creator passes through here before it enters the
    // document.
    return device::ToModelText(modelText);
}

struct TStringWriter : pugi::xml_writer {
    std::string Out;
    // pugixml delivers the output in pieces, and each piece is appended in order.
    void write(const void* data, size_t size) override { Out.append(static_cast<const char*>(data), size); }
};

// ---- Reader helpers -----------------------------------------------------------------------

uint16_t ClampDAC(int value) {
    // Keeps a transferred DAC inside 0 to 4095: -10 becomes 0 and 5000 becomes 4095.
    return static_cast<uint16_t>(std::clamp(value, 0, 4095));
}

} // namespace

// ---- Common -------------------------------------------------------------------------------

std::string ChannelSerialText(const TQRBRawChannel& channel) {
    // Same format as the device serial: version 1 and serial 42 give "01-042", the text
    // FindChannelNodeBySerial matches.
    return SetupSerialText(channel.Info.Version, channel.Info.Serial);
}

std::string SetupNodeId() {
    // The ComputerName environment variable wins when set; otherwise the host name is used.
    if (const char* name = std::getenv("ComputerName")) return name;
    // The buffer is zeroed and one byte short is passed, so the text stays terminated even if the
    // name is cut. A failed call gives an empty id.
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) != 0) return {};
    return host;
}

TSetupCreator TSetupCreator::FromSystem() {
    // Software and Clock are not set here, so the header uses device::Now unless the caller sets a
    // Clock.
    TSetupCreator c;
    c.Version = device::GetProgramVersion();
    c.NodeId = SetupNodeId();
    c.Address = device::GetLocalIPAddresses();
    return c;
}

// ---- Writer -------------------------------------------------------------------------------

bool TSetupXmlWriter::WriteSetupHeader(pugi::xml_document* doc, const TSetupCreator& creator,
                                       const std::string& fileName, pugi::xml_node& root,
                                       std::string& error) {
    // Reset first, so the caller gets a null root if any step fails.
    root = pugi::xml_node();
    return DocumentStep(doc != nullptr, error, [&] {
        // A set Clock takes the place of device::Now for both the date and the time.
        const auto now = [&creator] { return creator.Clock ? creator.Clock() : device::Now(); };
        root = AddElement(*doc, "QRB");
        AddText(root, "config_version", kSetupConfigVersion);
        AddText(root, "config_type", kSetupConfigType);
        pugi::xml_node c = AddElement(root, "creator");
        AddText(c, "software", DocumentText(creator.Software));
        AddText(c, "version", DocumentText(creator.Version));
        AddText(c, "filename", DocumentText(fileName));
        // The date is written as year-month-day and the time as hours:minutes:seconds;
        // milliseconds are dropped.
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
        device::DecodeDate(now(), y, mo, d);
        AddText(c, "date", Format("%4.4d-%2.2d-%2.2d", y, mo, d));
        device::DecodeTime(now(), h, mi, s, ms);
        AddText(c, "time", Format("%2.2d:%2.2d:%2.2d", h, mi, s));
        AddText(c, "node_id", DocumentText(creator.NodeId));
        AddText(c, "node_type", "PC");
        AddText(c, "address", DocumentText(creator.Address));
        return true;
    });
}

bool TSetupXmlWriter::WriteDeviceList(pugi::xml_node root, const TSetupModel& model, std::string& error) {
    return DocumentStep(static_cast<bool>(root), error, [&] {
        pugi::xml_node devices = AddElement(root, "devices");
        // The count covers every master. A null master throws, and the whole list step fails.
        AddText(devices, "device_count", device::IntToStr(static_cast<int64_t>(model.Masters.size())));
        for (const TQRBRawMaster* m : model.Masters) {
            if (m == nullptr) throw std::runtime_error(kInvalidDocument);
            pugi::xml_node d = AddElement(devices, "device");
            // Numbers in the document are 1-based, while Device is 0-based.
            AddText(d, "device_number", device::IntToStr(m->Device + 1));
            AddText(d, "device_serial",
                    SetupSerialText(m->MasterFlash.DeviceSeries, m->MasterFlash.DeviceSerial));
            AddText(d, "device_name", DocumentText(m->DeviceName));
            AddCoded(d, "device_type", device::InterfaceToText(m->Kind), device::ToByte(m->Kind));
        }
        return true;
    });
}

bool TSetupXmlWriter::WriteChannelList(pugi::xml_node root, const TSetupModel& model, std::string& error) {
    return DocumentStep(static_cast<bool>(root), error, [&] {
        pugi::xml_node channels = AddElement(root, "channels");
        // channel_count counts every model channel, but only present channels get a channel
        // element below; XmlGetSetupChannelCount compares against this count.
        AddText(channels, "channel_count", device::IntToStr(static_cast<int64_t>(model.Channels.size())));
        for (const TQRBRawChannel* ch : model.Channels) {
            if (ch == nullptr) throw std::runtime_error(kInvalidDocument);
            // A null channel ends the step with kInvalidDocument. A failed SaveToXML keeps its own
            // error text.
            if (ch->Present && !SaveToXML(*ch, channels, error)) return false;
        }
        return true;
    });
}

bool TSetupXmlWriter::SaveToXML(const TQRBRawChannel& ch, pugi::xml_node channels, std::string& error) {
    return DocumentStep(static_cast<bool>(channels), error, [&] {
        using namespace device;
        pugi::xml_node n = AddElement(channels, "channel");
        // Charge sensors get the charge-only elements, plus a range text that depends on capacity.
        const bool charge = ch.SensorType == stCharge;
        AddText(n, "device_number", IntToStr(ch.Device + 1));
        AddText(n, "channel_number", IntToStr(ch.Slot + 1));
        // When loading by serial, the reader finds a channel by this text.
        AddText(n, "channel_serial", ChannelSerialText(ch));
        AddText(n, "channel_name", DocumentText(ch.Name));
        AddText(n, "channel_display", DocumentText(ch.ChannelName));
        AddText(n, "channel_description", DocumentText(ch.Description));
        AddText(n, "channel_adc8statval", IntToStr(ch.ADC8StatVal));
        AddText(n, "channel_adc8lowval", IntToStr(ch.ADC8LowVal));
        AddCoded(n, "channel_interface", InterfaceToText(ch.Kind), ToByte(ch.Kind));
        AddFlag(n, "channel_has_charge", ch.HasCharge());
        AddFlag(n, "channel_has_odu", ch.HasODU());
        AddFlag(n, "channel_has_bnc", ch.HasBNC());
        AddCoded(n, "channel_sensor", SensorTypeToText(ch.SensorType), ch.SensorType);
        // Charge settings are written only for charge sensors, and the reader reads them only in
        // its charge branch.
        if (charge) {
            AddCoded(n, "channel_charge_mode", ChargeModeToText(ch.charge_mode), ch.charge_mode);
            AddCoded(n, "channel_charge_highpass",
                     ChargeHighPassToText(ch.charge_highpass, ch.charge_capacity), ch.charge_highpass);
            AddCoded(n, "channel_charge_capacity", ChargeCapacityToText(ch.charge_capacity),
                     ch.charge_capacity);
            AddFlag(n, "channel_chargeinput", ch.chargeinput);
            AddFlag(n, "channel_charge_ac_out", ch.charge_ac_out);
            AddFlag(n, "channel_charge_clear", ch.charge_clear);
            AddFlag(n, "channel_charge_man_clearmode", ch.charge_man_clearmode);
        }
        std::string range;
        // The range code is written the same way for every sensor. Only its display text depends
        // on sensor type, hardware version and, for charge, capacity.
        if (ch.SensorType == stCurrent)
            range = CurrentRangeToText(ch.Info.Version, ch.Range);
        else if (charge)
            range = ChargeRangeToText(ch.Info.Version, ch.Range, ch.charge_capacity);
        else
            range = VoltageRangeToText(ch.Info.Version, ch.Range);
        AddCoded(n, "channel_range", range, ch.Range);
        AddCoded(n, "channel_volt_supply", VoltSupplyToText(ch.volt_supply), ch.volt_supply);
        AddCoded(n, "channel_volt_sense", VoltSenseToText(ch.volt_sense), ch.volt_sense);
        AddCoded(n, "channel_coupling", CouplingToText(ch.coupling), ch.coupling);
        AddCoded(n, "channel_reference", ReferenceToText(ch.reference), ch.reference);
        AddCoded(n, "channel_vrefplus", VRefPlusToText(ch.vrefplus), ch.vrefplus);
        AddCoded(n, "channel_vrefminus", VRefMinusToText(ch.vrefminus), ch.vrefminus);
        AddFlag(n, "channel_offset", ch.offset);
        AddFlag(n, "channel_monitor", ch.monitor);
        AddFlag(n, "channel_offsetdac_filter", ch.offsetdac_filter);
        AddFlag(n, "channel_outputfilter", ch.outputfilter);
        AddFlag(n, "channel_quarterload", ch.quarterload);
        AddFlag(n, "channel_pwr_at_signal", ch.pwr_at_signal);
        AddFlag(n, "channel_dms_shunt", ch.dms_shunt);
        AddFlag(n, "channel_120_Ohm", ch._120_Ohm);
        AddFlag(n, "channel_pwrfilter5M", ch.pwrfilter5M);
        AddFlag(n, "channel_current", ch.current);
        AddFlag(n, "channel_led1", ch.led1);
        AddFlag(n, "channel_led2", ch.led2);
        AddFlag(n, "channel_r25_shunt", ch.r25_shunt);
        AddFlag(n, "channel_dmscableref", ch.dmscableref);
        AddFlag(n, "channel_qtrloadsense", ch.qtrloadsense);
        AddFlag(n, "channel_dms_pwr_on", ch.dms_pwr_on);
        AddFlag(n, "channel_analog_status_off", ch.analog_status_off);
        AddFlag(n, "channel_open_gnd_shield", ch.open_gnd_shield);
        // DAC values and their zeros are written raw; the reader shifts them onto the target
        // channel's own zeros.
        AddNumber(n, "channel_power_dac", ch.PowerDAC);
        AddNumber(n, "channel_power_zero", ch.PowerZero);
        AddNumber(n, "channel_offset_dac", ch.OffsetDAC);
        AddNumber(n, "channel_offset_zero", ch.OffsetZero);
        return true;
    });
}

bool TSetupXmlWriter::BuildDocument(pugi::xml_document& doc, const TSetupModel& model,
                                    const TSetupCreator& creator, const std::string& fileName,
                                    std::string& error) {
    // Earlier content is dropped, so a rebuilt document holds only this model.
    doc.reset();
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version").set_value("1.0");
    decl.append_attribute("encoding").set_value("UTF-8");
    pugi::xml_node root;
    // Short-circuits: each part runs only if the one before it succeeded, and error holds the
    // first failure.
    return WriteSetupHeader(&doc, creator, fileName, root, error) && WriteDeviceList(root, model, error) &&
           WriteChannelList(root, model, error);
}

std::string TSetupXmlWriter::ToText(const pugi::xml_document& doc) {
    TStringWriter w;
    // Indented by two spaces and always saved as UTF-8.
    doc.save(w, "  ", pugi::format_indent, pugi::encoding_utf8);
    return std::move(w.Out);
}

bool TSetupXmlWriter::SaveFile(const pugi::xml_document& doc, const std::string& path, std::string& error) {
    // Written through WriteSetupFile, so a failure text starts "Error while writing setup file".
    return WriteSetupFile(path, ToText(doc), error);
}

// ---- Reader -------------------------------------------------------------------------------

const char* SetupSetterName(TSetupSetter setter) {
    // Indexed by the TSetupSetter value, so this order must follow that enum's order.
    static constexpr const char* kNames[] = {
        "SetSensorType",     "SetRange",          "SetOutputFilter",
        "SetOpenGndShield",  "SetMonitor",        "SetCoupling",
        "SetSupply",         "SetSense",          "SetPwrAtSignal",
        "Set120Ohm",         "SetDMSShunt",       "SetChargeMode",
        "SetChargeHighpass", "SetChargeCapacity", "SetChargeInput",
        "SetChargeACOut",    "SetChargeClear",    "SetChargeManClearMode",
        "SetOffset",
    };
    const auto i = static_cast<size_t>(setter);
    // A value past the end of the table gives an empty name.
    return i < std::size(kNames) ? kNames[i] : "";
}

std::string SetupElementText(pugi::xml_node node) {
    // child_value gives the first text child, here trimmed of blanks.
    return TrimText(node.child_value());
}

bool ParseSetupXml(std::string_view bytes, pugi::xml_document& doc, std::string& error) {
    // Comments, processing instructions and the declaration are kept as nodes, which is why
    // lookups go through ChildElement.
    const unsigned flags =
        pugi::parse_default | pugi::parse_comments | pugi::parse_pi | pugi::parse_declaration;
    // encoding_auto lets pugixml detect the encoding from a byte order mark or the declaration.
    const pugi::xml_parse_result r = doc.load_buffer(bytes.data(), bytes.size(), flags, pugi::encoding_auto);
    if (r) return true;
    // The offset is the byte position where parsing stopped.
    error = Format("Invalid XML document: %s (offset %d)!", r.description(), static_cast<int64_t>(r.offset));
    // A failed parse leaves an empty document rather than a partial tree.
    doc.reset();
    return false;
}

bool LoadSetupXmlFile(const std::string& fileName, pugi::xml_document& doc, std::string& error) {
    std::string bytes;
    // kMaxSetupXmlBytes bounds the read; a failed read leaves error as ReadFileBytes set it.
    if (!device::ReadFileBytes(fileName, bytes, error, kMaxSetupXmlBytes)) return false;
    return ParseSetupXml(bytes, doc, error);
}

namespace {

pugi::xml_node FirstChannelNode(const pugi::xml_document& doc) {
    // A missing QRB or channels element yields a null node, which ends the callers' loops at once.
    return ChildElement(ChildElement(ChildElement(doc, "QRB"), "channels"), "channel");
}

} // namespace

pugi::xml_node FindChannelNodeByIndex(const pugi::xml_document& doc, int index) {
    int count = 0;
    // The position counts every sibling from the first channel element onward, comments and other
    // elements included, not only channel elements.
    for (pugi::xml_node n = FirstChannelNode(doc); n; n = n.next_sibling(), ++count) {
        if (count == index)
            return n.type() == pugi::node_element && ChildElement(n, "channel_serial") ? n : pugi::xml_node();
    }
    return {};
}

pugi::xml_node FindChannelNodeBySerial(const pugi::xml_document& doc, std::string_view serial) {
    for (pugi::xml_node n = FirstChannelNode(doc); n; n = n.next_sibling()) {
        // Any element sibling with a matching channel_serial is accepted, whatever its name.
        if (n.type() != pugi::node_element) continue;
        const pugi::xml_node s = ChildElement(n, "channel_serial");
        // The match is exact after trimming, so " 01-042 " matches "01-042".
        if (s && SetupElementText(s) == serial) return n;
    }
    return {};
}

bool TSetupXmlReader::LoadFromXML(TQRBRawChannel& ch, pugi::xml_node node, TSetupSetters& setters,
                                  std::string& error) {
    return DocumentStep(static_cast<bool>(node), error, [&] {
        // Setters are addressed by the channel's global index, not by its slot.
        const int index = ch.GlobalIndex;
        const auto child = [&node](const char* name) { return ChildElement(node, name); };
        // A missing required element throws TConvertError, which ends the load with the element's
        // name.
        const auto required = [&](const char* name) {
            pugi::xml_node n = child(name);
            if (!n) throw TConvertError(Format("Invalid XML document: missing element \"%s\"!", name));
            return n;
        };
        const auto code = [&](const char* name, TSetupSetter setter) {
            // Optional elements: if one is absent, the setter is not called and the channel keeps
            // its value.
            if (pugi::xml_node n = child(name)) setters.Set(setter, index, CodeOf(n));
        };
        const auto flag = [&](const char* name, TSetupSetter setter) {
            // Only code 1 switches a flag on; 0, 2 or any other integer gives 0.
            if (pugi::xml_node n = child(name)) setters.Set(setter, index, CodeOf(n) == 1 ? 1 : 0);
        };
        // The DAC's distance from the file's zero, carried over to this channel's own zero.
        const auto transfer = [&](const char* valueName, const char* zeroName, int missing, int ownZero) {
            const pugi::xml_node v = child(valueName), z = child(zeroName);
            // Both numbers are masked with 4095 before the difference. Value 2100, zero 2048 and
            // own zero 2000 give 2052; a missing element counts as the given default.
            const int value = (v ? CodeOf(v) : missing) & 4095;
            const int zero = (z ? CodeOf(z) : missing) & 4095;
            return ClampDAC(value - zero + ownZero);
        };
        const auto powerTransfer = [&] {
            const uint16_t pd = transfer("channel_power_dac", "channel_power_zero", 0, ch.PowerZero);
            // The offset DAC is passed on from OffsetDACCache, so only the power DAC changes.
            setters.SetDACs(index, pd, ch.OffsetDACCache);
        };

        if (pugi::xml_node n = child("channel_display"))
            ch.SetChannelName(device::Utf8Cut(device::ToModelText(n.child_value()), 255));
        if (pugi::xml_node n = child("channel_description"))
            ch.SetDescription(device::Utf8Cut(device::ToModelText(n.child_value()), 255));

        const int sensor = CodeOf(required("channel_sensor"));
        // Refused before any setter is called, although name and description are already set; the
        // caller's snapshot restores them.
        if (sensor == stCharge && !ch.HasCharge()) {
            error = "Invalid sensor type: channel has no charge feature!";
            return false;
        }
        // The switch below reads ch.SensorType as the setters leave it, not the sensor value from
        // the file.
        setters.Set(TSetupSetter::SetSensorType, index, sensor);
        setters.Set(TSetupSetter::SetRange, index, CodeOf(required("channel_range")));
        setters.Set(TSetupSetter::SetOutputFilter, index,
                    CodeOf(required("channel_outputfilter")) == 1 ? 1 : 0);
        setters.Set(TSetupSetter::SetOpenGndShield, index,
                    CodeOf(required("channel_open_gnd_shield")) == 1 ? 1 : 0);
        // Monitor is read only on channels with HasADC18.
        if (ch.HasADC18) flag("channel_monitor", TSetupSetter::SetMonitor);

        switch (ch.SensorType) {
        case stVolt:
        case stCurrent:
            code("channel_coupling", TSetupSetter::SetCoupling);
            // Supply is read only for voltage sensors; a current sensor skips it even when the
            // element is present.
            if (pugi::xml_node supply = child("channel_volt_supply"); supply && ch.SensorType == stVolt) {
                setters.Set(TSetupSetter::SetSupply, index, CodeOf(supply));
                // SupplyCache is read after SetSupply, so the power transfer and the sense follow
                // the supply as just set.
                if (ch.SupplyCache == 1 || ch.SupplyCache == 2) powerTransfer();
                if (ch.SupplyCache == 1) code("channel_volt_sense", TSetupSetter::SetSense);
            }
            break;
        case stICP:
        case stDMSCurrent:
        case stRTD:
            code("channel_coupling", TSetupSetter::SetCoupling);
            // ICP and DMS current transfer a power DAC while RTD does not; power-at-signal is read
            // for DMS current and RTD but not for ICP.
            if (ch.SensorType != stRTD) powerTransfer();
            if (ch.SensorType != stICP) flag("channel_pwr_at_signal", TSetupSetter::SetPwrAtSignal);
            break;
        case stDMSFullbridge:
        case stDMSHalfbridge:
        case stDMSQuarterbridge:
            code("channel_coupling", TSetupSetter::SetCoupling);
            flag("channel_120_Ohm", TSetupSetter::Set120Ohm);
            flag("channel_dms_shunt", TSetupSetter::SetDMSShunt);
            code("channel_volt_sense", TSetupSetter::SetSense);
            // Bridge sensors always transfer the power DAC, using 0 for any missing element.
            powerTransfer();
            break;
        case stCharge:
            code("channel_charge_mode", TSetupSetter::SetChargeMode);
            code("channel_charge_highpass", TSetupSetter::SetChargeHighpass);
            code("channel_charge_capacity", TSetupSetter::SetChargeCapacity);
            flag("channel_chargeinput", TSetupSetter::SetChargeInput);
            flag("channel_charge_ac_out", TSetupSetter::SetChargeACOut);
            flag("channel_charge_clear", TSetupSetter::SetChargeClear);
            flag("channel_charge_man_clearmode", TSetupSetter::SetChargeManClearMode);
            break;
        default:
            // Other sensor types set nothing beyond the common settings.
            break;
        }

        // Offset is required in every file and is set after all other setters.
        const int offset = CodeOf(required("channel_offset")) == 1 ? 1 : 0;
        setters.Set(TSetupSetter::SetOffset, index, offset);
        if (offset) {
            // Missing offset elements default to 2048, so with both absent the DAC lands on this
            // channel's own zero.
            const uint16_t od = transfer("channel_offset_dac", "channel_offset_zero", 2048, ch.OffsetZero);
            // Passes the current PowerDACCache, so only the offset DAC changes.
            setters.SetDACs(index, ch.PowerDACCache, od);
        }

        if (pugi::xml_node n = child("channel_adc8statval"))
            ch.ADC8StatVal = static_cast<uint8_t>(StrToInt(SetupElementText(n)) & 0xFF);
        if (pugi::xml_node n = child("channel_adc8lowval"))
            ch.ADC8LowVal = static_cast<uint8_t>(StrToInt(SetupElementText(n)) & 0xFF);
        return true;
    });
}

// ---- Channel state ------------------------------------------------------------------------

// Every field a setter, a preset or a load may change; identity and links stay out.
#define QRB_CHANNEL_STATE_FIELDS(X)                                                                          \
    X(HWVersion)                                                                                             \
    X(SensorType) X(Range) X(CopySource) X(SnapshotValid) X(SnapshotSensorType) X(Snapshot)                  \
        X(SnapshotADC8LowVal) X(SnapshotOpenGndShield) X(Backup) X(BackupADC8LowVal) X(BackupOpenGndShield) \
        X(Current) X(Pending) X(Info) X(coupling) X(reference) X(vrefplus) X(vrefminus) X(predivider)        \
            X(gain) X(volt_sense) X(charge_mode) X(charge_highpass) X(charge_capacity) X(volt_supply)        \
                X(offset) X(monitor) X(offsetdac_filter) X(outputfilter) X(quarterload) X(pwr_at_signal)     \
                    X(dms_shunt) X(_120_Ohm) X(pwrfilter5M) X(current) X(led1) X(led2) X(r25_shunt)          \
                        X(dmscableref) X(qtrloadsense) X(dms_pwr_on) X(analog_status_off) X(chargeinput)     \
                            X(charge_ac_out) X(charge_clear) X(charge_man_clearmode) X(open_gnd_shield)      \
                                X(PowerDAC) X(OffsetDAC) X(PowerZero) X(OffsetZero) X(Calibration)           \
                                    X(ChannelName) X(Description) X(TypeCache) X(RangeCache) X(GainCache)    \
                                        X(CouplingCache) X(OffsetDACCache) X(PowerDACCache) X(MonitorCache)  \
                                            X(OffsetCache) X(OutputFilterCache) X(Is350OhmCache)             \
                                                X(SenseCache) X(PowerDACCache2) X(DMSShuntCache)             \
                                                    X(PwrAtSignalCache) X(ChargeModeCache) X(CapacityCache)  \
                                                        X(HighpassCache) X(AutoClearCache) X(SupplyCache)    \
                                                            X(ReferenceCache) X(CurrentCache) X(ADC8StatVal) \
                                                                X(ADC8LowVal) X(HasADC18)                    \
                                                                    X(AllowedCouplings) X(Present) X(Defect) \
                                                                        X(ADC8Status) X(ADC8History)

struct TChannelModelState::TFields {
// Each field takes the channel member's type without const or reference, so it holds a copy of the
// value.
#define QRB_DECLARE_FIELD(f) std::remove_cvref_t<decltype(std::declval<TQRBRawChannel&>().f)> f;
    QRB_CHANNEL_STATE_FIELDS(QRB_DECLARE_FIELD)
#undef QRB_DECLARE_FIELD
};

TChannelModelState::TChannelModelState(const TQRBRawChannel& channel) : fields_(std::make_unique<TFields>()) {
// Copies every listed member; members not in the list are neither saved nor restored.
#define QRB_SAVE_FIELD(f) fields_->f = channel.f;
    QRB_CHANNEL_STATE_FIELDS(QRB_SAVE_FIELD)
#undef QRB_SAVE_FIELD
}

// Defined here, where TFields is complete, because the unique_ptr deleter needs the full type.
TChannelModelState::~TChannelModelState() = default;
TChannelModelState::TChannelModelState(TChannelModelState&&) noexcept = default;
TChannelModelState& TChannelModelState::operator=(TChannelModelState&&) noexcept = default;

void TChannelModelState::Restore(TQRBRawChannel& channel) const {
    // A moved-from state has no fields and restores nothing.
    if (!fields_) return;
#define QRB_RESTORE_FIELD(f) channel.f = fields_->f;
    QRB_CHANNEL_STATE_FIELDS(QRB_RESTORE_FIELD)
#undef QRB_RESTORE_FIELD
}

#undef QRB_CHANNEL_STATE_FIELDS

// ---- File operations ----------------------------------------------------------------------

namespace {

bool NameUsable(const std::string& fileName) {
    return !TrimText(fileName).empty();
}

// The start of the file checks: error cleared; a name that is no file, or a file that does not
// parse, is refused (the check answers False); root is the document's QRB element or null.
bool LoadSetupRoot(const std::string& fileName, pugi::xml_document& doc, pugi::xml_node& root,
                   std::string& error) {
    // Error is cleared so that a successful check returns an empty message.
    error.clear();
    // A link the path walk refuses is left to the read, which says why.
    if (!NameUsable(fileName) || device::FindFile(fileName) == device::TFileAt::None) {
        error = kInvalidFile;
        return false;
    }
    if (!LoadSetupXmlFile(fileName, doc, error)) return false;
    // A document without a QRB element still counts as loaded; each check reports that case in its
    // own way.
    root = ChildElement(doc, "QRB");
    return true;
}

} // namespace

bool XmlCheckSetupFile(const std::string& fileName, bool& valid, std::string& error) {
    valid = false;
    pugi::xml_document doc;
    pugi::xml_node root;
    // False means the check could not run because of a bad name or an unreadable or unparseable
    // file. True with valid false carries the format problem in error.
    if (!LoadSetupRoot(fileName, doc, root, error)) return false;
    if (!root) {
        error = kInvalidFile;
        return true;
    }
    const pugi::xml_node type = ChildElement(root, "config_type");
    if (!type) {
        error = "Invalid setup file format (config_type missing)!";
        return true;
    }
    // Trimmed texts are compared exactly against the constants the writer stores.
    if (SetupElementText(type) != kSetupConfigType) {
        error = "Invalid setup file format (config_type is not qrb730)!";
        return true;
    }
    const pugi::xml_node version = ChildElement(root, "config_version");
    if (!version) {
        error = "Invalid setup file format (config_version missing)!";
        return true;
    }
    if (SetupElementText(version) != kSetupConfigVersion) {
        error = Format("Invalid setup file format (config_version<>%s)!", kSetupConfigVersion);
        return true;
    }
    valid = true;
    return true;
}

bool XmlGetSetupChannelCount(const std::string& fileName, int channelCount, bool& countsEqual,
                             std::string& error) {
    countsEqual = false;
    pugi::xml_document doc;
    pugi::xml_node root;
    if (!LoadSetupRoot(fileName, doc, root, error)) return false;
    // Unlike XmlCheckSetupFile, every format problem here returns false.
    if (!root) {
        error = kInvalidFile;
        return false;
    }
    const pugi::xml_node channels = ChildElement(root, "channels");
    if (!channels) {
        error = "Invalid setup file format (channels missing)!";
        return false;
    }
    const pugi::xml_node count = ChildElement(channels, "channel_count");
    if (!count) {
        error = "Invalid setup file format (channel_count missing)!";
        return false;
    }
    try {
        // Compares channel_count, which the writer sets to the number of all model channels,
        // present or not.
        countsEqual = StrToInt(SetupElementText(count)) == channelCount;
    } catch (const TConvertError& e) {
        error = e.what();
        return false;
    }
    return true;
}

bool XmlSetupSerialsMatch(const std::string& fileName, const TSetupModel& model, bool& serialsMatch,
                          std::string& error) {
    serialsMatch = false;
    pugi::xml_document doc;
    pugi::xml_node root;
    if (!LoadSetupRoot(fileName, doc, root, error)) return false;
    if (!root) {
        error = kInvalidFile;
        return true;
    }
    // Only the first device element is examined.
    const pugi::xml_node device = ChildElement(ChildElement(root, "devices"), "device");
    if (!device) {
        error = "Invalid setup file format (device missing)!";
        return true;
    }
    const pugi::xml_node type = ChildElement(device, "device_type");
    if (!type) {
        error = "Invalid setup file format (device_type missing)!";
        return true;
    }
    // Compared with the element's display text, not its code_index; an offline file matches any
    // model.
    if (SetupElementText(type) == "Offline") {
        serialsMatch = true;
        return true;
    }
    // Otherwise every present channel needs a node whose channel_serial equals its serial text.
    serialsMatch = EveryPresentChannel(model, [&](const TQRBRawChannel& ch) {
        return static_cast<bool>(FindChannelNodeBySerial(doc, ChannelSerialText(ch)));
    });
    return true;
}

bool XmlLoadSetupDocument(const pugi::xml_document& doc, bool bySerial, const TSetupModel& model,
                          TSetupSetters& setters, std::string& error) {
    // Holds the snapshots in the order the channels were loaded; the channel pointers must stay
    // valid until the function returns.
    std::vector<std::pair<TQRBRawChannel*, TChannelModelState>> touched;
    const auto fail = [&touched] {
        // Reverse order returns each channel to its state before this load, restoring only the
        // fields TChannelModelState lists.
        for (auto it = touched.rbegin(); it != touched.rend(); ++it)
            it->second.Restore(*it->first);
        return false;
    };
    try {
        int position = 0; // over present channels
        for (size_t i = 0; i < model.Channels.size(); ++i) {
            TQRBRawChannel* ch = model.Channels[i];
            if (ch == nullptr || !ch->Present) continue;
            // By position, the nth present channel takes the nth channel element, and absent
            // channels use up no position.
            const pugi::xml_node node = bySerial ? FindChannelNodeBySerial(doc, ChannelSerialText(*ch))
                                                 : FindChannelNodeByIndex(doc, position);
            ++position;
            if (!node) {
                // The message names the 1-based model index, so the third channel gives "channel
                // 03".
                error = Format("Error while loading setup for channel %2.2d. XML section does not exist!",
                               static_cast<int64_t>(i + 1));
                return fail();
            }
            // The snapshot is taken before LoadFromXML, so a failure inside that channel is undone
            // too.
            touched.emplace_back(ch, TChannelModelState(*ch));
            if (!TSetupXmlReader::LoadFromXML(*ch, node, setters, error)) return fail();
        }
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return fail();
    }
}

bool XmlLoadSetup(const std::string& fileName, bool bySerial, const TSetupModel& model,
                  TSetupSetters& setters, std::string& error) {
    error.clear();
    // No existence check here; a missing file is reported by the read.
    if (!NameUsable(fileName)) {
        error = kInvalidName;
        return false;
    }
    pugi::xml_document doc;
    if (!LoadSetupXmlFile(fileName, doc, error)) return false;
    // XmlLoadSetupDocument also accepts a document parsed elsewhere and loads it the same way.
    return XmlLoadSetupDocument(doc, bySerial, model, setters, error);
}

} // namespace qrb::model
