#pragma once
// The OpenGL context the integrated browser shares its contexts through.
// Making it loads the system's OpenGL stack (on a machine without a GPU a
// software renderer with its compiler), which costs a start far more than
// everything else before the first paint.  So the program does not ask Qt for
// it before the application exists (Qt::AA_ShareOpenGLContexts makes it
// there); the browser's loader calls this before Qt WebEngine is loaded, and
// no widget of the program has an OpenGL context before then to share with.

// Makes the shared context once (it lives until the application ends) and sets
// Qt::AA_ShareOpenGLContexts, as Qt WebEngine expects.  False without a GUI
// application or when the context cannot be made (the browser then renders
// without it).
bool KyPrepareBrowserGraphics();
