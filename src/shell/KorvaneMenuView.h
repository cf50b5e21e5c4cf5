#pragma once

#include "KorvaneCoalescedUpdate.h"

#include "KorvaneSettingsSelection.h"
#include "KorvaneShellViews.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class KorvaneActiveProfilesView;
class KorvaneActivePublicationsView;
class KorvaneActiveTunnelsView;
class KorvaneMenuFooter;
class KorvaneMenuHeader;
class KorvaneMenuPresentation;
class KorvaneServiceErrorBanner;
class KorvaneStore;
class QScrollArea;
class QVBoxLayout;

// The status item controller's commands, as the popover's content uses them. Each closes the
// popover first (when it is shown).
struct KorvaneMenuActions {
    std::function<void()> dismissMenu;
    std::function<void()> openSettings;
    std::function<void(const KorvaneSettingsSelection&)> openSettingsSection;
    std::function<void()> requestQuit;
};

// The popover's content: header, divider, the service-error banner (only while the service is in
// error), the profiles, tunnels and publications sections (the last two only with items; the
// profiles section, without profiles, only once the service has listed none), and the footer, in
// a column 760 wide with margins of 18 (top and sides) and 8 (bottom), so 796 wide in all. The
// header and the footer always show whole; the banner and the sections between them are the
// lists, which take what the presentation's height leaves them and scroll up and down while the
// presentation asks for scrolling. On a screen narrower than that the view takes the screen's
// available width and lays everything out in it (the lists' tables with fewer columns); nothing
// scrolls sideways. Shown, it redraws from the store once per burst of store changes; hidden, it
// only notes that the store changed and re-reads it when it is shown again (the status item
// re-reads it just before). It connects every command of its sections.
class KorvaneMenuView : public QWidget {
    Q_OBJECT

public:
    static constexpr int columnWidth = 760;
    static constexpr int popoverWidth = 796;

    KorvaneMenuView(KorvaneStore* store, KorvaneMenuPresentation* presentation, KorvaneMenuActions actions,
                    KorvanePresenters presenters, QWidget* parent = nullptr);

    // Re-reads the store now.
    void updateFromStore();
    // The padded column's height laid out whole at the popover's width. Measured from the
    // layouts' cached sizes; only after the content changed while hidden (when no layout pass
    // told the layouts of it) are the cached sizes forgotten first, once.
    int naturalHeight() const;

    KorvaneMenuHeader* header() const { return m_header; }
    KorvaneServiceErrorBanner* serviceErrorBanner() const { return m_banner; }
    KorvaneActiveProfilesView* profilesSection() const { return m_profiles; }
    KorvaneActiveTunnelsView* tunnelsSection() const { return m_tunnels; }
    KorvaneActivePublicationsView* publicationsSection() const { return m_publications; }
    KorvaneMenuFooter* footer() const { return m_footer; }
    // The lists' scroll area (between the header and the footer), shown while there are lists;
    // it scrolls while the presentation asks for scrolling.
    QScrollArea* scrollArea() const { return m_scroll; }
    // The lists in it.
    QWidget* lists() const { return m_lists; }
    QWidget* column() const { return m_column; }

    // The footer's commands.
    void copyPAC();
    void openDiagnostics();
    void showNewProfile();
    // The sections' manage commands: the settings window at that page.
    void openSettingsSection(const KorvaneSettingsSelection& section);

    // The width the screen gives the popover: on a screen narrower than the popover (a small
    // screen at a large scale) the view takes that width, and its content is laid out in it.
    void setAvailableWidth(int width);
    // The popover's width: its own, or the screen's available width where that is less.
    int shownWidth() const { return qBound(1, m_availableWidth, popoverWidth); }
    // Whether the popover is narrower than its own width (its tables show fewer columns).
    bool isNarrow() const;

    QSize sizeHint() const override;

signals:
    // While shown, the column's natural height moved: a row or the banner took another size
    // after the change that the popover was measured for (a label that rewrapped, a row added by
    // a section on its own). Checked once per turn, after a layout pass of the column.
    void naturalHeightChanged(int height);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void scheduleUpdate();
    void updateIfShown();
    void applyPresentation();
    void checkNaturalHeight();
    // The column's height, laid out from the layouts' cached sizes at the column's own width.
    int heightAtItsWidth() const;

    QPointer<KorvaneStore> m_store;
    QPointer<KorvaneMenuPresentation> m_presentation;
    KorvaneMenuActions m_actions;
    KorvanePresenters m_presenters;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_column = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_lists = nullptr;
    QVBoxLayout* m_listsLayout = nullptr;
    int m_availableWidth = popoverWidth;
    KorvaneMenuHeader* m_header = nullptr;
    QWidget* m_divider = nullptr;
    KorvaneServiceErrorBanner* m_banner = nullptr;
    KorvaneActiveProfilesView* m_profiles = nullptr;
    KorvaneActiveTunnelsView* m_tunnels = nullptr;
    KorvaneActivePublicationsView* m_publications = nullptr;
    KorvaneMenuFooter* m_footer = nullptr;
    // The store changed while the view was hidden.
    bool m_storeChangedWhileHidden = false;
    // Widgets' sizes changed without a layout pass: the next measure forgets the cached sizes.
    mutable bool m_sizesStale = true;
    KorvaneCoalescedUpdate m_update{this, [this] { updateIfShown(); }};
    // The natural height last checked since the view was shown; -1 before the first check.
    int m_checkedHeight = -1;
    KorvaneCoalescedUpdate m_heightCheck{this, [this] { checkNaturalHeight(); }};
};
