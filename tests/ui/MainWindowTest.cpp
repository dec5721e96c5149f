/*
 * Drives the main window through its start, language switch, logging, settings round trip, error
 * history, command enabling, power events and shutdown, and checks each effect a user or the
 * settings file would see. The MainWindowTest fixture starts a window in a temporary config home
 * with a fixed clock. A scripted message service records boxes instead of showing them. A virtual
 * main loop holds queued work until a test calls Step or Advance. The rescan hook only writes
 * "rescan" into trace. MainWindowRepeatTest builds on that fixture to check how repeated alarms
 * and interrupts fold into count lines, while MainWindowScanTest runs the real scan over simulated
 * devices and answers the program's own modal boxes from a timer, to check alarms, termination and
 * close requests that arrive while a scan holds the gate closed.
 */
#include "ui/MainWindow.h"
#include "device/Format.h"
#include "device/Helpers.h"
#include "model/I2CTranslator.h"
#include "tests/support/Unprivileged.h"
#include "tests/support/VirtualMainLoop.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/dialogs/MessageService.h"
#include "ui/dialogs/StatusWindows.h"
#include "ui/platform/PowerEvents.h"
#include "ui/texts/Texts.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace qrb::ui {
namespace {

namespace fs = std::filesystem;

// Fetches a text of the current language by its ID and turns its CRLF line ends into LF, the form
// in which the window's labels, buttons and actions hold multi-line texts, so expectations compare
// like with like.
QString Display(int id) {
    return QString::fromStdString(GetText(id)).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// Reads the whole file as raw bytes so CRLF ends and single-byte characters are compared exactly;
// a file that cannot be opened yields an empty string.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The window, the companion forms, configHome and the settings helpers come from
// test::TMainWindowFixture; SetUp builds the window but does not start it, so a test can first
// write the settings file it needs and then call Start.
struct MainWindowTest : ::testing::Test, test::TMainWindowFixture {
    // Installed for the test's whole life, so work the window hands to the main loop waits until a
    // test calls Step or Advance.
    test::TInstalledVirtualMainLoop loop;
    // Records every box and file dialog the window asks for; its Answers list scripts the replies
    // in order.
    TScriptedMessageService script;
    // Keeps script installed as the message service while it exists; made before the window so
    // even messages of the start are recorded.
    std::unique_ptr<TScopedMessageService> installed;
    // Filled only by the rescan hook set in Start, so an empty trace proves that no rescan ran.
    std::vector<std::string> trace;

    void SetUp() override {
        // The QApplication must exist before any widget is made.
        test::EnsureApplication();
        installed = std::make_unique<TScopedMessageService>(script);
        // The settings folder is left to the start, as on a first run.
        ASSERT_NO_FATAL_FAILURE(EnterConfigHome(false));
        // A fixed clock makes every log stamp, history line and suggested file name predictable.
        window = std::make_unique<TOndrixMain>();
        window->Clock = [] { return device::EncodeDateTime(2024, 3, 5, 14, 7, 9, 0); };
    }

    void TearDown() override {
        CloseWindow();
        // The language offset is process-wide, so it is set back to English to keep a German test
        // from leaking into the next one.
        SetLangOffset(LangEnglish);
    }

    // A quiet settings file: no interface, so no scan contacts anything.
    TSettings QuietSettings() const {
        TSettings s = TestSettings();
        // An empty interface mask means a scan, and the device-count check, find no device at all.
        s.Interfaces = device::TInterfaceMask(0);
        return s;
    }

    void Start(bool show = true) {
        // FormCreate must succeed before the hook and companion forms are set: it makes the
        // translator that SetCompanionWindows then hands on to the channel status form.
        ASSERT_TRUE(window->FormCreate(test::TestStartOptions()));
        // Replaces the real scan: the guard closes the gate for the call as a scan would, so code
        // that waits for an open gate behaves as in a real run, and the call is recorded in trace.
        window->Gate.OnRescan = [this] {
            TScanGate::TGuard scanning(window->Gate);
            trace.push_back("rescan");
        };
        deviceStatus = std::make_unique<TDeviceStatusForm>();
        channelStatus = std::make_unique<TChannelStatusForm>();
        window->SetCompanionWindows(deviceStatus.get(), channelStatus.get(), nullptr);
        // Start(false) lets a test check what happens before and at the first show.
        if (show) window->show();
    }

    // Appends an offline raw channel at the next slot with the given presence, status bits and
    // type, plus a matching list row, so list row n stays the translator's channel n; names follow
    // the slot, e.g. the third channel is named "Channel  3".
    model::TQRBRawChannel& AddChannel(bool present, uint8_t status, uint16_t type = 1) {
        model::TI2CTranslator& t = *window->Translator;
        const int slot = t.ChannelCount();
        auto channel = std::make_unique<model::TQRBRawChannel>(0, 0, slot, slot,
                                                               device::TInterfaceKind::ikOffline, nullptr);
        channel->Present = present;
        channel->ADC8Status = status;
        channel->TypeCache = type;
        // The channel lives on the heap, so the reference taken before the move stays valid once
        // Channels owns it.
        model::TQRBRawChannel& ref = *channel;
        t.Channels.Add(device::Format("Channel %2d", slot + 1), std::move(channel));
        window->lbDevControl->addItem(QString::number(slot));
        return ref;
    }

    std::vector<std::string> LogTail(size_t n) const {
        auto lines = window->LogLines();
        if (lines.size() > n) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(n));
        return lines;
    }
};

// ---- Texts and language -------------------------------------------------------------------

// Caption IDs of ApplyLanguage by object name, as the language switch assigns them.
const std::map<std::string, int> kActionCaptions = {
    {"actOnline", 54},
    {"actOffline", 55},
    {"actNewScan", 28},
    {"actexit", 6},
    {"actDefaultSetup", 44},
    {"actLoadSetup", 43},
    {"actSaveSetup", 42},
    {"actSaveAsDefault", 65},
    {"actClearDefault", 66},
    {"acteditcut", 11},
    {"acteditcopy", 12},
    {"acteditpaste", 13},
    {"acteditselectall", 14},
    {"actViewHome", 41},
    {"actViewControl", 39},
    {"actViewLog", 40},
    {"actrefresh", 15},
    {"actLangGer", 9},
    {"actLangEng", 10},
    {"actZeroAdjust", 63},
    {"actSettings", 45},
    {"actTedsInfo", 48},
    {"actSaveDevConfig", 399},
    {"actClearDevConfig", 405},
    {"actTurnOff", 407},
    {"actDevLock", 408},
    {"actDevUnlock", 409},
    {"actDevInformation", 410},
    {"actDevStatus", 411},
    {"actChannelContext", 1579},
    {"actSensorContext", 1580},
    {"actRangeContext", 1581},
    {"actCouplingcontext", 1582},
    {"actResistorContext", 1583},
    {"actShuntContext", 1584},
    {"actSenseContext", 1585},
    {"actConnectContext", 1586},
    {"actSupplyContext", 1587},
    {"actOffsetContext", 1588},
    {"actChInfo", 1620},
    {"actAbout", 16},
    {"actChannelOffsets", 64},
    // Menu items
    {"miRenamechannel", 1509},
    {"miBlink", 1589},
    {"miDisableChannel", 1550},
    {"miOutputFilterOn", 1519},
    {"miOutputFilterOff", 1598},
    {"miHydrophone", 1599},
    {"miOutputfloating", 1621},
    {"miTEDS", 1556},
    {"miTEMP", 1564},
    {"miAutozero", 1506},
    {"miClearCharge", 1597},
    {"miCopyChannel", 1400},
    {"miPasteChannel", 1401},
    {"miResetChannel", 1402},
    {"miResetHistory", 1573},
    {"miShowHistory", 1574},
    {"miRefreshAllStats", 1578},
};
// Hints: every captioned action of steps 2 and 4 but the context actions, actChInfo, actAbout
// and actChannelOffsets; actexit's hint is text 7.
const std::set<std::string> kWithoutHint = {
    "actChannelContext", "actSensorContext", "actRangeContext",   "actCouplingcontext", "actResistorContext",
    "actShuntContext",   "actSenseContext",  "actConnectContext", "actSupplyContext",   "actOffsetContext",
    "actChInfo",         "actAbout",         "actChannelOffsets"};
// Menus by object name and the text ID of their title.
const std::map<std::string, int> kMenuTitles = {{"miFile", 1},     {"miEdit", 2},     {"miView", 3},
                                                {"miOptions", 4},  {"milanguage", 8}, {"miDevice", 38},
                                                {"miChannel", 49}, {"miHelp", 5}};
// Labels, buttons, check and radio boxes by object name and the text ID each must show.
const std::map<std::string, int> kWidgetTexts = {
    {"btnLogSave", 457},    {"btnLogClear", 458},     {"lbControlTitle", 39}, {"lbControlText", 46},
    {"lbLogTitle", 40},     {"lbLogText", 47},        {"cbDevConAllCh", 382}, {"rbAdHocMode", 403},
    {"rbSetupMode", 404},   {"btnRollback", 461},     {"btnCommit", 462},     {"lbTopic1Header", 28},
    {"lbTopic1Text", 1515}, {"lbTopic2Header", 1532}, {"lbTopic2Text", 1526}, {"lbTopic3Header", 1533},
    {"lbTopic3Text", 1527}, {"lbTopic4Header", 410},  {"lbTopic4Text", 1528}, {"lbTopic5Header", 411},
    {"lbTopic5Text", 1529}, {"lbTopic6Header", 408},  {"lbTopic6Text", 1530}, {"lbTopic7Header", 409},
    {"lbTopic7Text", 1531}, {"lbAllStats", 1575},     {"lbOverview", 1512},
};

// Checks every action, menu and widget of the window, the status form's three buttons and the list
// texts against the table of the language that is already current; every shown text must also come
// from that table or the literals and never contain "<n/a>".
void CheckLanguage(TOndrixMain& w, TDeviceStatusForm& status, uint16_t lang) {
    SCOPED_TRACE(lang == LangGerman ? "German" : "English");
    // Every text the table holds in this language, as widgets show them.
    std::set<QString> tableTexts;
    // Built from the current language, so the same check serves both languages.
    for (const TTextRow& row : TextTable())
        tableTexts.insert(Display(row.Id));
    // The version line is built at run time, so it joins the literals rather than the table.
    const QString version = QString::fromStdString("Version: " + device::GetProgramVersion() + "\nQRB GmbH");
    // The literals that the window shows beside the table's texts.
    const std::set<QString> literals = {QStringLiteral("QRB Ondrix Interface Software"), version,
                                        QStringLiteral("https://www.qrb-gmbh.de")};
    // Empty texts pass, since many widgets carry none.
    auto checkFree = [&](const QString& text, const QString& where) {
        if (text.isEmpty()) return;
        EXPECT_FALSE(text.contains(QStringLiteral("<n/a>"))) << where.toStdString();
        EXPECT_TRUE(tableTexts.count(text) != 0 || literals.count(text) != 0)
            << where.toStdString() << ": " << text.toStdString();
    };

    std::set<std::string> seen;
    for (QAction* action : w.findChildren<QAction*>()) {
        const std::string name = action->objectName().toStdString();
        // Submenu carriers and separators are skipped here; their titles are checked through the
        // menus below.
        if (action->menu() != nullptr || action->isSeparator()) continue;
        auto it = kActionCaptions.find(name);
        if (it != kActionCaptions.end()) {
            seen.insert(name);
            EXPECT_EQ(action->text(), Display(it->second)) << name;
            // The exit action is the one captioned action whose hint is a different text from its
            // caption.
            if (name == "actexit") {
                EXPECT_EQ(action->toolTip(), Display(7));
            } else if (kWithoutHint.count(name) == 0 && name.rfind("act", 0) == 0) {
                EXPECT_EQ(action->toolTip(), Display(it->second)) << name;
            }
        } else {
            // Only the two actions without caption: the code-only rescan and the submenu carrier.
            EXPECT_TRUE(name == "actRescan" || name == "actlang" || name.empty()) << name;
        }
        // Every action's caption, mapped or not, must be a table text or literal.
        checkFree(action->text(), QString::fromStdString(name));
        // Without a hint of its own an action's tool tip is Qt's copy of its caption.
        if (kWithoutHint.count(name) == 0 && name.rfind("act", 0) == 0)
            checkFree(action->toolTip(), QString::fromStdString(name + " hint"));
    }
    // Every mapped action was found, so a renamed or missing object fails here.
    EXPECT_EQ(seen.size(), kActionCaptions.size());

    // Named menus show their mapped title; the two popups and untitled menus are the only others
    // allowed.
    for (QMenu* menu : w.findChildren<QMenu*>()) {
        const std::string name = menu->objectName().toStdString();
        auto it = kMenuTitles.find(name);
        if (it != kMenuTitles.end())
            EXPECT_EQ(menu->title(), Display(it->second)) << name;
        else
            EXPECT_TRUE(name == "popChannel" || name == "popHistory" || menu->title().isEmpty()) << name;
        checkFree(menu->title(), QString::fromStdString(name));
    }
    std::set<std::string> widgetsSeen;
    for (QWidget* widget : w.findChildren<QWidget*>()) {
        const std::string name = widget->objectName().toStdString();
        if (name.rfind("qt_", 0) == 0 || widget->parentWidget() == w.atbMain)
            continue; // Qt's own tool-bar buttons repeat the actions
        // Only labels, buttons and group boxes carry a caption here; other widgets keep an empty
        // text, which checkFree lets pass, so for them only the tool tip is checked.
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget))
            text = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            text = button->text();
        else if (auto* box = qobject_cast<QGroupBox*>(widget))
            text = box->title();
        auto it = kWidgetTexts.find(name);
        if (it != kWidgetTexts.end()) {
            widgetsSeen.insert(name);
            EXPECT_EQ(text, Display(it->second)) << name;
        }
        checkFree(text, QString::fromStdString(name));
        checkFree(widget->toolTip(), QString::fromStdString(name + " hint"));
    }
    // Every mapped widget exists under its name.
    EXPECT_EQ(widgetsSeen.size(), kWidgetTexts.size());
    EXPECT_EQ(w.lbMainVersion->text(), version);

    // The device status form is a separate window, so its buttons are checked directly.
    EXPECT_EQ(status.btnRefresh->text(), Display(15));
    EXPECT_EQ(status.btnOK->text(), Display(453));
    EXPECT_EQ(status.cbStayOnTop->text(), Display(1535));

    // Each list text field against its table ID: a field left over from the other language fails
    // the equality.
    const TListTexts& t = w.ListTexts;
    const std::pair<const std::string*, int> fields[] = {{&t.DefaultChannelName, 1500},
                                                         {&t.PositionFormat, 1501},
                                                         {&t.Sensor, 1502},
                                                         {&t.Range, 1503},
                                                         {&t.Coupling, 1504},
                                                         {&t.Offset, 1505},
                                                         {&t.Current, 1510},
                                                         {&t.Voltage, 1511},
                                                         {&t.Bridgemode, 1520},
                                                         {&t.Supply, 1521},
                                                         {&t.Shunt, 1522},
                                                         {&t.Sense, 1523},
                                                         {&t.Resistor, 1524},
                                                         {&t.Connection, 1568},
                                                         {&t.PoweredDown, 1554},
                                                         {&t.PoweredDownHint, 1555},
                                                         {&t.Disabled, 1569},
                                                         {&t.DisabledHint, 1570},
                                                         {&t.ChargeCoupling, 1593},
                                                         {&t.ChargeGain, 1594},
                                                         {&t.ChargeHighpass, 1595},
                                                         {&t.ChargeClearmode, 1596}};
    for (const auto& [field, id] : fields) {
        EXPECT_EQ(*field, GetText(id)) << id;
        // Equality alone passes when both sides are "<n/a>", so this catches an ID that has no
        // text in the table.
        EXPECT_NE(*field, "<n/a>") << id;
    }
}

