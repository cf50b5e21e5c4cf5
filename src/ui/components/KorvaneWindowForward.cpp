#include "KorvaneWindowForward.h"

#include <QWidget>

void korvaneBringWindowForward(QWidget* window)
{
    if (!window)
        return;
    // Raised and activated alone, a minimised window stays in the task bar.
    if (window->windowState() & Qt::WindowMinimized)
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}
