/*
 * Collects a kind, a message and an address, sends them through the store and shows either the
 * form or a thank-you. The state is m_kind, m_working, m_error and m_sent: handlers change it and
 * then call updateState(), which sets the controls from it. submit() marks the page as working and
 * hands the fields over; the answer ends in m_error or m_sent. Meanwhile the page itself holds the
 * keyboard, and returnKeyboard() passes it on once the controls are usable again.
 */
#include "KorvaneFeedbackView.h"

#include "KorvaneDialogKeys.h"
#include "KorvaneDiagnosticsWidgets.h"
#include "KorvaneGlassPanel.h"
#include "KorvaneGuard.h"
#include "KorvaneKeyboardPlace.h"
#include "KorvaneLabel.h"
#include "KorvaneProminentButton.h"
#include "KorvaneRuntimeStateIndicator.h"
#include "KorvaneSegmentButton.h"
#include "KorvaneStore.h"
#include "KorvaneSymbolView.h"
#include "KorvaneText.h"
#include "KorvaneTextArea.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using KorvaneLook::Role;
using KorvaneLook::TextStyle;

namespace {

// Tab has its own test because Unicode files it under control characters, together with the line
// breaks that must not match here. Separator_Space covers the ordinary space as well as the
// no-break and the wider ones.
bool feedbackIsSpaceOrTab(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

KorvaneFeedbackView::KorvaneFeedbackView(KorvaneStore& store, QWidget* parent) : QWidget(parent), m_store(store)
{
    setObjectName(u"feedback.page"_s);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(24, 24, 24, 24);
    page->setSpacing(18);

    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new KorvaneSymbolView(u"bubble.left.and.bubble.right.fill"_s, 22, KorvaneLook::accentOrange(),
                                            QSize(32, 30), content));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(new KorvaneLabel(u"Feedback"_s, TextStyle::modalTitle, Role::primary, {}, content));
    auto* subtitle = new KorvaneLabel(u"Report a problem or share an idea \u2014 it reaches us directly."_s,
                                      TextStyle::modalBody, Role::secondary, {}, content);
    subtitle->setWordWrap(true);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    layout->addLayout(header);
    layout->addWidget(new KorvaneDivider(content));

    // One of the two shows; the panel takes the height of the one shown.
    m_form = buildForm();
    m_confirmation = buildConfirmation();
    // Both halves are built without a parent; adding them to this layout, which is installed on
    // content, makes content their parent and owner.
    layout->addWidget(m_form);
    layout->addWidget(m_confirmation);

    auto* panel = new KorvaneGlassPanel(12, QColor(), false, content, this);
    panel->setMaximumWidth(460);
    panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // As wide as it may be, centred.
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    // A stretch of 100 against 1 on either side gives the panel nearly the whole row until it
    // reaches its maximum of 460. In a row 800 wide the remaining 340 is split into about 170 on
    // each side.
    centred->addWidget(panel, 100);
    centred->addStretch(1);
    page->addLayout(centred);
    page->addStretch(1);

    // Has to come after both build calls, because it touches controls of the form and the
    // confirmation itself. It also hides the confirmation, as m_sent starts false.
    updateState();
}

QWidget* KorvaneFeedbackView::buildForm()
{
    auto* form = new QWidget;
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto* kinds = new QHBoxLayout;
    kinds->setSpacing(0);
    auto* group = new QButtonGroup(form);
    group->setExclusive(true);
    m_problem = new KorvaneSegmentButton(u"Problem"_s, form);
    m_idea = new KorvaneSegmentButton(u"Idea"_s, form);
    m_problem->setObjectName(u"feedback.kind:problem"_s);
    m_idea->setObjectName(u"feedback.kind:idea"_s);
    for (KorvaneSegmentButton* button : {m_problem, m_idea}) {
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        group->addButton(button);
        kinds->addWidget(button);
    }
    // clicked is not emitted by setChecked(), so updateState() can check a button without coming
    // back into setKind().
    connect(m_problem, &QPushButton::clicked, this, [this] { setKind(u"problem"_s); });
    connect(m_idea, &QPushButton::clicked, this, [this] { setKind(u"idea"_s); });
    layout->addLayout(kinds);

    m_message = new KorvaneTextArea(form);
    m_message->setObjectName(u"feedback.message"_s);
    m_message->setAccessibleName(u"Message"_s);
    m_message->setFont(KorvaneLook::font(13));
    m_message->setMinimumHeight(120);
    KorvaneLook::keepPlaceholderReadable(m_message);
    // Tab moves on to the next control instead of being typed; a tab character can still arrive by
    // pasting, and hasEnoughText() ignores it at the ends.
    m_message->setTabChangesFocus(true);
    // Each edit decides anew whether Send is enabled. updateState() never changes the text, so
    // this does not loop.
    connect(m_message, &QPlainTextEdit::textChanged, this, [this] { updateState(); });
    layout->addWidget(m_message);

    m_contact = new QLineEdit(form);
    m_contact->setObjectName(u"feedback.contact"_s);
    m_contact->setAccessibleName(u"Email"_s);
    m_contact->setPlaceholderText(u"Email for a reply (optional)"_s);
    KorvaneLook::keepPlaceholderReadable(m_contact);
    m_contact->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    // The field's own Return, for when the window's key binding does not hear it (a page not
    // in an active window); a disabled Send ignores the click.
    connect(m_contact, &QLineEdit::returnPressed, this, [this] { m_send->click(); });
    layout->addWidget(m_contact);

    m_errorLabel = new KorvaneLabel(QString(), TextStyle::modalLabel, Role::red, {}, form);
    m_errorLabel->setObjectName(u"feedback.error"_s);
    m_errorLabel->setWordWrap(true);
    layout->addWidget(m_errorLabel);

    auto* bottom = new QHBoxLayout;
    auto* note = new KorvaneLabel(includedNote(), TextStyle::modalLabel, Role::secondary, {}, form);
    note->setWordWrap(true);
    bottom->addWidget(note, 1);
    m_spinner = new KorvaneRuntimeStateIndicator(KorvaneRuntimeStateIndicator::Inputs{false, u"starting"_s, {}, 0, false, {}},
                                                 form);
    m_spinner->setObjectName(u"feedback.spinner"_s);
    bottom->addWidget(m_spinner, 0, Qt::AlignVCenter);
    m_send = new KorvaneProminentButton(u"Send"_s, form);
    m_send->setObjectName(u"feedback.send"_s);
    m_send->setAutoDefault(true);
    connect(m_send, &QPushButton::clicked, this, [this] { submit(); });
    // Return sends while the focus is on no button (a button that has it is pressed instead), but
    // in the message, where it starts a new line.
    korvaneBindDialogKeys(form, nullptr, m_send);
    bottom->addWidget(m_send, 0, Qt::AlignVCenter);
    layout->addLayout(bottom);
    return form;
}

// Built once along with the form and merely shown after a success, so m_sendMore exists whatever
// the state of the page.
QWidget* KorvaneFeedbackView::buildConfirmation()
{
    auto* confirmation = new QWidget;
    confirmation->setObjectName(u"feedback.sent"_s);
    auto* layout = new QVBoxLayout(confirmation);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    auto* thanks = new QHBoxLayout;
    thanks->setSpacing(6);
    thanks->addWidget(new KorvaneSymbolView(u"checkmark.seal.fill"_s, 13, KorvaneLook::liveGreen(), QSize(18, 18),
                                            confirmation));
    thanks->addWidget(new KorvaneLabel(u"Thanks \u2014 we've logged your feedback."_s, TextStyle::body,
                                       KorvaneLook::liveGreen(), {}, confirmation),
                      1);
    layout->addLayout(thanks);
    m_sendMore = new KorvaneDiagnosticsButton(u"Send more"_s, QString(), confirmation);
    m_sendMore->setObjectName(u"feedback.sendMore"_s);
    connect(m_sendMore, &QPushButton::clicked, this, [this] { sendMore(); });
    layout->addWidget(m_sendMore, 0, Qt::AlignLeft);
    return confirmation;
}

// Any kind other than "idea" counts as a problem, here as in placeholder() and updateState(). The
// store, though, is given m_kind exactly as it was set.
KorvaneSegmentButton* KorvaneFeedbackView::kindButton(const QString& kind) const
{
    return kind == u"idea" ? m_idea : m_problem;
}

QString KorvaneFeedbackView::placeholder(const QString& kind)
{
    return kind == u"idea" ? u"What would make Korvane better?"_s : u"What went wrong? Steps to reproduce, if any."_s;
}

// Moves two indexes inwards over spaces and tabs and counts what lies between them. For two
// spaces, "ok" and a tab, start stops at 2 and end at 4, which leaves two characters and so false.
// A message of nothing but spaces ends with start equal to end, an empty remainder.
bool KorvaneFeedbackView::hasEnoughText(const QString& message)
{
    qsizetype start = 0;
    qsizetype end = message.size();
    while (start < end && feedbackIsSpaceOrTab(message[start]))
        ++start;
    while (end > start && feedbackIsSpaceOrTab(message[end - 1]))
        --end;
    return KorvaneText::characterCount(message.mid(start, end - start)) >= 3;
}

QString KorvaneFeedbackView::includedNote()
{
    return u"Your app version and Linux are included automatically."_s;
}

// The message, the address and a refusal on show are kept; the refusal goes with the next submit()
// or sendMore().
void KorvaneFeedbackView::setKind(const QString& kind)
{
    m_kind = kind;
    updateState();
}

void KorvaneFeedbackView::submit()
{
    // One submission at a time: m_working stays set until the answer comes, and a second call
    // before that is dropped.
    if (m_working)
        return;
    m_working = true;
    m_error.reset();
    // The form's controls wait while it is sent, and Qt would give their keyboard to whatever
    // comes next in the window (the sidebar): the page holds it meanwhile.
    QWidget* focus = window()->focusWidget();
    // The window's focusWidget() is asked rather than hasFocus(), as it also answers while the
    // window is inactive. If the focus was outside the form, nothing is remembered and
    // returnKeyboard() will leave it alone.
    m_keyboardInPage = focus && m_form->isAncestorOf(focus);
    m_keyboardBeforeSend = m_keyboardInPage ? focus : nullptr;
    if (m_keyboardInPage)
        korvaneGiveKeyboard(this, Qt::OtherFocusReason, KorvaneKeyboardMove::inPlace);
    // Disables the inputs, so it must follow the keyboard's move to the page; the other way round,
    // Qt would already have passed the focus on.
    updateState();
    // The message goes out untrimmed, as hasEnoughText() only judges it. An answer that holds a
    // text is a refusal and an empty one a success. After a refusal the fields keep what was
    // typed, ready for another try.
    korvaneWhenDone(this, m_store.submitFeedback(m_message->toPlainText(), m_kind, m_contact->text()),
                    [](KorvaneFeedbackView* view, std::optional<QString> answer) {
                        view->m_working = false;
                        if (answer)
                            view->m_error = *answer;
                        else
                            view->m_sent = true;
                        // Comes before returnKeyboard(), which looks at whether the earlier
                        // control is enabled: with the inputs still disabled, it would pass that
                        // control over.
                        view->updateState();
                        view->returnKeyboard();
                    });
}

bool KorvaneFeedbackView::holdsUnsavedInput() const
{
    // After a success the fields still hold the sent text until sendMore() clears them, so without
    // this test a delivered message would count as unsaved.
    if (m_sent)
        return false;
    // trimmed() takes off line breaks too, so a message of blank lines is no draft. A chosen kind
    // alone does not count either.
    return m_working || !m_message->toPlainText().trimmed().isEmpty() || !m_contact->text().trimmed().isEmpty();
}

void KorvaneFeedbackView::returnKeyboard()
{
    // This and the next exchange empty the two fields whatever follows, so a control remembered
    // for one send is not used after another.
    const QPointer<QWidget> before = std::exchange(m_keyboardBeforeSend, nullptr);
    // Only a keyboard the page still holds: a user who went elsewhere meanwhile stays there.
    const bool held = std::exchange(m_keyboardInPage, false) && window()->focusWidget() == this;
    // Past this point the page gives the keyboard away. The remembered control may have been
    // destroyed, which leaves the QPointer null, or be disabled; the message editor then stands
    // in, as updateState() has just enabled it.
    if (!held)
        return;
    // "Send more" takes the place of the form; after a refusal the form is back as it was.
    // The keyboard back where it was scrolls nothing; on a control that came in its place it is
    // brought into view.
    if (m_sent)
        korvaneGiveKeyboard(m_sendMore, Qt::OtherFocusReason, KorvaneKeyboardMove::intoView);
    else if (before && before->isEnabled())
        korvaneGiveKeyboard(before, Qt::OtherFocusReason, KorvaneKeyboardMove::inPlace);
    else
        korvaneGiveKeyboard(m_message, Qt::OtherFocusReason, KorvaneKeyboardMove::intoView);
}

void KorvaneFeedbackView::sendMore()
{
    // The form takes the place of "Send more", and the keyboard with it.
    const bool keyboardHere = m_sendMore->hasFocus() || window()->focusWidget() == m_sendMore;
    // Clearing the editor emits textChanged and so runs updateState() while m_sent is still true;
    // the form stays hidden until the call below. The chosen kind is kept for the next message.
    m_message->clear();
    m_contact->clear();
    m_error.reset();
    m_sent = false;
    // Hides "Send more", and a hidden control loses the keyboard, so keyboardHere has to be read
    // before this.
    updateState();
    if (keyboardHere)
        m_message->setFocus(Qt::OtherFocusReason);
}

// Derives what the controls show from the state and the message text alone, so it may be called at
// any time and repeatedly once they are built.
void KorvaneFeedbackView::updateState()
{
    // In an exclusive group Qt ignores setChecked(false) on the checked button. On a change from
    // problem to idea this line therefore does nothing, and checking m_idea below is what unchecks
    // m_problem.
    m_problem->setChecked(m_kind != u"idea");
    m_idea->setChecked(m_kind == u"idea");
    if (m_message->placeholderText() != placeholder(m_kind)) {
        m_message->setPlaceholderText(placeholder(m_kind));
        // The editor repaints its hint only when the hint appears or goes, not when it changes.
        m_message->viewport()->update();
    }
    for (QWidget* input : std::initializer_list<QWidget*>{m_problem, m_idea, m_message, m_contact})
        input->setEnabled(!m_working);
    // The minimum length is enforced here, since submit() itself tests only m_working. A disabled
    // button ignores click(), so Return in the address field is held back as well. The address has
    // no say, being optional.
    m_send->setEnabled(!m_working && hasEnoughText(m_message->toPlainText()));
    m_spinner->setVisible(m_working);
    m_errorLabel->setPlainText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
    m_form->setVisible(!m_sent);
    m_confirmation->setVisible(m_sent);
}

void KorvaneFeedbackView::paintEvent(QPaintEvent*)
{
    korvaneDiagnosticsPaintWindowBackground(this);
}

#include "moc_KorvaneFeedbackView.cpp"