// Switches from English to German and back through the two language actions; the two literal
// captions show that the table really changed, and no box may be shown on the way.
TEST_F(MainWindowTest, ApplyLanguageGivesEveryCaptionHintMenuItemAndLabelItsTableTextInBothLanguages) {
    WriteSettings(QuietSettings());
    Start();
    EXPECT_EQ(LangOffset(), LangEnglish);
    CheckLanguage(*window, *deviceStatus, LangEnglish);
    EXPECT_EQ(window->Action("actAbout")->text().toStdString(), "About ...");

    // Triggering the action switches the global offset and relabels at once, without a restart.
    window->Action("actLangGer")->trigger();
    EXPECT_EQ(LangOffset(), LangGerman);
    CheckLanguage(*window, *deviceStatus, LangGerman);
    EXPECT_EQ(window->Action("actAbout")->text().toStdString(), "Info über ...");
    // The list's default channel name format follows the language too.
    EXPECT_EQ(window->ListTexts.DefaultChannelName, "Kanal %2d");

    window->Action("actLangEng")->trigger();
    CheckLanguage(*window, *deviceStatus, LangEnglish);
    EXPECT_TRUE(script.Records.empty());
}

// The language stored in the settings is current before the window shows, with no action
// triggered.
TEST_F(MainWindowTest, StartReadsTheStoredLanguage) {
    TSettings settings = QuietSettings();
    settings.LangOffset = LangGerman;
    WriteSettings(settings);
    Start();
    EXPECT_EQ(LangOffset(), LangGerman);
    CheckLanguage(*window, *deviceStatus, LangGerman);
}

// ---- Start, log header and settings ------------------------------------------------------------

TEST_F(MainWindowTest, StartLogHasTimeTitleVersionAndWithLanTheSocketAndNetworkLines) {
    TSettings settings = QuietSettings();
    // Only the LAN interface, so the header gains the socket and network lines from the test's
    // fixed network source.
    settings.Interfaces = device::kMaskLAN;
    WriteSettings(settings);
    Start();
    // The fixed clock gives every line the same stamp; the first line is the stamp on its own and
    // the last an empty entry that closes the header.
    const std::string stamp = "2024-03-05 14:07:09";
    EXPECT_EQ(window->LogLines(), (std::vector<std::string>{
                                      stamp + ": " + stamp,
                                      stamp + ": OndrixQRB " + device::GetProgramVersion(),
                                      stamp + ": Winsocket Version: Linux 9.9-test",
                                      stamp + ": Network found: 10.0.0.5/255.0.0.0",
                                      stamp + ": ",
                                  }));
    EXPECT_EQ(window->windowTitle().toStdString(), "QRB Ondrix Interface Software");
    // SetCompanionWindows handed the translator to the channel status form.
    EXPECT_EQ(channelStatus->Translator, window->Translator.get());
    // The main timer runs every 500 ms from the start.
    EXPECT_TRUE(window->timMain->isActive());
    EXPECT_EQ(window->timMain->interval(), 500);
    // The home tab shows first, and actViewControl starts disabled.
    EXPECT_EQ(window->pctMain->currentWidget(), window->tabMain);
    EXPECT_FALSE(window->Action("actViewControl")->isEnabled());
    EXPECT_GE(window->minimumWidth(), 920);
    EXPECT_GE(window->minimumHeight(), 400);
}

TEST_F(MainWindowTest, WithoutLanTheLogHeaderHasNoSocketOrNetworkLines) {
    WriteSettings(QuietSettings());
    Start();
    const auto lines = window->LogLines();
    // Three lines remain: the stamp, the version and the empty end.
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("Winsocket"), std::string::npos);
        EXPECT_EQ(line.find("Network found"), std::string::npos);
    }
}

