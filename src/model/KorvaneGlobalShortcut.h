#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>
#include <qnamespace.h>

#include <optional>

// One keyboard shortcut for opening the settings window.
//
// How a shortcut is stored on this platform: `keyCode` is Qt's key code (a Qt::Key value; 0 is
// never a real key, so 0 still means "not set"), and `carbonModifiers` keeps the classic Carbon
// modifier bits, read with Qt's own naming of the keys: the Command bit is Ctrl, the Control bit is
// Meta (the Super/Windows key), the Option bit is Alt, the Shift bit is Shift. Titles use Qt's key
// notation ("Ctrl+Alt+,"), modifiers in the order Ctrl, Alt, Shift, Meta.
struct KorvaneGlobalShortcut {
    QString id;
    QString title;
    quint32 keyCode = 0;
    quint32 carbonModifiers = 0;

    bool operator==(const KorvaneGlobalShortcut&) const = default;

    static constexpr quint32 commandModifier = 0x100; // Ctrl
    static constexpr quint32 shiftModifier = 0x200;   // Shift
    static constexpr quint32 optionModifier = 0x800;  // Alt
    static constexpr quint32 controlModifier = 0x1000; // Meta

    // The ready-made shortcuts, in the order the settings page offers them.
    static const QList<KorvaneGlobalShortcut>& options();
    // The preset with this id, or nothing ("off", "custom" and unknown ids included).
    static std::optional<KorvaneGlobalShortcut> shortcut(const QString& id);

    // Between the stored modifier bits and Qt's modifiers. Bits and modifiers without a
    // counterpart are dropped.
    static Qt::KeyboardModifiers qtModifiers(quint32 carbonModifiers);
    static quint32 carbonModifiersFor(Qt::KeyboardModifiers modifiers);
};
