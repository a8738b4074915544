#pragma once
#include <QString>
QString GetOsVersionString();
