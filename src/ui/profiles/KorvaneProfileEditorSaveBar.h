#pragma once

#include "KorvaneCoalescedUpdate.h"
#include "KorvaneLook.h"
#include "KorvaneProfile.h"

#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>

class KorvaneClampedLabel;
class KorvaneSaveKeyboard;
class KorvaneStore;
class QAbstractButton;

// The solid button of the profile editor ("Delete Profile", "Save Changes"): white text in the
// 13-pixel medium font, padded 13 × 6, on a rounded rectangle (radius 6) of its fill colour,
// at 40 % while disabled, 82 % while pressed and full otherwise. The text is shown as written.
class KorvaneFilledButton : public QPushButton {
    Q_OBJECT

public:
    KorvaneFilledButton(const QString& title, KorvaneLook::Tint fill, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    const QString& title() const { return m_title; }
    // The fill as drawn now (the opacity follows enabled and pressed).
    QColor currentFill() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QString m_title;
    KorvaneLook::Tint m_fill;
};

// The strip at the bottom of the profile editor: the store's last message (at most two lines)
// above "Delete Profile", "Logout" and "Save Changes" at the trailing edge. "Delete Profile"
// and "Logout" show only while the editor has the service's record of its profile. Every button
// is disabled while the store saves settings; "Save Changes" also while the draft has no
// changes, and reads "Saving..." during a save.
//
// objectNames: "profileEditor.message", "profileEditor.delete", "profileEditor.logout",
// "profileEditor.save".
class KorvaneProfileEditorSaveBar : public QWidget {
    Q_OBJECT

public:
    // `deleteProfile` opens the delete confirmation for the profile.
    KorvaneProfileEditorSaveBar(KorvaneStore& store, std::function<void(const KorvaneProfile&)> deleteProfile,
                                QWidget* parent = nullptr);

    void setSelectedProfile(const std::optional<KorvaneProfile>& profile);
    const std::optional<KorvaneProfile>& selectedProfile() const { return m_selectedProfile; }
    // Whether the editor offers a save at all (it does not while its profile's settings are
    // unknown): without it "Save Changes" is hidden and save() does nothing.
    void setSaveOffered(bool offered);
    bool saveOffered() const { return m_saveOffered; }

    // What Ctrl+S runs ("Save Changes" too): a save when one is offered, the draft has changes
    // and none runs.
    void save();
    // Where the keyboard goes as a save starts and once it has ended (the editor's, which knows
    // its fields); none: wherever Qt hands it.
    void setKeyboard(KorvaneSaveKeyboard* keyboard);

    KorvaneClampedLabel* messageLabel() const { return m_message; }
    KorvaneFilledButton* deleteButton() const { return m_delete; }
    QPushButton* logoutButton() const { return m_logout; }
    KorvaneFilledButton* saveButton() const { return m_save; }

private:
    // A save from `button`, or from the shortcut.
    void saveFrom(QAbstractButton* button);
    void updateFromStore();

    QPointer<KorvaneStore> m_store;
    QPointer<KorvaneSaveKeyboard> m_keyboard;
    std::function<void(const KorvaneProfile&)> m_deleteProfile;
    std::optional<KorvaneProfile> m_selectedProfile;
    bool m_saveOffered = true;
    KorvaneClampedLabel* m_message = nullptr;
    KorvaneFilledButton* m_delete = nullptr;
    QPushButton* m_logout = nullptr;
    KorvaneFilledButton* m_save = nullptr;
    KorvaneCoalescedUpdate m_update{this, [this] { updateFromStore(); }};
};
