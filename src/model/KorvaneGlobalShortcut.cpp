/*
 * Holds the preset shortcuts and translates modifier masks in both directions. Lookup by id scans
 * the same list that options() returns, and the two translators mirror each other, so a pair
 * changed in one must change in the other.
 */
#include "KorvaneGlobalShortcut.h"

using namespace Qt::StringLiterals;

const QList<KorvaneGlobalShortcut>& KorvaneGlobalShortcut::options()
{
    // Built on the first call and kept until exit, so the returned reference stays valid.
    static const QList<KorvaneGlobalShortcut> presets{
        {u"option-command-comma"_s, u"Ctrl+Alt+,"_s, quint32(Qt::Key_Comma), optionModifier | commandModifier},
        {u"option-command-t"_s, u"Ctrl+Alt+T"_s, quint32(Qt::Key_T), optionModifier | commandModifier},
        {u"control-option-command-t"_s, u"Ctrl+Alt+Meta+T"_s, quint32(Qt::Key_T),
         controlModifier | optionModifier | commandModifier},
    };
    return presets;
}

std::optional<KorvaneGlobalShortcut> KorvaneGlobalShortcut::shortcut(const QString& id)
{
    for (const KorvaneGlobalShortcut& preset : options()) {
        if (preset.id == id)
            return preset;
    }
    return std::nullopt;
}

// Control maps to Meta, not to Ctrl: 0x1900 (control, option, command) gives Meta, Alt and Ctrl.
Qt::KeyboardModifiers KorvaneGlobalShortcut::qtModifiers(quint32 carbonModifiers)
{
    Qt::KeyboardModifiers modifiers;
    if (carbonModifiers & commandModifier)
        modifiers |= Qt::ControlModifier;
    if (carbonModifiers & shiftModifier)
        modifiers |= Qt::ShiftModifier;
    if (carbonModifiers & optionModifier)
        modifiers |= Qt::AltModifier;
    if (carbonModifiers & controlModifier)
        modifiers |= Qt::MetaModifier;
    return modifiers;
}

// Ctrl with Alt gives 0x100 | 0x800 = 0x900, which qtModifiers() turns back into the same pair.
quint32 KorvaneGlobalShortcut::carbonModifiersFor(Qt::KeyboardModifiers modifiers)
{
    quint32 bits = 0;
    if (modifiers & Qt::ControlModifier)
        bits |= commandModifier;
    if (modifiers & Qt::ShiftModifier)
        bits |= shiftModifier;
    if (modifiers & Qt::AltModifier)
        bits |= optionModifier;
    if (modifiers & Qt::MetaModifier)
        bits |= controlModifier;
    return bits;
}
