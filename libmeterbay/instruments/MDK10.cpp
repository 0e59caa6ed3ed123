/*
 * Forwards the K-10's operations to an implementation object that exists only while the instrument
 * is open. doOpen creates it and doClose deletes it, so a null imp means closed, and the
 * forwarding calls then return kFailure.
 */
#include "MDK10.h"

#include "LineClock.h"

MDK10& MDK10::Inst() {
    static MDK10 instance;
    return instance;
}

MDK10::~MDK10() {
    delete imp;
}

void MDK10::dropImplementation() {
    delete imp;  // its destructor closes the port
    imp = nullptr;
}

bool MDK10::isConnected() {
    // An open front holds the instrument's port; asking again would take the port from it.
    if (imp)
        return true;
    if (md::negative(open(0)))
        return false;
    close();
    return true;
}

OxError MDK10::calibrate() {
    return imp ? imp->calibrate() : md::kFailure;
}

OxError MDK10::SetCorrectionTableIndex(unsigned int index) {
    return imp ? imp->SetCorrectionTableIndex(index) : md::kFailure;
}

OxError MDK10::GetCorrectionTableName(unsigned int index, char* buffer, unsigned int* size) {
    return imp ? imp->GetCorrectionTableName(index, buffer, size) : md::kFailure;
}

OxError MDK10::doMeasureXYZ(colour* result) {
    return imp ? imp->doMeasureXYZ(result) : md::kFailure;
}

OxError MDK10::doSetMode(MDMeasurementMode mode, MDIlluminationKey illumination,
                         MDObserverKey observer) {
    return imp ? imp->doSetMode(mode, illumination, observer) : md::kFailure;
}

OxError MDK10::doClose() {
    // Closing a closed front counts as success.
    if (!imp)
        return md::kOk;
    // The result is saved first because the implementation is deleted next, whether or not its
    // close succeeded.
    const OxError rc = imp->doClose();
    dropImplementation();
    return rc;
}

OxError MDK10::doOpen() {
    // A second open starts afresh: the old implementation must release the port before the new one
    // searches for it.
    if (imp)
        doClose();
    imp = new MDK10ImpVCP(110, "K-10");
    const OxError opened = imp->doOpen();
    if (md::negative(opened)) {
        dropImplementation();
        return opened;
    }
    // Serial and name are copied to the front, which otherwise would not know what the
    // implementation read from the instrument.
    serialNumber = imp->getSerial();
    deviceName = imp->getName();
    const OxError listed = imp->GetCalFileList();
    if (md::negative(listed)) {
        dropImplementation();  // no half-open instrument is kept behind a failed open
        return listed;
    }
    md::GetLineClock().sleepMs(2000);
    return listed;
}
