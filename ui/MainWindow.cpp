/*
 * Builds and runs the program's main window: named actions, the menus and toolbar built on them,
 * three stacked pages (overview, channel control, log), and a three-panel status bar. Every action
 * is registered by name in actions_. ConnectCommand gives it a handler and marks it as connected,
 * and SetCommandEnabled enables only connected actions, so a command without a handler can never
 * be enabled. After construction, FormCreate must succeed before the window is shown; it builds
 * the translator, channel list, optional config server and power events. The first show runs
 * FormShow, which loads the settings and starts the timer. Closing passes through Gate: while it
 * is held the close is deferred; otherwise FormClose saves the settings and writes the stop lock,
 * and FormDestroy tears down in a fixed order. A TBusyPhase disables the device commands and shows
 * a popup for its lifetime.
 */
#include "ui/MainWindow.h"

#include "device/Format.h"
#include "device/Helpers.h"
#include "model/I2CTranslator.h"
#include "ui/ConfigServerControl.h"
#include "ui/MainWindowChannels.h"
#include "ui/OffsetKeyFilter.h"
#include "ui/channels/ScanController.h"
#include "ui/dialogs/MessageService.h"
#include "ui/dialogs/StatusWindows.h"
#include "ui/dialogs/TitleLabel.h"
#include "ui/platform/PowerEvents.h"
#include "ui/texts/QtText.h"
#include "ui/texts/Texts.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdio>
#include <optional>
#include <stdexcept>

namespace qrb::ui {

namespace {

// The address of the maker's home page on the overview page.
constexpr const char* kHomePage = "https://www.qrb-gmbh.de";

// Shown by FormCreate when the user folder cannot be obtained; the reason itself goes only to
// standard error.
constexpr const char* kFolderInaccessible =
    "QRB Ondrix interface software cannot start because user app \r\nfolder is inaccessible.\r\n\r\nMaybe, "
    "this is a permission problem but in general this error\r\nshould never occur. Please contact QRB GmbH "
    "if "
    "error persists.";
// FormCreate appends the caught exception's text after this header.
constexpr const char* kStartFailure =
    "QRB Ondrix interface software cannot start because\r\nof the following "
    "error:\r\n\r\n";

// Image numbers of the main image list used for the row pictures, in ListGlyphs order.
constexpr int kGlyphImages[5] = {45, 75, 74, 76, 60};

// Creates an empty label owned by parent with the given object name; wrap turns on word wrap for
// the longer text labels.
QLabel* NamedLabel(QWidget* parent, const char* name, bool wrap = false) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(wrap);
    return label;
}

// The button copies only the action's icon, not its enabled state, so callers enable or disable
// the button separately (CreateMainPage does). A click triggers the action.
QToolButton* SpeedButton(QWidget* parent, const char* name, QAction* action) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIconSize(QSize(16, 16));
    button->setFixedSize(28, 28);
    button->setAutoRaise(true);
    if (action != nullptr) {
        button->setIcon(action->icon());
        QObject::connect(button, &QToolButton::clicked, action, &QAction::trigger);
    }
    return button;
}

} // namespace

// The index is zero-padded to two digits: 5 gives ":/images/main_05.png" and 45 gives
// ":/images/main_45.png".
QPixmap MainImage(int index) {
    return QPixmap(QStringLiteral(":/images/main_%1.png").arg(index, 2, 10, QLatin1Char('0')));
}

// ---- Construction ---------------------------------------------------------------------------

TOndrixMain::TOndrixMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("OndrixMain"));
    setWindowTitle(QString::fromLatin1(kMainCaption));
    setWindowIcon(QIcon(QStringLiteral(":/images/logo.png")));
    setMinimumSize(kMinWidth, kMinHeight);
    resize(kMinWidth, 600);
    // The clock is a replaceable function; FormShow reads the start time through it.
    Clock = [] { return device::Now(); };

    timMain = new QTimer(this);
    timMain->setObjectName(QStringLiteral("timMain"));
    // A 500 ms tick, started in FormShow, which drives the scan controller's timer work through
    // timMainTimer.
    timMain->setInterval(500);
    connect(timMain, &QTimer::timeout, this, [this] { timMainTimer(); });

    CreateActions();
    CreateMenus();
    CreatePages();

    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("stbMain"));
    bar->setSizeGripEnabled(false);
    // Panels 0 and 2 get a fixed width of 100; FormResize gives panel 1 the rest.
    for (int i = 0; i < 3; ++i) {
        stbPanels[i] = new QLabel(bar);
        stbPanels[i]->setObjectName(QStringLiteral("stbMainPanel%1").arg(i));
        stbPanels[i]->setAlignment(Qt::AlignCenter);
        stbPanels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        bar->addWidget(stbPanels[i]);
    }
    stbPanels[0]->setFixedWidth(100);
    stbPanels[2]->setFixedWidth(100);

    // Errors the gate reports are shown as error boxes.
    Gate.OnError = [](const std::string& text) { Messages().ShowError(text); };
    Gate.OnRescanStart = [this] {
        // Each rescan start increments the counter and flushes pending log repeats. The end sets
        // the done count to the started count, so the two differ only while a rescan runs.
        ++scansStarted_;
        FlushLogRepeats();
    };
    Gate.OnRescanEnd = [this] { scansDone_ = scansStarted_; };
}

// FormDestroy is guarded by destroyed_, so it does nothing here if it has already run.
TOndrixMain::~TOndrixMain() {
    FormDestroy();
}

// The icon is loaded from ":/images/<icon>.png". A second call with the same name replaces the map
// entry; the earlier action stays owned by the window.
QAction* TOndrixMain::AddAction(const char* name, const char* icon) {
    auto* action = new QAction(this);
    action->setObjectName(QString::fromLatin1(name));
    if (icon != nullptr)
        action->setIcon(QIcon(QStringLiteral(":/images/%1.png").arg(QString::fromLatin1(icon))));
    actions_[name] = action;
    return action;
}

