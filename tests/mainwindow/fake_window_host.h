/*
 * Plays the window's part for a controller under test, behind whichever host interface is given as
 * the template argument. What the controller reports lands in public vectors and a map, in call
 * order, for the test to read afterwards. In the other direction the test fills answers and sets
 * shuttingDown before it calls the controller.
 */
#pragma once
// A window host for controller tests: it records status texts, message
// boxes and check marks, and answers boxes from a script (IDNO after it).
#include <QApplication>
#include <QString>
#include <QWidget>

#include <map>
#include <string>
#include <vector>

#include "app/dialogs/KyTaskDialog.h"
#include "mainwindow/controllers/KyWindowHost.h"

inline QApplication &controllerTestApp()
{
    // QApplication keeps references to argc and argv, so both are static and live as long as the
    // object, which is never deleted.
    static int argc = 1;
    static char name[] = "controller_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return *a;
}

template <class Host>
class FakeWindowHost : public Host {
public:
    struct Box {
        QString text, caption, instruction;
        unsigned kind;
    };
    QWidget *dialogParent() override { return nullptr; }
    void setStatusText(const char16_t *text, unsigned kind) override
    {
        status.push_back(QString::fromUtf16(text));
        statusKinds.push_back(kind);
    }
    int displayMessage(const char16_t *text, const char16_t *caption, unsigned kind,
                       const char16_t *instruction) override
    {
        boxes.push_back({QString::fromUtf16(text), QString::fromUtf16(caption), QString::fromUtf16(instruction), kind});
        // With answers {IDYES}, the first box gets IDYES and the second IDNO.
        if (answers.empty()) return IDNO;
        const int a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    void setMenuChecked(const char *name, bool on) override { checked[name] = on; }
    bool isShuttingDown() const override { return shuttingDown; }

    std::vector<QString> status;
    std::vector<unsigned> statusKinds;
    std::vector<Box> boxes;
    std::vector<int> answers;
    std::map<std::string, bool> checked;
    bool shuttingDown = false;
};
