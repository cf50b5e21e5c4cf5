#pragma once

#include "KorvaneProfile.h"

#include <QAbstractButton>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QString>

#include <optional>

// The drop-down with which an editor picks the one profile a tunnel or publication runs through:
// a field-like button showing the chosen profile (its icon in its colour and its display name),
// or "Select a profile…" when the selection names no listed profile. Pressing it opens a list
// with one row per profile, in the order given, the chosen one marked with a checkmark.
//
// Profiles are identified by their internal name, compared exactly; a name listed again is left
// out. The selector holds the caller's value: setSelection() shows a name without announcing it;
// only a choice in the list emits selectionChanged() (choosing the row that is already chosen
// emits the same name again). While the list is open, a new profile list (a status change)
// updates its rows in place: the highlighted row and the scroll position stay.
//
// The list opens below the field. It never leaves the screen: where there is no room below it
// opens above, and a list taller than the room it gets scrolls, so no profile is ever out of
// reach. A click outside the list, or Escape, closes it without a choice.
class KorvaneProfileSelector : public QAbstractButton {
    Q_OBJECT

public:
    explicit KorvaneProfileSelector(QWidget* parent = nullptr);
    KorvaneProfileSelector(const QList<KorvaneProfile>& profiles, const QString& selection, QWidget* parent = nullptr);
    ~KorvaneProfileSelector() override;

    void setProfiles(const QList<KorvaneProfile>& profiles);
    const QList<KorvaneProfile>& profiles() const { return m_profiles; }

    // Shows `name` as the choice; emits nothing.
    void setSelection(const QString& name);
    const QString& selection() const { return m_selection; }
    // The first listed profile whose name is exactly the selection.
    std::optional<KorvaneProfile> selected() const;

    // What the closed field reads: the chosen profile's display name, or the placeholder.
    QString labelText() const;
    static QString placeholderText();

    // The list.
    void openList();
    void closeList();
    bool isOpen() const;
    // The list's window (exists while open), and its rows in list order.
    QFrame* listWindow() const { return m_list; }
    QList<QAbstractButton*> rows() const;
    // The row of the profile named exactly `name`; none when there is none.
    QAbstractButton* row(const QString& name) const;
    // Whether the row carries the checkmark.
    static bool rowIsChecked(const QAbstractButton* row);

    static constexpr int fieldHeight = 32;
    static constexpr int rowHeight = 32;
    static constexpr int rowMinimumWidth = 240;
    static constexpr int listPadding = 6;
    static constexpr int rowSpacing = 2;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The user chose the profile named `name` in the list.
    void selectionChanged(const QString& name);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void toggleList();
    void updateRows();
    void placeList();
    void choose(const QString& name);
    void updateAccessibleName();

    QList<KorvaneProfile> m_profiles;
    QString m_selection;
    QPointer<QFrame> m_list;
    // Owned by the list's window, so gone with it.
    QPointer<QScrollArea> m_scroll;
    QPointer<QWidget> m_column;
};
