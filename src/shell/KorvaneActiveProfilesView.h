#pragma once

#include "KorvaneProfile.h"

#include <QHash>
#include <QList>
#include <QWidget>

#include <functional>

class KorvaneGlassPanel;
class KorvaneProfilesHeaderRow;
class KorvaneLabel;
class KorvaneStatusBadge;
class QPushButton;
class QVBoxLayout;

// One compact row of the popover's profile table, under a divider: the profile's icon and
// display name, its first tailnet suffix with a "+N" badge for the others (the column's tool tip
// lists them all), its backend, its router host name and a status badge ("OK", "Starting",
// "Needs Login" or "Issue", as the settings window words them), in the columns of
// KorvaneProfilesHeaderRow. Names stay on one line; suffix and host name are cut in
// the middle. Every text is plain text.
class KorvaneActiveProfileRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int rowHeight = 54;

    explicit KorvaneActiveProfileRow(const KorvaneProfile& profile, QWidget* parent = nullptr);

    void setProfile(const KorvaneProfile& profile);
    const KorvaneProfile& profile() const { return m_profile; }

    KorvaneLabel* nameLabel() const { return m_name; }
    KorvaneLabel* suffixLabel() const { return m_suffix; }
    // Hidden when the profile has fewer than two suffixes.
    KorvaneLabel* suffixCountBadge() const { return m_suffixCount; }
    QWidget* suffixColumn() const { return m_suffixColumn; }
    KorvaneLabel* backendLabel() const { return m_backend; }
    KorvaneLabel* hostnameLabel() const { return m_hostname; }
    KorvaneStatusBadge* statusBadge() const { return m_status; }

    // The narrow popover's columns (no backend, no host name), or the row's own.
    void setNarrow(bool narrow);
    bool isNarrow() const { return m_narrow; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class ProfileIcon;

    // The suffix label's room beside the "+N" badge.
    void fitSuffix();

    KorvaneProfile m_profile;
    bool m_filled = false;
    bool m_narrow = false;
    QWidget* m_profileColumn = nullptr;
    ProfileIcon* m_icon = nullptr;
    KorvaneLabel* m_name = nullptr;
    QWidget* m_suffixColumn = nullptr;
    KorvaneLabel* m_suffix = nullptr;
    KorvaneLabel* m_suffixCount = nullptr;
    KorvaneLabel* m_backend = nullptr;
    KorvaneLabel* m_hostname = nullptr;
    KorvaneStatusBadge* m_status = nullptr;
};

// The popover's profiles section: a glass panel with the caption row and one row per profile,
// in the order given, or, without any profile, an empty state that explains profiles and offers
// "Create First Profile". Rows are kept per profile id and updated in place.
class KorvaneActiveProfilesView : public QWidget {
    Q_OBJECT

public:
    KorvaneActiveProfilesView(std::function<void()> showNewProfile, QWidget* parent = nullptr);

    // The profiles to list, already in display order.
    void setProfiles(const QList<KorvaneProfile>& profiles);

    // The rows in their order on screen.
    QList<KorvaneActiveProfileRow*> rows() const;
    bool isShowingEmptyState() const;
    // The table as a narrow popover shows it (fewer, narrower columns), or at its own width.
    void setNarrow(bool narrow);
    QPushButton* createFirstProfileButton() const { return m_createButton; }

private:
    std::function<void()> m_showNewProfile;
    KorvaneGlassPanel* m_panel = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    KorvaneProfilesHeaderRow* m_header = nullptr;
    bool m_narrow = false;
    QWidget* m_empty = nullptr;
    QPushButton* m_createButton = nullptr;
    QHash<QString, KorvaneActiveProfileRow*> m_rows;
    QList<KorvaneActiveProfileRow*> m_order;
};
