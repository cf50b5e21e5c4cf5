/*
 * Collects registered views in a function-local static, built on first use, so registrations can
 * run during static initialization in any order.
 */
#include "KorvaneGallery.h"

namespace KorvaneGallery {

namespace {

std::vector<View>& registry()
{
    static std::vector<View> views;
    return views;
}

} // namespace

void add(View view) { registry().push_back(std::move(view)); }

const std::vector<View>& views() { return registry(); }

Registration::Registration(void (*registerViews)()) { registerViews(); }

} // namespace KorvaneGallery
