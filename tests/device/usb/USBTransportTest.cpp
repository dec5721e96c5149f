// TI2CUSBControl against fake amplifier disks: discovery, frames, retries, answers, keep-alive.
#include "device/usb/USBTransport.h"

#include "tests/support/FakeDisk.h"
#include "tests/support/VirtualMainLoop.h"

#include <gtest/gtest.h>

#include <array>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace qrb::device {
namespace {

using test::FakeInquiry;
using test::TFakeDisk;
using test::TFakeDiskEnumerator;

// Identity text an amplifier answers to an inquiry; the identity cases below show that shifting
// one space between its fields, or changing its last digits, makes a disk count as foreign.
constexpr const char* kIdentity = "QRB     QRB-730         0313";

// Answers with the request's head turned round; fill sets PayloadLength, status and data.
TFakeDisk::TResponder Answering(std::function<void(const TCommandBlock&, TCommandBlock&)> fill) {
    // The responder gets the raw bytes the transport wrote and returns the bytes the fake disk
    // hands back on the next read.
    return [fill](std::span<const uint8_t> bytes) {
        TCommandBlock request;
        std::copy(bytes.begin(), bytes.end(), request.Bytes.begin());
        TCommandBlock answer;
        // Copying the first 28 bytes keeps the request's command word (byte 8) and sequence words
        // (bytes 20 and 24) in the answer, so the transport can match the answer to its request;
        // the stale-answer test relies on that match.
        std::copy_n(request.Bytes.begin(), 28, answer.Bytes.begin());
        // Turning the direction word round is what tells an answer from an echoed request, which
        // the transport refuses silently.
        answer.SetWord(TCommandBlock::oDirection, kDirectionAnswer);
        // fill runs last, so it can overwrite anything copied from the request.
        fill(request, answer);
        return std::vector<uint8_t>(answer.Bytes.begin(), answer.Bytes.end());
    };
}

// GetDeviceInfo answered with a recognisable record, the fan and interrupt settings with their
// success status 1, every other command with status 0.
TFakeDisk::TResponder Amplifier() {
    return Answering([](const TCommandBlock& req, TCommandBlock& ans) {
        // 0x30001 is the GetDeviceInfo command, as the command table further down confirms.
        if (req.Command() == 0x30001) {
            TDeviceInfo info;
            // These values come back decoded in the command-frame test: FanRpm 1234 and
            // AvailableChannels 8.
            info.AvailableChannels = 8;
            info.State = 2;
            info.FanRpm = 1234;
            // The payload length word is set to 36 and the info record is encoded from byte 36 of
            // the answer on.
            ans.SetWord(TCommandBlock::oPayloadLength, 36);
            info.Encode(ans.Bytes.data() + 36);
        } else {
            ans.SetWord(TCommandBlock::oPayloadLength, 4);
            // 0x20006 is SetFan and 0x20003 is SetIRQ; the word at byte 32 carries the status 1.
            if (req.Command() == 0x20006 || req.Command() == 0x20003) ans.SetWord(32, 1);
        }
    });
}

// Reads a little-endian 32-bit word at offset o of a captured 2048-byte frame. Bytes 0x99 0x3A
// 0x00 0x00 give 15001. The top byte is cast first because a uint8_t is promoted to int, and
// shifting it by 24 as an int could reach the sign bit.
uint32_t Le32(const std::array<uint8_t, 2048>& f, size_t o) {
    return f[o] | f[o + 1] << 8 | f[o + 2] << 16 | static_cast<uint32_t>(f[o + 3]) << 24;
}

// Fixture: a TI2CUSBControl built over a fake disk enumerator, with every log channel captured
// into a vector so tests can compare whole message lists.
class USBTransportTest : public ::testing::Test {
protected:
    USBTransportTest() {
        // The raw pointer is taken before ownership moves into the control. It stays usable for as
        // long as usb holds the enumerator.
        auto e = std::make_unique<TFakeDiskEnumerator>();
        disks = e.get();
        usb = std::make_unique<TI2CUSBControl>(std::move(e));
        // Level 5 lets every message through; the level test shows that level 0 hides write-retry
        // messages but not read errors.
        usb->LogLevel = 5;
        usb->I2CLogLevel = 5;
        usb->OnLog = [this](const void*, const std::string& t) { logs.push_back(t); };
        usb->OnI2CLog = [this](const void*, const std::string& t) { i2cLogs.push_back(t); };
        usb->OnError = [this](const void*, const std::string& t) { errors.push_back(t); };
        usb->OnDeviceLost = [this](const void*, const std::string& t) { lost.push_back(t); };
    }
    // The destructor body runs before the members are destroyed, so disks is still valid here.
    // Only the first protocol violation each fake disk recorded is reported.
    ~USBTransportTest() override {
        for (const auto& s : disks->Slots) {
            if (s.Disk && !s.Disk->Violations.empty())
                ADD_FAILURE() << s.Name << ": " << s.Disk->Violations.front();
        }
    }

    // Adds a disk under the given kernel name that answers like an amplifier.
    std::shared_ptr<TFakeDisk> AddAmplifier(const std::string& name) {
        auto d = disks->Add(name);
        d->Responder = Amplifier();
        return d;
    }
    // Matches whole log lines only, not substrings.
    bool Logged(const std::string& text) const {
        return std::find(logs.begin(), logs.end(), text) != logs.end();
    }
    size_t CountLogged(const std::string& text) const { return std::count(logs.begin(), logs.end(), text); }

