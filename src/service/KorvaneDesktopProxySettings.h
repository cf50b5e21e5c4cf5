#pragma once

#include <QString>

#include <expected>
#include <memory>
#include <optional>

// The desktop's own proxy setting, GNOME's "org.gnome.system.proxy" (its text keys "mode" and
// "autoconfig-url"), read and written in this process through GIO's GSettings: no program is
// started for it, and GIO's headers stay inside this file's source.
//
// Every access sees what the desktop holds at that moment, also what another program changed
// since the access before, and a write is done only once the desktop's settings store has it
// (dconf on a desktop): a write it refuses or drops is an error, never a change made. GIO keeps
// no settings anywhere when it has only its memory backend; there nothing can be changed.
//
// One access at a time, from any thread: a second open() waits until the first access ends. The
// access runs on the caller's thread; GIO's change notices for these settings go to a main
// context of this object's own, which each access empties, so no other thread is woken for them.
class KorvaneDesktopProxySettings {
public:
    static inline const QString schemaId = QStringLiteral("org.gnome.system.proxy");
    static inline const QString modeKey = QStringLiteral("mode");
    static inline const QString urlKey = QStringLiteral("autoconfig-url");

    class Access {
    public:
        Access(Access&&) noexcept;
        Access& operator=(Access&&) = delete;
        ~Access();

        // The key's value as the desktop holds it now ("mode" or "autoconfig-url").
        QString read(const QString& key) const;
        // Sets the key and checks that the desktop kept it; the reason in one sentence when it
        // could not be changed.
        std::optional<QString> write(const QString& key, const QString& value);

    private:
        friend class KorvaneDesktopProxySettings;
        struct Handle;
        explicit Access(std::unique_ptr<Handle> handle);
        std::unique_ptr<Handle> m_handle;
    };

    KorvaneDesktopProxySettings();
    ~KorvaneDesktopProxySettings();
    KorvaneDesktopProxySettings(const KorvaneDesktopProxySettings&) = delete;
    KorvaneDesktopProxySettings& operator=(const KorvaneDesktopProxySettings&) = delete;

    // The settings for one access, or why the desktop has none: the schema is not installed, or
    // lacks one of the two keys. The schema is looked up before anything is read, since GIO ends
    // the process on a schema or key that does not exist.
    std::expected<Access, QString> open();

private:
    struct Shared;
    std::unique_ptr<Shared> m_shared;
};
