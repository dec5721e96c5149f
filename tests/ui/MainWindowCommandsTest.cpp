// The main window's file, edit and about commands over two simulated amplifiers of eight
// channels, answered through the scripted message and file-dialog service: saving picks XML only
// for ".xml", a name without extension takes the chosen file type's, loading asks as the options
// say and keeps the fan fast enough, a failed load leaves nothing behind, the default setup file,
// the busy scope after an exception, the edit commands by focus, and a saved setup that a fresh
// start loads back.

#include "device/FileUtil.h"
#include "device/Helpers.h"
#include "device/sim/I2CVirtualControl.h"
#include "model/I2CTranslator.h"
#include "tests/support/VirtualMainLoop.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/MainWindow.h"
#include "ui/MainWindowChannels.h"
#include "ui/channels/ChannelList.h"
#include "ui/channels/ColumnMenus.h"
#include "ui/dialogs/MessageService.h"
#include "ui/dialogs/StatusWindows.h"
#include "ui/texts/Texts.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace qrb::ui {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so line ends stay as written. A file that cannot be opened
// yields an empty string, and the prefix checks on it then fail.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What a channel's setup consists of, for comparing two starts.
struct TChannelSetup {
    model::TSensorType Type;
    device::TChannelImage Image;
    std::string Name;
    // Defaulted member-wise equality, so EXPECT_EQ on two vectors of setups compares type, current
    // image and name of every channel, in channel order.
    bool operator==(const TChannelSetup&) const = default;
};

// Each test gets a window over two simulated eight-channel devices, so 16 channels. The scripted
// message service records every question, message and file dialog, and answers them from its queue
// of Answers.
class MainWindowCommands : public ::testing::Test, protected test::TMainWindowFixture {
protected:
    test::TInstalledVirtualMainLoop loop;
    TScriptedMessageService script;
    // Declared after script, so it is destroyed before it. The scoped installation never outlives
    // the service it installs.
    std::unique_ptr<TScopedMessageService> installed;
    fs::path files; // where the tests save their setups

    // The order matters. The application must exist before any widget, and the script is installed
    // before the window starts so its start-up messages are recorded. The config home is entered
    // before settings are written, and the setups folder lies inside it.
    void SetUp() override {
        test::EnsureApplication();
        installed = std::make_unique<TScopedMessageService>(script);
        ASSERT_NO_FATAL_FAILURE(EnterConfigHome());
        files = configHome / "setups";
        fs::create_directories(files);
        Start(2);
    }

    // The window goes first, while the installed service still exists. English is restored because
    // the about test switches languages.
    void TearDown() override {
        window.reset();
        SetLangOffset(LangEnglish);
    }

    // A start with devices simulated amplifiers of eight channels, scanned by the first tick.
    void Start(int devices) {
        // The old window is destroyed before the settings are rewritten, so a restart never leaves
        // two windows over the same settings.
        window.reset();
        ASSERT_NO_FATAL_FAILURE(WriteSettings(SimulatedSettings(devices, 8)));
        ASSERT_NO_FATAL_FAILURE(StartWindow(test::TestStartOptions(), false));
        // One call to the timer's handler performs the scan. For example, Start(2) must find 16
        // channels and Start(1) must find 8.
        window->timMainTimer();
        ASSERT_EQ(window->Translator->ChannelCount(), 8 * devices);
        // Clearing here makes each test's counts of records and answers start from zero, without
        // the start's own messages.
        script.Clear();
    }

    // The pointer from GetChannel is dereferenced as is, so i must be below ChannelCount.
    model::TQRBRawChannel& Ch(int i) { return *window->Translator->GetChannel(i); }

    // Both the type change and NewConfig are asserted, so a refused change stops the test instead
    // of comparing setups that never changed.
    void SetType(int i, model::TSensorType type) {
        ASSERT_TRUE(window->Translator->SetSensorType(i, type));
        ASSERT_TRUE(window->Translator->NewConfig(0, true));
    }

    // The enabled check comes before the trigger, so a test fails, naming the command, at the
    // point where a command is unexpectedly disabled.
    void Trigger(const char* name) {
        QAction* action = window->Action(name);
        ASSERT_NE(action, nullptr);
        ASSERT_TRUE(action->isEnabled()) << name;
        action->trigger();
    }

    // Saves through the save command with the scripted dialog answering fileName.
    void SaveAs(const std::string& fileName) {
        // Queued answers are consumed in order, and the scripted save dialog takes this one as the
        // name the user typed.
        script.Answers.push_back(fileName);
        Trigger("actSaveSetup");
    }

    // The file name goes first because the open dialog comes first. The extra answers follow for
    // the questions the load asks, in the order it asks them.
    void LoadFrom(const std::string& fileName, std::initializer_list<const char*> answers = {}) {
        script.Answers.push_back(fileName);
        for (const char* a : answers)
            script.Answers.push_back(a);
        Trigger("actLoadSetup");
    }

    // A snapshot in channel order, compared before and after a save and load to prove the setup
    // came back.
    std::vector<TChannelSetup> Setups() {
        std::vector<TChannelSetup> out;
        for (int i = 0; i < window->Translator->ChannelCount(); ++i)
            out.push_back({Ch(i).SensorType, Ch(i).Current, Ch(i).ChannelName});
        return out;
    }

    // Only the headers of confirmation questions are kept, in the order asked; messages and file
    // dialogs are skipped.
    std::vector<std::string> ConfirmHeaders() const {
        std::vector<std::string> out;
        for (const auto& r : script.Records)
            if (r.Kind == TMessageKind::Confirm) out.push_back(r.Header);
        return out;
    }

    // Reaches the simulated devices behind the translator's hardware layer, so tests can read and
    // set each virtual master's fan speed. EXPECT is used because gtest's ASSERT macros only work
    // in functions returning void.
    device::TI2CVirtualControl& Simulator() {
        auto* control = dynamic_cast<device::TI2CVirtualControl*>(window->Translator->HAL->VirtualControl());
        EXPECT_NE(control, nullptr);
        return *control;
    }

    // Activating the window first lets setFocus take effect. The assert catches a widget that
    // could not take the focus.
    void Focus(QWidget* widget) {
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        widget->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), widget);
    }

    // Runs the four update handlers directly, so the enabled states match the present focus and
    // selection when they are read.
    void UpdateEdit() {
        window->acteditcutUpdate();
        window->acteditcopyUpdate();
        window->acteditpasteUpdate();
        window->acteditselectallUpdate();
    }

    // Keyed by action name, so a mismatch in EXPECT_EQ shows which command differs.
    std::map<std::string, bool> EditStates() {
        UpdateEdit();
        std::map<std::string, bool> states;
        for (const char* name : {"acteditcut", "acteditcopy", "acteditpaste", "acteditselectall"})
            states[name] = window->Action(name)->isEnabled();
        return states;
    }
};

