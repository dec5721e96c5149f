/*
 * Sets up the Qt application object, turns exceptions that escape event handlers into error boxes,
 * relays termination signals into the event loop, and copies the system locale into the device
 * format settings. The constructor names the application, registers the compiled-in resources and
 * the Tahoma fonts, and keeps windows on screen. Signals travel through a self-pipe:
 * CatchTerminationSignals creates the pipe and installs the handler, and WatchTerminationSignals
 * then reads it from the event loop, so the two must be called in that order. ApplyUserLocale
 * leaves the format settings untouched under the C locale.
 */
#include "ui/Application.h"

#include "device/Format.h"
#include "device/I2CHAL.h"
#include "ui/dialogs/MessageService.h"
#include "ui/platform/ScreenPlacement.h"
#include "ui/platform/UserLocale.h"
#include "ui/texts/QtText.h"

#include <QFile>
#include <QFontDatabase>
#include <QLocale>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <exception>

// Q_INIT_RESOURCE cannot be used inside a namespace, so it sits in this free function outside
// qrb::ui.
static void InitShellResources() {
    Q_INIT_RESOURCE(resources);
}

namespace qrb::ui {

TOndrixApplication::TOndrixApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("OndrixQRB"));
    InitResources();
    RegisterTahoma();
    // Every window and dialog opens whole on its screen, however its code placed it.
    KeepWindowsOnScreen(*this);
}

// Any std::exception thrown from any event handler ends up here and is shown with its text.
// Returning false reports the event as unhandled, and the event loop keeps running.
bool TOndrixApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        Messages().ShowError(e.what());
    } catch (...) {
        Messages().ShowError("Unknown exception");
    }
    return false;
}

namespace {

// Read end [0] and write end [1] of the self-pipe; both stay -1 until CatchTerminationSignals
// succeeds. The signal handler and the drain in WatchTerminationSignals share them.
int signalPipe[2] = {-1, -1};

void NoteSignal(int) {
    // The hardware layer sees it before its next request, also while a scan blocks the main loop.
    device::NoteTerminationSignal();
    // Runs in signal context, so it does no more than one write. The pipe is non-blocking: if it
    // is full the byte is lost, but the bytes already pending will still wake the reader.
    if (signalPipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
    }
}

} // namespace

void CatchTerminationSignals() {
    // A second call returns at once. If pipe2 fails, no handler is installed, and
    // WatchTerminationSignals then does nothing.
    if (signalPipe[0] >= 0 || pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaction(sig, &action, nullptr);
}

// The notifier belongs to owner and is deleted with it. The callback is kept in a shared_ptr so
// the connected lambda and the queued lambda share one callable.
void WatchTerminationSignals(QObject* owner, std::function<void()> onSignal) {
    if (signalPipe[0] < 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, owner);
    auto handler = std::make_shared<std::function<void()>>(std::move(onSignal));
    auto drain = [handler] {
        char buffer[16];
        bool any = false;
        // Reads until the non-blocking pipe is empty (read then returns -1), so several signals
        // that arrive together give a single call.
        while (read(signalPipe[0], buffer, sizeof buffer) > 0)
            any = true;
        // The queued first drain calls the handler only if a signal had already arrived.
        if (any) (*handler)();
    };
    QObject::connect(notifier, &QSocketNotifier::activated, owner, drain);
    // A signal noted before the watch started.
    QMetaObject::invokeMethod(owner, drain, Qt::QueuedConnection);
}

void InitResources() {
    // The static initializer runs once, so any number of InitResources calls register the
    // resources only once.
    static const bool done = [] {
        InitShellResources();
        return true;
    }();
    (void)done;
}

// Files that do not exist are skipped, and so are fonts Qt rejects. The result is the count of
// fonts added, 0 if none.
int RegisterTahoma() {
    int added = 0;
    for (const char* file : kTahomaFiles)
        if (QFile::exists(QString::fromLatin1(file)) &&
            QFontDatabase::addApplicationFont(QString::fromLatin1(file)) >= 0)
            ++added;
    return added;
}

void ApplyUserLocale() {
    const QLocale locale = QLocale::system();
    // Under the C locale the current format settings stay as they are.
    if (locale.language() == QLocale::C) return;
    device::TFormatSettings settings = device::GetFormatSettings();
    settings.DecimalSeparator = FromQt(locale.decimalPoint());
    settings.ThousandSeparator = FromQt(locale.groupSeparator());
    // The date and time separators are fixed, whatever the locale uses.
    settings.DateSeparator = "/";
    settings.TimeSeparator = ":";
    settings.ShortDateFormat = QtPatternToClassLibrary(FromQt(locale.dateFormat(QLocale::ShortFormat)));
    settings.LongDateFormat = QtPatternToClassLibrary(FromQt(locale.dateFormat(QLocale::LongFormat)));
    settings.ShortTimeFormat = QtPatternToClassLibrary(FromQt(locale.timeFormat(QLocale::ShortFormat)));
    settings.LongTimeFormat = QtPatternToClassLibrary(FromQt(locale.timeFormat(QLocale::LongFormat)));
    // An empty AM or PM text from the locale keeps the previous string.
    if (!locale.amText().isEmpty()) settings.TimeAMString = FromQt(locale.amText());
    if (!locale.pmText().isEmpty()) settings.TimePMString = FromQt(locale.pmText());
    device::SetFormatSettings(settings);
}

} // namespace qrb::ui
