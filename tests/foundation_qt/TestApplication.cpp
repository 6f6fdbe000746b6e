// This program's tests run on the GUI thread of an application object with the bridge installed.
bool ntestNeedsQtApplication() {
    return true;
}
