#pragma once

#include "KorvaneStoreFakes.h"
#include "KorvaneStoreTestAccess.h"

#include <QObject>
#include <QWidget>

// A store on the test fakes (nothing started, nothing real touched) for views that read the
// store. Create it, put the store in the fixture state, build the view on it, then give the
// fixture to the view with adoptBy() so it lives exactly as long as the picture.
class KorvaneGalleryStore : public QObject {
public:
    KorvaneGalleryStore() { m_harness.build(); }

    KorvaneStore& store() { return *m_harness.store; }
    KorvaneStoreFakes::Harness& harness() { return m_harness; }

    QWidget* adoptBy(QWidget* view)
    {
        setParent(view);
        return view;
    }

private:
    KorvaneStoreFakes::Harness m_harness;
};
