#pragma once
// Dynamic help: an item at the end of the menu bar names the element, CSS
// property or function nearest the caret, with the engine's description on
// the status bar, and opens its help page on a click or F1.
//
// No polling: a caret move starts the one-second timer when it is not
// running, so a still caret costs nothing and a moving one is looked up once
// a second.  Columns are UTF-16 code units of the caret's line.  The
// controller owns the item, the timer and what was last found.  UI thread
// only.
#include <QPoint>
#include <QString>

#include <cstdint>
#include <memory>

#include "mainwindow/controllers/KyWindowHost.h"

class KyEditView;
class QAction;
class QTimer;

// What dynamic help needs of the main window: a place on its menu bar, its
// document views and its check marks.
class KyDynamicHelpHost : public KyWindowHost {
public:
    // A new item at the end of the menu bar, its shortcut working anywhere in the window.
    virtual QAction *addMenuBarItem(const QString &caption) = 0;
    // The document view that last had the focus (null when none), and the
    // two document views (0 and 1).
    virtual KyEditView *activeEditView() const = 0;
    virtual KyEditView *documentView(int index) const = 0;
    virtual void updateCheckedMenuItems() = 0;
};

class KyDynamicHelpController {
public:
    // What the topic is (state() values).
    static constexpr int DH_NONE = -1, DH_CSS_PROPERTY = 1, DH_ELEMENT = 2, DH_OTHER_NAME = 4, DH_FUNCTION = 5;
    // DynamicHelpAux flags: a ';' or a '>' lies between the caret and the position.
    static constexpr unsigned DH_NO_CALL = 0x1, DH_NO_TAG = 0x2;

    explicit KyDynamicHelpController(KyDynamicHelpHost &host);
    ~KyDynamicHelpController();
    KyDynamicHelpController(const KyDynamicHelpController &) = delete;
    KyDynamicHelpController &operator=(const KyDynamicHelpController &) = delete;

    // The menu bar item (once), then the timer as the setting says.
    void CreateDynamicHelpItem();
    void CreateDynamicHelpTimer();
    void ViewMenusDynamicHelpClick();
    void DynamicHelpClick();
    void DynamicHelpTimerTimer();
    // The look-up at x and then outwards along the line; true when a topic was found.
    bool DynamicHelpScan(const QString &line, qsizetype x);
    bool DynamicHelpAux(const QString &line, qsizetype p, unsigned flags);
    // The item's caption and the status text for the topic found.
    void updateDynamicHelpStuff();
    void updateDynamicHelpVisibility();

    QAction *item() const { return m_item; }
    QTimer *timer() const { return m_timer.get(); }
    const QString &topic() const { return m_topic; }
    int state() const { return m_state; }
    // Forgets the topic (or sets one, as a scan would).
    void setTopic(const QString &topic, int state);

private:
    KyDynamicHelpHost &m_host;
    QString m_topic;
    int m_state = DH_NONE;
    QPoint m_caret{-1, -1};
    QAction *m_item = nullptr; // the window's, on its menu bar
    std::unique_ptr<QTimer> m_timer;
};
