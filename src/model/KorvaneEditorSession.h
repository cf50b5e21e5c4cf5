#pragma once

#include "KorvaneEditMerge.h"
#include "KorvaneEditableConfig.h"
#include "KorvaneProfileDraft.h"
#include "KorvanePublicationDraft.h"
#include "KorvaneRouterSettingsDraft.h"
#include "KorvaneTunnelDraft.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <utility>

// Whether two states of an editor's form hold the same input. Any difference counts, except for
// a profile's name, which counts as it is saved (trimmed).
template <typename Draft>
bool korvaneSameInput(const Draft& a, const Draft& b)
{
    return a == b;
}
bool korvaneSameInput(const KorvaneProfileDraft& a, const KorvaneProfileDraft& b);

// The form `shown` holds over what it was loaded as (`loaded`) follows the item as the service
// holds it now (`current`, the form made from it): every field the user has not changed takes
// the current value, in `shown` and in `loaded` alike; a field the user changed keeps the user's
// input. The labels of the fields the user has not changed and that changed are added to
// `changed` (fields the form does not show have none). Fields outside the form's input (an id,
// the name it was opened under, a password) stay as they are.
void korvaneFollowFields(KorvaneRouterSettingsDraft& loaded, KorvaneRouterSettingsDraft& shown,
                         const KorvaneRouterSettingsDraft& current, QStringList& changed);
void korvaneFollowFields(KorvaneProfileDraft& loaded, KorvaneProfileDraft& shown, const KorvaneProfileDraft& current,
                         QStringList& changed);
void korvaneFollowFields(KorvaneTunnelDraft& loaded, KorvaneTunnelDraft& shown, const KorvaneTunnelDraft& current,
                         QStringList& changed);
void korvaneFollowFields(KorvanePublicationDraft& loaded, KorvanePublicationDraft& shown,
                         const KorvanePublicationDraft& current, QStringList& changed);

// Whether the record `now`, stored under the name of the item that was loaded as `opened`, is
// still that item rather than another one made under its name. A profile is known by its state
// folder where both give one; a tunnel or a publication is another one once its profile and its
// target both differ. The router block is always itself.
bool korvaneSameItem(const KorvaneEditableRouterConfig& opened, const KorvaneEditableRouterConfig& now);
bool korvaneSameItem(const KorvaneEditableProfile& opened, const KorvaneEditableProfile& now);
bool korvaneSameItem(const KorvaneEditableTunnel& opened, const KorvaneEditableTunnel& now);
bool korvaneSameItem(const KorvaneEditablePublication& opened, const KorvaneEditablePublication& now);

// "Changed elsewhere while you were editing: SOCKS5 proxy, PAC server. …": the notice of an editor whose
// untouched fields now show values another program wrote; empty for no fields.
QString korvaneChangedElsewhereNotice(const QStringList& labels);

// One editor's session: the form as the user holds it now, the form it was loaded as, and the
// record it was loaded from, as the form writes it back. What the user changed is what the form
// holds beyond what it loaded. A save lays only that onto the record as the service holds it
// now, so a field changed elsewhere meanwhile and left alone by the user stays; an editor that
// holds no change follows the service, and one that holds changes shows what the service holds
// now in every field the user left (follow()), naming those that changed; and the item the
// editor was opened for, when it is no longer stored (or another one is stored under its name),
// is said to be gone instead of being written anew.
//
// A value: a save works on a copy taken when it begins, so a reload of the editor meanwhile does
// not change what the save measures against.
template <typename Draft, typename Record>
class KorvaneEditorSession {
public:
    KorvaneEditorSession() = default;
    // A form with nothing loaded into it: a new item's, or one given without its record. `item`
    // is the stored item it is for, if any; a save of it writes the form as it is.
    explicit KorvaneEditorSession(Draft draft, std::optional<QString> item = std::nullopt, QString shownName = {})
        : m_draft(draft), m_loadedDraft(std::move(draft)), m_item(std::move(item)), m_shownName(std::move(shownName))
    {
    }
    // The form `draft` loaded from the stored item `item` (none for a block every document has),
    // whose record the form writes back as `loaded`. `shownName` names the item in sentences.
    static KorvaneEditorSession loadedFrom(Draft draft, Record loaded, std::optional<QString> item = std::nullopt,
                                           QString shownName = {})
    {
        KorvaneEditorSession session(std::move(draft), std::move(item), std::move(shownName));
        session.m_opened = loaded;
        session.m_loaded = std::move(loaded);
        return session;
    }

