// The profile views of the settings window in their fixture states.

#include "KorvaneGallery.h"

#include "KorvaneProfileAppearancePicker.h"

using namespace Qt::StringLiterals;

namespace {

void registerProfileViews()
{
    using KorvaneGallery::add;
    add({u"profiles/appearance-picker"_s, u"selected"_s, {720, 0}, [] {
             auto* picker = new KorvaneProfileAppearancePicker;
             picker->setIcon(u"server.rack"_s);
             picker->setColor(u"indigo"_s);
             return picker;
         }});
    add({u"profiles/appearance-picker"_s, u"unknown-colour"_s, {720, 0}, [] {
             auto* picker = new KorvaneProfileAppearancePicker;
             picker->setIcon(u"briefcase.fill"_s);
             picker->setColor(u"Green"_s);
             return picker;
         }});
}

} // namespace

KORVANE_GALLERY_REGISTRATION(registerProfileViews);
