#pragma once
#include <QString>

// The private folder every test program's XDG folders live in.
QString qvTestHome();

// Fixture files shipped with the tests.
inline QString qvFixture(const QString &relative) { return QStringLiteral(QV_FIXTURES_DIR "/") + relative; }
