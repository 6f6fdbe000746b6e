// The web engine's side of the program, built as a module of its own (libquendal_webengine.so) that
// the program loads only when a page needs the engine: linking the engine into the program made every
// start load and relocate it and the libraries it pulls in (about 40 of them), for no window of the
// start. The module answers three C calls the loader finds by name; their names and arguments, and the
// page interface of widgets/QDWebContent.h, are the whole interface between the two sides
// (app/QDDesktopIntegration.h).
//
// GUI thread only, like the engine itself. The module stays loaded for the rest of the process.
#include <QByteArray>
#include <QWebEngineUrlScheme>

#include "ui/webview/QDWebEngineContent.h"

#define QD_WEBENGINE_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

// Registers each named URL scheme with the engine, without flags, unless it is registered already.
// The engine takes registrations until its first profile exists (the first page makes it), so the
// loader calls this right after loading, before any page. Answers how many schemes were new.
QD_WEBENGINE_MODULE_EXPORT int qdWebEngineModuleRegisterSchemes(const char* const* names, int count) {
    int registered = 0;
    for (int index = 0; names && index < count; ++index) {
        if (!names[index] || !*names[index]) continue;
        QByteArray scheme(names[index]);
        if (!QWebEngineUrlScheme::schemeByName(scheme).name().isEmpty()) continue;
        QWebEngineUrlScheme::registerScheme(QWebEngineUrlScheme(scheme));
        if (!QWebEngineUrlScheme::schemeByName(scheme).name().isEmpty()) ++registered;
    }
    return registered;
}

// 1 when the engine knows the scheme, 0 otherwise.
QD_WEBENGINE_MODULE_EXPORT int qdWebEngineModuleHasScheme(const char* name) {
    if (!name || !*name) return 0;
    return QWebEngineUrlScheme::schemeByName(QByteArray(name)).name().isEmpty() ? 0 : 1;
}

// A new embedded page under the parent, reporting to the owner; the caller owns it (deleting it through
// its virtual destructor runs this module's code). Null without an owner.
QD_WEBENGINE_MODULE_EXPORT QDWebContent* qdWebEngineModuleMakeContent(QWidget* parent,
                                                                      QDWebContentOwner* owner) {
    if (!owner) return nullptr;
    return new QDWebEngineContent(parent, owner);
}

#undef QD_WEBENGINE_MODULE_EXPORT
