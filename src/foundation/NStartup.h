// Start-up and the end of the process.
//
// `nstartup` runs first thing in `main` and in every test program, before any other thread exists.
// It creates the shared class factory and registers, in one fixed order, every class that the system
// creates by token or by name and every platform implementation of an interface, with its priority;
// then it closes the registrations, so the factory's table is read without a lock from then on.
// Static initialisers register nothing: their order across files is not defined.
//
// The order lives in one table (NStartup.cpp) that lists every registration of the system, including
// those of libraries not yet built. Each library offers its classes (token, factory function,
// interface) through one offer function, which also includes the offers of the libraries it builds
// on; a program passes the offer function of its top library. A row whose class no linked library
// offers is skipped, so a program registers exactly what it links, in the table's order. A class
// that is offered without a row is reported.
//
// To add a class: make sure its row is in the table at the right place (rename the row when the
// class's name on this OS differs), and offer it in its library's offer function.
//
// `nshutdown` is the end of the process for programs without an application object: it works off the
// delayed releases, shuts the class factory down and lets the shared logger go.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/NClassFactory.h"

class NStartupCatalog;
using NStartupOffer = void (*)(NStartupCatalog&);

// What the linked libraries offer to the start-up registrations.
class NStartupCatalog {
public:
    struct Offer {
        const char* classToken;
        NClassFactoryFunction factory;
        const char* interfaceToken;  // null for a class registered as itself only
        bool registered;
    };
    struct Step {
        const char* name;
        void (*run)();
        bool done;
    };

    // A class, registered as itself, or as an implementation of the interface when one is given.
    void offer(const char* classToken, NClassFactoryFunction factory, const char* interfaceToken = nullptr);
    // A start-up step (a process-wide initialisation) run after the registrations, in the table's order.
    void offerStep(const char* name, void (*run)());
    // The offers of another library (each library is taken once).
    void include(NStartupOffer offerFunction);

    Offer* find(const char* className);
    Step* findStep(const char* name);
    const std::vector<Offer>& offers() const { return offers_; }
    const std::vector<Step>& steps() const { return steps_; }

private:
    std::vector<Offer> offers_;
    std::vector<Step> steps_;
    std::vector<NStartupOffer> included_;
};

// One row of the start-up table.
struct NStartupRegistration {
    const char* className;
    const char* interfaceName;  // null: registered as itself only
    int32_t priority;
};

// The rows of the table, in their order.
const NStartupRegistration* nstartupRegistrations(uint64_t* count);

// Registers what the catalog of `offer` holds, in the table's order, into `factory`, and answers the
// number of registrations made. Offered classes without a row are reported.
uint64_t nstartupRegisterClasses(NClassFactory* factory, NStartupCatalog& catalog);

// Runs the offered start-up steps in the table's order (each once) and answers how many ran; offered
// steps without a place in the table are reported.
uint64_t nstartupRunSteps(NStartupCatalog& catalog);

// The start-up routine: the shared factory, the registrations, closed registrations, the steps.
void nstartup(NStartupOffer offer);
// The end of the process (see above).
void nshutdown();

// The foundation's own offer.
void nstartupOfferFoundation(NStartupCatalog& catalog);
