// The settings command: options copied into the dialog and, after OK, back and into the file;
// the interface bits in offline mode; the fan rule switching bridges off and committing; the
// forced rescan after a USB setup, also after Cancel; the start lock applied once the devices are
// back; a failed save reported, at Apply and at close; the window's geometry kept from start to
// start under a frame; Qt's own dialogs in the stored and the chosen language.

#include "device/HWVocabulary.h"
#include "model/I2CTranslator.h"
#include "model/QRBRawMaster.h"
#include "model/RegisterTables.h"
#include "tests/support/FakeFirmwareLibrary.h"
#include "tests/support/Unprivileged.h"
#include "tests/support/VirtualMainLoop.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/ui/dialogs/DialogTestSupport.h"
#include "tests/ui/platform/OnScreenTestSupport.h"
#include "ui/Application.h"
#include "ui/MainWindow.h"
#include "ui/MainWindowChannels.h"
#include "ui/channels/ScanController.h"
#include "ui/dialogs/DeviceSetupForms.h"
#include "ui/dialogs/MessageService.h"
#include "ui/dialogs/SettingsForm.h"
#include "ui/dialogs/StatusWindows.h"
#include "ui/platform/FirmwareLibrary.h"
#include "ui/settings/IniFile.h"
#include "ui/texts/QtText.h"
#include "ui/texts/Texts.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

#include <unistd.h>

namespace qrb::ui {
namespace {

namespace fs = std::filesystem;

// Saves of the settings that fail whoever runs them, root too: the file replaced by a folder, or
// the folder by a file.
void BreakFileIntoAFolder(const fs::path&, const fs::path& file) {
    // Removing the file first lets create_directory put a folder at the same path. A later write
    // of the settings to that path then fails because a directory cannot be opened as a file,
    // whatever the permissions.
    fs::remove(file);
    fs::create_directory(file);
}
// Removes the folder together with the settings file in it and writes a plain file under the
// folder's name, so creating or opening anything inside it fails.
void BreakFolderIntoAFile(const fs::path& folder, const fs::path&) {
    fs::remove_all(folder);
    std::ofstream(folder) << "not a folder";
}

// Each test runs with a virtual main loop and a scripted message service that records messages and
// answers them from a queue. A modal script drives dialogs by class name, and no firmware library
// is present unless a test loads a fake one.
class MainWindowSettings : public ::testing::Test, protected test::TMainWindowFixture {
protected:
    test::TInstalledVirtualMainLoop loop;
    TScriptedMessageService script;
    // Held by pointer so TearDown, or a test itself, can uninstall the scripted service at a
    // chosen moment and install it again.
    std::unique_ptr<TScopedMessageService> installed;
    std::unique_ptr<test::TModalScript> modal;
    // Optional so TearDown can end the no-library guard only after the window is closed.
    std::optional<test::TNoFirmwareLibrary> noLibrary;
    // Settings a test may change before Start writes them to the file; SetUp fills them from
    // SimulatedSettings(2, 8), which Start then checks gives 16 channels.
    TSettings stored;

    void SetUp() override {
        test::EnsureApplication();
        installed = std::make_unique<TScopedMessageService>(script);
        modal = std::make_unique<test::TModalScript>();
        noLibrary.emplace();
        // SetUp stops here when the config home cannot be entered, since every test reads or
        // writes the settings file there.
        ASSERT_NO_FATAL_FAILURE(EnterConfigHome());
        stored = SimulatedSettings(2, 8);
    }

    // Writes the stored settings, starts the window, runs the main timer's handler once and checks
    // the channel count. It then clears the recorded messages so each test sees only what its own
    // steps produce.
    void Start() {
        ASSERT_NO_FATAL_FAILURE(WriteSettings(stored));
        ASSERT_NO_FATAL_FAILURE(StartWindow());
        window->timMainTimer();
        ASSERT_EQ(window->Translator->ChannelCount(), 16);
        script.Clear();
    }

    // The modal script goes before the window closes and the firmware-library guard after it. The
    // language is reset to English so a test that switched it does not carry German into the next
    // test.
    void TearDown() override {
        modal.reset();
        CloseWindow();
        noLibrary.reset();
        SetLangOffset(LangEnglish);
    }

