#pragma once

#include "KorvaneSegmentButton.h"
#include "KorvaneUnsavedInput.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class KorvaneDiagnosticsButton;
class KorvaneLabel;
class KorvaneProminentButton;
class KorvaneRuntimeStateIndicator;
class KorvaneStore;
class QLineEdit;
class QPlainTextEdit;

// The settings window's "Feedback" page: the kind (a problem or an idea), the message, an
// optional e-mail address for a reply, and "Send", which hands them to the store; the store's
// refusal shows in red under the form, a success replaces the form with a thank-you and
// "Send more". Return in the e-mail field sends, as "Send" would.
//
// objectNames: "feedback.page", "feedback.kind:problem", "feedback.kind:idea", "feedback.message",
// "feedback.contact", "feedback.error", "feedback.send", "feedback.spinner", "feedback.sent",
// "feedback.sendMore".
class KorvaneFeedbackView final : public QWidget, public KorvaneUnsavedInput {
    Q_OBJECT

public:
    explicit KorvaneFeedbackView(KorvaneStore& store, QWidget* parent = nullptr);

    const QString& kind() const { return m_kind; }
    void setKind(const QString& kind);
    bool isWorking() const { return m_working; }
    bool isSent() const { return m_sent; }
    const std::optional<QString>& error() const { return m_error; }
    // A message or an address typed and not sent yet, or a message on its way.
    bool holdsUnsavedInput() const override;
    // The draft is the form's own.
    bool inputLivesInThePage() const override { return true; }

    QPlainTextEdit* messageEditor() const { return m_message; }
    QLineEdit* contactField() const { return m_contact; }
    KorvaneProminentButton* sendButton() const { return m_send; }
    KorvaneSegmentButton* kindButton(const QString& kind) const;
    KorvaneDiagnosticsButton* sendMoreButton() const { return m_sendMore; }
    KorvaneLabel* errorLabel() const { return m_errorLabel; }

    // The empty editor's hint for a kind.
    static QString placeholder(const QString& kind);
    // Whether a message may be sent: at least 3 characters once spaces and tabs (not line
    // breaks) are taken off both ends.
    static bool hasEnoughText(const QString& message);
    // What the form says is sent along with the message.
    static QString includedNote();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildForm();
    QWidget* buildConfirmation();
    void submit();
    void sendMore();
    // Once the send has ended: the keyboard the page held goes to the control that takes the
    // form's place.
    void returnKeyboard();
    void updateState();

    KorvaneStore& m_store;
    QString m_kind = QStringLiteral("problem");
    bool m_working = false;
    bool m_sent = false;
    std::optional<QString> m_error;

    QWidget* m_form = nullptr;
    QWidget* m_confirmation = nullptr;
    KorvaneSegmentButton* m_problem = nullptr;
    KorvaneSegmentButton* m_idea = nullptr;
    QPlainTextEdit* m_message = nullptr;
    QLineEdit* m_contact = nullptr;
    KorvaneLabel* m_errorLabel = nullptr;
    KorvaneRuntimeStateIndicator* m_spinner = nullptr;
    KorvaneProminentButton* m_send = nullptr;
    KorvaneDiagnosticsButton* m_sendMore = nullptr;
    // The form's control that had the keyboard when the feedback was sent; while it is sent the
    // page itself holds the keyboard.
    QPointer<QWidget> m_keyboardBeforeSend;
    bool m_keyboardInPage = false;
};
