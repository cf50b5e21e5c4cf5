#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// Keeps the keyboard in an area of a window. When the control that has the focus there is disabled
// or hidden (a button that waits for what it started), Qt hands the focus to the next control of the
// whole window, which may lie outside the area (a sidebar), so that what the user types next goes
// somewhere they are not looking. The keeper takes it back to the next control of the area, going
// round inside the area as Tab does. A move the user makes (Tab out of the area, a click
// elsewhere) and a control that goes with its page are left alone. Main thread.
class KorvaneFocusKeeper final : public QObject {
public:
    // Keeps the keyboard in `area`; the keeper lives as long as the area does.
    static void attach(QWidget* area);

private:
    explicit KorvaneFocusKeeper(QWidget* area);

    void focusChanged(QWidget* old, QWidget* now);
    void bringBack(const QPointer<QWidget>& left, const QPointer<QWidget>& taken);

    QPointer<QWidget> m_area;
};