    // Reads the file back over the defaults of an empty TSettings. The error text is dropped, so a
    // failed load shows up only as default values in the asserts.
    TSettings FileSettings() const {
        std::string error;
        return LoadSettingsFile(SettingsPath().string(), TSettings{}, error);
    }
    // Gives each loop iteration an empty company folder, so a broken file, a folder in its place
    // or changed permissions left by the previous case cannot reach it.
    void FreshCompanyFolder() {
        fs::remove_all(CompanyFolder());
        ASSERT_TRUE(fs::create_directories(CompanyFolder()));
    }
    // The step is registered before the action fires because the dialog runs modally inside
    // trigger(), so the step must already be waiting when it opens.
    void RunSettings(test::TModalScript::TStep step) {
        modal->On("qrb::ui::TSettingsForm", std::move(step));
        window->Action("actSettings")->trigger();
    }
};

TEST_F(MainWindowSettings, OptionsChangedInTheDialogAreWrittenAndShownAgain) {
    // The stored 500 and 5 are not shown as they are: the spin box shows 1 and the combo box no
    // entry (-1). After OK the file gets 1000 and -1 while the translator uses 1.
    stored.TimedReCheckIntv = 500;
    stored.ZeroAverage = 5;
    // Cast through unsigned so the 32-bit pattern fits the signed field; the test checks that it
    // reaches both the file and the colour box unchanged.
    stored.ControlSelect = static_cast<int32_t>(0xFF00000Du);
    Start();
    EXPECT_TRUE(window->Action("actSettings")->isEnabled());
    RunSettings([](QDialog& d) {
        auto& f = static_cast<TSettingsForm&>(d);
        // Offline mode shows neither interface.
        EXPECT_FALSE(f.cbUSB->isChecked());
        EXPECT_FALSE(f.cbLAN->isChecked());
        EXPECT_EQ(f.seTimedReCheckIntv->value(), 1);
        EXPECT_EQ(f.cbZeroAverage->currentIndex(), -1);
        // Each click flips one option from its stored state: LAN goes on, the rescan question goes
        // off and the debug level goes on; the range mode gets index 2.
        f.cbLAN->click();
        f.cbAskOnRescan->click();
        f.cbRangeMode->setCurrentIndex(2);
        f.cbDebugLevel->click();
        f.btnOK->click();
    });
    // OK with these changes brings up no message at all.
    EXPECT_TRUE(script.MessageTexts().empty());
    const TSettings file = FileSettings();
    EXPECT_EQ(file.Interfaces, device::kMaskLAN); // the offline bit is not kept
    EXPECT_FALSE(file.ConfirmRescan);
    EXPECT_EQ(file.RangeMode, 2);
    EXPECT_EQ(file.DebugLevel, 1);
    EXPECT_EQ(window->Translator->DebugLevel, 1);
    EXPECT_EQ(file.TimedReCheckIntv, 1000);
    EXPECT_EQ(file.ZeroAverage, -1);
    EXPECT_EQ(window->Translator->ZeroAverage, 1);
    EXPECT_EQ(file.ControlSelect, static_cast<int32_t>(0xFF00000Du));
    // The test never set these two fields; the checks pin what the save writes for them.
    EXPECT_EQ(file.ControlText, static_cast<int32_t>(0xFF000008u));
    EXPECT_EQ(file.ControlBackgroundsel, 0xE8E8E8);
    // No rescan: the devices stay.
    EXPECT_EQ(window->Translator->ChannelCount(), 16);

    // Shown again by the next opening.
    RunSettings([](QDialog& d) {
        auto& f = static_cast<TSettingsForm&>(d);
        EXPECT_TRUE(f.cbLAN->isChecked());
        EXPECT_FALSE(f.cbAskOnRescan->isChecked());
        EXPECT_EQ(f.cbRangeMode->currentIndex(), 2);
        EXPECT_EQ(f.cbControlSelect->Selected(), static_cast<int32_t>(0xFF00000Du));
        // Rejecting the second opening leaves the options it was only used to check.
        d.reject();
    });
}

TEST_F(MainWindowSettings, CancelKeepsEveryOption) {
    Start();
    RunSettings([](QDialog& d) {
        auto& f = static_cast<TSettingsForm&>(d);
        f.cbAskOnRescan->click();
        f.cbLAN->click();
        f.btnCancel->click();
    });
    // The dialog had changed both options, yet after Cancel the window keeps the offline mask and
    // the rescan question.
    EXPECT_TRUE(window->Options.ConfirmRescan);
    EXPECT_EQ(window->Options.Interfaces, device::kMaskOffline);
    EXPECT_TRUE(script.MessageTexts().empty());
}

// The word the commit writes for a channel's sensor type.
uint16_t CommittedTypeWord(const model::TQRBRawChannel& channel) {
    // The first word of the channel's current image; the tests compare it before a change of
    // sensor type and after it.
    return channel.Current.Image.Words[0];
}

TEST_F(MainWindowSettings, SlowFanSwitchesBridgesOffAndCommitsAll) {
    Start();
    model::TI2CTranslator& t = *window->Translator;
    const uint16_t offWord = CommittedTypeWord(*t.GetChannel(0));
    // Makes channel 0 a full bridge and commits it, so its committed word differs from the off
    // word recorded first.
    ASSERT_TRUE(t.SetSensorType(0, model::stDMSFullbridge));
    ASSERT_TRUE(t.NewConfig(0, false));
    ASSERT_NE(CommittedTypeWord(*t.GetChannel(0)), offWord);
    RunSettings([&](QDialog& d) {
        auto& f = static_cast<TSettingsForm&>(d);
        f.cbFanControl->setCurrentIndex(3);
        // The queued answer "6" goes to the question that OK raises for fan index 3. Afterwards
        // channel 0 is off both in the model and in its committed word, and the option holds 3.
        script.Answers = {"6"};
        f.btnOK->click();
    });
    EXPECT_EQ(window->Options.FanSpeed, 3);
    EXPECT_EQ(t.GetChannel(0)->SensorType, model::stOff);
    EXPECT_EQ(CommittedTypeWord(*t.GetChannel(0)), offWord);
}

TEST_F(MainWindowSettings, SlowFanSwitchIsCommittedBeforeAForcedRescan) {
    Start();
    model::TI2CTranslator& t = *window->Translator;
    const uint16_t offWord = CommittedTypeWord(*t.GetChannel(0));
    ASSERT_TRUE(t.SetSensorType(0, model::stDMSFullbridge));
    ASSERT_TRUE(t.NewConfig(0, false));
    std::vector<uint16_t> atRescan;
    // Replaces the rescan with a hook that holds the scan gate and records channel 0's committed
    // word, so the check sees what was committed at the moment the scan starts.
    window->Gate.OnRescan = [&] {
        TScanGate::TGuard scanning(window->Gate);
        atRescan.push_back(CommittedTypeWord(*t.GetChannel(0)));
    };
    RunSettings([&](QDialog& d) {
        auto& f = static_cast<TSettingsForm&>(d);
        f.cbFanControl->setCurrentIndex(2);
        // Adding a LAN address together with the fan change; atRescan ends with one entry, so OK
        // led to exactly one rescan.
        f.AddLANAddress("127.0.0.9:15000");
        script.Answers = {"6"};
        f.btnOK->click();
    });
    EXPECT_EQ(script.MessageTexts(), (std::vector<std::string>{GetText(1624)}));
    // The bridge channel runs OFF on the device before the scan; it never ran with a reduced fan.
    EXPECT_EQ(atRescan, (std::vector<uint16_t>{offWord}));
}

TEST_F(MainWindowSettings, CancelAfterAUsbSetupStillRescans) {
    // The fake library at QRB_FAKE_FWLIB gives the USB setup button a firmware library to work
    // with.
    test::TFakeFirmwareLibrary fake(QRB_FAKE_FWLIB);
    ASSERT_TRUE(fake.Loaded());
    SetFWLibraryPath(QRB_FAKE_FWLIB);
    Start();
    bool disconnected = false;
    // While the USB setup form is open, the model is expected to hold no channels: the devices
    // were let go before the form appeared.
    modal->On("qrb::ui::TUSBSetupForm", [&](QDialog& d) {
        disconnected = window->Translator->ChannelCount() == 0;
        d.reject();
    });
    RunSettings([&](QDialog& d) {
        auto& f = static_cast<TSettingsForm&>(d);
        // Answer to the question the USB setup button asks before its form opens.
        script.Answers = {"6"};
        f.btnUSBSetup->click();
        // Cancel on the settings dialog after a USB setup still has to end in a rescan.
        f.btnCancel->click();
    });
    EXPECT_TRUE(disconnected);
    // Records holds at least the question with header 1893 and one more entry, while MessageTexts
    // returns only text 1624, so the question does not count among the message texts.
    ASSERT_GE(script.Records.size(), 2u);
    EXPECT_EQ(script.Records[0].Header, GetText(1893));
    EXPECT_EQ(script.MessageTexts(), (std::vector<std::string>{GetText(1624)}));
    // The scan brought the devices back.
    EXPECT_EQ(window->Translator->ChannelCount(), 16);
    // The scan gate is open again once the rescan has brought the 16 channels back.
    EXPECT_TRUE(window->Gate.IsOpen());
}

TEST_F(MainWindowSettings, AnExceptionInsideTheDialogStillEndsWithTheForcedRescan) {
    test::TFakeFirmwareLibrary fake(QRB_FAKE_FWLIB);
    SetFWLibraryPath(QRB_FAKE_FWLIB);
    Start();
    // The step throws while the dialog is open after a USB setup; the exception leaves trigger(),
    // yet the rescan still runs and its message is shown.
    EXPECT_THROW(RunSettings([&](QDialog& d) {
                     script.Answers = {"6"};
                     static_cast<TSettingsForm&>(d).btnUSBSetup->click();
                     throw std::runtime_error("broken");
                 }),
                 std::runtime_error);
    EXPECT_EQ(script.MessageTexts(), (std::vector<std::string>{GetText(1624)}));
    EXPECT_EQ(window->Translator->ChannelCount(), 16);
    // The dialog is gone and the library with it.
    EXPECT_FALSE(FWLibLoaded());
}

TEST_F(MainWindowSettings, UsbSetupAnsweredNoChangesNothing) {
    test::TFakeFirmwareLibrary fake(QRB_FAKE_FWLIB);
    SetFWLibraryPath(QRB_FAKE_FWLIB);
    Start();
    RunSettings([&](QDialog& d) {
        auto& f = static_cast<TSettingsForm&>(d);
        // With answer "7" only the settings form opens and DevicesChanged stays false, so neither
        // a rescan nor a message follows Cancel.
        script.Answers = {"7"};
        f.btnUSBSetup->click();
        EXPECT_FALSE(f.DevicesChanged);
        f.btnCancel->click();
    });
    EXPECT_EQ(window->Translator->ChannelCount(), 16);
    EXPECT_TRUE(script.MessageTexts().empty());
    EXPECT_EQ(modal->Opened, (std::vector<std::string>{"qrb::ui::TSettingsForm"}));
}

TEST_F(MainWindowSettings, StartLockChangedWhileTheUsbSetupEmptiedTheModelIsAppliedAfterTheRescan) {
    test::TFakeFirmwareLibrary fake(QRB_FAKE_FWLIB);
    SetFWLibraryPath(QRB_FAKE_FWLIB);
    stored.HWStartLock = false;
    Start();
    // Before the dialog, master 0 has a valid flash image with the start lock cleared, as stored.
    ASSERT_TRUE(window->Translator->GetMaster(0)->MasterFlashValid);
    ASSERT_EQ(window->Translator->GetMaster(0)->MasterFlash.HWStartLock, 0);
    // The devices come back with the scan (offline mode again, as the dialog drops its bit).
    window->Gate.OnRescan = [&] {
        window->Options.Interfaces = device::kMaskOffline;
        // Runs the real scan inside the hook so the model is filled again before the window
        // applies the dialog's start lock.
        window->Channels->Scan().Rescan();
    };
    RunSettings([&](QDialog& d) {
        auto& f = static_cast<TSettingsForm&>(d);
        script.Answers = {"6"};
        f.btnUSBSetup->click();
        // The start lock changes after the USB setup has emptied the model, so it can only be
        // applied to the masters that the rescan brings back.
        f.cbHWStartLock->setCurrentIndex(1);
        f.btnOK->click();
    });
    ASSERT_EQ(window->Translator->ChannelCount(), 16);
    // Every master the scan found, not just the first, must hold the lock in its flash image.
    for (int i = 0; i < window->Translator->MasterCount(); ++i)
        EXPECT_EQ(window->Translator->GetMaster(i)->MasterFlash.HWStartLock, 1) << i;
    EXPECT_TRUE(window->Options.HWStartLock);
}

// True when any line contains part; log lines carry a tag in front of the message and a reason
// after it.
bool Contains(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

TEST_F(MainWindowSettings, AFailedSaveAfterApplyIsShownAndLoggedAndTheCloseTellsItAgain) {
    // Permission bits do not stop root: as root the cases run as nobody.
    if (test::RerunAsNobody()) return;
    // Each case breaks the save only after the start, so the start reads the file normally and
    // only the save at OK fails.
    const struct {
        const char* Name;
        std::function<void(const fs::path& folder, const fs::path& file)> Break;
    } cases[] = {
        {"the settings file is a folder", BreakFileIntoAFolder},
        {"the settings folder is a file", BreakFolderIntoAFile},
        {"the settings folder is read-only",
         [](const fs::path& folder, const fs::path&) {
             // Leaves the folder readable and searchable but not writable, so the file in it can
             // be read but cannot be replaced or created.
             fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh folder and a fresh window for each case, since the previous case left the folder
        // broken and its window closed.
        ASSERT_NO_FATAL_FAILURE(FreshCompanyFolder());
        ASSERT_NO_FATAL_FAILURE(Start());
        c.Break(CompanyFolder(), SettingsPath());
        RunSettings([](QDialog& d) {
            auto& f = static_cast<TSettingsForm&>(d);
            f.cbAskOnRescan->click();
            f.btnOK->click();
        });
        // The change holds for this run.
        EXPECT_FALSE(window->Options.ConfirmRescan);
        // Exactly one error. rfind(named, 0) == 0 tests that the text starts with the path
        // message, so whatever reason follows it may vary.
        ASSERT_EQ(script.Records.size(), 1u);
        EXPECT_EQ(script.Records[0].Kind, TMessageKind::Error);
        const std::string named = "Unable to write to " + SettingsPath().string();
        EXPECT_EQ(script.Records[0].Text.rfind(named, 0), 0u) << script.Records[0].Text;
        // The same text goes into the log with the error tag.
        EXPECT_TRUE(Contains(window->LogLines(), "[ERR] " + named));
        // The close tries the save again, fails again and adds a second error with the same start.
        window->close();
        ASSERT_EQ(script.Records.size(), 2u);
        EXPECT_EQ(script.Records[1].Kind, TMessageKind::Error);
        EXPECT_EQ(script.Records[1].Text.rfind(named, 0), 0u) << script.Records[1].Text;
        CloseWindow();
        // Gives the owner all rights back, adding to the bits already set, so the next case's
        // FreshCompanyFolder can remove the read-only folder.
        fs::permissions(CompanyFolder(), fs::perms::owner_all, fs::perm_options::add);
        script.Clear();
    }
}

// A settings save refused at close, as root too: the folder or the file replaced after the start,
// or a file the start could not read (larger than the reader takes), which is not written over.
// A close the user asked for shows the error box of Apply and waits for its answer; a termination
// has ended the boxes, and standard error gets the same text. The window closes either way.
class MainWindowCloseSave : public ::testing::Test, protected test::TMainWindowFixture {
protected:
    test::TInstalledVirtualMainLoop loop;
    // Real widget message boxes, so the test sees the boxes a user would see; the player timer
    // answers them.
    TWidgetMessageService boxes;
    std::unique_ptr<TScopedMessageService> installed;
    std::optional<test::TNoFirmwareLibrary> noLibrary;
    // The texts and icons of the boxes shown, each answered with OK.
    std::vector<std::pair<std::string, QMessageBox::Icon>> seen;
    // Timer that PlayModalDialogs uses to find open modal dialogs and answer them.
    QTimer player;

    void SetUp() override {
        test::EnsureApplication();
        // Clears a quit request that an earlier termination may have left behind.
        test::ClearQuitRequest();
        installed = std::make_unique<TScopedMessageService>(boxes);
        noLibrary.emplace();
        ASSERT_NO_FATAL_FAILURE(EnterConfigHome());
        // Records the text and icon of every modal QMessageBox and answers it with OK; any other
        // dialog is left alone.
        test::PlayModalDialogs(player, [this](QDialog& dialog) {
            auto* box = qobject_cast<QMessageBox*>(&dialog);
            if (box == nullptr) return;
            seen.emplace_back(box->text().toStdString(), box->icon());
            box->button(QMessageBox::Ok)->click();
        });
    }
    // The player stops before the window closes, and message boxes are resumed after a termination
    // has ended them.
    void TearDown() override {
        player.stop();
        CloseWindow();
        ResumeMessageBoxes();
        installed.reset();
        noLibrary.reset();
    }
};

TEST_F(MainWindowCloseSave, ARefusedSaveIsShownOrAfterATerminationWrittenToStandardError) {
    namespace fs = std::filesystem;
    // One byte over TIniFile::MaxFileSize, so the reader at the start refuses the file.
    const size_t tooLarge = TIniFile::MaxFileSize + 1;
    const struct {
        const char* Name;
        // Before runs ahead of the start and After between the start and the close; either may be
        // empty.
        std::function<void(const fs::path&folder, const fs::path&file)> Before, After;
    } cases[] = {
        {"the settings file became a folder", {}, BreakFileIntoAFolder},
        {"the settings folder became a file", {}, BreakFolderIntoAFile},
        {"the settings file could not be read at the start",
         [tooLarge](const fs::path&, const fs::path& file) { fs::resize_file(file, tooLarge); },
         {}},
    };
    // The program's own handling of termination signals, as its entry installs it.
    CatchTerminationSignals();
    // Every case runs twice: once as a close the user asks for and once as SIGTERM.
    for (const bool terminated : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (terminated ? ", terminated" : ", closed"));
            fs::remove_all(CompanyFolder());
            TSettings settings = TestSettings();
            settings.Interfaces = device::TInterfaceMask(0);
            ASSERT_NO_FATAL_FAILURE(WriteSettings(settings));
            if (c.Before) c.Before(CompanyFolder(), SettingsPath());
            ASSERT_NO_FATAL_FAILURE(StartWindow());
            // Set again for each iteration because each iteration starts a new window, and the
            // handler calls Terminate on that window.
            WatchTerminationSignals(window.get(), [this] { window->Terminate(); });
            // Lets the start finish its queued events before the break and the close.
            QApplication::processEvents();
            if (c.After) c.After(CompanyFolder(), SettingsPath());
            seen.clear();

            ::testing::internal::CaptureStderr();
            if (terminated)
                std::raise(SIGTERM);
            else
                window->close();
            // qWaitFor keeps the event loop running for up to 10 s, which both the close and the
            // box player need in order to act.
            const bool closed = QTest::qWaitFor([this] { return !window->isVisible(); }, 10000);
            const std::string errors = ::testing::internal::GetCapturedStderr();
            EXPECT_TRUE(closed);

            // The path message is followed by " (", so the reason comes in brackets after the
            // path.
            const std::string named = "Unable to write to " + SettingsPath().string() + " (";
            if (terminated) {
                // After a termination no box appears, and standard error gets exactly one line
                // that starts with the message.
                EXPECT_TRUE(seen.empty());
                EXPECT_EQ(errors.find(named), 0u) << errors;
                EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
            } else {
                // A user's close shows one Critical box with the message and writes none of it to
                // standard error.
                EXPECT_EQ(seen.size(), 1u);
                if (!seen.empty()) {
                    EXPECT_EQ(seen[0].first.rfind(named, 0), 0u) << seen[0].first;
                    EXPECT_EQ(seen[0].second, QMessageBox::Critical);
                }
                EXPECT_EQ(errors.find(named), std::string::npos) << errors;
            }
            // A file the start could not read keeps its bytes.
            if (c.Before) {
                EXPECT_EQ(fs::file_size(SettingsPath()), tooLarge);
            }
            CloseWindow();
            // Boxes ended by a termination are resumed before the next iteration.
            ResumeMessageBoxes();
        }
    }
}

// Lets the platform draw the window's frame only now, as an X11 window manager frames a window
// after it was mapped: until then the frame's size is not known.
void FrameAfterShow(QWidget& window) {
    QWindow* handle = window.windowHandle();
    ASSERT_NE(handle, nullptr);
    // Clearing the frameless flag on the shown window and then resizing it by one pixel and back
    // makes the platform put the frame around it. processEvents lets each geometry change take
    // effect.
    handle->setFlag(Qt::FramelessWindowHint, false);
    const QRect inner = handle->geometry();
    handle->setGeometry(inner.adjusted(0, 0, 1, 0));
    QApplication::processEvents();
    handle->setGeometry(inner);
    QApplication::processEvents();
}

TEST_F(MainWindowSettings, TheWindowStartsWhereItWasClosedUnderAFrame) {
    // Both orders of frame and show are tried; the stored numbers describe the inner area, so they
    // must survive both.
    for (const bool frameLater : {false, true}) {
        SCOPED_TRACE(frameLater ? "frame drawn after the window is shown" : "frame known at once");
        ASSERT_NO_FATAL_FAILURE(FreshCompanyFolder());
        stored.Top = 100;
        stored.Left = 100;
        stored.Width = 940;
        stored.Height = 420;
        ASSERT_NO_FATAL_FAILURE(WriteSettings(stored));
        // Three starts in a row: each close writes the geometry and the next start reads it, so
        // any shift by the frame's size would grow from start to start.
        for (int start = 1; start <= 3; ++start) {
            SCOPED_TRACE(start);
            ASSERT_NO_FATAL_FAILURE(CreateWindow());
            // Frameless before the show, so the frame arrives only with FrameAfterShow.
            if (frameLater) window->setWindowFlag(Qt::FramelessWindowHint);
            ShowWindow();
            QApplication::processEvents();
            if (frameLater) {
                ASSERT_NO_FATAL_FAILURE(FrameAfterShow(*window));
            }
            // The platform's frame lies around the inner area, which the keys give.
            ASSERT_NE(window->frameGeometry().topLeft(), window->geometry().topLeft());
            // The inner area matches the stored numbers exactly, not the frame's.
            EXPECT_EQ(window->geometry(), QRect(100, 100, 940, 420));
            window->close();
            CloseWindow();
            const TSettings file = FileSettings();
            EXPECT_EQ(file.Top, 100);
            EXPECT_EQ(file.Left, 100);
            EXPECT_EQ(file.Width, 940);
            EXPECT_EQ(file.Height, 420);
        }
    }
}

TEST_F(MainWindowSettings, TheWholeFrameOpensOnTheScreenShrunkToItNotBelowTheMinimumSize) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // availableGeometry leaves out the parts of the screen that desktop panels take.
    const QRect area = screen->availableGeometry();
    const struct {
        const char* Name;
        int Left, Top, Width, Height;
    } cases[] = {
        {"reaching past the bottom right", area.right() - 100, area.bottom() - 100, 920, 600},
        {"on a screen that is gone, right", area.right() + 500, area.top() + 10, 920, 600},
        {"on a screen that is gone, below", area.left() + 20, area.bottom() + 400, 920, 600},
        {"on a screen that is gone, above left", area.left() - 2000, area.top() - 900, 920, 600},
        {"at the top edge", area.left() + 10, area.top(), 920, 600},
        {"larger than the screen", area.left() + 50, area.top() + 50, 3000, 2000},
        {"a height beyond any screen", area.left() + 50, area.top() + 50, 920, 99999999},
        {"smaller than the minimum", area.left() + 50, area.top() + 50, 100, 100},
    };
    for (const bool frameLater : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.Name << (frameLater ? ", frame after the show" : ""));
            stored.Left = c.Left;
            stored.Top = c.Top;
            stored.Width = c.Width;
            stored.Height = c.Height;
            ASSERT_NO_FATAL_FAILURE(FreshCompanyFolder());
            ASSERT_NO_FATAL_FAILURE(WriteSettings(stored));
            ASSERT_NO_FATAL_FAILURE(CreateWindow());
            if (frameLater) window->setWindowFlag(Qt::FramelessWindowHint);
            ShowWindow();
            QApplication::processEvents();
            if (frameLater) {
                ASSERT_NO_FATAL_FAILURE(test::FrameNow(*window));
            }
            // The frame must really lie around the window, or the next check would say nothing
            // about the frame.
            ASSERT_NE(window->frameGeometry(), window->geometry());
            // The whole frame fits the available area while the size stays at least the minimum;
            // the 100 by 100 case is raised and the larger ones are shrunk.
            EXPECT_TRUE(test::Inside(window->frameGeometry(), area));
            EXPECT_GE(window->width(), window->minimumWidth());
            EXPECT_GE(window->height(), window->minimumHeight());
            window->close();
            CloseWindow();
            // Written back as it was shown.
            const TSettings file = FileSettings();
            // The written geometry fits the area too, so the next start begins from the adjusted
            // place.
            EXPECT_TRUE(test::Inside(QRect(file.Left, file.Top, file.Width, file.Height), area));
        }
    }
}

