#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

// The gallery's registry: every view a window library wants pictured, in named fixture states.
// A library adds its views with one registration file in this folder:
//
//     namespace {
//     void registerProfileViews()
//     {
//         KorvaneGallery::add({u"profiles/editor"_s, u"empty"_s, {720, 0}, [] { return new ...; }});
//     }
//     } // namespace
//     KORVANE_GALLERY_REGISTRATION(registerProfileViews);
//
// and links its library to korvane-gallery in CMakeLists.txt. Nothing else is edited.
namespace KorvaneGallery {

struct View {
    // Folder-like name of the view ("components/status-badge"); '/' becomes '-' in file names.
    QString name;
    // The fixture state ("error", "long-text").
    QString state;
    // The picture's size in device-independent pixels. A zero height takes the widget's height
    // for the width (or its size hint); a zero width takes the size hint's width.
    QSize size;
    // Builds the view in its state. The gallery owns and deletes the widget; whatever the view
    // needs to live (a store fixture) is parented to it.
    std::function<QWidget*()> make;
};

void add(View view);
const std::vector<View>& views();

// Runs a registration function while the program starts.
struct Registration {
    explicit Registration(void (*registerViews)());
};

} // namespace KorvaneGallery

#define KORVANE_GALLERY_REGISTRATION(function) \
    static const KorvaneGallery::Registration korvaneGalleryRegistration_##function(function)