// ---- The file dialogs' extension rule -------------------------------------------------------

TEST(DialogExtension, ANameWithoutOneTakesTheChosenFileTypesExtension) {
    // Three requests: two concrete types with a default, a log filter whose second type is a
    // wildcard, and one with neither.
    TFileDialogRequest setup;
    setup.Filter = "Ondrix xml setup|*.xml|Ondrix raw setup|*.prs";
    setup.DefaultExt = "*.xml";
    TFileDialogRequest log;
    log.Filter = "Logfiles|*.log|All files|*.*";
    log.DefaultExt = "*.log";
    TFileDialogRequest bare;
    bare.Filter = "All files|*.*";
    struct TCase {
        const TFileDialogRequest* Request;
        std::string Typed;
        int Filter;
        std::string Result;
    } cases[] = {
        {&setup, "/x/a", 0, "/x/a.xml"},     {&setup, "/x/a", 1, "/x/a.prs"},
        {&setup, "/x/a.XML", 1, "/x/a.XML"}, {&setup, "/x/a.txt", 0, "/x/a.txt"},
        {&setup, "/x.d/a", 1, "/x.d/a.prs"}, {&setup, "/x/a", 7, "/x/a.xml"}, // outside: default
        {&log, "/x/b", 0, "/x/b.log"},       {&log, "/x/b", 1, "/x/b.log"},   // wildcard: default
        {&bare, "/x/c", 0, "/x/c"},          {&setup, "/x/", 0, "/x/"},
    };
    // Traced cases: "/x/a" with filter 1 takes the second pattern, ".prs". "/x/a.XML" keeps an
    // extension of any case. In "/x.d/a" the dot in the folder is no extension. "/x/" has no name,
    // so it is left as is.
    for (const TCase& c : cases)
        EXPECT_EQ(WithDialogExtension(c.Typed, *c.Request, c.Filter), c.Result) << c.Typed << " " << c.Filter;
}

// The real dialog: the file type chosen by the user decides the extension of a name typed
// without one (it used to be ".xml" whatever the filter).
TEST(WidgetFileDialog, ANameTypedWithoutExtensionTakesTheChosenFileType) {
    // The test environment must set XDG_CONFIG_HOME; the dialog opens in a folder below it.
    test::EnsureApplication();
    const char* base = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(base, nullptr);
    const fs::path folder = fs::path(base) / "WidgetFileDialog";
    fs::create_directories(folder);
    TFileDialogRequest request;
    request.Title = "Setup";
    request.Filter = "Ondrix xml setup|*.xml|Ondrix raw setup|*.prs";
    request.DefaultExt = "*.xml";
    request.InitialFolder = folder.string();
    request.FileName = "newSetup.xml";
    // Each pass queues its timer before SaveFileName opens the modal dialog. The zero-delay timer
    // then runs inside the dialog's own event loop, with filter 1 first and then filter 0.
    for (int filter : {1, 0}) {
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(types, nullptr);
            ASSERT_NE(name, nullptr);
            // What the combo box does when the user picks a type.
            types->setCurrentIndex(filter);
            // QComboBox emits activated and textActivated only on user interaction, not on
            // setCurrentIndex, so both signals are emitted by hand to reach the dialog's handlers.
            emit types->activated(filter);
            emit types->textActivated(types->itemText(filter));
            name->setText(QStringLiteral("a"));
            static_cast<QDialog*>(dialog)->accept(); // the OK button
        });
        TWidgetMessageService service;
        std::string fileName;
        // The accepted dialog returns the full path, so the expectation joins the folder with "a"
        // and the chosen type's extension.
        ASSERT_TRUE(service.SaveFileName(request, fileName));
        EXPECT_EQ(fileName, (folder / (filter == 1 ? "a.prs" : "a.xml")).string()) << filter;
    }
}

// ---- Save -----------------------------------------------------------------------------------

TEST_F(MainWindowCommands, SaveWritesXmlOnlyForTheExactLowerCaseExtension) {
    const std::string a = (files / "a").string();
    SaveAs(a + ".xml");
    // Exactly two records: the save dialog, then the message that reports the save.
    ASSERT_EQ(script.Records.size(), 2u);
    const TFileDialogRequest& dialog = script.Records[0].Dialog;
    EXPECT_EQ(script.Records[0].Kind, TMessageKind::SaveFile);
    EXPECT_EQ(dialog.Title, "Save setup ...");
    EXPECT_EQ(dialog.Filter, "Ondrix xml setup|*.xml|Ondrix raw setup|*.prs");
    EXPECT_EQ(dialog.FileName, "newSetup.xml");
    EXPECT_EQ(dialog.InitialFolder, window->UserFolder);
    // rfind with position 0 is a starts-with test: the file opens with the XML declaration.
    EXPECT_EQ(ReadAll(a + ".xml").rfind("<?xml", 0), 0u);
    EXPECT_FALSE(fs::exists(a + ".prs"));
    EXPECT_EQ(script.MessageTexts().back(), "Setup successfully saved as:\r\n\r\n\"" + a + ".xml\"");
    EXPECT_EQ(window->windowTitle(), QStringLiteral("QRB Ondrix Interface Software - a.xml"));
    // SetupFolder becomes the saved file's folder with a trailing slash. The second save checks
    // that its dialog opens there.
    EXPECT_EQ(window->SetupFolder, files.string() + "/");
    EXPECT_FALSE(window->SetupModified);

    // Capitals: a raw setup, under the name SaveSetup gives it; the next dialog opens here.
    fs::remove(a + ".xml");
    // Marked modified again, so the check that a save clears the flag means something.
    window->SetupModified = true;
    script.Clear();
    SaveAs(a + ".XML");
    EXPECT_EQ(script.Records[0].Dialog.InitialFolder, files.string() + "/");
    EXPECT_TRUE(fs::exists(a + ".prs"));
    EXPECT_FALSE(fs::exists(a + ".xml"));
    EXPECT_FALSE(fs::exists(a + ".XML"));
    // Not starting with the declaration shows the raw format was written.
    EXPECT_NE(ReadAll(a + ".prs").rfind("<?xml", 0), 0u);
    EXPECT_EQ(script.MessageTexts().back(), "Setup successfully saved as:\r\n\r\n\"" + a + ".prs\"");
    EXPECT_EQ(window->windowTitle(), QStringLiteral("QRB Ondrix Interface Software - a.prs"));
    EXPECT_FALSE(window->SetupModified);
}

