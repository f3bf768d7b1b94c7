// The program record that benches building the main window start from: its
// own empty settings (or those in a given folder, warm from an earlier run),
// the engine loaded, no tips at start-up, and every message box written to
// stderr and answered, since no one is there to click it.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

#include "app/dialogs/KyMessageService.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/settings/KySettingsIO.h"

class BenchProgram {
public:
    explicit BenchProgram(const QString &home = QString())
    {
        for (const char *v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            qputenv(v, (home.isEmpty() ? m_home.path() : home).toLocal8Bit());
        m_record = std::make_unique<prgclass>(prg);
        ReadRegistryInfo();
        m_record->vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0);
        m_record->iface->TipFlags &= ~interfaceclass::TipFlagsBits::SHOW_AT_STARTUP;
        KyMessageService::setPresenter(std::make_shared<KyScriptedAnswers>(std::vector<int>{}, true));
    }
    ~BenchProgram() { KyMessageService::setPresenter(nullptr); }
    BenchProgram(const BenchProgram &) = delete;
    BenchProgram &operator=(const BenchProgram &) = delete;
    prgclass *operator->() { return m_record.get(); }

private:
    QTemporaryDir m_home;
    std::unique_ptr<prgclass> m_record;
};