TEST_F(MainWindowTest, SettingsAreReadAtFirstShowAndWrittenBackAtCloseKeyForKey) {
    // Values that differ from the defaults, so a key that is not read or not written back shows as
    // a difference.
    TSettings settings = QuietSettings();
    settings.Width = 1000;
    settings.Height = 650;
    settings.Top = 40;
    settings.Left = 30;
    settings.LangOffset = LangGerman;
    settings.Interfaces = device::kMaskUSB | device::kMaskOffline;
    settings.VirtDevices = 2;
    settings.VirtChannels = 8;
    settings.LANAddresses = "127.0.0.7:15000,127.0.0.8:15000";
    settings.FanSpeed = 3;
    settings.DebugLevel = 1;
    settings.TimedReCheckIntv = 5000;
    settings.RangeMode = 2;
    settings.SetupFolder = "/var/tmp/setups";
    settings.ControlSelect = 0xFF0000;
    settings.UseDefaultSetup = true;
    WriteSettings(settings);
    // An unknown key and a comment survive.
    {
        // Appended after WriteSettings with CRLF ends like the rest of the file; the close must
        // keep both the comment and the unknown section.
        std::ofstream out(SettingsPath(), std::ios::app | std::ios::binary);
        out << "; kept\r\n[Extra]\r\nMine=1\r\n";
    }
    // The exact bytes before the start, to compare with those after the close.
    const std::string before = ReadAll(SettingsPath());
    Start();
    EXPECT_EQ(window->Options.Interfaces, settings.Interfaces);
    EXPECT_EQ(window->Options.LANAddresses, settings.LANAddresses);
    EXPECT_EQ(window->SetupFolder, "/var/tmp/setups");
    EXPECT_EQ(window->Translator->DebugLevel, 1);
    EXPECT_EQ(window->width(), 1000);
    EXPECT_EQ(window->height(), 650);
    // A close writes the window's values back; identical bytes show that every key round-trips and
    // the unknown lines stay in place.
    window->close();
    const std::string after = ReadAll(SettingsPath());
    EXPECT_EQ(after, before);

    std::string error;
    // Defaults that differ from the file prove each reread value came from the file.
    const TSettings reread =
        LoadSettingsFile(SettingsPath().string(), DefaultSettings(800, 600, "/nowhere"), error);
    EXPECT_EQ(reread, settings);
    // 54 key lines plus the unknown one.
    int keyLines = 0;
    // Counts '=' characters in the written file: 54 known keys plus Mine=1 gives 55.
    for (size_t pos = 0; (pos = after.find('=', pos)) != std::string::npos; ++pos)
        ++keyLines;
    EXPECT_EQ(SettingsKeys().size(), 54u);
    EXPECT_EQ(keyLines, 55);
}

// No settings file exists: the defaults apply, e.g. the default LAN address list, and the first
// close creates the file with every known key.
TEST_F(MainWindowTest, FirstCloseWithoutFileWritesEveryKey) {
    Start();
    EXPECT_EQ(LangOffset(), LangEnglish);
    EXPECT_EQ(window->Options.LANAddresses, "192.168.0.50:15000");
    window->close();
    ASSERT_TRUE(fs::exists(SettingsPath()));
    TIniFile ini;
    std::string error;
    ASSERT_TRUE(ini.LoadFromFile(SettingsPath().string(), error)) << error;
    for (const TSettingsKey& key : SettingsKeys())
        EXPECT_TRUE(ini.ValueExists(key.Section, key.Key)) << key.Section << "." << key.Key;
}

TEST_F(MainWindowTest, CloseWhileTheGateIsClosedWaitsForItToOpen) {
    WriteSettings(QuietSettings());
    Start();
    // The file is removed first so its reappearance shows when the close really ran.
    fs::remove(SettingsPath());
    {
        TScanGate::TGuard scanning(window->Gate);
        // A close while the guard holds the gate is put off: the window stays and nothing is
        // written.
        window->close();
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(fs::exists(SettingsPath()));
    }
    // Leaving the scope reopened the gate; one loop step then carries out the close and writes the
    // settings.
    loop.Step();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(fs::exists(SettingsPath()));
}

TEST_F(MainWindowTest, InaccessibleUserFolderShowsItsMessageAndEndsTheStart) {
    const fs::path blocker = configHome / "blocker";
    std::ofstream(blocker) << "a file, not a folder";
    // The config home now points at a regular file, so no folder can be made below it.
    test::TEnvScope blocked("XDG_CONFIG_HOME", blocker.c_str());
    TStartOptions options;
    // Plain options with only a network source set: the start must fail at the user folder.
    options.NetworkSource = [] { return std::make_unique<test::TFixedNetworkSource>(); };
    EXPECT_FALSE(window->FormCreate(options));
    EXPECT_EQ(
        script.MessageTexts(),
        (std::vector<std::string>{
            "QRB Ondrix interface software cannot start because user app \r\nfolder is inaccessible.\r\n\r\n"
            "Maybe, this is a permission problem but in general this error\r\nshould never occur. Please "
            "contact QRB GmbH if error persists."}));
    // The start ended before the translator was made.
    EXPECT_FALSE(window->Translator);
}

TEST_F(MainWindowTest, FailingStepOfTheStartShowsTheStartFailureWithItsText) {
    TStartOptions options;
    // A step of the start that throws: its exception text is appended to the start failure
    // message.
    options.NetworkSource = []() -> std::unique_ptr<TNetworkSource> {
        throw std::runtime_error("no network");
    };
    EXPECT_FALSE(window->FormCreate(options));
    EXPECT_EQ(script.MessageTexts(),
              (std::vector<std::string>{"QRB Ondrix interface software cannot start "
                                        "because\r\nof the following error:\r\n\r\nno network"}));
}

// A configuration server that records what the window asks of it.
struct TFakeConfigServer : TConfigServerControl {
    // Owned by the test; it must outlive the server, whose Deactivate records into it when the
    // window ends.
    std::vector<std::string>* Calls;
    // When set, Activate throws as a port already in use would.
    bool Fail = false;
    explicit TFakeConfigServer(std::vector<std::string>* calls) : Calls(calls) {}
    void Activate(const std::string& address, uint16_t port, int maxConnections) override {
        if (Fail) throw std::runtime_error("Address already in use");
        // Records the address, port and connection limit the window asked for.
        Calls->push_back(device::Format("activate %s:%d max %d", address, port, maxConnections));
        active = true;
    }
    void Deactivate() override {
        Calls->push_back("deactivate");
        active = false;
    }
    bool Active() const override { return active; }
    // Set only by a successful Activate and cleared by Deactivate; Active reports it to the
    // window.
    bool active = false;
};

// A settings file or sensor database that cannot be read, by how: a folder, a file without
// read permission (root reads it anyway: the tests run as nobody), one too large or truncated.
enum class TUnreadable { Folder, NoPermission, TooLarge, Truncated };

// False when the case cannot be made here.
bool MakeUnreadable(const fs::path& path, TUnreadable how) {
    // The parent folder is made first so each case starts from an existing config folder.
    fs::create_directories(path.parent_path());
    switch (how) {
    case TUnreadable::Folder:
        // A folder where the file should be: opening it for reading fails.
        fs::create_directories(path);
        return true;
    case TUnreadable::NoPermission:
        // Root reads a file whatever its permission bits, so this case cannot be made under root.
        if (geteuid() == 0) {
            ADD_FAILURE() << "root reads a file without read permission";
            return false;
        }
        // A valid header, so the failure comes only from the permission bits.
        std::ofstream(path) << "[Global]\r\n";
        fs::permissions(path, fs::perms::none);
        return true;
    case TUnreadable::TooLarge:
        std::ofstream(path) << "[Global]\r\n";
        // (16u << 20) + 1 is one byte past 16 MiB; resize_file extends the file with holes, so it
        // takes little disk space.
        fs::resize_file(path, (16u << 20) + 1); // sparse
        return true;
    case TUnreadable::Truncated:
        // Binary so the bytes are written as they stand; 100 bytes do not make a whole record of
        // the database.
        std::ofstream(path, std::ios::binary) << std::string(100, '\xB8'); // a partial record
        return true;
    }
    // Reached only for a value outside the enum.
    return false;
}

TEST_F(MainWindowTest, UnreadableSettingsFileLogsThatTheDefaultsAreUsedAndIsNotWrittenAtClose) {
    // The body runs only when RerunAsNobody returns false, so the permission case is not defeated
    // by root.
    if (qrb::test::RerunAsNobody()) return;
    for (const TUnreadable how : {TUnreadable::Folder, TUnreadable::NoPermission, TUnreadable::TooLarge}) {
        SCOPED_TRACE(static_cast<int>(how));
        // A fresh config folder per pass, so one pass's file does not reach the next.
        fs::remove_all(configHome / "QRB GmbH");
        if (!MakeUnreadable(SettingsPath(), how)) continue;
        // A folder is recorded as size 0, so the check after the close compares both kinds alike.
        const auto sizeBefore = fs::is_directory(SettingsPath()) ? 0 : fs::file_size(SettingsPath());
        // A new window per pass, since each must start afresh; the clock is set again as in SetUp.
        window = std::make_unique<TOndrixMain>();
        window->Clock = [] { return device::EncodeDateTime(2024, 3, 5, 14, 7, 9, 0); };
        Start();
        // The defaults are in force: the LAN list is the default one.
        EXPECT_EQ(window->Options.LANAddresses, "192.168.0.50:15000");
        const auto lines = window->LogLines();
        const std::string wanted =
            "[ERR] the settings file could not be read, the defaults are used: cannot ";
        // The wanted line carries the reason after "cannot " and, somewhere, the file's path.
        const bool logged = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(wanted) != std::string::npos &&
                   line.find(SettingsPath().string()) != std::string::npos;
        });
        EXPECT_TRUE(logged) << (lines.empty() ? "" : lines.back());
        // The close writes nothing over the unreadable file: its size, or the folder, stays as it
        // was.
        window->close();
        EXPECT_EQ(fs::is_directory(SettingsPath()) ? 0 : fs::file_size(SettingsPath()), sizeBefore);
        // The window is gone before the permissions are given back, so the next pass's remove_all
        // and the fixture's cleanup can delete the folder and file.
        window.reset();
        fs::permissions(configHome / "QRB GmbH", fs::perms::owner_all);
        if (fs::exists(SettingsPath())) fs::permissions(SettingsPath(), fs::perms::owner_all);
    }
}

