/*
 * Checks TI2CHAL, which builds LAN, USB and virtual transports from a TI2CTransportFactory, merges
 * the names that each transport's scan finds into one sorted list without duplicates, and sends
 * each per-device request to the owning transport at that transport's own index. The fixture gives
 * TI2CHAL scripted transports that append every call they receive to one shared log, so most
 * checks compare that log against an exact expected sequence. Further tests cover the ended state
 * that refuses requests, scan targets, log levels and keep-alive, event forwarding, and interrupt
 * notifications delivered through a virtual main loop. The last tests use the default factory and
 * the placeholder transports.
 */
#include "device/I2CHAL.h"
#include "tests/support/PlaceholderTransports.h"
#include "tests/support/ScriptedControl.h"
#include "tests/support/VirtualMainLoop.h"

#include <gtest/gtest.h>

#include <set>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace qrb::device;
using qrb::test::CreatePlaceholderLANControl;
using qrb::test::CreatePlaceholderUSBControl;
using qrb::test::CreatePlaceholderVirtualControl;
using qrb::test::TInstalledVirtualMainLoop;
using qrb::test::TScriptedControl;

namespace {

// Enables all three transports; it is the fixture's default mask and is also passed to
// AddScanTarget.
const TInterfaceMask kAll = kMaskLAN | kMaskUSB | kMaskOffline;

// Records its destruction, to see the order TI2CHAL frees its transports in.
class TLoggedControl : public TScriptedControl {
public:
    // The tag and log also go to the base, so the destruction entry lands in the same log as the
    // scripted calls and shows where freeing falls relative to CloseAll.
    TLoggedControl(const std::string& tag, std::vector<std::string>* log)
        : TScriptedControl(tag, log), log_(log) {
        tag_ = tag;
    }
    // Writes tag plus .destroyed, for example LAN.destroyed, which teardown checks compare against
    // an expected sequence.
    ~TLoggedControl() override { log_->push_back(tag_ + ".destroyed"); }

private:
    // Not owned: it points at the fixture's log, which outlives every control because each TI2CHAL
    // is a local of the test body.
    std::vector<std::string>* log_;
    std::string tag_;
};

// Each transport creation logs create <tag>, stores a raw pointer to the new control in lan, usb
// or vrt, and preloads the names its scan will report. Tests therefore set lanNames and the others
// before Make, and reach the controls through the pointers afterwards.
class I2CHALTest : public ::testing::Test {
protected:
    // Installed for the fixture's lifetime, so posted notifications and keep-alive timers run only
    // when a test calls Step or Advance.
    TInstalledVirtualMainLoop loop;
    std::vector<std::string> log;
    // Observers only: TI2CHAL owns the controls, so these dangle once it is destroyed, and each
    // later creation overwrites them.
    TScriptedControl* lan = nullptr;
    TScriptedControl* usb = nullptr;
    TScriptedControl* vrt = nullptr;
    // Copied into a control when it is created, so changing them after Make has no effect; later
    // edits go to FoundNames directly.
    std::vector<std::string> lanNames, usbNames, vrtNames;

    // The creators capture this, so a factory must not outlive the fixture.
    TI2CTransportFactory Factory() {
        TI2CTransportFactory f;
        f.CreateLAN = [this] { return Make("LAN", lan, lanNames); };
        f.CreateUSB = [this] { return Make("USB", usb, usbNames); };
        f.CreateVirtual = [this] { return Make("VRT", vrt, vrtNames); };
        return f;
    }
    // slot is a reference to lan, usb or vrt, so the fixture keeps sight of the control after
    // ownership moves into TI2CHAL.
    std::unique_ptr<TI2CControl> Make(const char* tag, TScriptedControl*& slot,
                                      const std::vector<std::string>& names) {
        log.push_back(std::string("create ") + tag);
        auto c = std::make_unique<TLoggedControl>(tag, &log);
        c->FoundNames = names;
        slot = c.get();
        return c;
    }
    // Clears the log after construction, so checks see only later calls and not the create lines;
    // the false argument means construction scans nothing.
    std::unique_ptr<TI2CHAL> Make(TInterfaceMask mask = kAll) {
        auto hal = std::make_unique<TI2CHAL>(mask, false, Factory());
        log.clear();
        return hal;
    }
    // Collects the merged names in merged-index order, for whole-list comparisons.
    static std::vector<std::string> Names(const TI2CHAL& hal) {
        std::vector<std::string> names;
        for (int32_t i = 0; i < hal.DeviceCount(); ++i)
            names.push_back(hal.GetDevice(i)->Name);
        return names;
    }
};

} // namespace

// Creation runs LAN, USB, virtual. On destruction all three CloseAll calls come before any
// transport is freed, and the frees follow the same order.
TEST_F(I2CHALTest, CreatesTransportsInOrderAndFreesThemAfterClosingAll) {
    {
        TI2CHAL hal(kAll, false, Factory());
        EXPECT_EQ(log, (std::vector<std::string>{"create LAN", "create USB", "create VRT"}));
        EXPECT_EQ(hal.LANControl(), lan);
        EXPECT_EQ(hal.USBControl(), usb);
        EXPECT_EQ(hal.VirtualControl(), vrt);
        EXPECT_EQ(hal.DeviceCount(), 0);
        // Cleared here so that only the teardown entries remain for the check after the scope.
        log.clear();
    }
    EXPECT_EQ(log, (std::vector<std::string>{"LAN.CloseAll()", "USB.CloseAll()", "VRT.CloseAll()",
                                             "LAN.destroyed", "USB.destroyed", "VRT.destroyed"}));
}

TEST_F(I2CHALTest, CreationFailureIsWrapped) {
    TI2CTransportFactory f = Factory();
    // USB creation throws after LAN was built. The message must come back behind a fixed prefix
    // and a CRLF, and no virtual transport is created.
    f.CreateUSB = []() -> std::unique_ptr<TI2CControl> { throw std::runtime_error("[USB] cannot start"); };
    try {
        TI2CHAL hal(kAll, false, f);
        FAIL() << "no exception";
    } catch (const EI2CHALError& e) {
        EXPECT_STREQ(e.what(), "Error on creating I2C HAL/Fehler beim Erstellen der I2C "
                               "Abstraktionsschicht:\r\n[USB] cannot start");
    }
    // LAN is destroyed with no CloseAll entry, and USB and the virtual transport never appear.
    EXPECT_EQ(log, (std::vector<std::string>{"create LAN", "LAN.destroyed"}));
}