// Returns nullptr for a name that is not in defs. Several callers in this file dereference the
// result directly, so those names must be in the table.
QAction* TOndrixMain::Action(const std::string& name) const {
    auto it = actions_.find(name);
    return it == actions_.end() ? nullptr : it->second;
}

void TOndrixMain::CreateActions() {
    // Every action the language switch names; those whose commands come with later components
    // stay disabled until those components connect them.
    struct TDef {
        const char* Name;
        const char* Icon;
        const char* Key;
    };
    // Every action starts disabled and is enabled only through SetCommandEnabled once it has been
    // connected.
    static constexpr TDef defs[] = {
        {"actOnline", nullptr, nullptr},
        {"actOffline", nullptr, nullptr},
        {"actNewScan", "scan", "F12"},
        {"actRescan", nullptr, nullptr},
        {"actexit", "exit", "Alt+F4"},
        {"actDefaultSetup", nullptr, "F2"},
        {"actLoadSetup", "load", "F3"},
        {"actSaveSetup", "save", "F4"},
        {"actSaveAsDefault", nullptr, nullptr},
        {"actClearDefault", nullptr, nullptr},
        {"acteditcut", nullptr, nullptr},
        {"acteditcopy", nullptr, nullptr},
        {"acteditpaste", nullptr, nullptr},
        {"acteditselectall", nullptr, nullptr},
        {"actViewHome", "home", nullptr},
        {"actViewControl", "control", nullptr},
        {"actViewLog", "log", nullptr},
        {"actrefresh", "refresh", "F5"},
        {"actlang", nullptr, nullptr},
        {"actLangGer", nullptr, nullptr},
        {"actLangEng", nullptr, nullptr},
        {"actZeroAdjust", nullptr, nullptr},
        {"actSettings", "settings", nullptr},
        {"actTedsInfo", nullptr, nullptr},
        {"actSaveDevConfig", nullptr, nullptr},
        {"actClearDevConfig", nullptr, nullptr},
        {"actTurnOff", nullptr, nullptr},
        {"actDevLock", "lock", nullptr},
        {"actDevUnlock", "unlock", nullptr},
        {"actDevInformation", "devinfo", "Ctrl+I"},
        {"actDevStatus", "devstatus", "Ctrl+S"},
        {"actChannelContext", nullptr, "Alt+1"},
        {"actSensorContext", nullptr, "Alt+2"},
        {"actRangeContext", nullptr, "Alt+3"},
        {"actCouplingcontext", nullptr, "Alt+4"},
        {"actResistorContext", nullptr, "Alt+5"},
        {"actShuntContext", nullptr, "Alt+6"},
        {"actSenseContext", nullptr, "Alt+7"},
        {"actConnectContext", nullptr, "Alt+8"},
        {"actSupplyContext", nullptr, "Alt+9"},
        {"actOffsetContext", nullptr, "Alt+0"},
        {"actChInfo", nullptr, "Alt+I"},
        {"actAbout", "about", nullptr},
        {"actChannelOffsets", nullptr, nullptr},
    };
    for (const auto& def : defs) {
        QAction* action = AddAction(def.Name, def.Icon);
        // Shortcut strings are parsed by QKeySequence, for example "Alt+F4" or "Ctrl+I".
        if (def.Key != nullptr) action->setShortcut(QKeySequence(QString::fromLatin1(def.Key)));
        action->setEnabled(false);
    }
    // Alt+O also opens the offset window: before the Options menu's mnemonic while the action is
    // enabled, the Options menu otherwise.
    new TOffsetKeyFilter(*this, *Action("actOffsetContext"), QKeyCombination(Qt::AltModifier, Qt::Key_O));

    // The commands of this window.
    ConnectCommand("actexit", [this] {
        // close goes through closeEvent and its Gate check; quit then ends the event loop.
        close();
        QCoreApplication::quit();
    });
    ConnectCommand("actViewHome", [this] { pctMain->setCurrentWidget(tabMain); });
    ConnectCommand("actViewControl", [this] { pctMain->setCurrentWidget(tabControl); });
    ConnectCommand("actViewLog", [this] { pctMain->setCurrentWidget(tabLog); });
    // An empty handler, because SetCommandEnabled enables only connected actions.
    ConnectCommand("actlang", [] {});
    ConnectCommand("actLangGer", [this] { actLangGerExecute(); });
    ConnectCommand("actLangEng", [this] { actLangEngExecute(); });
    ConnectCommand("actSettings", [this] { actSettingsExecute(); });
    // Only the commands that work without a device are enabled here. actViewControl is connected
    // but stays disabled until channels exist.
    for (const char* name :
         {"actexit", "actViewHome", "actViewLog", "actlang", "actLangGer", "actLangEng", "actSettings"})
        SetCommandEnabled(name, true);
    ConnectMainCommands();
    ConnectDeviceCommands();
    ConnectOptionCommands();
}

// An unknown name is ignored and not recorded. connected_ is what makes SetCommandEnabled allow
// enabling. Calling this twice for one name adds a second connection, so the handler would run
// twice.
void TOndrixMain::ConnectCommand(const std::string& name, std::function<void()> handler) {
    QAction* action = Action(name);
    if (action == nullptr) return;
    connected_.insert(name);
    connect(action, &QAction::triggered, this, [handler = std::move(handler)] { handler(); });
}

// An action that no ConnectCommand call has connected stays disabled, whatever value is passed.
void TOndrixMain::SetCommandEnabled(const std::string& name, bool enabled) {
    if (QAction* action = Action(name)) action->setEnabled(enabled && CommandConnected(name));
}