TEST_F(MainWindowCommands, ANameWithoutExtensionIsSavedAsTheChosenFileType) {
    const std::string b = (files / "b").string();
    // FilterIndex is the file type the scripted dialog reports as chosen: b with 1 becomes b.prs,
    // and with 0 it becomes b.xml.
    script.FilterIndex = 1;
    SaveAs(b);
    EXPECT_TRUE(fs::exists(b + ".prs"));
    EXPECT_FALSE(fs::exists(b + ".xml"));
    script.FilterIndex = 0;
    SaveAs(b);
    EXPECT_EQ(ReadAll(b + ".xml").rfind("<?xml", 0), 0u);
}

// The scripted service with the program's real save dialog.
class TRealSaveDialog : public TScriptedMessageService {
public:
    // Only the save dialog is the real widget dialog; every other message still goes through the
    // script and is recorded.
    bool SaveFileName(const TFileDialogRequest& request, std::string& fileName) override {
        return TWidgetMessageService().SaveFileName(request, fileName);
    }
};

// The real save dialog: typed is entered and accepted; a question that follows is recorded and
// answered with answer; a No leaves the dialog open, and it is cancelled then.
std::string SaveInRealDialog(const QString& typed, QMessageBox::StandardButton answer,
                             const std::function<void()>& command) {
    // Shared with the queued lambdas, so a timer that fires after this function returned still
    // reads valid state.
    struct TRun {
        std::string Question;
        bool Done = false; // a timer left over once the command returned acts no more
    };
    auto run = std::make_shared<TRun>();
    // Queued before command opens the modal dialog. With zero delay, it runs inside that dialog's
    // event loop.
    QTimer::singleShot(0, [run, typed, answer] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(typed);
        // Runs inside the question's own loop, or once the dialog has closed without one.
        QTimer::singleShot(0, [run, answer, dialog = QPointer<QFileDialog>(dialog)] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // No box means the dialog accepted without asking, and the run returns an empty
            // question.
            if (run->Done || box == nullptr) return;
            run->Question = box->text().toStdString();
            box->button(answer)->click();
            // The reject is queued again, so it runs after the box has closed and the file dialog
            // is back in its own loop.
            if (answer == QMessageBox::No)
                QTimer::singleShot(0, [dialog] {
                    if (dialog) dialog->reject();
                });
        });
        // Accepting goes through the dialog's own overwrite check, which asks about the name the
        // program will write.
        static_cast<QDialog*>(dialog)->accept(); // the Save button
    });
    command();
    // Set after command returns, so timers still queued do nothing to later dialogs.
    run->Done = true;
    return run->Question;
}

TEST_F(MainWindowCommands, TheOverwriteQuestionAsksAboutTheFileTheSaveWrites) {
    TRealSaveDialog real;
    TScopedMessageService withRealDialog(real);
    // The real dialog opens in files, so the bare names typed below resolve there.
    window->SetupFolder = files.string() + "/";
    std::ofstream(files / "b.prs") << "old";
    std::ofstream(files / "c.XML") << "old";
    const auto save = [this] { Trigger("actSaveSetup"); };

    // "b.XML" writes the raw b.prs, which exists: the question names it, and No keeps it.
    EXPECT_EQ(SaveInRealDialog(QStringLiteral("b.XML"), QMessageBox::No, save),
              std::string("b.prs already exists.\nDo you want to replace it?"));
    // A cancelled save shows neither a success nor an error message.
    EXPECT_TRUE(ReadAll(files / "b.prs") == "old");
    EXPECT_TRUE(real.MessageTexts().empty());
    EXPECT_EQ(SaveInRealDialog(QStringLiteral("b.XML"), QMessageBox::Yes, save),
              std::string("b.prs already exists.\nDo you want to replace it?"));
    EXPECT_FALSE(ReadAll(files / "b.prs") == "old");
    // A single message: text 1542 followed by the quoted full path of b.prs.
    EXPECT_EQ(real.MessageTexts(),
              std::vector<std::string>{GetText(1542) + "\"" + (files / "b.prs").string() + "\""});

    // "c.XML" exists but writes the new c.prs: nothing to ask.
    real.Clear();
    EXPECT_EQ(SaveInRealDialog(QStringLiteral("c.XML"), QMessageBox::No, save), "");
    // c.XML keeps its content because the raw save goes to c.prs, which did not exist, so nothing
    // was asked.
    EXPECT_EQ(ReadAll(files / "c.XML"), "old");
    EXPECT_TRUE(fs::exists(files / "c.prs"));
    EXPECT_EQ(real.MessageTexts().size(), 1u);
}

TEST_F(MainWindowCommands, SaveWritesTheExportsTheOptionsAskForAndReportsAFailure) {
    // With both options on, the .txt and .xls exports go next to the setup under the same stem.
    window->Options.SaveConfAsText = true;
    window->Options.SaveConfAsXLS = true;
    SaveAs((files / "e.xml").string());
    for (const char* ext : {".xml", ".txt", ".xls"})
        EXPECT_TRUE(fs::exists(files / (std::string("e") + ext))) << ext;
    window->Options.SaveConfAsXLS = false;
    SaveAs((files / "t.xml").string());
    EXPECT_TRUE(fs::exists(files / "t.txt"));
    EXPECT_FALSE(fs::exists(files / "t.xls"));

    // An export that cannot be created fails the save: one message 1040 naming each export's
    // file that failed, the setup stays modified. The names are folders, so nothing can write them.
    for (const char* name : {"u.txt", "u.xls"})
        fs::create_directories(files / name);
    struct TCase {
        bool Xls;
        std::vector<std::string> Failed;
    };
    // Two cases: only the text export, where one line fails, and both exports, where two lines
    // fail.
    for (const TCase& c : {TCase{false, {"u.txt"}}, TCase{true, {"u.txt", "u.xls"}}}) {
        SCOPED_TRACE(c.Xls ? "both exports" : "the text export");
        window->Options.SaveConfAsXLS = c.Xls;
        window->SetupModified = true;
        script.Clear();
        SaveAs((files / "u.xml").string());
        ASSERT_EQ(script.MessageTexts().size(), 1u);
        const std::string box = script.MessageTexts()[0];
        EXPECT_EQ(box.rfind("Error on saving setup:\r\n\r\n", 0), 0u) << box;
        for (const std::string& name : c.Failed) {
            // substr(2) drops "u.", leaving "txt" or "xls" as it appears in the line's text.
            const std::string line = "Error while writing setup info " + name.substr(2) + " file (";
            const size_t at = box.find(line);
            ASSERT_NE(at, std::string::npos) << box;
            // Checks that ": " and the full path follow directly after the first ")" after the
            // line text, as in "... txt file (code): /…/u.txt (".
            EXPECT_EQ(box.find(": " + (files / name).string() + " (", at), box.find(")", at) + 1) << box;
        }
        EXPECT_TRUE(window->SetupModified);
        // The title still names t.xml, the last successful save; a failed save leaves it
        // unchanged.
        EXPECT_EQ(window->windowTitle(), QStringLiteral("QRB Ondrix Interface Software - t.xml"));
    }

    // A folder that does not exist: the failure is shown (as a message or the error box).
    script.Clear();
    // The folder "missing" is never created, so the setup file itself cannot be opened.
    SaveAs((files / "missing" / "v.xml").string());
    ASSERT_EQ(script.MessageTexts().size(), 1u);
    EXPECT_EQ(script.MessageTexts()[0].find("successfully"), std::string::npos);
    EXPECT_TRUE(window->SetupModified);
}

