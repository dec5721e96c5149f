// Alt+O on the main window: the offset window while a present channel is selected, the Options
// menu otherwise, in both languages, and never an ambiguous shortcut.

#include "model/I2CTranslator.h"
#include "tests/support/VirtualMainLoop.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/MainWindow.h"
#include "ui/MainWindowChannels.h"
#include "ui/dialogs/ChannelOffsetDialog.h"
#include "ui/dialogs/MessageService.h"
#include "ui/texts/Texts.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qrb::ui {
namespace {

// The warnings Qt logs meanwhile.
class TWarnings {
public:
    // Installs Handle as Qt's message handler for this object's lifetime and restores the previous
    // handler on destruction. Seen is static and never cleared here, so it keeps every message
    // from every instance until a caller clears it.
    TWarnings() { previous_ = qInstallMessageHandler(&TWarnings::Handle); }
    ~TWarnings() { qInstallMessageHandler(previous_); }
    static inline std::vector<std::string> Seen;

private:
    // Records every message whatever its type, so callers must search the text themselves for the
    // warning they care about.
    static void Handle(QtMsgType, const QMessageLogContext&, const QString& text) {
        Seen.push_back(text.toStdString());
    }
    QtMessageHandler previous_ = nullptr;
};

// Counts the presses of O that reach the object it filters.
class TKeyPresses : public QObject {
public:
    int Count = 0;

protected:
    // Returns false, so the key press still reaches the filtered object. It counts O presses with
    // any modifiers, not only Alt+O.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_O) ++Count;
        return false;
    }
};

// What the next modal dialog was; it is closed by answer (rejected when there is none).
class TNextModal {
public:
    // The zero-delay timer fires on the next event-loop pass, which runs inside the dialog's own
    // modal loop if a dialog opened. Seen then holds whatever modal widget is active, or null. The
    // lambda captures this, so the object must outlive that event processing.
    explicit TNextModal(std::function<void(QDialog&)> answer = {}) {
        QTimer::singleShot(0, [this, answer = std::move(answer)] {
            Seen = QApplication::activeModalWidget();
            auto* dialog = qobject_cast<QDialog*>(Seen);
            if (dialog == nullptr) return;
            if (answer)
                answer(*dialog);
            else
                dialog->reject();
        });
    }
    QWidget* Seen = nullptr;
};

// One simulated amplifier of four channels in the main window, with its offset window.
class TKeysWindow : protected test::TMainWindowFixture {
protected:
    test::TInstalledVirtualMainLoop loop;
    TScriptedMessageService script;
    std::unique_ptr<TScopedMessageService> installed;
    std::unique_ptr<TChannelOffsetForm> offsetForm;

    // Order matters here. The message service is installed and the settings with the language are
    // written before CreateWindow. The offset form exists before any key is sent. One timMainTimer
    // call fills the list with the four channels. Focus and the row-2 selection make key clicks
    // land on the list with channel 2 current.
    void Start(uint16_t lang) {
        test::EnsureApplication();
        installed = std::make_unique<TScopedMessageService>(script);
        ASSERT_NO_FATAL_FAILURE(EnterConfigHome());
        TSettings s = SimulatedSettings(1, 4);
        s.LangOffset = lang;
        ASSERT_NO_FATAL_FAILURE(WriteSettings(s));
        ASSERT_NO_FATAL_FAILURE(CreateWindow());
        offsetForm = std::make_unique<TChannelOffsetForm>(window.get());
        ShowWindow(offsetForm.get());
        window->timMainTimer();
        ASSERT_EQ(window->lbDevControl->count(), 4);
        ASSERT_EQ(LangOffset(), lang);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        window->lbDevControl->setFocus();
        window->lbDevControl->setCurrentRow(2, QItemSelectionModel::ClearAndSelect);
    }

    // Destroys the offset form before closing its parent window. It also resets the language to
    // English so a following case starts from the default.
    void Stop() {
        offsetForm.reset();
        CloseWindow();
        SetLangOffset(LangEnglish);
    }
};

enum class TSelection { PresentChannel, AbsentChannel, None };

struct TAltOCase {
    const char* Name;
    uint16_t Lang;
    TSelection Selection;
};

class MainWindowAltO : public ::testing::TestWithParam<TAltOCase>, protected TKeysWindow {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Start(GetParam().Lang)); }
    void TearDown() override { Stop(); }
};