TEST_F(MainWindowTest, UnreadableSensorDatabaseIsLoggedAndShownOnceTheWindowIsShown) {
    if (qrb::test::RerunAsNobody()) return;
    for (const TUnreadable how : {TUnreadable::Folder, TUnreadable::NoPermission, TUnreadable::Truncated}) {
        SCOPED_TRACE(static_cast<int>(how));
        fs::remove_all(configHome / "QRB GmbH");
        // Each pass writes fresh quiet settings and makes only the sensor database unreadable.
        WriteSettings(QuietSettings());
        const fs::path database = configHome / "QRB GmbH" / "TEDSinfo.bin";
        if (!MakeUnreadable(database, how)) continue;
        // Only the messages of this pass count.
        script.Clear();
        window = std::make_unique<TOndrixMain>();
        window->Clock = [] { return device::EncodeDateTime(2024, 3, 5, 14, 7, 9, 0); };
        // Started hidden: the database error must not be shown before the window is.
        Start(false);
        EXPECT_TRUE(script.MessageTexts().empty());
        // Showing the window lets the pending message appear once events are processed.
        window->show();
        QCoreApplication::processEvents();
        // The translator keeps the full error, which starts with the database path and ends with
        // the reason.
        const std::string error = window->Translator->LastFileError;
        EXPECT_EQ(error.rfind("Error while reading the sensor database " + database.string() + ": ", 0), 0u)
            << error;
        EXPECT_EQ(script.MessageTexts(), std::vector<std::string>{error});
        const auto lines = window->LogLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "2024-03-05 14:07:09: [ERR] " + error);
        // The program runs on with an empty database that is not saved over the file.
        EXPECT_EQ(window->Translator->SensorEntryCount(), 0);
        // The save is refused, so the empty database cannot replace the file's content.
        EXPECT_FALSE(window->Translator->SaveSensorDatabase(database.string()));
        EXPECT_TRUE(window->isVisible());
        window->close();
        window.reset();
        if (fs::exists(database)) fs::permissions(database, fs::perms::owner_all);
    }
}

TEST_F(MainWindowTest, ConfigServerStartsOnlyWithItsSwitchInAnyCaseAndStopsFirstAtTheEnd) {
    struct TCase {
        std::vector<std::string> Arguments;
        bool Started;
    };
    // The switch is the second argument, matched in any case; with a leading slash it is not the
    // switch, and without it no server is activated.
    const TCase cases[] = {{{"OndrixQRB"}, false},
                           {{"OndrixQRB", "configServer"}, true},
                           {{"OndrixQRB", "CONFIGSERVER"}, true},
                           {{"OndrixQRB", "/configServer"}, false}};
    for (const auto& c : cases) {
        std::vector<std::string> calls;
        auto w = std::make_unique<TOndrixMain>();
        TStartOptions options = test::TestStartOptions();
        options.Arguments = c.Arguments;
        // Each window gets a fake server that records into this pass's calls.
        options.ConfigServerFactory = [&calls](TOndrixMain& owner) -> std::unique_ptr<TConfigServerControl> {
            EXPECT_TRUE(owner.Translator); // the server is made once the translator exists
            return std::make_unique<TFakeConfigServer>(&calls);
        };
        ASSERT_TRUE(w->FormCreate(options));
        // A started server is asked for exactly one activation with these values; an unstarted one
        // for nothing.
        EXPECT_EQ(calls, c.Started ? std::vector<std::string>{"activate 127.0.0.1:8888 max 2"}
                                   : std::vector<std::string>{})
            << c.Arguments.back();
        // Destroying the window deactivates the server, the last call it records.
        w.reset();
        if (c.Started) {
            EXPECT_EQ(calls.back(), "deactivate");
        }
    }

    // An activation that throws ends the start with the start failure message, whose last line is
    // the exception text.
    TStartOptions failing = test::TestStartOptions();
    failing.Arguments = {"OndrixQRB", "configserver"};
    std::vector<std::string> calls;
    failing.ConfigServerFactory = [&calls](TOndrixMain&) -> std::unique_ptr<TConfigServerControl> {
        auto server = std::make_unique<TFakeConfigServer>(&calls);
        server->Fail = true;
        return server;
    };
    EXPECT_FALSE(window->FormCreate(failing));
    EXPECT_EQ(
        script.MessageTexts(),
        (std::vector<std::string>{"QRB Ondrix interface software cannot start because\r\nof the following "
                                  "error:\r\n\r\nAddress already in use"}));
    window.reset(); // its end deactivates the server, which records into calls
}

// ---- Translator events and the log -----------------------------------------------------------------

TEST_F(MainWindowTest, TranslatorEventsReachTheLogWithTheirTags) {
    WriteSettings(QuietSettings());
    Start();
    model::TI2CTranslator& t = *window->Translator;
    const std::string stamp = "2024-03-05 14:07:09: ";
    struct TCase {
        device::TI2CTextEvent* Event;
        const char* Tag;
    };
    // Each text event of the translator and the tag its log line carries; the I2C log and error
    // lines carry none.
    const TCase cases[] = {{&t.OnI2CLog, ""},
                           {&t.OnI2CError, ""},
                           {&t.OnDeviceLog, "[DEV] "},
                           {&t.OnTranslatorLog, "[TRN] "},
                           {&t.OnTranslatorError, "[ERR] "},
                           {&t.OnError, "[CNF] "},
                           {&t.OnScanLog, "[SCN] "},
                           {&t.OnScanError, "[ERR] "}};
    for (const auto& c : cases) {
        // The window must have assigned each handler before it can be called.
        ASSERT_TRUE(*c.Event);
        (*c.Event)(&t, "text of the event");
        EXPECT_EQ(window->LogLines().back(), stamp + c.Tag + "text of the event") << c.Tag;
    }
    // Progress and scan errors also go to status panel 1; the end of an update clears it.
    t.OnScanLog(&t, "Scanning USB ...");
    // Scan progress replaces the text of status panel 1.
    EXPECT_EQ(window->stbPanels[1]->text().toStdString(), "Scanning USB ...");
    t.OnScanError(&t, "scan failed");
    EXPECT_EQ(window->stbPanels[1]->text().toStdString(), "scan failed");
    // A scan error is also kept as pending, apart from the panel text.
    EXPECT_EQ(window->PendingScanError, "scan failed");
    // OnEndUpdate with 0 clears the panel.
    t.OnEndUpdate(&t, 0);
    EXPECT_TRUE(window->stbPanels[1]->text().isEmpty());
    // Assigned so that a rescan may run, and without effect.
    ASSERT_TRUE(t.OnConfigComplete);
    // The configuration-complete handler adds no log line.
    const size_t lines = window->LogLines().size();
    t.OnConfigComplete(&t);
    EXPECT_EQ(window->LogLines().size(), lines);
    // No handlers, and register dumps switched on without reaching the log.
    EXPECT_FALSE(t.OnScanStart);
    EXPECT_FALSE(t.OnScanEnd);
    EXPECT_FALSE(t.OnBeginUpdate);
    EXPECT_FALSE(t.OnDeviceScanStart);
    EXPECT_FALSE(t.OnRegisterDump);
    EXPECT_TRUE(t.RegisterDump);
}

TEST_F(MainWindowTest, SupplyAndFanAlarmsLogShowShutDownAndRescanOnTheMainLoop) {
    WriteSettings(QuietSettings());
    Start();
    model::TI2CTranslator& t = *window->Translator;
    // Device index 1 with status 256 is the supply alarm; the log and message name it device 2,
    // counting from one.
    t.OnDeviceAlarm(&t, 1, 256, 1);
    EXPECT_TRUE(script.Records.empty()); // handed to the main loop first
    // One step runs the queued alarm: a log line, the message box, the shut-down flag and, with
    // RescanAfterDown on, one rescan.
    loop.Step();
    EXPECT_EQ(window->LogLines().back(),
              "2024-03-05 14:07:09: [IRQ] Voltage supply of device 2 out of upper or "
              "lower limits! Device shutdown!");
    EXPECT_EQ(script.MessageTexts(), (std::vector<std::string>{device::Format(GetText(1029), 2)}));
    EXPECT_EQ(script.MessageTexts()[0], "Supply voltage of device 2 was out of valid ranges.\r\n\r\nTo avoid "
                                        "damage the device was powered down.");
    EXPECT_TRUE(window->DeviceShutDown);
    EXPECT_EQ(trace, (std::vector<std::string>{"rescan"}));

    script.Clear();
    // Without RescanAfterDown, status 1024 on device 0 logs the fan alarm for device 1 and shows
    // its message, but no second rescan runs.
    window->Options.RescanAfterDown = false;
    t.OnDeviceAlarm(&t, 0, 1024, 1);
    loop.Step();
    EXPECT_EQ(window->LogLines().back(),
              "2024-03-05 14:07:09: [IRQ] Fan damaged or out of control of device 1 ! Device shutdown!");
    EXPECT_EQ(script.MessageTexts(), (std::vector<std::string>{device::Format(GetText(1030), 1)}));
    EXPECT_EQ(trace.size(), 1u);
}

TEST_F(MainWindowTest, InterruptLogsTheStatusWordInUpperCaseHexAndTheDeviceFromZero) {
    WriteSettings(QuietSettings());
    Start();
    model::TI2CTranslator& t = *window->Translator;
    // Interrupts name the device as passed, from zero, and the status 0x00A5 as four upper-case
    // hex digits.
    t.OnDeviceInterrupt(&t, 0, 0x00A5, 1);
    loop.Step();
    EXPECT_EQ(window->LogLines().back(), "2024-03-05 14:07:09: [IRQ] Interupt 00A5 on device 0");
    // The history icon was rebuilt: no channel errors, no history.
    EXPECT_EQ(window->imgHistory->toolTip().toStdString(), GetText(1571));
    EXPECT_TRUE(script.Records.empty());
}

// ---- Repeated alarms and interrupts in the log -------------------------------------------------

struct MainWindowRepeatTest : MainWindowTest {
    // Each repeat test starts a quiet window with RescanAfterDown off, so supply alarms add no
    // rescans to the picture.
    void SetUp() override {
        MainWindowTest::SetUp();
        WriteSettings(QuietSettings());
        Start();
        window->Options.RescanAfterDown = false;
    }

