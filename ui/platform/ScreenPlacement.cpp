#include "ui/platform/ScreenPlacement.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace qrb::ui {

namespace {

int Within(int pos, int length, int start, int room) {
    if (length >= room) return start;
    return std::clamp(pos, start, start + room - length);
}

QScreen* ScreenFor(QWidget* window, const QPoint& at) {
    if (QScreen* screen = QGuiApplication::screenAt(at)) return screen;
    if (QScreen* screen = window->screen()) return screen;
    return QGuiApplication::primaryScreen();
}

// The screen most of rect lies on, or none.
QScreen* ScreenMostOf(const QRect& rect) {
    QScreen* best = nullptr;
    qint64 bestArea = 0;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect common = screen->geometry().intersected(rect);
        const qint64 area = static_cast<qint64>(common.width()) * common.height();
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    return best;
}

// The windows the rule places: windows, dialogs and tool windows in their normal state. Menus,
// tool tips and splash screens place themselves.
bool Placed(const QWidget* w) {
    if (!w->isWindow()) return false;
    const Qt::WindowType type = w->windowType();
    if (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool) return false;
    return (w->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) == 0;
}

// After its first expose a window without a frame has its final size: a window manager that
// frames it does so within this time.
constexpr int kLetGoMs = 500;

// The rule's state of one window, from its first show on.
struct TPlacement {
    // How often the window was shown: which show a running deadline belongs to.
    int Show = 0;
    // From the show until the window is let go, its shows, resizes and first expose place it.
    bool Pending = false;
    // The size the rule gave a window shown without a size of its own; gone once anything else
    // sizes it.
    std::optional<QSize> FirstSize;
    bool DeadlineSet = false;
    // The rule moved or resized the window after its first expose.
    bool Requested = false;
    // A frame was drawn around the window since its show; until then the frame that comes is the
    // window manager's, not a move by the user.
    bool FrameKnown = false;
};

// Gives a window that still has Qt's first size (at most two thirds of the screen, raised to its
// minimum, where the minimum counts a word-wrapped text as one line) its size hint and the height
// its layout needs at its width, as far as the screen's area allows.
QSize FitFirstSize(QWidget* w) {
    const QRect area = AvailableAreaFor(QRect(w->frameGeometry().topLeft(), w->size()));
    QSize size = w->size();
    if (!area.isEmpty()) {
        // What the frame adds, as far as it is known (nothing before the frame is drawn: the
        // placement once it is shrinks the window where the frame then crosses an edge).
        const QSize room = area.size() - (FrameSize(w) - w->size());
        size = size.expandedTo(w->sizeHint().boundedTo(room));
        if (QLayout* layout = w->layout(); layout != nullptr && layout->hasHeightForWidth())
            size.setHeight(
                std::max(size.height(), std::min(layout->totalHeightForWidth(size.width()), room.height())));
    }
    size = size.expandedTo(w->minimumSize()).boundedTo(w->maximumSize());
    if (size != w->size()) w->resize(size);
    return size;
}

// From the show until the window's frame or final size is known, every show, resize and first
// expose of the window places it; afterwards the window is where the user puts it. A frame that
// comes only after that places it once more.
class TOnScreenRule : public QObject {
public:
    using QObject::QObject;

    bool Pending(const QWidget* w) const {
        const auto it = windows_.find(w);
        return it != windows_.end() && it->second.Pending;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Hide:
            if (watched->isWidgetType()) Note(static_cast<QWidget*>(watched), event->type());
            break;
        case QEvent::Expose:
            if (auto* handle = qobject_cast<QWindow*>(watched); handle != nullptr && handle->isExposed())
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->windowHandle() == handle) Note(w, QEvent::Expose);
            break;
        default:
            break;
        }
        return false;
    }

