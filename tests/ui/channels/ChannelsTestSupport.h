/*
 * Gives the channel widget tests one QApplication, a plain struct of the window flags the channel
 * classes share, a host that records each call instead of showing anything, and a control page of
 * real list widgets. ChannelsFixture builds a translator over the offline transport, then a scan
 * gate, the channel list and the column menus on top of it. All of them are bound to the same
 * settings, fields and host, and TearDown destroys them in reverse order. A test calls Scan before
 * it touches rows, then SelectRows and RightClick, and reads the outcome from the translator's
 * channels, the fields and the host's records.
 */
#pragma once
// Shared pieces of the channel list, column menu, offset window and scan tests: the application
// object, the main window's fields, a recording host, and a translator scanned over the
// simulated transport with the list widgets around it.

#include "device/I2CHAL.h"
#include "model/I2CTranslator.h"
#include "tests/support/VirtualMainLoop.h"
#include "ui/channels/ChannelList.h"
#include "ui/channels/ChannelsHost.h"
#include "ui/channels/ColumnMenus.h"
#include "ui/platform/ScanGate.h"
#include "ui/settings/Settings.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qrb::test {

inline QApplication& ChannelsApplication() {
    static int argc = 1;
    static char name[] = "ui_channels_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        // Qt allows one application object per process, so an existing one is reused, for example
        // the program's own application made by another test in the same binary. The static
        // initializer runs only once, so later calls return the same object.
        if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
        return new QApplication(argc, argv);
    }();
    return *app;
}

// The main window's fields the channel classes share.
struct TWindowFields {
    bool Busy = false;
    bool ChangesPending = false;
    bool SetupModified = false;
    uint16_t PopupSensorType = 0;
    // These three column edges equal the design-width bounds of the hit test (656, 720, 783), so
    // right clicks land in the columns that test maps out.
    int SupplyColumnLeft = 656;
    int OffsetColumnLeft = 720;
    int OffsetColumnRight = 783;
    bool SelectionSyncing = false;
    bool FirstScanPending = true;
    bool ReCheckRequest = false;
    uint32_t ReCheckBase = 0;
    uint32_t LastReCheck = 0;
    bool DeviceShutDown = false;
    device::TInterfaceMask SavedInterfaces;
    std::string PendingScanError;
    ui::THistoryList HistoryList;

    // The list and the menus get this state at construction, while the tests read Busy,
    // ChangesPending, SetupModified, PopupSensorType and HistoryList straight from these members
    // after a handler runs. What the channel classes change must therefore reach these fields.
    ui::TMainWindowState State() {
        return {Busy,
                ChangesPending,
                SetupModified,
                PopupSensorType,
                SupplyColumnLeft,
                OffsetColumnLeft,
                OffsetColumnRight,
                SelectionSyncing,
                FirstScanPending,
                ReCheckRequest,
                ReCheckBase,
                LastReCheck,
                DeviceShutDown,
                SavedInterfaces,
                PendingScanError,
                HistoryList};
    }
};

// Records what the channel classes ask of the window.
class TFakeHost : public ui::TChannelsHost {
public:
    std::vector<std::string> Messages;
    std::vector<std::string> Errors;
    std::vector<std::array<int, 3>> Confirms;
    // Each Confirm call consumes the front answer; once the queue is empty, every further call
    // returns DefaultConfirm. For example, {7} answers the first question with 7 and all later
    // ones with 6.
    std::deque<int> ConfirmAnswers; // then DefaultConfirm
    int DefaultConfirm = 6;
    std::map<std::string, bool> Enabled;
    std::string Caption;
    int UpdateActionsCount = 0;
    int UpdateErrorHistoryCount = 0;
    std::vector<std::vector<ui::TChannelMenuItemState>> ChannelMenus;
    std::vector<QPoint> ChannelMenuPositions;
    // The scan.
    std::vector<std::string> Trace;
    std::string Overview;
    bool RunModeOffline = false;
    bool RunModeSet = false;
    std::array<std::string, 3> Panels;
    ui::TPage Page = ui::TPage::Main;
    bool DeviceMenusVisible = false;
    int HistoryResets = 0;
    bool PopupShown = false;
    std::vector<std::string> PopupTexts;
    int SaveOffers = 0;
    int OfflineDialogs = 0;
    bool OfflineAnswer = false;
    int OfflineDevices = 2;
    int OfflineChannels = 8;
    int StatusWindowUpdates = 0;
    std::string DefaultSetup = "/nonexistent/DefaultSetup.xml";
    std::vector<std::string> Logged;