    // One notification, handed to the main loop and run there on its own.
    void Notify(bool alarm, int device) {
        // Status 256 raises the supply alarm, 0x00A5 a plain interrupt; the Step after each hands
        // it to the window before the next arrives.
        model::TI2CTranslator& t = *window->Translator;
        if (alarm)
            t.OnDeviceAlarm(&t, device, 256, 1);
        else
            t.OnDeviceInterrupt(&t, device, 0x00A5, 1);
        loop.Step();
    }

    // The line a first notification logs, without its stamp: alarms count devices from one,
    // interrupts from zero.
    static std::string Line(bool alarm, int device) {
        return alarm
                   ? device::Format("[IRQ] Voltage supply of device %d out of upper or lower limits! Device "
                                    "shutdown!",
                                    device + 1)
                   : device::Format("[IRQ] Interupt 00A5 on device %d", device);
    }
    static std::string Stamped(const std::string& text) { return "2024-03-05 14:07:09: " + text; }
    // A count line: text 1031 formatted with the repeated line and how many repeats followed it.
    static std::string Counted(bool alarm, int device, int count) {
        return Stamped(device::Format(GetText(1031), {Line(alarm, device), count}));
    }

    // The log's lines from index from on.
    std::vector<std::string> LinesFrom(size_t from) const {
        // A start beyond the end gives an empty list rather than a bad iterator.
        const auto lines = window->LogLines();
        return std::vector<std::string>(
            lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end());
    }
};

// Alternating devices count each their own repeats: a first line and one count line per device,
// and the counts add up to every notification.
TEST_F(MainWindowRepeatTest, AlternatingDevicesLogOneFirstAndOneCountLineEach) {
    // 300 notifications split evenly: with 2 devices each gets 150, so one first line and 149
    // repeats; with 3 devices each gets 100, so 99 repeats.
    struct TCase {
        int Devices;
        bool Alarm;
    };
    for (const TCase c : {TCase{2, true}, TCase{3, true}, TCase{2, false}, TCase{3, false}}) {
        SCOPED_TRACE(device::Format("%d devices, alarm %d", c.Devices, c.Alarm ? 1 : 0));
        // A marker line before the burst, so only the burst's lines are compared.
        window->AddLog("before");
        const size_t from = window->LogLines().size();
        for (int i = 0; i < 300; ++i)
            Notify(c.Alarm, i % c.Devices);
        std::vector<std::string> wanted;
        for (int d = 0; d < c.Devices; ++d)
            wanted.push_back(Stamped(Line(c.Alarm, d)));
        // After the burst only the first lines are in the log; the counts still wait.
        EXPECT_EQ(LinesFrom(from), wanted);
        // Another line flushes the counts, one per device in device order, ahead of itself.
        window->AddLog("after");
        for (int d = 0; d < c.Devices; ++d)
            wanted.push_back(Counted(c.Alarm, d, 300 / c.Devices - 1));
        wanted.push_back(Stamped("after"));
        EXPECT_EQ(LinesFrom(from), wanted);
    }
}

// The counts are logged, and the keys forgotten, at a line of another kind, at a scan start, a
// second after the first repeat counted, and at a repeat that comes later than that.
TEST_F(MainWindowRepeatTest, CountsAreLoggedAtAnotherLineAScanStartOrASecondAfterTheFirstRepeat) {
    // Each way the pending counts may be flushed, tried in its own pass.
    enum class TFlush { OtherLine, ScanStart, Timer, LateRepeat };
    for (const TFlush flush : {TFlush::OtherLine, TFlush::ScanStart, TFlush::Timer, TFlush::LateRepeat}) {
        SCOPED_TRACE(static_cast<int>(flush));
        window->AddLog("before");
        const size_t from = window->LogLines().size();
        // Device 0 comes three times and device 1 four times: the first of each is logged, leaving
        // 2 and 3 repeats to count.
        for (const int device : {0, 1, 0, 0, 1, 1, 1})
            Notify(true, device);
        std::vector<std::string> wanted = {Stamped(Line(true, 0)), Stamped(Line(true, 1))};
        // Nothing is flushed before a second has passed.
        loop.Advance(999);
        ASSERT_EQ(LinesFrom(from), wanted);
        const std::vector<std::string> counts = {Counted(true, 0, 2), Counted(true, 1, 3)};
        wanted.insert(wanted.end(), counts.begin(), counts.end());
        switch (flush) {
        case TFlush::OtherLine:
            window->Translator->OnTranslatorLog(window->Translator.get(), "text");
            wanted.push_back(Stamped("[TRN] text"));
            break;
        // A rescan request flushes too; the Step runs the rescan, which the hook records.
        case TFlush::ScanStart:
            window->actRescanExecute();
            loop.Step();
            ASSERT_EQ(trace.back(), "rescan");
            break;
        // The last millisecond brings the flush timer to its second.
        case TFlush::Timer:
            loop.Advance(1);
            break;
        // A repeat of device 1 after the second, while the timer has not run, flushes the counts
        // first and is then logged as a new first line.
        case TFlush::LateRepeat:
            loop.Sleep(1); // the clock moves, the timer does not run
            Notify(true, 1);
            wanted.push_back(Stamped(Line(true, 1)));
            break;
        }
        EXPECT_EQ(LinesFrom(from), wanted);
        // Forgotten: the next notification is a first line again, and with no repeat counted
        // no count follows.
        Notify(true, 0);
        wanted.push_back(Stamped(Line(true, 0)));
        loop.Advance(2000);
        window->AddLog("after");
        wanted.push_back(Stamped("after"));
        EXPECT_EQ(LinesFrom(from), wanted);
    }
}

TEST_F(MainWindowTest, LostDeviceLogsAndWithRescanAfterDownShowsItsMessageAfterTheRescan) {
    WriteSettings(QuietSettings());
    Start();
    model::TI2CTranslator& t = *window->Translator;
    // Without RescanAfterDown a lost device is only logged: no rescan and no box.
    window->Options.RescanAfterDown = false;
    t.OnDeviceLost(&t, "127.0.0.5");
    EXPECT_EQ(window->LogLines().back(),
              "2024-03-05 14:07:09: [ERR] device 127.0.0.5 was lost, rescan is necessary.");
    EXPECT_TRUE(trace.empty());
    EXPECT_TRUE(script.Records.empty());

    window->Options.RescanAfterDown = true;
    {
        // Lost while a scan runs: the rescan and then the message follow when it has ended.
        TScanGate::TGuard scanning(window->Gate);
        // Two losses inside the scan are both kept, and neither starts a rescan while the gate is
        // closed.
        t.OnDeviceLost(&t, "127.0.0.6");
        t.OnDeviceLost(&t, "127.0.0.7");
        EXPECT_TRUE(trace.empty());
    }
    // The hook now also checks that no message comes before the rescan has run.
    window->Gate.OnRescan = [this] {
        TScanGate::TGuard scanning(window->Gate);
        trace.push_back("rescan");
        EXPECT_TRUE(script.Records.empty()); // nothing is said before it was done
    };
    // One step runs a single rescan for both losses and then one message per lost device, in
    // order.
    loop.Step();
    EXPECT_EQ(trace, (std::vector<std::string>{"rescan"}));
    EXPECT_EQ(script.MessageTexts(),
              (std::vector<std::string>{"At least one device (127.0.0.6) was disconnected!\r\nA rescan for "
                                        "devices was done.",
                                        "At least one device (127.0.0.7) was disconnected!\r\nA rescan for "
                                        "devices was done."}));
}

// Three calls that must stay silent: with RescanAfterDown off, after a device shut down, and with
// the count still 0 because no interface is set; none asks, rescans or sets AskingRescan.
TEST_F(MainWindowTest, DeviceCountCheckStaysSilentWhenOffAfterAnAlarmOrWithAnUnchangedCount) {
    WriteSettings(QuietSettings());
    Start();
    model::TI2CTranslator& t = *window->Translator;
    window->Options.RescanAfterDown = false;
    t.OnDeviceChange(&t);
    window->Options.RescanAfterDown = true;
    window->DeviceShutDown = true;
    t.OnDeviceChange(&t);
    window->DeviceShutDown = false;
    t.OnDeviceChange(&t); // no interface: the count stays 0
    EXPECT_TRUE(script.Records.empty());
    EXPECT_TRUE(trace.empty());
    EXPECT_FALSE(window->AskingRescan);
}

TEST_F(MainWindowTest, ErrorHistoryListsPresentChannelsErrorsInBitOrderAndSetsTheIcon) {
    WriteSettings(QuietSettings());
    Start();
    // With no channels the history is empty and the icon's hint says so.
    window->UpdateErrorHistory();
    EXPECT_EQ(window->imgHistory->toolTip().toStdString(), "No errors occured since last history reset.");
    EXPECT_TRUE(window->HistoryList.empty());

    AddChannel(true, 4);           // cable broken
    AddChannel(true, 2);           // bit 1 only: no error
    AddChannel(true, 8 + 64);      // overvoltage, too hot
    AddChannel(false, 4 + 8 + 16); // not present: never counted
    // Each set error bit of a present channel becomes one line, in bit order, as CH and the
    // two-digit number from one; value 2 alone adds none, and an absent channel adds none.
    window->UpdateErrorHistory();
    const std::string stamp = "2024-03-05 14:07:09: ";
    EXPECT_EQ(window->HistoryList,
              (THistoryList{stamp + "CH01 -  Cable broken!", stamp + "CH03 -  Overvoltage!",
                            stamp + "CH03 -  Too hot!"}));
    EXPECT_EQ(window->imgHistory->toolTip().toStdString(), "Errors occured since last history reset ...");
    // Image 74 while a present channel has an error.
    EXPECT_EQ(window->imgHistory->pixmap().toImage(), MainImage(74).toImage());

    // The errors are gone, the history stays.
    for (int i = 0; i < 3; ++i)
        window->Translator->GetChannel(i)->ADC8Status = 0;
    // Clearing the current bits keeps the three lines; the icon turns to image 76 with hint 1572.
    window->UpdateErrorHistory();
    EXPECT_EQ(window->HistoryList.size(), 3u);
    EXPECT_EQ(window->imgHistory->pixmap().toImage(), MainImage(76).toImage());
    EXPECT_EQ(window->imgHistory->toolTip().toStdString(), GetText(1572));
}

