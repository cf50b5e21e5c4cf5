#pragma once

// The kind of a status badge; the badge shows its title in the colour of its kind. Declared
// here so that the model's presentation rules can name a kind without depending on the UI.
enum class KorvaneStatusBadgeKind { ok, warning, offline, error };
