#include "KorvaneNewProfilePresenter.h"

#include "KorvaneKeyboardPlace.h"
#include "KorvaneNewProfileModalView.h"
#include "KorvanePanel.h"
#include "KorvanePlainText.h"
#include "KorvaneStore.h"

#include <QMessageBox>
#include <QPushButton>

using namespace Qt::StringLiterals;

KorvaneNewProfileModalView* KorvaneNewProfilePresenter::view() const
{
    return m_panel ? qobject_cast<KorvaneNewProfileModalView*>(m_panel->content()) : nullptr;
}

KorvaneNewProfilePresenter::~KorvaneNewProfilePresenter()
{
    delete m_panel.data();
}

void KorvaneNewProfilePresenter::present(KorvaneStore& store)
{
    const bool busy = m_store && (m_store->isSavingSettings() || m_store->isRestartingRouter());
    if (!m_panel || !busy) {
        if (m_panel)
            m_panel->close();
        m_panel = makePanel(store);
        m_store = &store;
    }
    m_panel->present();
}

KorvanePanel* KorvaneNewProfilePresenter::makePanel(KorvaneStore& store)
{
    auto* panel = new KorvanePanel(u"Add Tailnet Connection"_s);
    panel->setObjectName(u"newProfile.panel"_s);
    const QPointer<KorvanePanel> own(panel);
    // Closes this wizard's panel only; a closed panel has already forgotten itself (the
    // presenter's pointer empties when the panel is deleted).
    auto close = [own] {
        if (own)
            own->close();
    };
    // The panel takes each stage's size (where the screen has room for it), centred again; it
    // follows a stage whose content changes height on its own.
    auto resize = [own](QSize) {
        if (!own)
            return;
        own->followContent();
        korvaneCenterOnPointerScreen(own);
    };
    auto* view = new KorvaneNewProfileModalView(store, std::move(close), std::move(resize),
                                                KorvaneProfileDraft::empty(store.editors().nextProfileIndex()));
    panel->setContent(view);
    return panel;
}

void KorvaneNewProfilePresenter::askBeforeQuitting(std::function<void()> quit)
{
    KorvaneNewProfileModalView* wizard = view();
    if (!wizard || !wizard->holdsUnsavedInput() || !m_store || m_store->isQuitting()) {
        quit();
        return;
    }
    m_askedForQuit = std::move(quit);
    // The question is asked over the input it is about.
    m_panel->bringForward();
    if (m_question)
        return;
    QMessageBox* box = KorvanePlainText::question(
        m_panel, u"newProfile.discardDialog"_s, u"Discard your changes?"_s,
        u"The connection you entered has not been added, and quitting now loses it."_s);
    QPushButton* discard = box->addButton(u"Discard"_s, QMessageBox::DestructiveRole);
    QPushButton* keep = box->addButton(u"Keep Editing"_s, QMessageBox::RejectRole);
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    m_question = box;
    m_keyboardBefore = m_panel->focusWidget();
    // Once the application quits another way, nothing is left to ask.
    QObject::connect(m_store, &KorvaneStore::isQuittingChanged, box, [this, box] {
        m_askedForQuit = nullptr;
        box->reject();
    });
    QObject::connect(box, &QDialog::finished, m_panel, [this, box, discard] {
        const std::function<void()> quit = std::exchange(m_askedForQuit, nullptr);
        if (m_question == box)
            m_question = nullptr;
        if (box->clickedButton() == discard) {
            if (quit)
                quit();
            return;
        }
        if (!m_store || m_store->isQuitting())
            return;
        // Keep Editing: the desktop may hand the keyboard to another window of Korvane's once
        // the question has gone; the wizard the user went back to takes it, where it was.
        if (const QPointer<QWidget> before = std::exchange(m_keyboardBefore, nullptr);
            before && before->isVisibleTo(m_panel) && before->isEnabled())
            korvaneGiveKeyboard(before, Qt::ActiveWindowFocusReason, KorvaneKeyboardMove::intoView);
        m_panel->bringForward();
    });
    box->open();
}
