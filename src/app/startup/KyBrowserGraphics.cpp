#include "app/startup/KyBrowserGraphics.h"

#include <QGuiApplication>
#include <QOpenGLContext>

// Qt's own setter for the context that QOpenGLContext::globalShareContext()
// returns; Qt WebEngine sets it the same way when it makes the context itself.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
QT_END_NAMESPACE

namespace {

QOpenGLContext *gShareContext = nullptr;

// A post routine runs while the platform integration still exists, which an
// OpenGL context needs to be destroyed.
void deleteShareContext()
{
    if (QOpenGLContext::globalShareContext() == gShareContext) qt_gl_set_global_share_context(nullptr);
    delete gShareContext;
    gShareContext = nullptr;
}

} // namespace

bool KyPrepareBrowserGraphics()
{
    if (QOpenGLContext::globalShareContext()) return true;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) return false;
    auto *context = new QOpenGLContext;
    if (!context->create()) {
        delete context;
        return false;
    }
    gShareContext = context;
    qAddPostRoutine(deleteShareContext);
    qt_gl_set_global_share_context(context);
    // Widgets that hold OpenGL contexts (the browser's view) read the attribute
    // to know that contexts are shared, which is now true.  Qt warns about a
    // late attribute because it would make the context itself at start: that
    // one warning is not shown.
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &) {});
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qInstallMessageHandler(previous);
    return true;
}