    // Virtual loop installed for the fixture's lifetime. The keep-alive timer runs on it, and
    // tests move time with Advance and Step.
    test::TInstalledVirtualMainLoop loop;
    TFakeDiskEnumerator* disks = nullptr;
    std::unique_ptr<TI2CUSBControl> usb;
    std::vector<std::string> logs, i2cLogs, errors, lost;
};

// --- discovery ---------------------------------------------------------------------------------

TEST_F(USBTransportTest, FreeAmplifiersAreNumberedInOrderTakenAndForeignDisksAreNot) {
    // A disk with a foreign identity, which must stay unopened and unwritten.
    auto other = disks->Add("sda", FakeInquiry("ATA     Samsung SSD 870 2B6Q"));
    auto first = AddAmplifier("sdb");
    auto taken = AddAmplifier("sdc");
    // A holder address makes the disk count as taken by another computer. It is logged under its
    // kernel name, closed, and does not use up a device number.
    taken->Holder = {192, 168, 0, 7};
    auto second = AddAmplifier("sdd");
    // Series 7 and serial 42 show up in the log as "series 7" and "00042": the serial is padded to
    // five digits, while the untouched first disk shows the fake's defaults.
    second->Series = 7;
    second->Serial = 42;

    EXPECT_TRUE(usb->Scan());

    // sdb and sdd are adopted. Because the taken sdc is skipped, sdd becomes "USB Device 2" with
    // index 1, not 2.
    ASSERT_EQ(usb->MasterCount(), 2);
    EXPECT_EQ(usb->Masters[0].Name, "USB Device 1");
    EXPECT_EQ(usb->Masters[0].Master->Index, 0);
    EXPECT_EQ(usb->Masters[1].Name, "USB Device 2");
    EXPECT_EQ(usb->Masters[1].Master->Index, 1);
    ASSERT_EQ(usb->Devices().size(), 2u);
    EXPECT_EQ(usb->Devices()[1]->Name, "USB Device 2");

    // Only disks the kernel lists as amplifiers are opened; the foreign one is never touched.
    EXPECT_EQ(disks->Opened, (std::vector<std::string>{"sdb", "sdc", "sdd"}));
    EXPECT_EQ(other->WriteCalls, 0);
    EXPECT_EQ(other->OpenHandles, 0);
    // Only adopted disks keep an open handle.
    EXPECT_EQ(first->OpenHandles, 1);
    EXPECT_EQ(taken->OpenHandles, 0);
    EXPECT_EQ(second->OpenHandles, 1);

    EXPECT_EQ(logs,
              (std::vector<std::string>{
                  "[USB] device \"USB Device 1\" (QRB     QRB-730         0313) found. QRB730 device (series "
                  "730), serial is 04711",
                  "[USB] device \"sdc\" found. Device is already connected to 192.168.0.7",
                  "[USB] device \"USB Device 2\" (QRB     QRB-730         0313) found. QRB730 device (series "
                  "7), serial is 00042",
                  "[USB] device status: 2 device(s) found",
              }));
    // Finding at least one device switches the keep-alive on.
    EXPECT_TRUE(usb->KeepAlive());
}

// From the program's end on the scan stops at its next request: a disk's inquiry, its info
// request. The devices found before stay, and the keep-alive stays off.
TEST_F(USBTransportTest, ScanStopsAtItsNextRequestFromTheEnd) {
    struct TCase {
        int EndAt; // the question before which the end arrives; 0: never
        // per amplifier: inquired, asked for its info
        std::array<int, 2> First, Second;
        int Found;
    };
    // StopScan is asked before each request. For two disks the requests are: sdb inquiry (1), sdb
    // info (2), sdc inquiry (3), sdc info (4). With EndAt 3, sdb is fully found (1,1), sdc is
    // never touched, and Found is 1.
    const TCase cases[] = {
        {1, {0, 0}, {0, 0}, 0}, {2, {1, 0}, {0, 0}, 0}, {3, {1, 1}, {0, 0}, 1},
        {4, {1, 1}, {1, 0}, 1}, {0, {1, 1}, {1, 1}, 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE("end before question " + std::to_string(c.EndAt));
        disks->Slots.clear();
        auto first = AddAmplifier("sdb");
        auto second = AddAmplifier("sdc");
        int asked = 0;
        bool ended = false;
        usb->StopScan = [&] {
            // Once ended, the flag stays set. With EndAt 0 the comparison never matches, because
            // asked is already 1 at the first call.
            ended = ended || ++asked == c.EndAt;
            return ended;
        };
        // Ended reports the same flag, so keep-alive must stay off whenever the end arrived, even
        // if devices were found.
        usb->Ended = [&] { return ended; };
        EXPECT_TRUE(usb->Scan());
        EXPECT_EQ(usb->MasterCount(), c.Found);
        EXPECT_EQ((std::array<int, 2>{first->InquiryCalls, first->InfoRequests}), c.First);
        EXPECT_EQ((std::array<int, 2>{second->InquiryCalls, second->InfoRequests}), c.Second);
        EXPECT_EQ(usb->KeepAlive(), c.EndAt == 0);
        // Closing between cases keeps handles and numbering from carrying over into the next scan.
        usb->CloseAll();
    }
}

TEST_F(USBTransportTest, NothingFoundLeavesKeepAliveOff) {
    disks->Add("sda", FakeInquiry("ATA     Samsung SSD 870 2B6Q"));
    // With only a foreign disk, the scan still succeeds and still logs its status line with 0.
    EXPECT_TRUE(usb->Scan());
    EXPECT_EQ(usb->MasterCount(), 0);
    EXPECT_FALSE(usb->KeepAlive());
    EXPECT_EQ(logs, (std::vector<std::string>{"[USB] device status: 0 device(s) found"}));
}

TEST_F(USBTransportTest, DeviceIdentityDecidesNotTheKernelCopy) {
    struct Case {
        const char* cached;
        const char* answered;
        bool opened;
    };
    // cached is the kernel's listed identity and answered is what the device replies. The first
    // two cases are opened because the listing matches, then rejected on the reply. The last two
    // are never opened.
    const Case cases[] = {
        {kIdentity, "QRB    QRB-730          0313", true}, // vendor padded to 7: not an amplifier
        {kIdentity, "QRB     QRB-730         0312", true},
        {"QRB    QRB-730          0313", kIdentity, false}, // never opened on a mismatching copy
        {"", kIdentity, false},
    };
    for (const Case& c : cases) {
        disks->Slots.clear();
        disks->Opened.clear();
        auto d = disks->Add("sdb", FakeInquiry(c.answered));
        disks->Slot("sdb").CachedInquiry = FakeInquiry(c.cached);
        // The empty case removes the cached identity altogether.
        if (std::string(c.cached).empty()) disks->Slot("sdb").CachedInquiry.clear();
        usb->Scan();
        EXPECT_EQ(usb->MasterCount(), 0) << c.answered;
        EXPECT_EQ(disks->Opened.size(), c.opened ? 1u : 0u) << c.answered;
        // In every case the disk is never written and is closed again.
        EXPECT_EQ(d->WriteCalls, 0) << c.answered;
        EXPECT_EQ(d->OpenHandles, 0);
    }
}

TEST_F(USBTransportTest, FailedInquiryClosesTheDiskUnwritten) {
    auto d = AddAmplifier("sdb");
    // The disk is inquired once; after the inquiry fails it is closed without any write.
    d->InquiryFails = true;
    usb->Scan();
    EXPECT_EQ(usb->MasterCount(), 0);
    EXPECT_EQ(d->InquiryCalls, 1);
    EXPECT_EQ(d->WriteCalls, 0);
    EXPECT_EQ(d->OpenHandles, 0);
}

TEST_F(USBTransportTest, OpenFailuresSkipTheDiskAndTheSearchGoesOn) {
    AddAmplifier("sda");
    // Two permission failures, on sda and sdc, still produce the administrator message only once
    // per scan.
    disks->Slot("sda").OpenError = TDiskOpenError::Permission;
    disks->Slot("sdb").CachedInquiry = FakeInquiry(kIdentity); // listed, node gone
    AddAmplifier("sdc");
    disks->Slot("sdc").OpenError = TDiskOpenError::Permission;
    AddAmplifier("sdd");
    // A non-permission open error skips the disk without the privilege message.
    disks->Slot("sdd").OpenError = TDiskOpenError::Other;
    auto found = AddAmplifier("sde");

    usb->Scan();
    ASSERT_EQ(usb->MasterCount(), 1);
    EXPECT_EQ(found->OpenHandles, 1);
    // Only sde is adopted: the scan goes on past every disk that failed to open.
    EXPECT_EQ(CountLogged("[USB] You need administrator privileges to control QRB-730 devices!"), 1u);
    EXPECT_EQ(logs.back(), "[USB] device status: 1 device(s) found");

    // Once per scan: the next scan says it again.
    logs.clear();
    // A fresh scan repeats the privilege message, again once.
    usb->Scan();
    EXPECT_EQ(CountLogged("[USB] You need administrator privileges to control QRB-730 devices!"), 1u);
}

TEST_F(USBTransportTest, DiskWhoseBlocksDoNotFitTheFrameIsSkippedUnwritten) {
    struct Case {
        uint32_t blockSize;
        bool usable;
    };
    // The 2048-byte frame must be made of whole blocks: 2048/512 = 4, 2048/1024 = 2, 2048/2048 =
    // 1. 4096 is larger than the frame, 2048/520 is not whole, and 0 is refused.
    const Case cases[] = {{512, true}, {1024, true}, {2048, true}, {4096, false}, {0, false}, {520, false}};
    for (const Case& c : cases) {
        disks->Slots.clear();
        logs.clear();
        auto d = AddAmplifier("sdb");
        d->BlockSize = c.blockSize;
        usb->Scan();
        EXPECT_EQ(usb->MasterCount(), c.usable ? 1 : 0) << c.blockSize;
        // An unusable disk is never written, and the log names its block size.
        if (!c.usable) {
            EXPECT_EQ(d->WriteCalls, 0);
            EXPECT_TRUE(Logged("[USB] device \"sdb\" skipped: logical block size " +
                               std::to_string(c.blockSize) + " does not allow the communication sector!"));
        }
    }
}

TEST_F(USBTransportTest, SilentOrMalformedInfoAnswerMeansNoDevice) {
    // Every info failure is followed by this no-answer line and then the status line.
    const std::string noAnswer = "[USB] no answer to info request at \"QRB     QRB-730         0313\".";
    const std::string badLength =
        "[USB] error while reading from info sector: invalid length of info request answer!";
    struct Case {
        const char* what;
        std::function<void(TFakeDisk&)> fault;
        std::string detail;
    };
    // An echo with no answer, the payload lengths 75 and 77, and a 1024-byte read of the 2048-byte
    // frame all fail as a bad length. I/O failures carry the strerror text for EIO.
    const Case cases[] = {
        {"echo", [](TFakeDisk& d) { d.SilentInfo = true; }, badLength},
        {"length 75", [](TFakeDisk& d) { d.ReplyPayloadLength = 75; }, badLength},
        {"length 77", [](TFakeDisk& d) { d.ReplyPayloadLength = 77; }, badLength},
        {"short read", [](TFakeDisk& d) { d.ReadCount = 1024; }, badLength},
        {"read fails", [](TFakeDisk& d) { d.FailReads = true; },
         "[USB] error while reading from info sector: " + std::string(std::strerror(EIO))},
        {"write fails", [](TFakeDisk& d) { d.FailWrites = 1; },
         "[USB] error while writing to info sector: " + std::string(std::strerror(EIO))},
        {"short write", [](TFakeDisk& d) { d.ShortWrites = 1; },
         "[USB] error while writing to info sector: no all bytes of info request were written!"},
        {"no address", [](TFakeDisk& d) { d.FailSeek = true; }, "[USB] error while addressing info sector!"},
    };
    for (const Case& c : cases) {
        disks->Slots.clear();
        logs.clear();
        auto d = AddAmplifier("sdb");
        c.fault(*d);
        usb->Scan();
        EXPECT_EQ(usb->MasterCount(), 0) << c.what;
        // After any of these faults the disk's handle is closed.
        EXPECT_EQ(d->OpenHandles, 0) << c.what;
        EXPECT_EQ(logs,
                  (std::vector<std::string>{c.detail, noAnswer, "[USB] device status: 0 device(s) found"}))
            << c.what;
    }
}

TEST_F(USBTransportTest, InfoFrameAsTheDeviceSeesIt) {
    auto d = AddAmplifier("sdb");
    usb->Scan();
    // During a scan only the single info request frame is written.
    ASSERT_EQ(d->Frames.size(), 1u);
    const auto& f = d->Frames[0];
    // The info frame differs from a command frame in its three header words at 0, 4 and 8. Its
    // payload starts at byte 28, as a command block does.
    EXPECT_EQ(Le32(f, 0), 15001u);
    EXPECT_EQ(Le32(f, 4), 8u);
    EXPECT_EQ(Le32(f, 8), 2000000u);
    EXPECT_EQ(Le32(f, 28), 0xFACECAFEu);
    EXPECT_EQ(Le32(f, 32), 0x10203040u);
    EXPECT_EQ(d->InfoRequests, 1);
}

TEST_F(USBTransportTest, RescanClosesTheOldDisksAndRestartsNamesAndCounters) {
    auto a = AddAmplifier("sdb");
    auto b = AddAmplifier("sdc");
    usb->Scan();
    TDeviceInfo info;
    // Two commands on sdc raise its sequence counter; the first request after a scan carries
    // SeqLow 1.
    EXPECT_EQ(usb->GetDeviceInfo(1, info), TI2CResult::irOK);
    EXPECT_EQ(usb->GetDeviceInfo(1, info), TI2CResult::irOK);
    // With sdb taken before the rescan, sdc is the only device and is renamed "USB Device 1" at
    // index 0.
    a->Holder = {10, 0, 0, 1};
    usb->Scan();
    ASSERT_EQ(usb->MasterCount(), 1);
    EXPECT_EQ(usb->Masters[0].Name, "USB Device 1");
    EXPECT_EQ(a->OpenHandles, 0);
    EXPECT_EQ(b->OpenHandles, 1);
    EXPECT_EQ(usb->GetDeviceInfo(0, info), TI2CResult::irOK);
    // Three requests reach sdc: two before the rescan and one after. The last one restarts at
    // SeqLow 1 and SeqHigh 0, so counters are per scan.
    const auto requests = b->CommandRequests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests.back()[24], 1); // SeqLow 1 again
    EXPECT_EQ(requests.back()[20], 0);

    // CloseAll succeeds, empties the master list and closes the remaining handle.
    EXPECT_TRUE(usb->CloseAll());
    EXPECT_EQ(usb->MasterCount(), 0);
    EXPECT_EQ(b->OpenHandles, 0);
}

// Enumerator whose listing throws, to check how Scan reports an unexpected exception; Open is
// never reached because listing fails first.
class ThrowingDisks : public IDiskEnumerator {
public:
    std::vector<TDiskEntry> ListDisks() override { throw std::runtime_error("sysfs gone"); }
    TDiskOpenResult Open(const TDiskEntry&) override { return {}; }
};

TEST(USBTransportScan, AnUnexpectedFailureIsRaisedWithTheTransportsText) {
    test::TInstalledVirtualMainLoop loop;
    TI2CUSBControl usb(std::make_unique<ThrowingDisks>());
    try {
        usb.Scan();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        // The reported text is a fixed two-language prefix, then CRLF, then the thrown message.
        EXPECT_STREQ(e.what(), "Fehler beim Scannen von USB/Error on scanning of USB:\r\nsysfs gone");
    }
}

TEST(USBTransportCreate, TheSystemTransportFindsNoDiskUnderTheTestRunner) {
    test::TInstalledVirtualMainLoop loop;
    // The variable is set only when absent, so a value already given by the caller is kept.
    if (std::getenv("QRB_TEST_BINARY_DIR") == nullptr) ::setenv("QRB_TEST_BINARY_DIR", "/nonexistent", 1);
    auto usb = CreateUSBControl();
    // The system transport's scan succeeds with zero devices here.
    EXPECT_TRUE(usb->Scan());
    EXPECT_EQ(usb->MasterCount(), 0);
}

TEST(USBTransportCreate, RefusesToRunWithoutDiskAccess) {
    try {
        // A null enumerator makes the constructor throw.
        TI2CUSBControl usb(nullptr);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        // rfind with start position 0 checks for a prefix only; it returns 0 when the text starts
        // with the expected words.
        EXPECT_EQ(std::string(e.what()).rfind("Error on creating USB control: ", 0), 0u);
    }
}

// --- command frames ----------------------------------------------------------------------------

TEST_F(USBTransportTest, CommandTravelsInACheckedFrameAndItsAnswerIsRead) {
    auto d = AddAmplifier("sdb");
    usb->Scan();
    TDeviceInfo info;
    // The result is the record Amplifier encoded, decoded by the transport.
    EXPECT_EQ(usb->GetDeviceInfo(0, info), TI2CResult::irOK);
    EXPECT_EQ(info.FanRpm, 1234);
    EXPECT_EQ(info.AvailableChannels, 8);

    // Frame 0 is the scan's info request and frame 1 is this command.
    ASSERT_EQ(d->Frames.size(), 2u);
    const auto& f = d->Frames[1];
    EXPECT_EQ(Le32(f, 0), 15000u);
    EXPECT_EQ(Le32(f, 4), 1432u);
    EXPECT_EQ(Le32(f, 8), 1000000u);
    EXPECT_EQ(Le32(f, 28), 0x87690500u);
    // The command block starts at byte 28, so the command word sits at 36 and the sequence words
    // at 48 and 52.
    EXPECT_EQ(Le32(f, 28 + 8), 0x30001u);
    EXPECT_EQ(Le32(f, 28 + 20), 0u); // SeqHigh
    EXPECT_EQ(Le32(f, 28 + 24), 1u); // SeqLow of the first request
    // One seek per frame written, and two frames were written.
    EXPECT_EQ(d->SeekCalls, 2);
}

TEST_F(USBTransportTest, WriteIsTriedThreeTimesWithoutPause) {
    const std::string eio = std::strerror(EIO);
    struct Case {
        const char* what;
        int fails, shorts;
        bool ok;
        std::vector<std::string> logs;
    };
    // With fails 2, the first two writes fail with numbered messages, the third succeeds, one read
    // follows, and the call returns irOK. With fails 3, the three numbered messages are followed
    // by a summary with EIO's text, no read happens, and the call returns irTransferFailed. Short
    // writes behave the same way with their own text.
    const Case cases[] = {
        {"two failures", 2, 0, true, {"[USB] write error (1)!", "[USB] write error (2)!"}},
        {"three failures",
         3,
         0,
         false,
         {"[USB] write error (1)!", "[USB] write error (2)!", "[USB] write error (3)!",
          "[USB] write error while writing to communication sector: " + eio}},
        {"one short write",
         0,
         1,
         true,
         {"[USB] write error (1): not all bytes of command structure were written!"}},
        {"three short writes",
         0,
         3,
         false,
         {"[USB] write error (1): not all bytes of command structure were written!",
          "[USB] write error (2): not all bytes of command structure were written!",
          "[USB] write error (3): not all bytes of command structure were written!",
          "[USB] write error while writing to communication sector: " + eio}},
    };
    for (const Case& c : cases) {
        disks->Slots.clear();
        auto d = AddAmplifier("sdb");
        usb->Scan();
        logs.clear();
        d->FailWrites = c.fails;
        d->ShortWrites = c.shorts;
        // Reads are counted from here, so the scan's own info read is left out.
        const int readsBefore = d->ReadCalls;
        TDeviceInfo info;
        EXPECT_EQ(usb->GetDeviceInfo(0, info), c.ok ? TI2CResult::irOK : TI2CResult::irTransferFailed)
            << c.what;
        EXPECT_EQ(logs, c.logs) << c.what;
        EXPECT_EQ(d->ReadCalls - readsBefore, c.ok ? 1 : 0) << c.what;
        // TotalSleptMs accumulates across the cases, so a pause on the loop in any retry would
        // show here.
        EXPECT_EQ(loop.TotalSleptMs(), 0u);
    }
}

TEST_F(USBTransportTest, WriteMessagesAreLevelOneReadMessagesLevelZero) {
    auto d = AddAmplifier("sdb");
    usb->Scan();
    usb->LogLevel = 0;
    logs.clear();
    d->FailWrites = 3;
    TDeviceInfo info;
    // At level 0 even the final write summary is hidden.
    EXPECT_EQ(usb->GetDeviceInfo(0, info), TI2CResult::irTransferFailed);
    EXPECT_TRUE(logs.empty());
    d->FailReads = true;
    // A read failure is still logged at level 0.
    EXPECT_EQ(usb->GetDeviceInfo(0, info), TI2CResult::irTransferFailed);
    EXPECT_EQ(logs, (std::vector<std::string>{"[USB] error while reading from communication sector: " +
                                              std::string(std::strerror(EIO))}));
}

TEST_F(USBTransportTest, RefusedReplyFramesFailWithOne) {
    struct Case {
        const char* what;
        std::function<void(TFakeDisk&)> fault;
        std::vector<std::string> logs;
    };
    // Each fault must fail the call without touching the caller's record. 0xFFFFFFF0 is printed as
    // a signed 32-bit value: 4294967280 - 4294967296 = -16. A 2000-byte read of the 2048-byte
    // block is refused as a short transfer.
    const Case cases[] = {
        {"length 1431",
         [](TFakeDisk& d) { d.ReplyPayloadLength = 1431; },
         {"[USB] read error: invalid length of command packet (is 1431, should be 1432)!"}},
        {"length 76",
         [](TFakeDisk& d) { d.ReplyPayloadLength = 76; },
         {"[USB] read error: invalid length of command packet (is 76, should be 1432)!"}},
        {"huge length",
         [](TFakeDisk& d) { d.ReplyPayloadLength = 0xFFFFFFF0u; },
         {"[USB] read error: invalid length of command packet (is -16, should be 1432)!"}},
        {"short read",
         [](TFakeDisk& d) { d.ReadCount = 2000; },
         {"[USB] read error: invalid length of transfer block (is 2000, should be 2048)!"}},
        {"no address",
         [](TFakeDisk& d) { d.FailSeek = true; },
         {"[USB] write error while addressing communication sector!"}},
        // The device did not answer: the request comes back and is refused without a message.
        {"echo", [](TFakeDisk& d) { d.Echo = true; }, {}},
    };
    for (const Case& c : cases) {
        disks->Slots.clear();
        auto d = AddAmplifier("sdb");
        usb->Scan();
        logs.clear();
        i2cLogs.clear();
        c.fault(*d);
        TDeviceInfo info;
        // The sentinel 77 shows that a refused answer leaves the output unchanged.
        info.FanRpm = 77;
        EXPECT_EQ(usb->GetDeviceInfo(0, info), TI2CResult::irTransferFailed) << c.what;
        EXPECT_EQ(info.FanRpm, 77) << c.what;
        EXPECT_EQ(logs, c.logs) << c.what;
        // None of these refusals reach the I2C log.
        EXPECT_TRUE(i2cLogs.empty()) << c.what;
    }
}

TEST_F(USBTransportTest, AnswerOfAnEarlierRequestIsRefused) {
    auto d = AddAmplifier("sdb");
    std::vector<uint8_t> previous;
    // The first call has nothing stored and returns its own answer. Each later call stores its
    // fresh answer and returns the one before, so the second GetDeviceInfo gets the answer to
    // SeqLow 1 while its request carries 2.
    d->Responder = [&previous, inner = Amplifier()](std::span<const uint8_t> request) {
        std::vector<uint8_t> answer = inner(request);
        std::swap(answer, previous);
        return answer.empty() ? previous : answer;
    };
    usb->Scan();
    TDeviceInfo info;
    EXPECT_EQ(usb->GetDeviceInfo(0, info), TI2CResult::irOK);
    // The mismatched sequence makes the transport refuse the answer.
    EXPECT_EQ(usb->GetDeviceInfo(0, info), TI2CResult::irTransferFailed);
    // The counter went on all the same.
    EXPECT_EQ(d->CommandRequests().back()[24], 2);
}

TEST_F(USBTransportTest, VanishedDeviceFailsEveryCommand) {
    auto d = AddAmplifier("sdb");
    usb->Scan();
    // Once the disk has vanished, both the info request and the fan setting fail as transfer
    // failures.
    d->Vanished = true;
    TDeviceInfo info;
    EXPECT_EQ(usb->GetDeviceInfo(0, info), TI2CResult::irTransferFailed);
    EXPECT_EQ(usb->SetFan(0, 1), TI2CResult::irTransferFailed);
}

TEST_F(USBTransportTest, BadIndexTextsOfTheUSBVariant) {
    AddAmplifier("sdb");
    usb->Scan();
    int32_t hz = 0;
    std::string list;
    TDeviceInfo info;
    // Index 3 is out of range with one device. SetSCL and ScanI2C print the index padded to two
    // digits, while GetSCL and WriteI2C print it plain.
    EXPECT_EQ(usb->SetSCL(3, 100000), TI2CResult::irInvalidDevice);
    EXPECT_EQ(usb->ScanI2C(3, list), TI2CResult::irInvalidDevice);
    EXPECT_EQ(usb->GetSCL(3, hz), TI2CResult::irInvalidDevice);
    EXPECT_EQ(usb->WriteI2C(3, 0x20, "00"), TI2CResult::irInvalidDevice);
    EXPECT_EQ(i2cLogs, (std::vector<std::string>{"[I2C] invalid device: 03", "[I2C] invalid device: 03",
                                                 "[I2C] invalid device: 3", "[I2C] invalid device: 3"}));
    // GetDeviceInfo reports a bad index through OnError, not the I2C log.
    EXPECT_EQ(usb->GetDeviceInfo(-1, info), TI2CResult::irInvalidDevice);
    EXPECT_EQ(errors, (std::vector<std::string>{"[I2C] invalid device: -1"}));
}

TEST_F(USBTransportTest, DescriptiveTexts) {
    AddAmplifier("sdb");
    AddAmplifier("sdc");
    usb->Scan();
    std::string text;
    // The device name is followed by its index in parentheses.
    usb->GetDeviceName(1, text);
    EXPECT_EQ(text, "USB Device 2 (1)");
    usb->GetDeviceName(0, text);
    EXPECT_EQ(text, "USB Device 1 (0)");
    usb->GetVendor(0, text);
    EXPECT_EQ(text, "QRB GmbH");
    usb->GetModel(0, text);
    EXPECT_EQ(text, "QRB-730");
    usb->GetVersion(0, text);
    EXPECT_EQ(text, "1.0");
    EXPECT_EQ(usb->IsDeviceValid(1), 1);
    EXPECT_TRUE(errors.empty());
    // An invalid index gives "<n/a>" and a 0 from IsDeviceValid, and each of the two lookups adds
    // one error.
    usb->GetDeviceName(2, text);
    EXPECT_EQ(text, "<n/a>");
    EXPECT_EQ(usb->IsDeviceValid(2), 0);
    EXPECT_EQ(errors.size(), 2u);
    EXPECT_EQ(TI2CUSBControl::Kind, TInterfaceKind::ikUSB);
}

TEST_F(USBTransportTest, CommandsReachTheRightDisk) {
    auto a = AddAmplifier("sdb");
    auto b = AddAmplifier("sdc");
    usb->Scan();
    // SetFan on index 1 must reach sdc only.
    EXPECT_EQ(usb->SetFan(1, 2), TI2CResult::irOK);
    EXPECT_EQ(a->Commands, 0);
    ASSERT_EQ(b->Commands, 1);
    const auto r = b->CommandRequests().back();
    // Bytes 8 and 10 are the lowest and third bytes of 0x20006. The fan value 2 travels at byte 32
    // of the request.
    EXPECT_EQ(r[8], 0x06); // 0x20006
    EXPECT_EQ(r[10], 0x02);
    EXPECT_EQ(r[32], 2);
}

// Every operation reaches the device with its own command code.
TEST_F(USBTransportTest, EachOperationSendsItsCommand) {
    auto d = AddAmplifier("sdb");
    usb->Scan();
    TI2CBuffer buffer{};
    std::vector<uint8_t> bytes(4, 0);
    std::string text;
    std::vector<std::string> list;
    int32_t hz = 0;
    bool changed = false;
    TDeviceInfo info;
    TChannelInfoBlock block;
    TChannelInfo channelInfo;
    TDCDCInfo dcdc;
    TChannelCalibTable table;
    TMasterFlash flash;
    TDeviceADC8 adc8;
    TRegisterImage image;
    TFWVersion version;
    struct Case {
        const char* op;
        uint32_t command;
        std::function<void()> call;
    };
    // Each call must send exactly one command request; results are ignored because only the frame
    // is checked. WriteI2C, WriteI2CBlock and WriteReadI2C all send 0x10003.
    const Case cases[] = {
        {"GetSCL", 0x10009, [&] { usb->GetSCL(0, hz); }},
        {"SetSCL", 0x10008, [&] { usb->SetSCL(0, 100000); }},
        {"ScanI2C", 0x10002, [&] { usb->ScanI2C(0, text); }},
        {"WriteI2C", 0x10003, [&] { usb->WriteI2C(0, 0x20, "0700"); }},
        {"WriteI2CBlock", 0x10003, [&] { usb->WriteI2CBlock(0, 0x20, bytes); }},
        {"ReadI2C", 0x10004, [&] { usb->ReadI2C(0, 0x20, 4, bytes); }},
        {"WriteReadI2C", 0x10003, [&] { usb->WriteReadI2C(0, 0x20, "07", 4, bytes); }},
        {"ScanI2CMux", 0x20005, [&] { usb->ScanI2CMux(0, list); }},
        {"WriteSeq", 0x20002, [&] { usb->WriteSeq(0, 1, buffer, 2, buffer); }},
        {"WriteChannel", 0x30011, [&] { usb->WriteChannel(0, 1, 2, image, buffer); }},
        {"SaveAllConfig", 0x30006, [&] { usb->SaveAllConfig(0, 0); }},
        {"GetDeviceInfo", 0x30001, [&] { usb->GetDeviceInfo(0, info); }},
        {"GetChannelInfo", 0x30007, [&] { usb->GetChannelInfo(0, block); }},
        {"SetChannelInfo", 0x30008, [&] { usb->SetChannelInfo(0, 1, channelInfo); }},
        {"GetDCDCInfo", 0x30009, [&] { usb->GetDCDCInfo(0, dcdc); }},
        {"SetDCDCInfo", 0x30010, [&] { usb->SetDCDCInfo(0, dcdc); }},
        {"SetDCDCClock", 0x20008, [&] { usb->SetDCDCClock(0, 1, 2, 3, 4, 5); }},
        {"GetChannelCalibTable", 0x30015, [&] { usb->GetChannelCalibTable(0, 1, table); }},
        {"GetMasterflash", 0x30002, [&] { usb->GetMasterflash(0, flash); }},
        {"SetMasterflash", 0x30003, [&] { usb->SetMasterflash(0, flash); }},
        {"GetDeviceADC8", 0x30017, [&] { usb->GetDeviceADC8(0, adc8, changed); }},
        {"SetMux", 0x20001, [&] { usb->SetMux(0, 1, 2, 5); }},
        {"SetFan", 0x20006, [&] { usb->SetFan(0, 1); }},
        {"SetIRQ", 0x20003, [&] { usb->SetIRQ(0, 2); }},
        {"GetDeviceLockState", 0x30019, [&] { usb->GetDeviceLockState(0); }},
        {"SetDeviceLockState", 0x30020, [&] { usb->SetDeviceLockState(0, true); }},
        {"GetFWVersion", 0x10000, [&] { usb->GetFWVersion(0, version, text); }},
    };
    for (const Case& c : cases) {
        const size_t before = d->CommandRequests().size();
        c.call();
        const auto requests = d->CommandRequests();
        ASSERT_EQ(requests.size(), before + 1) << c.op;
        const auto& r = requests.back();
        // Same little-endian decoding as Le32, applied to bytes 8 to 11 of the command block.
        const uint32_t command = r[8] | r[9] << 8 | r[10] << 16 | static_cast<uint32_t>(r[11]) << 24;
        EXPECT_EQ(command, c.command) << c.op;
    }
}

// --- keep-alive --------------------------------------------------------------------------------

TEST_F(USBTransportTest, KeepAliveReportsTheFirstLostDeviceAndStops) {
    auto a = AddAmplifier("sdb");
    auto b = AddAmplifier("sdc");
    auto c = AddAmplifier("sdd");
    usb->Scan();
    logs.clear();

    // One 2000 ms tick sends each device one info request, on top of the one sent during the scan.
    loop.Advance(2000);
    EXPECT_EQ(a->InfoRequests, 2);
    EXPECT_EQ(b->InfoRequests, 2);
    EXPECT_EQ(c->InfoRequests, 2);
    EXPECT_TRUE(lost.empty());

    b->Holder = {192, 168, 0, 9}; // taken by another computer meanwhile
    // The tick checks sdb, then fails on sdc and stops there, so sdd is not asked. The first lost
    // device is reported once, on the lost handler and in the log, and keep-alive switches off.
    loop.Advance(2000);
    EXPECT_EQ(a->InfoRequests, 3);
    EXPECT_EQ(b->InfoRequests, 3);
    EXPECT_EQ(c->InfoRequests, 2); // not checked in that tick
    EXPECT_EQ(lost, (std::vector<std::string>{"USB Device 2"}));
    EXPECT_EQ(logs, (std::vector<std::string>{"[USB] USB Device 2 is lost."}));
    EXPECT_FALSE(usb->KeepAlive());
    EXPECT_EQ(usb->MasterCount(), 3); // stays listed until the next scan

    // With keep-alive off, 10 more seconds bring no requests and no further reports.
    loop.Advance(10000);
    EXPECT_EQ(a->InfoRequests, 3);
    EXPECT_EQ(lost.size(), 1u);
}

TEST_F(USBTransportTest, KeepAliveLosesAVanishedOrSilentDevice) {
    // Fault 0 makes the disk vanish; fault 1 leaves the info request unanswered. Both count as
    // lost on the next tick.
    for (int fault = 0; fault < 2; ++fault) {
        disks->Slots.clear();
        lost.clear();
        auto d = AddAmplifier("sdb");
        usb->Scan();
        ASSERT_TRUE(usb->KeepAlive());
        if (fault == 0)
            d->Vanished = true;
        else
            d->SilentInfo = true;
        loop.Advance(2000);
        EXPECT_EQ(lost, (std::vector<std::string>{"USB Device 1"})) << fault;
        EXPECT_FALSE(usb->KeepAlive());
    }
}

TEST_F(USBTransportTest, LostHandlerMayCloseEverything) {
    auto a = AddAmplifier("sdb");
    AddAmplifier("sdc");
    usb->Scan();
    // The handler closes every device from inside the tick. The tick then sends nothing further,
    // and only the first device is reported lost.
    usb->OnDeviceLost = [this](const void*, const std::string& name) {
        lost.push_back(name);
        usb->CloseAll();
    };
    a->Vanished = true;
    loop.Advance(2000);
    EXPECT_EQ(lost, (std::vector<std::string>{"USB Device 1"}));
    EXPECT_EQ(usb->MasterCount(), 0);
}

TEST_F(USBTransportTest, KeepAliveRunsOnlyOnTheLoopsTicks) {
    auto d = AddAmplifier("sdb");
    usb->Scan();
    // Step runs pending work without moving time, so no tick fires. 1999 ms still fall short, and
    // the 2000th ms triggers the next info request.
    loop.Step();
    EXPECT_EQ(d->InfoRequests, 1);
    loop.Advance(1999);
    EXPECT_EQ(d->InfoRequests, 1);
    loop.Advance(1);
    EXPECT_EQ(d->InfoRequests, 2);
    // Closing everything also switches keep-alive off.
    usb->CloseAll();
    EXPECT_FALSE(usb->KeepAlive());
}

} // namespace
} // namespace qrb::device