void TOndrixMain::CreateMenus() {
    mnbMain = menuBar();
    mnbMain->setObjectName(QStringLiteral("mnbMain"));
    // Menus are created with empty titles and get a name only; a null parent puts the menu on the
    // menu bar.
    auto menu = [this](QMenu* parentMenu, const char* name) {
        QMenu* m = parentMenu != nullptr ? parentMenu->addMenu(QString()) : mnbMain->addMenu(QString());
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };
    // A nullptr in the list becomes a separator; any other entry must name an action.
    auto add = [this](QMenu* m, std::initializer_list<const char*> names) {
        for (const char* name : names) {
            if (name == nullptr)
                m->addSeparator();
            else
                m->addAction(Action(name));
        }
    };
    miFile = menu(nullptr, "miFile");
    add(miFile, {"actOnline", "actOffline", "actNewScan", nullptr, "actDefaultSetup", "actLoadSetup",
                 "actSaveSetup", "actSaveAsDefault", "actClearDefault", nullptr, "actexit"});
    miEdit = menu(nullptr, "miEdit");
    add(miEdit, {"acteditcut", "acteditcopy", "acteditpaste", nullptr, "acteditselectall"});
    // Called after the edit actions have been added to miEdit.
    ConnectEditMenu();
    miView = menu(nullptr, "miView");
    add(miView, {"actViewHome", "actViewControl", "actViewLog", nullptr, "actrefresh"});
    miOptions = menu(nullptr, "miOptions");
    milanguage = menu(miOptions, "milanguage");
    // Enabled explicitly, so the language submenu can be opened at any time.
    milanguage->menuAction()->setEnabled(true);
    add(milanguage, {"actLangGer", "actLangEng"});
    add(miOptions, {nullptr, "actSettings", "actZeroAdjust", "actTedsInfo"});
    miDevice = menu(nullptr, "miDevice");
    add(miDevice, {"actSaveDevConfig", "actClearDevConfig", nullptr, "actDevInformation", "actDevStatus",
                   nullptr, "actDevLock", "actDevUnlock", nullptr, "actTurnOff"});
    miChannel = menu(nullptr, "miChannel");
    add(miChannel, {"actChannelContext", "actSensorContext", "actRangeContext", "actCouplingcontext",
                    "actResistorContext", "actShuntContext", "actSenseContext", "actConnectContext",
                    "actSupplyContext", "actOffsetContext", nullptr, "actChInfo"});
    miHelp = menu(nullptr, "miHelp");
    add(miHelp, {"actChannelOffsets", nullptr, "actAbout"});
    // Shown once a scan finds channels.
    miDevice->menuAction()->setVisible(false);
    miChannel->menuAction()->setVisible(false);

    atbMain = addToolBar(QString());
    atbMain->setObjectName(QStringLiteral("atbMain"));
    atbMain->setMovable(false);
    atbMain->setIconSize(QSize(16, 16));
    // The toolbar reuses the menu actions, so each enable or disable applies to the menu item and
    // the tool button alike.
    static constexpr const char* toolbar[] = {
        "actNewScan",     "actLoadSetup", "actSaveSetup", nullptr, "actViewHome",
        "actViewControl", "actViewLog",   "actrefresh",   nullptr, "actDevInformation",
        "actDevStatus",   "actDevLock",   "actDevUnlock", nullptr, "actSettings",
        "actAbout",       nullptr,        "actexit"};
    for (const char* name : toolbar) {
        if (name == nullptr)
            atbMain->addSeparator();
        else
            atbMain->addAction(Action(name));
    }

    // The channel menu: its items' states and commands come with the channel list.
    popChannel = new QMenu(this);
    popChannel->setObjectName(QStringLiteral("popChannel"));
    static constexpr const char* channelItems[] = {"miRenamechannel",
                                                   "miBlink",
                                                   nullptr,
                                                   "miChInfo",
                                                   "miDisableChannel",
                                                   nullptr,
                                                   "miOutputFilterOff",
                                                   "miOutputFilterOn",
                                                   "miHydrophone",
                                                   "miOutputfloating",
                                                   nullptr,
                                                   "miTEDS",
                                                   "miTEMP",
                                                   "miAutozero",
                                                   "miClearCharge",
                                                   nullptr,
                                                   "miCopyChannel",
                                                   "miPasteChannel",
                                                   "miResetChannel"};
    for (const char* name : channelItems) {
        if (name == nullptr) {
            popChannel->addSeparator();
        } else if (std::string(name) == "miChInfo") {
            popChannel->addAction(Action("actChInfo"));
        } else {
            QAction* item = popChannel->addAction(QString());
            item->setObjectName(QString::fromLatin1(name));
            item->setEnabled(false);
            ChannelMenuItems[name] = item;
        }
    }
    // Each name here must appear in channelItems; otherwise operator[] would insert a null entry.
    for (const char* name : {"miOutputFilterOff", "miOutputFilterOn", "miHydrophone", "miOutputfloating"})
        ChannelMenuItems[name]->setCheckable(true);

    popHistory = new QMenu(this);
    popHistory->setObjectName(QStringLiteral("popHistory"));
    miShowHistory = popHistory->addAction(QString());
    miShowHistory->setObjectName(QStringLiteral("miShowHistory"));
    miResetHistory = popHistory->addAction(QString());
    miResetHistory->setObjectName(QStringLiteral("miResetHistory"));
    popHistory->addSeparator();
    miRefreshAllStats = popHistory->addAction(QString());
    miRefreshAllStats->setObjectName(QStringLiteral("miRefreshAllStats"));
    // The default item is also what a double-click on the history icon triggers in eventFilter.
    popHistory->setDefaultAction(miShowHistory);
    for (QAction* item : {miShowHistory, miResetHistory, miRefreshAllStats})
        item->setEnabled(false);
}

