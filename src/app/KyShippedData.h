#pragma once
// Where the files the program ships (tips, templates, the desktop entry, the
// icon) are found: <program folder>/../share/quorvale when installed, the
// checkout's data folder when run from the build tree.
#include <QString>

// The absolute path of a shipped file; the installed place when neither exists.
QString KyShippedDataPath(const QString &fileName);
