/*
 * Passes the parent to QObject, which deletes the device with it.
 */
#include "cuiodevice.h"

cuIODevice::cuIODevice(QObject *parent) : QObject(parent) {}
