#pragma once

#include "KorvanePublication.h"

#include <QDialog>
#include <QWidget>

#include <chrono>
#include <functional>

class KorvaneLabel;
class KorvanePublicationSymbolButton;
class QPushButton;

// One policy entry of the make-reachable sheet: its heading, a copy button and the entry exactly
// as the service sent it (plain text, selectable, wrapping). Copying puts the entry on the
// clipboard as one plain string and shows "Copied" for 1.2 s.
//
// objectNames: "policySnippet.title", "policySnippet.copy", "policySnippet.text".
class KorvanePolicySnippetBlock : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds copiedMarkDuration{1200};

    KorvanePolicySnippetBlock(const QString& title, const QString& snippet, QWidget* parent = nullptr);

    const QString& snippet() const { return m_snippet; }
    bool justCopied() const { return m_justCopied; }
    KorvanePublicationSymbolButton* copyButton() const { return m_copy; }
    KorvaneLabel* snippetLabel() const { return m_text; }

    void copySnippet();

private:
    void setJustCopied(bool copied);

    QString m_snippet;
    bool m_justCopied = false;
    KorvanePublicationSymbolButton* m_copy = nullptr;
    KorvaneLabel* m_text = nullptr;
};

// The sheet that shows how to make an unreachable publication reachable: the two access-policy
// entries the service sent (each with a copy button), a note for users who are not the tailnet's
// administrator and, only when the service named an https address with a host, a button that opens
// the tailnet's access-control page through the checked opener. It changes nothing in the
// application or the service. A window-modal dialog of fixed size (smaller, and scrolling, on a
// screen without room for it), opened with open(); "Done",
// Return, Escape and the window's close button all end it, and each ending calls `onDone` once.
//
// objectNames: "makeReachable.title", "makeReachable.hosts", "makeReachable.grants" (the snippet
// blocks), "makeReachable.openAccessControls", "makeReachable.done".
class KorvaneMakeReachableSheet : public QDialog {
    Q_OBJECT

public:
    static constexpr QSize fixedSize{560, 560};

    KorvaneMakeReachableSheet(const QString& publicationTitle, const KorvanePublicationPolicyHint& hint,
                              std::function<void()> onDone, QWidget* parent = nullptr);

    KorvanePolicySnippetBlock* hostsBlock() const { return m_hosts; }
    KorvanePolicySnippetBlock* grantsBlock() const { return m_grants; }
    // None when the hint names no https access-control page with a host.
    QPushButton* openAccessControlsButton() const { return m_open; }
    QPushButton* doneButton() const { return m_done; }

private:
    KorvanePolicySnippetBlock* m_hosts = nullptr;
    KorvanePolicySnippetBlock* m_grants = nullptr;
    QPushButton* m_open = nullptr;
    QPushButton* m_done = nullptr;
    std::function<void()> m_onDone;
};