// Interrupts with error bits, far more lines than the history keeps: it stops at its bound with
// the newest lines in order, and the icon follows the channels' errors.
TEST_F(MainWindowTest, ErrorHistoryKeepsItsNewestLinesUpToItsBound) {
    WriteSettings(QuietSettings());
    Start();
    model::TQRBRawChannel& first = AddChannel(true, 4);       // cable broken
    model::TQRBRawChannel& second = AddChannel(true, 8 + 64); // overvoltage, too hot
    const std::vector<std::string> texts = {"CH01 -  Cable broken!", "CH02 -  Overvoltage!",
                                            "CH02 -  Too hot!"};
    // Every interrupt a second later, so that each line tells its interrupt.
    const double start = device::EncodeDateTime(2024, 3, 5, 0, 0, 0, 0);
    // Interrupt n is stamped n seconds after start: the clock counts in days, so n / 86400.0 adds
    // n seconds.
    int interrupt = 0;
    window->Clock = [&] { return start + interrupt / 86400.0; };
    // The stamp the history writes for interrupt n, in the locale's short date and long time
    // formats.
    auto stamp = [&](int n) {
        return device::FormatDateTime(device::GetShortDateFormat() + " " + device::GetLongTimeFormat(),
                                      start + n / 86400.0) +
               ": ";
    };
    model::TI2CTranslator& t = *window->Translator;
    // Each interrupt adds three lines, so the total passes HistoryLimit by 1500 lines less the
    // remainder of HistoryLimit / 3.
    const int interrupts = static_cast<int>(TOndrixMain::HistoryLimit / texts.size()) + 500;
    // 0xFFFF sets every status bit; each call reads the clock at its own interrupt number, as the
    // differing stamps below require.
    for (interrupt = 0; interrupt < interrupts; ++interrupt)
        t.OnDeviceInterrupt(&t, 0, 0xFFFF, 1);
    loop.Step();
    ASSERT_EQ(window->HistoryList.size(), TOndrixMain::HistoryLimit);
    const size_t total = static_cast<size_t>(interrupts) * texts.size();
    for (size_t i = 0; i < window->HistoryList.size(); ++i) {
        // Kept line i is overall line total - HistoryLimit + i: its interrupt is line / 3 and its
        // text line % 3, so the oldest lines were the ones dropped.
        const size_t line = total - TOndrixMain::HistoryLimit + i;
        ASSERT_EQ(window->HistoryList[i],
                  stamp(static_cast<int>(line / texts.size())) + texts[line % texts.size()])
            << i;
    }
    // Errors still present: image 74, with hint 1572 for a non-empty history.
    EXPECT_EQ(window->imgHistory->pixmap().toImage(), MainImage(74).toImage());
    EXPECT_EQ(window->imgHistory->toolTip().toStdString(), GetText(1572));

    // The errors are gone: the kept lines stay.
    first.ADC8Status = 0;
    second.ADC8Status = 0;
    // An interrupt with the bits cleared adds no lines but rebuilds the icon as image 76.
    t.OnDeviceInterrupt(&t, 0, 0xFFFF, 1);
    EXPECT_EQ(window->HistoryList.size(), TOndrixMain::HistoryLimit);
    EXPECT_EQ(window->imgHistory->pixmap().toImage(), MainImage(76).toImage());
    EXPECT_EQ(window->imgHistory->toolTip().toStdString(), GetText(1572));
}

TEST_F(MainWindowTest, ChannelStatusWindowShowsCurrentErrorsElseTheHistory) {
    WriteSettings(QuietSettings());
    Start();
    model::TQRBRawChannel& onlyBitOne = AddChannel(true, 2);
    // Channel 0 has no current error bit (2 alone) but a history of 4 + 128, and a user name the
    // window must show.
    onlyBitOne.ADC8History = 4 + 128;
    onlyBitOne.SetChannelName("Left wheel");
    AddChannel(true, 4 + 16);
    TChannelStatusForm& form = *channelStatus;
    ASSERT_EQ(form.Translator, window->Translator.get());

    form.ChannelIndex = 0;
    // No current error, so the history is shown: 4 is "Cable broken!" and 128 "DMS fuse down!",
    // each on its own line after an empty first line.
    form.UpdateChannelStatus();
    EXPECT_EQ(form.stChannel->text().toStdString(), "Left wheel");
    EXPECT_EQ(form.lbKind->text().toStdString(), " History:");
    EXPECT_EQ(form.mmErr->toPlainText().toStdString(), "\n  Cable broken!\n  DMS fuse down!");

    form.ChannelIndex = 1;
    // Current bits 4 + 16 win over any history: " Actual:" with the two current errors.
    form.UpdateChannelStatus();
    EXPECT_EQ(form.lbKind->text().toStdString(), " Actual:");
    EXPECT_EQ(form.mmErr->toPlainText().toStdString(), "\n  Cable broken!\n  Shortcut!");

    // An index without a channel leaves the window as it was.
    form.ChannelIndex = 7;
    form.UpdateChannelStatus();
    EXPECT_EQ(form.lbKind->text().toStdString(), " Actual:");
    // A missing translator also leaves the window unchanged.
    form.Translator = nullptr;
    form.ChannelIndex = 0;
    form.UpdateChannelStatus();
    EXPECT_EQ(form.lbKind->text().toStdString(), " Actual:");
}

TEST_F(MainWindowTest, UpdateActionsEnablesTheContextActionsOfTheFirstSelectedChannel) {
    WriteSettings(QuietSettings());
    Start();
    const char* contexts[] = {"actChannelContext",  "actSensorContext",   "actRangeContext",
                              "actCouplingcontext", "actResistorContext", "actShuntContext",
                              "actSenseContext",    "actConnectContext",  "actSupplyContext",
                              "actOffsetContext"};
    // Each context command and the extended information get an empty handler, since a command
    // without a handler stays disabled.
    for (const char* name : contexts)
        window->ConnectCommand(name, [] {});
    window->ConnectCommand("actChInfo", [] {});
    // Row 0 is absent, row 1 a present type-5 channel, row 2 a present type-8 channel.
    AddChannel(false, 0, 5);
    AddChannel(true, 0, 5); // bridge
    AddChannel(true, 0, 8); // RTD
    // The set of context actions now enabled.
    auto enabledSet = [&] {
        std::set<std::string> on;
        for (const char* name : contexts)
            if (window->Action(name)->isEnabled()) on.insert(name);
        return on;
    };
    // Selects one row in both the list and the translator, moves the focus to it without touching
    // the selection, then updates the actions.
    auto select = [&](int row) {
        window->lbDevControl->clearSelection();
        window->Translator->ClearSelection();
        window->lbDevControl->setCurrentRow(row, QItemSelectionModel::NoUpdate);
        window->lbDevControl->item(row)->setSelected(true);
        window->Translator->Selected[static_cast<size_t>(row)] = true;
        window->UpdateActions();
    };
    // With nothing selected every context action is off.
    window->UpdateActions();
    EXPECT_TRUE(enabledSet().empty());
    EXPECT_FALSE(window->Action("actChInfo")->isEnabled());

    // The extended information needs the focus row's channel present.
    select(0);
    EXPECT_TRUE(enabledSet().empty());
    EXPECT_FALSE(window->Action("actChInfo")->isEnabled());

    // The type-5 channel enables every context action but connection.
    select(1);
    std::set<std::string> all(std::begin(contexts), std::end(contexts));
    all.erase("actConnectContext");
    EXPECT_EQ(enabledSet(), all);
    EXPECT_TRUE(window->Action("actChInfo")->isEnabled());
    // Selected, but the focus on the absent channel.
    window->lbDevControl->setCurrentRow(0, QItemSelectionModel::NoUpdate);
    window->UpdateActions();
    EXPECT_FALSE(window->Action("actChInfo")->isEnabled());

    // The type-8 channel enables six of the ten.
    select(2);
    EXPECT_EQ(enabledSet(),
              (std::set<std::string>{"actChannelContext", "actSensorContext", "actRangeContext",
                                     "actCouplingcontext", "actConnectContext", "actOffsetContext"}));
}

TEST_F(MainWindowTest, CommandsWithoutAHandlerStayDisabled) {
    WriteSettings(QuietSettings());
    Start();
    window->UpdateActions();
    window->EndBusy();
    // After UpdateActions and EndBusy, every action without a connected command is off and stays
    // off even when enabled by name.
    for (const auto& [name, action] : window->Actions()) {
        if (window->CommandConnected(name)) continue;
        EXPECT_FALSE(action->isEnabled()) << name;
        window->SetCommandEnabled(name, true);
        EXPECT_FALSE(action->isEnabled()) << name;
    }
    EXPECT_FALSE(window->Action("actChInfo")->isEnabled());
    // The exit, view and language actions are on.
    for (const char* name : {"actexit", "actViewHome", "actViewLog", "actLangGer", "actLangEng"})
        EXPECT_TRUE(window->Action(name)->isEnabled()) << name;
}

TEST_F(MainWindowTest, TheLogOpensAtItsLastLineAndTheStartOfItsLines) {
    WriteSettings(QuietSettings());
    Start();
    // The control page shows, so the log is hidden while the lines are added.
    window->pctMain->setCurrentWidget(window->tabControl);
    QApplication::processEvents();
    ASSERT_FALSE(window->mmLog->isVisible());
    for (int i = 0; i < 200; ++i)
        window->AddLog("line " + std::to_string(i));
    // A line far wider than the view, added while another page shows.
    window->AddLog("[ERR] " + std::string(600, 'x'));
    // Showing the log page lets its layout run.
    window->Action("actViewLog")->trigger();
    QApplication::processEvents();
    ASSERT_TRUE(window->mmLog->isVisible());
    // The long line makes the content wider than the view, yet the view starts at column 0.
    QScrollBar* sideways = window->mmLog->horizontalScrollBar();
    ASSERT_GT(sideways->maximum(), 0);
    EXPECT_EQ(sideways->value(), 0);
    // The last line's start is in view.
    QTextCursor last(window->mmLog->document()->lastBlock());
    const QRect shown = window->mmLog->cursorRect(last);
    EXPECT_TRUE(window->mmLog->viewport()->rect().contains(shown)) << shown.x() << "," << shown.y();
    EXPECT_EQ(window->mmLog->verticalScrollBar()->value(), window->mmLog->verticalScrollBar()->maximum());
}

