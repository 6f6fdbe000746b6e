// The file manager window's offer to the start-up registrations (foundation/NStartup.h): the file
// manager of a file-transfer session under the class-factory name "QDFXController", which the server
// connection makes when the session's file client is ready, and the supervisor of the Apple file
// transfers with its File Transfers window under "QDFileTransferSupervisor". The program's executable
// includes it; the application library does not link the window.
#pragma once

class NStartupCatalog;

void nstartupOfferFileManagerQt(NStartupCatalog& catalog);
