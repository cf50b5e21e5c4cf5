#pragma once

#include <QString>
#include <QUuid>
#include <QWidget>

#include <chrono>
#include <functional>

class KorvaneLabel;
class KorvanePublicationSymbolButton;
class KorvaneSymbolView;
class QTimer;

// The outcome of one publication action as the publications page reports it. Every outcome gets
// a fresh id, so two outcomes with the same text are still two feedbacks.
struct KorvanePublicationFeedback {
    QUuid id = QUuid::createUuid();
    bool isError = false;
    QString message;

    bool operator==(const KorvanePublicationFeedback&) const = default;

    static KorvanePublicationFeedback success(const QString& message) { return {QUuid::createUuid(), false, message}; }
    static KorvanePublicationFeedback failure(const QString& message) { return {QUuid::createUuid(), true, message}; }
};

// The banner that shows one feedback: green with a check mark for a success, orange with a
// warning triangle for a failure; the message wraps and can be selected. Its close button calls
// `dismiss`; a success also calls it by itself after successLifetime, through a timer the banner
// owns (it dies with the banner, so a replaced banner never dismisses its successor). The banner
// checks nothing itself: its owner decides whether the dismissal still applies.
//
// objectNames: "publications.feedback", "publications.feedback.message", "publications.feedback.close".
class KorvanePublicationFeedbackBanner : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds successLifetime{4000};

    KorvanePublicationFeedbackBanner(const KorvanePublicationFeedback& feedback, std::function<void()> dismiss,
                                     QWidget* parent = nullptr);

    const KorvanePublicationFeedback& feedback() const { return m_feedback; }
    KorvaneLabel* messageLabel() const { return m_message; }
    KorvanePublicationSymbolButton* closeButton() const { return m_close; }
    // Runs only for a success, from the moment the banner is made.
    QTimer* dismissTimer() const { return m_timer; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KorvanePublicationFeedback m_feedback;
    std::function<void()> m_dismiss;
    KorvaneSymbolView* m_symbol = nullptr;
    KorvaneLabel* m_message = nullptr;
    KorvanePublicationSymbolButton* m_close = nullptr;
    QTimer* m_timer = nullptr;
};
