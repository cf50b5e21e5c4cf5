#pragma once

#include <QWidget>

class KorvaneLabel;
class KorvaneSwitch;

// A titled switch row of the editor sheets: the title (subheadline, medium) above the subtitle
// (caption, secondary, wrapping onto as many lines as it needs) on the left, the switch in the
// accent colour on the right, top-aligned.
//
// The row holds the caller's value: setOn() shows it without announcing it; a click on the
// switch (or Space while it has the focus) flips it and emits isOnChanged() with the new value.
class KorvaneSettingRow : public QWidget {
    Q_OBJECT

public:
    KorvaneSettingRow(const QString& title, const QString& subtitle, bool isOn = false, QWidget* parent = nullptr);

    bool isOn() const;
    // Shows the value; emits nothing.
    void setOn(bool on);

    KorvaneLabel* titleLabel() const { return m_title; }
    KorvaneLabel* subtitleLabel() const { return m_subtitle; }
    KorvaneSwitch* toggle() const { return m_switch; }

signals:
    // The user flipped the switch to `on`.
    void isOnChanged(bool on);

private:
    KorvaneLabel* m_title = nullptr;
    KorvaneLabel* m_subtitle = nullptr;
    KorvaneSwitch* m_switch = nullptr;
};
