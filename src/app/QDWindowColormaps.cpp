#include "app/QDWindowColormaps.h"

#include <xcb/xcb.h>

#include <QEvent>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QWindow>
#include <QX11Info>
#include <cstdlib>

namespace {

// The default colormap and visual of the application's screen.
struct QDScreenDefaults {
    xcb_colormap_t colormap = XCB_NONE;
    xcb_visualid_t visual = 0;
};

QDScreenDefaults qdScreenDefaults(xcb_connection_t* connection, int screenNumber) {
    QDScreenDefaults defaults;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; screens.rem > 0; ++i, xcb_screen_next(&screens))
        if (i == screenNumber) {
            defaults.colormap = screens.data->default_colormap;
            defaults.visual = screens.data->root_visual;
            break;
        }
    return defaults;
}

class QDWindowColormapFilter final : public QObject {
public:
    explicit QDWindowColormapFilter(QObject* parent) : QObject(parent) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::PlatformSurface || !watched->isWindowType()) return false;
        if (static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() !=
            QPlatformSurfaceEvent::SurfaceCreated)
            return false;
        adjust(static_cast<QWindow*>(watched));
        return false;
    }

private:
    void adjust(QWindow* window) {
        xcb_connection_t* connection = QX11Info::connection();
        const xcb_window_t id = xcb_window_t(window->winId());
        if (!connection || id == XCB_NONE) return;
        const QDScreenDefaults defaults = qdScreenDefaults(connection, QX11Info::appScreen());
        if (defaults.colormap == XCB_NONE) return;
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, id), nullptr);
        if (!attributes) return;
        // Only a window of the default visual may take the default colormap (another is a BadMatch).
        const bool defaultVisual = attributes->visual == defaults.visual;
        const bool ownColormap = attributes->colormap != defaults.colormap;
        std::free(attributes);
        if (!defaultVisual || !ownColormap) return;
        const uint32_t values[] = {defaults.colormap};
        xcb_change_window_attributes(connection, id, XCB_CW_COLORMAP, values);
        xcb_flush(connection);
    }
};

}  // namespace

void qdUseScreenColormapForWindows(QGuiApplication* application) {
    if (!application || !QX11Info::isPlatformX11()) return;
    application->installEventFilter(new QDWindowColormapFilter(application));
}