void TOndrixMain::CreatePages() {
    // Pages are switched with setCurrentWidget, never by index.
    pctMain = new QStackedWidget(this);
    pctMain->setObjectName(QStringLiteral("pctMain"));
    tabMain = CreateMainPage();
    tabControl = CreateControlPage();
    tabLog = CreateLogPage();
    pctMain->addWidget(tabMain);
    pctMain->addWidget(tabControl);
    pctMain->addWidget(tabLog);
    setCentralWidget(pctMain);
    pctMain->setCurrentWidget(tabMain);
}

QWidget* TOndrixMain::CreateMainPage() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("tabMain"));
    auto* layout = new QVBoxLayout(page);
    auto* head = new QHBoxLayout;
    imgLogo = NamedLabel(page, "imgLogo");
    imgLogo->setPixmap(QPixmap(QStringLiteral(":/images/logo.png")));
    head->addWidget(imgLogo);
    auto* titles = new QVBoxLayout;
    lbMainTitle = TitleLabel(page, "lbMainTitle");
    lbMainTitle->setText(QString::fromLatin1(kMainCaption));
    lbMainVersion = NamedLabel(page, "lbMainVersion");
    titles->addWidget(lbMainTitle);
    titles->addWidget(lbMainVersion);
    head->addLayout(titles, 1);
    lbRunMode = NamedLabel(page, "lbRunMode");
    QFont runFont = lbRunMode->font();
    runFont.setBold(true);
    runFont.setPixelSize(16);
    lbRunMode->setFont(runFont);
    head->addWidget(lbRunMode, 0, Qt::AlignTop);
    layout->addLayout(head);

    lbOverview = NamedLabel(page, "lbOverview", true);
    layout->addWidget(lbOverview);

    auto* grid = new QGridLayout;
    // Column 2 holds the topic texts and takes all the extra width.
    grid->setColumnStretch(2, 1);
    const std::array<QToolButton**, 7> buttons = {&sbtRescan,    &sbtViewControl, &sbtViewLog,  &sbtdevinfo,
                                                  &sbtdevstatus, &sbtDevLock,     &sbtdevUnlock};
    static constexpr const char* buttonNames[7] = {"sbtRescan",   "sbtViewControl", "sbtViewLog",
                                                   "sbtdevinfo",  "sbtdevstatus",   "sbtDevLock",
                                                   "sbtdevUnlock"};
    static constexpr const char* buttonActions[7] = {"actNewScan",        "actViewControl", "actViewLog",
                                                     "actDevInformation", "actDevStatus",   "actDevLock",
                                                     "actDevUnlock"};
    // Row i holds the button, a bold header named lbTopic<i+1>Header and a wrapping text named
    // lbTopic<i+1>Text; for i = 0 that is sbtRescan with lbTopic1Header and lbTopic1Text.
    for (int i = 0; i < 7; ++i) {
        *buttons[i] = SpeedButton(page, buttonNames[i], Action(buttonActions[i]));
        const std::string header = "lbTopic" + std::to_string(i + 1) + "Header";
        const std::string text = "lbTopic" + std::to_string(i + 1) + "Text";
        lbTopicHeader[i] = NamedLabel(page, header.c_str());
        QFont bold = lbTopicHeader[i]->font();
        bold.setBold(true);
        lbTopicHeader[i]->setFont(bold);
        lbTopicText[i] = NamedLabel(page, text.c_str(), true);
        grid->addWidget(*buttons[i], i, 0, Qt::AlignTop);
        grid->addWidget(lbTopicHeader[i], i, 1, Qt::AlignTop);
        grid->addWidget(lbTopicText[i], i, 2, Qt::AlignTop);
    }
    // Only the log view is always possible; the scan enables the others.
    for (QToolButton* button :
         {sbtRescan, sbtViewControl, sbtdevinfo, sbtdevstatus, sbtDevLock, sbtdevUnlock})
        button->setEnabled(false);
    layout->addLayout(grid);
    layout->addStretch(1);

    lbWebLink = NamedLabel(page, "lbWebLink");
    lbWebLink->setText(QString::fromLatin1(kHomePage));
    lbWebLink->setCursor(Qt::PointingHandCursor);
    QPalette linkPalette = lbWebLink->palette();
    // Dark blue text with a pointing-hand cursor; only a double-click opens the page, through the
    // event filter.
    linkPalette.setColor(QPalette::WindowText, QColor(0, 0, 0xC0));
    lbWebLink->setPalette(linkPalette);
    lbWebLink->installEventFilter(this);
    layout->addWidget(lbWebLink, 0, Qt::AlignRight);
    return page;
}

namespace {
// How far the history icon reaches past the list's right edge (left 10 from it, 16 wide).
constexpr int kHistoryOverhang = 6;
} // namespace

