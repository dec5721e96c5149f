// Measures the main window under devices that flood it with notifications: fake LAN amplifiers
// (QRB_FLOOD_DEVICES, default 1, at most 9) each sending one notification every 5 ms, for
// QRB_FLOOD_SECONDS (default 120), real boxes (each closed as soon as it shows), the window on the
// Qt main loop. QRB_FLOOD_KIND says what they send: "alarm" (default) their supply alarm,
// "errors" interrupts with error bits set on every channel (cable broken, shortcut, charge out of
// range), "plain" interrupts without error bits. Prints how long the File menu takes to open (from
// the request to its showing), the resident memory at start and end, the CPU time, the boxes
// shown, the log's and the error history's lines and what the history window costs to open.
// LogLineMemory measures the memory of one log line over 20,000 lines (QRB_LOG_LINES).
// Run by hand: without XDG_CONFIG_HOME it makes its own configuration and runtime folders.

#include "device/Format.h"
#include "device/HWVocabulary.h"
#include "model/I2CTranslator.h"
#include "tests/support/FakeLanAmplifier.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/MainWindow.h"
#include "ui/dialogs/MessageService.h"
#include "ui/dialogs/StatusWindows.h"
#include "ui/platform/QtMainLoop.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace qrb::ui {
namespace {

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Runs the main loop for ms milliseconds, waiting for events in between.
void RunLoopFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// CPU time of the calling thread so far (the window's main thread).
double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// User and system CPU time of the process so far (the fake amplifiers' threads included).
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Folders of the bench's own when it runs outside the tests' environment.
class TOwnFolders : public ::testing::Environment {
public:
    void SetUp() override {
        if (std::getenv("XDG_CONFIG_HOME") != nullptr) return;
        char base[] = "/tmp/qrb-flood-XXXXXX";
        ASSERT_NE(mkdtemp(base), nullptr);
        base_ = base;
        const std::string config = base_ + "/config";
        const std::string run = base_ + "/run";
        ASSERT_EQ(mkdir(config.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
        std::printf("configuration and runtime folders under %s\n", base_.c_str());
    }
    void TearDown() override {
        if (!base_.empty()) std::filesystem::remove_all(base_);
    }

private:
    std::string base_;
};
const auto* const ownFolders = ::testing::AddGlobalTestEnvironment(new TOwnFolders);

class AlarmFlood : public ::testing::Test, protected test::TMainWindowFixture {};

TEST_F(AlarmFlood, FileMenuAndMemory) {
    test::EnsureApplication();
    TQtMainLoop qtLoop;
    device::TScopedMainLoop onQt(qtLoop);
    TWidgetMessageService real;
    TScopedMessageService boxes(real);
    const char* devicesEnv = std::getenv("QRB_FLOOD_DEVICES");
    const int devices = std::clamp(devicesEnv != nullptr ? std::atoi(devicesEnv) : 1, 1, 9);
    std::vector<std::unique_ptr<test::TFakeLanAmplifier>> amps;
    std::string addresses;
    for (int i = 0; i < devices; ++i) {
        test::TFakeAmpConfig config;
        config.Address = "127.0.0." + std::to_string(i + 1);
        config.Channels = 8;
        config.Serial = 4711 + i;
        amps.push_back(std::make_unique<test::TFakeLanAmplifier>(config));
        addresses += (i == 0 ? "" : ",") + amps.back()->Target();
    }
    ASSERT_NO_FATAL_FAILURE(EnterConfigHome());
    TSettings s = LanSettings(addresses);
    s.RescanAfterDown = true;
    s.ConfirmRescan = false;
    ASSERT_NO_FATAL_FAILURE(WriteSettings(s));
    ASSERT_NO_FATAL_FAILURE(StartWindow());
    window->timMainTimer();
    RunLoopFor(1000);
    const long startKb = ResidentKb();
    const double startCpu = CpuSeconds();
    const double startMainCpu = ThreadCpuSeconds();

    std::set<QWidget*> seen;
    QTimer closer;
    closer.callOnTimeout([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) {
                seen.insert(w);
                box->accept();
            }
    });
    closer.start(50);

    const char* env = std::getenv("QRB_FLOOD_SECONDS");
    const int seconds = env != nullptr ? std::atoi(env) : 120;
    std::atomic<bool> stop{false};
    std::atomic<long> sent{0};
    const char* kindEnv = std::getenv("QRB_FLOOD_KIND");
    const std::string kind = kindEnv != nullptr ? kindEnv : "alarm";
    device::TIRQMessage notification;
    notification.Magic = device::TIRQMessage::MagicValue;
    notification.IRQWord = kind == "alarm" ? 0xFEFF : 0xFFFF;
    // Active low: cable broken (4), shortcut (16), charge out of range (32) on every channel.
    notification.ChannelStatus.fill(kind == "errors" ? 0xCB : 0xFF);
    std::thread flood([&] {
        auto next = std::chrono::steady_clock::now();
        while (!stop) {
            for (auto& amp : amps) {
                amp->SendNotification(notification);
                ++sent;
            }
            next += std::chrono::milliseconds(5);
            std::this_thread::sleep_until(next);
        }
    });

    // The main loop waits for events as the program's does, so its CPU time is the window's work.
    std::vector<qint64> menuMs;
    QElapsedTimer open;
    bool asked = false;
    QObject::connect(window->miFile, &QMenu::aboutToShow, window.get(), [&] {
        if (!asked) return;
        asked = false;
        menuMs.push_back(open.elapsed());
        QTimer::singleShot(0, window.get(), [&] { window->miFile->hide(); });
    });
    QTimer menuTimer;
    menuTimer.callOnTimeout([&] {
        if (asked) menuMs.push_back(-1); // the last one never showed
        // The request goes through the event queue as a click would; timed until the menu shows.
        asked = true;
        open.start();
        QTimer::singleShot(0, window.get(),
                           [&] { window->miFile->popup(window->mapToGlobal(QPoint(10, 10))); });
    });
    menuTimer.start(2000);
    RunLoopFor(seconds * 1000);
    menuTimer.stop();
    stop = true;
    flood.join();
    RunLoopFor(500);
    const long endKb = ResidentKb();
    const double cpu = CpuSeconds() - startCpu;
    const double mainCpu = ThreadCpuSeconds() - startMainCpu;

    // The history window as the history menu fills it.
    const size_t historyLines = window->HistoryList.size();
    const long beforeFormKb = ResidentKb();
    QElapsedTimer fill;
    fill.start();
    qint64 fillMs = 0;
    long formKb = 0;
    // Beyond a million lines it would take minutes and gigabytes.
    if (historyLines <= 1000000) {
        TDeviceInfoForm form(window.get());
        for (const std::string& line : window->HistoryList)
            form.AddLine(line);
        form.show();
        QCoreApplication::processEvents();
        fillMs = fill.elapsed();
        formKb = ResidentKb() - beforeFormKb;
    }

    std::vector<qint64> sorted = menuMs;
    std::sort(sorted.begin(), sorted.end());
    std::printf("kind: %s, devices: %d (found %d), notifications sent: %ld in %d s\n", kind.c_str(), devices,
                window->Translator ? window->Translator->MasterCount() : 0, sent.load(), seconds);
    if (!sorted.empty())
        std::printf("File menu open: %zu tries, median %lld ms, max %lld ms (-1: not within 2 s)\n",
                    sorted.size(), static_cast<long long>(sorted[sorted.size() / 2]),
                    static_cast<long long>(sorted.back()));
    std::printf("resident memory: start %ld kB, end %ld kB; CPU %.1f s (main thread %.1f s)\n", startKb,
                endKb, cpu, mainCpu);
    std::printf("error history: %zu lines; its window filled and shown in %lld ms, %ld kB more\n",
                historyLines, static_cast<long long>(fillMs), formKb);
    std::printf("boxes shown: %zu, log lines: %zu\n", seen.size(), window->LogLines().size());
    const std::string log = window->mmLog->toPlainText().toStdString();
    std::printf("log size: %zu bytes\n", log.size());
    CloseWindow();
}

// 20,000 (QRB_LOG_LINES) distinct lines logged as the handlers log them, of the interrupt line's
// length or padded to QRB_LOG_CHARS characters, events processed after every QRB_LOG_BURST lines
// (default 100) as on a busy main loop, with the log page hidden (as it usually is) or, with
// QRB_LOG_PAGE=shown, shown.
TEST_F(AlarmFlood, LogLineMemory) {
    test::EnsureApplication();
    TQtMainLoop qtLoop;
    device::TScopedMainLoop onQt(qtLoop);
    ASSERT_NO_FATAL_FAILURE(EnterConfigHome());
    ASSERT_NO_FATAL_FAILURE(WriteSettings(SimulatedSettings(1, 8)));
    ASSERT_NO_FATAL_FAILURE(StartWindow());
    window->timMainTimer();
    const char* linesEnv = std::getenv("QRB_LOG_LINES");
    const int lines = std::max(linesEnv != nullptr ? std::atoi(linesEnv) : 20000, 1);
    const char* charsEnv = std::getenv("QRB_LOG_CHARS");
    const size_t chars = static_cast<size_t>(std::max(charsEnv != nullptr ? std::atoi(charsEnv) : 0, 0));
    const char* page = std::getenv("QRB_LOG_PAGE");
    const bool shown = page != nullptr && std::string(page) == "shown";
    const char* burstEnv = std::getenv("QRB_LOG_BURST");
    const int burst = std::max(burstEnv != nullptr ? std::atoi(burstEnv) : 100, 1);
    {
        if (shown) window->pctMain->setCurrentWidget(window->tabLog);
        QCoreApplication::processEvents();
        const long startKb = ResidentKb();
        for (int i = 0; i < lines; ++i) {
            std::string text = device::Format("[IRQ] Interupt %4.4x on device %d", i & 0xFFFF, i % 3);
            // The stamp adds 21 characters.
            if (text.size() + 21 < chars) text.append(chars - 21 - text.size(), 'x');
            window->AddLog(text);
            if (i % burst == burst - 1) QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        const long endKb = ResidentKb();
        std::printf(
            "log page %s, %d lines a burst: %d lines, resident memory %ld -> %ld kB, %.2f kB a line\n",
            shown ? "shown" : "hidden", burst, lines, startKb, endKb,
            static_cast<double>(endKb - startKb) / lines);
    }
    CloseWindow();
}

} // namespace
} // namespace qrb::ui
