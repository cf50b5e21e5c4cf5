#pragma once

#include "KorvaneDraftError.h"
#include "KorvaneProfile.h"
#include "KorvanePublication.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// The editable form of a publication that the publication editor binds to. It owns the
// publication's validation rules and the messages a failed save shows; it never talks to the
// service.
//
// A default-constructed draft is the form of a new publication (the caller fills in the profile).
struct KorvanePublicationDraft {
    QUuid id = QUuid::createUuid();      // new for every draft; identifies the editor sheet
    std::optional<QString> originalName; // the publication's name when editing began
    QString name;
    QString displayName; // empty when it equals the name
    QString profile;     // compared exactly, never trimmed
    QString target;
    QString port; // the tailnet port as typed
    bool tls = false;
    KorvanePublicationReach reach = KorvanePublicationReach::tailnet;
    bool disabled = false;

    KorvanePublicationDraft() = default;
    explicit KorvanePublicationDraft(const KorvanePublication& publication);

    bool operator==(const KorvanePublicationDraft&) const = default;

    // The name as it is saved and compared: trimmed, then lower-cased.
    QString nameKey() const;

    // Inline field checks; an empty field counts as valid.
    bool isValidName() const;
    bool isValidTarget() const;
    bool isValidPort() const;
    // All four required fields are present and valid.
    bool isReadyToSave() const;

    // The sentence to show when another publication already has this name, else nothing.
    std::optional<QString> nameConflict(const QList<KorvanePublication>& existing) const;
    // The sentence to show when the chosen profile is gone or cannot host publications (only
    // profiles on the tsnet backend can).
    std::optional<QString> profileProblem(const QList<KorvaneProfile>& profiles) const;
    // The sentence to show when another publication of the same profile already uses this port.
    std::optional<QString> portConflict(const QList<KorvanePublication>& existing) const;

    // Whether the fields the editor changes are the same in both drafts (the id, the original
    // name, the display name and the disabled flag take no part).
    bool hasSameContent(const KorvanePublicationDraft& other) const;

    // The publication to save, or the one sentence that explains why it cannot be saved.
    KorvaneValidated<KorvaneEditablePublication> makePublication() const;
};