private:
    void Note(QWidget* w, QEvent::Type type) {
        if (!w->isWindow()) return;
        auto it = windows_.find(w);
        if (it == windows_.end()) {
            if (type != QEvent::Show) return;
            it = windows_.emplace(w, TPlacement{}).first;
            connect(w, &QObject::destroyed, this, [this](QObject* gone) { windows_.erase(gone); });
        }
        TPlacement& s = it->second;
        if (type == QEvent::Hide) {
            s.Pending = false;
            s.FirstSize.reset();
            return;
        }
        if (type == QEvent::Show) {
            s.Pending = true;
            ++s.Show;
            s.DeadlineSet = s.Requested = s.FrameKnown = false;
            // Qt sized a window that was never sized before its first show.
            if (s.Show == 1 && !w->testAttribute(Qt::WA_Resized) && Placed(w)) s.FirstSize = w->size();
        } else if (!s.Pending) {
            if (!s.FrameKnown) FrameCame(w, s);
            return;
        }
        if (!Placed(w) || placing_) return;
        const QRect before = w->frameGeometry();
        // A window manager moves the window through places of its own while it frames it (an X11
        // one first to the corner of a frame not placed yet), and a user drags it: a move alone,
        // or the expose that follows it, places nothing.
        const bool exposed = type == QEvent::Expose || s.DeadlineSet;
        if (type == QEvent::Show || type == QEvent::Resize || (type == QEvent::Expose && !s.DeadlineSet))
            Place(w, s);
        // A window manager may answer a request the rule made after the window was mapped only
        // later: the window waits for the deadline, which places it once more.
        if (exposed && w->frameGeometry() != before) s.Requested = true;
        if (type == QEvent::Expose && !s.DeadlineSet) StartDeadline(w, s);
        const bool framed = Framed(w);
        s.FrameKnown = s.FrameKnown || framed;
        // A window framed on the screen by its window manager, at the size its layout asks for,
        // is let go at once.
        if (exposed && !s.Requested && framed && Settled(w, s) &&
            AvailableAreaFor(before).contains(w->frameGeometry()))
            QTimer::singleShot(0, w, [this, w, show = s.Show] { LetGo(w, show); });
    }

    // The first frame of a window the rule has let go: the window is placed once more, and where
    // that moved or resized it, the window manager's answer is waited for as after the first expose.
    void FrameCame(QWidget* w, TPlacement& s) {
        if (!Placed(w) || placing_ || !w->isVisible() || !Framed(w)) return;
        s.FrameKnown = true;
        const QRect before = w->frameGeometry();
        Place(w, s);
        if (w->frameGeometry() == before) return;
        s.Pending = s.Requested = true;
        StartDeadline(w, s);
    }

    void StartDeadline(QWidget* w, TPlacement& s) {
        s.DeadlineSet = true;
        QTimer::singleShot(kLetGoMs, w, [this, w, show = s.Show] { LetGo(w, show); });
    }

    // Whether a frame is drawn around w. While an X11 window manager takes the window into its
    // frame, Qt may report a frame that does not hold the window.
    static bool Framed(QWidget* w) {
        const QRect frame = w->frameGeometry();
        return frame != w->geometry() && frame.contains(w->geometry());
    }

    // Whether w has the size its layout asks for (and the rule gave it, for Qt's first size).
    static bool Settled(QWidget* w, const TPlacement& s) {
        const QSize size = w->size();
        if (QLayout* layout = w->layout();
            layout != nullptr && size != size.expandedTo(layout->totalMinimumSize()))
            return false;
        return !s.FirstSize || *s.FirstSize == size;
    }

    // Places w; the moves and resizes it makes place nothing again.
    void Place(QWidget* w, TPlacement& s) {
        placing_ = true;
        if (s.FirstSize) {
            // Anything else that sized the window keeps its size; its layout's minimum does not count.
            if (s.FirstSize->expandedTo(w->minimumSize()) == w->size())
                s.FirstSize = FitFirstSize(w);
            else
                s.FirstSize.reset();
        }
        KeepOnScreen(w);
        placing_ = false;
    }

    void LetGo(QWidget* w, int show) {
        const auto it = windows_.find(w);
        if (it == windows_.end() || it->second.Show != show || !it->second.Pending) return;
        TPlacement& s = it->second;
        if (w->isVisible() && Placed(w)) {
            Place(w, s);
            s.FrameKnown = s.FrameKnown || Framed(w);
        }
        s.Pending = false;
        s.FirstSize.reset();
    }

    std::unordered_map<const QObject*, TPlacement> windows_;
    bool placing_ = false;
};

const QString kRuleName = QStringLiteral("qrbOnScreenRule");

TOnScreenRule* InstalledRule() {
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr ? app->findChild<TOnScreenRule*>(kRuleName, Qt::FindDirectChildrenOnly) : nullptr;
}

} // namespace

QSize FrameSize(QWidget* window) {
    // Before its first show a window that was never resized has Qt's placeholder size; the show
    // gives it its size hint.
    if (window->isVisible() || window->testAttribute(Qt::WA_Resized))
        return window->frameGeometry().size().expandedTo(window->size());
    return window->sizeHint().expandedTo(window->minimumSize());
}

QPoint KeepOnScreen(const QRect& frame, const QRect& available) {
    return {Within(frame.left(), frame.width(), available.left(), available.width()),
            Within(frame.top(), frame.height(), available.top(), available.height())};
}

QRect AvailableAreaFor(const QRect& rect) {
    QScreen* screen = ScreenMostOf(rect);
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

void MoveOnScreen(QWidget* window, const QPoint& wanted) {
    if (window == nullptr) return;
    QScreen* screen = ScreenFor(window, wanted);
    if (screen == nullptr) {
        window->move(wanted);
        return;
    }
    window->move(KeepOnScreen(QRect(wanted, FrameSize(window)), screen->availableGeometry()));
}

void KeepOnScreen(QWidget* window) {
    if (window == nullptr) return;
    QRect frame(window->frameGeometry().topLeft(), FrameSize(window));
    QScreen* screen = ScreenMostOf(frame);
    if (screen == nullptr) screen = ScreenFor(window, frame.center());
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    if (frame.width() > area.width() || frame.height() > area.height()) {
        // What the frame adds around the window stays; the window gives up the rest, as far as
        // its layout lets it.
        const QSize margins = frame.size() - window->size();
        const QSize fit = window->size().boundedTo(area.size() - margins).expandedTo(window->minimumSize());
        if (fit != window->size()) {
            window->resize(fit);
            frame.setSize(window->size() + margins);
        }
    }
    const QPoint inside = KeepOnScreen(frame, area);
    if (inside != frame.topLeft()) window->move(inside);
}

void KeepWindowsOnScreen(QApplication& app) {
    if (InstalledRule() != nullptr) return;
    auto* rule = new TOnScreenRule(&app);
    rule->setObjectName(kRuleName);
    app.installEventFilter(rule);
}

bool PlacementPending(const QWidget& window) {
    const TOnScreenRule* rule = InstalledRule();
    return rule != nullptr && rule->Pending(&window);
}

} // namespace qrb::ui
