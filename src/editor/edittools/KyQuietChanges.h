#pragma once
// KyQuietChanges: for the scope of a run of edits on one document (a
// replace-all, its undo), the editors on the document hear only the
// "before" form of each text change; the changes are published to each
// editor's listeners, in order and with how they were made, when the scope
// ends.
//
// The widget layer answers every insertion or deletion an editor hears of
// by counting the characters from the start of the document to the change,
// so each edit of a run in a large document would cost a pass over the text,
// once for every editor on the document (the view, its twin, the hidden
// editor).  The "before" forms are not counted.  UI thread only.
#include <QMetaObject>
#include <QPointer>

#include <vector>

class KyEditView;

class KyQuietChanges {
public:
    explicit KyQuietChanges(KyEditView *view);
    ~KyQuietChanges();
    KyQuietChanges(const KyQuietChanges &) = delete;
    KyQuietChanges &operator=(const KyQuietChanges &) = delete;

private:
    struct Change {
        int position, type, length;
    };
    struct Quiet {
        QPointer<KyEditView> editor;
        long mask;
    };
    std::vector<Quiet> m_editors;
    QMetaObject::Connection m_noting;
    std::vector<Change> m_changes;
};
