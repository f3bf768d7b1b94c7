#pragma once
// Process-wide configuration: the settings store, the program, temporary and
// user-data folders, the debug log, the GUI font and the user-agent texts.
#include <cstdint>
#include <memory>

#include <QString>

#include "base/settings/KyRegistryExW.h"
#include "base/strings/KyStuffString.h"
#include "base/strings/StrStore.h"

class QWidget;

class GlobalConfigClass {
public:
    // Configuration flags.
    static constexpr uint32_t CONFIG_DEBUG_LOG = 0x1;

    GlobalConfigClass();
    virtual ~GlobalConfigClass();
    GlobalConfigClass(const GlobalConfigClass &) = delete;
    GlobalConfigClass &operator=(const GlobalConfigClass &) = delete;

    void initialize();

    KyRegistryExW *registry() const { return m_registry; }
    const StrStore &appDataFolder() const { return m_appDataFolder; }
    const StrStore &userDataFolder() const { return m_userDataFolder; }
    const StrStore &programFolder() const { return m_programFolder; }
    bool isUserDataFolderAvailable() const { return m_userDataAvailable != 0; }
    uint32_t configFlags = 0;

    int64_t getTickCount() const;
    // Appends one line to the debug log; 0 when the file cannot be opened.
    int DebugLog(const char16_t *text);
    const StrStore &getDebugLogFilename();
    // The private temporary folder (made when missing); false when it
    // cannot be made or is not this user's alone, with the reason in why.
    static bool getTempPath(StrStore &out, QString *why = nullptr);
    // Makes the folder (and its missing parents) with mode 0700 and checks
    // that it is a folder of this user that no one else may use; why says
    // what is wrong when it is not.
    static bool makePrivateFolder(const QString &path, QString *why = nullptr);
    void KyInitializeForm(QWidget *form);
    // The family the font library draws `name` with: `name` itself when it is
    // installed, else the family it falls back to, found once per name.  A
    // font naming a missing family makes every size and style of it search
    // the fallbacks again.
    static QString installedFontFamily(const QString &name);
    const KyStuff::String &getGUIFontName();
    bool isUnderWine();
    StrStore &getOSVersion(StrStore &out);
    static const char16_t *getPlatform() { return u"Linux64"; }
    // getDefaultAgent flags: make the agent at all; the short form without the version.
    static constexpr unsigned AGENT_MAKE = 0x1, AGENT_SHORT = 0x2;
    static void getDefaultAgent(StrStore &out, unsigned flags);
    static StrStore getUserAgent(const StrStore *agent, const StrStore &url);
    static StrStore getGeneratedBy();
    const StrStore &getDir_NodeJS();
    const StrStore &getDir_JSHint();
    const StrStore &getDir_JSLint();
    const StrStore &getPath_NodeJSAux();

    // Texts written into the log lose the user name and password of any URL
    // and the values of credential headers (Authorization,
    // Proxy-Authorization, Cookie, Set-Cookie).
    static std::u16string removeUrlCredentials(const std::u16string &text);
    static std::u16string maskCredentialHeaders(const std::u16string &text);

protected:
    StrStore *m_nodeDir = nullptr;
    StrStore *m_jshintDir = nullptr;
    StrStore *m_jslintDir = nullptr;
    StrStore *m_nodeProgram = nullptr;
    KyStuff::String m_guiFontName;
    StrStore m_osVersion;
    StrStore m_wineVersion;
    int32_t m_wineState = -1;
    KyRegistryExW *m_registry = nullptr;
    StrStore m_appDataFolder;
    StrStore m_userDataFolder;
    StrStore m_programFolder;
    uint8_t m_userDataAvailable = 0;
    StrStore *m_debugLogName = nullptr;
};
