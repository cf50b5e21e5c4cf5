/*
 * Turns a badge kind into a colour role for the inherited label, at construction and again in
 * setBadge(), so kind and tint change together.
 */
#include "KorvaneStatusBadge.h"

KorvaneStatusBadge::KorvaneStatusBadge(const QString& title, Kind kind, QWidget* parent)
    : KorvaneLabel(title, KorvaneLook::TextStyle::caption, role(kind), QFont::DemiBold, parent), m_kind(kind)
{
}

void KorvaneStatusBadge::setBadge(const QString& title, Kind kind)
{
    m_kind = kind;
    setTint(role(kind));
    setPlainText(title);
}

KorvaneLook::Role KorvaneStatusBadge::role(Kind kind)
{
    switch (kind) {
    case Kind::ok: return KorvaneLook::Role::green;
    case Kind::warning: return KorvaneLook::Role::orange;
    case Kind::offline: return KorvaneLook::Role::secondary;
    case Kind::error: return KorvaneLook::Role::red;
    }
    // Reached by a value without a case above. Leaving out a default lets compilers warn about an
    // unhandled kind.
    return KorvaneLook::Role::secondary;
}

#include "moc_KorvaneStatusBadge.cpp"
