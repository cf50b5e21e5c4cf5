#pragma once

#include "KorvaneTunnel.h"

#include <QString>

#include <optional>

// What a tunnel save ended with (KorvaneStore::saveTunnelDraft()).
struct KorvaneTunnelSaveResult {
    // None when everything went through, else the sentence to show under the form.
    std::optional<QString> error;
    // Whether the service now holds the tunnel under the saved name: also when only its
    // password could not be kept in the keyring.
    bool tunnelSaved = false;
    // The name the tunnel was saved under (trimmed and lower-cased), when it was saved.
    QString savedName = {};
    // The service did not answer the save (it may have carried it out): the refresh that
    // followed decided `tunnelSaved`.
    bool unanswered = false;
    // When the tunnel was saved: whether the keyring holds its password under the saved name
    // now (false for a tunnel that uses none, and when `error` says it was not kept).
    bool passwordStored = false;
    // When the save got no answer and is not decided yet: the tunnel it sent, the user's
    // changes laid onto the tunnel as listed, for KorvaneStore::unansweredTunnelSave() to check
    // against.
    std::optional<KorvaneEditableTunnel> sent = {};
    bool operator==(const KorvaneTunnelSaveResult&) const = default;
};

// What the service's list, as last read, says of a tunnel save that got no answer
// (KorvaneStore::unansweredTunnelSave()).
enum class KorvaneUnansweredTunnelSave {
    // Nothing yet (also while the list could not be read): a later read may tell.
    undecided,
    // The list holds the tunnel as the save sent it.
    saved,
    // The list holds another tunnel under the name the save took (the name was free when
    // the save went out): one made elsewhere meanwhile. The save is not this one's.
    nameTaken,
};
