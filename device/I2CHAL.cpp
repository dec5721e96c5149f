/*
 * Joins up to three transports (LAN, USB and offline) into one device list sorted by name, and
 * routes each device request to the transport that owns the device. The constructor builds the
 * transports from the factory and hooks their events and scan callbacks to this object.
 * ScanDevices closes everything, scans each enabled transport in LAN, USB, offline order and
 * inserts its devices by name. Route then maps a list position to the owning transport and that
 * transport's own index, while interrupts travel the other way, from a transport's index back to
 * the list position. A process-wide counter records termination signals.
 */
#include "device/I2CHAL.h"

#include "device/Format.h"
#include "device/StringList.h"

#include <algorithm>
#include <atomic>

namespace qrb::device {

namespace {
// Written by a signal handler: a lock-free atomic is async-signal-safe.
std::atomic<uint32_t> terminationSignals{0};
// The build fails where this counter would need a lock, since a lock cannot be taken in a signal
// handler.
static_assert(std::atomic<uint32_t>::is_always_lock_free);

const char kCreateError[] =
    "Error on creating I2C HAL/Fehler beim Erstellen der I2C Abstraktionsschicht:\r\n";
const char kScanError[] = "Error while scanning devices:";

// An unset factory function leaves that transport null. A null transport is skipped everywhere
// except when an enabled interface is scanned, which throws.
std::unique_ptr<TI2CControl> Create(const std::function<std::unique_ptr<TI2CControl>()>& make) {
    return make ? make() : nullptr;
}
} // namespace

void NoteTerminationSignal() noexcept {
    terminationSignals.fetch_add(1, std::memory_order_relaxed);
}

uint32_t TerminationSignals() noexcept {
    return terminationSignals.load(std::memory_order_relaxed);
}

TI2CHAL::TI2CHAL(TInterfaceMask interfaces, bool scanNow, const TI2CTransportFactory& factory)
    : interfaces_(interfaces) {
    try {
        lan_ = Create(factory.CreateLAN);
        usb_ = Create(factory.CreateUSB);
        virtual_ = Create(factory.CreateVirtual);
    } catch (const std::exception& e) {
        // Whatever a factory throws becomes EI2CHALError with the creation text in front.
        // Transports already made are released as the members are destroyed.
        throw EI2CHALError(kCreateError + std::string(e.what()));
    } catch (...) {
        throw EI2CHALError(kCreateError);
    }
    for (const TTransport& t : Transports())
        if (t.Control) Hook(*t.Control);
    // A scan failure here makes the constructor throw EI2CHALError.
    if (scanNow) ScanDevices();
}

TI2CHAL::~TI2CHAL() {
    try {
        ClearDevices();
    } catch (...) {
        // A transport that fails to close must not end the process while it is torn down.
    }
    // After every device is closed, the transports are released: LAN first, then USB, then
    // virtual.
    lan_.reset();
    usb_.reset();
    virtual_.reset();
}

std::vector<TI2CHAL::TTransport> TI2CHAL::Transports() const {
    // The list is built anew on each call and always in this order. That order is the scan order,
    // and in AddScanTarget it decides which result is returned.
    return {
        {lan_.get(), TInterfaceKind::ikLAN, TInterfaceMask::imLAN,
         "Unable to connect to LAN/Keine Verbindung zum Netzwerk möglich!"},
        {usb_.get(), TInterfaceKind::ikUSB, TInterfaceMask::imUSB,
         "Unable to connect to USB/Keine USB Verbindung möglich!"},
        {virtual_.get(), TInterfaceKind::ikOffline, TInterfaceMask::imOffline,
         "Unable to create virtual device/Virtuelles Gerät kann nicht erstellt werden!"},
    };
}

TI2CControl* TI2CHAL::ControlFor(TInterfaceKind kind) const {
    switch (kind) {
    case TInterfaceKind::ikUSB:
        return usb_.get();
    case TInterfaceKind::ikLAN:
        return lan_.get();
    case TInterfaceKind::ikOffline:
        return virtual_.get();
    default:
        return nullptr;
    }
}

void TI2CHAL::Hook(TI2CControl& control) {
    control.OnDeviceChange = [this](const void* sender) {
        if (OnDeviceChange) OnDeviceChange(sender);
    };
    control.OnLog = [this](const void* sender, const std::string& text) {
        if (OnLog) OnLog(sender, text);
    };
    control.OnDeviceLost = [this](const void* sender, const std::string& text) {
        // From the end on a device that stops answering is no loss: the program is leaving it.
        if (OnDeviceLost && !Ended()) OnDeviceLost(sender, text);
    };
    control.OnI2CLog = [this](const void* sender, const std::string& text) {
        if (OnI2CLog) OnI2CLog(sender, text);
    };
    control.OnError = [this](const void* sender, const std::string& text) {
        if (OnError) OnError(sender, text);
    };
    control.OnIRQ = [this](const void* sender, int32_t index, const TIRQMessage* data) {
        ControlIRQ(sender, index, data);
    };
    // A transport's stop question runs BeforeRequest, so each scan step also fires
    // OnBeforeRequest.
    control.StopScan = [this] { return BeforeRequest(); };
    control.Ended = [this] { return Ended(); };
}

bool TI2CHAL::BeforeRequest() {
    // The handler is skipped after the end. The answer is Ended() as it stands once the handler
    // has returned.
    if (OnBeforeRequest && !Ended()) OnBeforeRequest(this);
    return Ended();
}

void TI2CHAL::ControlIRQ(const void* sender, int32_t index, const TIRQMessage* data) {
    // The sender must be the transport itself, as DoIRQ passes it. A null or unknown sender is
    // dropped.
    if (!OnIRQ || sender == nullptr) return;
    const TTransport* from = nullptr;
    // Kept in a local variable because from points into it.
    const auto transports = Transports();
    for (const TTransport& t : transports)
        if (t.Control == sender) from = &t;
    if (from == nullptr) return;
    // The transport's own index is turned into the list position, which differs from it because
    // the list is sorted by name. An interrupt from a device that is not listed is dropped.
    for (size_t pos = 0; pos < devices_.size(); ++pos) {
        if (devices_[pos]->Kind == from->Kind && devices_[pos]->Index == index) {
            OnIRQ(sender, static_cast<int32_t>(pos), data);
            return;
        }
    }
}

void TI2CHAL::SetLogLevel(int32_t level) {
    // Set on every existing transport, whether or not its interface is enabled.
    for (const TTransport& t : Transports())
        if (t.Control) t.Control->LogLevel = level;
}

void TI2CHAL::SetI2CLogLevel(int32_t level) {
    for (const TTransport& t : Transports())
        if (t.Control) t.Control->I2CLogLevel = level;
}

int32_t TI2CHAL::AddScanTarget(std::string_view target, TInterfaceMask mask) {
    int32_t result = -1;
    for (const TTransport& t : Transports())
        if (t.Control && mask.Has(t.MaskBit) && interfaces_.Has(t.MaskBit))
            result = static_cast<int32_t>(t.Control->ScanTargets.Add(target));
    return result;
}

void TI2CHAL::ClearScanTargets() {
    // Cleared on every existing transport, regardless of the enabled interfaces.
    for (const TTransport& t : Transports())
        if (t.Control) t.Control->ScanTargets.Clear();
}

void TI2CHAL::ClearScanTargets2() {
    for (const TTransport& t : Transports())
        if (t.Control) t.Control->ScanTargets2.Clear();
}

int32_t TI2CHAL::SetKeepAlive(bool enable) {
    for (const TTransport& t : Transports())
        if (t.Control && interfaces_.Has(t.MaskBit)) t.Control->SetKeepAlive(enable);
    return 0;
}

const TI2CDevice* TI2CHAL::GetDevice(int32_t device) const {
    if (device < 0 || device >= DeviceCount()) return nullptr;
    return devices_[static_cast<size_t>(device)].get();
}

void TI2CHAL::ClearDevices() {
    for (const TTransport& t : Transports())
        if (t.Control) t.Control->CloseAll();
    devices_.clear();
}

void TI2CHAL::AddDevice(std::unique_ptr<TI2CDevice> device) {
    // A binary search in case-insensitive order keeps the list sorted by name; for example,
    // "lan-B" lands after "LAN-a".
    auto pos = std::lower_bound(devices_.begin(), devices_.end(), device->Name,
                                [](const std::unique_ptr<TI2CDevice>& d, const std::string& name) {
                                    return CompareText(d->Name, name) < 0;
                                });
    if (pos != devices_.end() && SameText((*pos)->Name, device->Name)) return; // the first one stays
    devices_.insert(pos, std::move(device));
}

int32_t TI2CHAL::ScanDevices() {
    try {
        if (OnScanStart) OnScanStart(this);
        // Every device is closed and unlisted first, so a rescan starts from an empty list.
        ClearDevices();
        for (const TTransport& t : Transports()) {
            if (!interfaces_.Has(t.MaskBit)) continue;
            // From the end on no further transport is scanned.
            if (BeforeRequest()) break;
            // An enabled interface without a transport stops the scan with that interface's
            // missing text, which is wrapped below in the scan error.
            if (t.Control == nullptr) throw EI2CHALError(t.MissingText);
            TI2CControl& c = *t.Control;
            c.Scan();
            for (int32_t i = 0; i < c.MasterCount(); ++i) {
                const TMasterEntry& m = c.Masters[static_cast<size_t>(i)];
                // A null master is listed under its position in the transport's list.
                auto device = std::make_unique<TI2CDevice>(m.Name, m.Master ? m.Master->Index : i, t.Kind);
                // A device connected before the end stays listed, so that the close's stop lock
                // reaches it; its interrupt mode is refused as any write (the name getters ask
                // no device).
                if (!BeforeRequest())
                    c.SetIRQ(i, 2);
                else if (OnLog)
                    OnLog(this, Format("[ERR] SetIRQ to %s refused: the program ends", {device->Name}));
                c.GetDeviceName(i, device->DeviceName);
                c.GetModel(i, device->Model);
                c.GetVendor(i, device->Vendor);
                c.GetVersion(i, device->Version);
                device->Valid = c.IsDeviceValid(i);
                // Of two devices whose names match, the first one listed stays. Because LAN is
                // scanned first, a LAN device hides a USB device of the same name.
                AddDevice(std::move(device));
            }
        }
        // Reports the final count, and the same value is returned.
        if (OnScanEnd) OnScanEnd(this, DeviceCount());
        return DeviceCount();
    } catch (const std::exception& e) {
        // Anything thrown during the scan, the missing-transport error included, leaves as
        // EI2CHALError with the scan text in front.
        throw EI2CHALError(kScanError + std::string(e.what()));
    } catch (...) {
        throw EI2CHALError(kScanError);
    }
}

template <class F> TI2CResult TI2CHAL::Route(const char* operation, int32_t device, F&& call) {
    // Fires OnBeforeRequest before any request. Its answer is not used here; Refused decides.
    BeforeRequest();
    if (Refused()) {
        // Not a device fault: nothing is retried and no device counts as lost.
        if (OnLog)
            OnLog(this,
                  Format("[ERR] %s to device %2.2d refused: the program ends", {operation, device + 1}));
        return TI2CResult::irTransferFailed;
    }
    const TI2CDevice* d = GetDevice(device);
    // A bad position is answered here without reaching a transport.
    if (d == nullptr) return TI2CResult::irInvalidDevice;
    TI2CControl* c = ControlFor(d->Kind);
    if (c == nullptr) return TI2CResult::irUnknownInterface;
    // The transport gets its own index for the device, not the list position.
    const TI2CResult result = call(*c, d->Index);
    // A request the end found under way may still time out: the device is not silent for that.
    if (result == TI2CResult::irNoAnswer && OnNoAnswer && !Ended()) OnNoAnswer(device);
    return result;
}

TI2CResult TI2CHAL::SetFan(int32_t device, uint8_t speed) {
    return Route("SetFan", device, [&](TI2CControl& c, int32_t i) { return c.SetFan(i, speed); });
}
TI2CResult TI2CHAL::SetMux(int32_t device, uint8_t ondrixMux, uint8_t channelMux, uint8_t pathMux) {
    return Route("SetMux", device,
                 [&](TI2CControl& c, int32_t i) { return c.SetMux(i, ondrixMux, channelMux, pathMux); });
}
TI2CResult TI2CHAL::WriteI2C(int32_t device, uint8_t addr, std::string_view hexText) {
    return Route("WriteI2C", device, [&](TI2CControl& c, int32_t i) { return c.WriteI2C(i, addr, hexText); });
}
TI2CResult TI2CHAL::WriteI2CBlock(int32_t device, uint8_t addr, std::span<const uint8_t> data) {
    return Route("WriteI2CBlock", device,
                 [&](TI2CControl& c, int32_t i) { return c.WriteI2CBlock(i, addr, data); });
}
TI2CResult TI2CHAL::ReadI2C(int32_t device, uint8_t addr, uint16_t len, std::span<uint8_t> buf) {
    return Route("ReadI2C", device, [&](TI2CControl& c, int32_t i) { return c.ReadI2C(i, addr, len, buf); });
}
TI2CResult TI2CHAL::WriteReadI2C(int32_t device, uint8_t addr, std::string_view hexText, uint16_t len,
                                 std::span<uint8_t> buf) {
    return Route("WriteReadI2C", device,
                 [&](TI2CControl& c, int32_t i) { return c.WriteReadI2C(i, addr, hexText, len, buf); });
}
TI2CResult TI2CHAL::WriteChannel(int32_t device, uint8_t channel, uint8_t adc8LowVal,
                                 const TRegisterImage& image, TI2CBuffer& answer) {
    return Route("WriteChannel", device, [&](TI2CControl& c, int32_t i) {
        return c.WriteChannel(i, channel, adc8LowVal, image, answer);
    });
}
TI2CResult TI2CHAL::SaveAllConfig(int32_t device, uint8_t channel) {
    return Route("SaveAllConfig", device,
                 [&](TI2CControl& c, int32_t i) { return c.SaveAllConfig(i, channel); });
}
TI2CResult TI2CHAL::GetDeviceInfo(int32_t device, TDeviceInfo& info) {
    return Route("GetDeviceInfo", device,
                 [&](TI2CControl& c, int32_t i) { return c.GetDeviceInfo(i, info); });
}
TI2CResult TI2CHAL::GetChannelInfo(int32_t device, TChannelInfoBlock& block) {
    return Route("GetChannelInfo", device,
                 [&](TI2CControl& c, int32_t i) { return c.GetChannelInfo(i, block); });
}
TI2CResult TI2CHAL::SetChannelInfo(int32_t device, int32_t channel, const TChannelInfo& info) {
    return Route("SetChannelInfo", device,
                 [&](TI2CControl& c, int32_t i) { return c.SetChannelInfo(i, channel, info); });
}
TI2CResult TI2CHAL::GetDCDCInfo(int32_t device, TDCDCInfo& info) {
    return Route("GetDCDCInfo", device, [&](TI2CControl& c, int32_t i) { return c.GetDCDCInfo(i, info); });
}
TI2CResult TI2CHAL::GetChannelCalibTable(int32_t device, uint8_t channel, TChannelCalibTable& table) {
    return Route("GetChannelCalibTable", device,
                 [&](TI2CControl& c, int32_t i) { return c.GetChannelCalibTable(i, channel, table); });
}
TI2CResult TI2CHAL::GetMasterflash(int32_t device, TMasterFlash& flash) {
    return Route("GetMasterflash", device,
                 [&](TI2CControl& c, int32_t i) { return c.GetMasterflash(i, flash); });
}
TI2CResult TI2CHAL::SetMasterflash(int32_t device, const TMasterFlash& flash) {
    return Route("SetMasterflash", device,
                 [&](TI2CControl& c, int32_t i) { return c.SetMasterflash(i, flash); });
}
TI2CResult TI2CHAL::GetDeviceADC8(int32_t device, TDeviceADC8& status, bool& changed) {
    return Route("GetDeviceADC8", device,
                 [&](TI2CControl& c, int32_t i) { return c.GetDeviceADC8(i, status, changed); });
}

void TI2CHAL::GetFWVersion(int32_t device, TFWVersion& version, std::string& text) {
    // This text stays when the request is refused or the position is bad, and version is then left
    // as it was.
    text = "FW: <invalid>";
    Route("GetFWVersion", device, [&](TI2CControl& c, int32_t i) {
        c.GetFWVersion(i, version, text);
        return TI2CResult::irOK;
    });
}

TI2CResult TI2CHAL::SetDeviceLockState(int32_t device, bool locked) {
    // A bad position answers irUnknownInterface here, not irInvalidDevice as in the other
    // requests, and fires no OnBeforeRequest.
    if (GetDevice(device) == nullptr) return TI2CResult::irUnknownInterface;
    return Route("SetDeviceLockState", device,
                 [&](TI2CControl& c, int32_t i) { return c.SetDeviceLockState(i, locked); });
}

} // namespace qrb::device
