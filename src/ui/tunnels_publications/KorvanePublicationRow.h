#pragma once

#include "KorvanePublication.h"

#include <QCoro/QCoroTask>

#include <QWidget>

#include <functional>

class KorvaneClampedLabel;
class KorvaneLabel;
class KorvanePublicationNote;
class KorvanePublicationSymbolButton;
class KorvaneRuntimeStateIndicator;
class KorvaneStatusBadge;
class KorvaneSwitch;
class QPushButton;
class QTimer;

// The small capsule label of a publication row ("https", "blocked").
class KorvanePublicationTag : public QWidget {
    Q_OBJECT

public:
    explicit KorvanePublicationTag(const QString& text, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

// One publication on the publications page: its state mark, title and tags, the local service
// it serves, its last error or why it is blocked, who can reach it, the address to copy, and the
// buttons to restart, switch on or off, edit and delete it. It decides what to show from the
// record alone and runs no store operation itself: every action is one of its owner's callbacks.
// The row keeps two transient marks of its own: the turning restart symbol while the owner's
// restart runs, and the "Copied" mark for 1.2 s after the address was copied.
//
// The owner updates the row in place (setPublication, setEditable), so the marks survive a refresh.
//
// objectNames (inside the row "publications.row:<name>"): "publication.indicator",
// "publication.title", "publication.tag.https", "publication.tag.blocked", "publication.badge",
// "publication.target", "publication.blocked", "publication.lastError", "publication.unreachable",
// "publication.makeReachable", "publication.reachability", "publication.connections",
// "publication.address", "publication.addressPlaceholder", "publication.restart",
// "publication.switch", "publication.edit", "publication.delete".
class KorvanePublicationRow : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        // Start (true) or stop (false) the publication.
        std::function<void(bool enabled)> onToggle;
        // Restart it; the row awaits the task and keeps its symbol turning until it ends.
        std::function<QCoro::Task<>()> onRestart;
        std::function<void()> onEdit;
        std::function<void()> onDelete;
        std::function<void()> onMakeReachable;
    };

    static constexpr std::chrono::milliseconds copiedMarkDuration{1200};

    KorvanePublicationRow(const KorvanePublication& publication, bool isEditable, Actions actions,
                          QWidget* parent = nullptr);

    void setPublication(const KorvanePublication& publication);
    const KorvanePublication& publication() const { return m_publication; }
    void setEditable(bool isEditable);
    bool isEditable() const { return m_editable; }

    bool isRestarting() const { return m_restarting; }
    bool justCopied() const { return m_justCopied; }

    // What the buttons do.
    void restart();
    void copyAddress();

    // The publication's shown title: the display name, else the name (neither trimmed).
    static QString shownTitle(const KorvanePublication& publication);
    // "1 conn", "3 conns".
    static QString connectionsText(qint64 count);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateFromRecord();
    void setRestarting(bool restarting);
    void setJustCopied(bool copied);

    KorvanePublication m_publication;
    bool m_editable = true;
    Actions m_actions;
    bool m_restarting = false;
    bool m_justCopied = false;

    KorvaneRuntimeStateIndicator* m_indicator = nullptr;
    KorvaneClampedLabel* m_title = nullptr;
    KorvanePublicationTag* m_httpsTag = nullptr;
    KorvanePublicationTag* m_blockedTag = nullptr;
    KorvaneStatusBadge* m_badge = nullptr;
    KorvaneClampedLabel* m_target = nullptr;
    KorvanePublicationNote* m_blockedNote = nullptr;
    KorvaneClampedLabel* m_lastError = nullptr;
    QWidget* m_unreachableLine = nullptr;
    QPushButton* m_makeReachable = nullptr;
    KorvaneLabel* m_reachability = nullptr;
    KorvaneLabel* m_connections = nullptr;
    KorvanePublicationSymbolButton* m_address = nullptr;
    KorvaneLabel* m_addressPlaceholder = nullptr;
    KorvanePublicationSymbolButton* m_restart = nullptr;
    KorvaneSwitch* m_switch = nullptr;
    KorvanePublicationSymbolButton* m_edit = nullptr;
    KorvanePublicationSymbolButton* m_delete = nullptr;
    QTimer* m_copiedTimer = nullptr;
};
