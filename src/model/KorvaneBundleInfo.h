#pragma once

#include <QVariantMap>

// The facts CMake compiled into this build, under the keys the build identity and the site links
// read: "CFBundleShortVersionString", "CFBundleVersion", "KorvaneBuildID", "KorvaneBuildCommit",
// "KorvaneBuildDate", "KorvaneBuildChannel" and "KorvaneSiteURL". A fact that was not given at
// build time is left out. The values are raw texts; KorvaneAppVersion and KorvaneSiteLinks apply
// their own rules to them.
namespace KorvaneBundleInfo {

QVariantMap dictionary();

} // namespace KorvaneBundleInfo
