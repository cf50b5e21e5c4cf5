#pragma once

#include "KorvaneLabel.h"
#include "KorvaneStatusBadgeKind.h"

// A short status text (profiles, tunnels, publications) in the caption font, semibold, in the
// colour of its kind: ok green, warning orange, offline secondary, error red. No background,
// border or padding. The title is plain text.
class KorvaneStatusBadge : public KorvaneLabel {
    Q_OBJECT

public:
    using Kind = KorvaneStatusBadgeKind;

    KorvaneStatusBadge(const QString& title, Kind kind, QWidget* parent = nullptr);

    void setBadge(const QString& title, Kind kind);
    Kind kind() const { return m_kind; }

    static KorvaneLook::Role role(Kind kind);

private:
    Kind m_kind;
};
