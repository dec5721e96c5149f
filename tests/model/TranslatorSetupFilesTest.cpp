/*
 * Exercises the translator's setup files against a scripted LAN device, from save through check
 * and load to commit. The fixture sets up two present channels and one defect slot, commits them,
 * and keeps their state as the reference. Most tests then save a setup, put the channels back to a
 * plain voltage setup, load the file, commit, and compare the result with that reference. As the
 * tests use it, kind 1 writes the raw .prs setup, kind 2 writes XML, and kind 3 writes both.
 * Export 1 writes .txt, 2 writes .xls, and 3 writes both. Other tests cover file names, messages
 * left in LastFileError, refused codes, links in shared folders, and putting channels back after a
 * failed load.
 */
#include "device/FileUtil.h"
#include "model/I2CTranslator.h"
#include "model/SetupXml.h"
#include "tests/model/SetupTestSupport.h"
#include "tests/model/TranslatorFixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qrb::model {
namespace {

using testing::TTempDir;

// Splits text at each CRLF and keeps every piece, empty ones included, so "a\r\nb" gives {"a",
// "b"}, "\r\nx" gives {"", "x"}, and an empty text gives one empty line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    for (size_t pos = 0;;) {
        const size_t end = text.find("\r\n", pos);
        out.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos) return out;
        pos = end + 2;
    }
}

// What a commit leaves in the model for one channel and a setup must bring back.
struct TChannelState {
    // The register image the commit left, compared word by word through the defaulted operator==.
    device::TChannelImage Current;
    TSensorType SensorType;
    std::string ChannelName, Description;
    // Raw bytes copied straight from the channel; PrintTo widens them to int so they print as
    // numbers and not as characters.
    uint8_t ADC8StatVal, ADC8LowVal, OpenGndShield;
    bool operator==(const TChannelState&) const = default;
};

// gtest calls this to print a TChannelState in a failed EXPECT_EQ; it writes the image words in
// hex so a wrong setting shows as a changed word.
void PrintTo(const TChannelState& s, std::ostream* os) {
    *os << "{type " << s.SensorType << ", words";
    for (uint16_t w : s.Current.Image.Words)
        *os << " " << device::IntToHex(w, 4);
    *os << ", low " << int{s.Current.ADC8LowVal} << ", \"" << s.ChannelName << "\", \"" << s.Description
        << "\", adc8 " << int{s.ADC8StatVal} << "/" << int{s.ADC8LowVal} << ", shield "
        << int{s.OpenGndShield} << "}";
}

// A version 2 channel, a defect slot and a version 1 channel with charge input and without
// 18-bit ADC, on a scripted LAN device; the two present channels set up through the setters and committed.
class TranslatorSetupFiles : public test::TranslatorFixture {
protected:
    // Slot 1 is fitted but not present, so Rescan still counts three channels and marks the middle
    // one defect. Slot 2 gets feature bit 0x01 and no 18-bit ADC, which the later charge setters
    // depend on.
    void SetUp() override {
        Create();
        lan->Devices = {test::GoodDevice("10.0.0.1", 3)};
        auto& slots = lan->Device(0).Block.Slots;
        slots[0] = test::PresentSlot(1000, 2);
        slots[1] = device::TChannelInfoSlot{};
        slots[1].Fitted = 1;
        slots[2] = test::PresentSlot(1002, 1);
        slots[2].Info.Features |= 0x01;
        slots[2].HasADC18 = 0;
        ASSERT_EQ(translator->Rescan(), 3);
        ASSERT_TRUE(translator->GetChannel(1)->Defect);

        TI2CTranslator& t = *translator;
        ASSERT_TRUE(t.SetSensorType(0, stDMSHalfbridge));
        t.SetRange(0, 6);
        t.SetCoupling(0, 1);
        t.Set120Ohm(0, 1);
        t.SetDMSShunt(0, 1);
        t.SetSense(0, 1);
        t.SetOutputFilter(0, 1);
        t.SetOpenGndShield(0, 1);
        t.SetOffset(0, 1);
        // The power DAC is moved 200 above its cached value so the committed image differs from
        // the default, and a load that skips the DACs would be caught.
        t.SetDACs(0, static_cast<uint16_t>(t.GetChannel(0)->PowerDACCache + 200), 2300);
        t.GetChannel(0)->SetChannelName("Br\xC3\xBC"
                                        "cke");
        t.GetChannel(0)->SetDescription("links, oben");
        ASSERT_TRUE(t.SetSensorType(2, stCharge));
        t.SetRange(2, 10);
        t.SetChargeMode(2, 2);
        t.SetChargeCapacity(2, 1);
        t.SetChargeHighpass(2, 1);
        t.SetChargeInput(2, 1);
        // The load sets these on every channel (the monitor where there is an 18-bit ADC), and
        // a relay pair keeps which coil was driven last.
        t.SetMonitor(0, 0);
        t.SetOutputFilter(2, 0);
        t.SetOffset(2, 0);
        t.SetOpenGndShield(2, 0);
        t.GetChannel(2)->SetChannelName("Ladung");
        // Commits, then keeps the committed state as the reference and clears the events, so each
        // test sees only the events its own calls raise.
        ASSERT_TRUE(t.NewConfig(0, true));
        saved = States();
        events.clear();
    }