    void ShowMessage(const std::string& text) override {
        Messages.push_back(text);
        Trace.push_back("Message");
    }
    // Errors only collect; unlike ShowMessage they add nothing to Trace, so Trace shows the order
    // of messages, pumping and popups alone.
    void ShowError(const std::string& text) override { Errors.push_back(text); }
    int Confirm(int captionId, int headerId, int textId) override {
        Confirms.push_back({captionId, headerId, textId});
        if (ConfirmAnswers.empty()) return DefaultConfirm;
        const int answer = ConfirmAnswers.front();
        ConfirmAnswers.pop_front();
        return answer;
    }
    void SetEnabled(const std::string& name, bool enabled) override { Enabled[name] = enabled; }
    void SetCaption(const std::string& caption) override { Caption = caption; }
    void UpdateActions() override { ++UpdateActionsCount; }
    void UpdateErrorHistory() override { ++UpdateErrorHistoryCount; }
    void ShowChannelMenu(const std::vector<ui::TChannelMenuItemState>& items, const QPoint& pos) override {
        ChannelMenus.push_back(items);
        ChannelMenuPositions.push_back(pos);
    }
    // The scan callbacks append their names to Trace, so a test can check the order of popup,
    // message pumping, language and save offer.
    void ProcessPendingMessages() override { Trace.push_back("ProcessPendingMessages"); }
    void ApplyLanguage() override { Trace.push_back("ApplyLanguage"); }
    void BeginScanPopup(const std::string& header, const std::string& text) override {
        PopupShown = true;
        PopupTexts = {header, text};
        Trace.push_back("BeginScanPopup");
    }
    void EndScanPopup() override {
        PopupShown = false;
        Trace.push_back("EndScanPopup");
    }
    void SetOverviewText(const std::string& text) override { Overview = text; }
    void SetRunMode(bool offline) override {
        RunModeSet = true;
        RunModeOffline = offline;
    }
    // A panel index outside 0..2 is dropped instead of indexing past Panels.
    void SetStatusPanel(int panel, const std::string& text) override {
        if (panel >= 0 && panel < 3) Panels[static_cast<size_t>(panel)] = text;
    }
    void ShowPage(ui::TPage page) override { Page = page; }
    ui::TPage CurrentPage() const override { return Page; }
    void SetDeviceMenusVisible(bool visible) override { DeviceMenusVisible = visible; }
    void ResetHistoryIcon() override { ++HistoryResets; }
    void SaveBeforeSetupChange() override {
        ++SaveOffers;
        Trace.push_back("SaveBeforeSetupChange");
    }
    // The caller must pass 1 device of 8 channels, or the test fails. The dialog then reports
    // OfflineDevices and OfflineChannels back, and returns OfflineAnswer, which is false unless a
    // test sets it.
    bool RunOfflineDialog(int& devices, int& channels) override {
        ++OfflineDialogs;
        EXPECT_EQ(devices, 1);
        EXPECT_EQ(channels, 8);
        devices = OfflineDevices;
        channels = OfflineChannels;
        return OfflineAnswer;
    }
    void UpdateChannelStatusWindow() override { ++StatusWindowUpdates; }
    std::string DefaultSetupFile() const override { return DefaultSetup; }
    void AddLog(const std::string& text) override { Logged.push_back(text); }

    // A name that was never set counts as disabled, the same as one set to false.
    bool IsEnabled(const std::string& name) const {
        auto it = Enabled.find(name);
        return it != Enabled.end() && it->second;
    }
};

// The list widgets of the control page in a window of the design width.
struct TControlPage {
    QWidget Window;
    QListWidget* List;
    QCheckBox* AllChannels;
    QRadioButton* AdHocMode;
    QRadioButton* SetupMode;
    QPushButton* Commit;
    QPushButton* Rollback;

    // The list gets the design width and a height of 16 rows, with both scroll bars off, so an x
    // in a click is a column pixel and y / kChannelRowHeight is the row. All widgets are children
    // of Window and are deleted with it. Ad-hoc mode starts checked and Commit and Rollback start
    // disabled, as when nothing is pending.
    TControlPage() {
        auto* layout = new QVBoxLayout(&Window);
        layout->setContentsMargins(0, 0, 0, 0);
        List = new QListWidget(&Window);
        List->setFrameShape(QFrame::NoFrame);
        List->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        List->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        List->setFixedSize(ui::kChannelListDesignWidth, 16 * ui::kChannelRowHeight);
        AllChannels = new QCheckBox(&Window);
        AdHocMode = new QRadioButton(&Window);
        SetupMode = new QRadioButton(&Window);
        AdHocMode->setChecked(true);
        Commit = new QPushButton(&Window);
        Rollback = new QPushButton(&Window);
        Commit->setEnabled(false);
        Rollback->setEnabled(false);
        for (QWidget* w :
             std::initializer_list<QWidget*>{List, AllChannels, AdHocMode, SetupMode, Commit, Rollback})
            layout->addWidget(w);
    }
    // Bundles the two mode radios and the two buttons, in the order the column menus take them.
    ui::TModeControls Controls() { return {AdHocMode, SetupMode, Commit, Rollback}; }
};