// Scan with one LAN and one virtual name. The start event comes first, then ClearDevices closes
// all three. Each transport then runs Scan and its own CloseAll, and each found device gets SetIRQ
// followed by four info reads and the validity check. USB finds nothing, so only its Scan and
// CloseAll appear, and the end event reports 2.
TEST_F(I2CHALTest, ScanCallsTransportsInTheExactOrder) {
    lanNames = {"10.0.0.2"};
    vrtNames = {"VD 00-08"};
    auto hal = Make();
    // Compares the sender with the HAL itself, so forwarding a transport as sender would show up
    // as start(?).
    hal->OnScanStart = [&](const void* s) { log.push_back(s == hal.get() ? "start(hal)" : "start(?)"); };
    hal->OnScanEnd = [&](const void* s, int32_t n) {
        log.push_back((s == hal.get() ? "end(hal," : "end(?,") + std::to_string(n) + ")");
    };
    EXPECT_EQ(hal->ScanDevices(), 2);
    const std::vector<std::string> expected = {
        "start(hal)",        "LAN.CloseAll()",       "USB.CloseAll()",    "VRT.CloseAll()", // ClearDevices
        "LAN.Scan()",        "LAN.CloseAll()",       "LAN.SetIRQ(0,2)",   "LAN.GetDeviceName(0)",
        "LAN.GetModel(0)",   "LAN.GetVendor(0)",     "LAN.GetVersion(0)", "LAN.IsDeviceValid(0)",
        "USB.Scan()",        "USB.CloseAll()",       "VRT.Scan()",        "VRT.CloseAll()",
        "VRT.SetIRQ(0,2)",   "VRT.GetDeviceName(0)", "VRT.GetModel(0)",   "VRT.GetVendor(0)",
        "VRT.GetVersion(0)", "VRT.IsDeviceValid(0)", "end(hal,2)"};
    EXPECT_EQ(log, expected);
}

TEST_F(I2CHALTest, MergedListIsSortedByNameWithEveryField) {
    lanNames = {"192.168.1.20", "10.0.0.7"};
    usbNames = {"USB Device 2", "USB Device 10"};
    vrtNames = {"VD 00-08"};
    auto hal = Make();
    // Moves USB validity to 100 and 101, showing that Valid comes from the transport per index;
    // LAN's 1 and 2 follow the same pattern with the scripted default base.
    usb->ValidBase = 100;
    ASSERT_EQ(hal->ScanDevices(), 5);
    struct TRow {
        const char* Name;
        TInterfaceKind Kind;
        int32_t Index;
        uint16_t Valid;
    };
    const TRow rows[] = {
        {"10.0.0.7", TInterfaceKind::ikLAN, 1, 2},        {"192.168.1.20", TInterfaceKind::ikLAN, 0, 1},
        {"USB Device 10", TInterfaceKind::ikUSB, 1, 101}, // text order: 10 before 2
        {"USB Device 2", TInterfaceKind::ikUSB, 0, 100},  {"VD 00-08", TInterfaceKind::ikOffline, 0, 1},
    };
    for (int32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const TI2CDevice* d = hal->GetDevice(i);
        ASSERT_NE(d, nullptr);
        const std::string name = rows[i].Name;
        EXPECT_EQ(d->Name, name);
        EXPECT_EQ(d->Kind, rows[i].Kind);
        EXPECT_EQ(d->Index, rows[i].Index);
        EXPECT_EQ(d->DeviceName, "name:" + name);
        EXPECT_EQ(d->Vendor, "vendor:" + name);
        EXPECT_EQ(d->Model, "model:" + name);
        EXPECT_EQ(d->Version, "version:" + name);
        EXPECT_EQ(d->Valid, rows[i].Valid);
    }
    // Indexes below zero or at the count give nullptr.
    EXPECT_EQ(hal->GetDevice(-1), nullptr);
    EXPECT_EQ(hal->GetDevice(5), nullptr);
}

TEST_F(I2CHALTest, SecondDeviceOfAListedNameIsDropped) {
    lanNames = {"10.0.0.1", "10.0.0.1"}; // two ports of one host
    vrtNames = {"vd 00-08", "VD 00-08"};
    usbNames = {"10.0.0.1"};
    auto hal = Make();
    ASSERT_EQ(hal->ScanDevices(), 2);
    EXPECT_EQ(Names(*hal), (std::vector<std::string>{"10.0.0.1", "vd 00-08"}));
    // The kept entry is LAN's first one, not the USB one scanned later.
    EXPECT_EQ(hal->GetDevice(0)->Index, 0);
    EXPECT_EQ(hal->GetDevice(0)->Kind, TInterfaceKind::ikLAN);
    EXPECT_EQ(hal->GetDevice(1)->Index, 0);
}

// Each scan rebuilds the list from scratch. Once VD 00-08 appears it sorts first, and VD 01-08,
// still at virtual index 0, moves to merged index 1.
TEST_F(I2CHALTest, RescanRenumbers) {
    vrtNames = {"VD 01-08"};
    auto hal = Make();
    hal->ScanDevices();
    EXPECT_EQ(Names(*hal), (std::vector<std::string>{"VD 01-08"}));
    vrt->FoundNames = {"VD 01-08", "VD 00-08"};
    hal->ScanDevices();
    EXPECT_EQ(Names(*hal), (std::vector<std::string>{"VD 00-08", "VD 01-08"}));
    EXPECT_EQ(hal->GetDevice(1)->Index, 0);
}

