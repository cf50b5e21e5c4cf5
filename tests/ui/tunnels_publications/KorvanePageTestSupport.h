#pragma once

// Shared by the tunnels and publications page tests.

#include "KorvaneLabel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <initializer_list>

// The label under `parent` whose whole text is `text`.
inline KorvaneLabel* korvaneLabelWithText(const QWidget* parent, const QString& text)
{
    for (KorvaneLabel* label : parent->findChildren<KorvaneLabel*>()) {
        if (label->plainText() == text)
            return label;
    }
    return nullptr;
}

// Lets what is under way run its course, then counts the layout requests and resizes `widgets`
// receive over 20 more turns of the event loop: 0 for a settled layout.
inline int korvaneLayoutWorkAtRest(std::initializer_list<QWidget*> widgets)
{
    class Counter final : public QObject {
    public:
        int events = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)
                ++events;
            return false;
        }
    };
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    Counter counter;
    for (QWidget* widget : widgets)
        widget->installEventFilter(&counter);
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    for (QWidget* widget : widgets)
        widget->removeEventFilter(&counter);
    return counter.events;
}
