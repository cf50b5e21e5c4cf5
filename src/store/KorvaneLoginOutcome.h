#pragma once

#include "KorvaneLoginPrompt.h"

#include <QString>

#include <optional>

// How a login that the new-connection wizard started came out: the user must approve it at the
// prompt's URL, it failed with a sentence to show, or the profile is logged in.
class KorvaneLoginOutcome {
public:
    enum class Kind { needsApproval, failed, completed };

    static KorvaneLoginOutcome needsApproval(const KorvaneLoginPrompt& prompt) { return {Kind::needsApproval, prompt, {}}; }
    static KorvaneLoginOutcome failed(const QString& message) { return {Kind::failed, std::nullopt, message}; }
    static KorvaneLoginOutcome completed() { return {Kind::completed, std::nullopt, {}}; }

    Kind kind() const { return m_kind; }
    // The prompt to show; set for needsApproval only.
    const std::optional<KorvaneLoginPrompt>& prompt() const { return m_prompt; }
    // The sentence to show; set for failed only.
    const QString& message() const { return m_message; }

    bool operator==(const KorvaneLoginOutcome&) const = default;

private:
    KorvaneLoginOutcome(Kind kind, std::optional<KorvaneLoginPrompt> prompt, QString message)
        : m_kind(kind), m_prompt(std::move(prompt)), m_message(std::move(message)) { }

    Kind m_kind;
    std::optional<KorvaneLoginPrompt> m_prompt;
    QString m_message;
};
