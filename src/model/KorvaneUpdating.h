#pragma once

// Software updates as the windows see them (the About page). The application shell implements
// it; the pages only ask through it.
class KorvaneUpdating {
public:
    virtual ~KorvaneUpdating() = default;

    // Whether this build can look for updates itself.
    virtual bool isConfigured() const = 0;
    // Whether a check could start now; the About page disables its button while it cannot.
    virtual bool canCheckForUpdates() const = 0;
    // A check the user asked for, or an explanation when this build cannot check.
    virtual void checkForUpdates() = 0;
};