    // Snapshots every channel the translator reports, the defect one included, in index order, so
    // two snapshots compare position by position.
    std::vector<TChannelState> States() const {
        std::vector<TChannelState> out;
        for (int i = 0; i < translator->ChannelCount(); ++i) {
            const TQRBRawChannel& c = *translator->GetChannel(i);
            out.push_back({c.Current, c.SensorType, c.ChannelName, c.Description, c.ADC8StatVal, c.ADC8LowVal,
                           c.open_gnd_shield});
        }
        return out;
    }

    // Every present channel back to a plain VOLT setup, committed.
    void Reset() {
        TI2CTranslator& t = *translator;
        for (int i : {0, 2}) {
            t.SetSensorType(i, stVolt);
            t.SetRange(i, 0);
            t.SetOffset(i, 0);
            t.SetOpenGndShield(i, 0);
            t.GetChannel(i)->SetChannelName("");
            t.GetChannel(i)->SetDescription("");
        }
        ASSERT_TRUE(t.NewConfig(0, true));
        // Makes sure the reset really changed something; without this a load that did nothing
        // would still compare equal to saved.
        ASSERT_NE(States(), saved);
    }

    // Rewrites the XML file with its channel elements in reverse order, so only a load that
    // matches channels by serial can bring each setup back to its own channel.
    void ReverseChannels(const std::string& path) {
        pugi::xml_document doc;
        std::string error;
        ASSERT_TRUE(LoadSetupXmlFile(path, doc, error)) << error;
        testing::ReverseChannelElements(doc);
        ASSERT_TRUE(TSetupXmlWriter::SaveFile(doc, path, error)) << error;
    }

    TTempDir dir;
    std::vector<TChannelState> saved;
};

// The saved XML is loaded twice, by serial and by position, each time after a reset. The reversed
// file is loaded by serial only, since loading it by position would put each setup on another
// channel.
TEST_F(TranslatorSetupFiles, XmlRoundTripsBySerialByPositionAndReversed) {
    const std::string path = dir.File("setup.xml");
    ASSERT_TRUE(translator->SaveSetup(path, 2, 0)) << translator->LastFileError;
    for (bool bySerial : {true, false}) {
        SCOPED_TRACE(bySerial);
        Reset();
        ASSERT_TRUE(translator->LoadSetup(path, bySerial)) << translator->LastFileError;
        ASSERT_TRUE(translator->NewConfig(0, true));
        EXPECT_EQ(States(), saved);
    }
    ReverseChannels(path);
    Reset();
    ASSERT_TRUE(translator->LoadSetup(path, true)) << translator->LastFileError;
    ASSERT_TRUE(translator->NewConfig(0, true));
    EXPECT_EQ(States(), saved);
    // The streamed Events("Error")[0] is only evaluated when the expectation fails, so it never
    // indexes an empty list.
    EXPECT_TRUE(Events("Error").empty()) << Events("Error")[0];
}

