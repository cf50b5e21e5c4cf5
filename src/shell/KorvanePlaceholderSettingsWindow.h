#pragma once

#include "KorvaneShellViews.h"

#include <QPointer>
#include <QWidget>

class QLabel;

// The settings window until its pages are built: the window the application brings forward,
// titled "Korvane Settings", showing the service's status line. Closing it only hides it.
class KorvanePlaceholderSettingsWindow final : public KorvaneSettingsWindowPresenting {
public:
    explicit KorvanePlaceholderSettingsWindow(KorvaneStore& store);
    ~KorvanePlaceholderSettingsWindow() override;

    QWidget* window() const override { return m_window; }
    void showWindow() override;

private:
    void update();

    KorvaneStore& m_store;
    QPointer<QWidget> m_window;
    QPointer<QLabel> m_status;
};