// The Settings dialog, a message box and the device information window, opened beside a main
// window at each edge of the screen, at the smallest size the main window takes.
TEST_F(MainWindowSettings, DialogsBesideAWindowAtAnEdgeOfTheScreenOpenWhole) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    // German texts are used so the dialogs are laid out with them.
    stored.LangOffset = LangGerman;
    stored.Width = 920;
    stored.Height = 400;
    // The inner area of a window whose 2 px frame touches the edge.
    const struct {
        const char* Name;
        int Left, Top;
    } edges[] = {
        {"left", area.left() + 2, area.top() + 200},
        {"right", area.right() - 1 - 920, area.top() + 200},
        {"top", area.left() + 200, area.top() + 2},
        {"bottom", area.left() + 200, area.bottom() - 1 - 400},
    };
    // QRect::right() is left + width - 1. So the right case puts the inner area from right() - 920
    // - 1 to right() - 2, and a 2 px frame reaches right(); the bottom case does the same with
    // 400.
    for (const auto& edge : edges) {
        SCOPED_TRACE(edge.Name);
        stored.Left = edge.Left;
        stored.Top = edge.Top;
        ASSERT_NO_FATAL_FAILURE(FreshCompanyFolder());
        ASSERT_NO_FATAL_FAILURE(Start());
        QApplication::processEvents();
        ASSERT_EQ(window->geometry(), QRect(edge.Left, edge.Top, 920, 400));
        ASSERT_TRUE(test::Inside(window->frameGeometry(), area));

        // The Settings dialog in its own loop.
        modal.reset();
        int seen = 0;
        test::OnNextModal([&](QDialog& d) {
            ++seen;
            EXPECT_STREQ(d.metaObject()->className(), "qrb::ui::TSettingsForm");
            EXPECT_TRUE(test::Inside(d.frameGeometry(), area)) << "Settings";
            EXPECT_GE(d.width(), d.minimumSizeHint().width());
        });
        window->Action("actSettings")->trigger();

        // A message box.
        installed.reset();
        test::OnNextModal([&](QDialog& d) {
            ++seen;
            EXPECT_TRUE(test::Inside(d.frameGeometry(), area)) << "message box";
        });
        Messages().ShowMessage(GetText(1044));

        // The device information window.
        test::OnNextModal([&](QDialog& d) {
            ++seen;
            EXPECT_EQ(d.objectName(), QStringLiteral("DeviceInfoForm"));
            EXPECT_TRUE(test::Inside(d.frameGeometry(), area)) << "device information";
        });
        window->actDevInformationExecute();
        // Each of the three dialogs was seen once.
        EXPECT_EQ(seen, 3);

        // The script and the modal script are installed again so the close and TearDown run as in
        // the other tests.
        installed = std::make_unique<TScopedMessageService>(script);
        modal = std::make_unique<test::TModalScript>();
        window->close();
        CloseWindow();
    }
}

