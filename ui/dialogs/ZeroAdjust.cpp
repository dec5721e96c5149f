/*
 * A dialog that zero-adjusts the translator's checked channels. FormShow lists the present,
 * non-offline channels once; RowChannels maps each list row to a channel index. On OK, Run walks
 * the checked rows. AdjustChannel autozeroes each coupling and voltage range in turn, or
 * ClearChannel resets all offsets. The calibration table and defaults word 8 are stored per
 * channel or after all channels, and each channel's defaults are then reloaded. Pending pumps
 * events during the run, so Cancel and close can set AbortRequested or closeAfterRun_. Stopped
 * ends the loops on an abort or a silent device, and EndRun restores the controls on every exit.
 */
#include "ui/dialogs/ZeroAdjust.h"

#include "device/HWVocabulary.h"
#include "device/MainLoop.h"
#include "model/I2CTranslator.h"
#include "ui/dialogs/MessageService.h"
#include "ui/texts/QtText.h"
#include "ui/texts/Texts.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace qrb::ui {

namespace {

constexpr const char* kSourceAdjusted = "QRBCAL730";
constexpr const char* kSourceCleared = "         "; // nine blanks
constexpr uint8_t kMarkerAdjusted = 174;
constexpr uint8_t kMarkerCleared = 0;
constexpr uint16_t kNotAdjusted = 2048;
constexpr uint8_t kReferenceOduOff = 4;
constexpr uint8_t kReferenceOduOn = 5;
// Info.Defaults word 8 takes the relay-off zero of this step.
constexpr uint8_t kDefaultsCoupling = 0;
constexpr uint8_t kDefaultsRange = 4;
// The index into Info.Defaults.Words that StoreChannel fills with the offset before StoreDefaults.
constexpr size_t kOffsetDACWord = 8;
// The pause after each successful store before the next step.
constexpr uint32_t kStorePauseMs = 500;
// The highest coupling and range indices; the loops run from 0 up to and including them.
constexpr int kLastCoupling = static_cast<int>(device::kCouplingCount) - 1;
constexpr int kLastRange = static_cast<int>(device::kRangeCount) - 1;
constexpr int kMinimumWidth = 520;
// Rows the channel list keeps on a short screen; it scrolls to the others.
constexpr int kListMinimumRows = 4;

QCheckBox* OptionBox(QWidget* parent, const char* name, int textId, bool checked) {
    auto* box = new QCheckBox(ToQt(GetText(textId)), parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setChecked(checked);
    return box;
}

QLabel* Label(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QProgressBar* Bar(QWidget* parent, const char* name) {
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setTextVisible(false);
    // Both bars start at 0 of kZeroStepsAll; clbCalibClick and cbGNDonlyClick set their maxima
    // later.
    bar->setRange(0, kZeroStepsAll);
    bar->setValue(0);
    return bar;
}

} // namespace

// Results carried through one Run across all channels. DefaultsOk is indexed by list row, like
// RowChannels.
struct TZeroAdjustForm::TRunState {
    bool AllOk = true;            // every step and every store held
    std::vector<bool> DefaultsOk; // per row: the step word 8 is taken from held
};

TZeroAdjustForm::TZeroAdjustForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ZeroAdjustForm"));
    setWindowTitle(ToQt(GetText(600)));
    // The date source is a public member, so a caller can replace the stamp that SetDate writes.
    Today = [] { return device::Now(); };

    lbMainTitle = Label(this, "lbMainTitle", ToQt(GetText(600)));
    QFont title = lbMainTitle->font();
    title.setBold(true);
    title.setPointSizeF(title.pointSizeF() * 1.4);
    lbMainTitle->setFont(title);
    lbTopic1Text = Label(this, "lbTopic1Text", ToQt(GetText(601)));
    lbTopic1Text->setWordWrap(true);

    gbOptions = new QGroupBox(this);
    gbOptions->setObjectName(QStringLiteral("gbOptions"));
    clbCalib = new QListWidget(gbOptions);
    clbCalib->setObjectName(QStringLiteral("clbCalib"));
    cbSaveToChannel = OptionBox(gbOptions, "cbSaveToChannel", 605, true);
    cbSaveChannel = OptionBox(gbOptions, "cbSaveChannel", 608, true);
    cbResetOffset = OptionBox(gbOptions, "cbResetOffset", 606, false);
    cbQuickAdjust = OptionBox(gbOptions, "cbQuickAdjust", 607, false);
    cbGNDonly = OptionBox(gbOptions, "cbGNDonly", 619, false);
    auto* options = new QVBoxLayout(gbOptions);
    options->addWidget(clbCalib, 1);
    for (QCheckBox* box : {cbSaveToChannel, cbSaveChannel, cbResetOffset, cbQuickAdjust, cbGNDonly})
        options->addWidget(box);

    lbAction = Label(this, "lbAction", ToQt(GetText(609)));
    stAction = Label(this, "stAction", QStringLiteral("   <n/a>"));
    stAction->setMinimumWidth(360);
    lbChannel = Label(this, "lbChannel", ToQt(GetText(610)));
    pbChannel = Bar(this, "pbChannel");
    lbTotal = Label(this, "lbTotal", ToQt(GetText(611)));
    pbTotal = Bar(this, "pbTotal");
    auto* progress = new QGridLayout;
    progress->addWidget(lbAction, 0, 0);
    progress->addWidget(stAction, 0, 1);
    progress->addWidget(lbChannel, 1, 0);
    progress->addWidget(pbChannel, 1, 1);
    progress->addWidget(lbTotal, 2, 0);
    progress->addWidget(pbTotal, 2, 1);
    progress->setColumnStretch(1, 1);

    btnOK = new QPushButton(ToQt(GetText(464)), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(ToQt(GetText(453)), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbMainTitle);
    layout->addWidget(lbTopic1Text);
    layout->addWidget(gbOptions, 1);
    layout->addLayout(progress);
    layout->addLayout(buttons);
    UpdateMinimumSize();

    // filling_ stops the recount for each item FormShow adds; FormShow recounts once at the end.
    connect(clbCalib, &QListWidget::itemChanged, this, [this] {
        if (!filling_) clbCalibClick();
    });
    connect(cbGNDonly, &QCheckBox::toggled, this, [this] { cbGNDonlyClick(); });
    connect(cbResetOffset, &QCheckBox::toggled, this, [this] { cbResetOffsetClick(); });
    connect(cbSaveToChannel, &QCheckBox::toggled, this, [this] { cbSaveToChannelClick(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
}

TZeroAdjustForm::~TZeroAdjustForm() {
    // Restores the translator's previous device-lost handler if this form still has it hooked.
    UnhookDeviceLost();
}

void TZeroAdjustForm::UpdateMinimumSize() {
    ensurePolished();
    // The list gives way on a short screen: a few rows, the others a scroll away.
    const int row = std::max(clbCalib->fontMetrics().height(), clbCalib->sizeHintForRow(0));
    clbCalib->setMinimumSize(clbCalib->sizeHint().width(),
                             kListMinimumRows * row + 2 * clbCalib->frameWidth());
    // What the layout needs at the narrowest width, the topic text wrapped there: no size the user
    // or the screen gives lays one control over another.
    QLayout* all = layout();
    // Invalidated first, so the totals reflect the current fonts and texts.
    all->invalidate();
    const int width = std::max(kMinimumWidth, all->totalMinimumSize().width());
    // The height is taken at that width, so the wrapped topic text gets its full height.
    setMinimumSize(width, all->totalMinimumHeightForWidth(width));
}

void TZeroAdjustForm::showEvent(QShowEvent* event) {
    UpdateMinimumSize();
    QDialog::showEvent(event);
    // A restore from minimised or a hide and show brings the window back as the user left it.
    if (filled_) return;
    try {
        FormShow();
    } catch (const std::exception& e) {
        Messages().ShowError(e.what());
        // Queued, so the rejection runs after showEvent has returned.
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
    }
}

void TZeroAdjustForm::FormShow() {
    // Translator must be set before the dialog is shown; otherwise showEvent reports this error
    // and closes the dialog.
    if (Translator == nullptr) throw std::runtime_error("Abnormal error: Invalid call to Zero-Adjustment!");
    filling_ = true;
    clbCalib->clear();
    RowChannels.clear();
    for (int32_t i = 0; i < Translator->ChannelCount(); ++i) {
        const model::TQRBRawChannel* ch = Translator->GetChannel(i);
        // Null, absent and offline channels get no row, so row numbers and channel indices can
        // differ.
        if (ch == nullptr || !ch->Present || ch->Kind == device::TInterfaceKind::ikOffline) continue;
        auto* item = new QListWidgetItem(
            ToQt(device::Format("%s - %2.2d:%2.2d", ch->ChannelName, ch->Device + 1, ch->Slot + 1)),
            clbCalib);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        RowChannels.push_back(i);
    }
    filling_ = false;
    filled_ = true;
    // One recount after the fill sets the bars and the OK button for all rows checked.
    clbCalibClick();
}

void TZeroAdjustForm::clbCalibClick() {
    int checked = 0;
    for (int row = 0; row < clbCalib->count(); ++row)
        checked += clbCalib->item(row)->checkState() == Qt::Checked;
    cbGNDonlyClick();
    // The total bar takes one step per checked channel; OK needs at least one checked channel.
    pbTotal->setMaximum(checked);
    btnOK->setEnabled(checked > 0);
}

void TZeroAdjustForm::cbGNDonlyClick() {
    // GND only has fewer steps per channel, so the channel bar's maximum follows the option.
    pbChannel->setMaximum(cbGNDonly->isChecked() ? kZeroStepsGndOnly : kZeroStepsAll);
}

void TZeroAdjustForm::cbResetOffsetClick() {
    // A clear does no adjustment, so the store and quick options are turned off while it is
    // checked.
    const bool adjust = !cbResetOffset->isChecked();
    cbSaveToChannel->setEnabled(adjust);
    cbSaveChannel->setEnabled(adjust);
    cbQuickAdjust->setEnabled(adjust);
}

void TZeroAdjustForm::cbSaveToChannelClick() {
    cbSaveChannel->setEnabled(cbSaveToChannel->isChecked());
}

void TZeroAdjustForm::btnCancelClick() {
    // Outside a run, Cancel closes the dialog. During a run it only requests the abort, which the
    // loops see at their next Stopped check.
    if (!Running) {
        QDialog::reject();
        return;
    }
    // Once the program ends no box asks: the run is aborted already. An abort the question's
    // box did not see (the end came while it was open) stays requested.
    if (MessageBoxesEnded() || Messages().Confirm(GetText(602), GetText(603), GetText(604)) == kResultYes)
        AbortRequested = true;
}

void TZeroAdjustForm::EndForTermination() {
    // Closes at once when idle; during a run it aborts without asking and closes once the run has
    // ended.
    if (!Running) {
        QDialog::reject();
        return;
    }
    AbortRequested = true;
    closeAfterRun_ = true;
}

void TZeroAdjustForm::reject() {
    // Escape and other rejections take the same path, so during a run they ask instead of closing.
    btnCancelClick();
}

void TZeroAdjustForm::closeEvent(QCloseEvent* event) {
    if (Running) {
        // The run owns the channels until it ends; the close follows it.
        closeAfterRun_ = true;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TZeroAdjustForm::btnOKClick() {
    // A second OK that arrives during Pending's event processing in a run is ignored.
    if (Running || Translator == nullptr) return;
    try {
        Run();
    } catch (const std::exception& e) {
        // EndRun has already restored the controls while Run unwound, before this box shows.
        Messages().ShowError(e.what());
    }
}

void TZeroAdjustForm::Run() {
    // A clear needs an extra confirmation; declining leaves before any state changes.
    if (cbResetOffset->isChecked() &&
        Messages().Confirm(GetText(616), GetText(617), GetText(618)) != kResultYes)
        return;
    AbortRequested = false;
    deviceLost_ = false;
    // A snapshot of the per-device no-answer counts; Stopped compares against it to notice a
    // device that went silent.
    noAnswersAtStart_ = Translator->NoAnswers;
    Running = true;
    struct TEnd {
        TZeroAdjustForm& Form;
        // EndRun runs on every way out of Run, also when an exception passes through.
        ~TEnd() { Form.EndRun(); }
    } end{*this};
    HookDeviceLost();
    gbOptions->setEnabled(false);
    btnOK->setEnabled(false);
    pbChannel->setValue(0);
    pbTotal->setValue(0);
    // Quick adjust uses a single reading; otherwise the translator's ZeroAverage is used.
    const int32_t average = cbQuickAdjust->isChecked() ? 1 : Translator->ZeroAverage;
    btnCancel->setText(ToQt(GetText(453)));

    const bool clear = cbResetOffset->isChecked();
    const bool store = cbSaveToChannel->isChecked();
    const bool storeEach = cbSaveChannel->isChecked();
    TRunState state;
    state.DefaultsOk.assign(RowChannels.size(), false);
    auto checked = [this](size_t row) {
        return clbCalib->item(static_cast<int>(row))->checkState() == Qt::Checked;
    };
    auto label = [](int32_t index) { return device::Format("%2.2d", index + 1); };

    // Rows are walked until Stopped, and unchecked rows are skipped. A clear replaces the
    // adjustment for every row of the run.
    for (size_t row = 0; row < RowChannels.size() && !Stopped(); ++row) {
        if (!checked(row)) continue;
        const int32_t index = RowChannels[row];
        const std::string l = label(index);
        SetAction(device::Format("   %s: Start", l));
        if (clear) {
            ClearChannel(index, l, state);
        } else {
            state.DefaultsOk[row] = AdjustChannel(index, l, average, state);
            // Storing per channel needs the channel's default step to have held. StoreAdjusted is
            // called before AllOk is read, so a failure on an earlier channel does not skip it.
            if (!Stopped() && store && storeEach && state.DefaultsOk[row])
                state.AllOk = StoreAdjusted(index, l) && state.AllOk;
        }
        {
            // An aborted channel gets its defaults back even when the program ends.
            std::optional<device::TI2CHAL::TWriteAllowance> allowed;
            // After an abort or a device loss, this block's writes are let through even after the
            // program's end, so the channel returns to its defaults.
            if (Stopped() && Translator->HAL) allowed.emplace(*Translator->HAL);
            Translator->LoadDefaults(index);
            Translator->NewConfig(0, true);
        }
    }

    // The store after all channels happens only when the run was not stopped, and only for rows
    // whose default step held.
    if (!clear && !Stopped() && store && !storeEach) {
        for (size_t row = 0; row < RowChannels.size(); ++row) {
            if (!checked(row) || !state.DefaultsOk[row]) continue;
            state.AllOk = StoreAdjusted(RowChannels[row], label(RowChannels[row])) && state.AllOk;
        }
    }
    SetAction(Stopped() || !state.AllOk ? "   Aborted by user or error!" : "   Finished.");
}

void TZeroAdjustForm::EndRun() {
    UnhookDeviceLost();
    Running = false;
    gbOptions->setEnabled(true);
    // OK stays disabled after a run until a change of checked rows runs clbCalibClick again.
    btnOK->setEnabled(false);
    // Both bars are shown full, also after an abort.
    pbChannel->setValue(pbChannel->maximum());
    pbTotal->setValue(pbTotal->maximum());
    btnCancel->setText(ToQt(GetText(465)));
    if (closeAfterRun_) {
        closeAfterRun_ = false;
        // Queued, so the close happens after Run has unwound, when closeEvent no longer sees
        // Running.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

bool TZeroAdjustForm::AdjustChannel(int32_t index, const std::string& label, int32_t average,
                                    TRunState& state) {
    model::TI2CTranslator& t = *Translator;
    // The sensor is set to off and the configuration applied before any step.
    t.ApplySensorType(index, model::stOff);
    t.NewConfig(0, true);
    // With GND only, only coupling 0 is stepped through.
    const int lastCoupling = cbGNDonly->isChecked() ? 0 : kLastCoupling;
    // Word 8 of the defaults comes from one step; without it the channel is not stamped or stored.
    bool defaultsOk = false;
    for (int c = 0; c <= lastCoupling; ++c) {
        Pending();
        if (Stopped()) break;
        // Coupling 0 takes kReferenceOduOff and the others kReferenceOduOn; the range goes to 0
        // before the coupling changes.
        t.SetReference(index, c == 0 ? kReferenceOduOff : kReferenceOduOn);
        t.SetRange(index, 0);
        t.SetCoupling(index, static_cast<uint8_t>(c));
        for (int r = 0; r <= kLastRange; ++r) {
            Pending();
            if (Stopped()) break;
            t.SetRange(index, static_cast<uint8_t>(r));
            model::TQRBRawChannel* ch = t.GetChannel(index);
            const uint8_t version = ch != nullptr ? ch->Info.Version : 0;
            SetAction(device::Format("   %s:  %s  (%s)", label,
                                     device::CouplingToText(static_cast<uint8_t>(c)),
                                     device::VoltageRangeToText(version, static_cast<uint8_t>(r))) +
                      " ... ");
            Pending();
            const bool ok = AdjustStep(index, average);
            AppendAction(ok ? " OK " : " ERR ");
            // With GND only, the offset just found for coupling 0 is copied to every other
            // coupling at the same range.
            if (ok && cbGNDonly->isChecked() && ch != nullptr) {
                auto& offsets = ch->Calibration.ZeroOffsets;
                for (size_t k = 1; k < device::kCouplingCount; ++k)
                    offsets[k][static_cast<size_t>(r)] = offsets[0][static_cast<size_t>(r)];
            }
            if (!ok) state.AllOk = false;
            // Only coupling 0, range 4 decides the return value; if the loop stops before that
            // step, the value stays false.
            if (c == kDefaultsCoupling && r == kDefaultsRange) defaultsOk = ok;
            Pending();
            StepIt(pbChannel);
        }
    }
    // The total bar steps once per channel, also for a channel that stopped early.
    StepIt(pbTotal);
    return defaultsOk;
}

bool TZeroAdjustForm::AdjustStep(int32_t index, int32_t average) {
    try {
        // The configuration is applied first, and Autozero runs only when that succeeded.
        return Translator->NewConfig(0, true) && Translator->Autozero(index, average);
    } catch (const model::ETranslatorError&) {
        // A converter write that got no answer raises; the run ends as for any lost device.
        if (!Stopped()) throw;
        return false;
    }
}

bool TZeroAdjustForm::Stopped() {
    // An operation that got no answer means the device is gone, before its loss is reported.
    if (!deviceLost_ && Running && Translator != nullptr && Translator->NoAnswers != noAnswersAtStart_) {
        deviceLost_ = true;
        NoteSilentDevices();
    }
    return AbortRequested || deviceLost_;
}

void TZeroAdjustForm::NoteSilentDevices() {
    const std::vector<uint32_t>& now = Translator->NoAnswers;
    for (size_t d = 0; d < now.size(); ++d) {
        // Devices beyond the snapshot are compared against 0, so any failed answer from them
        // counts.
        if (now[d] == (d < noAnswersAtStart_.size() ? noAnswersAtStart_[d] : 0)) continue;
        const device::TI2CDevice* device =
            Translator->HAL ? Translator->HAL->GetDevice(static_cast<int32_t>(d)) : nullptr;
        if (device == nullptr) continue;
        // Each name is recorded only once across calls.
        if (std::find(silentDevices_.begin(), silentDevices_.end(), device->Name) == silentDevices_.end())
            silentDevices_.push_back(device->Name);
    }
}

void TZeroAdjustForm::ClearChannel(int32_t index, const std::string& label, TRunState& state) {
    model::TQRBRawChannel* ch = Translator->GetChannel(index);
    if (ch == nullptr) return;
    for (int c = 0; c <= kLastCoupling; ++c) {
        for (int r = 0; r <= kLastRange; ++r) {
            SetAction(device::Format("   %s:  %s  (%s)", label,
                                     device::CouplingToText(static_cast<uint8_t>(c)),
                                     device::VoltageRangeToText(ch->Info.Version, static_cast<uint8_t>(r))) +
                      " ... ");
            // Every coupling and range gets the pair kNotAdjusted, kNotAdjusted.
            ch->Calibration.ZeroOffsets[static_cast<size_t>(c)][static_cast<size_t>(r)] = {kNotAdjusted,
                                                                                           kNotAdjusted};
            Pending();
            StepIt(pbChannel);
        }
    }
    SetDate(*ch);
    ch->Calibration.SetSource(kSourceCleared);
    ch->Calibration.AdjustMarker = kMarkerCleared;
    // Defaults word 8 is stored as kNotAdjusted as well.
    state.AllOk = StoreChannel(index, label, kNotAdjusted) && state.AllOk;
    StepIt(pbTotal);
}

void TZeroAdjustForm::SetDate(model::TQRBRawChannel& channel) const {
    // Only the characters: the length byte before them stays as the table had it.
    const std::string date = device::FormatDateTime("yyyy-mm-dd", Today());
    auto& chars = channel.Calibration.CalibDate.Chars;
    // Zero-filled first, so no earlier characters remain. The ten-character date is cut to the
    // array's size if that is smaller.
    chars.fill(0);
    std::copy_n(date.begin(), std::min(date.size(), chars.size()), chars.begin());
}

bool TZeroAdjustForm::StoreAdjusted(int32_t index, const std::string& label) {
    model::TQRBRawChannel* ch = Translator->GetChannel(index);
    if (ch == nullptr) return false;
    SetDate(*ch);
    ch->Calibration.SetSource(kSourceAdjusted);
    ch->Calibration.AdjustMarker = kMarkerAdjusted;
    // Word 8 takes the first value of the pair found at coupling 0, range 4.
    return StoreChannel(index, label, ch->Calibration.ZeroOffsets[kDefaultsCoupling][kDefaultsRange][0]);
}

bool TZeroAdjustForm::StoreChannel(int32_t index, const std::string& label, uint16_t offset) {
    model::TQRBRawChannel* ch = Translator->GetChannel(index);
    if (ch == nullptr) return false;
    SetAction(device::Format("   %s: storing ...", label));
    Pending();
    if (!Translator->StoreCalibration(index)) {
        // Defaults that point at a table the channel does not hold would be worse than none.
        AppendAction(" ERR ");
        Pending();
        return false;
    }
    SetAction(device::Format("   %s: please wait ...", label));
    Pending();
    // The defaults are written only after the calibration table is stored and the pause has
    // passed.
    device::MainLoop().Sleep(kStorePauseMs);
    uint16_t& word = ch->Info.Defaults.Words[kOffsetDACWord];
    const uint16_t previous = word;
    // The word is changed in the model before the store, so StoreDefaults sends the new offset.
    word = offset;
    if (!Translator->StoreDefaults(index)) {
        // The model keeps what the device holds.
        word = previous;
        AppendAction(" ERR ");
        Pending();
        return false;
    }
    SetAction(device::Format("   %s: stored!", label));
    Pending();
    device::MainLoop().Sleep(kStorePauseMs);
    return true;
}

void TZeroAdjustForm::SetAction(const std::string& text) {
    stAction->setText(ToQt(text));
}

void TZeroAdjustForm::AppendAction(const std::string& text) {
    stAction->setText(stAction->text() + ToQt(text));
}

void TZeroAdjustForm::Pending() {
    // An injected ProcessPending replaces Qt's event processing. Either way, Cancel clicks and
    // close requests are handled during the run.
    if (ProcessPending)
        ProcessPending();
    else
        QCoreApplication::processEvents();
}

void TZeroAdjustForm::StepIt(QProgressBar* bar) {
    // Past its maximum the bar starts over, as a stepped progress bar does.
    int value = bar->value() + 1;
    // Example: maximum 3 and value 3 give 4, which wraps to minimum + 1 = 1.
    if (value > bar->maximum()) value = bar->minimum() + 1;
    bar->setValue(std::min(value, bar->maximum()));
}

void TZeroAdjustForm::HookDeviceLost() {
    // hooked_ keeps a second hook from saving this form's own handler as the previous one.
    if (hooked_ || Translator == nullptr) return;
    previousLost_ = Translator->OnDeviceLost;
    // The lost flag is set before the previous handler runs, and that handler still gets every
    // report.
    Translator->OnDeviceLost = [this](const void* sender, const std::string& text) {
        deviceLost_ = true;
        if (previousLost_) previousLost_(sender, text);
    };
    hooked_ = true;
}

void TZeroAdjustForm::UnhookDeviceLost() {
    if (!hooked_) return;
    // The previous handler is put back only when a translator is set; the saved copy is dropped
    // either way.
    if (Translator != nullptr) Translator->OnDeviceLost = previousLost_;
    previousLost_ = nullptr;
    hooked_ = false;
}

} // namespace qrb::ui
