#include "KorvaneDesktopProxySettings.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstring>
#include <mutex>
#include <utility>

// GIO names a structure member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#pragma pop_macro("signals")

using namespace Qt::StringLiterals;

namespace {

// The settings stores GIO chooses from, by the type names of its backends.
constexpr const char* dconfBackend = "DConfSettingsBackend";
constexpr const char* keyfileBackend = "GKeyfileSettingsBackend";
constexpr const char* memoryBackend = "GMemorySettingsBackend";

bool isBackend(GSettingsBackend* backend, const char* typeName)
{
    return std::strcmp(G_OBJECT_TYPE_NAME(backend), typeName) == 0;
}

// Runs what GIO queued on the context: change notices, which nothing here listens to.
void runQueuedNotices(GMainContext* context)
{
    while (g_main_context_iteration(context, FALSE)) {
    }
}

struct VariantDeleter {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantDeleter>;

// A string value, or nothing when the text cannot be one (a NUL character in it).
std::optional<Variant> stringValue(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    if (!g_utf8_validate(utf8.constData(), utf8.size(), nullptr))
        return std::nullopt;
    return Variant(g_variant_ref_sink(g_variant_new_string(utf8.constData())));
}

// A text as GLib prints a string value, in quotes and with its escapes.
QString variantText(const QString& text)
{
    const std::optional<Variant> value = stringValue(text);
    if (!value)
        return text;
    gchar* printedValue = g_variant_print(value->get(), FALSE);
    QString result = QString::fromUtf8(printedValue);
    g_free(printedValue);
    return result;
}

} // namespace

struct KorvaneDesktopProxySettings::Shared {
    std::mutex mutex; // one access at a time
    GMainContext* context = g_main_context_new();
    // On dconf, one settings object for the process's life: every read goes to dconf's database
    // as it is at that moment, and each new object would ask the settings service over the bus to
    // be told of changes.
    GSettings* lasting = nullptr;

    ~Shared()
    {
        if (lasting)
            g_object_unref(lasting);
        g_main_context_unref(context);
    }
};

struct KorvaneDesktopProxySettings::Access::Handle {
    Handle(std::unique_lock<std::mutex> turn, GMainContext* context) : turn(std::move(turn)), context(context)
    {
        // The settings objects made in this access send their change notices here, not to the
        // thread's own context (the main thread's event loop runs the default one).
        g_main_context_push_thread_default(context);
        runQueuedNotices(context);
    }