TEST_P(MainWindowAltO, OpensTheOffsetWindowForAPresentChannelAndTheOptionsMenuOtherwise) {
    const TAltOCase& c = GetParam();
    // Marks channel 2 absent, then clears and reselects row 2 so the selection changes again after
    // the channel did.
    if (c.Selection == TSelection::AbsentChannel) {
        window->Translator->GetChannel(2)->Present = false;
        window->lbDevControl->clearSelection();
        window->lbDevControl->setCurrentRow(2, QItemSelectionModel::ClearAndSelect);
    }
    if (c.Selection == TSelection::None) window->lbDevControl->clearSelection();
    // Only a present selected channel should enable the context action. Asserting this before
    // pressing keys separates a wrong enable state from wrong key routing.
    const bool offset = c.Selection == TSelection::PresentChannel;
    ASSERT_EQ(window->Action("actOffsetContext")->isEnabled(), offset);

    TWarnings warnings;
    // Seen is static, so messages from earlier cases and from the setup are dropped here.
    TWarnings::Seen.clear();
    TKeyPresses keys;
    window->lbDevControl->installEventFilter(&keys);
    {
        // The popup is read straight after the click, before processEvents lets this scope's timer
        // fire. A menu is a popup, not a modal dialog, so it leaves modal.Seen null. An offset
        // window opened by the key is rejected from inside its own loop.
        TNextModal modal;
        QTest::keyClick(window->lbDevControl, Qt::Key_O, Qt::AltModifier);
        QWidget* popup = QApplication::activePopupWidget();
        QApplication::processEvents();
        EXPECT_EQ(modal.Seen, offset ? offsetForm.get() : nullptr);
        EXPECT_EQ(popup, offset ? nullptr : window->miOptions);
        // Closes the menu so it does not take the Alt+0 press below.
        if (popup != nullptr) popup->close();
    }
    for (const std::string& line : TWarnings::Seen)
        EXPECT_EQ(line.find("Ambiguous shortcut"), std::string::npos) << line;
    // The key went to no control: the list does not search for it.
    EXPECT_EQ(keys.Count, 0);

    // Alt+0 as before: the offset window for a present channel only.
    TNextModal modal;
    // A fresh TNextModal is armed for this press. Its timer fires in processEvents, or inside the
    // dialog's loop if one opens.
    QTest::keyClick(window->lbDevControl, Qt::Key_0, Qt::AltModifier);
    QApplication::processEvents();
    EXPECT_EQ(modal.Seen, offset ? offsetForm.get() : nullptr);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

class MainWindowAltOApplies : public ::testing::Test, protected TKeysWindow {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Start(LangEnglish)); }
    void TearDown() override { Stop(); }
};

TEST_F(MainWindowAltOApplies, TheOffsetTheWindowOpenedByTheKeyTakesAsTheMenuItemsWindowDoes) {
    QAction* item = nullptr;
    // Searches the Channel menu's actions by object name, so the test fails early if the menu item
    // is missing.
    for (QAction* a : window->miChannel->actions())
        if (a->objectName() == QStringLiteral("actOffsetContext")) item = a;
    ASSERT_NE(item, nullptr);
    const model::TQRBRawChannel& channel = *window->Translator->GetChannel(2);
    // Opens the offset window, switches the offset on at value and confirms.
    auto apply = [&](const std::function<void()>& open, int value) {
        TNextModal modal([value](QDialog& dialog) {
            auto& form = static_cast<TChannelOffsetForm&>(dialog);
            form.cbOffsetActive->setChecked(true);
            form.cbOffsetActiveClick();
            form.seOffset->setValue(value);
            form.accept();
        });
        open();
        QApplication::processEvents();
        EXPECT_EQ(modal.Seen, offsetForm.get());
        EXPECT_FALSE(window->ChangesPending);
        EXPECT_EQ(channel.Current, channel.Pending);
        return channel.OffsetDACCache;
    };
    const auto byMenu = [&] { item->trigger(); };
    const auto byKey = [&] { QTest::keyClick(window->lbDevControl, Qt::Key_O, Qt::AltModifier); };
    // The menu at 50 and the key at 100 must give different caches. The menu at 100 must then
    // match the key at 100, showing both paths apply a value the same way.
    const auto atFifty = apply(byMenu, 50);
    const auto byKeyAtHundred = apply(byKey, 100);
    EXPECT_NE(byKeyAtHundred, atFifty);
    EXPECT_EQ(apply(byMenu, 100), byKeyAtHundred);
    // The confirmed offset leaves a nonzero OffsetCache on channel 2.
    EXPECT_TRUE(channel.OffsetCache != 0);
}

// Six cases cover both languages across the three selections. Each Name becomes the test's suffix,
// so names must be unique and valid as identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, MainWindowAltO,
                         ::testing::Values(TAltOCase{"EnglishPresent", LangEnglish,
                                                     TSelection::PresentChannel},
                                           TAltOCase{"EnglishAbsent", LangEnglish, TSelection::AbsentChannel},
                                           TAltOCase{"EnglishNone", LangEnglish, TSelection::None},
                                           TAltOCase{"GermanPresent", LangGerman, TSelection::PresentChannel},
                                           TAltOCase{"GermanAbsent", LangGerman, TSelection::AbsentChannel},
                                           TAltOCase{"GermanNone", LangGerman, TSelection::None}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace qrb::ui
