/*
 * An unbound context stays unbound: asking it twice gives two different ids, while one from
 * bindingCorrelationID() repeats the same id.
 */
#include "KorvaneDiagnosticOperationContext.h"

#include "KorvaneDiagnosticSession.h"

QString KorvaneDiagnosticOperationContext::correlationIDForCall() const
{
    return correlationID ? *correlationID : KorvaneUUID::freshText();
}

KorvaneDiagnosticOperationContext KorvaneDiagnosticOperationContext::bindingCorrelationID() const
{
    if (correlationID)
        return *this;
    return {KorvaneUUID::freshText()};
}