// The raw file must also pass all three checks the load command makes, each setting its flag to
// true, before it is loaded both ways.
TEST_F(TranslatorSetupFiles, RawRoundTripsBySerialAndByPosition) {
    const std::string path = dir.File("setup.prs");
    ASSERT_TRUE(translator->SaveSetup(path, 1, 0)) << translator->LastFileError;
    bool flag = false;
    ASSERT_TRUE(translator->CheckSetupFile(path, flag)) << translator->LastFileError;
    EXPECT_TRUE(flag);
    ASSERT_TRUE(translator->GetSetupChannelCount(path, flag));
    EXPECT_TRUE(flag);
    ASSERT_TRUE(translator->SetupSerialsMatch(path, flag));
    EXPECT_TRUE(flag);
    for (bool bySerial : {true, false}) {
        Reset();
        ASSERT_TRUE(translator->LoadSetup(path, bySerial)) << translator->LastFileError;
        ASSERT_TRUE(translator->NewConfig(0, true));
        // The record holds the image, not the model's ground-shield switch.
        std::vector<TChannelState> expected = saved;
        // OpenGndShield is taken from the state just loaded, so the comparison covers everything
        // else the raw record does carry.
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i].OpenGndShield = States()[i].OpenGndShield;
        EXPECT_EQ(States(), expected) << bySerial;
    }
}

// A folder path longer than PATH_MAX: what saves there also passes every check the load command
// makes and loads, as XML and as raw setup.
TEST_F(TranslatorSetupFiles, ASetupSavedAtAPathLongerThanPathMaxPassesTheChecksAndLoads) {
    std::string folder = dir.Path();
    // Adds 240-character folder names until the path is longer than 4096 characters; the file
    // names appended below lengthen it further.
    while (folder.size() <= 4096)
        folder += "/" + std::string(240, 'd');
    std::string error;
    ASSERT_TRUE(device::ForceDirectories(folder, error)) << error;
    for (const char* ext : {".xml", ".prs"}) {
        const std::string path = folder + "/long" + ext;
        SCOPED_TRACE(ext);
        // Kind 2 writes the XML setup and kind 1 the raw one, matching the extension the loop is
        // testing.
        ASSERT_TRUE(translator->SaveSetup(path, std::string(ext) == ".xml" ? 2 : 1, 0))
            << translator->LastFileError;
        bool valid = false, countsEqual = false, serialsMatch = false;
        EXPECT_TRUE(translator->CheckSetupFile(path, valid)) << translator->LastFileError;
        EXPECT_TRUE(valid) << translator->LastFileError;
        EXPECT_TRUE(translator->GetSetupChannelCount(path, countsEqual)) << translator->LastFileError;
        EXPECT_TRUE(countsEqual);
        EXPECT_TRUE(translator->SetupSerialsMatch(path, serialsMatch)) << translator->LastFileError;
        EXPECT_TRUE(serialsMatch);
        Reset();
        ASSERT_TRUE(translator->LoadSetup(path, true)) << translator->LastFileError;
        ASSERT_TRUE(translator->NewConfig(0, true));
        // Only the present channels 0 and 2 are compared, and only their images, which both file
        // kinds carry.
        for (int i : {0, 2})
            EXPECT_EQ(translator->GetChannel(i)->Current, saved[static_cast<size_t>(i)].Current) << i;
    }
}

