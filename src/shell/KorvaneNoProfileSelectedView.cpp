/*
 * Stacks a folder symbol, a title, an add button and a banner between two stretches, which keep
 * the group vertically centred. The widgets are built once; afterwards three store signals run
 * updateFromStore(), which sets the button's visibility and hands the banner the service state and
 * message.
 */
#include "KorvaneNoProfileSelectedView.h"

#include "KorvaneLabel.h"
#include "KorvaneLook.h"
#include "KorvaneProminentButton.h"
#include "KorvaneStore.h"
#include "KorvaneSymbols.h"
#include "KorvaneUnreadListBanner.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

KorvaneNoProfileSelectedView::KorvaneNoProfileSelectedView(KorvaneStore* store, std::function<void()> showNewProfile,
                                                           QWidget* parent)
    : QWidget(parent), m_store(store)
{
    setObjectName(u"settings.noProfile"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->addStretch(1);
    auto* symbol = new QLabel(this);
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setPixmap(KorvaneSymbols::pixmap(u"folder"_s, 44, KorvaneLook::colors(palette()).secondary,
                                             devicePixelRatioF()));
    layout->addWidget(symbol);
    auto* title = new KorvaneLabel(u"No Profile Selected"_s, KorvaneLook::TextStyle::title3, KorvaneLook::Role::primary,
                                   QFont::Bold, this);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* add = new KorvaneProminentButton(QString(), this);
    add->setObjectName(u"settings.addProfile"_s);
    add->setLarge(true);
    add->setLabel(u"Add Profile"_s, u"plus"_s);
    // An empty callback is allowed: the click then does nothing, where calling an empty
    // std::function would throw.
    connect(add, &QPushButton::clicked, this, [showNewProfile = std::move(showNewProfile)] {
        if (showNewProfile)
            showNewProfile();
    });
    layout->addWidget(add, 0, Qt::AlignHCenter);
    m_add = add;
    m_unread = new KorvaneUnreadListBanner(this);
    m_unread->setObjectName(u"settings.noProfile.unread"_s);
    layout->addWidget(m_unread);
    layout->addStretch(1);
    if (store) {
        // The braced list deduces one pointer type, so a signal added here must have the same
        // signature as the others.
        for (const auto signal :
             {&KorvaneStore::profilesReadChanged, &KorvaneStore::profilesChanged, &KorvaneStore::serviceStateChanged})
            connect(store, signal, this, &KorvaneNoProfileSelectedView::updateFromStore);
    }
    updateFromStore();
}

void KorvaneNoProfileSelectedView::updateFromStore()
{
    // Null when the page was made without a store, and also once the store has been destroyed,
    // since QPointer clears itself; the banner then has nothing to report.
    if (!m_store) {
        m_unread->hide();
        return;
    }
    m_add->setVisible(m_store->profilesRead());
    m_unread->setUnread(m_store->serviceState(), m_store->profilesUnreadMessage());
}