    bool operator==(const KorvaneEditorSession&) const = default;

    // The form as the user holds it now.
    const Draft& draft() const { return m_draft; }
    void edit(const Draft& draft) { m_draft = draft; }
    // The form as it was loaded, or as it was last saved.
    const Draft& loadedDraft() const { return m_loadedDraft; }
    const std::optional<Record>& loaded() const { return m_loaded; }
    const std::optional<QString>& item() const { return m_item; }

    // Whether the user changed the form since it was loaded or last saved.
    bool hasChanges() const { return !korvaneSameInput(m_draft, m_loadedDraft); }

    // What a save writes: the fields of `edited` (the record the form makes now) that the user
    // changed, laid onto `current`, the record as the service holds it now. Without a loaded
    // record there is nothing to tell the user's changes by: `edited` is written as it is.
    Record toWrite(const Record& edited, const Record& current) const
    {
        return m_loaded ? korvaneMergeEdits(*m_loaded, edited, current) : edited;
    }

    // A save sent the form `sent`, which made the record `sentRecord`, under the name `item`: what
    // the user changes from now on is measured against that, so a field that save wrote and that
    // is changed elsewhere afterwards is not written back by the next save. What the user typed
    // since the save began stays in the form; the notice of fields changed elsewhere ends.
    void saved(Draft sent, Record sentRecord, std::optional<QString> item)
    {
        m_loadedDraft = std::move(sent);
        m_opened = sentRecord;
        m_loaded = std::move(sentRecord);
        m_item = std::move(item);
        m_changedElsewhere.clear();
    }

    // The service holds the item as `current` shows it now (a session loaded from it, as the
    // korvane…EditorSession functions make one): every field the user has not changed shows it,
    // a field the user changed keeps the user's input (and its caret, since it does not change),
    // and what the user changes from now on is measured against it, so a save writes what the
    // form shows. While the form holds changes, the labels of the fields that changed this way
    // are kept for the notice until a save or a load; a form without changes simply follows.
    void follow(const KorvaneEditorSession& current)
    {
        const bool held = hasChanges();
        QStringList changed;
        korvaneFollowFields(m_loadedDraft, m_draft, current.m_loadedDraft, changed);
        m_loaded = current.m_loaded;
        // Followed, the item is the one it is now: a later change is measured against this.
        if (current.m_loaded)
            m_opened = current.m_loaded;
        if (!held) {
            m_changedElsewhere.clear();
            return;
        }
        for (const QString& label : std::as_const(changed)) {
            if (!m_changedElsewhere.contains(label))
                m_changedElsewhere.append(label);
        }
    }
    // Something that is no input of the user's (what the keyring answered, say) changes the form:
    // `change` is made to the form as shown and as loaded alike, so it counts as no change of the
    // user's.
    template <typename Change>
    void learn(Change change)
    {
        change(m_draft);
        change(m_loadedDraft);
    }
    // The labels of the fields the user left that changed elsewhere since the form was loaded or
    // saved, while the form holds changes; none otherwise.
    QStringList changedElsewhere() const { return hasChanges() ? m_changedElsewhere : QStringList(); }

    // Whether the item the editor was opened for is missing from what the service holds now;
    // `holds(name)` tells whether it holds an item of that name.
    template <typename Holds>
    bool isGone(Holds holds) const
    {
        return m_item && !holds(*m_item);
    }
    // The same, given the record the service holds under the item's name now (none when it holds
    // no such item): also gone when that record is another item made under the name.
    bool isGoneFrom(const std::optional<Record>& now) const
    {
        if (!m_item)
            return false;
        return !now || (m_opened && !korvaneSameItem(*m_opened, *now));
    }
    // The editor's notice, and a save's refusal, once the item is gone.
    QString goneNotice() const;
    QString goneSentence() const;

