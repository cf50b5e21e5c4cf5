#pragma once

#include "KorvaneDesktopOpener.h"

#include <QString>

#include <functional>
#include <memory>

// What the store asks of the desktop: putting text on the clipboard and showing a file in the
// file manager. Main thread.
class KorvaneDesktopServices {
public:
    virtual ~KorvaneDesktopServices() = default;

    // Replaces the clipboard's text; true when the clipboard now holds it. False, and the
    // clipboard untouched, where there is no clipboard (no GUI application).
    virtual bool copyText(const QString& text) = 0;
    // Shows the file selected in the file manager, or at least opens its folder. Returns at once;
    // `notShown` runs (on the main thread, at once or later) when neither could be done, with why:
    // the desktop did not open the folder (notOpened), or it was not handed to the desktop
    // (tooManyWaiting).
    using NotShown = std::function<void(KorvaneOpenResult why)>;
    virtual void revealFile(const QString& filePath, NotShown notShown) = 0;

    // The clipboard of the running GUI application, and the file manager named
    // org.freedesktop.FileManager1 on the session bus, else the folder handed to
    // KorvaneDesktopOpener (an opener that exits with an error has not shown it).
    static std::shared_ptr<KorvaneDesktopServices> system();
};
