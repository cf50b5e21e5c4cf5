#include "KorvaneWindowAppearance.h"

#include "KorvaneColorScheme.h"
#include "KorvaneLook.h"

#include <QApplication>
#include <QEvent>

KorvaneWindowAppearance::KorvaneWindowAppearance(KorvaneColorSchemeSource& source, QObject* parent)
    : QObject(parent), m_source(&source), m_theme(QApplication::palette())
{
    connect(&source, &KorvaneColorSchemeSource::changed, this, &KorvaneWindowAppearance::apply);
    // The application hears of every change of its palette.
    qApp->installEventFilter(this);
    apply();
}

KorvaneWindowAppearance::~KorvaneWindowAppearance()
{
    if (m_given)
        setApplicationPalette(m_theme);
}

bool KorvaneWindowAppearance::eventFilter(QObject* watched, QEvent* event)
{
    // Looked at for every event of the application: the kind first.
    if (event->type() != QEvent::ApplicationPaletteChange || watched != qApp || m_setting)
        return false;
    const QPalette now = QApplication::palette();
    if (m_given && now == *m_given)
        return false;
    // A platform theme (or anyone else) set a palette of its own: that is the theme's now, and
    // the appearance is chosen again over it.
    m_theme = now;
    m_given.reset();
    apply();
    return false;
}

void KorvaneWindowAppearance::apply()
{
    const std::optional<bool> prefersDark = m_source ? m_source->prefersDark() : std::nullopt;
    const QPalette wanted = KorvaneLook::appearancePalette(prefersDark, m_theme);
    if (wanted == m_theme && wanted.resolveMask() == m_theme.resolveMask()) {
        if (m_given) {
            m_given.reset();
            setApplicationPalette(m_theme);
        }
        return;
    }
    setApplicationPalette(wanted);
    m_given = QApplication::palette();
}

void KorvaneWindowAppearance::setApplicationPalette(const QPalette& palette)
{
    m_setting = true;
    QApplication::setPalette(palette);
    m_setting = false;
}
