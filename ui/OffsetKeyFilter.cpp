/*
 * Hands a key that is both an action's shortcut and a menu mnemonic to the action: the filter,
 * installed on the application, claims the key's shortcut override inside the window while the
 * action is enabled, then triggers the action on the key press that follows. overridden_ carries
 * that claim from override to press, so a press with no claimed override passes on untouched.
 */
#include "ui/OffsetKeyFilter.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace qrb::ui {

TOffsetKeyFilter::TOffsetKeyFilter(QWidget& window, QAction& action, QKeyCombination key)
    : QObject(&window), window_(&window), action_(&action), key_(key) {
    setObjectName(QStringLiteral("OffsetKeyFilter"));
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

bool TOffsetKeyFilter::IsKey(const QKeyEvent& event) const {
    // The keypad modifier is masked out, so the same key on the numeric keypad matches too.
    return event.key() == key_.key() && (event.modifiers() & ~Qt::KeypadModifier) == key_.keyboardModifiers();
}

bool TOffsetKeyFilter::InWindow(QObject* watched) const {
    if (!watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    return widget == window_ || window_->isAncestorOf(widget);
}

bool TOffsetKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type != QEvent::ShortcutOverride && type != QEvent::KeyPress) || !InWindow(watched)) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (type == QEvent::ShortcutOverride) {
        // Seen first at the focus widget: accepted, the key becomes a key press.
        overridden_ = IsKey(*key) && action_ != nullptr && action_->isEnabled();
        if (!overridden_) return false;
        key->accept();
        return true;
    }
    if (!overridden_ || !IsKey(*key)) return false;
    overridden_ = false;
    key->accept();
    if (action_ != nullptr && action_->isEnabled()) action_->trigger();
    return true;
}

} // namespace qrb::ui
