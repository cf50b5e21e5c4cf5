#pragma once

// A page that can hold what the user typed or chose and has not saved or sent yet. The settings
// window never replaces such a page on its own (a profile created elsewhere, a change in the
// background): only the user's own choice of another page does.
class KorvaneUnsavedInput {
public:
    virtual ~KorvaneUnsavedInput() = default;
    virtual bool holdsUnsavedInput() const = 0;
    // Whether that input is lost by quitting now: unsaved input that no save is writing to the
    // service (a write under way is awaited by the quit).
    virtual bool holdsUnsentInput() const { return holdsUnsavedInput(); }
    // Whether that input lives only in the page's own fields, not in the store: the window then
    // keeps the page itself while the user visits other pages, so that nothing typed is lost.
    virtual bool inputLivesInThePage() const { return false; }

protected:
    KorvaneUnsavedInput() = default;
    KorvaneUnsavedInput(const KorvaneUnsavedInput&) = default;
    KorvaneUnsavedInput& operator=(const KorvaneUnsavedInput&) = default;
};
