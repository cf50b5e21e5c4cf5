#pragma once

#include "KorvaneProfile.h"
#include "KorvanePublication.h"
#include "KorvaneServiceState.h"
#include "KorvaneTunnel.h"

#include <QList>

// The part of the store's state that failure notifications are decided on.
struct KorvaneNotificationSnapshot {
    KorvaneServiceState service;
    // The store is in a transition it started itself (router restart, quit, settings save).
    bool isBusy = false;
    QList<KorvaneProfile> profiles;
    QList<KorvaneTunnel> tunnels;
    QList<KorvanePublication> publications;

    bool operator==(const KorvaneNotificationSnapshot&) const = default;
};
