#pragma once

#include "KorvaneWarningBanner.h"

class KorvaneServiceState;

// What a page shows in place of a list the service could not give: the heading the popover's
// service banner uses ("Korvane service error", or "Korvane service stopped" while the service
// is in error for another reason) over the sentence why the list is not read. Hidden while there
// is no sentence. The page shows no empty state meanwhile: an unread list is not an empty one.
class KorvaneUnreadListBanner : public KorvaneWarningBanner {
    Q_OBJECT

public:
    explicit KorvaneUnreadListBanner(QWidget* parent = nullptr);

    // `message` is the store's sentence for the list (empty when it is read).
    void setUnread(const KorvaneServiceState& state, const QString& message);
};
