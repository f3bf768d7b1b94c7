// The program record that benches building the main window start from: its
// own empty settings, the engine loaded, no tips at start-up.
#pragma once

#include <QTemporaryDir>

#include <memory>

#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/settings/KySettingsIO.h"

class BenchProgram {
public:
    BenchProgram()
    {
        for (const char *v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            qputenv(v, m_home.path().toLocal8Bit());
        m_record = std::make_unique<prgclass>(prg);
        ReadRegistryInfo();
        m_record->vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0);
        m_record->iface->TipFlags &= ~interfaceclass::TipFlagsBits::SHOW_AT_STARTUP;
    }
    prgclass *operator->() { return m_record.get(); }

private:
    QTemporaryDir m_home;
    std::unique_ptr<prgclass> m_record;
};
