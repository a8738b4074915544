// PLACEHOLDER - being written
#include "osversion.h"
QString GetOsVersionString() { return QString(); }
