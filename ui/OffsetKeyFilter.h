#pragma once
// A key that is both an action's shortcut and the mnemonic of a menu bar title goes to the action
// while it is enabled and to the menu bar otherwise. In Qt the two would be one ambiguous
// shortcut, which only warns.

#include <QKeyCombination>
#include <QObject>
#include <QPointer>

class QAction;
class QKeyEvent;
class QWidget;

namespace qrb::ui {

// Watches the key events of window's widgets (the application's, as the shortcut override goes to
// the focus widget): while action is enabled it takes key's shortcut override, so neither the
// shortcut map nor the menu bar sees the key, and triggers action on the key press that follows,
// which no control then gets. While action is disabled the key passes. Installed on the
// application, owned by window.
class TOffsetKeyFilter : public QObject {
public:
    TOffsetKeyFilter(QWidget& window, QAction& action, QKeyCombination key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool IsKey(const QKeyEvent& event) const;
    bool InWindow(QObject* watched) const;

    QWidget* window_;
    QPointer<QAction> action_;
    QKeyCombination key_;
    // The last shortcut override in the window was the key's, taken for the action.
    bool overridden_ = false;
};

} // namespace qrb::ui
