#pragma once

#include "KorvaneJsonFwd.h"

#include <QString>

#include <expected>
#include <optional>
#include <variant>

// The transport failure of a control API call: the service could not be reached.
enum class KorvaneAPIClientError { localServiceUnavailable };

QString korvaneDescription(KorvaneAPIClientError error);
// What a refusal that gives no reason says in its place.
QString korvaneRefusedWithoutReason();
// The one sentence for an answer Korvane could not read; what the parser said goes to the
// activity log alone.
QString korvaneUnreadableAnswerSentence();

// The service's own refusal, its {"error": text} body. The description is the text unchanged.
struct KorvaneAPIError {
    QString error;

    QString description() const { return error; }

    // "error" must be present and a string.
    static KorvaneDecoded<KorvaneAPIError> fromJson(const KorvaneJson& json, const QString& where = QStringLiteral("error body"));
};

// Every way a control API call can fail. Callers tell apart cancellation (ignored by the
// refresh), an unreachable service and the service's refusal; anything else is shown by its
// description.
class KorvaneAPIFailure {
public:
    enum class Kind {
        cancelled,               // the caller cancelled the call
        localServiceUnavailable, // no answer: refused, host gone, or a read that timed out or broke
        noAnswer,                // a write was sent, but no answer came that Korvane could read: the time-out
                                 // passed, the connection broke, or what came back was not HTTP
        serviceError,            // an answer outside 2xx with an {"error": text} body
        badServerResponse,       // an answer outside 2xx without that body
        decoding,                // a 2xx answer that is not the record expected
        encoding,                // a request body that could not be written
        other,
    };

    static KorvaneAPIFailure cancelled();
    static KorvaneAPIFailure localServiceUnavailable();
    // A request not sent because what listens on the service's address is not the service (or
    // cannot be told to be): as unavailable as no service, described by `description`.
    static KorvaneAPIFailure notTheService(const QString& description);
    // A write the service may have received but did not answer (in time, or before its connection
    // broke): it may have been carried out.
    static KorvaneAPIFailure noAnswer();
    // A write answered with bytes that are not an HTTP answer: the service (or whatever holds its
    // address) did answer, so it is not said to be late; the write may have been carried out all
    // the same, and counts as `noAnswer`.
    static KorvaneAPIFailure unreadableAnswerToWrite();
    static KorvaneAPIFailure service(KorvaneAPIError error);
    static KorvaneAPIFailure badServerResponse();
    static KorvaneAPIFailure decoding(const KorvaneDecodeError& error);
    static KorvaneAPIFailure encoding(const QString& description);
    static KorvaneAPIFailure other(const QString& description);

    Kind kind() const { return m_kind; }
    bool isCancellation() const { return m_kind == Kind::cancelled; }
    // The service could not be reached: nothing was done. Never true for `noAnswer`.
    bool isServiceUnavailable() const { return m_kind == Kind::localServiceUnavailable; }
    // A write whose outcome is unknown: the service may have carried it out.
    bool isNoAnswer() const { return m_kind == Kind::noAnswer; }
    // The service answered, but with something Korvane could not read (not the record asked
    // for, or an error without its body).
    bool isUnreadableAnswer() const { return m_kind == Kind::decoding || m_kind == Kind::badServerResponse; }
    // The text to show: korvaneUnreadableAnswerSentence() for an unreadable answer, else the
    // description.
    QString shownDescription() const { return isUnreadableAnswer() ? korvaneUnreadableAnswerSentence() : m_description; }
    // The service's error body, for `serviceError` only.
    const std::optional<KorvaneAPIError>& serviceError() const { return m_serviceError; }
    // The user-facing text of the failure.
    QString description() const { return m_description; }

private:
    KorvaneAPIFailure(Kind kind, QString description, std::optional<KorvaneAPIError> serviceError = std::nullopt)
        : m_kind(kind), m_description(std::move(description)), m_serviceError(std::move(serviceError)) { }

    Kind m_kind;
    QString m_description;
    std::optional<KorvaneAPIError> m_serviceError;
};

template <typename T>
using KorvaneAPIResult = std::expected<T, KorvaneAPIFailure>;

// The one sentence for a failed tunnel or publication call: `serviceUnavailable` when the service
// could not be reached, the no-answer sentence for a write that may have been carried out, the
// service's own refusal as `forServerError` words it (the refusal sentence when that is blank), and
// a fixed sentence for anything else (an answer that could not be read, a cancelled call).
QString korvaneFailureSentence(const KorvaneAPIFailure& failure, const QString& serviceUnavailable,
                               QString (*forServerError)(const QString& serverError));
