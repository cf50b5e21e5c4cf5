/*
 * Fills the table from which the settings window makes its pages, and builds the plain titled page
 * for a kind that has no entry. The makers only run when they are called, and take the store and
 * the other services from the context passed to them. The profile column is also wired up here:
 * store signals refresh its list, the view's selection sets its own, and a profile chosen in it
 * goes back to the view as a request.
 */
#include "KorvaneSettingsPages.h"

#include "KorvaneAboutView.h"
#include "KorvaneActivityLogView.h"
#include "KorvaneDiagnosticsPageView.h"
#include "KorvaneFeedbackView.h"
#include "KorvaneLabel.h"
#include "KorvaneNoProfileSelectedView.h"
#include "KorvaneProfileColumn.h"
#include "KorvaneProfileEditorView.h"
#include "KorvaneProfileOrder.h"
#include "KorvanePublicationsPageView.h"
#include "KorvaneRouterSettingsView.h"
#include "KorvaneSettingsWindow.h"
#include "KorvaneStore.h"
#include "KorvaneTunnelsPageView.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using Kind = KorvaneSettingsSelection::Kind;

QWidget* korvaneSettingsPlaceholderPage(const KorvaneSettingsSelection& selection)
{
    QString title;
    // Without a default the compiler can warn when a new kind is missing here; such a kind would
    // show an empty title.
    switch (selection.kind()) {
    case Kind::profiles:
    case Kind::profile:
        title = u"Profiles"_s;
        break;
    case Kind::tunnels:
        title = u"Tunnels"_s;
        break;
    case Kind::publications:
        title = u"Publications"_s;
        break;
    case Kind::diagnostics:
        title = u"Diagnostics"_s;
        break;
    case Kind::logs:
        title = u"Logs"_s;
        break;
    case Kind::settings:
        title = u"Settings"_s;
        break;
    case Kind::feedback:
        title = u"Feedback"_s;
        break;
    case Kind::about:
        title = u"About"_s;
        break;
    }
    // Has no parent, so the caller takes charge of the page.
    auto* page = new QWidget;
    page->setObjectName(u"settings.placeholder"_s);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(new KorvaneLabel(title, KorvaneLook::TextStyle::title2, KorvaneLook::Role::primary,
                                       QFont::DemiBold, page));
    // Takes up the spare height, which keeps the title at the top.
    layout->addStretch(1);
    return page;
}

KorvaneSettingsPages KorvaneSettingsPages::standard()
{
    // Each kind named in the placeholder's switch gets a maker below, so the placeholder is left
    // for tables filled in some other way.
    KorvaneSettingsPages pages;
    pages.pages[Kind::profiles] = [](const KorvaneSettingsPageContext& context, const KorvaneSettingsSelection&) {
        KorvaneStore* store = &context.store;
        // The callback outlives this call, so it holds its own copies of the store pointer and the
        // shared presenter rather than a reference to the context. With no presenter it does
        // nothing.
        std::shared_ptr<KorvaneNewProfilePresenting> presenter = context.presenters.newProfile;
        return new KorvaneNoProfileSelectedView(store, [store, presenter] {
            if (presenter)
                presenter->present(*store);
        });
    };
    pages.pages[Kind::publications] = [](const KorvaneSettingsPageContext& context, const KorvaneSettingsSelection&) {
        return new KorvanePublicationsPageView(context.store);
    };
    // The selection, and with it the profile's name, is not passed on: the editor gets the store
    // and the callback that moves the window.
    pages.pages[Kind::profile] = [](const KorvaneSettingsPageContext& context, const KorvaneSettingsSelection&) {
        return new KorvaneProfileEditorView(context.store, context.select);
    };
    pages.profileColumn = [](const KorvaneSettingsPageContext& context, KorvaneSettingsWindowView& view) {
        auto* column = new KorvaneProfileColumn;
        KorvaneStore* store = &context.store;
        std::shared_ptr<KorvaneNewProfilePresenting> presenter = context.presenters.newProfile;
        // Sets the read state together with the list, so the column gets a matching pair whichever
        // of the two store signals arrives.
        const auto showProfiles = [column, store] {
            column->setProfilesRead(store->profilesRead());
            column->setProfiles(korvaneMockupOrder(store->profiles()));
        };
        // The signals report later changes only, so the present list and selection are put in by
        // hand first.
        showProfiles();
        column->setSelection(view.selection());
        QObject::connect(store, &KorvaneStore::profilesChanged, column, showProfiles);
        QObject::connect(store, &KorvaneStore::profilesReadChanged, column, showProfiles);
        // With the column as the context object, the connection ends when either the column or the
        // view is destroyed, so neither captured pointer is used after that.
        QObject::connect(&view, &KorvaneSettingsWindowView::selectionChanged, column,
                         [column, &view] { column->setSelection(view.selection()); });
        // Asks the view instead of selecting directly; the column's selection then follows through
        // selectionChanged.
        QObject::connect(column, &KorvaneProfileColumn::profileChosen, &view,
                         [&view](const QString& name) { view.requestSelection(KorvaneSettingsSelection::profile(name)); });
        QObject::connect(column, &KorvaneProfileColumn::addProfileRequested, column, [store, presenter] {
            if (presenter)
                presenter->present(*store);
        });
        return column;
    };
    pages.pages[Kind::tunnels] = [](const KorvaneSettingsPageContext& context, const KorvaneSettingsSelection&) {
        return new KorvaneTunnelsPageView(&context.store);
    };
    pages.pages[Kind::settings] = [](const KorvaneSettingsPageContext& context, const KorvaneSettingsSelection&) {
        // The hot key controller may be null and is passed on as it is.
        return new KorvaneRouterSettingsView(context.store, context.preferences, context.commandLineInstall,
                                             context.hotKeyController);
    };
    pages.pages[Kind::diagnostics] = [](const KorvaneSettingsPageContext& context, const KorvaneSettingsSelection&) {
        return new KorvaneDiagnosticsPageView(context.store);
    };
    pages.pages[Kind::logs] = [](const KorvaneSettingsPageContext& context, const KorvaneSettingsSelection&) {
        return new KorvaneActivityLogView(context.store);
    };
    pages.pages[Kind::feedback] = [](const KorvaneSettingsPageContext& context, const KorvaneSettingsSelection&) {
        return new KorvaneFeedbackView(context.store);
    };
    pages.pages[Kind::about] = [](const KorvaneSettingsPageContext& context, const KorvaneSettingsSelection&) {
        return new KorvaneAboutView(context.store, context.updater);
    };
    return pages;
}
