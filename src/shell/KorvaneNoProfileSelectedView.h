#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class KorvaneStore;
class KorvaneUnreadListBanner;

// The placeholder of the Profiles entry while no profile is selected. It offers "Add Profile"
// only while the profiles are read (KorvaneStore::profilesRead()); while they could not be read it
// says why instead, so that an unread list never looks like an empty one.
class KorvaneNoProfileSelectedView final : public QWidget {
    Q_OBJECT

public:
    explicit KorvaneNoProfileSelectedView(KorvaneStore* store, std::function<void()> showNewProfile,
                                          QWidget* parent = nullptr);

    QWidget* addButton() const { return m_add; }
    KorvaneUnreadListBanner* unreadBanner() const { return m_unread; }

private:
    void updateFromStore();

    QPointer<KorvaneStore> m_store;
    QWidget* m_add = nullptr;
    KorvaneUnreadListBanner* m_unread = nullptr;
};