// A save refused through another account's link in a sticky folder everyone can write to, at the
// file's own name or at a folder on its path: one box 1040 whose lines each keep their text and
// code and name their file once, and nothing is written behind the link.
TEST_F(MainWindowCommands, ASaveThroughAnotherAccountsLinkShowsBox1040NamingEachFileOnce) {
    // Giving a link to another user id takes privileges, so the test runs only as root.
    if (geteuid() != 0) GTEST_SKIP() << "only root can make another account's link";
    const fs::path mine = files / "mine";
    const fs::path share = files / "share";
    fs::create_directories(mine);
    fs::create_directories(share);
    // mine is private to its owner; share is writable by everyone, with the sticky bit set.
    fs::permissions(mine, fs::perms::owner_all);
    fs::permissions(share, fs::perms::all | fs::perms::sticky_bit);
    // A link changed to uid and gid 4321 belongs to an account other than the one saving.
    const auto othersLink = [](const fs::path& target, const fs::path& link) {
        fs::create_symlink(target, link);
        ASSERT_EQ(lchown(link.c_str(), 4321, 4321), 0);
    };
    // The dir link leads to mine, so every file saved under share/dir goes through another
    // account's link on its path.
    othersLink(mine, share / "dir");
    for (const char* name : {"s.prs", "s.xml", "x.txt"}) {
        std::ofstream(mine / name) << "old";
        othersLink(mine / name, share / name);
    }
    const std::string kSetup = "Error while writing setup file (13): ";
    const std::string kText = "Error while writing setup info txt file (13): ";
    const std::string kXls = "Error while writing setup info xls file (13): ";
    struct TCase {
        std::string Save;
        bool Text, Xls;
        std::vector<std::pair<std::string, std::string>> Lines; // text, file
    };
    const std::string s = share.string(), d = s + "/dir";
    // In the s cases the setup name itself is a link. In the x case the setup name has no link, so
    // only x.txt fails. In the dir cases every file's path crosses the linked folder.
    const TCase cases[] = {
        {s + "/s.prs", false, false, {{kSetup, s + "/s.prs"}}},
        {s + "/s.xml", true, false, {{kSetup, s + "/s.xml"}}}, // no export after a failed setup
        {s + "/x.xml", true, false, {{kText, s + "/x.txt"}}},
        {d + "/m.prs", true, true, {{kSetup, d + "/m.prs"}, {kText, d + "/m.txt"}, {kXls, d + "/m.xls"}}},
        {d + "/m.xml", true, true, {{kSetup, d + "/m.xml"}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Save);
        window->Options.SaveConfAsText = c.Text;
        window->Options.SaveConfAsXLS = c.Xls;
        window->SetupModified = true;
        script.Clear();
        SaveAs(c.Save);
        ASSERT_EQ(script.MessageTexts().size(), 1u);
        const std::string box = script.MessageTexts()[0];
        const std::string heading = "Error on saving setup:\r\n\r\n";
        ASSERT_EQ(box.rfind(heading, 0), 0u) << box;
        std::vector<std::string> lines;
        // Splits the box after the heading at each "\r\n". For "A\r\n\r\nB" it gives A and B, and
        // skips the empty piece. When at reaches the end, min yields end == at, nothing is added,
        // and at moves past the end.
        for (size_t at = heading.size(); at <= box.size();) {
            const size_t end = std::min(box.find("\r\n", at), box.size());
            // An export's line follows a line break also when nothing failed before it.
            if (end > at) lines.push_back(box.substr(at, end - at));
            at = end + 2;
        }
        ASSERT_EQ(lines.size(), c.Lines.size()) << box;
        for (size_t i = 0; i < lines.size(); ++i) {
            const auto& [text, file] = c.Lines[i];
            EXPECT_EQ(lines[i].rfind(text + file + " (", 0), 0u) << lines[i];
            // Each file is named once in its line and once in the whole box.
            EXPECT_EQ(lines[i].find(file), lines[i].rfind(file)) << lines[i];
            EXPECT_EQ(box.find(file), box.rfind(file)) << box;
            EXPECT_NE(lines[i].find("in a folder everyone can write to"), std::string::npos) << lines[i];
        }
        EXPECT_TRUE(window->SetupModified);
    }
    // mine still holds exactly the three files with "old". Nothing was overwritten through the
    // links, and no m.* file appeared through the dir link.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(mine))
        left.push_back(entry.path().filename().string() + " " + ReadAll(entry.path()));
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"s.prs old", "s.xml old", "x.txt old"}));
}

// A folder path longer than PATH_MAX: a setup saved there with F4 loads back with F3 through every
// check, as XML and as raw setup.
TEST_F(MainWindowCommands, ASetupSavedAtAPathLongerThanPathMaxLoadsBack) {
    window->Options.DiffSetupWarning = true;
    window->Options.DiffSerNoWarning = true;
    fs::path folder = files;
    // Appends 240-character segments, 241 with the separator, until the path is longer than 4096.
    // For example, a 60-character start needs 17 segments: 16 give 3916, and 17 give 4157.
    while (folder.string().size() <= 4096)
        folder /= std::string(240, 'd');
    std::string error;
    // ForceDirectories creates every level of the long path; error holds the reason when it fails.
    ASSERT_TRUE(device::ForceDirectories(folder.string(), error)) << error;
    for (const char* name : {"long.xml", "long.prs"}) {
        SCOPED_TRACE(name);
        const std::string file = (folder / name).string();
        // ICP is saved and volt is set afterwards, so only a working load brings channel 3 back to
        // ICP.
        SetType(3, model::stICP);
        const std::vector<TChannelSetup> saved = Setups();
        script.Clear();
        SaveAs(file);
        EXPECT_EQ(script.MessageTexts(), std::vector<std::string>{GetText(1542) + "\"" + file + "\""});
        SetType(3, model::stVolt);
        ASSERT_NE(Setups(), saved);
        script.Clear();
        LoadFrom(file);
        // gtest evaluates the streamed message only when the check fails, so [0] is read only when
        // a message exists.
        EXPECT_TRUE(script.MessageTexts().empty()) << script.MessageTexts()[0];
        EXPECT_EQ(Setups(), saved);
    }
}

