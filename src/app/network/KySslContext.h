#pragma once
// The one TLS context of the program's secure web clients (update check, web
// documents, batch downloads), and whether the engine allows secure requests.
// The context verifies the peer against the system's certificate authorities
// and speaks TLS 1.2 or later; nothing in the program ignores a TLS error.
#include <QSslConfiguration>

// The shared context, made on first use; safe from any thread (a copy of
// Qt's implicitly shared configuration).
QSslConfiguration PMQGetSslContext();
// Applies the program's TLS settings to a context.
void PMQSslContext_Initialize(QSslConfiguration &context);
// Forgets the shared context; the next PMQGetSslContext makes it again.
void PMQdeleteSslContext();
// The engine's secure-request switch (16011), asked once per run, and TLS
// support in this build of Qt.
bool PMQIsHttpsEnabled();
// Forgets the cached switch (tests).
void PMQIsHttpsEnabled_resetForTests();