QWidget* TOndrixMain::CreateControlPage() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("tabControl"));
    auto* layout = new QVBoxLayout(page);
    lbControlTitle = TitleLabel(page, "lbControlTitle");
    lbControlText = NamedLabel(page, "lbControlText", true);
    layout->addWidget(lbControlTitle);
    layout->addWidget(lbControlText);

    gbxControl = new QGroupBox(page);
    gbxControl->setObjectName(QStringLiteral("gbxControl"));
    auto* box = new QVBoxLayout(gbxControl);
    // The history icon and its label are placed by FormResize relative to the list's width.
    auto* strip = new QWidget(gbxControl);
    strip->setObjectName(QStringLiteral("pnlHistory"));
    // A strip 20 pixels high with no layout; FormResize places the icon and the label inside it by
    // absolute moves.
    strip->setFixedHeight(20);
    lbAllStats = NamedLabel(strip, "lbAllStats");
    lbAllStats->setFixedWidth(105);
    lbAllStats->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    imgHistory = NamedLabel(strip, "imgHistory");
    imgHistory->setFixedSize(16, 16);
    // A right-click on the icon opens popHistory at the click point, mapped to global coordinates.
    imgHistory->setContextMenuPolicy(Qt::CustomContextMenu);
    imgHistory->installEventFilter(this);
    connect(imgHistory, &QLabel::customContextMenuRequested, this,
            [this](const QPoint& pos) { popHistory->popup(imgHistory->mapToGlobal(pos)); });
    box->addWidget(strip);

    lbDevControl = new QListWidget(gbxControl);
    lbDevControl->setObjectName(QStringLiteral("lbDevControl"));
    lbDevControl->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lbDevControl->setUniformItemSizes(true);
    lbDevControl->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    lbDevControl->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lbDevControl->setMinimumWidth(816);
    // The list's resize, and the show or hide of its vertical scroll bar, go to eventFilter, which
    // reruns FormResize so the columns follow the visible width.
    lbDevControl->installEventFilter(this);
    lbDevControl->verticalScrollBar()->installEventFilter(this);
    // The history icon sits 10 pixels left of the list's right edge and is 16 wide: the strip
    // above reaches 6 pixels further right than the list, so the icon is never cut.
    auto* listRow = new QHBoxLayout;
    listRow->setContentsMargins(0, 0, 0, 0);
    listRow->addWidget(lbDevControl, 1);
    listRow->addSpacing(kHistoryOverhang);
    box->addLayout(listRow, 1);

    auto* row = new QHBoxLayout;
    cbDevConAllCh = new QCheckBox(gbxControl);
    cbDevConAllCh->setObjectName(QStringLiteral("cbDevConAllCh"));
    rbAdHocMode = new QRadioButton(gbxControl);
    rbAdHocMode->setObjectName(QStringLiteral("rbAdHocMode"));
    // Ad hoc mode is the default; commit and rollback start disabled.
    rbAdHocMode->setChecked(true);
    rbSetupMode = new QRadioButton(gbxControl);
    rbSetupMode->setObjectName(QStringLiteral("rbSetupMode"));
    btnCommit = new QPushButton(gbxControl);
    btnCommit->setObjectName(QStringLiteral("btnCommit"));
    btnCommit->setEnabled(false);
    btnRollback = new QPushButton(gbxControl);
    btnRollback->setObjectName(QStringLiteral("btnRollback"));
    btnRollback->setEnabled(false);
    row->addWidget(cbDevConAllCh);
    row->addSpacing(20);
    row->addWidget(rbAdHocMode);
    row->addWidget(rbSetupMode);
    row->addWidget(btnCommit);
    row->addWidget(btnRollback);
    row->addStretch(1);
    box->addLayout(row);
    layout->addWidget(gbxControl, 1);
    return page;
}

QWidget* TOndrixMain::CreateLogPage() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("tabLog"));
    auto* layout = new QVBoxLayout(page);
    lbLogTitle = TitleLabel(page, "lbLogTitle");
    lbLogText = NamedLabel(page, "lbLogText", true);
    layout->addWidget(lbLogTitle);
    layout->addWidget(lbLogText);
    mmLog = new QPlainTextEdit(page);
    mmLog->setObjectName(QStringLiteral("mmLog"));
    mmLog->setReadOnly(true);
    mmLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    // A bound on the log: the oldest lines go once it holds this many. Full, it holds about 65 MB
    // with lines of an interrupt's length (0.66 kB a line) and about 100 MB with lines of 200
    // characters, shown or hidden.
    mmLog->setMaximumBlockCount(100000);
    // The view follows the newest line as the log shows.
    mmLog->installEventFilter(this);
    layout->addWidget(mmLog, 1);
    auto* buttons = new QHBoxLayout;
    btnLogSave = new QPushButton(page);
    btnLogSave->setObjectName(QStringLiteral("btnLogSave"));
    btnLogClear = new QPushButton(page);
    btnLogClear->setObjectName(QStringLiteral("btnLogClear"));
    buttons->addStretch(1);
    buttons->addWidget(btnLogSave);
    buttons->addWidget(btnLogClear);
    layout->addLayout(buttons);
    connect(btnLogSave, &QPushButton::clicked, this, [this] { btnLogSaveClick(); });
    connect(btnLogClear, &QPushButton::clicked, this, [this] { btnLogClearClick(); });
    return page;
}

// The companion windows are not owned here; main creates them after FormCreate and destroys them
// after this window. The refresh check says no while busy or while the gate is closed, and the
// report is empty when no translator exists.
void TOndrixMain::SetCompanionWindows(TDeviceStatusForm* deviceStatus, TChannelStatusForm* channelStatus,
                                      QDialog* channelOffset) {
    DeviceStatusForm = deviceStatus;
    ChannelStatusForm = channelStatus;
    ChannelOffsetForm = channelOffset;
    if (Channels) Channels->AttachCompanions();
    if (DeviceStatusForm != nullptr) {
        DeviceStatusForm->CanRefresh = [this] { return !Busy && Gate.IsOpen(); };
        DeviceStatusForm->StatusReport = [this] {
            std::string report;
            if (Translator) Translator->DeviceStatusReport(report);
            return report;
        };
    }
}

// ---- Life cycle ---------------------------------------------------------------------------

