#pragma once
// What a window shows of its keys: the accelerator letters of its menus and
// of the controls on one dialog page, and where two of them meet.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QShortcut>
#include <QStringList>
#include <QTabBar>

namespace qvtest {

// The accelerator letter of a caption ("&&" is an ampersand), lower case;
// null when it has none.  What follows a tab is the key shown beside it.
inline QChar acceleratorOf(const QString &caption)
{
    const QString text = caption.section(u'\t', 0, 0);
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&') continue;
        if (text[i + 1] == u'&') {
            ++i;
            continue;
        }
        return text[i + 1].toLower();
    }
    return {};
}

// "where: 'x' in A, B" for each letter two captions share.
inline QStringList clashes(const QString &where, const QStringList &captions)
{
    QMap<QChar, QStringList> byLetter;
    for (const QString &c : captions)
        if (const QChar letter = acceleratorOf(c); !letter.isNull()) byLetter[letter] << c;
    QStringList out;
    for (auto it = byLetter.cbegin(); it != byLetter.cend(); ++it)
        if (it.value().size() > 1)
            out << QStringLiteral("%1: '%2' in %3").arg(where, it.key(), it.value().join(QStringLiteral(", ")));
    return out;
}

inline QStringList menuClashes(QMenu *menu)
{
    emit menu->aboutToShow(); // menus filled as they open
    QStringList captions;
    for (const QAction *a : menu->actions())
        if (!a->isSeparator() && a->isVisible()) captions << a->text();
    return clashes(menu->objectName().isEmpty() ? menu->title() : menu->objectName(), captions);
}

// A menu and its submenus, each once.
inline void gatherMenus(QMenu *menu, QList<QMenu *> &out)
{
    if (!menu || out.contains(menu)) return;
    out << menu;
    for (QAction *a : menu->actions())
        gatherMenus(a->menu(), out);
}

// The controls of a window the user sees now: buttons, labels that lead to
// a control, group boxes and tabs.
inline QStringList shownCaptions(QWidget *window)
{
    QStringList captions;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window)) continue;
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            captions << b->text();
        else if (auto *l = qobject_cast<QLabel *>(w); l && l->buddy())
            captions << l->text();
        else if (auto *g = qobject_cast<QGroupBox *>(w))
            captions << g->title();
        else if (auto *t = qobject_cast<QTabBar *>(w))
            for (int i = 0; i < t->count(); ++i)
                if (t->isTabVisible(i)) captions << t->tabText(i);
    }
    return captions;
}

inline QStringList dialogClashes(QWidget *dialog, const QString &where)
{
    dialog->show();
    QApplication::processEvents();
    QStringList out = clashes(where, shownCaptions(dialog));
    dialog->hide();
    return out;
}

// "key: A, B" for each key two of the window's commands are bound to (Qt
// would run neither).
inline QStringList keysBoundTwice(QWidget *window)
{
    QMap<QString, QStringList> byKey;
    for (const QAction *a : window->findChildren<QAction *>()) {
        if (a->shortcutContext() != Qt::WindowShortcut && a->shortcutContext() != Qt::ApplicationShortcut) continue;
        for (const QKeySequence &k : a->shortcuts())
            byKey[k.toString()] << a->objectName();
    }
    for (const QShortcut *s : window->findChildren<QShortcut *>())
        if (s->context() == Qt::WindowShortcut || s->context() == Qt::ApplicationShortcut)
            byKey[s->key().toString()] << (s->objectName().isEmpty() ? QStringLiteral("(shortcut)") : s->objectName());
    QStringList twice;
    for (auto it = byKey.cbegin(); it != byKey.cend(); ++it)
        if (!it.key().isEmpty() && it.value().size() > 1)
            twice << it.key() + QStringLiteral(": ") + it.value().join(QStringLiteral(", "));
    return twice;
}

} // namespace qvtest
