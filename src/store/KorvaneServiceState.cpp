/*
 * Maps a service state's kind to its log word and supplies the sentence for unreadable answers.
 */
#include "KorvaneServiceState.h"

#include "KorvaneAPIFailure.h"

QString KorvaneServiceState::word() const
{
    switch (m_kind) {
    case Kind::error:
        return QStringLiteral("error");
    case Kind::starting:
        return QStringLiteral("starting");
    case Kind::online:
        return QStringLiteral("online");
    case Kind::offline:
        break;
    }
    return QStringLiteral("offline");
}

QString KorvaneServiceState::unreadableAnswerMessage()
{
    // isUnreadableAnswer() recognises such an error by comparing this sentence, so it must not
    // vary between calls.
    return korvaneUnreadableAnswerSentence();
}
