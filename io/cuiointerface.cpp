#include "cuiointerface.h"

cuIOInterface::cuIOInterface(QObject *parent) : QObject(parent) {}