// ---- Load -----------------------------------------------------------------------------------

TEST_F(MainWindowCommands, LoadWithAnotherChannelCountAsksOnlyWithItsOption) {
    // Channel 12 belongs to the second device, so the file holds 16 channels while the one-device
    // start has 8.
    SetType(2, model::stVolt);
    SetType(12, model::stVolt);
    const std::string file = (files / "sixteen.xml").string();
    SaveAs(file);
    Start(1);
    ASSERT_EQ(Ch(2).SensorType, model::stOff);

    // Declined: nothing loaded, no message.
    LoadFrom(file, {"7"});
    EXPECT_EQ(ConfirmHeaders(), std::vector<std::string>{"Different number of channels"});
    EXPECT_EQ(script.Records[0].Dialog.Title, "Load setup ...");
    EXPECT_EQ(script.Records[0].Dialog.DefaultExt, "*.xml");
    EXPECT_EQ(Ch(2).SensorType, model::stOff);
    EXPECT_TRUE(script.MessageTexts().empty());
    // The setup folder follows the chosen file even though the load was declined.
    EXPECT_EQ(window->SetupFolder, files.string() + "/");

    script.Clear();
    LoadFrom(file, {"6"});
    EXPECT_EQ(ConfirmHeaders(), std::vector<std::string>{"Different number of channels"});
    EXPECT_EQ(Ch(2).SensorType, model::stVolt);
    // Current equals Pending, so the loaded setup was applied with nothing left pending.
    EXPECT_EQ(Ch(2).Current, Ch(2).Pending);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("QRB Ondrix Interface Software - sixteen.xml"));
    EXPECT_TRUE(script.MessageTexts().empty());

    // Option off: loaded by position without a question.
    SetType(2, model::stOff);
    window->Options.DiffSetupWarning = false;
    script.Clear();
    LoadFrom(file);
    EXPECT_TRUE(ConfirmHeaders().empty());
    EXPECT_EQ(Ch(2).SensorType, model::stVolt);
}

TEST_F(MainWindowCommands, LoadMatchesBySerialNumberOnlyWithItsOption) {
    SetType(0, model::stVolt);
    SetType(1, model::stICP);
    const std::string file = (files / "swapped.xml").string();
    SaveAs(file);
    // The first two channel sections swapped: by serial number each finds its own again.
    std::string text = ReadAll(file);
    // Three section starts bound the first two channels: a = [first, second) and b = [second,
    // third). Replacing [first, third) with b + a swaps them.
    const size_t first = text.find("<channel>");
    const size_t second = text.find("<channel>", first + 1);
    const size_t third = text.find("<channel>", second + 1);
    ASSERT_NE(third, std::string::npos);
    const std::string a = text.substr(first, second - first), b = text.substr(second, third - second);
    text.replace(first, third - first, b + a);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;

    // Everything is reset to defaults, so the checked types can come only from the file.
    ASSERT_TRUE(window->Translator->DefaultSettingsAll());
    window->Options.DiffSerNoWarning = true;
    script.Clear();
    LoadFrom(file);
    EXPECT_TRUE(ConfirmHeaders().empty());
    EXPECT_EQ(Ch(0).SensorType, model::stVolt);
    EXPECT_EQ(Ch(1).SensorType, model::stICP);

    window->Options.DiffSerNoWarning = false;
    LoadFrom(file);
    // Loaded by position, the swapped sections give channel 0 the ICP and channel 1 the volt
    // setup.
    EXPECT_EQ(Ch(0).SensorType, model::stICP);
    EXPECT_EQ(Ch(1).SensorType, model::stVolt);
    EXPECT_TRUE(script.MessageTexts().empty());
}

TEST_F(MainWindowCommands, LoadOfABridgeSetupSpeedsTheFanUpOnEveryDevice) {
    SetType(3, model::stDMSFullbridge);
    const std::string file = (files / "bridge.xml").string();
    SaveAs(file);
    SetType(3, model::stOff);
    // Fan option 3 with both devices at 0: loading the bridge setup must change the option to 1
    // and set each device.
    window->Options.FanSpeed = 3;
    for (int d = 0; d < 2; ++d)
        Simulator().GetVirtualMaster(d)->FanSpeed = 0;
    LoadFrom(file);
    EXPECT_EQ(Ch(3).SensorType, model::stDMSFullbridge);
    EXPECT_EQ(window->Options.FanSpeed, 1);
    // Fan index 1 reaches every device as its speed byte 4 - 1.
    for (int d = 0; d < 2; ++d)
        EXPECT_EQ(Simulator().GetVirtualMaster(d)->FanSpeed, 3) << d;

    // A fan already fast enough is left alone.
    window->Options.FanSpeed = 0;
    for (int d = 0; d < 2; ++d)
        Simulator().GetVirtualMaster(d)->FanSpeed = 7;
    LoadFrom(file);
    // Option 0 is kept, and device 0 stays at 7.
    EXPECT_EQ(window->Options.FanSpeed, 0);
    EXPECT_EQ(Simulator().GetVirtualMaster(0)->FanSpeed, 7);
}