// A cursor move on the hidden log lays out the line it reaches, and the control keeps that layout
// (kilobytes a line): lines logged one by one, as a flood logs them, move no cursor while the log
// page is hidden; the view follows the newest line at its start as the page shows and after each
// burst while it shows, unless the user has selected text.
TEST_F(MainWindowTest, TheHiddenLogMovesNoCursorPerLineAndTheViewFollowsTheNewestUnlessTextIsSelected) {
    WriteSettings(QuietSettings());
    Start();
    QPlainTextEdit& log = *window->mmLog;
    // True when the cursor sits, without selection, at the start of the last line and the view is
    // scrolled fully down and fully left.
    auto atNewest = [&log] {
        const QTextCursor c = log.textCursor();
        return !c.hasSelection() && c.blockNumber() == log.document()->blockCount() - 1 &&
               c.positionInBlock() == 0 &&
               log.verticalScrollBar()->value() == log.verticalScrollBar()->maximum() &&
               log.horizontalScrollBar()->value() == 0;
    };
    // Appends lines one at a time with events processed between them, as a flood of single log
    // calls arrives.
    auto flood = [this](int lines) {
        for (int i = 0; i < lines; ++i) {
            window->AddLog("line " + std::to_string(i));
            QApplication::processEvents();
        }
    };
    window->pctMain->setCurrentWidget(window->tabControl);
    QApplication::processEvents();
    ASSERT_FALSE(log.isVisible());
    // The cursor where no line is appended: only a move of the log's own would take it away.
    log.moveCursor(QTextCursor::Start);
    flood(300);
    // The cursor stayed at 0: no appended line moved it while the page was hidden.
    EXPECT_EQ(log.textCursor().position(), 0);
    // Showing the page brings cursor and view to the newest line's start.
    window->Action("actViewLog")->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(atNewest());

    // While the page shows, the view follows plain and wide lines alike.
    flood(300);
    EXPECT_TRUE(atNewest());
    for (int i = 0; i < 50; ++i)
        window->AddLog("[ERR] " + std::string(300, 'x'));
    QApplication::processEvents();
    EXPECT_TRUE(atNewest());

    QTextCursor selection(log.document()->findBlockByNumber(5));
    selection.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    log.setTextCursor(selection);
    // Twenty more lines leave anchor and position as the user set them.
    flood(20);
    EXPECT_EQ(log.textCursor().anchor(), selection.anchor());
    EXPECT_EQ(log.textCursor().position(), selection.position());
}

TEST_F(MainWindowTest, ClearingTheLogAsksOnlyWhenItHasLinesAndSavingWritesWindows1252WithCrLf) {
    WriteSettings(QuietSettings());
    Start();
    // An empty log is cleared without asking.
    window->mmLog->clear();
    window->btnLogClear->click();
    EXPECT_TRUE(script.Records.empty());

    // A line with characters outside ASCII, for the encoding check of the saved file below.
    window->AddLog("Größe » 1");
    // The scripted answer given here leaves the log as it was; the box's caption, header and text
    // are checked.
    script.Answers = {"7"};
    window->btnLogClear->click();
    ASSERT_EQ(script.Records.size(), 1u);
    EXPECT_EQ(script.Records[0].Caption, "Please confirm");
    EXPECT_EQ(script.Records[0].Header, "Clear log");
    EXPECT_EQ(
        script.Records[0].Text,
        "Clearing all entries of the log cannot be undone.\r\n\r\nAre you sure to delete all log items?");
    EXPECT_EQ(window->LogLines().size(), 1u);

    const fs::path target = configHome / "saved.log";
    script.Clear();
    // The save dialog's answer is the target path.
    script.Answers = {target.string()};
    window->AddLog("second");
    window->btnLogSave->click();
    ASSERT_EQ(script.Records.size(), 1u);
    EXPECT_EQ(script.Records[0].Dialog.Title, "Save logfiles");
    EXPECT_EQ(script.Records[0].Dialog.Filter, "Logfiles|*.log|All files|*.*");
    EXPECT_EQ(script.Records[0].Dialog.DefaultExt, "*.log");
    // The suggested name carries the clock's date, hour and minute, but not its seconds.
    EXPECT_EQ(script.Records[0].Dialog.FileName, "ondrix_2024_03_05_14_07.log");
    EXPECT_EQ(script.Records[0].Dialog.InitialFolder, window->ExeFolder);
    // Each character of the added line becomes one byte in Windows-1252, and every line, stamp
    // included, ends with CRLF.
    EXPECT_EQ(ReadAll(target), std::string("2024-03-05 14:07:09: Gr\xF6\xDF"
                                           "e \xBB 1\r\n"
                                           "2024-03-05 14:07:09: second\r\n"));

    // The answer given here confirms the clear, and every line goes.
    script.Answers = {"6"};
    window->btnLogClear->click();
    EXPECT_TRUE(window->LogLines().empty());
}

// ---- Window, power, busy ---------------------------------------------------------------------

TEST_F(MainWindowTest, ColumnBoundsFollowTheListWidthAndItsScrollBar) {
    WriteSettings(QuietSettings());
    Start();
    // With a list width of 816 and no scroll bar the bounds follow the width: 816 - 160 = 656, 816
    // - 96 = 720, 816 - 33 = 783, the icon at 816 - 10 = 806 and the all-stats label at 816 - 120
    // = 696.
    window->lbDevControl->setFixedWidth(816);
    window->FormResize();
    EXPECT_EQ(window->SupplyColumnLeft, 656);
    EXPECT_EQ(window->OffsetColumnLeft, 720);
    EXPECT_EQ(window->OffsetColumnRight, 783);
    EXPECT_EQ(window->imgHistory->x(), 806);
    EXPECT_EQ(window->lbAllStats->x(), 696);

    window->pctMain->setCurrentWidget(window->tabControl);
    // Sixty rows bring up the vertical scroll bar once events run.
    for (int i = 0; i < 60; ++i)
        window->lbDevControl->addItem(QString::number(i));
    QApplication::processEvents();
    ASSERT_TRUE(window->lbDevControl->verticalScrollBar()->isVisibleTo(window->lbDevControl));
    // Each bound moves left by the bar's width from the style, e.g. a 16-pixel bar puts the icon
    // at 790.
    const int bar = window->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, window->lbDevControl);
    EXPECT_EQ(window->OffsetColumnRight, 783 - bar);
    EXPECT_EQ(window->OffsetColumnLeft, 720 - bar);
    EXPECT_EQ(window->SupplyColumnLeft, 656 - bar);
    EXPECT_EQ(window->imgHistory->x(), 806 - bar);
}

TEST_F(MainWindowTest, HistoryIconIsWhollyVisibleWithAndWithoutTheListsScrollBar) {
    WriteSettings(QuietSettings());
    Start();
    window->pctMain->setCurrentWidget(window->tabControl);
    QApplication::processEvents();
    // The icon lies inside its strip and the strip inside the group box's contents, with x at the
    // list width less 10, less the bar when it shows.
    auto visible = [this] {
        const QRect icon = window->imgHistory->geometry();
        const QWidget* strip = window->imgHistory->parentWidget();
        EXPECT_TRUE(strip->rect().contains(icon)) << icon.right() << " " << strip->width();
        // The strip itself lies inside the group box.
        const QRect inBox(strip->mapTo(window->gbxControl, QPoint(0, 0)), strip->size());
        EXPECT_TRUE(window->gbxControl->contentsRect().contains(inBox));
        EXPECT_EQ(icon.x(), window->lbDevControl->width() - 10 -
                                (window->lbDevControl->verticalScrollBar()->isVisibleTo(window->lbDevControl)
                                     ? window->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                                                    window->lbDevControl)
                                     : 0));
    };
    ASSERT_FALSE(window->lbDevControl->verticalScrollBar()->isVisibleTo(window->lbDevControl));
    visible();
    for (int i = 0; i < 60; ++i)
        window->lbDevControl->addItem(QString::number(i));
    QApplication::processEvents();
    ASSERT_TRUE(window->lbDevControl->verticalScrollBar()->isVisibleTo(window->lbDevControl));
    visible();
}

TEST_F(MainWindowTest, PowerCodesDisconnectGrantedRescanOnResumeAndNothingOtherwise) {
    WriteSettings(QuietSettings());
    Start();
    // A power listener exists; it holds an inhibitor only while connected.
    ASSERT_NE(window->PowerEvents, nullptr);
    EXPECT_FALSE(window->PowerEvents->HoldsInhibitor() && !window->PowerEvents->Connected());
    // Codes 0, 1, 4 and 5 are answered with 1 and start nothing.
    for (int code : {0, 1, 4, 5})
        EXPECT_EQ(window->PowerEvents->Deliver(code), 1) << code;
    EXPECT_TRUE(trace.empty());
    // Codes 6, 7 and 8 answer 0 and each asks for one rescan.
    for (int code : {6, 7, 8})
        EXPECT_EQ(window->PowerEvents->Deliver(code), 0) << code;
    EXPECT_EQ(trace.size(), 3u);
    // Other codes answer 0 and ask for no rescan.
    for (int code : {10, 18, 3, 99})
        EXPECT_EQ(window->PowerEvents->Deliver(code), 0) << code;
    EXPECT_EQ(trace.size(), 3u);

    // A suspend during a scan disconnects once the scan has ended.
    AddChannel(true, 0);
    {
        TScanGate::TGuard scanning(window->Gate);
        // The suspend is answered at once, but the channel stays while the gate is closed.
        EXPECT_EQ(window->WMPowerBroadcast(kPowerSuspend), 1);
        EXPECT_EQ(window->Translator->ChannelCount(), 1);
    }
    // One step after the scope runs the disconnect, which drops the channel.
    loop.Step();
    EXPECT_EQ(window->Translator->ChannelCount(), 0);
}