bool TOndrixMain::FormCreate(const TStartOptions& options) {
    // The single-instance guard was taken by the program entry before anything else.
    ExeFolder = FromQt(QCoreApplication::applicationDirPath());
    // Guarantees a trailing slash: "/opt/app" becomes "/opt/app/", and an empty path becomes "/".
    if (ExeFolder.empty() || ExeFolder.back() != '/') ExeFolder += '/';
    // The timer stays stopped until FormShow, so no scan starts before the window shows.
    timMain->stop();
    FirstScanPending = true;
    SetupModified = Busy = AskingRescan = ReCheckRequest = false;
    ReCheckBase = LastReCheck = 0;
    // English applies until the settings are loaded in FormShow.
    SetLangOffset(LangEnglish);
    // The boxes an earlier window's end closed are shown again.
    ResumeMessageBoxes();

    std::string error;
    UserFolderOK = device::GetUserFolder(UserFolder, error);
    SetupFolder = UserFolder;
    DefaultSetupFile = UserFolder + "/DefaultSetup.xml";
    // Returning false makes main return 0 before any companion window exists.
    if (!UserFolderOK) {
        // The box does not say why; whoever started the program learns it here.
        std::fprintf(stderr, "%s\n", error.c_str());
        Messages().ShowMessage(kFolderInaccessible);
        return false;
    }
    SettingsFile = UserFolder + "/Ondrix.ini";
    SensorDatabaseFile = UserFolder + "/" + "TEDSinfo.bin";

    // Any exception from here on aborts the start with kStartFailure and the exception's text;
    // whatever was built so far is released by FormDestroy.
    try {
        // The factories in options replace the system network source and transport; without them
        // the defaults are used.
        auto source = options.NetworkSource ? options.NetworkSource() : MakeSystemNetworkSource();
        NetworkInfo =
            TNetworkInfo::CreateWithWatch(true, TNetworkInfo::DefaultInterval, true, std::move(source));
        NetworkInfo->Refresh();

        // The interface mask starts empty, with no virtual devices, channels or LAN addresses, and
        // SavedInterfaces starts equal to it.
        Options.Interfaces = device::TInterfaceMask(0);
        SavedInterfaces = Options.Interfaces;
        Options.VirtDevices = 0;
        Options.VirtChannels = 0;
        Options.LANAddresses.clear();

        const device::TI2CTransportFactory factory =
            options.TransportFactory ? options.TransportFactory() : device::DefaultTransportFactory();
        Translator = std::make_unique<model::TI2CTranslator>(device::TInterfaceMask(0), false, factory);
        AssignTranslatorEvents();
        // Register dumps are produced but have no handler, so none reaches the log.
        Translator->RegisterDump = true;

        // A database that cannot be read is logged and shown once the window is; the program
        // starts with an empty one, and the file is protected from saving.
        if (!Translator->LoadSensorDatabase(SensorDatabaseFile))
            sensorDatabaseError_ = Translator->LastFileError;

        // Loads the five row pictures in the order given by kGlyphImages.
        for (int i = 0; i < 5; ++i)
            ListGlyphs[i] = MainImage(kGlyphImages[i]);
        HistoryList.clear();

        // The channel list, its menus and the scan; the scan keeps its own idle pass.
        Channels = std::make_unique<TMainWindowChannels>(*this);

        // With HaveArguments the given argument list is searched for the switch; otherwise the
        // process's own command line is searched.
        const bool configServer = options.HaveArguments
                                      ? device::HasCommandLineSwitch("configServer", options.Arguments)
                                      : device::HasCommandLineSwitch("configServer");
        // The config server exists only with the configServer switch; a factory that returns null
        // leaves it off.
        if (configServer) {
            ConfigServer = options.ConfigServerFactory ? options.ConfigServerFactory(*this)
                                                       : CreateConfigServerControl(*this);
            if (ConfigServer) ConfigServer->Activate("127.0.0.1", 8888, 2);
        }

        PowerEvents = new TPowerEvents(this);
        // The handler's return value is passed back to the power event source.
        PowerEvents->OnPowerEvent = [this](int code) { return WMPowerBroadcast(code); };
        PowerEvents->Connect();
    } catch (const std::exception& e) {
        Messages().ShowMessage(std::string(kStartFailure) + e.what());
        return false;
    }
    return true;
}

void TOndrixMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // FormShow runs on the first show only; showing again after a hide does not repeat it.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TOndrixMain::FormShow() {
    // Starting the timer again at the end restarts its interval.
    timMain->start();
    pctMain->setCurrentWidget(tabMain);
    // The control page stays unavailable until a scan finds channels.
    Action("actViewControl")->setEnabled(false);
    // The settings are loaded before the language is applied and the debug level is set, since
    // both read the loaded options.
    LoadSettings();
    ApplyLanguage();
    if (Translator) Translator->SetDebugLevel(Options.DebugLevel);

    const double now = Clock();
    // The first log line is the start time in the locale's short date and long time formats.
    AddLog(device::FormatDateTime(device::GetShortDateFormat() + " " + device::GetLongTimeFormat(), now));
    AddLog(std::string(kApplicationTitle) + " " + device::GetProgramVersion());
    if (Options.Interfaces.HasLAN() && NetworkInfo) {
        AddLog(device::Format("Winsocket Version: %s", NetworkInfo->WinsockVersion()));
        for (const auto& entry : NetworkInfo->IpMaskList())
            AddLog(device::Format("Network found: %s", entry));
    }
    AddLog("");
    if (!settingsError_.empty())
        AddLog(device::Format("[ERR] the settings file could not be read, the defaults are used: %s",
                              settingsError_));
    if (!sensorDatabaseError_.empty()) {
        AddLog("[ERR] " + sensorDatabaseError_);
        // Queued, so the box opens only after the show and FormShow have finished.
        QMetaObject::invokeMethod(
            this, [this] { Messages().ShowMessage(sensorDatabaseError_); }, Qt::QueuedConnection);
    }
    setWindowTitle(QString::fromLatin1(kMainCaption));
    if (ChannelStatusForm != nullptr) ChannelStatusForm->Translator = Translator.get();
    timMain->start();
    FormResize();
    // A Terminate or RequestClose that came before the first show set closeAfterShow_; the close
    // is queued so it runs after the show completes.
    if (closeAfterShow_)
        QMetaObject::invokeMethod(
            this, [this] { close(); }, Qt::QueuedConnection);
}

