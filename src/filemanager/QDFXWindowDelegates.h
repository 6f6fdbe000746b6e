// What the file manager controller needs of the world around it, as interfaces: the connection that
// owns it (closing the connection when the user closes the file manager) and the window controller
// that drives the file manager window. The application implements the first; the file manager
// window's controller implements the second. Tests give recording implementations of both.
//
// Threads: every call is made on the GUI thread. Lifetime: the controller holds the window
// controller until its clean-up; it never retains the connection (the connection owns it).
#pragma once

#include <cstdint>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NIndexSet.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"

// The connection that owns a file manager controller.
class MQDFXServerConnection : public virtual MObject {
    N_INTERFACE(MQDFXServerConnection)
public:
    // The request that closing a session's viewer window makes: the connection's owner closes the
    // connection. The file manager passes null when the user closes its window.
    virtual void closeWithDelegate(NObject* object) = 0;
};

// The bridge from the controller to its window. The window reads the controller's rows, tasks and
// events when told to refresh them.
class MQDFXWindowController : public virtual MObject {
    N_INTERFACE(MQDFXWindowController)
public:
    virtual void showWindow() = 0;
    // Closes the window without asking and without calling back into the controller.
    virtual void closeWindow() = 0;
    // The enabled state of buttons and menu items may have changed.
    virtual void updateControls() = 0;
    virtual void updateTasks() = 0;
    virtual void updateEvents() = 0;
    // The pane's rows were replaced or reordered: reload the table and select these rows.
    virtual void setLocalSelection(NIndexSet* selection) = 0;
    virtual void setRemoteSelection(NIndexSet* selection) = 0;
    virtual void reloadLocalRow(uint64_t row) = 0;
    virtual void reloadRemoteRow(uint64_t row) = 0;
    // Shows the error, then closes the window through its close path (as if the user had closed it).
    virtual void showErrorAndClose(NString* text) = 0;
    // Shows an error about an operation the user asked for; the window stays.
    virtual void showError(NString* text) = 0;
    // Received files of a quick look or an open, to show or open with their applications.
    virtual void quickLookReceived(NArray* paths) = 0;
    virtual void openReceived(NArray* paths) = 0;
    // An icon for the window's icon cache.
    virtual void addIcon(NData* data, int64_t cacheID, bool isLocal) = 0;
    // Local files to open or quick-look with their default applications.
    virtual void openLocalItems(NArray* paths) = 0;
    virtual void quickLookLocalItems(NArray* paths) = 0;
    // Shows the item in the system file manager.
    virtual void revealLocalItem(NString* path) = 0;
    // The local drives: dictionaries with "path", "name", "isReadCapable", "isWriteCapable".
    virtual NRef<NArray> localDrives() = 0;
    // Received files that the user changed (or files the user saved beside them) were kept when
    // the temporary folder was removed; tell the user where they are.
    virtual void changedFilesKept(NArray* paths) = 0;
};