// A setup picked through another account's link in a sticky folder everyone can write to, as the
// file's own name or as a folder on its path, is neither checked nor loaded: the check and the
// load say why, naming the file once, and the model keeps its setup. The user's own link there
// is followed.
TEST_F(TranslatorSetupFiles, ASetupThroughAnotherAccountsLinkInASharedFolderIsNotRead) {
    // Changing the owner of a link to another account with lchown needs root, so without it the
    // test cannot be set up.
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make another account's link";
    const std::string mine = dir.File("mine");
    const std::string shared = dir.File("share");
    ASSERT_EQ(::mkdir(mine.c_str(), 0700), 0);
    // The folder is made with 0777 and then given 01777, adding the sticky bit that makes it a
    // shared folder.
    ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_TRUE(translator->SaveSetup(mine + "/s.xml", 2, 0)) << translator->LastFileError;
    ASSERT_TRUE(translator->SaveSetup(mine + "/s.prs", 1, 0)) << translator->LastFileError;
    // Creates a symbolic link and sets the owner of the link itself; lchown does not follow the
    // link, so the target files stay the test's own.
    const auto link = [](const std::string& target, const std::string& path, uid_t owner) {
        ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
        ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0);
    };
    // Uid 4321 only has to differ from the effective uid, which is root here, so these links
    // belong to another account. The "own" link keeps the test's own uid.
    link(mine, shared + "/dir", 4321);
    link(mine + "/s.xml", shared + "/s.xml", 4321);
    link(mine + "/s.prs", shared + "/s.prs", 4321);
    link(mine, shared + "/own", ::geteuid());
    Reset();
    const std::vector<TChannelState> before = States();
    // The first two names reach the file through a link as the file name, the last two through a
    // link as a folder on the path.
    for (const char* name : {"s.xml", "s.prs", "dir/s.xml", "dir/s.prs"}) {
        const std::string path = shared + "/" + name;
        SCOPED_TRACE(path);
        bool valid = true;
        EXPECT_FALSE(translator->CheckSetupFile(path, valid));
        EXPECT_FALSE(valid);
        // The first pass checks the message CheckSetupFile left; the second calls LoadSetup and
        // checks that the load leaves the same kind of message.
        for (const bool check : {true, false}) {
            if (!check) {
                EXPECT_FALSE(translator->LoadSetup(path, true));
            }
            const std::string& error = translator->LastFileError;
            EXPECT_NE(error.find("in a folder everyone can write to"), std::string::npos) << error;
            // find equal to rfind means the path occurs at most once; together with the next line
            // it occurs exactly once.
            EXPECT_EQ(error.find(path), error.rfind(path)) << error;
            EXPECT_NE(error.find(path), std::string::npos) << error;
        }
        // The refused load must not have touched any channel, so the state taken after Reset is
        // unchanged.
        EXPECT_EQ(States(), before);
    }
    // Through the link owned by the effective user the same shared folder works: the check passes
    // and both files load.
    for (const char* name : {"own/s.xml", "own/s.prs"}) {
        bool valid = false;
        EXPECT_TRUE(translator->CheckSetupFile(shared + "/" + name, valid)) << translator->LastFileError;
        EXPECT_TRUE(valid) << name;
        EXPECT_TRUE(translator->LoadSetup(shared + "/" + name, true)) << translator->LastFileError;
    }
}

// Slot 1 is defect in the saved file, yet all three checks report true and leave no message.
TEST_F(TranslatorSetupFiles, ThePlaceholderCountsButTakesNoPosition) {
    const std::string path = dir.File("p.xml");
    ASSERT_TRUE(translator->SaveSetup(path, 2, 0));
    bool flag = false;
    ASSERT_TRUE(translator->CheckSetupFile(path, flag));
    EXPECT_TRUE(flag);
    ASSERT_TRUE(translator->GetSetupChannelCount(path, flag));
    EXPECT_TRUE(flag);
    ASSERT_TRUE(translator->SetupSerialsMatch(path, flag));
    EXPECT_TRUE(flag);
    EXPECT_EQ(translator->LastFileError, "");
}

// The last extension is replaced and only lowercase .xml and .prs count: a.setup.txt becomes
// a.setup.xml, B.XML becomes B.xml, and the dot in the folder v1.0 is not taken as an extension of
// c.
TEST_F(TranslatorSetupFiles, ExtensionsAreCaseSensitiveAndOnlyTheLastIsReplaced) {
    ASSERT_TRUE(translator->SaveSetup(dir.File("a.setup.txt"), 2, 0));
    EXPECT_TRUE(device::FileExists(dir.File("a.setup.xml")));
    EXPECT_FALSE(device::FileExists(dir.File("a.setup.txt")));
    ASSERT_TRUE(translator->SaveSetup(dir.File("B.XML"), 2, 0));
    EXPECT_TRUE(device::FileExists(dir.File("B.xml")));
    std::string error;
    ASSERT_TRUE(device::ForceDirectories(dir.File("v1.0"), error)) << error;
    ASSERT_TRUE(translator->SaveSetup(dir.File("v1.0/c"), 1, 0)) << translator->LastFileError;
    EXPECT_TRUE(device::FileExists(dir.File("v1.0/c.prs")));
    bool flag = true;
    // A name without a recognised extension fails both the check and the load. LastFileError ends
    // up empty rather than keeping "old", so the previous message does not carry over.
    for (const std::string name : {"B.XML", "x.PRS", "a.setup", "a.setup.xml.bak"}) {
        translator->LastFileError = "old";
        EXPECT_FALSE(translator->CheckSetupFile(dir.File(name), flag)) << name;
        EXPECT_FALSE(flag);
        EXPECT_EQ(translator->LastFileError, "") << name;
        EXPECT_FALSE(translator->LoadSetup(dir.File(name), false));
        EXPECT_EQ(translator->LastFileError, "");
    }
    // Blank and empty names fail with a message; the check words its message differently from save
    // and load, so it is compared separately.
    EXPECT_FALSE(translator->SaveSetup("  ", 2, 0));
    EXPECT_EQ(translator->LastFileError, "Invalid or empty filename!");
    EXPECT_FALSE(translator->LoadSetup("", false));
    EXPECT_EQ(translator->LastFileError, "Invalid or empty filename!");
    EXPECT_FALSE(translator->CheckSetupFile(" ", flag));
    EXPECT_EQ(translator->LastFileError, "Invalid file or empty filename!");
}