TEST_F(MainWindowCommands, FailedLoadLeavesNothingThatALaterAdHocChangeWrites) {
    // A setup whose last channel section is missing: loading by position fails there.
    for (int i = 0; i < 15; ++i)
        SetType(i, model::stVolt);
    const std::string file = (files / "short.xml").string();
    SaveAs(file);
    std::string text = ReadAll(file);
    const size_t last = text.rfind("<channel>");
    const size_t end = text.find("</channel>", last);
    ASSERT_NE(last, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    // Erases from the last "<channel>" through the end of its "</channel>", tag included.
    text.erase(last, end + std::string("</channel>").size() - last);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;

    ASSERT_TRUE(window->Translator->DefaultSettingsAll());
    const std::vector<TChannelSetup> before = Setups();
    // With the channel count question off, the load runs by position and fails at the missing
    // section.
    window->Options.DiffSetupWarning = false;
    script.Clear();
    LoadFrom(file);
    ASSERT_EQ(script.MessageTexts().size(), 1u);
    EXPECT_EQ(script.MessageTexts()[0].rfind("Error on loading setup file:\r\n\r\n", 0), 0u);
    // After the failure, no channel holds a pending change that differs from its current setup.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(Ch(i).Pending, Ch(i).Current) << i;

    // An ad-hoc change of the last channel commits only that channel.
    window->lbDevControl->item(15)->setSelected(true);
    window->Channels->List().lbDevControlClick();
    ASSERT_TRUE(window->Translator->SetSensorType(15, model::stICP));
    window->Channels->Menus().ApplyChanges(false);
    const std::vector<TChannelSetup> after = Setups();
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(after[i], before[i]) << i;
    EXPECT_EQ(Ch(15).SensorType, model::stICP);
}

TEST_F(MainWindowCommands, LoadChecksTheFileFirstAndOffersToSaveAModifiedSetup) {
    const std::string bad = (files / "bad.xml").string();
    // Not valid XML, so the check before loading fails.
    std::ofstream(bad) << "<not a setup";
    window->SetupModified = true;
    // The save offer declined, then the check fails: message 1041 and nothing else.
    script.Answers = {"7", bad};
    Trigger("actLoadSetup");
    ASSERT_GE(script.Records.size(), 3u);
    EXPECT_EQ(script.Records[0].Kind, TMessageKind::Confirm);
    EXPECT_EQ(script.Records[0].Header, "Save setup?");
    EXPECT_EQ(script.Records[1].Kind, TMessageKind::OpenFile);
    ASSERT_EQ(script.MessageTexts().size(), 1u);
    EXPECT_EQ(script.MessageTexts()[0].rfind("Error on checking setup file:\r\n\r\n", 0), 0u);

    // Yes: the save command with its own dialog runs first.
    script.Clear();
    const std::string saved = (files / "first.xml").string();
    // The offer is accepted, then the name is given for the save dialog, then an empty name for
    // the open dialog.
    script.Answers = {"6", saved, ""};
    Trigger("actLoadSetup");
    // Four records in order: the offer, the save dialog, the save's message and the open dialog.
    ASSERT_EQ(script.Records.size(), 4u);
    EXPECT_EQ(script.Records[1].Kind, TMessageKind::SaveFile);
    EXPECT_EQ(script.Records[3].Kind, TMessageKind::OpenFile);
    EXPECT_TRUE(fs::exists(saved));
    EXPECT_FALSE(window->SetupModified);

    // The option off: no offer.
    window->SetupModified = true;
    window->Options.AskSaveonChange = false;
    script.Clear();
    script.Answers = {""};
    Trigger("actLoadSetup");
    ASSERT_EQ(script.Records.size(), 1u);
    EXPECT_EQ(script.Records[0].Kind, TMessageKind::OpenFile);
}

TEST_F(MainWindowCommands, NewScanOffersToSaveAModifiedSetupFirst) {
    window->SetupModified = true;
    // Both answers decline: the save offer and question 1601.
    script.Answers = {"7", "7"};
    Trigger("actNewScan");
    EXPECT_EQ(ConfirmHeaders(), (std::vector<std::string>{"Save setup?", GetText(1601)}));
}

// ---- Restore defaults, default setup file ---------------------------------------------------

TEST_F(MainWindowCommands, RestoreDefaultsAsksThenResetsSettingsAndNames) {
    SetType(1, model::stVolt);
    Ch(1).SetChannelName("mine");
    window->setWindowTitle(QStringLiteral("x"));
    window->SetupModified = true;
    // Both answers decline: the save offer and the default question, so channel 1 keeps its type.
    script.Answers = {"7", "7"};
    Trigger("actDefaultSetup");
    EXPECT_EQ(ConfirmHeaders(), (std::vector<std::string>{"Save setup?", "Default Setup"}));
    EXPECT_EQ(Ch(1).SensorType, model::stVolt);

    script.Clear();
    script.Answers = {"7", "6"};
    Trigger("actDefaultSetup");
    EXPECT_EQ(Ch(1).SensorType, model::stOff);
    // Default names pad the number to two places: "Channel  2" beside "Channel 16".
    EXPECT_EQ(Ch(1).ChannelName, "Channel  2");
    EXPECT_EQ(Ch(15).ChannelName, "Channel 16");
    EXPECT_EQ(window->windowTitle(), QStringLiteral("QRB Ondrix Interface Software"));
    EXPECT_FALSE(window->SetupModified);
    EXPECT_TRUE(script.MessageTexts().empty());

    // Without the question.
    SetType(1, model::stVolt);
    window->Options.AskOnDefault = false;
    script.Clear();
    Trigger("actDefaultSetup");
    EXPECT_TRUE(ConfirmHeaders().empty());
    EXPECT_EQ(Ch(1).SensorType, model::stOff);
}

TEST_F(MainWindowCommands, DefaultSetupFileIsSavedAndClearedWithTheCommandsEnabling) {
    // At first no default setup file exists, so the clear command is disabled.
    EXPECT_FALSE(window->Action("actClearDefault")->isEnabled());
    window->SetupModified = true;
    Trigger("actSaveAsDefault");
    EXPECT_EQ(script.MessageTexts(), std::vector<std::string>{GetText(1650)});
    EXPECT_EQ(ReadAll(window->DefaultSetupFile).rfind("<?xml", 0), 0u);
    EXPECT_TRUE(window->Action("actClearDefault")->isEnabled());
    // Saving the default changes neither the modified flag nor the title.
    EXPECT_TRUE(window->SetupModified);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("QRB Ondrix Interface Software"));

    script.Clear();
    Trigger("actClearDefault");
    EXPECT_EQ(script.MessageTexts(), std::vector<std::string>{GetText(1651)});
    EXPECT_FALSE(fs::exists(window->DefaultSetupFile));
    EXPECT_FALSE(window->Action("actClearDefault")->isEnabled());

    // Without the file: no message.
    script.Clear();
    // Called directly because the action is now disabled; without a file, it shows nothing.
    window->actClearDefaultExecute();
    EXPECT_TRUE(script.MessageTexts().empty());
    EXPECT_FALSE(window->Action("actClearDefault")->isEnabled());
}

// ---- Busy -----------------------------------------------------------------------------------