    // For a sheet over a list the service gives: finds the item by name in `listed` and tells
    // whether it is gone; if not, the form follows it (follow()), with `draft` (the user's form,
    // updated to what it shows now). `session(item)` is the session loaded from a listed item.
    template <typename Item, typename MakeSession>
    bool followListed(const QList<Item>& listed, Draft& draft, MakeSession session)
    {
        const auto now = std::find_if(listed.cbegin(), listed.cend(),
                                      [this](const Item& item) { return m_item && item.name == *m_item; });
        if (isGoneFrom(now == listed.cend() ? std::nullopt : std::optional(Record::of(*now))))
            return true;
        edit(draft);
        follow(session(*now));
        draft = m_draft;
        return false;
    }
    // A sheet's notice while its form shows `shown`: that the item is gone, or which fields the
    // user left changed elsewhere; empty for neither.
    QString notice(const Draft& shown, bool gone) const
    {
        if (gone)
            return goneNotice();
        KorvaneEditorSession withShown = *this;
        withShown.edit(shown);
        return korvaneChangedElsewhereNotice(withShown.changedElsewhere());
    }

private:
    Draft m_draft{};
    Draft m_loadedDraft{};
    std::optional<Record> m_loaded;
    // The record the item was opened (or last saved, or last followed) as, which tells it from
    // another item made under its name.
    std::optional<Record> m_opened;
    std::optional<QString> m_item;
    QString m_shownName;
    QStringList m_changedElsewhere;
};

// "“Work” is no longer in Korvane's configuration: it was deleted or renamed elsewhere."
QString korvaneItemGoneNotice(const QString& shownName);
// The same, followed by "Nothing was saved."
QString korvaneItemGoneSentence(const QString& shownName);

template <typename Draft, typename Record>
QString KorvaneEditorSession<Draft, Record>::goneNotice() const
{
    return korvaneItemGoneNotice(m_shownName.isEmpty() ? m_item.value_or(QString()) : m_shownName);
}

template <typename Draft, typename Record>
QString KorvaneEditorSession<Draft, Record>::goneSentence() const
{
    return korvaneItemGoneSentence(m_shownName.isEmpty() ? m_item.value_or(QString()) : m_shownName);
}

using KorvaneRouterEditorSession = KorvaneEditorSession<KorvaneRouterSettingsDraft, KorvaneEditableRouterConfig>;
using KorvaneProfileEditorSession = KorvaneEditorSession<KorvaneProfileDraft, KorvaneEditableProfile>;
using KorvaneTunnelEditorSession = KorvaneEditorSession<KorvaneTunnelDraft, KorvaneEditableTunnel>;
using KorvanePublicationEditorSession = KorvaneEditorSession<KorvanePublicationDraft, KorvaneEditablePublication>;

// The sessions of editors loaded from what the service holds. The record each compares with is
// the stored one as its form writes it back, so a stored value the form only writes differently
// does not count as a change of the user's.
KorvaneRouterEditorSession korvaneRouterEditorSession(const KorvaneEditableRouterConfig& router);
// `draftID`, when given, keeps the id of the draft the editor holds.
KorvaneProfileEditorSession korvaneProfileEditorSession(const QString& name, const KorvaneEditableProfile& profile,
                                                        std::optional<QUuid> draftID = std::nullopt);
// From the form a sheet opens with: a stored item's (it has an original name) is loaded from the
// record the form makes of it; a new item's loads nothing.
KorvaneTunnelEditorSession korvaneTunnelEditorSession(const KorvaneTunnelDraft& opened);
KorvanePublicationEditorSession korvanePublicationEditorSession(const KorvanePublicationDraft& opened);