void TOndrixMain::Terminate() {
    // Nothing the user did not confirm reaches a device any more: no queued work, timer or scan
    // runs but the close, every device request but the close's stop lock is refused (a running
    // scan stops at its next one), and every box and dialog ends as cancelled.
    Gate.End();
    if (Translator && Translator->HAL) Translator->HAL->End();
    EndMessageBoxes();
    RequestClose();
}

// Before the first show, closing is deferred to FormShow, so FormShow never runs on a closed
// window.
void TOndrixMain::RequestClose() {
    if (!shown_) {
        closeAfterShow_ = true;
        return;
    }
    close();
}

void TOndrixMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    FormResize();
}

void TOndrixMain::FormResize() {
    try {
        // Panel 1 gets the frame width minus 215, clamped at 0: an 800-pixel frame gives 585.
        stbPanels[1]->setFixedWidth(std::max(0, frameGeometry().width() - 215));
        const int listWidth = lbDevControl->width();
        // With a list 816 wide and no scroll bar, the icon goes to x 806 and lbAllStats to 696,
        // and the columns come out as offset 720–783 and supply from 656. A visible scroll bar
        // shifts all of these left by its width.
        int historyLeft = listWidth - 10;
        int x = listWidth - 33;
        // isVisibleTo is checked relative to the list, so the result holds even while the window
        // itself is hidden.
        if (lbDevControl->verticalScrollBar()->isVisibleTo(lbDevControl)) {
            const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, lbDevControl);
            x -= bar;
            historyLeft -= bar;
        }
        imgHistory->move(historyLeft, 2);
        lbAllStats->move(historyLeft - 110, 0);
        OffsetColumnRight = x;
        OffsetColumnLeft = x - 63;
        SupplyColumnLeft = x - 127;
    } catch (...) {
        // The column bounds keep their old values.
    }
}