TEST_F(MainWindowCommands, BusyPopupShowsEachPairOfBusyTexts) {
    // Each pair gives a header text and a body text for the popup.
    const int pairs[][2] = {{1700, 1701}, {1702, 1703}, {1704, 1705},
                            {1706, 1707}, {1710, 1711}, {1714, 1715}};
    for (const auto& pair : pairs) {
        // The phase shows the popup while it lives and ends at the close of each iteration.
        TOndrixMain::TBusyPhase phase(*window, pair[0], pair[1]);
        ASSERT_NE(TBusyPopup::Current(), nullptr);
        EXPECT_EQ(TBusyPopup::Current()->lbStatHeader->text(), QString::fromStdString(GetText(pair[0])));
        EXPECT_EQ(TBusyPopup::Current()->lbStatText->text(), QString::fromStdString(GetText(pair[1])));
        EXPECT_FALSE(GetText(pair[0]).empty());
    }
    EXPECT_EQ(GetText(1700), "Transmit configuration");
}

TEST_F(MainWindowCommands, BusyScopeEndsAfterAnExceptionAndLeavesTheWindowUsable) {
    bool sawBusy = false;
    EXPECT_THROW(
        {
            TOndrixMain::TBusyScope scope(*window);
            window->RunLongOperation(1700, 1701, [&]() -> bool {
                // Recorded inside the operation: Busy is set, the gate is closed, the menu bar and
                // the load command are disabled, and the popup is shown.
                sawBusy = window->Busy && !window->Gate.IsOpen() && !window->mnbMain->isEnabled() &&
                          !window->Action("actLoadSetup")->isEnabled() && TBusyPopup::Current() != nullptr;
                throw std::runtime_error("device lost");
            });
        },
        std::runtime_error);
    EXPECT_TRUE(sawBusy);
    // The exception unwound both the operation and the scope, and everything returned to its idle
    // state, including the override cursor.
    EXPECT_FALSE(window->Busy);
    EXPECT_TRUE(window->Gate.IsOpen());
    EXPECT_EQ(TBusyPopup::Current(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    for (QWidget* w : {static_cast<QWidget*>(window->mnbMain), static_cast<QWidget*>(window->atbMain),
                       static_cast<QWidget*>(window->pctMain)})
        EXPECT_TRUE(w->isEnabled());
    for (const char* name : {"actNewScan", "actRescan", "actLoadSetup", "actSaveSetup", "actDefaultSetup"})
        EXPECT_TRUE(window->Action(name)->isEnabled()) << name;

    // Nested scopes keep Busy until the outer one ends.
    {
        TOndrixMain::TBusyScope outer(*window);
        { TOndrixMain::TBusyScope inner(*window); }
        EXPECT_TRUE(window->Busy);
        EXPECT_FALSE(window->Gate.IsOpen());
        // Commands that reach the model do nothing meanwhile.
        window->Action("actSaveSetup")->trigger();
        EXPECT_TRUE(script.Records.empty());
    }
    EXPECT_FALSE(window->Busy);

    // The window works on: a save runs its dialog.
    script.Answers = {""};
    Trigger("actSaveSetup");
    ASSERT_EQ(script.Records.size(), 1u);
    EXPECT_EQ(script.Records[0].Kind, TMessageKind::SaveFile);
}

// ---- Edit commands --------------------------------------------------------------------------

TEST_F(MainWindowCommands, EditCommandsAreEnabledByTheFocusedControl) {
    window->pctMain->setCurrentWidget(window->tabControl);
    Focus(window->lbDevControl);
    using S = std::map<std::string, bool>;
    // With nothing selected, only select-all is enabled in the channel list.
    EXPECT_EQ(EditStates(), (S{{"acteditcut", false},
                               {"acteditcopy", false},
                               {"acteditpaste", false},
                               {"acteditselectall", true}}));
    // One selected channel enables copy; a second selected channel disables it.
    window->lbDevControl->item(1)->setSelected(true);
    EXPECT_TRUE(EditStates()["acteditcopy"]);
    window->lbDevControl->item(2)->setSelected(true);
    EXPECT_FALSE(EditStates()["acteditcopy"]);
    // Paste in the list follows the translator's clipboard flag, not the system clipboard.
    window->Translator->ClipboardValid = true;
    EXPECT_TRUE(EditStates()["acteditpaste"]);

    // The log is an edit control, read only: nothing to cut, nothing to paste into, also with
    // text on the clipboard.
    window->pctMain->setCurrentWidget(window->tabLog);
    Focus(window->mmLog);
    // Text on the system clipboard makes it clear that paste stays off because the log is read
    // only.
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    window->mmLog->selectAll();
    EXPECT_EQ(EditStates(), (S{{"acteditcut", false},
                               {"acteditcopy", true},
                               {"acteditpaste", false},
                               {"acteditselectall", true}}));
    // A read-only line edit, a spin box's too, takes no paste; a writable one does.
    auto* readOnly = new QLineEdit(QStringLiteral("fixed"), window->tabLog);
    readOnly->setReadOnly(true);
    readOnly->show();
    Focus(readOnly);
    EXPECT_FALSE(EditStates()["acteditpaste"]);
    auto* spin = new QSpinBox(window->tabLog);
    spin->setReadOnly(true);
    spin->show();
    Focus(spin);
    EXPECT_FALSE(EditStates()["acteditpaste"]);
    // The same spin box becomes writable, and paste turns on.
    spin->setReadOnly(false);
    EXPECT_TRUE(EditStates()["acteditpaste"]);

    // A writable edit with selected text can also cut.
    auto* edit = new QLineEdit(QStringLiteral("some text"), window->tabLog);
    edit->show();
    Focus(edit);
    edit->selectAll();
    EXPECT_TRUE(EditStates()["acteditcut"]);

    // Any other control: all off.
    Focus(window->btnLogSave);
    EXPECT_EQ(EditStates(), (S{{"acteditcut", false},
                               {"acteditcopy", false},
                               {"acteditpaste", false},
                               {"acteditselectall", false}}));
}

TEST_F(MainWindowCommands, EditCommandsActOnTheFocusedControl) {
    window->pctMain->setCurrentWidget(window->tabControl);
    Focus(window->lbDevControl);
    int copies = 0, pastes = 0;
    // The counters show that the edit commands reach the channel menu's actions.
    QObject::connect(window->ChannelMenuItems["miCopyChannel"], &QAction::triggered, [&] { ++copies; });
    QObject::connect(window->ChannelMenuItems["miPasteChannel"], &QAction::triggered, [&] { ++pastes; });

    window->acteditselectallExecute();
    // All 16 list items and all 16 translator channels are selected.
    EXPECT_EQ(window->lbDevControl->selectedItems().size(), 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(window->Translator->IsSelected(i)) << i;
    // Select-all selects channels without checking the all-channels box.
    EXPECT_FALSE(window->cbDevConAllCh->isChecked());

    // The channel menu's commands, also while that menu showed them disabled.
    window->acteditcopyExecute();
    window->acteditpasteExecute();
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(pastes, 1);
    // The copy entry is still disabled after the commands ran through it.
    EXPECT_FALSE(window->ChannelMenuItems["miCopyChannel"]->isEnabled());

    // In an edit control they edit text.
    auto* edit = new QLineEdit(QStringLiteral("abc"), window->tabControl);
    edit->show();
    Focus(edit);
    window->acteditselectallExecute();
    EXPECT_EQ(edit->selectedText(), QStringLiteral("abc"));
    // Cut moves "abc" to the clipboard and empties the edit; the two pastes then give "abcabc".
    window->acteditcutExecute();
    EXPECT_TRUE(edit->text().isEmpty());
    window->acteditpasteExecute();
    window->acteditpasteExecute();
    EXPECT_EQ(edit->text(), QStringLiteral("abcabc"));
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(pastes, 1);
}

TEST_F(MainWindowCommands, EditMenuByKeyboardActsOnTheControlThatHadTheFocusBeforeTheMenuBar) {
    window->pctMain->setCurrentWidget(window->tabControl);
    Focus(window->lbDevControl);
    window->lbDevControl->item(1)->setSelected(true);
    window->Translator->ClipboardValid = true;
    int copies = 0;
    QObject::connect(window->ChannelMenuItems["miCopyChannel"], &QAction::triggered, [&] { ++copies; });
    // The mnemonic comes from the Edit menu's title.
    const QKeySequence mnemonic = QKeySequence::mnemonic(window->miEdit->title());
    ASSERT_FALSE(mnemonic.isEmpty());

    // Alt+E opens the menu; the menu bar has taken the focus.
    QTest::keyClick(window.get(), mnemonic[0].key(), mnemonic[0].keyboardModifiers());
    ASSERT_EQ(QApplication::activePopupWidget(), window->miEdit);
    // The menu bar holds the focus, yet the states below are those of the channel list that had it
    // before.
    EXPECT_EQ(QApplication::focusWidget(), window->mnbMain);
    using S = std::map<std::string, bool>;
    const S listStates{
        {"acteditcut", false}, {"acteditcopy", true}, {"acteditpaste", true}, {"acteditselectall", true}};
    // As the menu opened, and as the idle passes keep them while it is open.
    S shown;
    for (const char* name : {"acteditcut", "acteditcopy", "acteditpaste", "acteditselectall"})
        shown[name] = window->Action(name)->isEnabled();
    EXPECT_EQ(shown, listStates);
    EXPECT_EQ(EditStates(), listStates);

    // Escape closes the menu; the menu bar keeps the keyboard, and Ctrl+C copies the channel.
    QTest::keyClick(window->miEdit, Qt::Key_Escape);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), window->mnbMain);
    EXPECT_EQ(EditStates(), listStates);
    // Ctrl+C sent to the menu bar still copies the channel, once.
    QTest::keyClick(window->mnbMain, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(copies, 1);
}

// ---- About ----------------------------------------------------------------------------------

TEST_F(MainWindowCommands, AboutBoxShowsTheVersionAndFitsInBothLanguages) {
    for (int lang : {LangEnglish, LangGerman}) {
        SetLangOffset(lang);
        bool seen = false;
        // The timer inspects the modal about box inside its own loop, then closes it.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seen = true;
            EXPECT_EQ(box->windowTitle().toStdString(), GetText(16));
            auto* version = box->findChild<QLabel*>(QStringLiteral("lbMainVersion"));
            ASSERT_NE(version, nullptr);
            EXPECT_EQ(version->text().toStdString(),
                      "Version: " + device::GetProgramVersion() + "\nQRB GmbH");
            // Every visible child is at least as wide and as tall as its size hint.
            for (QWidget* w : box->findChildren<QWidget*>()) {
                if (!w->isVisible()) continue;
                EXPECT_GE(w->width(), w->sizeHint().width()) << w->objectName().toStdString();
                EXPECT_GE(w->height(), w->sizeHint().height()) << w->objectName().toStdString();
            }
            box->accept();
        });
        Trigger("actAbout");
        // seen shows that the timer ran while the box was open.
        EXPECT_TRUE(seen);
    }
}