// A translator scanned over the simulated transport, with the list and the menus on it.
class ChannelsFixture : public ::testing::Test {
protected:
    // Declared first, so the virtual main loop exists before the gate and the translator and
    // outlives them.
    TInstalledVirtualMainLoop loop;
    ui::TSettings settings;
    TWindowFields fields;
    TFakeHost host;
    std::unique_ptr<model::TI2CTranslator> translator;
    std::unique_ptr<TControlPage> page;
    std::unique_ptr<ui::TScanGate> gate;
    std::unique_ptr<ui::TChannelList> list;
    std::unique_ptr<ui::TColumnMenus> menus;
    // The captions of the items of every settings menu opened, and the caption to pick.
    std::vector<std::vector<QString>> opened;
    QString pick;

    // The application must exist before any widget is built. The translator must precede the list,
    // and the list must precede the menus, because each later object takes references to the
    // earlier ones.
    void SetUp() override {
        ChannelsApplication();
        translator = MakeTranslator(device::kMaskOffline);
        page = std::make_unique<TControlPage>();
        gate = std::make_unique<ui::TScanGate>(&loop);
        list = std::make_unique<ui::TChannelList>(*page->List, *page->AllChannels, *translator, settings,
                                                  fields.State(), host);
        menus = std::make_unique<ui::TColumnMenus>(*translator, settings, *gate, fields.State(), host, *list,
                                                   page->Controls());
        // Stands in for running the menu: it records every caption, with "-" for separators, and
        // returns the first non-separator action whose text equals pick. An empty or unmatched
        // pick returns nullptr, so nothing is chosen.
        menus->ExecMenu = [this](QMenu& menu, const QPoint&) -> QAction* {
            std::vector<QString> captions;
            QAction* chosen = nullptr;
            for (QAction* a : menu.actions()) {
                captions.push_back(a->isSeparator() ? QStringLiteral("-") : a->text());
                if (!a->isSeparator() && a->text() == pick && chosen == nullptr) chosen = a;
            }
            opened.push_back(captions);
            return chosen;
        };
    }

    // Destroys in reverse order of SetUp, the menus first, because they refer to the list, the
    // gate, the page and the translator.
    void TearDown() override {
        menus.reset();
        list.reset();
        gate.reset();
        page.reset();
        translator.reset();
    }

    // OnConfigComplete gets a no-op, so a configuration round has a callback to call without a
    // window behind it.
    static std::unique_ptr<model::TI2CTranslator>
    MakeTranslator(device::TInterfaceMask mask,
                   device::TI2CTransportFactory factory = device::DefaultTransportFactory()) {
        auto t = std::make_unique<model::TI2CTranslator>(mask, false, factory);
        t->OnConfigComplete = [](const void*) {};
        return t;
    }

    // Scans the simulated targets ("A-8:3" ...) and fills the list.
    void Scan(std::initializer_list<const char*> targets) {
        translator->ClearScanTargets();
        for (const char* target : targets)
            translator->AddScanTarget(target, device::kMaskOffline);
        ASSERT_GT(translator->Rescan(), 0);
        list->FillRows(translator->ChannelCount());
    }

    // Selects rows as a user does (the list's click).
    void SelectRows(std::initializer_list<int> rows) {
        // The selection is cleared first, so exactly the given rows end up selected. A row beyond
        // the filled rows has no item.
        page->List->clearSelection();
        for (int row : rows)
            page->List->item(row)->setSelected(true);
    }

    // The channel's sensor type set and committed.
    void SetType(int index, model::TSensorType type) {
        // SetSensorType only changes the pending configuration; NewConfig(0, true) commits it, so
        // Current and the caches hold the new type before the test goes on.
        ASSERT_TRUE(translator->SetSensorType(index, type));
        ASSERT_TRUE(translator->NewConfig(0, true));
    }

    // Gives the test direct access to the model channel, so it can read and set caches without the
    // menus.
    model::TQRBRawChannel& Ch(int index) { return *translator->GetChannel(index); }

    // Right click at (x, middle of row).
    void RightClick(int x, int row) {
        // The y is the middle of the row: with a row height of h, row 2 is clicked at 2h + h / 2.
        // Passing 20 clicks below the scanned rows.
        menus->lbDevControlContextPopup(QPoint(x, row * ui::kChannelRowHeight + ui::kChannelRowHeight / 2));
    }
};

} // namespace qrb::test