bool TOndrixMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lbDevControl->verticalScrollBar() &&
        (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        FormResize();
    } else if (watched == mmLog && event->type() == QEvent::Show) {
        // FollowLog runs each time the log view is shown.
        FollowLog();
    } else if (watched == lbDevControl && event->type() == QEvent::Resize) {
        FormResize();
    } else if (watched == lbWebLink && event->type() == QEvent::MouseButtonDblClick) {
        lbWebLinkDblClick();
        // The double-click is consumed and not passed on to the label.
        return true;
    } else if (watched == imgHistory && event->type() == QEvent::MouseButtonDblClick) {
        // The default item of the history menu, enabled as the menu's opening would enable it.
        miShowHistory->setEnabled(!HistoryList.empty());
        miShowHistory->trigger();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// Closing is decided by the gate: either a deferred close now, or the final close.
void TOndrixMain::closeEvent(QCloseEvent* event) {
    if (Gate.IsHeld()) {
        // A scan or busy phase runs: the window closes once it has ended, before anything
        // else that waits, and no box on the way there waits for an answer. A scan ends at its
        // next device request, as at a termination.
        event->ignore();
        // Only a running scan has its device access ended; any other busy phase is left to finish.
        if (Channels && Channels->Scan().Scanning() && Translator && Translator->HAL) Translator->HAL->End();
        EndMessageBoxes();
        // closeQueued_ keeps repeated close attempts from queueing more than one deferred close.
        if (!closeQueued_) {
            closeQueued_ = true;
            Gate.RunFirstWhenOpen([this] {
                closeQueued_ = false;
                close();
            });
        }
        return;
    }
    // closing_ makes Gate.Shut and FormClose run only once, even if closeEvent is entered again.
    if (!closing_) {
        closing_ = true;
        // The program ends: no queued scan or request runs any more.
        Gate.Shut();
        FormClose();
    }
    event->accept();
    // Closing the main window ends the application, whatever other windows are open.
    if (DeviceStatusForm != nullptr) DeviceStatusForm->hide();
    if (ChannelStatusForm != nullptr) ChannelStatusForm->hide();
    QCoreApplication::quit();
}

namespace {

// A settings save refused at close is told as Apply tells it; once the boxes have ended (a
// termination, a close during a scan) no box shows, and standard error gets the text.
void TellCloseSaveError(const std::string& error) {
    // Once the message boxes have ended, no box could be answered, so the text is written and
    // flushed to standard error instead.
    if (MessageBoxesEnded()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::fflush(stderr);
        return;
    }
    Messages().ShowError(error);
}

} // namespace

// Two separate try blocks, so a failing settings save does not prevent the stop lock from being
// written, and neither failure stops the close.
void TOndrixMain::FormClose() {
    try {
        // Settings that were never read are not written over the file (nor is a file that
        // cannot be read: the save refuses it). The window closes all the same, but a lost
        // save is told.
        std::string error;
        if (settingsLoaded_ && !SaveSettings(error)) TellCloseSaveError(error);
    } catch (...) {
    }
    try {
        if (Translator && settingsLoaded_) {
            // The one write a termination still lets through: to the model's devices, and to those
            // a scan the end cut short left out of the model.
            std::optional<device::TI2CHAL::TWriteAllowance> allowed;
            // The allowance lasts until the end of this block and covers only the stop-lock writes
            // below.
            if (Translator->HAL) allowed.emplace(*Translator->HAL);
            Translator->SetDeviceLock(Options.SWStopLock);
            if (Channels) Channels->Scan().LockWhatACutScanLeft(Options.SWStopLock);
        }
    } catch (...) {
    }
}

// Runs at most once, from main's teardown through the destructor or from an earlier direct call.
void TOndrixMain::FormDestroy() {
    if (destroyed_) return;
    destroyed_ = true;
    timMain->stop();
    // The server's connection threads use the translator: it stops first.
    try {
        if (ConfigServer) ConfigServer->Deactivate();
    } catch (...) {
    }
    try {
        // The row pictures are released before the channel list that draws them.
        for (auto& glyph : ListGlyphs)
            glyph = QPixmap();
        // The channel list goes before the translator. The status form's translator pointer is
        // cleared before the translator is freed, so it never refers to a freed translator.
        Channels.reset();
        HistoryList.clear();
        if (ChannelStatusForm != nullptr) ChannelStatusForm->Translator = nullptr;
        Translator.reset();
        NetworkInfo.reset();
    } catch (...) {
    }
    // The config server object is released last, outside the try block, after its threads were
    // stopped above.
    ConfigServer.reset();
}

// The four suspend and standby codes disconnect the devices once the gate opens, then release the
// inhibitor so the system can go on, and return 1. The three resume codes start a rescan. Any
// other code returns 0.
int TOndrixMain::WMPowerBroadcast(int code) {
    switch (code) {
    case kPowerQuerySuspend:
    case kPowerQueryStandby:
    case kPowerSuspend:
    case kPowerStandby:
        if (Translator) {
            Gate.RunWhenOpen([this] {
                if (Translator) Translator->Disconnect();
                if (PowerEvents != nullptr) PowerEvents->ReleaseInhibitor();
            });
        } else if (PowerEvents != nullptr) {
            PowerEvents->ReleaseInhibitor();
        }
        return 1;
    case kPowerResumeCritical:
    case kPowerResumeSuspend:
    case kPowerResumeStandby:
        actRescanExecute();
        return 0;
    default:
        return 0;
    }
}

// Opens the home page in the desktop's default handler; if that fails, text 1039 is shown.
void TOndrixMain::lbWebLinkDblClick() {
    if (!QDesktopServices::openUrl(QUrl(QString::fromLatin1(kHomePage))))
        Messages().ShowMessage(GetText(1039));
}

// ---- Scanning -------------------------------------------------------------------------------

void TOndrixMain::actRescanExecute() {
    // Without a translator (a start that failed) there is nothing to scan. Once the channel list
    // exists its scan controller decides; before that the gate takes the request.
    if (!Translator) return;
    if (Channels)
        Channels->Scan().actRescanExecute();
    else
        Gate.RequestRescan();
}

// Once the channel list exists, the scan controller does all the timer work. Without it, the first
// tick starts the first scan once.
void TOndrixMain::timMainTimer() {
    if (Channels) {
        Channels->Scan().timMainTimer();
        return;
    }
    if (FirstScanPending) {
        FirstScanPending = false;
        actRescanExecute();
    }
}

void TOndrixMain::FormIdle() {
    if (Channels) Channels->Scan().FormIdle();
}

// False without a translator, and also when the last scan found no channels.
bool TOndrixMain::ChannelsPresent() const {
    return Translator && Translator->ChannelCount() > 0;
}

// ---- Busy indication ----------------------------------------------------------------------

TOndrixMain::TBusyPhase::TBusyPhase(TOndrixMain& window, int headerId, int textId)
    : window_(window), guard_(window.Gate) {
    // Busy starts before the popup is created. guard_, built from the gate, keeps Gate.IsHeld true
    // for the phase's lifetime, which is what defers closeEvent.
    window_.BeginBusy();
    try {
        popup_ = std::make_unique<TBusyPopup>(GetText(headerId), GetText(textId), &window_);
    } catch (...) {
        // No destructor runs for a phase that did not start: end the busy state here.
        window_.EndBusy();
        // The exception is rethrown after the busy state is undone, so the caller sees the popup
        // failure.
        throw;
    }
}

TOndrixMain::TBusyPhase::~TBusyPhase() {
    // The popup goes before the controls are re-enabled.
    popup_.reset();
    window_.EndBusy();
}

// The 100 ms sleep and the pending events let the popup paint before the call blocks. The result
// is false without calling when a termination has arrived; otherwise it is the call's own result.
bool TOndrixMain::RunLongOperation(int headerId, int textId, const std::function<bool()>& call) {
    TBusyPhase phase(*this, headerId, textId);
    device::MainLoop().Sleep(100);
    QCoreApplication::processEvents();
    // A termination in the pending events: the operation does not start.
    if (Gate.IsEnding()) return false;
    return call();
}

// Disables the menu bar, toolbar and pages together with the device commands. The wait cursor is
// pushed onto Qt's override stack, so each BeginBusy needs exactly one EndBusy.
void TOndrixMain::BeginBusy() {
    mnbMain->setEnabled(false);
    atbMain->setEnabled(false);
    pctMain->setEnabled(false);
    for (const char* name : {"actNewScan", "actRescan", "actTedsInfo", "actDefaultSetup", "actLoadSetup",
                             "actSaveSetup", "actrefresh", "actSaveDevConfig", "actClearDevConfig",
                             "actTurnOff", "actDevLock", "actDevUnlock", "actDevInformation", "actDevStatus"})
        SetCommandEnabled(name, false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void TOndrixMain::EndBusy() {
    mnbMain->setEnabled(true);
    atbMain->setEnabled(true);
    pctMain->setEnabled(true);
    // Scan, rescan and sensor info come back unconditionally, though only if connected. The device
    // commands depend on a scan having found channels.
    for (const char* name : {"actNewScan", "actRescan", "actTedsInfo"})
        SetCommandEnabled(name, true);
    const bool channels = ChannelsPresent();
    for (const char* name :
         {"actSaveSetup", "actLoadSetup", "actrefresh", "actDefaultSetup", "actSaveDevConfig",
          "actClearDevConfig", "actTurnOff", "actDevInformation", "actDevStatus"})
        SetCommandEnabled(name, channels);
    // Lock and unlock exclude each other: with channels present on a locked device only unlock is
    // enabled, and with no channels neither is.
    const bool locked = Translator && Translator->DeviceLocked;
    SetCommandEnabled("actDevLock", channels && !locked);
    SetCommandEnabled("actDevUnlock", channels && locked);
    QApplication::restoreOverrideCursor();
    // Gives the window focus back after the popup has closed.
    activateWindow();
}

} // namespace qrb::ui