// With only USB enabled, ClearDevices still closes all three transports but only USB scans.
// Switching the mask to LAN makes the next scan list only the LAN name.
TEST_F(I2CHALTest, DisabledTransportsAreClosedButNotScanned) {
    lanNames = {"10.0.0.1"};
    usbNames = {"USB Device 1"};
    auto hal = Make(kMaskUSB);
    EXPECT_EQ(hal->ScanDevices(), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"LAN.CloseAll()", "USB.CloseAll()", "VRT.CloseAll()",
                                             "USB.Scan()", "USB.CloseAll()", "USB.SetIRQ(0,2)",
                                             "USB.GetDeviceName(0)", "USB.GetModel(0)", "USB.GetVendor(0)",
                                             "USB.GetVersion(0)", "USB.IsDeviceValid(0)"}));
    hal->SetInterfaces(kMaskLAN);
    EXPECT_EQ(hal->Interfaces(), kMaskLAN);
    EXPECT_EQ(hal->ScanDevices(), 1);
    EXPECT_EQ(hal->GetDevice(0)->Name, "10.0.0.1");
}

// An empty mask is not an error: both events fire once and the count is zero.
TEST_F(I2CHALTest, ScanWithoutEnabledTransportFiresBothEvents) {
    lanNames = {"10.0.0.1"};
    auto hal = Make(TInterfaceMask{});
    int starts = 0, ends = -1;
    hal->OnScanStart = [&](const void*) { ++starts; };
    hal->OnScanEnd = [&](const void*, int32_t n) { ends = n; };
    EXPECT_EQ(hal->ScanDevices(), 0);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 0);
}