// The texts Qt gives its own dialogs now: the accept buttons of an open and a save dialog and the
// cancel button of a button box, without their shortcut marks.
std::vector<std::string> QtDialogTexts() {
    std::vector<std::string> texts;
    for (const auto mode : {QFileDialog::AcceptOpen, QFileDialog::AcceptSave}) {
        QFileDialog dialog;
        // Non-native, so the button box exists as a child widget that findChild can reach.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setAcceptMode(mode);
        auto* box = dialog.findChild<QDialogButtonBox*>();
        EXPECT_NE(box, nullptr);
        QPushButton* accept = box != nullptr
                                  ? box->button(mode == QFileDialog::AcceptOpen ? QDialogButtonBox::Open
                                                                                : QDialogButtonBox::Save)
                                  : nullptr;
        EXPECT_NE(accept, nullptr);
        // Qt marks a shortcut letter with '&', which is removed before comparing. A missing box or
        // button gives "" after the failed EXPECT.
        texts.push_back(accept != nullptr ? FromQt(accept->text().remove(QLatin1Char('&'))) : "");
    }
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    texts.push_back(FromQt(box.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&'))));
    return texts;
}

TEST_F(MainWindowSettings, QtsOwnDialogsSpeakTheProgramsLanguage) {
    const std::vector<std::string> english = {"Open", "Save", "Cancel"};
    // English before the start, so the German seen afterwards comes from the window's language.
    ASSERT_EQ(QtDialogTexts(), english);
    stored.LangOffset = LangGerman;
    Start();
    EXPECT_EQ(QtDialogTexts(), (std::vector<std::string>{"Öffnen", "Speichern", "Abbrechen"}));
    // Switching the language through the actions changes Qt's dialog texts at once, both ways.
    window->Action("actLangEng")->trigger();
    EXPECT_EQ(QtDialogTexts(), english);
    window->Action("actLangGer")->trigger();
    EXPECT_EQ(QtDialogTexts()[0], "Öffnen");
    // The translation ends with the window.
    window->close();
    CloseWindow();
    // Once the window is gone, Qt's texts are English again.
    EXPECT_EQ(QtDialogTexts(), english);
}

} // namespace
} // namespace qrb::ui
