/*
 * Decodes the optional url; a value that isn't a string surfaces only through finish().
 */
#include "KorvaneFeedbackResult.h"

#include "KorvaneJson.h"

KorvaneDecoded<KorvaneFeedbackResult> KorvaneFeedbackResult::fromJson(const KorvaneJson& json, const QString& where)
{
    KorvaneJsonReader in(json, where);
    KorvaneFeedbackResult value{in.optionalString("url")};
    return in.finish(std::move(value));
}
