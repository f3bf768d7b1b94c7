#pragma once
// RepeatLastClass: what "Repeat Last" (F4) repeats: the last insertion or
// text command, as the menu action or inserter item that ran it.  Every such
// command records itself after it ran (record); F4 runs the item again.
//
// The item is held as a QPointer: whatever frees an inserter's actions (a
// reload, a rebuilt toolbar, the window going) clears the record by itself,
// so F4 never runs a freed item.  Main thread only.
#include <QPointer>

#include <cstdint>

class QObject;

class RepeatLastClass {
public:
    static constexpr int32_t KIND_NONE = -1;
    static constexpr int32_t KIND_INSERTER_ITEM = 0; // an inserter toolbar item (InserterMenuItemClick)
    static constexpr int32_t KIND_MENU_ITEM = 1;     // a main-window menu action
    // The tip bit (in the interface's TipFlags) that offers F4.
    static constexpr uint32_t TIP_F4 = 0x4000000;
    static constexpr const char16_t *kTipText =
        u"Did you know? You could have used F4.\n\nUse F4 to repeat the last text insertion, text selection, or "
        u"text sort command.";

    int32_t kind = KIND_NONE;
    QPointer<QObject> item;

    // True when the sender can be recorded: not null and not one of the main
    // window's two editor views (typing commands are not repeated).
    static bool canSetWith(const QObject *sender);
    // Offers the F4 tip once per run.
    static void showTip();
    // Records the sender after its command ran: the same sender twice in a
    // row offers the F4 tip first.
    void record(QObject *sender, int32_t newKind);
    // Forgets the item (F4 then reports that nothing can be repeated).
    void reset()
    {
        kind = KIND_NONE;
        item = nullptr;
    }
    // True when F4 has something to run.
    bool isSet() const { return kind >= 0 && item; }
    // F4: runs the recorded menu action or inserter item again (it records
    // itself anew) and stops offering the F4 tip.  False when nothing is set.
    bool repeat();

    // Whether the F4 tip was offered in this run.
    static bool tipOffered;
};

// The main window's record; null while no window serves the editor commands.
RepeatLastClass *KyRepeatLast();