// ---- A saved setup in a fresh start ---------------------------------------------------------

TEST_F(MainWindowCommands, SetupSavedFromTheFileMenuLoadsBackIntoAFreshStart) {
    // Channel i gets types[i % 5]: for example, channel 7 gets stDMSFullbridge and channel 14 gets
    // stOff.
    const model::TSensorType types[] = {model::stVolt, model::stICP, model::stDMSFullbridge, model::stCurrent,
                                        model::stOff};
    for (int i = 0; i < 16; ++i) {
        SetType(i, types[i % 5]);
        Ch(i).SetChannelName("Sensor " + std::to_string(100 + i));
    }
    // Range 10 on channel 0 and coupling 1 on channel 5 are committed by NewConfig; RangeCache
    // confirms the range.
    ASSERT_TRUE(window->Translator->SetRange(0, 10));
    ASSERT_TRUE(window->Translator->SetCoupling(5, 1));
    ASSERT_TRUE(window->Translator->NewConfig(0, true));
    ASSERT_EQ(Ch(0).RangeCache, 10);
    const std::vector<TChannelSetup> saved = Setups();

    QAction* save = nullptr;
    // Found through the File menu, so the command is used as it appears there.
    for (QAction* a : window->miFile->actions())
        if (a == window->Action("actSaveSetup")) save = a;
    ASSERT_NE(save, nullptr);
    script.Answers = {(files / "all.xml").string()};
    save->trigger();
    ASSERT_TRUE(fs::exists(files / "all.xml"));

    // A fresh start returns every channel to its defaults, so the setups differ before the load.
    Start(2);
    ASSERT_NE(Setups(), saved);
    LoadFrom((files / "all.xml").string());
    EXPECT_TRUE(script.MessageTexts().empty());
    const std::vector<TChannelSetup> loaded = Setups();
    ASSERT_EQ(loaded.size(), saved.size());
    // Compared one by one, so a failure names the channel that differs.
    for (size_t i = 0; i < saved.size(); ++i)
        EXPECT_EQ(loaded[i], saved[i]) << i;
}

} // namespace
} // namespace qrb::ui