TEST_F(TranslatorSetupFiles, KindsAndExportsInOrderWithTheirResults) {
    const std::string base = dir.File("all");
    // Kind 3 with exports 3 writes both setups and both exports, four files from one base name.
    EXPECT_TRUE(translator->SaveSetup(base + ".xml", 3, 3)) << translator->LastFileError;
    for (const char* ext : {".prs", ".xml", ".txt", ".xls"})
        EXPECT_TRUE(device::FileExists(base + ext)) << ext;
    // The third export writes nothing and fails the save.
    EXPECT_FALSE(translator->SaveSetup(base + ".xml", 2, 4));
    // An unknown export value fails the save without adding a message.
    EXPECT_EQ(translator->LastFileError, "");
    // Exports alone never succeed: the result starts false.
    EXPECT_FALSE(translator->SaveSetup(dir.File("only.txt"), 0, 1));
    // The text export is still written even though the call returns false.
    EXPECT_TRUE(device::FileExists(dir.File("only.txt")));
}

// Each failed file adds its own line with its code, naming its file and why: a failed raw setup
// does not stop the exports; a failed XML setup ends the save with False and writes none.
TEST_F(TranslatorSetupFiles, FailedWritesKeepTheirMessagesInOrder) {
    // The folder "missing" is never created, so every write under it fails with ENOENT, and the
    // expected messages end with that error's strerror text in parentheses.
    const std::string base = dir.File("missing/s");
    const std::string why = std::string(" (") + std::strerror(ENOENT) + ")";
    bool saved = true;
    // Raw setup with both exports: the raw file's failure does not stop the exports, so three
    // lines follow in write order, and SaveSetup must not throw on any of them.
    EXPECT_NO_THROW(saved = translator->SaveSetup(base + ".prs", 1, 3));
    EXPECT_FALSE(saved);
    EXPECT_EQ(
        Lines(translator->LastFileError),
        (std::vector<std::string>{"Error while writing setup file (2): " + base + ".prs" + why,
                                  "Error while writing setup info txt file (2): " + base + ".txt" + why,
                                  "Error while writing setup info xls file (2): " + base + ".xls" + why}));
    // XML setup with both exports: only the XML line, since no export is tried after it fails.
    EXPECT_NO_THROW(saved = translator->SaveSetup(base + ".xml", 2, 3));
    EXPECT_FALSE(saved);
    EXPECT_EQ(translator->LastFileError, "Error while writing setup file (2): " + base + ".xml" + why);
    // Both setups: each line once, and still no export after the failed XML setup.
    EXPECT_NO_THROW(saved = translator->SaveSetup(base + ".xml", 3, 3));
    EXPECT_FALSE(saved);
    EXPECT_EQ(Lines(translator->LastFileError),
              (std::vector<std::string>{"Error while writing setup file (2): " + base + ".prs" + why,
                                        "Error while writing setup file (2): " + base + ".xml" + why}));
}

