// The login-approval card in its fixture states.

#include "KorvaneGallery.h"

#include "KorvaneLoginApprovalContent.h"

using namespace Qt::StringLiterals;
using KorvaneGallery::add;

namespace {

// The prompt is captured by value, so the card can be built long after registration. Its
// identifier is made once, when the state is registered, and shared by the cards built from it.
std::function<QWidget*()> loginApprovalCard(KorvaneLoginPrompt prompt)
{
    return [prompt] { return new KorvaneLoginApprovalContent(prompt, {}, {}); };
}

void registerLoginApprovalViews()
{
    add({u"profiles/login-approval"_s, u"standard"_s, {440, 0},
         loginApprovalCard({QUuid::createUuid(), u"work"_s, u"Work"_s, u"korvane-work"_s, u"tsnet"_s, {},
                            QUrl(u"https://login.tailscale.com/a/1f2e3d4c5b6a"_s)})});
    // Tests wrapping and escaping: the <b> tags should appear as typed, and the link has forty
    // sevens and an encoded query.
    add({u"profiles/login-approval"_s, u"defaults-and-long-texts"_s, {440, 0},
         loginApprovalCard(
             {QUuid::createUuid(), u"client"_s,
              u"A client tailnet with a display name long enough to wrap over several lines <b>plain</b>"_s, {}, {},
              {},
              QUrl(u"https://login.tailscale.com/a/"_s + QString(40, u'7') + u"?next=%2Fadmin%2Fmachines&x=1"_s)})});
    // Differs from the links above in both scheme and host: http, and not login.tailscale.com.
    add({u"profiles/login-approval"_s, u"url-not-opened"_s, {440, 0},
         loginApprovalCard({QUuid::createUuid(), u"lab"_s, u"Lab"_s, u"lab-router"_s, u"tailscaled"_s, {},
                            QUrl(u"http://login.example.com/a/123"_s)})});
}

} // namespace

KORVANE_GALLERY_REGISTRATION(registerLoginApprovalViews);
