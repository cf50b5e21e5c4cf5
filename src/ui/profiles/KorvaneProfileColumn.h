#pragma once

#include "KorvaneProfile.h"
#include "KorvaneSettingsSelection.h"

#include <QAbstractButton>
#include <QHash>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;

// One profile of the settings window's profile column, 62 pixels high: a status dot (green when
// the profile is logged in, grey while its node is still starting, orange otherwise), the display
// name above the status line ("tsnet • OK", "tsnet • Starting", "tailscaled • Needs Login") in the
// same colour, and a chevron. The selected row
// is filled with the accent at 12 % and outlined in the accent. Texts stay on one line.
//
// objectName: "profiles.row:<name>" (set by the column).
class KorvaneProfileSelectionRow : public QAbstractButton {
    Q_OBJECT

public:
    explicit KorvaneProfileSelectionRow(const KorvaneProfile& profile, bool isSelected = false,
                                        QWidget* parent = nullptr);

    void setProfile(const KorvaneProfile& profile);
    const KorvaneProfile& profile() const { return m_profile; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    // The backend ("tsnet" when empty), " • " and the status word: "OK", "Starting", "Needs Login"
    // or "Issue".
    static QString statusLine(const KorvaneProfile& profile);
    // The dot's and the status line's colour.
    QColor statusColor() const;

    static constexpr int rowHeight = 62;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void applyAccessibleName();

    KorvaneProfile m_profile;
    bool m_selected = false;
};

// The column beside the settings window's Profiles pages, 260 pixels wide: the title "Profiles"
// with the "Add Profile" button, then one selection row per profile in the order given, or the
// "No profiles" placeholder (only when the service listed none). The rows scroll when they do not
// fit the window's height.
//
// The column has no state of its own: the window gives it the profiles (in display order) and
// its selection, and listens to profileChosen() and addProfileRequested(). Rows are kept per
// profile name and updated in place.
//
// The rows are one Tab stop, as a list is: Tab reaches the row that has the keyboard (the one it
// last had, else the selected one, else the first), Up and Down, Page Up and Page Down, Home and
// End move the keyboard from row to row (the column scrolls to it), and Space or Return choose the
// row. Moving the keyboard chooses nothing.
//
// objectNames: "profiles.column", "profiles.add", "profiles.empty", "profiles.rows" (the scroll
// area), "profiles.row:<name>".
class KorvaneProfileColumn : public QWidget {
    Q_OBJECT

public:
    explicit KorvaneProfileColumn(QWidget* parent = nullptr);

    // One row per profile name, in the order given; a name listed again is skipped.
    void setProfiles(const QList<KorvaneProfile>& profiles);
    // Whether the list given is what the service listed (true, the default): only then does an
    // empty list show the "No profiles" placeholder; otherwise an empty column shows nothing.
    void setProfilesRead(bool read);
    void setSelection(const KorvaneSettingsSelection& selection);
    const KorvaneSettingsSelection& selection() const { return m_selection; }

    // The rows in their order.
    QList<KorvaneProfileSelectionRow*> rows() const;
    KorvaneProfileSelectionRow* row(const QString& name) const { return m_rows.value(name); }
    QAbstractButton* addButton() const { return m_add; }
    QWidget* emptyPlaceholder() const { return m_empty; }
    QScrollArea* rowScrollArea() const { return m_scroll; }

    static constexpr int columnWidth = 260;
    // The width the column gives way to when the page beside it would not fit otherwise.
    static constexpr int narrowestWidth = 220;

    QSize sizeHint() const override;

signals:
    // A row was pressed: the window selects that profile.
    void profileChosen(const QString& name);
    void addProfileRequested();

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateMarks();
    // Gives the Tab stop to the row that holds the keyboard.
    void updateTabStop();
    bool moveKeyboard(KorvaneProfileSelectionRow* from, int key);

    KorvaneSettingsSelection m_selection = KorvaneSettingsSelection::profiles();
    QList<KorvaneProfile> m_profiles;
    bool m_profilesRead = true;
    QHash<QString, KorvaneProfileSelectionRow*> m_rows;
    // The profile whose row had the keyboard last.
    QString m_keyboardRow;
    QAbstractButton* m_add = nullptr;
    QWidget* m_empty = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_rowHolder = nullptr;
    QVBoxLayout* m_rowLayout = nullptr;
};