// The setup is written; the exports, whose names are folders, are not, and each says which
// file it could not write, the text export alone as well as both.
TEST_F(TranslatorSetupFiles, AFailedExportNamesItsFile) {
    // The export names are made into folders, so the exports cannot be written while the XML setup
    // next to them can.
    const std::string base = dir.File("e");
    ASSERT_TRUE(std::filesystem::create_directory(base + ".txt"));
    ASSERT_TRUE(std::filesystem::create_directory(base + ".xls"));
    const std::string txt = "Error while writing setup info txt file (";
    const std::string xls = "Error while writing setup info xls file (";
    struct TCase {
        uint8_t Exports;
        std::vector<std::string> Heads, Files;
    };
    // Each case gives the exports value and the message heads and file names expected, in the
    // order txt then xls.
    const TCase cases[] = {
        {1, {txt}, {base + ".txt"}},
        {2, {xls}, {base + ".xls"}},
        {3, {txt, xls}, {base + ".txt", base + ".xls"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(int{c.Exports});
        // The XML is removed first, so FileExists below proves that this save wrote it.
        std::filesystem::remove(base + ".xml");
        bool saved = true;
        EXPECT_NO_THROW(saved = translator->SaveSetup(base + ".xml", 2, c.Exports));
        EXPECT_FALSE(saved);
        EXPECT_TRUE(device::FileExists(base + ".xml"));
        // Nothing failed before the exports: their lines follow an empty first one.
        std::vector<std::string> lines = Lines(translator->LastFileError);
        ASSERT_EQ(lines.size(), c.Heads.size() + 1) << translator->LastFileError;
        EXPECT_EQ(lines[0], "");
        lines.erase(lines.begin());
        for (size_t i = 0; i < lines.size(); ++i) {
            // rfind(head, 0) == 0 means the line starts with the expected head.
            EXPECT_EQ(lines[i].rfind(c.Heads[i], 0), 0u) << lines[i];
            // After the head's code the message must name the file and then a reason in
            // parentheses.
            EXPECT_NE(lines[i].find("): " + c.Files[i] + " ("), std::string::npos) << lines[i];
        }
    }
}

TEST_F(TranslatorSetupFiles, CodesBeyondASettersArgumentAreRefusedAndTheLoadGoesOn) {
    const std::string path = dir.File("c.xml");
    ASSERT_TRUE(translator->SaveSetup(path, 2, 0));
    std::string text;
    std::string error;
    ASSERT_TRUE(device::ReadFileBytes(path, text, error));
    // The first channel's range element, saved with code 6, is found; 29 is the length of this
    // searched text, so replace swaps exactly it for the same element with 262.
    const size_t at = text.find("<channel_range code_index=\"6\"");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 29, "<channel_range code_index=\"262\"");
    ASSERT_TRUE(device::WriteFileAtomic(path, text, error));
    Reset();
    // The load still succeeds: the refused value is reported as one error event, the range keeps
    // the value Reset gave it, and later fields such as the channel name are still loaded.
    ASSERT_TRUE(translator->LoadSetup(path, true)) << translator->LastFileError;
    EXPECT_EQ(Events("Error"), std::vector<std::string>{"Error: Invalid value 262 for channel 1"});
    EXPECT_EQ(translator->GetChannel(0)->RangeCache, 0); // not cut to 6
    EXPECT_EQ(translator->GetChannel(0)->ChannelName, "Br\xC3\xBC"
                                                      "cke");
}

// After saving, channel 2 loses its charge feature in the model, so loading its charge setup by
// serial fails. Channel 0, set before channel 2, must get back its state, its Pending image and
// its TypeCache.
TEST_F(TranslatorSetupFiles, AFailedLoadPutsTheTouchedChannelsBack) {
    const std::string path = dir.File("f.xml");
    ASSERT_TRUE(translator->SaveSetup(path, 2, 0));
    translator->GetChannel(2)->Info.Features &= static_cast<uint8_t>(~0x01); // no charge input now
    Reset();
    const std::vector<TChannelState> before = States();
    const device::TChannelImage pending0 = translator->GetChannel(0)->Pending;
    EXPECT_FALSE(translator->LoadSetup(path, true));
    EXPECT_EQ(translator->LastFileError, "Invalid sensor type: channel has no charge feature!");
    EXPECT_EQ(States(), before);
    EXPECT_EQ(translator->GetChannel(0)->Pending, pending0);
    EXPECT_EQ(translator->GetChannel(0)->TypeCache, stVolt);
}

} // namespace
} // namespace qrb::model