// A factory with no creators leaves every transport null. Scanning with the matching bit enabled
// throws a transport-specific text under the scan prefix, and OnScanEnd is not called.
TEST_F(I2CHALTest, MissingTransportFailsTheScanWithItsText) {
    struct TCase {
        TInterfaceMask Mask;
        const char* Text;
    };
    const TCase cases[] = {
        {kMaskLAN,
         "Error while scanning devices:Unable to connect to LAN/Keine Verbindung zum Netzwerk möglich!"},
        {kMaskUSB, "Error while scanning devices:Unable to connect to USB/Keine USB Verbindung möglich!"},
        {kMaskOffline,
         "Error while scanning devices:Unable to create virtual device/Virtuelles Gerät kann nicht "
         "erstellt werden!"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TI2CTransportFactory f; // every transport missing
        TI2CHAL hal(c.Mask, false, f);
        bool ended = false;
        hal.OnScanEnd = [&](const void*, int32_t) { ended = true; };
        try {
            hal.ScanDevices();
            ADD_FAILURE() << "no exception";
        } catch (const EI2CHALError& e) {
            EXPECT_STREQ(e.what(), c.Text);
        }
        EXPECT_FALSE(ended);
        EXPECT_EQ(hal.SetFan(0, 1), TI2CResult::irInvalidDevice); // the other calls stay safe
        hal.SetLogLevel(3);
        // -1 means no enabled transport took the target.
        EXPECT_EQ(hal.AddScanTarget("x", kAll), -1);
    }
}

// The scripted USB failure is wrapped with the scan prefix. LAN entries merged before it stay
// listed, no USB name is added, the virtual transport is never scanned, and OnScanEnd does not
// fire.
TEST_F(I2CHALTest, TransportScanFailureKeepsEarlierEntriesAndSkipsScanEnd) {
    lanNames = {"10.0.0.1", "10.0.0.2"};
    usbNames = {"USB Device 1", "USB Device 2"};
    vrtNames = {"VD 00-08"};
    auto hal = Make();
    usb->ScanThrows = "[USB] disk vanished";
    usb->ThrowAfter = 1;
    bool ended = false;
    hal->OnScanEnd = [&](const void*, int32_t) { ended = true; };
    try {
        hal->ScanDevices();
        FAIL() << "no exception";
    } catch (const EI2CHALError& e) {
        EXPECT_STREQ(e.what(), "Error while scanning devices:[USB] disk vanished");
    }
    EXPECT_FALSE(ended);
    EXPECT_EQ(Names(*hal), (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
    EXPECT_EQ(std::count(log.begin(), log.end(), "VRT.Scan()"), 0);

    // A failing scan-start handler is wrapped the same way.
    hal->OnScanStart = [](const void*) { throw std::runtime_error("handler"); };
    // The inner catch checks the text and then rethrows, so EXPECT_THROW also confirms the
    // exception type.
    EXPECT_THROW(
        {
            try {
                hal->ScanDevices();
            } catch (const EI2CHALError& e) {
                EXPECT_STREQ(e.what(), "Error while scanning devices:handler");
                throw;
            }
        },
        EI2CHALError);
}

// With the second constructor argument true, construction scans, so the virtual name is listed
// without a ScanDevices call.
TEST_F(I2CHALTest, ScanNowScansDuringCreation) {
    vrtNames = {"VD 00-08"};
    TI2CHAL hal(kAll, true, Factory());
    EXPECT_EQ(hal.DeviceCount(), 1);
}

namespace {
// One entry per HAL request, with its result converted to int. The same table drives the routing,
// refusal and out-of-range tests.
struct TRouteCase {
    const char* Name;
    std::function<int32_t(TI2CHAL&, int32_t)> Call; // numeric result
    const char* Expected;                           // the recorded call, with %d for the transport index
};

// The expected strings use the scripted control's log format: the method, a colon and the hex text
// for string writes, then the transport index and the remaining arguments in decimal. For example,
// address 0x20 logs as 32 and 0x68 as 104.
std::vector<TRouteCase> RouteCases() {
    auto r = [](TI2CResult x) { return ToInt(x); };
    return {
        {"SetFan", [r](TI2CHAL& h, int32_t d) { return r(h.SetFan(d, 3)); }, "SetFan(%d,3)"},
        {"SetMux", [r](TI2CHAL& h, int32_t d) { return r(h.SetMux(d, 1, 2, 6)); }, "SetMux(%d,1,2,6)"},
        {"WriteI2C", [r](TI2CHAL& h, int32_t d) { return r(h.WriteI2C(d, 0x20, "03FF")); },
         "WriteI2C:03FF(%d,32)"},
        {"WriteI2CBlock",
         [r](TI2CHAL& h, int32_t d) {
             const uint8_t data[3] = {1, 2, 3};
             return r(h.WriteI2CBlock(d, 0x21, data));
         },
         "WriteI2CBlock(%d,33,3)"},
        {"ReadI2C",
         [r](TI2CHAL& h, int32_t d) {
             uint8_t buf[4] = {};
             return r(h.ReadI2C(d, 0x68, 4, buf));
         },
         "ReadI2C(%d,104,4)"},
        {"WriteReadI2C",
         [r](TI2CHAL& h, int32_t d) {
             uint8_t buf[2] = {};
             return r(h.WriteReadI2C(d, 0x51, "00", 2, buf));
         },
         "WriteReadI2C:00(%d,81,2)"},
        {"WriteChannel",
         [r](TI2CHAL& h, int32_t d) {
             // Only Words[0] is set, and the expected entry shows 7, so the log records that word.
             TRegisterImage image;
             image.Words[0] = 7;
             TI2CBuffer answer{};
             return r(h.WriteChannel(d, 5, 124, image, answer));
         },
         "WriteChannel(%d,5,124,7)"},
        {"SaveAllConfig", [r](TI2CHAL& h, int32_t d) { return r(h.SaveAllConfig(d, 4)); },
         "SaveAllConfig(%d,4)"},
        {"GetDeviceInfo",
         [r](TI2CHAL& h, int32_t d) {
             TDeviceInfo i;
             return r(h.GetDeviceInfo(d, i));
         },
         "GetDeviceInfo(%d)"},
        {"GetChannelInfo",
         [r](TI2CHAL& h, int32_t d) {
             TChannelInfoBlock b;
             return r(h.GetChannelInfo(d, b));
         },
         "GetChannelInfo(%d)"},
        {"SetChannelInfo",
         [r](TI2CHAL& h, int32_t d) {
             TChannelInfo i;
             // The expected entry ends in 42, so the log records Serial.
             i.Serial = 42;
             return r(h.SetChannelInfo(d, 6, i));
         },
         "SetChannelInfo(%d,6,42)"},
        {"GetDCDCInfo",
         [r](TI2CHAL& h, int32_t d) {
             TDCDCInfo i;
             return r(h.GetDCDCInfo(d, i));
         },
         "GetDCDCInfo(%d)"},
        {"GetChannelCalibTable",
         [r](TI2CHAL& h, int32_t d) {
             TChannelCalibTable t;
             return r(h.GetChannelCalibTable(d, 2, t));
         },
         "GetChannelCalibTable(%d,2)"},
        {"GetMasterflash",
         [r](TI2CHAL& h, int32_t d) {
             TMasterFlash f;
             return r(h.GetMasterflash(d, f));
         },
         "GetMasterflash(%d)"},
        {"SetMasterflash",
         [r](TI2CHAL& h, int32_t d) {
             TMasterFlash f;
             f.HWStartLock = 1;
             return r(h.SetMasterflash(d, f));
         },
         "SetMasterflash(%d,1)"},
        {"GetDeviceADC8",
         [r](TI2CHAL& h, int32_t d) {
             TDeviceADC8 s;
             bool changed = false;
             return r(h.GetDeviceADC8(d, s, changed));
         },
         "GetDeviceADC8(%d)"},
        {"SetDeviceLockState", [r](TI2CHAL& h, int32_t d) { return r(h.SetDeviceLockState(d, true)); },
         "SetDeviceLockState(%d,1)"},
    };
}

// Replaces the first %d; every pattern in the table holds exactly one. For example, SetFan(%d,3)
// with 1 gives SetFan(1,3). If a pattern had none, find would return npos and replace would throw.
std::string WithIndex(const char* pattern, int32_t index) {
    std::string s = pattern;
    s.replace(s.find("%d"), 2, std::to_string(index));
    return s;
}
} // namespace

// Every request in the table must reach exactly one transport, the owner of the merged entry, at
// that transport's index, and the transport's result must come back.
TEST_F(I2CHALTest, RoutesByKindAndTransportIndex) {
    lanNames = {"10.0.0.2", "10.0.0.1"}; // merged 0 = LAN index 1
    usbNames = {"USB Device 1"};         // merged 2 = USB index 0
    vrtNames = {"VD 01-08", "VD 00-08"}; // merged 3 = VRT index 1, 4 = VRT index 0
    auto hal = Make();
    hal->ScanDevices();
    struct TTarget {
        int32_t Device;
        TScriptedControl* Control;
        const char* Tag;
        int32_t Index;
    };
    const TTarget targets[] = {
        {0, lan, "LAN", 1}, {1, lan, "LAN", 0}, {2, usb, "USB", 0}, {3, vrt, "VRT", 1}, {4, vrt, "VRT", 0}};
    for (const TRouteCase& c : RouteCases()) {
        for (const TTarget& t : targets) {
            SCOPED_TRACE(std::string(c.Name) + " device " + std::to_string(t.Device));
            log.clear();
            t.Control->Result = TI2CResult::irDeviceError; // the transport's result comes back unchanged
            // 15 is the integer the table pairs with irDeviceError.
            EXPECT_EQ(c.Call(*hal, t.Device), 15);
            t.Control->Result = TI2CResult::irOK;
            // Exactly one entry, so the request is neither repeated nor sent to another transport.
            EXPECT_EQ(log,
                      (std::vector<std::string>{std::string(t.Tag) + "." + WithIndex(c.Expected, t.Index)}));
        }
    }
}

// The end by End or by a termination signal's note: every request is refused and says why once;
// inside an allowance each passes, and a silent device does not count as silent.
TEST_F(I2CHALTest, AfterTheProgramsEndRequestsAreRefusedButInsideAnAllowanceTheyPass) {
    // Each pass makes a new HAL and new controls, so the end reached in the first pass does not
    // carry over.
    for (const bool bySignal : {false, true}) {
        SCOPED_TRACE(bySignal ? "signal" : "End");
        lanNames = {"10.0.0.1"};
        auto hal = Make();
        hal->ScanDevices();
        std::vector<std::string> logLines;
        hal->OnLog = [&](const void*, const std::string& text) { logLines.push_back(text); };
        int noAnswers = 0;
        hal->OnNoAnswer = [&](int32_t) { ++noAnswers; };
        std::vector<std::string> lost;
        hal->OnDeviceLost = [&](const void*, const std::string& text) { lost.push_back(text); };
        int steps = 0;
        hal->OnBeforeRequest = [&](const void*) { ++steps; };
        ASSERT_FALSE(hal->Ended());
        // Before the end each request is announced once.
        TDeviceInfo info;
        EXPECT_EQ(hal->GetDeviceInfo(0, info), TI2CResult::irOK);
        // Exactly one announcement for the one request.
        EXPECT_EQ(steps, 1);
        if (bySignal)
            NoteTerminationSignal();
        else
            hal->End();
        ASSERT_TRUE(hal->Ended());
        for (const TRouteCase& c : RouteCases()) {
            SCOPED_TRACE(c.Name);
            log.clear();
            logLines.clear();
            lan->Result = TI2CResult::irOK;
            // A refused request returns 1 without reaching the transport. It writes one [ERR] line
            // naming the call and device 01, which is merged index 0.
            EXPECT_EQ(c.Call(*hal, 0), 1);
            EXPECT_TRUE(log.empty());
            EXPECT_EQ(logLines, (std::vector<std::string>{std::string("[ERR] ") + c.Name +
                                                          " to device 01 refused: the program ends"}));
            {
                // The allowance lasts for its scope. Inside it, requests reach the transport and
                // return its result: 0 for irOK and 7 for irNoAnswer.
                TI2CHAL::TWriteAllowance allowed(*hal);
                EXPECT_EQ(c.Call(*hal, 0), 0);
                lan->Result = TI2CResult::irNoAnswer;
                EXPECT_EQ(c.Call(*hal, 0), 7);
            }
            // Both transport entries come from inside the allowance; the refused call added none.
            EXPECT_EQ(log, (std::vector<std::string>{"LAN." + WithIndex(c.Expected, 0),
                                                     "LAN." + WithIndex(c.Expected, 0)}));
        }
        // After the end neither OnNoAnswer nor OnBeforeRequest fires, even for the no-answer
        // result inside the allowance.
        EXPECT_EQ(noAnswers, 0);
        EXPECT_EQ(steps, 1);
        // No loss is reported and the keep-alive probes no more.
        lan->DeviceLost("10.0.0.1");
        EXPECT_TRUE(lost.empty());
        lan->SetKeepAlive(true);
        // Three whole intervals pass without a single keep-alive probe.
        loop.Advance(3 * TI2CControl::KeepAliveIntervalMs);
        EXPECT_EQ(lan->KeepAliveTicks, 0);
        lan->SetKeepAlive(false);
    }
}

// A signal noted before a hardware abstraction was made is not its end.
TEST_F(I2CHALTest, ASignalBeforeItsCreationDoesNotEndIt) {
    NoteTerminationSignal();
    lanNames = {"10.0.0.1"};
    auto hal = Make();
    hal->ScanDevices();
    EXPECT_FALSE(hal->Ended());
    TDeviceInfo info;
    // irOK shows the request was not refused.
    EXPECT_EQ(hal->GetDeviceInfo(0, info), TI2CResult::irOK);
}

// The end arrives before one of the scan's steps (each transport, each device's interrupt mode):
// nothing of the scan reaches a device from there on; the devices connected before stay listed,
// their interrupt mode refused, and the scan ends as usual.
TEST_F(I2CHALTest, ScanStopsAtItsNextRequestFromTheEndOn) {
    struct TCase {
        int EndAt; // the step before which the end arrives; 0: never
        std::vector<std::string> Requests;
        std::vector<std::string> Listed;
    };
    const std::vector<std::string> lanBoth = {"10.0.0.1", "10.0.0.2"};
    const std::vector<std::string> all = {"10.0.0.1", "10.0.0.2", "VD 00-08"};
    // A step is one OnBeforeRequest call: 1 before LAN's scan, 2 and 3 before each LAN SetIRQ, 4
    // before USB's scan, 5 before the virtual scan, and 6 before its SetIRQ. Ending before step 2
    // lets LAN's scan run, so both LAN names are listed but neither SetIRQ goes out.
    const TCase cases[] = {
        {1, {}, {}},
        {2, {"LAN.Scan()"}, lanBoth},
        {3, {"LAN.Scan()", "LAN.SetIRQ(0,2)"}, lanBoth},
        {4, {"LAN.Scan()", "LAN.SetIRQ(0,2)", "LAN.SetIRQ(1,2)"}, lanBoth},
        {5, {"LAN.Scan()", "LAN.SetIRQ(0,2)", "LAN.SetIRQ(1,2)", "USB.Scan()"}, lanBoth},
        {6, {"LAN.Scan()", "LAN.SetIRQ(0,2)", "LAN.SetIRQ(1,2)", "USB.Scan()", "VRT.Scan()"}, all},
        {0,
         {"LAN.Scan()", "LAN.SetIRQ(0,2)", "LAN.SetIRQ(1,2)", "USB.Scan()", "VRT.Scan()", "VRT.SetIRQ(0,2)"},
         all},
    };
    for (const TCase& c : cases) {
        for (const bool bySignal : {false, true}) {
            SCOPED_TRACE("end before step " + std::to_string(c.EndAt) + (bySignal ? " by a signal" : ""));
            lanNames = lanBoth;
            vrtNames = {"VD 00-08"};
            auto hal = Make();
            int steps = 0;
            hal->OnBeforeRequest = [&](const void* sender) {
                EXPECT_EQ(sender, hal.get());
                // Ends only once, just before the chosen step; EndAt 0 never matches because steps
                // start at 1.
                if (++steps != c.EndAt) return;
                if (bySignal)
                    NoteTerminationSignal();
                else
                    hal->End();
            };
            std::vector<std::string> refused;
            hal->OnLog = [&](const void*, const std::string& text) { refused.push_back(text); };
            int ended = -1;
            hal->OnScanEnd = [&](const void*, int32_t count) { ended = count; };
            // The scan still returns and reports the listed count, even when it ends at step 1
            // with nothing listed.
            EXPECT_EQ(hal->ScanDevices(), static_cast<int32_t>(c.Listed.size()));
            EXPECT_EQ(ended, static_cast<int32_t>(c.Listed.size()));
            std::vector<std::string> requests;
            // Keeps only scan and interrupt-mode requests, filtering out CloseAll and the info
            // reads.
            for (const std::string& call : log)
                if (call.find(".Scan()") != std::string::npos || call.find(".SetIRQ") != std::string::npos)
                    requests.push_back(call);
            EXPECT_EQ(requests, c.Requests);
            EXPECT_EQ(Names(*hal), c.Listed);
            // One line for each listed device whose interrupt mode the end refused.
            const size_t irqs = static_cast<size_t>(
                std::count_if(c.Requests.begin(), c.Requests.end(),
                              [](const std::string& r) { return r.find(".SetIRQ") != std::string::npos; }));
            // Each listed device without a SetIRQ in the log got one refusal. For example, ending
            // before step 3 lists two LAN names with one SetIRQ, which leaves one [ERR] line.
            ASSERT_EQ(refused.size(), c.Listed.size() - irqs);
            for (const std::string& line : refused)
                EXPECT_EQ(line.rfind("[ERR] SetIRQ to ", 0), 0u) << line;
            // The transports ask before their own requests as well; from the end on no step runs.
            const int seen = steps;
            // StopScan is expected to return true exactly in the ended cases, and only the unended
            // case adds one more step.
            EXPECT_EQ(lan->StopScan(), c.EndAt != 0);
            EXPECT_EQ(steps, seen + (c.EndAt != 0 ? 0 : 1));
        }
    }
}

// -1, one past the single entry, and 1000 reach no transport. The lock setter alone expects a
// different code from the others.
TEST_F(I2CHALTest, RoutingOutsideTheListReachesNoTransport) {
    vrtNames = {"VD 00-08"};
    auto hal = Make();
    hal->ScanDevices();
    for (const TRouteCase& c : RouteCases()) {
        for (int32_t device : {int32_t{-1}, int32_t{1}, int32_t{1000}}) {
            SCOPED_TRACE(std::string(c.Name) + " device " + std::to_string(device));
            log.clear();
            const bool lock = std::string(c.Name) == "SetDeviceLockState";
            EXPECT_EQ(c.Call(*hal, device), lock ? 100 : 10);
            EXPECT_TRUE(log.empty());
        }
    }
}

// Only USB has a device, at merged index 0. An out-of-range index gives FW: <invalid> and leaves
// the version as it was; index 0 returns the scripted text and components.
TEST_F(I2CHALTest, FirmwareVersionTexts) {
    usbNames = {"USB Device 1"};
    auto hal = Make();
    hal->ScanDevices();
    TFWVersion v;
    v.Components = {9, 8, 7, 6};
    std::string text = "before";
    hal->GetFWVersion(1, v, text);
    EXPECT_EQ(text, "FW: <invalid>");
    EXPECT_EQ(v.Components, (std::array<int32_t, 4>{9, 8, 7, 6})); // untouched
    hal->GetFWVersion(-1, v, text);
    EXPECT_EQ(text, "FW: <invalid>");
    hal->GetFWVersion(0, v, text);
    EXPECT_EQ(text, "FW: USB 0");
    EXPECT_EQ(v.Components, (std::array<int32_t, 4>{0, 2, 3, 4}));
}

// With only USB enabled, an offline target is refused with -1 and the virtual list stays empty.
// After all transports are enabled, AddScanTarget returns the target's position in the sorted
// list: b and then a both return 0, because a sorts first.
TEST_F(I2CHALTest, ScanTargetsFollowMaskAndInterfaces) {
    auto hal = Make(kMaskUSB);
    EXPECT_EQ(hal->AddScanTarget("VD-8:3", kMaskOffline), -1);
    EXPECT_TRUE(vrt->ScanTargets.Empty());

    hal->SetInterfaces(kAll);
    EXPECT_EQ(hal->AddScanTarget("b:5000", kMaskLAN), 0);
    EXPECT_EQ(hal->AddScanTarget("a:5000", kMaskLAN), 0);
    // Digits sort before letters, so c lands at position 2 in both the LAN and the virtual list.
    vrt->ScanTargets.Add("0");
    vrt->ScanTargets.Add("1");
    // Both LAN and simulated take it; the simulated position (last add) is the result.
    EXPECT_EQ(hal->AddScanTarget("c", kMaskLAN | kMaskOffline), 2);
    EXPECT_EQ(lan->ScanTargets.Strings(), (std::vector<std::string>{"a:5000", "b:5000", "c"}));
    // A:5000 matches a:5000 ignoring case, so it returns the listed entry's position 0.
    EXPECT_EQ(hal->AddScanTarget("A:5000", kMaskLAN), 0); // duplicate: position of the listed one
    EXPECT_TRUE(usb->ScanTargets.Empty());

    lan->ScanTargets2.Add("x");
    vrt->ScanTargets2.Add("y");
    // ClearScanTargets empties only the first lists, and ClearScanTargets2 empties the second
    // ones, on both LAN and the virtual transport.
    hal->ClearScanTargets();
    EXPECT_TRUE(lan->ScanTargets.Empty() && vrt->ScanTargets.Empty());
    EXPECT_FALSE(lan->ScanTargets2.Empty());
    hal->ClearScanTargets2();
    EXPECT_TRUE(lan->ScanTargets2.Empty() && vrt->ScanTargets2.Empty());
}

// Log levels reach every transport, enabled or not, while SetKeepAlive(true) reaches only the
// enabled LAN and virtual transports and returns 0.
TEST_F(I2CHALTest, LevelsReachAllTransportsAndKeepAliveOnlyEnabledOnes) {
    auto hal = Make(kMaskLAN | kMaskOffline);
    hal->SetLogLevel(4);
    hal->SetI2CLogLevel(5);
    for (TScriptedControl* c : {lan, usb, vrt}) {
        EXPECT_EQ(c->LogLevel, 4);
        EXPECT_EQ(c->I2CLogLevel, 5);
    }
    EXPECT_EQ(hal->SetKeepAlive(true), 0);
    EXPECT_TRUE(lan->KeepAlive());
    EXPECT_FALSE(usb->KeepAlive());
    EXPECT_TRUE(vrt->KeepAlive());
    // After 2000 ms of virtual time LAN has probed once; USB, never switched on, has not.
    loop.Advance(2000);
    EXPECT_EQ(lan->KeepAliveTicks, 1);
    EXPECT_EQ(usb->KeepAliveTicks, 0);
    // Switching off reaches both enabled transports.
    hal->SetKeepAlive(false);
    EXPECT_FALSE(lan->KeepAlive());
    EXPECT_FALSE(vrt->KeepAlive());
}

// Each transport event reaches the matching HAL event. The text handlers get a null sender, while
// the change event keeps the USB control as its sender. The I2C log and error texts arrive with
// [I2C] before them; the plain log and the lost text arrive unchanged.
TEST_F(I2CHALTest, TransportEventsAreForwardedWithTheirSender) {
    auto hal = Make();
    std::vector<std::string> seen;
    auto text = [&](const char* what) {
        // what is captured by value because the returned handler outlives this call; seen lives
        // for the whole test.
        return [&, what](const void* s, const std::string& t) {
            seen.push_back(std::string(what) +
                           (s == nullptr ? "(null)"
                            : s == usb   ? "(usb)"
                                         : "(?)") +
                           ":" + t);
        };
    };
    hal->OnLog = text("log");
    hal->OnI2CLog = text("i2c");
    hal->OnError = text("error");
    hal->OnDeviceLost = text("lost");
    hal->OnDeviceChange = [&](const void* s) { seen.push_back(s == usb ? "change(usb)" : "change(?)"); };
    usb->Log(0, "a");
    usb->I2CLog(0, "b");
    usb->Error("c");
    usb->DeviceLost("USB Device 1");
    usb->OnDeviceChange(usb);
    EXPECT_EQ(seen, (std::vector<std::string>{"log(null):a", "i2c(null):[I2C] b", "error(null):[I2C] c",
                                              "lost(null):USB Device 1", "change(usb)"}));
    // Unassigned events of TI2CHAL are skipped.
    hal->OnLog = nullptr;
    usb->Log(0, "dropped");
    // Still five: the log with no handler was skipped without error.
    EXPECT_EQ(seen.size(), 5u);
}

// A0 A1 B0 B1 sort with LAN's B1 last, so LAN transport index 1 maps to merged index 3. The post
// comes from another thread, and OnIRQ runs only once the main loop steps, with the LAN control as
// sender.
TEST_F(I2CHALTest, NotificationIsMappedToTheMergedIndexOnTheMainThread) {
    usbNames = {"A0", "A1"}; // USB transport index 1 is merged index 1
    lanNames = {"B0", "B1"}; // LAN transport index 1 is merged index 3
    auto hal = Make();
    hal->ScanDevices();
    std::vector<std::pair<const void*, int32_t>> irqs;
    std::vector<uint16_t> words;
    hal->OnIRQ = [&](const void* s, int32_t i, const TIRQMessage* m) {
        irqs.emplace_back(s, i);
        words.push_back(m->IRQWord);
    };
    TIRQMessage m;
    m.Magic = TIRQMessage::MagicValue;
    m.IRQWord = 0xFEFF;
    // Joined before checking, so the post has certainly happened, yet nothing fires until the loop
    // runs.
    std::thread reader([&] { lan->PostIRQ(1, lan->ScanGeneration(), m); });
    reader.join();
    EXPECT_TRUE(irqs.empty());
    loop.Step();
    ASSERT_EQ(irqs.size(), 1u);
    EXPECT_EQ(irqs[0].first, lan);
    EXPECT_EQ(irqs[0].second, 3);
    EXPECT_EQ(words[0], 0xFEFF);

    // A transport index with no merged entry (dropped duplicate, other transport) fires nothing.
    irqs.clear();
    // This master was added directly, after the scan, so its index has no merged entry and its
    // interrupt fires no HAL event.
    vrt->AddMaster(std::make_unique<TI2CMaster>("unlisted", 0));
    vrt->DoIRQ(0, &m);
    EXPECT_TRUE(irqs.empty());
}

// Each post carries the scan generation it was made under. ClearDevices, and a rescan even of the
// same names, make older posts stale, so they are dropped when the loop delivers them; only a post
// made after the latest scan fires.
TEST_F(I2CHALTest, NotificationFromBeforeAClearOrRescanIsDropped) {
    lanNames = {"B0", "B1"};
    auto hal = Make();
    hal->ScanDevices();
    int fired = 0;
    hal->OnIRQ = [&](const void*, int32_t, const TIRQMessage*) { ++fired; };
    TIRQMessage m;
    lan->PostIRQ(0, lan->ScanGeneration(), m);
    hal->ClearDevices();
    loop.Step();
    EXPECT_EQ(fired, 0);

    hal->ScanDevices();
    lan->PostIRQ(0, lan->ScanGeneration(), m);
    hal->ScanDevices(); // same devices, new scan
    loop.Step();
    EXPECT_EQ(fired, 0);

    lan->PostIRQ(0, lan->ScanGeneration(), m);
    loop.Step();
    EXPECT_EQ(fired, 1);
}

// With placeholder LAN and USB transports, a target is accepted at position 0 but the scan finds
// nothing. Each transport logs one zero-device status line, keep-alive stays off, and requests
// give irInvalidDevice.
TEST(I2CHALDefault, PlaceholderTransportsFindNothing) {
    TInstalledVirtualMainLoop loop;
    TI2CTransportFactory f = DefaultTransportFactory();
    f.CreateLAN = CreatePlaceholderLANControl; // the default one is the real transport now
    f.CreateUSB = CreatePlaceholderUSBControl;
    TI2CHAL hal(kMaskLAN | kMaskUSB, false, f);
    std::vector<std::string> logs;
    hal.OnLog = [&](const void*, const std::string& t) { logs.push_back(t); };
    EXPECT_EQ(hal.AddScanTarget("127.0.0.1:5000", kMaskLAN), 0);
    EXPECT_EQ(hal.ScanDevices(), 0);
    EXPECT_EQ(logs, (std::vector<std::string>{"[LAN] device status: 0 device(s) found",
                                              "[USB] device status: 0 device(s) found"}));
    EXPECT_FALSE(hal.LANControl()->KeepAlive());
    EXPECT_EQ(hal.SetFan(0, 1), TI2CResult::irInvalidDevice);
}

// Targets are searched in sorted order, so A is numbered before B.
TEST(I2CHALDefault, SimulatedDevicesAreNamedInTargetOrder) {
    TInstalledVirtualMainLoop loop;
    TI2CHAL hal(kMaskOffline);
    EXPECT_EQ(hal.AddScanTarget("B-8:3", kMaskOffline), 0);
    // A sorts before B, so it takes position 0 as well.
    EXPECT_EQ(hal.AddScanTarget("A-8:3", kMaskOffline), 0);
    // Devices are named in target search order, so A's device is VD 00-08. Each device keeps its
    // own transport index, and Valid is 1.
    ASSERT_EQ(hal.ScanDevices(), 2);
    EXPECT_EQ(hal.GetDevice(0)->Name, "VD 00-08");
    EXPECT_EQ(hal.GetDevice(1)->Name, "VD 01-08");
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(hal.GetDevice(i)->Kind, TInterfaceKind::ikOffline);
        EXPECT_EQ(hal.GetDevice(i)->Index, i);
        EXPECT_EQ(hal.GetDevice(i)->Valid, 1);
    }
    TDeviceInfo info;
    EXPECT_EQ(hal.GetDeviceInfo(1, info), TI2CResult::irOK);
    // Index 2 is one past the list.
    EXPECT_EQ(hal.GetDeviceInfo(2, info), TI2CResult::irInvalidDevice);
}

// LAN names begin with digits and come first; the simulated ones follow.
TEST(I2CHALDefault, LANDevicesComeBeforeSimulatedOnes) {
    TInstalledVirtualMainLoop loop;
    TI2CTransportFactory f = DefaultTransportFactory();
    // Only LAN is scripted; the virtual transport comes from the default factory and is fed by the
    // A-4:3 target, whose device is named VD 00-04.
    f.CreateLAN = [] {
        auto c = std::make_unique<TScriptedControl>("LAN");
        c->FoundNames = {"127.0.0.5"};
        // The explicit upcast makes the lambda return unique_ptr<TI2CControl>, the type the
        // factory slot expects.
        return std::unique_ptr<TI2CControl>(std::move(c));
    };
    TI2CHAL hal(kMaskLAN | kMaskOffline, false, f);
    hal.AddScanTarget("A-4:3", kMaskOffline);
    ASSERT_EQ(hal.ScanDevices(), 2);
    EXPECT_EQ(hal.GetDevice(0)->Name, "127.0.0.5");
    EXPECT_EQ(hal.GetDevice(0)->Kind, TInterfaceKind::ikLAN);
    EXPECT_EQ(hal.GetDevice(1)->Name, "VD 00-04");
}

// Each placeholder transport is asked about devices 3 and 0, which it lacks. LAN and USB report
// the SCL calls through the I2C log, and USB pads SetSCL's index to two digits. The virtual
// transport reports through OnError instead. All of them give <n/a> for the model, validity 0, and
// FW: <unknown> with zeroed components.
TEST(PlaceholderTransports, BadIndexReportsFollowTheTransport) {
    struct TCase {
        std::unique_ptr<TI2CControl> (*Make)();
        const char* SetSCLText; // I2C log
        const char* GetSCLText; // I2C log
        bool WireStyle;         // GetSCL etc. through the I2C log
        bool LockSetterReports;
    };
    const TCase cases[] = {
        {CreatePlaceholderLANControl, "[I2C] invalid device: 3", "[I2C] invalid device: 3", true, true},
        {CreatePlaceholderUSBControl, "[I2C] invalid device: 03", "[I2C] invalid device: 3", true, true},
        {CreatePlaceholderVirtualControl, nullptr, nullptr, false, false},
    };
    for (const TCase& c : cases) {
        auto t = c.Make();
        std::vector<std::string> errors, i2c;
        t->OnError = [&](const void*, const std::string& s) { errors.push_back(s); };
        t->OnI2CLog = [&](const void*, const std::string& s) { i2c.push_back(s); };
        int32_t hz = 0;
        EXPECT_EQ(t->SetSCL(3, 1000), TI2CResult::irInvalidDevice);
        EXPECT_EQ(t->GetSCL(3, hz), TI2CResult::irInvalidDevice);
        if (c.WireStyle) {
            EXPECT_EQ(i2c, (std::vector<std::string>{c.SetSCLText, c.GetSCLText}));
            EXPECT_TRUE(errors.empty());
        } else {
            EXPECT_EQ(errors.size(), 2u);
            EXPECT_TRUE(i2c.empty());
        }
        errors.clear();
        // The lock setter raises an error event on the LAN and USB placeholders only.
        EXPECT_EQ(t->SetDeviceLockState(0, true), TI2CResult::irInvalidDevice);
        EXPECT_EQ(errors.size(), c.LockSetterReports ? 1u : 0u);
        std::string text;
        t->GetModel(0, text);
        EXPECT_EQ(text, "<n/a>");
        EXPECT_EQ(t->IsDeviceValid(0), 0);
        TFWVersion v;
        v.Components = {1, 1, 1, 1};
        t->GetFWVersion(0, v, text);
        EXPECT_EQ(text, "FW: <unknown>");
        EXPECT_EQ(v.Components, (std::array<int32_t, 4>{0, 0, 0, 0}));
    }
}
