/*
 * Locates files beside the running executable, giving no folder and so no path while there is no
 * application object; pathOf only joins text and doesn't check that the item exists.
 */
#include "KorvaneBundleResources.h"

#include <QCoreApplication>

KorvaneBundleResources KorvaneBundleResources::ofApplication()
{
    if (!QCoreApplication::instance())
        return {};
    const QString folder = QCoreApplication::applicationDirPath();
    if (folder.isEmpty())
        return {};
    return {folder};
}

std::optional<QString> KorvaneBundleResources::pathOf(const QString& name) const
{
    if (!folder)
        return std::nullopt;
    if (folder->endsWith(u'/'))
        return *folder + name;
    return *folder + u'/' + name;
}
