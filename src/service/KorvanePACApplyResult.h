#pragma once

#include <QStringList>

// What one activation or deactivation changed and what it left alone. Every list keeps the order
// in which the services were visited.
struct KorvanePACApplyResult {
    QStringList enabled;  // services whose automatic proxy activation switched on
    QStringList disabled; // services whose automatic proxy deactivation switched off
    QStringList skipped;  // whole-sentence notes on what activation left alone
    QStringList verified; // services already in the wanted state

    bool operator==(const KorvanePACApplyResult&) const = default;
};