    ~Handle()
    {
        if (settings)
            g_object_unref(settings);
        if (schema)
            g_settings_schema_unref(schema);
        runQueuedNotices(context);
        g_main_context_pop_thread_default(context);
    }

    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    std::unique_lock<std::mutex> turn;
    GMainContext* context;
    GSettingsSchema* schema = nullptr;
    GSettings* settings = nullptr;
    bool keepsNothing = false; // GIO's memory backend: no change outlives the process
};

KorvaneDesktopProxySettings::Access::Access(std::unique_ptr<Handle> handle) : m_handle(std::move(handle)) { }
KorvaneDesktopProxySettings::Access::Access(Access&&) noexcept = default;
KorvaneDesktopProxySettings::Access::~Access() = default;

QString KorvaneDesktopProxySettings::Access::read(const QString& key) const
{
    // Only the keys open() found in the schema: GIO ends the process on any other.
    Q_ASSERT(key == modeKey || key == urlKey);
    gchar* value = g_settings_get_string(m_handle->settings, key.toUtf8().constData());
    QString text = QString::fromUtf8(value);
    g_free(value);
    return text;
}

std::optional<QString> KorvaneDesktopProxySettings::Access::write(const QString& key, const QString& value)
{
    Q_ASSERT(key == modeKey || key == urlKey);
    const QString setting = schemaId + u' ' + key;
    if (m_handle->keepsNothing)
        return u"GIO keeps the desktop's settings in memory only here (it has no settings store such as dconf), "
               u"so %1 cannot be changed."_s.arg(setting);
    const std::optional<Variant> variant = stringValue(value);
    if (!variant)
        return u"%1 cannot hold a text with a NUL character."_s.arg(setting);
    const QByteArray name = key.toUtf8();
    GSettingsSchemaKey* schemaKey = g_settings_schema_get_key(m_handle->schema, name.constData());
    const bool known = g_settings_schema_key_range_check(schemaKey, variant->get());
    g_settings_schema_key_unref(schemaKey);
    if (!known)
        return u"%1 cannot be %2: the desktop does not know that value."_s.arg(setting, variantText(value));
    if (!g_settings_is_writable(m_handle->settings, name.constData()))
        return u"The desktop does not let %1 be changed: the key is not writable."_s.arg(setting);
    if (!g_settings_set_value(m_handle->settings, name.constData(), variant->get()))
        return u"The desktop refused to set %1 to %2."_s.arg(setting, variantText(value));
    // Done once the settings store has it: dconf is handed the change over the bus, and drops a
    // change it cannot store; reading it back then finds the value from before.
    g_settings_sync();
    if (const QString now = read(key); now != value)
        return u"The desktop did not keep %1 at %2; it still reads %3."_s.arg(setting, variantText(value), variantText(now));
    return std::nullopt;
}

KorvaneDesktopProxySettings::KorvaneDesktopProxySettings() : m_shared(std::make_unique<Shared>()) { }

KorvaneDesktopProxySettings::~KorvaneDesktopProxySettings() = default;

std::expected<KorvaneDesktopProxySettings::Access, QString> KorvaneDesktopProxySettings::open()
{
    auto handle = std::make_unique<Access::Handle>(std::unique_lock(m_shared->mutex), m_shared->context);
    const auto missing = [](const QString& why) {
        return std::unexpected(u"The desktop has no proxy settings to change (%1): %2"_s.arg(schemaId, why));
    };
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    handle->schema = source ? g_settings_schema_source_lookup(source, schemaId.toUtf8().constData(), TRUE) : nullptr;
    if (!handle->schema)
        return missing(u"no settings schema of that name is installed."_s);
    for (const QString& key : {modeKey, urlKey}) {
        const QByteArray name = key.toUtf8();
        if (!g_settings_schema_has_key(handle->schema, name.constData()))
            return missing(u"its schema has no key \u201c%1\u201d."_s.arg(key));
        GSettingsSchemaKey* schemaKey = g_settings_schema_get_key(handle->schema, name.constData());
        const bool text = g_variant_type_equal(g_settings_schema_key_get_value_type(schemaKey), G_VARIANT_TYPE_STRING);
        g_settings_schema_key_unref(schemaKey);
        if (!text)
            return missing(u"its key \u201c%1\u201d does not hold a text."_s.arg(key));
    }

    GSettingsBackend* backend = g_settings_backend_get_default();
    handle->keepsNothing = isBackend(backend, memoryBackend);
    if (isBackend(backend, dconfBackend)) {
        if (!m_shared->lasting)
            m_shared->lasting = g_settings_new_full(handle->schema, backend, nullptr);
        handle->settings = G_SETTINGS(g_object_ref(m_shared->lasting));
    } else if (isBackend(backend, keyfileBackend)) {
        // The key file backend reads its file once and again only when its file monitor's notice
        // has been run on a main context: a new one reads the file as it is now.
        GSettingsBackend* fresh = G_SETTINGS_BACKEND(g_object_new(G_OBJECT_TYPE(backend), nullptr));
        handle->settings = g_settings_new_full(handle->schema, fresh, nullptr);
        g_object_unref(fresh);
    } else {
        handle->settings = g_settings_new_full(handle->schema, backend, nullptr);
    }
    g_object_unref(backend);
    return Access(std::move(handle));
}
