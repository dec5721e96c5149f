/*
 * Runs the device scan and rebuilds the main window around its result. Rescan is called through
 * the gate's OnRescan. It marks the scan as running, holds the gate, runs PhaseA and then PhaseB,
 * and rethrows PhaseA's error only after that. PhaseA disables controls, loads the scan targets
 * and lets the translator scan. PhaseB sets the status texts, run mode, lock state, channel names,
 * list, enabled states and default setup; it runs even when PhaseA threw. The main timer starts
 * the first scan and arms a one-shot idle timer, which drives the timed re-check through FormIdle.
 */
#include "ui/channels/ScanController.h"

#include "device/FileUtil.h"
#include "device/Format.h"
#include "device/Helpers.h"
#include "device/I2CControl.h"
#include "device/I2CHAL.h"
#include "device/MainLoop.h"
#include "device/StringList.h"
#include "model/I2CTranslator.h"
#include "ui/channels/ChannelList.h"
#include "ui/channels/ColumnMenus.h"
#include "ui/platform/ScanGate.h"
#include "ui/texts/Texts.h"

#include <QTimer>

#include <algorithm>
#include <exception>
#include <utility>

namespace qrb::ui {

namespace {

constexpr const char* kCaption = "QRB Ondrix Interface Software";
constexpr const char* kDefaultSetupName = "DefaultSetup.xml";

// What phase A disables while the scan runs.
constexpr const char* kDisabledDuringScan[] = {
    "actNewScan",      "actRescan",       "sbtRescan",     "sbtViewControl",    "sbtViewLog",
    "sbtdevinfo",      "sbtdevstatus",    "sbtDevLock",    "sbtdevUnlock",      "actrefresh",
    "actTedsInfo",     "actDefaultSetup", "actLoadSetup",  "actSaveSetup",      "mnbMain",
    "atbMain",         "pctMain",         "actZeroAdjust", "actChannelOffsets", "actSaveAsDefault",
    "actClearDefault",
};

// Reset the scan flag on every path out of the scan.
class TScanning {
public:
    // Sets the flag on construction and clears it in the destructor, so scanning_ falls back to
    // false also when Rescan leaves by an exception.
    explicit TScanning(bool& flag) : flag_(flag) { flag_ = true; }
    ~TScanning() { flag_ = false; }
    TScanning(const TScanning&) = delete;
    TScanning& operator=(const TScanning&) = delete;

private:
    bool& flag_;
};

} // namespace

// Starts at 5 and only ever lowers the limit. A bridge, DMS current or RTD channel sets 1. An ICP
// channel with OffsetDAC above 123 sets 2, but only while the limit is still above 3, so a 1 is
// never raised back to 2. Example: an ICP channel with OffsetDAC 200 followed by a quarter-bridge
// channel gives 2, then 1; in the reverse order the 1 stays.
int FanLimit(const model::TI2CTranslator& translator) {
    int limit = 5;
    for (int i = 0; i < translator.ChannelCount(); ++i) {
        const model::TQRBRawChannel* ch = translator.GetChannel(i);
        // Slots the translator returns as null do not count.
        if (ch == nullptr) continue;
        const int type = ch->SensorType;
        if ((type == model::stDMSCurrent || type == model::stDMSFullbridge ||
             type == model::stDMSHalfbridge || type == model::stDMSQuarterbridge || type == model::stRTD) &&
            limit > 1)
            limit = 1;
        if (type == model::stICP && ch->OffsetDAC > 123 && limit > 3) limit = 2;
    }
    return limit;
}

// Builds four groups by condition. Device actions need channels and online mode. Setup and
// view-control actions need channels only. Lock and unlock also need the matching lock state. The
// log and TEDS entries are always on. Example: channels, offline, unlocked gives false for the
// device and lock entries and true for the setup entries. actClearDefault follows only whether the
// file exists.
std::vector<std::pair<std::string, bool>> ScanEnabledStates(bool channels, bool offline, bool locked,
                                                            bool defaultSetupExists) {
    const bool c = channels, o = offline;
    std::vector<std::pair<std::string, bool>> states;
    for (const char* name :
         {"actZeroAdjust", "actChannelOffsets", "actSaveDevConfig", "actClearDevConfig", "actTurnOff",
          "actDevInformation", "actDevStatus", "actrefresh", "sbtdevinfo", "sbtdevstatus"})
        states.emplace_back(name, c && !o);
    for (const char* name : {"actViewControl", "sbtViewControl", "actDefaultSetup", "actLoadSetup",
                             "actSaveSetup", "actSaveAsDefault"})
        states.emplace_back(name, c);
    for (const char* name : {"actDevLock", "sbtDevLock"})
        states.emplace_back(name, c && !locked && !o);
    for (const char* name : {"actDevUnlock", "sbtdevUnlock"})
        states.emplace_back(name, c && locked && !o);
    states.emplace_back("actClearDefault", defaultSetupExists);
    for (const char* name : {"sbtViewLog", "actTedsInfo"})
        states.emplace_back(name, true);
    return states;
}

// Keeps only the USB and LAN bits of the saved mask, which drops any offline bit. A saved mask
// that held the offline bit alone leaves 0 and falls back to USB plus LAN.
device::TInterfaceMask OnlineInterfaces(device::TInterfaceMask saved) {
    const auto bits =
        static_cast<uint16_t>(saved.Bits() & (device::TInterfaceMask::imUSB | device::TInterfaceMask::imLAN));
    return bits != 0 ? device::TInterfaceMask(bits) : device::kMaskUSB | device::kMaskLAN;
}

// ---- The controller ------------------------------------------------------------------------

TScanController::TScanController(model::TI2CTranslator& translator, TSettings& settings, TScanGate& gate,
                                 TMainWindowState state, TChannelsHost& host, TChannelList& list,
                                 TColumnMenus& menus)
    : translator_(translator), settings_(settings), gate_(gate), state_(state), host_(host), list_(list),
      menus_(menus) {
    // The main loop's millisecond clock, cut to 32 bits. Each elapsed-time check below subtracts
    // unsigned values, so it stays right across the wrap.
    TickCount = [] { return static_cast<uint32_t>(device::MainLoop().NowMs()); };
    // Both function members are public, so a caller can replace the clock and the poll.
    PollChannelStatus = [this] { return translator_.PollChannelStatus(); };
    // A single-shot 1 ms timer that re-arms itself. It starts again while FormIdle has not done
    // the re-check, a request is still open and channels exist. Exceptions are shown here because
    // they must not leave the Qt slot.
    idleTimer_ = new QTimer(this);
    idleTimer_->setSingleShot(true);
    idleTimer_->setInterval(1);
    connect(idleTimer_, &QTimer::timeout, this, [this] {
        try {
            if (!FormIdle() && state_.ReCheckRequest && translator_.ChannelCount() > 0) idleTimer_->start();
        } catch (const std::exception& e) {
            host_.ShowError(e.what());
        } catch (...) {
            host_.ShowError("unknown error");
        }
    });
    // The gate calls back into the scan through this hook; the destructor clears it again.
    gate_.OnRescan = [this] { Rescan(); };
}

TScanController::~TScanController() {
    gate_.OnRescan = nullptr;
}

void TScanController::actRescanExecute(std::function<void()> after) {
    gate_.RequestRescan(std::move(after));
}

TScanController::TAutoRescan TScanController::AutomaticRescan() const {
    if (scanning_) return TAutoRescan::ScanRunning;
    // The unsigned subtraction stays right across the 32-bit wrap. Example: a scan that ended at
    // 4294967000 and a tick now of 200 give 496 ms.
    if (autoEnded_ && TickCount() - autoEnd_ < device::TI2CControl::KeepAliveIntervalMs)
        return TAutoRescan::JustRescanned;
    return TAutoRescan::Allowed;
}

void TScanController::actAutoRescanExecute(std::function<void()> after) {
    // Set before the request, so the Rescan the gate runs picks it up and records its end as
    // automatic.
    autoRequested_ = true;
    actRescanExecute(std::move(after));
}

void TScanController::Rescan() {
    if (scanning_) {
        // Never a scan inside a running scan: it runs after this one.
        actRescanExecute();
        return;
    }
    TScanning scanning(scanning_);
    // The devices the close's stop lock is owed to, should the end cut this scan short: the model
    // forgets them as the scan starts.
    modelBefore_.clear();
    // Reset here, so only this scan's PhaseA can set it.
    cut_ = false;
    // The devices are taken only when the model has channels.
    if (translator_.ChannelCount() > 0)
        for (const auto& entry : translator_.Masters)
            modelBefore_.push_back(entry.Object->DeviceName);
    // A device that breaks in every scan would otherwise rescan without end.
    struct TAutoEnd {
        TScanController& Scan;
        bool Automatic;
        ~TAutoEnd() {
            Scan.autoEnded_ = Automatic;
            if (Automatic) Scan.autoEnd_ = Scan.TickCount();
        }
    } autoEnd{*this, std::exchange(autoRequested_, false)};
    // Holds the gate and its requests for the rest of Rescan, so the gate-checking commands do
    // nothing meanwhile.
    TScanGate::TGuard closed(gate_, TScanGate::THold::GateAndRequests);
    // PhaseA's failure is kept here, so the window is still rebuilt before the failure reaches the
    // caller.
    std::exception_ptr error;
    {
        TWaitCursor wait;
        try {
            PhaseA();
        } catch (...) {
            error = std::current_exception();
        }
        // Phase B restores the window for whatever the model now holds.
        host_.SetCaption(kCaption);
        state_.SetupModified = false;
        for (const char* name : {"mnbMain", "atbMain", "pctMain", "actNewScan", "actRescan", "sbtRescan"})
            host_.SetEnabled(name, true);
        // The wait cursor and the popup end before PhaseB, whose default setup load can show its
        // own message box.
        wait.Release();
        host_.EndScanPopup();
        PhaseB();
    }
    // Only a failure of the device search itself ends the scan with a box; a refused device
    // is in the log and the status bar.
    const std::string text = std::move(state_.PendingScanError);
    // Clearing after the move leaves the field empty, since a moved-from string is only guaranteed
    // to be valid, not empty.
    state_.PendingScanError.clear();
    if (!text.empty() && translator_.LastDeviceCount <= 0) host_.ShowMessage(text);
    // Rethrown last, so the caller gets PhaseA's error only after the window has been rebuilt.
    if (error) std::rethrow_exception(error);
}

void TScanController::PhaseA() {
    state_.DeviceShutDown = false;
    for (const char* name : kDisabledDuringScan)
        host_.SetEnabled(name, false);
    host_.SetOverviewText(GetText(1516));
    host_.BeginScanPopup(GetText(293), GetText(294));
    // Lets the disabled controls and the popup paint before the scan blocks the main loop.
    host_.ProcessPendingMessages();

    translator_.SetInterfaces(settings_.Interfaces);
    // Both target lists are emptied, so each scan uses only the targets the current settings give.
    translator_.ClearScanTargets();
    translator_.ClearScanTargets2();
    for (const auto& [target, mask] : ScanTargets(settings_))
        translator_.AddScanTarget(target, mask);
    {
        // The scan keeps the main loop from running: what the user asks meanwhile (a close that
        // ends the program) is taken before each of its device requests.
        struct TStep {
            device::TI2CHAL* Hal;
            ~TStep() {
                if (Hal) Hal->OnBeforeRequest = nullptr;
            }
        } step{translator_.HAL.get()};
        if (step.Hal) step.Hal->OnBeforeRequest = [this](const void*) { host_.ProcessPendingMessages(); };
        translator_.Rescan();
    }
    // Checked right after the device search. If the program's end came during it,
    // LockWhatACutScanLeft later acts on the devices the model lost.
    cut_ = Ended();
    host_.ApplyLanguage();
    if (translator_.ChannelCount() > 0 && !Ended()) translator_.SetFanSpeed(settings_.FanSpeed);
}

bool TScanController::Ended() const {
    // Without a hardware layer nothing counts as ended.
    return translator_.HAL && translator_.HAL->Ended();
}

void TScanController::LockWhatACutScanLeft(bool locked) {
    // Only a scan cut short by the end has devices left to lock, and without a hardware layer
    // there is nowhere to send the lock.
    if (!cut_ || !translator_.HAL) return;
    device::TI2CHAL& hal = *translator_.HAL;
    // The close's own lock walks the model's devices, and only when it has channels.
    const auto inModel = [this](const std::string& name) {
        if (translator_.ChannelCount() <= 0) return false;
        for (const auto& entry : translator_.Masters)
            if (device::SameText(entry.Object->DeviceName, name)) return true;
        return false;
    };
    try {
        // Each device known before the scan is handled in turn. Those the model still holds are
        // skipped. The others are looked up by name in the hardware layer's list, where the first
        // match wins, and get the lock if found or a log line if not.
        for (const std::string& name : modelBefore_) {
            if (inModel(name)) continue;
            int32_t listed = -1;
            for (int32_t d = 0; d < hal.DeviceCount() && listed < 0; ++d)
                if (device::SameText(hal.GetDevice(d)->Name, name)) listed = d;
            if (listed < 0) {
                host_.AddLog(
                    device::Format("[ERR] stop lock not sent to device %s: the program ended before the scan "
                                   "connected it again",
                                   {name}));
                continue;
            }
            const std::string failed = translator_.SetFrontPanelLock(listed, locked);
            // A non-empty return is the failure text.
            if (!failed.empty()) host_.AddLog("[ERR] " + failed);
        }
    } catch (...) {
        // The close goes on.
    }
}

void TScanController::PhaseB() {
    const int masters = translator_.MasterCount();
    const int channels = translator_.ChannelCount();
    host_.SetStatusPanel(0, device::InterfaceMaskToText(settings_.Interfaces));
    // Panel 1 is cleared only when the scan left no error, so a scan error shown there stays
    // visible.
    if (translator_.LastScanError.empty()) host_.SetStatusPanel(1, "");
    host_.SetStatusPanel(2, device::Format(GetText(247), {masters}));
    if (masters == 0)
        host_.SetOverviewText(GetText(1512));
    else if (masters == 1)
        host_.SetOverviewText(device::Format(GetText(1513), {channels}));
    else
        host_.SetOverviewText(device::Format(GetText(1514), {masters, channels}));

    // From the program's end on the scan's own device work is left out: it would be refused.
    const bool ended = Ended();
    const bool offline = settings_.Interfaces.HasOffline();
    host_.SetRunMode(offline);
    // In offline mode every channel gets default settings, unless the program is ending.
    if (offline && !ended) translator_.DefaultSettingsAll();
    host_.SetEnabled("actOnline", offline);
    host_.SetEnabled("actOffline", !offline);

    const bool c = translator_.ChannelCount() > 0;
    // The start lock from the settings is tried only with channels and before the end. The enable
    // states below use the translator's lock state after this attempt.
    if (c && !ended) SetFrontPanelLock(settings_.SWStartLock);
    const bool o = translator_.OfflineMode;
    const bool locked = translator_.DeviceLocked;
    host_.SetEnabled("actDevLock", !locked && !o);
    host_.SetEnabled("sbtDevLock", !locked && !o);
    host_.SetEnabled("actDevUnlock", locked && !o);
    host_.SetEnabled("sbtdevUnlock", locked && !o);

    host_.ResetHistoryIcon();
    state_.HistoryList.clear();

    // Nothing collected survives a scan.
    state_.ChangesPending = false;
    list_.Clear();
    if (!c) {
        host_.ShowPage(TPage::Main);
    } else {
        host_.ShowPage(TPage::Control);
        translator_.ClearSelection();
        const std::string nameFormat = GetText(1500);
        for (int i = 0; i < translator_.ChannelCount(); ++i)
            if (model::TQRBRawChannel* ch = translator_.GetChannel(i))
                ch->SetChannelName(device::Format(nameFormat, {i + 1}));
        list_.FillRows(translator_.ChannelCount());
        menus_.SetAdHocMode();
        menus_.SetCommitButtonsEnabled(false);
        state_.SelectionSyncing = false;
    }

    const std::string defaultSetup = host_.DefaultSetupFile();
    // Applied after the lock lines above, so for those four names this later setting, which also
    // requires channels, is the one that holds.
    for (const auto& [name, enabled] : ScanEnabledStates(c, o, locked, device::FileExists(defaultSetup)))
        host_.SetEnabled(name, enabled);
    list_.UncheckAllChannels();
    host_.SetDeviceMenusVisible(c);
    host_.UpdateActions();
    // Loaded last, after the list and enabled states are set, and not once the program ends.
    if (!ended) LoadDefaultSetup();
}

void TScanController::LoadDefaultSetup() {
    const std::string file = host_.DefaultSetupFile();
    // Nothing is loaded without channels, with the option off or with no file at the path the host
    // gives.
    if (translator_.ChannelCount() == 0 || !settings_.UseDefaultSetup || !device::FileExists(file)) return;
    if (!translator_.LoadSetup(file, false)) {
        // No box after a scan; the log says why the default setup is not in use.
        host_.AddLog(device::Format("[ERR] the default setup %s could not be loaded: %s", file,
                                    translator_.LastFileError));
        return;
    }
    TWaitCursor wait;
    if (!translator_.NewConfig(0, true)) {
        // The cursor is released before the message box.
        wait.Release();
        host_.ShowMessage(device::Format(GetText(1043), {translator_.LastError}));
        return;
    }
    if (settings_.ClearHistoryOnConfig) {
        translator_.ClearErrorHistory();
        state_.HistoryList.clear();
    }
    host_.UpdateActions();
    host_.UpdateErrorHistory();
    list_.Repaint();
    host_.SetCaption(std::string(kCaption) + " - " + kDefaultSetupName);
    wait.Release();
    // The fan speed is lowered, never raised, and the setting keeps the lowered value. Example:
    // FanSpeed 4 and a half-bridge channel give limit 1, so the fan is set to 1 and the setting
    // becomes 1.
    const int limit = FanLimit(translator_);
    if (settings_.FanSpeed > limit) {
        translator_.SetFanSpeed(limit);
        settings_.FanSpeed = limit;
    }
    state_.SetupModified = false;
}

void TScanController::SetFrontPanelLock(bool locked) {
    // Does nothing while busy or when the translator already reports the wanted state. The buttons
    // change only when the device accepted the lock.
    if (state_.Busy || translator_.DeviceLocked == locked) return;
    if (!translator_.SetDeviceLock(locked)) return;
    host_.SetEnabled("actDevLock", !locked);
    host_.SetEnabled("sbtDevLock", !locked);
    host_.SetEnabled("actDevUnlock", locked);
    host_.SetEnabled("sbtdevUnlock", locked);
}

// ---- Commands ------------------------------------------------------------------------------

void TScanController::actNewScanExecute() {
    if (!gate_.IsOpen()) return;
    host_.SaveBeforeSetupChange();
    // Confirmation is asked only with channels and ConfirmRescan set; any result other than 6
    // cancels.
    if (translator_.ChannelCount() > 0 && settings_.ConfirmRescan && host_.Confirm(1600, 1601, 1602) != 6)
        return;
    actRescanExecute();
}

void TScanController::actOnlineExecute() {
    if (!gate_.IsOpen()) return;
    if (host_.Confirm(1615, 1616, 1617) != 6) return;
    // Returns to the mask saved when going offline, without its offline bit.
    settings_.Interfaces = OnlineInterfaces(state_.SavedInterfaces);
    actNewScanExecute();
}

void TScanController::actOfflineExecute() {
    if (!gate_.IsOpen()) return;
    int devices = 1;
    int channels = 8;
    // The dialog starts at 1 device and 8 channels, and a cancel leaves the settings unchanged.
    if (!host_.RunOfflineDialog(devices, channels)) return;
    state_.SavedInterfaces = settings_.Interfaces;
    settings_.Interfaces = device::kMaskOffline;
    // Each result is clamped to 1..8, so 12 channels become 8 and 0 devices become 1.
    settings_.VirtDevices = std::clamp(devices, 1, 8);
    settings_.VirtChannels = std::clamp(channels, 1, 8);
    actNewScanExecute();
}

void TScanController::actrefreshExecute() {
    if (!gate_.IsOpen() || host_.CurrentPage() != TPage::Control) return;
    // The list repaints only when the poll reports a change; without a poll function nothing
    // happens.
    if (PollChannelStatus && PollChannelStatus()) list_.Repaint();
}

void TScanController::timMainTimer() {
    // The first tick starts the first scan. If that scan finds no channels and OfflineCheck is
    // set, offline mode is offered afterwards.
    if (state_.FirstScanPending) {
        state_.FirstScanPending = false;
        actRescanExecute([this] {
            if (translator_.ChannelCount() == 0 && settings_.OfflineCheck) actOfflineExecute();
        });
        return;
    }
    if (translator_.ChannelCount() > 0 && settings_.TimedReCheck && !state_.ReCheckRequest) {
        const uint32_t tick = TickCount();
        const uint32_t since = tick - state_.LastReCheck;
        // since is unsigned and so wrap-safe; widening both sides to int64_t compares them without
        // a sign conversion.
        if (static_cast<int64_t>(since) > static_cast<int64_t>(settings_.TimedReCheckIntv)) {
            state_.ReCheckRequest = true;
            // The base is set one second back, so FormIdle runs from the next millisecond on.
            // Example: tick 50000 gives base 49000. At tick 50000 the difference is 1000 and
            // FormIdle waits; at 50001 it is 1001 and the re-check runs.
            state_.ReCheckBase = tick - 1000;
            state_.LastReCheck = tick;
        }
    }
    // Started only if it is not already pending.
    if (state_.ReCheckRequest && !idleTimer_->isActive()) idleTimer_->start();
}

bool TScanController::FormIdle() {
    // Without channels or without a request there is nothing to re-check.
    if (translator_.ChannelCount() == 0 || !state_.ReCheckRequest) return false;
    if (static_cast<uint32_t>(TickCount() - state_.ReCheckBase) <= 1000) return false;
    // The request ends with this pass, also when the poll raises.
    struct TEndRequest {
        bool& Request;
        ~TEndRequest() { Request = false; }
    } end{state_.ReCheckRequest};
    // The poll is skipped while busy or while the gate is closed, but the request still ends. The
    // skipped re-check waits for the next timed interval.
    if (!state_.Busy && gate_.IsOpen() && PollChannelStatus && PollChannelStatus()) {
        list_.Repaint();
        host_.UpdateChannelStatusWindow();
    }
    return true;
}

} // namespace qrb::ui