TEST_F(MainWindowTest, FirstTimerTickRequestsTheFirstScanOnce) {
    WriteSettings(QuietSettings());
    Start();
    EXPECT_TRUE(window->FirstScanPending);
    // The second tick finds the flag clear and asks for nothing.
    window->timMainTimer();
    window->timMainTimer();
    EXPECT_FALSE(window->FirstScanPending);
    EXPECT_EQ(trace, (std::vector<std::string>{"rescan"}));
}

TEST_F(MainWindowTest, BusyPhaseShowsThePopupAndKeepsTheGateClosedUntilItEnds) {
    WriteSettings(QuietSettings());
    Start();
    {
        // TBusyPhase holds the busy state for its scope; its two IDs set the popup's texts, here a
        // header of "Autozero".
        TOndrixMain::TBusyPhase busy(*window, 1704, 1705);
        ASSERT_NE(TBusyPopup::Current(), nullptr);
        EXPECT_EQ(TBusyPopup::Current()->lbStatHeader->text().toStdString(), "Autozero");
        EXPECT_FALSE(window->Gate.IsOpen());
        EXPECT_FALSE(window->mnbMain->isEnabled());
        EXPECT_FALSE(window->pctMain->isEnabled());
        EXPECT_NE(QApplication::overrideCursor(), nullptr);
        // A rescan asked while busy waits for the gate.
        window->actRescanExecute();
        EXPECT_TRUE(trace.empty());
    }
    // Ending the scope closes the popup, reopens the gate, enables the menu bar and drops the
    // override cursor.
    EXPECT_EQ(TBusyPopup::Current(), nullptr);
    EXPECT_TRUE(window->Gate.IsOpen());
    EXPECT_TRUE(window->mnbMain->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The deferred rescan runs on the next step.
    loop.Step();
    EXPECT_EQ(trace, (std::vector<std::string>{"rescan"}));
}

// ---- Alarms during a scan, with boxes that wait for an answer -------------------------------

// Two simulated amplifiers scanned by the real scan; the boxes are the program's own modal
// boxes, which return only when answered or closed.
struct MainWindowScanTest : ::testing::Test, test::TMainWindowFixture {
    // As in MainWindowTest, queued work waits for Step or Advance.
    test::TInstalledVirtualMainLoop loop;
    // The program's own boxes, shown as real modal dialogs rather than recorded.
    TWidgetMessageService boxes;
    std::unique_ptr<TScopedMessageService> installed;
    // What the program's boxes showed: the text, and whether the gate was closed meanwhile.
    std::vector<std::pair<std::string, bool>> seen;
    // Plays the user's part in every box shown (null: it answers OK or Yes).
    std::function<void(QDialog&)> user;
    // Timer through which PlayModalDialogs reaches each box the program opens.
    QTimer player;
    // The window's own scan-log handler, kept before AlarmInTheNextScan wraps it so the wrapper
    // can forward to it.
    std::function<void(const void*, const std::string&)> scanLog;

    void SetUp() override {
        test::EnsureApplication();
        // Clears any quit request left over before this window starts.
        test::ClearQuitRequest();
        installed = std::make_unique<TScopedMessageService>(boxes);
        ASSERT_NO_FATAL_FAILURE(EnterConfigHome());
        // Two simulated devices of eight channels each.
        ASSERT_NO_FATAL_FAILURE(WriteSettings(SimulatedSettings(2, 8)));
        ASSERT_NO_FATAL_FAILURE(StartWindow());
        // The first timer tick runs the first scan, which finds the 2 x 8 = 16 channels.
        window->timMainTimer();
        ASSERT_EQ(window->Translator->ChannelCount(), 16);
        scanLog = window->Translator->OnScanLog;
        // Records each box's text, from the message box or its lbText label ("?" when neither),
        // with whether the gate was closed at that moment, then answers it through user if set,
        // else with OK for a message box and Yes for other boxes.
        test::PlayModalDialogs(player, [this](QDialog& box) {
            const QLabel* text = box.findChild<QLabel*>(QStringLiteral("lbText"));
            if (auto* message = qobject_cast<QMessageBox*>(&box)) {
                seen.emplace_back(message->text().toStdString(), !window->Gate.IsOpen());
            } else {
                seen.emplace_back(text != nullptr ? text->text().toStdString() : "?", !window->Gate.IsOpen());
            }
            if (user) {
                user(box);
            } else if (auto* message = qobject_cast<QMessageBox*>(&box)) {
                message->button(QMessageBox::Ok)->click();
            } else {
                box.done(kResultYes);
            }
        });
    }

    void TearDown() override {
        // The player stops before the window closes, so no box is answered during cleanup; message
        // boxes are let back on after a test that terminated.
        player.stop();
        CloseWindow();
        ResumeMessageBoxes();
        installed.reset();
        SetLangOffset(LangEnglish);
    }

    // The next scan raises the supply alarm of the second device at its first log line and lets
    // the pending work run there, as the scan lets pending messages run; then does more.
    void AlarmInTheNextScan(std::function<void()> more = {}) {
        model::TI2CTranslator& t = *window->Translator;
        // Replaces OnScanLog with a wrapper whose raised flag makes the alarm fire only at the
        // first log line of the scan.
        t.OnScanLog = [this, &t, more, raised = false](const void* sender, const std::string& text) mutable {
            if (!raised) {
                raised = true;
                // Supply alarm of device index 1, then one loop step inside the scan, where the
                // alarm's handling finds the gate closed.
                t.OnDeviceAlarm(&t, 1, 256, 1);
                loop.Step();
                if (more) more();
            }
            // Every line, the first included, still reaches the window's own handler.
            scanLog(sender, text);
        };
    }

    // The supply message for device 2 in the LF form the message box shows.
    std::string SupplyText() const {
        return QString::fromStdString(device::Format(GetText(1029), 2))
            .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
            .toStdString();
    }
};

TEST_F(MainWindowScanTest, AlarmDuringAScanShowsItsBoxOnceTheScanHasEndedAndNoRescanFollows) {
    AlarmInTheNextScan();
    // The rescan runs to its end inside this call.
    window->actRescanExecute();
    // The scan ran to its end with nothing shown.
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(window->Translator->ChannelCount(), 16);
    EXPECT_TRUE(window->Gate.IsOpen());
    // The next step shows the alarm's box once, with the gate open.
    loop.Step();
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{{SupplyText(), false}}));
    EXPECT_TRUE(window->DeviceShutDown);
    const std::vector<std::string> log = window->LogLines();
    // The log says the device was shut down during the scan and no rescan follows, and no rescan
    // is left pending.
    EXPECT_NE(std::find_if(log.begin(), log.end(),
                           [](const std::string& line) {
                               return line.ends_with(
                                   "[IRQ] device 2 was shut down during a scan, no rescan follows.");
                           }),
              log.end());
    EXPECT_FALSE(window->Gate.RescanPending());
}

TEST_F(MainWindowScanTest, TerminationClosesTheOpenBoxWithNoAndTheProgramEndsWhenTheScanEnds) {
    // Inside the scan a confirmation box is open when the termination signal arrives.
    int answer = 0;
    bool scanRanOn = false;
    AlarmInTheNextScan([&] {
        // Inside the scan a confirmation box opens and waits for an answer.
        answer = Messages().Confirm("caption", "header", "A question inside the scan");
        scanRanOn = true;
    });
    // On the first box Terminate is sent while the box is open; it must close the box itself, else
    // a failure is recorded and the box closed.
    user = [this, terminated = false](QDialog& box) mutable {
        if (!terminated) {
            terminated = true;
            window->Terminate();
            if (!box.isVisible()) return;
        }
        ADD_FAILURE() << "the box stays open after the termination signal";
        box.done(kResultClosed);
    };
    // The settings file is removed so its return proves the deferred close ran.
    fs::remove(SettingsPath());
    window->actRescanExecute();
    // Termination answered the open box No.
    EXPECT_EQ(answer, kResultNo);
    EXPECT_TRUE(scanRanOn);
    // The scan stopped at its next request: the first device's was refused, and so the second's.
    EXPECT_EQ(window->Translator->ChannelCount(), 0);
    // The close waited for the scan's end and comes first; the alarm's box is never shown.
    loop.Step();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(fs::exists(SettingsPath()));
    // Only the question was shown, and the gate was closed while it showed.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{{"A question inside the scan", true}}));
    // Nothing waits for an answer any more.
    EXPECT_EQ(Messages().Confirm("caption", "header", "later"), kResultNo);
    Messages().ShowMessage("later");
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(MainWindowScanTest, TerminationClosesAnOpenWarningBoxToo) {
    // The warning box (a firmware library that did not load) is one of the program's boxes.
    bool scanRanOn = false;
    // A warning inside the scan must close on termination the same way.
    AlarmInTheNextScan([&] {
        Messages().ShowWarning("A warning inside the scan");
        scanRanOn = true;
    });
    user = [this, terminated = false](QDialog& box) mutable {
        if (!terminated) {
            terminated = true;
            window->Terminate();
            if (!box.isVisible()) return;
        }
        ADD_FAILURE() << "the warning box stays open after the termination signal";
        box.done(QMessageBox::Ok);
    };
    window->actRescanExecute();
    EXPECT_TRUE(scanRanOn);
    loop.Step();
    EXPECT_FALSE(window->isVisible());
    // Only the warning was shown, with the gate closed.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{{"A warning inside the scan", true}}));
    Messages().ShowWarning("later");
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(MainWindowScanTest, CloseRequestedDuringAScanEndsTheProgramAfterItWithNoBoxWaiting) {
    // Closed from the window while a scan runs; the scan then has a box to show.
    AlarmInTheNextScan([this] {
        // The close is requested inside the scan, and the box that follows it is never shown.
        window->close();
        Messages().ShowMessage("A box inside the scan");
    });
    window->actRescanExecute();
    // The window is still visible when the scan returns: the close waits for the gate.
    EXPECT_TRUE(window->isVisible());
    // The next step ends the window, and neither the scan's box nor the alarm's was shown.
    loop.Step();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(seen.empty());
}

} // namespace
} // namespace qrb::ui
